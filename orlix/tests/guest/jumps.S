# Jumps: JAL and JALR links read and stored in their delay slots, JALR with rd = rs, JR
# whose delay slot overwrites its register, a jump table, calls and returns in a row.
# Results are links, counters and marks.
        .set noreorder
        la      $8, 1f
        .word   0x01004009           # jalr $8, $8 (rd = rs): jumps to the old value
        addiu   $9, $8, 0            # the delay slot sees the link already
        addiu   $9, $9, 100          # skipped
1:      move    $10, $8
        la      $11, 2f
        jr      $11
        move    $11, $0              # the delay slot's write does not move the jump
        addiu   $12, $0, 100         # skipped
2:      addiu   $12, $0, 7
3:      la      $13, data
        jal     4f
        sw      $31, 0($13)          # the delay slot stores the link
        addiu   $14, $0, 100         # skipped
4:      lw      $14, 0($13)
        subu    $14, $14, $31        # 0: the stored link is the link
        move    $15, $31
        la      $16, 5f
        jalr    $0, $16              # links nothing
        addiu   $17, $0, 1
5:      # A jump table: three entries, each adds its index to $18.
        li      $18, 0
        li      $19, 0
6:      la      $20, table
        sll     $21, $19, 2
        addu    $20, $20, $21
        lw      $20, 0($20)
        jr      $20
        nop
7:      addiu   $18, $18, 1
        b       8f
        nop
        addiu   $18, $18, 10
        b       8f
        nop
        addiu   $18, $18, 100
8:      addiu   $19, $19, 1
        slti    $21, $19, 3
        bne     $21, $0, 6b
        nop
        # Calls and returns: each call adds to $22 and returns through $31.
        li      $22, 0
        jal     9f
        nop
        jal     9f
        addiu   $22, $22, 1000       # the delay slot runs before the callee
        la      $24, 9f
        jalr    $24
        nop
        b       10f
        nop
9:      jr      $31
        addiu   $22, $22, 3
10:     move    $23, $22
        j       11f
        addiu   $25, $0, 5
        addiu   $25, $0, 100         # skipped
11:     b       done
        nop
        .data
        .align  3
data:   .word   0, 0
table:  .word   7b, 7b + 12, 7b + 24
        .text
done:
