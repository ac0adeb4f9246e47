# stage_vif1: a VIF1 source chain loads a VU1 micro program (MPG), unpacks vertex data in
# three formats under STCYCL/STMASK/STROW/STCOL/STMOD, starts the program (MSCAL), which
# scales and offsets the vertices and XGKICKs them as a PATH1 packet, then sends an image
# set-up over PATH2 (DIRECT); a GIF chain then sends the image over PATH3. The result block
# holds the unpacked input, the program's output, the VIF1 registers and how the GIF chain
# ended. Variants: DAMAGE_VIF puts an unknown VIFcode in the chain, DAMAGE_GIF ends the GIF
# chain with a tag at an address no DMA can read, DAMAGE_VU kicks a packet without EOP.
# Checkpoints: 0x501, the chain held by a VIFcode's interrupt bit, the channel still running;
# 0x502, the chain ended by a tag's IRQ bit inside an unpack, whose data the next start brings.

    .include "workload.inc"
    .include "vu_micro.inc"
    .set    noreorder
    .text

# The window and its parts, offsets from its base.
    .equ    VIF1_WINDOW, KSEG1 + WIN_VIF1
    .equ    VIF1_DMA_WINDOW, WIN_VIF1
    .equ    VIF1_CHAIN, 0x00000
    .equ    VIF1_GIF_CHAIN, 0x10000
    .equ    VIF1_RESULT, 0x80000

    .globl  stage_vif1
stage_vif1:
    addiu   $sp, $sp, -16
    sw      $ra, 0($sp)
    # The DMA controller on.
    lui     $t0, 0xB001                 # 0x10010000: the DMA registers below it
    lw      $t1, -0x2000($t0)
    ori     $t1, $t1, 1
    sw      $t1, -0x2000($t0)

    # Both chains into the window: DMA cannot read the ROM.
    la      $a0, vif1_chain
    li      $a1, VIF1_WINDOW + VIF1_CHAIN
    la      $a2, vif1_chain_end
    jal     ee_copy_words
    nop
    la      $a0, vif1_gif_chain
    li      $a1, VIF1_WINDOW + VIF1_GIF_CHAIN
    la      $a2, vif1_gif_chain_end
    jal     ee_copy_words
    nop
    # The image: 8 quadwords of x = x * 1664525 + 1013904223 from x = 0x1234, after the
    # GIFtag that follows the chain's first tag.
    LCG_FILL VIF1_WINDOW + VIF1_GIF_CHAIN + 32, 32, 0x1234

    # VIF1: source chain from the window's chain.
    lui     $t0, 0xB001                 # 0x10010000: the DMA registers below it
    li      $t1, VIF1_DMA_WINDOW + VIF1_CHAIN
    sw      $t1, -0x6FD0($t0)           # D1_TADR
    sw      $zero, -0x6FE0($t0)         # D1_QWC
    li      $t1, 0x185                  # chain, TIE, from memory, STR
    sw      $t1, -0x7000($t0)           # D1_CHCR
    # The NOP with the interrupt bit after the first unpack stops VIF1 (STAT.VIS) and raises
    # its interrupt (STAT.INT); the channel waits for FBRST.STC with STR set.
    lui     $t2, 0xB000
1:  lw      $t1, 0x3C00($t2)            # VIF1_STAT
    andi    $t1, $t1, 0x800
    beqz    $t1, 1b
    nop
    lw      $t1, 0x3C00($t2)
    li      $t3, VIF1_WINDOW + VIF1_RESULT
    sw      $t1, 544($t3)               # VIF1_STAT at the hold
    jal     ee_checkpoint
    li      $a0, 0x501
    lui     $t0, 0xB001                 # (the checkpoint clobbers $t0-$t3)
    lui     $t2, 0xB000
    li      $t1, 1 << 5                 # INTC_STAT's VIF1 bit: write 1 to clear
    sw      $t1, -0x1000($t0)
    li      $t1, 8                      # FBRST.STC: VIF1 goes on
    sw      $t1, 0x3C10($t2)
    # The tag with the IRQ bit ends the chain inside the V3-16 unpack; checkpoint 0x502 there,
    # then the channel starts again from TADR and the unpack completes.
    DMA_WAIT $t0, $t1, -0x7000
    lw      $t1, 0x3C60($t2)            # VIF1_NUM inside the unpack
    li      $t3, VIF1_WINDOW + VIF1_RESULT
    sw      $t1, 548($t3)
    jal     ee_checkpoint
    li      $a0, 0x502
    lui     $t0, 0xB001
    li      $t1, 0x185                  # chain, TIE, from memory, STR
    sw      $t1, -0x7000($t0)
    DMA_WAIT $t0, $t1, -0x7000

    # PATH3: the GIF chain; a bus error on a tag leaves STR set, so BEIS ends the wait too.
    li      $t1, VIF1_DMA_WINDOW + VIF1_GIF_CHAIN
    sw      $t1, -0x5FD0($t0)           # D2_TADR
    sw      $zero, -0x5FE0($t0)         # D2_QWC
    li      $t1, 0x105
    sw      $t1, -0x6000($t0)           # D2_CHCR
    li      $t3, 0
3:  lw      $t2, -0x1FF0($t0)           # DMAC_STAT
    andi    $t2, $t2, 0x8000
    bnez    $t2, 4f
    lw      $t1, -0x6000($t0)
    andi    $t1, $t1, 0x100
    bnez    $t1, 3b
    nop
    b       5f
    nop
4:  sw      $zero, -0x6000($t0)         # stop the channel the bus error left running
    li      $t3, 1
5:  li      $t1, 0x8006                 # BEIS, CIS2, CIS1: write 1 to clear
    sw      $t1, -0x1FF0($t0)
    li      $t4, VIF1_WINDOW + VIF1_RESULT
    sw      $t3, 540($t4)               # the GIF chain ended by a bus error

    # The result: VU1 data quadwords 0-14 (the unpacked input), 0x100-0x10C (the output).
    li      $a0, 0xB100C000
    li      $a1, VIF1_WINDOW + VIF1_RESULT
    addiu   $a2, $a0, 15 * 16
    jal     ee_copy_words
    nop
    li      $a0, 0xB100C000 + 0x1000
    li      $a1, VIF1_WINDOW + VIF1_RESULT + 240
    addiu   $a2, $a0, 13 * 16
    jal     ee_copy_words
    nop
    # The VIF1 registers: STAT, FBRST, ERR, MARK, CYCLE, MODE, NUM, MASK, CODE, ITOPS, BASE,
    # OFST, TOPS, ITOP, TOP (one 16-byte slot each from 0x10003C00), ROW0-3, COL0-3.
    li      $t1, VIF1_WINDOW + VIF1_RESULT + 448
    COPY_SLOTS 0xB0003C00, 15
    COPY_SLOTS 0xB0003D00, 8

    li      $a0, VIF1_WINDOW + VIF1_RESULT
    jal     ee_crc32
    li      $a1, 552
    lw      $ra, 0($sp)
    jr      $ra
    addiu   $sp, $sp, 16

# DMA tags: cnt (id 1) with QWC quadwords following, end (id 7).
    .macro  dma_cnt qwc
    .word   (1 << 28) | \qwc, 0, 0, 0
    .endm
    .macro  dma_next qwc, addr
    .word   (2 << 28) | \qwc, \addr, 0, 0
    .endm
    .macro  dma_end
    .word   (7 << 28), 0, 0, 0
    .endm

    .align  4
vif1_chain:
    # The micro program: 18 pairs at micro address 0.
    dma_cnt 10
    .word   0, 0, 0, 0x4A120000         # NOP x3, MPG 18 pairs at 0
vif1_program:
    vu_xtop 1                           # VI01 = TOP: the output base
    .word   VU_NOP_UPPER
    vu_xitop 2                          # VI02 = ITOP: the vertex count
    .word   VU_NOP_UPPER
    vu_lq   5, 0, 0                     # VF05 = the GIFtag
    .word   VU_NOP_UPPER
    vu_lq   6, 1, 0                     # VF06 = the scale
    .word   VU_NOP_UPPER
    vu_lq   7, 2, 0                     # VF07 = the offset
    .word   VU_NOP_UPPER
    vu_sq   5, 0, 1
    .word   VU_NOP_UPPER
    vu_iaddiu 3, 0, 3                   # VI03: the input
    .word   VU_NOP_UPPER
    vu_iaddiu 4, 1, 1                   # VI04: the output after the tag
    .word   VU_NOP_UPPER
    vu_lq   1, 0, 3                     # loop: VF01 = the vertex
    .word   VU_NOP_UPPER
    vu_iaddiu 3, 3, 1
    vu_itof0 2, 1                       # VF02 = float(VF01)
    vu_isubiu 2, 2, 1
    vu_mul  3, 2, 6                     # VF03 = VF02 * scale
    .word   VU_NOP_LOWER
    vu_add  4, 3, 7                     # VF04 = VF03 + offset
    vu_sq   4, 0, 4
    .word   VU_NOP_UPPER
    vu_ibne 0, 2, -6                    # back to the loop while VI02 != 0
    .word   VU_NOP_UPPER
    vu_iaddiu 4, 4, 1                   # (delay slot)
    .word   VU_NOP_UPPER
    vu_xgkick 1
    .word   VU_NOP_UPPER
    .word   VU_NOP_LOWER, VU_NOP_UPPER | VU_E_BIT
    .word   VU_NOP_LOWER, VU_NOP_UPPER
vif1_program_end:

    # STCYCL 4/4, BASE 0x100, OFFSET 0x80, ITOP 12, STMOD 0, UNPACK V4-32 of 7 at 0: the
    # GIFtag, the scale, the offset and four integer vertices.
    dma_cnt 9
.ifdef DAMAGE_VIF
    .word   0x08000000                  # an unknown VIFcode
.else
    .word   0
.endif
    .word   0x01000404, 0x03000100, 0x02000080, 0x0400000C, 0x05000000, 0x6C070000
.ifdef DAMAGE_VU
    .word   0x0000000C, 0x10000000, 5, 0 # the PATH1 tag without EOP
.else
    .word   0x0000800C, 0x10000000, 5, 0 # PACKED, EOP, NLOOP 12, one register: XYZ2
.endif
    .float  2.0, 0.5, 4.0, 1.0
    .float  16.0, -8.0, 3.0, 0.25
    .word   1, -2, 3, 4
    .word   -1000, 2000, -3000, 4000
    .word   0x7FFF, -0x8000, 12345, -1
    .word   7, 0, -7, 100
    .word   0x80000000                  # NOP with the interrupt bit

    # STROW, STCOL, STMASK, STMOD 1, UNPACK V3-16 signed with the mask of 4 at 7. Its data
    # comes in two blocks; the first one's tag has the IRQ bit, which ends the chain (TIE).
    .word   (1 << 31) | (1 << 28) | 4, 0, 0, 0
    .word   0x30000000, 100, 200, 300, 1
    .word   0x31000000, 1000, 2000, 3000, 4000
    .word   0x20000000, 0x48404040
    .word   0x05000001, 0x79040007
    .hword  -3, 5, -100, 7
    dma_cnt 1
    .hword  -8, 9, -32768, 32767, 1, 0, -1, 2

    # STMOD 2, UNPACK V4-8 unsigned of 4 at 11, MSCAL 0, FLUSHE.
    dma_cnt 2
    .word   0x05000002, 0x6E04400B
    .byte   0xFF, 0x80, 0x01, 0x10, 0x7F, 0xFE, 0x00, 0x20
    .byte   0x02, 0x04, 0x08, 0xF0, 0x33, 0x44, 0x55, 0x66
    .word   0x14000000, 0x10000000

    # DIRECT of the image set-up: BITBLTBUF, TRXPOS, TRXREG, TRXDIR (host to local) by A+D.
    dma_cnt 6
    .word   0, 0, 0, 0x50000005
    .word   0x00008004, 0x10000000, 0xE, 0
    .word   0, 0x00010100, 0x50, 0
    .word   0, 0, 0x51, 0
    .word   8, 4, 0x52, 0
    .word   0, 0, 0x53, 0
    dma_end
vif1_chain_end:

vif1_gif_chain:
    # IMAGE of 8 quadwords (the data is written at run time), then the end.
    dma_cnt 9
    .word   0x00008008, 0x08000000, 0, 0
    .fill   32, 4, 0
.ifdef DAMAGE_GIF
    dma_next 0, 0x1FFF0000              # the next tag where no DMA can read
.else
    dma_end
.endif
vif1_gif_chain_end:
