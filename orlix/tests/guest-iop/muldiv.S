# Multiply and divide, the most negative dividend over -1 among them (the one quotient
# that does not fit 32 bits), and the HI/LO moves. Division by zero is left out: the
# reference gives its own HI and LO there.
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
        li      $5, 0x80000000
        li      $6, -1
        div     $0, $5, $6
        mfhi    $16
        mflo    $17
        divu    $0, $5, $6
        mfhi    $18
        mflo    $19
        li      $6, -3
        div     $0, $7, $6
        mfhi    $20
        mflo    $21
        mult    $5, $6
        mfhi    $22
        mflo    $23
        multu   $5, $6
        mfhi    $24
        mflo    $25
        mthi    $28
        mtlo    $29
        mfhi    $30
        mflo    $31
        mult    $3, $7
