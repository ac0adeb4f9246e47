# The doubleword immediate forms and the 64-bit compares against sign-extended
# immediates, on 64-bit edge values; nothing traps.
        .set noreorder
        dli     $1, 0x00000000FFFFFFFF
        daddiu  $2, $1, 1            # carry into the high word: 0x1_00000000
        daddiu  $1, $1, 1            # the same in place
        dli     $3, 0x8000000000000000
        lui     $29, 0xFFFF
        ori     $29, $29, 0xFFFE
        slti    $30, $29, -1             # -2 < -1: 1
        sltiu   $31, $29, 0xFFFF         # 1
        slti    $4, $3, -1           # 1
        sltiu   $5, $3, 0xFFFF       # below all ones: 1
        dli     $6, 0x0000000100000000
        daddiu  $7, $6, -1           # borrow: 0xFFFFFFFF
        daddiu  $6, $6, -1           # the same in place
        lui     $8, 0xFFFF               # all ones, not known to a compiler
        ori     $8, $8, 0xFFFF
        sltiu   $9, $8, 0xFFFF       # equal: 0
        sltiu   $10, $1, 0xFFFF      # 1
        slti    $11, $1, 0x7FFF      # 0x1_00000000 < 0x7FFF: 0
        ori     $12, $3, 0           # a 64-bit copy
        xori    $13, $8, 0x1234      # the high word kept
        andi    $14, $8, 0x1234      # the high word cleared
        ori     $15, $6, 0x8000      # the high word kept
        daddi   $16, $3, 1           # no overflow
        dli     $17, 0x7FFFFFFFFFFFFFFF
        daddiu  $18, $17, 1          # wraps to 0x80000000_00000000
        daddi   $19, $17, -1         # no overflow
        dli     $20, 0xFFFFFFFF00000000
        or      $21, $1, $20
        daddu   $22, $1, $1
        dsubu   $23, $0, $6
        nor     $24, $20, $0
        slt     $25, $3, $17
        sltu    $28, $3, $17
