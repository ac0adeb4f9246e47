# Branches and jumps: counted loops over every condition, likely forms with and without
# their delay slots, linking forms and register jumps. Results are counters and links.
# differs all 21: the R5900 links only when the branch is taken; generic MIPS always links.
        .set noreorder
        li      $8, 0
        li      $9, 10
1:      addiu   $9, $9, -1
        bne     $9, $0, 1b
        addiu   $8, $8, 1            # delay slot: runs every time
        li      $10, 0
        li      $11, -5
2:      addiu   $11, $11, 1
        bltz    $11, 2b
        addiu   $10, $10, 2
        li      $12, 0
        li      $13, 3
3:      addiu   $13, $13, -1
        bgtz    $13, 3b
        addiu   $12, $12, 3
        li      $14, 0
        li      $13, 4
4:      addiu   $13, $13, -1
        bgez    $13, 4b
        addiu   $14, $14, 1
        li      $15, 0
        li      $13, -2
5:      addiu   $13, $13, 1
        blez    $13, 5b
        addiu   $15, $15, 1
        # Likely forms: the delay slot runs only when taken.
        li      $16, 0
        li      $13, 3
6:      addiu   $13, $13, -1
        bnel    $13, $0, 6b
        addiu   $16, $16, 1
        li      $17, 0
        beql    $17, $13, 7f
        addiu   $17, $17, 5
        addiu   $17, $17, 100
7:      li      $18, 0
        blezl   $9, 8f               # $9 is 0: taken
        addiu   $18, $18, 1
        addiu   $18, $18, 100
8:      bgtzl   $0, 9f               # not taken: delay slot skipped
        addiu   $18, $18, 10
        bltzl   $0, 9f
        addiu   $18, $18, 20
        bgezl   $11, 9f              # $11 is 0: taken
        addiu   $18, $18, 40
9:      # Each likely form both ways: a bit per delay slot that ran, in $2.
        li      $2, 0
        li      $13, -1
        beql    $0, $13, 20f         # not taken
        addiu   $2, $2, 1
20:     bnel    $0, $0, 21f          # not taken
        addiu   $2, $2, 2
21:     blezl   $13, 22f             # taken
        addiu   $2, $2, 4
        addiu   $2, $2, 0x100
22:     bgtzl   $13, 23f             # not taken
        addiu   $2, $2, 8
23:     bltzl   $13, 24f             # taken
        addiu   $2, $2, 16
        addiu   $2, $2, 0x200
24:     bgezl   $13, 25f             # not taken
        addiu   $2, $2, 32
25:     blezl   $9, 26f              # $9 is 0: taken
        addiu   $2, $2, 64
        addiu   $2, $2, 0x400
26:     li      $13, 1
        blezl   $13, 27f             # not taken
        addiu   $2, $2, 0x800
27:     bgtzl   $13, 28f             # taken
        addiu   $2, $2, 0x1000
        addiu   $2, $2, 0x2000
28:     bltzl   $13, 29f             # not taken
        addiu   $2, $2, 0x4000
29:     bgezl   $13, 30f             # taken
        addiu   $2, $2, 0x8000
        addiu   $2, $2, 0x10
30:     beql    $13, $13, 31f        # taken
        addiu   $3, $0, 1
        addiu   $3, $0, 2
31:     bnel    $13, $0, 32f         # taken
        addiu   $3, $3, 4
        addiu   $3, $3, 8
32:
        # Linking forms.
        bgezal  $0, 10f
        addiu   $19, $31, 0          # the delay slot sees the link
10:     move    $20, $31
        li      $31, 0x1234
        bltzal  $0, 11f              # not taken: no link
        nop
11:     move    $21, $31
        bltzall $0, 12f
        addiu   $21, $21, 1          # skipped
12:     jal     13f
        move    $22, $31
13:     move    $23, $31
        la      $24, 14f
        jalr    $25, $24
        nop
14:     move    $28, $25
        la      $24, 15f
        jr      $24
        addiu   $28, $28, 4
        addiu   $28, $28, 100
15:     j       16f
        addiu   $30, $0, 7
        addiu   $30, $0, 100
16:     beq     $0, $0, 17f
        addiu   $29, $0, 9
        addiu   $29, $0, 100
17:     beq     $8, $0, 18f          # not taken: the delay slot runs as the next instruction
        addiu   $29, $29, 1
18:
