# The IOP stage, the EE's side: SIF0 armed first (so that the IOP's reply finds the EE side
# busy and one transfer loop moves it whole), then the request over SIF1 as a source chain
# of one "end" tag, then both channels waited for by polling STR, each wait bounded. The
# result block is the IOP's 28-word reply (guest/iop_main.s) followed by 8 words of the
# EE's own: its status, the DMAC_STAT channel and bus-error bits it saw, the two channels'
# MADRs after the transfers, SMFLG as the IOP left it and after the EE cleared it, MSFLG
# after the IOP took it, and a zero. Checkpoints: 0x900 with the request under way, 0x901
# with the IOP at work on it; the IOP holds its reply until the EE's MSFLG bit 0, so that
# SIF0 is still under way at 0x901 however long the test holds the program there.

    .include "workload.inc"
    .set    reorder
    .text

    .equ    WINDOW, KSEG1 + WIN_IOP
    .equ    RESULT_BYTES, 144
    .equ    REPLY_BYTES, 112
    .equ    TAG, 0x1000             # the chains, offsets in the window
    .equ    BADTAG, 0x1100
    .equ    WAITS, 8000000

    .equ    SIF0_CHCR, KSEG1 + 0x1000C000
    .equ    SIF1_CHCR, KSEG1 + 0x1000C400
    .equ    DMAC_CTRL, KSEG1 + 0x1000E000
    .equ    DMAC_STAT, KSEG1 + 0x1000E010
    .equ    SIF_MSFLG, KSEG1 + 0x1000F220
    .equ    SIF_SMFLG, KSEG1 + 0x1000F230
    .equ    STAT_BITS, 0x8060       # BEIS, CIS6, CIS5

    # the EE's status bits
    .equ    E_SIF1TIMEOUT, 1
    .equ    E_SIF0TIMEOUT, 2
    .equ    E_SIF1BUSERROR, 4

    # Waits (bounded) until STR of the channel whose CHCR is at \chcr is clear; \bit joins
    # $s1 on a time-out.
    .macro  WAIT_STR chcr, bit
    li      $t2, WAITS
1:  lw      $t0, 0(\chcr)
    andi    $t0, 0x100
    beqz    $t0, 2f
    addiu   $t2, -1
    bnez    $t2, 1b
    ori     $s1, \bit
2:
    .endm

# $s0 the window, $s1 the status, $s2 SIF0_CHCR, $s3 SIF1_CHCR: kept across the
# checkpoints, which clobber the temporaries.
    .globl  stage_iop
stage_iop:
    addiu   $sp, -32
    sw      $ra, 0($sp)
    sw      $s0, 4($sp)
    sw      $s1, 8($sp)
    sw      $s2, 12($sp)
    sw      $s3, 16($sp)
    li      $s0, WINDOW
    move    $s1, $0
    li      $s2, SIF0_CHCR
    li      $s3, SIF1_CHCR
    move    $t0, $s0
    li      $t1, RESULT_BYTES / 4
1:  sw      $0, 0($t0)
    addiu   $t0, 4
    addiu   $t1, -1
    bnez    $t1, 1b

    # The chain: an end tag of 3 quadwords, the IOP tag (IOP 0x10000, 8 words, the last),
    # the request's 8 words.
    addiu   $t0, $s0, TAG
    DMA_TAG $t0, 0, 0x70000003, 0
    li      $t1, 0x80010000
    sw      $t1, 16($t0)
    li      $t1, 8
    sw      $t1, 20($t0)
    sw      $0, 24($t0)
    sw      $0, 28($t0)
    li      $t1, 0x51504F49         # "IOPQ"
    sw      $t1, 32($t0)
.ifdef DAMAGE_CDVD
    li      $t1, 0x10000            # far past the end of the disc
.else
    move    $t1, $0
.endif
    sw      $t1, 36($t0)            # the CDVD read: from the file's first sector
    li      $t1, 3
    sw      $t1, 40($t0)            #   three sectors
    sw      $t1, 44($t0)            # the CD-ROM read: the file's fourth sector
.ifdef DAMAGE_SIO2
    li      $t1, 1                  # the card probe: the port without a card
.else
    move    $t1, $0                 # the card probe: memory card 1's port
.endif
    sw      $t1, 48($t0)
    li      $t1, 0x123
    sw      $t1, 52($t0)            # the card page
    li      $t1, 0x5EED1234
    sw      $t1, 56($t0)            # the seed
    li      $t1, 1000
    sw      $t1, 60($t0)            # the counter's target

    li      $t7, DMAC_STAT
    li      $t0, STAT_BITS
    sw      $t0, 0($t7)
    li      $t6, DMAC_CTRL
    lw      $t0, 0($t6)
    ori     $t0, 1                  # DMAE
    sw      $t0, 0($t6)

    sw      $0, 0x20($s2)           # SIF0: QWC 0, the tag comes from the FIFO
    li      $t0, 0x104              # chain, to memory, STR
    sw      $t0, 0($s2)

.ifdef DAMAGE_SIF
    # A ref tag to an address outside memory: a bus error; then the good chain.
    addiu   $t0, $s0, BADTAG
    DMA_TAG $t0, 0, 0x30000001, 0x1FFF0000
    li      $t0, WIN_IOP + BADTAG
    sw      $t0, 0x30($s3)
    sw      $0, 0x20($s3)
    li      $t0, 0x105
    sw      $t0, 0($s3)
    WAIT_STR $s3, E_SIF1TIMEOUT
    li      $t7, DMAC_STAT
    lw      $t0, 0($t7)
    andi    $t0, 0x8000
    beqz    $t0, 3f
    ori     $s1, E_SIF1BUSERROR
3:  li      $t0, 0x8040
    sw      $t0, 0($t7)
.endif

    li      $t0, WIN_IOP + TAG
    sw      $t0, 0x30($s3)          # TADR
    sw      $0, 0x20($s3)           # QWC
    li      $t0, 0x105              # chain, from memory, STR
    sw      $t0, 0($s3)
    li      $a0, 0x900
    jal     ee_checkpoint
    WAIT_STR $s3, E_SIF1TIMEOUT
    li      $a0, 0x901
    jal     ee_checkpoint
    li      $t0, SIF_MSFLG          # go: the IOP sends its reply
    li      $t1, 1
    sw      $t1, 0($t0)
    WAIT_STR $s2, E_SIF0TIMEOUT

    sw      $s1, REPLY_BYTES($s0)
    li      $t7, DMAC_STAT
    lw      $t0, 0($t7)
    andi    $t0, STAT_BITS
    sw      $t0, REPLY_BYTES + 4($s0)
    lw      $t0, 0x10($s2)
    sw      $t0, REPLY_BYTES + 8($s0)
    lw      $t0, 0x10($s3)
    sw      $t0, REPLY_BYTES + 12($s0)
    li      $t1, SIF_SMFLG
    lw      $t0, 0($t1)             # the IOP's "done"
    sw      $t0, REPLY_BYTES + 16($s0)
    li      $t0, 1
    sw      $t0, 0($t1)             # SMFLG: bits cleared by writing 1
    lw      $t0, 0($t1)
    sw      $t0, REPLY_BYTES + 20($s0)
    li      $t1, SIF_MSFLG
    lw      $t0, 0($t1)             # the IOP took the go back
    sw      $t0, REPLY_BYTES + 24($s0)
    li      $t0, STAT_BITS
    sw      $t0, 0($t7)

    # A failure on either side is reported on the console: "iop status <IOP's> <EE's>".
    lw      $t0, 4($s0)
    or      $t0, $s1
    beqz    $t0, 4f
    la      $a0, status_text
    jal     ee_puts
    lw      $a0, 4($s0)
    jal     ee_puthex
    la      $a0, space_text
    jal     ee_puts
    move    $a0, $s1
    jal     ee_puthex
    jal     ee_newline

4:  move    $a0, $s0
    li      $a1, RESULT_BYTES
    lw      $ra, 0($sp)
    lw      $s0, 4($sp)
    lw      $s1, 8($sp)
    lw      $s2, 12($sp)
    lw      $s3, 16($sp)
    addiu   $sp, 32
    j       ee_crc32

status_text:
    .asciz  "iop status "
space_text:
    .asciz  " "
    .align  2
