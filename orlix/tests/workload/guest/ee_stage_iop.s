# The EE side of the IOP stage: SIF0 armed first (so that the IOP's reply finds the EE side
# busy and one loop moves it whole), then the request over SIF1 as a source chain of one
# "end" tag, then both channels waited for by polling STR, each wait bounded. The result
# block is the IOP's 20-word reply followed by 4 words of the EE's own: its status, the
# DMAC_STAT channel and bus-error bits seen, and the two channels' final MADRs.
#
# Test-time inputs at ROM offset 0x003FF000: the disc file's first sector, its sector
# count, the disc's sector count (IopStage.h writes them).

    .set    reorder
    .text

    .equ    WINDOW, 0xA0900000      # kseg1 of the stage's window 0x00900000
    .equ    RESULT_BYTES, 96
    .equ    TAG, 0x1000             # the SIF1 chain, offsets in the window
    .equ    BADTAG, 0x1100
    .equ    INPUTS, 0xBFFFF000
    .equ    WAITS, 8000000

    .equ    SIF0_CHCR, 0xB000C000
    .equ    SIF1_CHCR, 0xB000C400
    .equ    DMAC_CTRL, 0xB000E000
    .equ    DMAC_STAT, 0xB000E010

    .globl  stage_iop
stage_iop:
    addiu   $sp, -16
    sw      $ra, 0($sp)
    li      $t9, WINDOW
    move    $t8, $0                 # status
    move    $t0, $t9
    li      $t1, RESULT_BYTES / 4
1:  sw      $0, 0($t0)
    addiu   $t0, 4
    addiu   $t1, -1
    bnez    $t1, 1b

    # the chain: end tag of 3 quadwords, the IOP tag (IOP 0x10000, 8 words, last), 8 words
    addiu   $t0, $t9, TAG
    li      $t1, 0x70000003
    sw      $t1, 0($t0)
    sw      $0, 4($t0)
    sw      $0, 8($t0)
    sw      $0, 12($t0)
    li      $t1, 0x80010000
    sw      $t1, 16($t0)
    li      $t1, 8
    sw      $t1, 20($t0)
    sw      $0, 24($t0)
    sw      $0, 28($t0)
    li      $t1, 0x51504F49         # "IOPQ"
    sw      $t1, 32($t0)
    li      $t2, INPUTS
    lw      $t3, 0($t2)             # the file's first sector
.ifdef DAMAGE_CDVD
    lw      $t1, 8($t2)             # a read past the disc's end
    addiu   $t1, 16
.else
    move    $t1, $t3
.endif
    sw      $t1, 36($t0)            # CDVD sector
    li      $t1, 3
    sw      $t1, 40($t0)            # CDVD sectors
    addiu   $t1, $t3, 3
    sw      $t1, 44($t0)            # CD-ROM sector
.ifdef DAMAGE_SIO2
    li      $t1, 1                  # the port without a card
.else
    move    $t1, $0
.endif
    sw      $t1, 48($t0)
    li      $t1, 0x123
    sw      $t1, 52($t0)            # card page
    li      $t1, 0x5EED1234
    sw      $t1, 56($t0)            # seed
    li      $t1, 1000
    sw      $t1, 60($t0)            # counter target

    li      $t7, DMAC_STAT
    li      $t0, 0x8060             # CIS5, CIS6, BEIS cleared
    sw      $t0, 0($t7)
    li      $t6, DMAC_CTRL
    lw      $t0, 0($t6)
    ori     $t0, 1
    sw      $t0, 0($t6)

    li      $t5, SIF0_CHCR
    sw      $0, 0x20($t5)           # QWC 0: the tag comes from the FIFO
    li      $t0, 0x104              # chain, to memory, STR
    sw      $t0, 0($t5)
    li      $t4, SIF1_CHCR

.ifdef DAMAGE_SIF
    # a ref tag to an address outside memory: a bus error, then the good chain again
    addiu   $t0, $t9, BADTAG
    li      $t1, 0x30000001
    sw      $t1, 0($t0)
    li      $t1, 0x1FFF0000
    sw      $t1, 4($t0)
    sw      $0, 8($t0)
    sw      $0, 12($t0)
    li      $t0, 0x00901100
    sw      $t0, 0x30($t4)
    sw      $0, 0x20($t4)
    li      $t0, 0x105
    sw      $t0, 0($t4)
    li      $t2, WAITS
2:  lw      $t0, 0($t4)
    andi    $t0, 0x100
    beqz    $t0, 3f
    addiu   $t2, -1
    bnez    $t2, 2b
3:  lw      $t0, 0($t7)
    andi    $t0, 0x8000
    beqz    $t0, 4f
    ori     $t8, 4
4:  li      $t0, 0x8040
    sw      $t0, 0($t7)
.endif

    li      $t0, 0x00901000
    sw      $t0, 0x30($t4)          # TADR
    sw      $0, 0x20($t4)
    li      $t0, 0x105              # chain, from memory, STR
    sw      $t0, 0($t4)
    li      $t2, WAITS
5:  lw      $t0, 0($t4)
    andi    $t0, 0x100
    beqz    $t0, 6f
    addiu   $t2, -1
    bnez    $t2, 5b
    ori     $t8, 1
6:  li      $t2, WAITS
7:  lw      $t0, 0($t5)
    andi    $t0, 0x100
    beqz    $t0, 8f
    addiu   $t2, -1
    bnez    $t2, 7b
    ori     $t8, 2
8:  sw      $t8, 80($t9)
    lw      $t0, 0($t7)
    andi    $t0, 0x8060
    sw      $t0, 84($t9)
    lw      $t0, 0x10($t5)
    sw      $t0, 88($t9)
    lw      $t0, 0x10($t4)
    sw      $t0, 92($t9)
    li      $t0, 0x8060
    sw      $t0, 0($t7)

    move    $a0, $t9
    li      $a1, RESULT_BYTES
    jal     ee_crc32
    lw      $ra, 0($sp)
    addiu   $sp, 16
    jr      $ra
