# Jumps: J, JAL and JR to a subroutine, JALR with a link register of its own, and a J
# whose delay slot is the import-stub marker (ADDIU r0, r0, n) with no module hooks
# built, which runs as an ordinary jump.
        .set noreorder
        li      $8, 0
        jal     sub
        addiu   $8, $8, 1
        move    $9, $31
        la      $10, sub2
        jalr    $11, $10
        addiu   $8, $8, 0x10
        j       1f
        addiu   $0, $0, 5            # the stub marker
        addiu   $8, $8, 0x1000       # skipped
1:      la      $12, 2f
        jr      $12
        addiu   $8, $8, 0x100
        addiu   $8, $8, 0x800        # skipped
2:      b       done
        nop
sub:    addiu   $8, $8, 0x4000
        jr      $31
        addiu   $13, $8, 0
sub2:   addiu   $8, $8, 0x2000
        jr      $11
        addiu   $14, $8, 0
done:
