# The EE's side of the workload: runs the stages in order, prints one line per stage with
# the CRC-32 of its result block, then the closing line with the CRC-32 of those CRCs.
# The interrupt entry saves what a stage's handler may clobber and calls the handler whose
# address a stage wrote at MAIN_IRQ_HANDLER; any other exception is logged and stepped
# over, so that a damaged stage cannot stop the stages after it.

    .include "workload.inc"
    .set    noreorder
    .set    noat
    .text

# Calls stage_<name>, keeps its CRC and prints "stage <name> <crc>"; then the checkpoint
# after the stage (its number, from 1).
    .macro  RUN_STAGE name
    jal     stage_\name
    nop
    sw      $v0, 0($s0)
    addiu   $s0, $s0, 4
    move    $s1, $v0
    bal     1f
    nop
    .asciz  "\name"
    .align  2
1:  move    $a0, $ra
    jal     ee_stage_line
    move    $a1, $s1
    li      $a0, MAIN_CRCS
    subu    $a0, $s0, $a0
    jal     ee_checkpoint
    srl     $a0, $a0, 2
    .endm

    .globl  ee_main
ee_main:
    # Kernel mode, COP0-COP2 usable, boot-time vectors; ERL and EXL cleared, interrupts off.
    li      $8, 0x70400000
    mtc0    $8, $12
    sync.p
    li      $sp, MAIN_STACK_TOP
    li      $8, MAIN_IRQ_HANDLER
    sw      $0, 0($8)
    sw      $0, 4($8)
    sw      $0, 8($8)
    # INTC_MASK bits toggle on a write of 1: writing back what it reads clears them all.
    li      $8, INTC_MASK
    lw      $9, 0($8)
    sw      $9, 0($8)
    li      $8, INTC_STAT
    lw      $9, 0($8)
    sw      $9, 0($8)
    jal     ee_crc_init
    nop
    jal     ee_checkpoint
    li      $a0, CHECKPOINT_START
    li      $s0, MAIN_CRCS
    .ifdef  DAMAGE_MAIN
    break
    .endif

    # The stages, in order; one line each.
    RUN_STAGE counters
    RUN_STAGE vif1
    RUN_STAGE vif0
    RUN_STAGE spr
    RUN_STAGE ipu
    RUN_STAGE iop

    li      $a0, MAIN_CRCS
    jal     ee_crc32
    subu    $a1, $s0, $a0
    move    $s1, $v0
    PUTS    "workload done "
    jal     ee_puthex
    move    $a0, $s1
    jal     ee_newline
    nop
    .globl  ee_done
ee_done:
    b       ee_done
    nop

# $a0: the stage's name, $a1: its CRC.
ee_stage_line:
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    sw      $s0, 4($sp)
    sw      $s1, 8($sp)
    move    $s0, $a0
    move    $s1, $a1
    PUTS    "stage "
    jal     ee_puts
    move    $a0, $s0
    PUTS    " "
    jal     ee_puthex
    move    $a0, $s1
    jal     ee_newline
    nop
    lw      $ra, 0($sp)
    lw      $s0, 4($sp)
    lw      $s1, 8($sp)
    jr      $ra
    addiu   $sp, $sp, 16

# ---- exception entries ----

# Saves $at, $v0-$t7, $t8, $t9, $ra (whole 128-bit registers), HI, LO, HI1 and LO1 in
# MAIN_SAVE; $k0 holds MAIN_SAVE after it.
ee_save:
    li      $26, MAIN_SAVE
    sq      $1, 0x00($26)
    sq      $2, 0x10($26)
    sq      $3, 0x20($26)
    sq      $4, 0x30($26)
    sq      $5, 0x40($26)
    sq      $6, 0x50($26)
    sq      $7, 0x60($26)
    sq      $8, 0x70($26)
    sq      $9, 0x80($26)
    sq      $10, 0x90($26)
    sq      $11, 0xA0($26)
    sq      $12, 0xB0($26)
    sq      $13, 0xC0($26)
    sq      $14, 0xD0($26)
    sq      $15, 0xE0($26)
    sq      $24, 0xF0($26)
    sq      $25, 0x100($26)
    sq      $31, 0x110($26)
    mfhi    $8
    sd      $8, 0x120($26)
    mflo    $8
    sd      $8, 0x128($26)
    mfhi1   $8
    sd      $8, 0x130($26)
    mflo1   $8
    sd      $8, 0x138($26)
    jr      $27
    nop

# Puts back what ee_save saved; returns through $k1.
ee_restore:
    li      $26, MAIN_SAVE
    ld      $8, 0x120($26)
    mthi    $8
    ld      $8, 0x128($26)
    mtlo    $8
    ld      $8, 0x130($26)
    mthi1   $8
    ld      $8, 0x138($26)
    mtlo1   $8
    lq      $1, 0x00($26)
    lq      $2, 0x10($26)
    lq      $3, 0x20($26)
    lq      $4, 0x30($26)
    lq      $5, 0x40($26)
    lq      $6, 0x50($26)
    lq      $7, 0x60($26)
    lq      $8, 0x70($26)
    lq      $9, 0x80($26)
    lq      $10, 0x90($26)
    lq      $11, 0xA0($26)
    lq      $12, 0xB0($26)
    lq      $13, 0xC0($26)
    lq      $14, 0xD0($26)
    lq      $15, 0xE0($26)
    lq      $24, 0xF0($26)
    lq      $25, 0x100($26)
    jr      $27
    lq      $31, 0x110($26)

# The interrupt entry, after the vector's prologue (reset.s): calls the stage's handler
# (it must clear its source); without one masks INTC and the interrupt lines and says so.
    .globl  ee_interrupt
ee_interrupt:
    bal     ee_save
    move    $27, $ra
    li      $8, MAIN_IRQ_COUNT
    lw      $9, 0($8)
    addiu   $9, $9, 1
    sw      $9, 0($8)
    li      $8, MAIN_IRQ_HANDLER
    lw      $8, 0($8)
    beqz    $8, 1f
    nop
    jalr    $8
    nop
    b       2f
    nop
1:  li      $8, INTC_MASK
    lw      $9, 0($8)
    sw      $9, 0($8)
    mfc0    $8, $12
    li      $9, ~0x8C01
    and     $8, $8, $9
    mtc0    $8, $12
    sync.p
    PUTS    "ee unexpected interrupt"
    jal     ee_newline
    nop
2:  bal     ee_restore
    move    $27, $ra
    eret

# Every other exception: "ee exception <Cause> <EPC>", then on past the instruction.
    .globl  ee_exception
ee_exception:
    bal     ee_save
    move    $27, $ra
    li      $8, MAIN_EXC_COUNT
    lw      $9, 0($8)
    addiu   $9, $9, 1
    sw      $9, 0($8)
    PUTS    "ee exception "
    mfc0    $a0, $13
    jal     ee_puthex
    nop
    PUTS    " "
    mfc0    $a0, $14
    jal     ee_puthex
    nop
    jal     ee_newline
    nop
    mfc0    $8, $14
    addiu   $8, $8, 4
    mtc0    $8, $14
    sync.p
    bal     ee_restore
    move    $27, $ra
    eret
