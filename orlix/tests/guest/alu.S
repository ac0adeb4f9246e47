# 32-bit arithmetic, logic, compares, shifts and conditional moves on the harness's
# starting values and on edge values; nothing here overflows or traps.
        .set noreorder
        addu    $8, $1, $2
        subu    $9, $3, $4
        and     $10, $5, $6
        or      $11, $5, $6
        xor     $12, $5, $6
        nor     $13, $5, $6
        slt     $14, $7, $1
        sltu    $15, $7, $1
        addiu   $16, $16, -32768
        addiu   $17, $17, 32767
        slti    $18, $3, -5
        sltiu   $19, $3, -5
        andi    $20, $20, 0xF0F0
        ori     $21, $21, 0x8001
        xori    $22, $22, 0xFFFF
        lui     $23, 0x8765
        sll     $24, $24, 7
        srl     $25, $25, 31
        sra     $28, $28, 13
        li      $1, 35
        sllv    $2, $2, $1
        srlv    $3, $4, $1
        srav    $4, $5, $1
        movz    $30, $9, $0
        movn    $31, $10, $0
        # Edge values.
        li      $5, 0x7FFFFFFF
        addiu   $5, $5, 1            # wraps to 0x80000000 without an exception
        li      $6, 0x80000000
        sra     $6, $6, 31
        li      $7, 1
        addi    $7, $7, -2
        add     $29, $7, $7
        sub     $1, $5, $7           # 0x80000000 - (-1): no overflow
        slt     $2, $5, $7
        sltu    $3, $5, $7
        # Shifts of negative values, by register and immediate amounts.
        li      $9, -0x12345
        li      $10, 36
        srav    $11, $9, $10
        srlv    $12, $9, $10
        sllv    $13, $9, $10
        sra     $14, $9, 31
        srl     $15, $9, 1
        sll     $16, $9, 31
        # Traps whose conditions are false behave as no-ops.
        teq     $5, $7
        tne     $0, $0
        tge     $7, $0
        tgeu    $0, $5
        tlt     $0, $7
        tltu    $5, $0
        tgei    $7, 0
        teqi    $5, 0
        tnei    $0, 0
        tlti    $0, -0x8000
        tltiu   $0, 0
        tgeiu   $0, 1
