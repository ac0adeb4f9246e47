# Shifts by 0, 1 and 31, variable shifts whose amount register holds more than 31, and
# the unsigned compare against a sign-extended immediate.
        .set noreorder
        sll     $8, $1, 0
        sll     $9, $1, 31
        srl     $10, $2, 1
        srl     $11, $2, 31
        sra     $12, $3, 4
        sra     $13, $3, 31
        li      $5, 33
        sllv    $14, $4, $5
        srlv    $15, $4, $5
        srav    $16, $4, $5
        li      $5, -1
        sllv    $17, $6, $5
        srlv    $18, $6, $5
        srav    $19, $6, $5
        li      $20, 0x80000001
        sra     $21, $20, 1
        srl     $22, $20, 1
        sltiu   $23, $7, -1
        li      $24, -1
        sltiu   $25, $24, -1
        slti    $28, $24, 0
        lui     $29, 0xFFFF
        xori    $30, $29, 0xFFFF
        nor     $31, $30, $0
