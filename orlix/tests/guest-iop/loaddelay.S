# A load's target read by the very next instruction. On the R3000A the load delay slot
# would still show the old value; the IOP does not model that and neither does MIPS32, so
# both runs see the loaded value at once.
        .set noreorder
        la      $9, word
        lw      $8, 0($9)
        addu    $10, $8, $0
        lb      $11, 1($9)
        or      $12, $11, $0
        lhu     $13, 2($9)
        sll     $14, $13, 4
        b       done
        nop
        .data
        .align  4
word:   .word   0x8899AABB
        .text
done:
