# Byte, halfword and word loads and stores, and the unaligned word forms at every
# alignment, through a data area.
# differs n32 19: a partial LWR keeps the upper word on the R5900; generic MIPS64 sign-extends.
        .set noreorder
        la      $8, data
        lb      $9, 3($8)
        lbu     $10, 3($8)
        lh      $11, 6($8)
        lhu     $12, 6($8)
        lw      $13, 8($8)
        lwl     $14, 3($8)
        lwr     $14, 0($8)
        lwl     $15, 4($8)
        lwr     $15, 1($8)
        lwl     $16, 5($8)
        lwr     $16, 2($8)
        lwl     $17, 6($8)
        lwr     $17, 3($8)
        # Partial forms alone.
        lwl     $18, 9($8)
        lwr     $19, 10($8)
        # Stores.
        sb      $1, 16($8)
        sh      $2, 18($8)
        sw      $3, 20($8)
        swl     $4, 25($8)
        swr     $4, 26($8)
        swl     $5, 31($8)
        swr     $5, 28($8)
        swl     $6, 33($8)
        swr     $6, 30($8)
        lw      $20, 16($8)
        lw      $21, 20($8)
        lw      $22, 24($8)
        lw      $23, 28($8)
        lw      $24, 32($8)
        lw      $25, 36($8)
        b       done
        nop
        .data
        .align  4
data:   .byte   0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7
        .byte   0x08, 0x19, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F
        .space  32
        .text
done:
