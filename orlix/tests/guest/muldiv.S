# Multiply and divide (two-operand forms, divisors that are neither 0 nor -1 under the
# most negative dividend), and the HI/LO moves.
        .set noreorder
        mult    $1, $2
        mfhi    $8
        mflo    $9
        multu   $3, $4
        mfhi    $10
        mflo    $11
        li      $5, -7
        li      $6, 2
        div     $0, $5, $6
        mfhi    $12
        mflo    $13
        divu    $0, $5, $6
        mfhi    $14
        mflo    $15
        li      $6, -3
        div     $0, $7, $6
        mfhi    $16
        mflo    $17
        li      $6, 0x10001
        divu    $0, $18, $6
        mfhi    $18
        mflo    $19
        li      $5, 0x80000000
        li      $6, 0xFFFFFFFF
        mult    $5, $6
        mfhi    $20
        mflo    $21
        multu   $5, $6
        mfhi    $22
        mflo    $23
        mthi    $24
        mtlo    $25
        mfhi    $28
        mflo    $29
        mult    $30, $31
