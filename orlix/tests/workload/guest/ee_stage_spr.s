# stage_spr: the scratchpad channels both ways and the GIF MFIFO fed through them.
#
# Window 0x00700000 (physical). The CPU reaches RAM by kseg1 and the scratchpad through a
# TLB entry with the S bit at 0x70000000 (entry 47, left in place).
#   0x000-0x2FF  source words (an LCG), with a toSPR chain's tags at 0x100, 0x140, 0x150
#   0x400-0x8FF  the result block:
#     0x400  fromSPR normal: scratchpad 0x000-0x0DF after the CPU's XOR
#     0x500  fromSPR chain, first block (2 quadwords); 0x540 its end block (3 quadwords)
#     0x580  the toSPR chain again with TTE (tags and blocks, 9 quadwords)
#     0x620  toSPR then fromSPR interleaved (runs of 4, skip 2): 14 quadwords with gaps
#     0x700  four status words: DMAC_STAT's SPR/GIF bits after toSPR, after fromSPR, the
#            count of MFIFO-empty signals seen, DMAC_STAT's bits after the drain
#     0x710  the block of a fromSPR chain's tag with IRQ under TIE, where the chain ends;
#            0x720 the block of the tag after it, which stays zero
#     0x800  the MFIFO ring (16 quadwords) as the drain left it
# With DAMAGE_SPR the first toSPR chain starts at an address no DMA reaches: the tag read
# is a bus error (BEIS), the chain ends empty and the rest of the stage goes on.

    .include "workload.inc"
    .set    noreorder
    .text
    .globl  stage_spr

    .equ    SPR_WIN,   KSEG1 + WIN_SPR
    .equ    SPR_PHYS,  WIN_SPR
    .equ    SPR_SCR,   0x70000000
    .equ    D_CTRL,    0xB000E000
    .equ    D_STAT,    0xB000E010
    .equ    D_SQWC,    0xB000E030
    .equ    D_RBSR,    0xB000E040
    .equ    D_RBOR,    0xB000E050
    .equ    SPR0,      0xB000D000
    .equ    SPR1,      0xB000D400
    .equ    GIF_CH,    0xB000A000
    .equ    SPR_BITS,  0xC304          # CIS2, CIS8, CIS9, MEIS, BEIS

# A transfer on the scratchpad channel at $t8: MADR, QWC, SADR, then CHCR (with STR) and
# the wait for its end; clobbers $t0.
    .macro  SPR_TRANSFER madr, qwc, sadr, chcr
    li      $t0, \madr
    sw      $t0, 0x10($t8)
    li      $t0, \qwc
    sw      $t0, 0x20($t8)
    .ifeq   \sadr
    sw      $zero, 0x80($t8)
    .else
    li      $t0, \sadr
    sw      $t0, 0x80($t8)
    .endif
    li      $t0, \chcr
    sw      $t0, 0($t8)
    DMA_WAIT $t8, $t0
    .endm

stage_spr:
    # The scratchpad mapping: 16 KB pages, the even page with the S bit.
    li      $t0, 47
    mtc0    $t0, $0                     # Index
    li      $t0, 0x00006000
    mtc0    $t0, $5                     # PageMask
    li      $t0, SPR_SCR
    mtc0    $t0, $10                    # EntryHi
    li      $t0, 0x80000007
    mtc0    $t0, $2                     # EntryLo0: S, D, V, G
    li      $t0, 0x00000001
    mtc0    $t0, $3                     # EntryLo1: G
    sync.p
    tlbwi
    sync.p

    # The source words.
    LCG_FILL SPR_WIN, 0x300 / 4, 0x5350520A

    # The toSPR chain: cnt 3 (data follows), ref 2 at 0x200, end 1 (data follows).
    li      $t0, SPR_WIN
    li      $t1, 0x10000003
    sw      $t1, 0x100($t0)
    sw      $zero, 0x104($t0)
    li      $t1, 0x30000002
    sw      $t1, 0x140($t0)
    li      $t1, SPR_PHYS + 0x200
    sw      $t1, 0x144($t0)
    li      $t1, 0x70000001
    sw      $t1, 0x150($t0)
    sw      $zero, 0x154($t0)

    # The result block and the scratchpad's first 8 KB start as zeros.
    ZERO_WORDS SPR_WIN + 0x400, 0x500 / 4
    ZERO_WORDS SPR_SCR, 0x2000 / 4

    # The controller on, no MFIFO, this stage's status bits clear.
    li      $t9, D_CTRL
    lw      $t0, 0($t9)
    li      $t1, ~0xC
    and     $t0, $t0, $t1
    ori     $t0, $t0, 1
    sw      $t0, 0($t9)
    li      $t9, D_STAT
    li      $t0, SPR_BITS & 0xFFFF
    sw      $t0, 0($t9)

    # toSPR normal: 8 quadwords from 0x000 to scratchpad 0x000.
    li      $t8, SPR1
    SPR_TRANSFER SPR_PHYS, 8, 0, 0x100

    # toSPR chain to scratchpad 0x080.
.ifdef DAMAGE_SPR
    li      $t0, 0x12000000
.else
    li      $t0, SPR_PHYS + 0x100
.endif
    sw      $t0, 0x30($t8)              # TADR
    sw      $zero, 0x20($t8)            # QWC
    li      $t0, 0x80
    sw      $t0, 0x80($t8)              # SADR
    li      $t0, 0x104
    sw      $t0, 0($t8)                 # CHCR: STR, chain
    DMA_WAIT $t8, $t0

    # The same chain with TTE to scratchpad 0x300: each tag lands before its block.
    li      $t0, SPR_PHYS + 0x100
    sw      $t0, 0x30($t8)
    sw      $zero, 0x20($t8)
    li      $t0, 0x300
    sw      $t0, 0x80($t8)
    li      $t0, 0x144                  # CHCR: STR, TTE, chain
    sw      $t0, 0($t8)
    DMA_WAIT $t8, $t0

    # toSPR interleave: 10 quadwords from 0x000 in runs of 4, skipping 2, to 0x200.
    li      $t9, D_SQWC
    li      $t0, 0x00040002
    sw      $t0, 0($t9)
    SPR_TRANSFER SPR_PHYS, 10, 0x200, 0x108

    li      $t9, D_STAT
    lw      $t0, 0($t9)
    andi    $t0, $t0, SPR_BITS
    li      $t7, SPR_WIN
    sw      $t0, 0x700($t7)
    li      $t0, SPR_BITS & 0xFFFF
    sw      $t0, 0($t9)

    # The CPU through the mapping: XOR the 14 quadwords at scratchpad 0x000.
    li      $t0, SPR_SCR
    li      $t1, 0xE0 / 4
    li      $t2, 0xA5A5A5A5
1:  lw      $t3, 0($t0)
    xor     $t3, $t3, $t2
    sw      $t3, 0($t0)
    addiu   $t1, $t1, -1
    bnez    $t1, 1b
    addiu   $t0, $t0, 4

    # A fromSPR chain at scratchpad 0x100: cnt 2 to 0x500, end 3 to 0x540; its data is
    # scratchpad 0x080-0x0CF as the CPU left it.
    li      $t0, SPR_SCR
    DMA_TAG $t0, 0x100, 0x10000002, SPR_PHYS + 0x500
    lq      $t2, 0x80($t0)
    sq      $t2, 0x110($t0)
    lq      $t2, 0x90($t0)
    sq      $t2, 0x120($t0)
    DMA_TAG $t0, 0x130, 0x70000003, SPR_PHYS + 0x540
    lq      $t2, 0xA0($t0)
    sq      $t2, 0x140($t0)
    lq      $t2, 0xB0($t0)
    sq      $t2, 0x150($t0)
    lq      $t2, 0xC0($t0)
    sq      $t2, 0x160($t0)
    # A fromSPR chain at 0x180 run with TIE: its first tag (cnt 1 to 0x710) has IRQ set, so
    # the chain ends after that block and its end tag (1 to 0x720) is never read.
    DMA_TAG $t0, 0x180, 0x90000001, SPR_PHYS + 0x710
    lq      $t2, 0xD0($t0)
    sq      $t2, 0x190($t0)
    DMA_TAG $t0, 0x1A0, 0x70000001, SPR_PHYS + 0x720
    sq      $t2, 0x1B0($t0)

    # fromSPR normal: scratchpad 0x000-0x0DF to 0x400.
    li      $t8, SPR0
    SPR_TRANSFER SPR_PHYS + 0x400, 14, 0, 0x100
    # fromSPR chain from scratchpad 0x100.
    sw      $zero, 0x20($t8)
    li      $t0, 0x100
    sw      $t0, 0x80($t8)
    li      $t0, 0x104
    sw      $t0, 0($t8)
    DMA_WAIT $t8, $t0
    # The TIE chain from scratchpad 0x180.
    li      $t0, 0x180
    sw      $t0, 0x80($t8)
    li      $t0, 0x184                  # CHCR: STR, TIE, chain
    sw      $t0, 0($t8)
    DMA_WAIT $t8, $t0
    # fromSPR normal: the TTE chain's 9 quadwords at scratchpad 0x300 to 0x580.
    SPR_TRANSFER SPR_PHYS + 0x580, 9, 0x300, 0x100
    # fromSPR interleave: scratchpad 0x200's 10 quadwords to 0x620 in runs of 4, skipping 2.
    SPR_TRANSFER SPR_PHYS + 0x620, 10, 0x200, 0x108
    li      $t9, D_SQWC
    sw      $zero, 0($t9)

    li      $t9, D_STAT
    lw      $t0, 0($t9)
    andi    $t0, $t0, SPR_BITS
    li      $t7, SPR_WIN
    sw      $t0, 0x704($t7)
    li      $t0, SPR_BITS & 0xFFFF
    sw      $t0, 0($t9)

    # The GIF's source chain at scratchpad 0x1000, 20 quadwords from the table below.
    la      $t0, spr_gif_chain
    li      $t1, SPR_SCR + 0x1000
    li      $t2, 20 * 4
1:  lw      $t3, 0($t0)
    sw      $t3, 0($t1)
    addiu   $t0, $t0, 4
    addiu   $t2, $t2, -1
    bnez    $t2, 1b
    addiu   $t1, $t1, 4
    # The image's eight quadwords are the source words at 0x200.
    li      $t0, SPR_WIN + 0x200
    li      $t1, SPR_SCR + 0x1000 + 8 * 16
    li      $t2, 8
1:  lq      $t3, 0($t0)
    sq      $t3, 0($t1)
    addiu   $t0, $t0, 16
    addiu   $t2, $t2, -1
    bnez    $t2, 1b
    addiu   $t1, $t1, 16

    # The MFIFO: a 16-quadword ring at 0x800 drained by the GIF.
    li      $t9, D_RBOR
    li      $t0, SPR_PHYS + 0x800
    sw      $t0, 0($t9)
    li      $t9, D_RBSR
    li      $t0, 0xF0
    sw      $t0, 0($t9)
    li      $t9, D_CTRL
    lw      $t0, 0($t9)
    ori     $t0, $t0, 0xC               # MFD: the GIF
    sw      $t0, 0($t9)
    # The producer's position first: the drain must find the ring empty, not SPR0's
    # last address somewhere else.
    li      $t8, SPR0
    li      $t0, SPR_PHYS + 0x800
    sw      $t0, 0x10($t8)
    li      $t0, 0x1000
    sw      $t0, 0x80($t8)
    li      $t7, GIF_CH
    li      $t0, SPR_PHYS + 0x800
    sw      $t0, 0x30($t7)              # TADR: the ring's start
    sw      $zero, 0x20($t7)
    li      $t0, 0x104
    sw      $t0, 0($t7)                 # chain, STR
    # Four writes of 6, 6, 5 and 3 quadwords, the third and fourth across the ring's end;
    # the drain empties the ring after each of the first three (MEIS) and ends after the
    # fourth.
    li      $t6, 0                      # MFIFO-empty signals seen
    li      $t5, 0
    la      $t4, spr_blocks
spr_mfifo_block:
    li      $t9, D_STAT
2:  lw      $t0, 0($t9)                 # the drain waits on an empty ring
    andi    $t0, $t0, 0x4000
    beqz    $t0, 2b
    nop
    addiu   $t6, $t6, 1
    li      $t0, 0x4000
    sw      $t0, 0($t9)
    addu    $t0, $t4, $t5
    lbu     $t0, 0($t0)
    sw      $t0, 0x20($t8)
    li      $t0, 0x100
    sw      $t0, 0($t8)
    DMA_WAIT $t8, $t0
    addiu   $t5, $t5, 1
    li      $t0, 4
    bne     $t5, $t0, spr_mfifo_block
    nop
    li      $t8, GIF_CH
    DMA_WAIT $t8, $t0
    li      $t7, SPR_WIN
    sw      $t6, 0x708($t7)
    li      $t9, D_STAT
    lw      $t0, 0($t9)
    andi    $t0, $t0, SPR_BITS
    sw      $t0, 0x70C($t7)
    li      $t0, SPR_BITS & 0xFFFF
    sw      $t0, 0($t9)
    li      $t9, D_CTRL
    lw      $t0, 0($t9)
    li      $t1, ~0xC
    and     $t0, $t0, $t1
    sw      $t0, 0($t9)

    li      $a0, SPR_WIN + 0x400
    j       ee_crc32                    # returns to the caller with the block's CRC
    li      $a1, 0x500

    .align  4
spr_blocks:
    .byte   6, 6, 5, 3
    .align  4
# cnt 5: a PACKED A+D packet that sets up a host-to-local transfer of 8x8 pixels;
# cnt 9: the first IMAGE packet (its 8 quadwords are filled in from RAM); cnt 1: the
# second IMAGE packet's GIFtag; ref 8: its data, read from RAM outside the ring (window
# 0x280); end 0.
spr_gif_chain:
    .word   0x10000005, 0, 0, 0
    .word   0x00008004, 0x10000000, 0x0000000E, 0
    .word   0x00000000, 0x00010000, 0x50, 0      # BITBLTBUF: DBP 0, DBW 1, PSMCT32
    .word   0x00000000, 0x00000000, 0x51, 0      # TRXPOS
    .word   0x00000008, 0x00000008, 0x52, 0      # TRXREG: 8 x 8
    .word   0x00000000, 0x00000000, 0x53, 0      # TRXDIR: host to local
    .word   0x10000009, 0, 0, 0
    .word   0x00008008, 0x08000000, 0, 0         # IMAGE, NLOOP 8, EOP
    .word   0, 0, 0, 0, 0, 0, 0, 0
    .word   0, 0, 0, 0, 0, 0, 0, 0
    .word   0, 0, 0, 0, 0, 0, 0, 0
    .word   0, 0, 0, 0, 0, 0, 0, 0
    .word   0x10000001, 0, 0, 0
    .word   0x00008008, 0x08000000, 0, 0         # IMAGE, NLOOP 8, EOP
    .word   0x30000008, SPR_PHYS + 0x280, 0, 0
    .word   0x70000000, 0, 0, 0
