# Self-modifying code: a subroutine runs, a store rewrites its first instruction, and the
# next call runs the new one (a CPU that keeps translated code must drop it at the store).
# The rewrite happens in a loop, so the second form runs more than once too.
        .set noreorder
        la      $8, patch
        la      $9, forms
        li      $10, 3
        li      $11, 0
1:      jal     sub
        nop
        addu    $11, $11, $2
        sll     $11, $11, 4
        lw      $12, 0($9)
        sw      $12, 0($8)
        addiu   $9, $9, 4
        addiu   $10, $10, -1
        bne     $10, $0, 1b
        nop
        b       done
        nop
sub:
patch:  addiu   $2, $0, 1
        jr      $31
        nop
forms:  addiu   $2, $0, 2
        addiu   $2, $0, 3
        addiu   $2, $0, 4
done:
        .set reorder
