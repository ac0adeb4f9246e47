# stage_vif0: a VIF0 source chain loads a VU0 micro program (MPG), unpacks a matrix (V4-32)
# and four vertices (V4-16, signed) and starts the program (MSCAL), which transforms the
# vertices by the matrix through the accumulator. Then COP2 macro operations in the EE:
# QMTC2, VADD, VMUL, VSUB, CTC2 and VCALLMS of a second micro routine that stores the
# results, and their read-back by QMFC2 and SQC2. The result block holds VU0 data memory,
# the macro results and the VIF0 registers.

    .include "workload.inc"
    .include "vu_micro.inc"
    .set    noreorder
    .text

    .equ    VIF0_WINDOW, KSEG1 + WIN_VIF0
    .equ    VIF0_DMA_WINDOW, WIN_VIF0
    .equ    VIF0_CHAIN, 0x00000
    .equ    VIF0_OPERANDS, 0x10000
    .equ    VIF0_RESULT, 0x80000

    .globl  stage_vif0
stage_vif0:
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    sw      $s0, 4($sp)
    # COP2 usable for the macro operations; Status comes back at the end.
    mfc0    $s0, $12
    lui     $t0, 0x4000
    or      $t0, $s0, $t0
    mtc0    $t0, $12
    sync.p
    lui     $t0, 0xB001                 # 0x10010000: the DMA registers below it
    lw      $t1, -0x2000($t0)           # DMAC_CTRL: DMAE on
    ori     $t1, $t1, 1
    sw      $t1, -0x2000($t0)

    la      $a0, vif0_chain
    li      $a1, VIF0_WINDOW + VIF0_CHAIN
    la      $a2, vif0_chain_end
    jal     ee_copy_words
    nop
    la      $a0, vif0_operands
    li      $a1, VIF0_WINDOW + VIF0_OPERANDS
    la      $a2, vif0_operands_end
    jal     ee_copy_words
    nop

    # VIF0: source chain; then wait for the micro program to end (VPU-STAT bit 0).
    lui     $t0, 0xB001
    li      $t1, VIF0_DMA_WINDOW + VIF0_CHAIN
    sw      $t1, -0x7FD0($t0)           # D0_TADR
    sw      $zero, -0x7FE0($t0)         # D0_QWC
    li      $t1, 0x105
    sw      $t1, -0x8000($t0)           # D0_CHCR: chain, from memory, STR
    DMA_WAIT $t0, $t1, -0x8000
2:  cfc2    $t1, $vi29
    andi    $t1, $t1, 1
    bnez    $t1, 2b
    nop
    li      $t1, 1                      # CIS0: write 1 to clear
    sw      $t1, -0x1FF0($t0)

    # Macro mode: VF01 = a, VF02 = b; VF03 = a + b, VF04 = a * b, VF05 = a - b; VI01 = 16;
    # the routine at pair 18 stores VF03-VF05 and VF03 + VF04 at quadwords 16-19.
    li      $t0, VIF0_WINDOW + VIF0_OPERANDS
    lq      $t1, 0($t0)
    lq      $t2, 16($t0)
    qmtc2   $t1, $vf1
    qmtc2   $t2, $vf2
    vadd.xyzw $vf3, $vf1, $vf2
    vmul.xyzw $vf4, $vf1, $vf2
    vsub.xyzw $vf5, $vf1, $vf2
    li      $t3, 16
    ctc2    $t3, $vi1
    vcallms 18 * 8
    qmfc2.i $t4, $vf5                   # waits for the routine to end
    li      $t0, VIF0_WINDOW + VIF0_RESULT
    sq      $t4, 0x120($t0)
    sqc2    $vf3, 0x100($t0)
    sqc2    $vf4, 0x110($t0)

    # The result: VU0 data quadwords 0-11 and 16-19, then the VIF0 registers STAT, FBRST,
    # ERR, MARK, CYCLE, MODE, NUM, MASK, CODE, ITOPS (from 0x10003800), ITOP, ROW0-3, COL0-3.
    li      $a0, 0xB1004000
    li      $a1, VIF0_WINDOW + VIF0_RESULT
    addiu   $a2, $a0, 12 * 16
    jal     ee_copy_words
    nop
    li      $a0, 0xB1004000 + 16 * 16
    li      $a1, VIF0_WINDOW + VIF0_RESULT + 12 * 16
    addiu   $a2, $a0, 4 * 16
    jal     ee_copy_words
    nop
    li      $t1, VIF0_WINDOW + VIF0_RESULT + 0x130
    COPY_SLOTS 0xB0003800, 10
    lw      $t3, 0xD0 - 0xA0($t0)       # ITOP
    sw      $t3, 0($t1)
    addiu   $t1, $t1, 4
    COPY_SLOTS 0xB0003900, 8

    mtc0    $s0, $12
    sync.p
    li      $a0, VIF0_WINDOW + VIF0_RESULT
    jal     ee_crc32
    li      $a1, 0x130 + 19 * 4
    lw      $s0, 4($sp)
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 16

    .align  4
vif0_operands:
    .float  1.5, -2.0, 8.0, 0.25        # a
    .float  4.0, 0.5, -3.0, 2.0         # b
vif0_operands_end:

vif0_chain:
    # MPG of 23 pairs at micro address 0.
    .word   (1 << 28) | 13, 0, 0, 0
    .word   0, 0, 0, 0x4A170000
vif0_program:
    vu_lq  10, 0, 0                     # VF10-VF13 = the matrix's columns
    .word   VU_NOP_UPPER
    vu_lq  11, 1, 0
    .word   VU_NOP_UPPER
    vu_lq  12, 2, 0
    .word   VU_NOP_UPPER
    vu_lq  13, 3, 0
    .word   VU_NOP_UPPER
    vu_xitop 2                          # VI02 = ITOP: the vertex count
    .word   VU_NOP_UPPER
    vu_iaddiu 3, 0, 4                   # VI03: the vertices
    .word   VU_NOP_UPPER
    vu_iaddiu 4, 0, 8                   # VI04: the output
    .word   VU_NOP_UPPER
    vu_lq  1, 0, 3                      # loop: VF01 = the vertex
    .word   VU_NOP_UPPER
    vu_iaddiu 3, 3, 1
    vu_itof0 2, 1                       # VF02 = float(VF01)
    vu_isubiu 2, 2, 1
    vu_mulabc 10, 2, 0                  # ACC = col0 * x
    .word   VU_NOP_LOWER
    vu_maddabc 11, 2, 1                 # ACC += col1 * y
    .word   VU_NOP_LOWER
    vu_maddabc 12, 2, 2                 # ACC += col2 * z
    .word   VU_NOP_LOWER
    vu_maddbc 3, 13, 2, 3               # VF03 = ACC + col3 * w
    vu_sq  3, 0, 4
    .word   VU_NOP_UPPER
    vu_ibne 0, 2, -8                    # back to the loop while VI02 != 0
    .word   VU_NOP_UPPER
    vu_iaddiu 4, 4, 1                   # (delay slot)
    .word   VU_NOP_UPPER
    .word   VU_NOP_LOWER, VU_NOP_UPPER | VU_E_BIT
    .word   VU_NOP_LOWER, VU_NOP_UPPER
    # Pair 18, called by VCALLMS: VF03-VF05 and VF03 + VF04 to quadwords VI01-VI01 + 3.
    vu_sq  3, 0, 1
    vu_add 6, 3, 4
    vu_sq  4, 1, 1
    .word   VU_NOP_UPPER
    vu_sq  5, 2, 1
    .word   VU_NOP_UPPER
    vu_sq  6, 3, 1
    .word   VU_NOP_UPPER | VU_E_BIT
    .word   VU_NOP_LOWER, VU_NOP_UPPER
vif0_program_end:
    .word   0, 0                        # fills the quadword

    # STCYCL 1/1, UNPACK V4-32 of 4 at 0 (the matrix), UNPACK V4-16 signed of 4 at 4 (the
    # vertices), ITOP 4, MSCAL 0.
    .word   (1 << 28) | 8, 0, 0, 0
    .word   0x01000101, 0x6C040000
    .float  1.0, 0.0, 2.0, 0.0          # column 0
    .float  0.0, -1.0, 0.0, 0.5         # column 1
    .float  4.0, 0.0, 0.25, 0.0         # column 2
    .float  8.0, -16.0, 32.0, 1.0       # column 3
    .word   0x6D040004
    .hword  3, -5, 7, 1, -100, 200, 12, 1, 0, 0, 0, 1, 32767, -32768, -1, 2
    .word   0x04000004, 0x14000000, 0, 0, 0
    .word   (7 << 28), 0, 0, 0
vif0_chain_end:
