# Conditional branches: counted loops over every condition with their delay slots, both
# linking forms taken (their links copied out), then both untaken.
# differs all 31: the IOP links only when the branch is taken; MIPS32 always links.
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
        li      $16, 0
        beq     $16, $0, 6f
        addiu   $16, $16, 7
        addiu   $16, $16, 100
6:      li      $13, -1
        bltzal  $13, 7f
        addiu   $17, $0, 1
        addiu   $17, $17, 100
7:      move    $18, $31
        bgezal  $0, 8f
        addiu   $19, $0, 2
        addiu   $19, $19, 100
8:      move    $20, $31
        bltzal  $0, 9f               # not taken
        addiu   $21, $0, 3
        bgezal  $13, 9f              # not taken
        addiu   $21, $21, 4
9:      nop
