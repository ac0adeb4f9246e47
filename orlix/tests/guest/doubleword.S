# The MIPS III 64-bit subset: doubleword arithmetic (no overflow), shifts, loads and
# stores including the unaligned doubleword forms, and LWU.
        .set noreorder
        dli     $1, 0x8123456789ABCDEF
        dli     $2, 0x7FEDCBA987654321
        dli     $3, 0xFFFFFFFF00000001
        dli     $4, 0x00000001FFFFFFFF
        dli     $5, 0x8000000000000000
        dli     $6, 0x7FFFFFFFFFFFFFFF
        dli     $7, 0x0000000080000000
        daddu   $8, $1, $2
        dsubu   $9, $3, $4
        dadd    $10, $5, $0
        dsub    $11, $6, $0
        daddiu  $12, $7, -1
        daddi   $13, $7, 1000
        dsll    $14, $1, 5
        dsrl    $15, $2, 7
        dsra    $16, $3, 9
        dsll32  $17, $4, 3
        dsrl32  $18, $5, 1
        dsra32  $19, $6, 0
        li      $20, 67
        dsllv   $21, $7, $20
        dsrlv   $22, $1, $20
        dsrav   $23, $2, $20
        slt     $24, $3, $4
        sltu    $25, $3, $4
        # Doubleword memory.
        la      $28, data
        ld      $29, 8($28)
        lwu     $30, 4($28)
        sd      $1, 16($28)
        ldl     $31, 7($28)
        ldr     $31, 0($28)
        ldl     $1, 10($28)
        ldr     $1, 3($28)
        ldl     $2, 14($28)
        ldr     $2, 7($28)
        sdl     $3, 27($28)
        sdr     $3, 20($28)
        sdl     $4, 40($28)
        sdr     $4, 33($28)
        ld      $5, 16($28)
        ld      $6, 24($28)
        ld      $7, 32($28)
        ld      $20, 40($28)
        # Partial forms alone.
        ldl     $9, 9($28)
        ldr     $10, 13($28)
        b       done
        nop
        .data
        .align  4
data:   .byte   0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7
        .byte   0x08, 0x19, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F
        .space  48
        .text
done:
