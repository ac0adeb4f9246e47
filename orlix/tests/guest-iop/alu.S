# Register and immediate ALU operations on the prologue's values and on edge values
# (no signed overflow: the reference traps there).
        .set noreorder
        addu    $8, $1, $2
        subu    $9, $3, $4
        add     $10, $5, $0
        sub     $11, $6, $6
        and     $12, $7, $1
        or      $13, $2, $3
        xor     $14, $4, $5
        nor     $15, $6, $7
        slt     $16, $1, $2
        sltu    $17, $1, $2
        slt     $18, $3, $3
        addi    $19, $4, -1
        addiu   $20, $5, 0x7FFF
        slti    $21, $6, -0x8000
        sltiu   $22, $7, 0x8000
        andi    $23, $1, 0x8001
        ori     $24, $2, 0xFFFF
        xori    $25, $3, 0x5A5A
        lui     $28, 0x8001
        li      $29, 0x7FFFFFFF
        addiu   $29, $29, 1          # wraps: ADDIU never traps
        addu    $30, $29, $29
        subu    $31, $0, $29
