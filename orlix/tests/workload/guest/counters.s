# The counters stage: two EE counters with compare interrupts through INTC, and the COP0
# timer. Counter 1 counts every 32 cycles up to 0x100, counter 0 at the bus clock (every
# 2 cycles) up to 0x2000; both start together, so counter 1's interrupt (8192 cycles) comes
# before counter 0's (16384). Then Count/Compare with only IM7 set: the timer interrupt is
# not gated by IE or EIE.
#
# Result block (exact), at the window's start:
#   0x00 INTC interrupts taken; 0x10 + 0x10 k, per interrupt k: the counter, INTC_STAT's
#   counter bits, its MODE, Cause & 0xFFFF; 0x30 timer interrupts taken; 0x34 the timer's
#   Cause & 0xFFFF; 0x38, 0x3C counter 0's and 1's MODE after the handler wrote 0x400.
# Timing block (within bounds, not in the CRC), at +0x100:
#   0x100, 0x104 COP0 Count right after counter 1's and counter 0's start; 0x108 + 0xC k:
#   Count at the interrupt's entry, the counter's COUNT read in the handler, Count right
#   after that read; 0x120 Count at the timer interrupt's entry, 0x124 Compare.

    .include "workload.inc"
    .set    noreorder
    .set    noat
    .text

    .set    RESULT, KSEG1 + WIN_COUNTERS
    .set    TIMING, KSEG1 + WIN_COUNTERS + 0x100
    .set    RESULT_BYTES, 0x40
    .set    RCNT0, 0x10000000               # COUNT +0, MODE +0x10, TARGET +0x20
    .set    RCNT_STRIDE, 0x800
    .set    TIMER_COMPARE, 20000
    .set    WAIT_TURNS, 100000              # bounds each wait: a lost interrupt ends it

    .globl  stage_counters
stage_counters:
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    li      $t0, RESULT
    li      $t1, RESULT_BYTES + 0x40
1:  sw      $0, 0($t0)
    addiu   $t1, $t1, -4
    bnez    $t1, 1b
    addiu   $t0, $t0, 4
    li      $t0, TIMING
    li      $t1, 0x40
1:  sw      $0, 0($t0)
    addiu   $t1, $t1, -4
    bnez    $t1, 1b
    addiu   $t0, $t0, 4

    la      $t1, counters_irq
    li      $t2, MAIN_IRQ_HANDLER
    sw      $t1, 0($t2)

    # Both counters stopped with their flags cleared, counts 0, the targets set.
    li      $t0, RCNT0
    li      $t1, 0xC00
    sw      $t1, 0x10($t0)
    sw      $t1, RCNT_STRIDE + 0x10($t0)
    sw      $0, 0($t0)
    sw      $0, RCNT_STRIDE($t0)
    li      $t1, 0x2000
    sw      $t1, 0x20($t0)
    li      $t1, 0x100
    sw      $t1, RCNT_STRIDE + 0x20($t0)
    # INTC lines 9 and 10 (counters 0 and 1): stale bits cleared, then unmasked (a 1 toggles).
    li      $t2, INTC_STAT
    li      $t3, 0x600
    sw      $t3, 0($t2)
    li      $t2, INTC_MASK
    sw      $t3, 0($t2)
    # IE, EIE and IM2 (the INTC line).
    mfc0    $t4, $12
    li      $t5, 0x10401
    or      $t4, $t4, $t5
    mtc0    $t4, $12
    sync.p

    # Start: counting, target interrupt; counter 1 every 32 cycles, counter 0 every 2.
    li      $t1, 0x181
    sw      $t1, RCNT_STRIDE + 0x10($t0)
    mfc0    $t6, $9
    li      $t1, 0x180
    sw      $t1, 0x10($t0)
    mfc0    $t7, $9
    li      $t2, TIMING
    sw      $t6, 0($t2)
    sw      $t7, 4($t2)

    # Wait for both; each turn writes Status back, which asks for an event test soon.
    li      $t9, WAIT_TURNS
    li      $t8, RESULT
1:  mfc0    $t4, $12
    mtc0    $t4, $12
    sync.p
    lw      $t1, 0($t8)
    sltiu   $t1, $t1, 2
    beqz    $t1, 2f
    addiu   $t9, $t9, -1
    bnez    $t9, 1b
    nop
2:
    # Interrupts off, INTC masked again, both counters stopped.
    mfc0    $t4, $12
    li      $t5, ~0x18401
    and     $t4, $t4, $t5
    mtc0    $t4, $12
    sync.p
    li      $t2, INTC_MASK
    lw      $t3, 0($t2)
    sw      $t3, 0($t2)
    li      $t0, RCNT0
    lw      $t1, 0x10($t0)
    sw      $t1, 0x38($t8)
    lw      $t1, RCNT_STRIDE + 0x10($t0)
    sw      $t1, 0x3C($t8)
    sw      $0, 0x10($t0)
    sw      $0, RCNT_STRIDE + 0x10($t0)

    # Between the two halves: the counters' interrupts are over, the timer's is to come.
    jal     ee_checkpoint
    li      $a0, (WIN_COUNTERS >> 12) + 1
    li      $t8, RESULT

    # The COP0 timer: Count from 0, Compare, and IM7 alone.
    mtc0    $0, $9
    li      $t1, TIMER_COMPARE
    mtc0    $t1, $11
    sync.p
    mfc0    $t4, $12
    ori     $t4, $t4, 0x8000
    mtc0    $t4, $12
    sync.p
    li      $t9, WAIT_TURNS
1:  mfc0    $t4, $12
    mtc0    $t4, $12
    sync.p
    lw      $t1, 0x30($t8)
    bnez    $t1, 2f
    addiu   $t9, $t9, -1
    bnez    $t9, 1b
    nop
2:  mfc0    $t4, $12
    li      $t5, ~0x8000
    and     $t4, $t4, $t5
    mtc0    $t4, $12
    sync.p
    li      $t2, MAIN_IRQ_HANDLER
    sw      $0, 0($t2)

    lw      $ra, 0($sp)
    addiu   $sp, $sp, 16
    li      $a0, RESULT
    j       ee_crc32
    li      $a1, RESULT_BYTES

# Called from the interrupt vector (registers saved there).
counters_irq:
    li      $t8, RESULT
    li      $t7, TIMING
    li      $t0, MAIN_IRQ_ENTRY_COUNT
    lw      $t6, 0($t0)
    mfc0    $t2, $13
    andi    $t2, $t2, 0xFFFF
    andi    $t3, $t2, 0x8000
    beqz    $t3, 1f
    nop
    # The timer.
    lw      $t1, 0x30($t8)
    addiu   $t1, $t1, 1
    sw      $t1, 0x30($t8)
    sw      $t2, 0x34($t8)
    sw      $t6, 0x20($t7)
    mfc0    $t1, $11
    jr      $ra
    sw      $t1, 0x24($t7)

    # A counter: bit 10 of INTC_STAT is counter 1, bit 9 counter 0.
1:  li      $t0, INTC_STAT
    lw      $t5, 0($t0)
    andi    $t5, $t5, 0x1E00
    andi    $t4, $t5, 0x400
    sltu    $t4, $0, $t4                    # the counter's number
    sll     $t3, $t4, 11
    li      $t0, RCNT0
    addu    $t3, $t3, $t0                   # its registers
    lw      $t1, 0($t8)                     # k
    sltiu   $t0, $t1, 2
    beqz    $t0, 2f                         # a third interrupt is not recorded
    sll     $t0, $t1, 4
    addu    $t0, $t0, $t8
    sw      $t4, 0x10($t0)
    sw      $t5, 0x14($t0)
    lw      $a0, 0x10($t3)
    sw      $a0, 0x18($t0)
    sw      $t2, 0x1C($t0)
    # Timing: Count at entry, COUNT, Count after it.
    sll     $t0, $t1, 3
    sll     $a1, $t1, 2
    addu    $t0, $t0, $a1
    addu    $t0, $t0, $t7
    lw      $a0, 0($t3)
    mfc0    $a1, $9
    sw      $t6, 8($t0)
    sw      $a0, 12($t0)
    sw      $a1, 16($t0)
2:  addiu   $t1, $t1, 1
    sw      $t1, 0($t8)
    # The flag cleared by writing 1, the counter stopped; then the INTC bit.
    li      $t0, 0x400
    sw      $t0, 0x10($t3)
    li      $t0, INTC_STAT
    jr      $ra
    sw      $t5, 0($t0)
