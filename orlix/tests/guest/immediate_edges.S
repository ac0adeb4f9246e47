# The immediate arithmetic, logic and compare instructions on edge values, 32-bit values
# only (sign-extended, as MIPS64 requires of a 32-bit operation's inputs); nothing traps.
# Values made with LUI and ORI are not known to a compiler; those made from $0 are.
        .set noreorder
        addiu   $1, $0, 0x8000       # 0xFFFF8000
        lui     $2, 0x7FFF
        ori     $2, $2, 0xFFFF
        addiu   $2, $2, 1            # wraps to 0x80000000
        lui     $3, 0x8000
        addiu   $3, $3, 0            # in place, sign kept
        addiu   $4, $3, -1           # 0x7FFFFFFF
        lui     $5, 0xFFFF
        ori     $5, $5, 0xFFFE
        sltiu   $6, $5, 0xFFFF       # -2 < -1 unsigned: 1
        lui     $7, 0xFFFF
        ori     $7, $7, 0xFFFF
        sltiu   $8, $7, 0xFFFF       # equal: 0
        slti    $9, $3, -1           # 0x80000000 < -1: 1
        slti    $10, $7, 0           # -1 < 0: 1
        sltiu   $11, $0, 1           # 0 < 1: 1
        slti    $12, $2, 0x7FFF      # 0x80000000 < 0x7FFF signed: 1
        ori     $13, $3, 0           # a copy
        andi    $14, $7, 0           # zero
        andi    $15, $7, 0x8001      # high bits cleared
        xori    $16, $3, 0xFFFF      # 0x8000FFFF
        ori     $17, $17, 0x8000     # in place
        xori    $18, $18, 0          # in place, unchanged
        addiu   $19, $19, -32768
        addi    $20, $3, 0x7FFF      # 0x80007FFF: no overflow
        addi    $21, $4, -1          # 0x7FFFFFFE: no overflow
        slti    $22, $22, 0x8000     # in place against -32768
        sltiu   $23, $23, 0x8000     # in place against 0xFFFF8000
        andi    $24, $24, 0xFFFF     # in place
        addiu   $0, $5, 1            # to r0: nothing
        addu    $25, $0, $3          # a sign-extending copy
        subu    $28, $3, $3          # zero
        addiu   $30, $0, -1          # the same compares on known values
        sltiu   $30, $30, 0xFFFF     # equal: 0
        addiu   $31, $0, -2
        slti    $31, $31, -1         # 1
