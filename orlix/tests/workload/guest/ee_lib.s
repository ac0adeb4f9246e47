# Routines of the workload for every EE stage: the zlib CRC-32 over guest memory, text and
# hex words on the SIO console, and the checkpoints at which a test may hold the program.
# Each clobbers only $v0-$v1, $a0-$a3 and $t0-$t9.

    .include "workload.inc"
    .set    noreorder
    .set    noat
    .text

# Fills the CRC table in ee_main's window; once, before any ee_crc32.
    .globl  ee_crc_init
ee_crc_init:
    li      $t0, MAIN_CRC_TABLE
    li      $t1, 0
    li      $t4, 0xEDB88320
1:  move    $v0, $t1
    li      $t2, 8
2:  andi    $t3, $v0, 1
    srl     $v0, $v0, 1
    beqz    $t3, 3f
    addiu   $t2, $t2, -1
    xor     $v0, $v0, $t4
3:  bnez    $t2, 2b
    nop
    sw      $v0, 0($t0)
    addiu   $t0, $t0, 4
    addiu   $t1, $t1, 1
    sltiu   $t3, $t1, 256
    bnez    $t3, 1b
    nop
    jr      $ra
    nop

# $a0: address, $a1: byte count; $v0: the CRC-32 (polynomial 0xEDB88320, initial and final
# complement) of the bytes.
    .globl  ee_crc32
ee_crc32:
    li      $v0, 0xFFFFFFFF
    li      $t0, MAIN_CRC_TABLE
    beqz    $a1, 2f
    nop
1:  lbu     $t1, 0($a0)
    xor     $t1, $t1, $v0
    andi    $t1, $t1, 0xFF
    sll     $t1, $t1, 2
    addu    $t1, $t1, $t0
    lw      $t1, 0($t1)
    srl     $v0, $v0, 8
    xor     $v0, $v0, $t1
    addiu   $a1, $a1, -1
    bnez    $a1, 1b
    addiu   $a0, $a0, 1
2:  nor     $v0, $v0, $0
    jr      $ra
    sll     $v0, $v0, 0

# Copies the words from $a0 up to $a2 (a word-aligned end past $a0) to $a1.
    .globl  ee_copy_words
ee_copy_words:
1:  lw      $t0, 0($a0)
    addiu   $a0, $a0, 4
    sw      $t0, 0($a1)
    bne     $a0, $a2, 1b
    addiu   $a1, $a1, 4
    jr      $ra
    nop

# $a0: a zero-terminated string.
    .globl  ee_puts
ee_puts:
    li      $t0, SIO_TXFIFO
1:  lbu     $t1, 0($a0)
    beqz    $t1, 2f
    addiu   $a0, $a0, 1
    b       1b
    sb      $t1, 0($t0)
2:  jr      $ra
    nop

# $a0: a word, printed as 8 lower-case hex digits.
    .globl  ee_puthex
ee_puthex:
    li      $t0, SIO_TXFIFO
    li      $t2, 28
1:  srlv    $t1, $a0, $t2
    andi    $t1, $t1, 0xF
    sltiu   $t3, $t1, 10
    bnez    $t3, 2f
    addiu   $t1, $t1, 0x30
    addiu   $t1, $t1, 0x27
2:  sb      $t1, 0($t0)
    bnez    $t2, 1b
    addiu   $t2, $t2, -4
    jr      $ra
    nop

    .globl  ee_newline
ee_newline:
    li      $t0, SIO_TXFIFO
    li      $t1, 0x0A
    jr      $ra
    sb      $t1, 0($t0)

# $a0: the checkpoint's number. Kept at MAIN_CHECKPOINT; when one of the ROM's two hold
# words names it, the program prints "hold <number>" and waits here until the test writes
# the number at MAIN_RELEASE.
# Numbers: CHECKPOINT_START before the first stage; n after the n-th stage; (window >> 12)
# + k for a stage's own, e.g. 0x500 + k for vif1's. A checkpoint inside a transfer must
# hold the transfer itself (the DMAC suspended, a chain stalled), or it runs on while the
# program waits.
    .globl  ee_checkpoint
ee_checkpoint:
    li      $t0, MAIN_CHECKPOINT
    sw      $a0, 0($t0)
    li      $t1, ROM_HOLD
    lw      $t2, 0($t1)
    beq     $t2, $a0, 1f
    lw      $t2, 4($t1)
    bne     $t2, $a0, 3f
    nop
    # Held: "hold <number>", then wait.
1:  addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    sw      $a0, 4($sp)
    PUTS    "hold "
    jal     ee_puthex
    lw      $a0, 4($sp)
    jal     ee_newline
    nop
    lw      $a0, 4($sp)
    lw      $ra, 0($sp)
    addiu   $sp, $sp, 16
    li      $t2, MAIN_RELEASE
1:  lw      $t3, 0($t2)
    bne     $t3, $a0, 1b
    nop
3:  jr      $ra
    nop
