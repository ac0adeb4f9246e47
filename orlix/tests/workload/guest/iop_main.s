# The IOP side of the workload: no BIOS and no IOP kernel, every unit set up by register.
# It waits for the EE's request over SIF1, reads sectors of the disc through the CDVD drive
# (N-command CD read, DMA channel 3) and one sector through the PS1 CD-ROM controller,
# erases, writes (by DMA channels 11 and 12) and reads back (by the FIFO) one memory-card
# page through SIO2, lets root counter 5 raise
# its target interrupt, and answers over SIF0 with CRC-32s (zlib's) of what it read.
#
# Request (8 words at IOP 0x10000): magic "IOPQ", CDVD sector, CDVD sector count, CD-ROM
# sector, card port, card page, seed, counter target.
# Reply (20 words at IOP 0x12000): see IopStage.h, which holds the same layout.

    .set    reorder
    .text

    .equ    RAM, 0x80000000
    .equ    REQ, 0x80010000
    .equ    CRCTAB, 0x80011000
    .equ    REPLY, 0x80012000
    .equ    SIF0TAG, 0x80012100
    .equ    CDVDBUF, 0x80020000
    .equ    CDROMBUF, 0x80030000
    .equ    PAGEOUT, 0x80031000
    .equ    PAGEIN, 0x80031400
    .equ    SENDBUF, 0x80032000
    .equ    RECVBUF, 0x80032400

    .equ    WAITS, 100000           # polls before a wait gives up

    # reply words
    .equ    R_STATUS, 4
    .equ    R_SEED, 8
    .equ    R_CDVDCRC, 12
    .equ    R_CDVDBYTES, 16
    .equ    R_CDROMCRC, 20
    .equ    R_RECV1SEL, 24
    .equ    R_RECV1COMMIT, 28
    .equ    R_PAGEOUTCRC, 32
    .equ    R_PAGEINCRC, 36
    .equ    R_MODE1, 40
    .equ    R_MODE2, 44
    .equ    R_ISTAT, 48
    .equ    R_TARGET, 52
    .equ    R_XORS, 56
    .equ    R_WRITEACKS, 60
    .equ    R_RECV1DMA, 64
    .equ    R_SIO2IRQ, 68
    .equ    R_DICR2, 72

    # status bits
    .equ    S_BADREQ, 0x01
    .equ    S_CDVDTIMEOUT, 0x02
    .equ    S_CDROMTIMEOUT, 0x04
    .equ    S_NOCARD, 0x08
    .equ    S_CTRTIMEOUT, 0x10
    .equ    S_CTREARLY, 0x20
    .equ    S_SIO2TIMEOUT, 0x40

    .globl  iop_main
iop_main:
    li      $sp, 0x801FFF00
    li      $s0, 0xBF800000         # IOP hardware registers
    li      $s1, REPLY
    move    $s7, $0                 # status
    jal     crc_init

    # clear the reply
    move    $t0, $s1
    li      $t1, 20
1:  sw      $0, 0($t0)
    addiu   $t0, 4
    addiu   $t1, -1
    bnez    $t1, 1b

    # DMA: channels 3, 9 and 10 on
    lw      $t0, 0x10F0($s0)
    ori     $t0, 0x8000
    sw      $t0, 0x10F0($s0)
    lw      $t0, 0x1570($s0)
    ori     $t0, 0x8800
    sw      $t0, 0x1570($s0)

    # SIF1: the request, 8 words wherever the EE's IOP tag says
    li      $t0, 0x01000200
    sw      $t0, 0x1538($s0)
2:  lw      $t0, 0x1538($s0)        # channel 10 ends at IOP event 10
    lui     $t1, 0x0100
    and     $t0, $t1
    bnez    $t0, 2b

    li      $s2, REQ
    lw      $t0, 0($s2)
    li      $t1, 0x51504F49         # "IOPQ"
    beq     $t0, $t1, 3f
    ori     $s7, S_BADREQ           # a request of another kind is answered, not run
    b       reply
3:  lw      $t0, 24($s2)
    sw      $t0, R_SEED($s1)

    jal     cdvd_read
    jal     cdrom_read
    jal     card_page
    jal     counter_irq

reply:
    sw      $s7, R_STATUS($s1)
    li      $t0, 0x41504F49         # "IOPA"
    sw      $t0, 0($s1)

    # SIF0: one IOP tag (last) with the EE tag "end, 4 quadwords to the EE window"
    li      $t0, SIF0TAG
    li      $t1, 0x80012000
    sw      $t1, 0($t0)
    li      $t1, 20
    sw      $t1, 4($t0)
    li      $t1, 0x70000005
    sw      $t1, 8($t0)
    li      $t1, 0x00900000
    sw      $t1, 12($t0)
    li      $t1, 0x00012100
    sw      $t1, 0x152C($s0)        # TADR
    li      $t0, 0x01000201
    sw      $t0, 0x1528($s0)
    li      $t2, WAITS
4:  lw      $t0, 0x1528($s0)
    lui     $t1, 0x0100
    and     $t0, $t1
    beqz    $t0, iop_idle
    addiu   $t2, -1
    bnez    $t2, 4b
iop_idle:
    b       iop_idle

# ---- CDVD: N-command 0x06 (CD read, 2048-byte blocks) by DMA channel 3 ----
cdvd_read:
    move    $t9, $ra
    li      $s3, 0xBF402000         # the drive's registers
    lw      $t3, 8($s2)             # sectors
    sll     $t4, $t3, 11            # bytes
    li      $a0, CDVDBUF
    move    $a1, $t4
    jal     zero_fill
    li      $t0, 0x20000
    sw      $t0, 0x10B0($s0)        # MADR
    sll     $t0, $t3, 16
    ori     $t0, 0x200
    sw      $t0, 0x10B4($s0)        # BCR: sectors blocks of 512 words
    li      $t0, 0x41000200
    sw      $t0, 0x10B8($s0)
    lw      $t0, 4($s2)             # sector, little-endian bytes
    sb      $t0, 5($s3)
    srl     $t1, $t0, 8
    sb      $t1, 5($s3)
    srl     $t1, $t0, 16
    sb      $t1, 5($s3)
    srl     $t1, $t0, 24
    sb      $t1, 5($s3)
    sb      $t3, 5($s3)             # count
    srl     $t1, $t3, 8
    sb      $t1, 5($s3)
    srl     $t1, $t3, 16
    sb      $t1, 5($s3)
    srl     $t1, $t3, 24
    sb      $t1, 5($s3)
    li      $t1, 1
    sb      $t1, 5($s3)             # one retry
    sb      $0, 5($s3)              # spindle
    sb      $0, 5($s3)              # mode 0: 2048-byte blocks
    li      $t1, 6
    sb      $t1, 4($s3)
    jal     wait_istat2
    bnez    $v0, 5f
    ori     $s7, S_CDVDTIMEOUT
    li      $t1, 1                  # a read that failed never interrupts: break it
    sb      $t1, 7($s3)
    jal     wait_istat2
5:  li      $t1, 2
    sb      $t1, 8($s3)             # acknowledge the drive's interrupt reason
    lw      $t0, 0x10B0($s0)
    li      $t1, 0x20000
    subu    $t0, $t1
    sw      $t0, R_CDVDBYTES($s1)
    li      $a0, CDVDBUF
    move    $a1, $t4
    jal     crc32
    sw      $v0, R_CDVDCRC($s1)
    jr      $t9

# Waits for I_STAT bit 2 and clears it; v0 = 1 when it came, 0 on time-out.
wait_istat2:
    li      $t2, WAITS
1:  lw      $t0, 0x1070($s0)
    andi    $t0, 4
    bnez    $t0, 2f
    addiu   $t2, -1
    bnez    $t2, 1b
    move    $v0, $0
    jr      $ra
2:  li      $t0, -5
    sw      $t0, 0x1070($s0)
    li      $v0, 1
    jr      $ra

# ---- PS1 CD-ROM: CdlSetloc, CdlReadN, one sector by channel 3, CdlStop ----
cdrom_read:
    move    $t9, $ra
    li      $s3, 0xBF801800
    li      $a0, CDROMBUF
    li      $a1, 2048
    jal     zero_fill
    lw      $t0, 12($s2)            # sector + 150 as minute, second, frame in BCD
    addiu   $t0, 150
    li      $t1, 75
    divu    $t0, $t1
    mfhi    $t5                     # frame
    mflo    $t0
    li      $t1, 60
    divu    $t0, $t1
    mfhi    $t6                     # second
    mflo    $t7                     # minute
    sb      $0, 0($s3)              # index 0
    move    $a0, $t7
    jal     to_bcd
    sb      $v0, 2($s3)
    move    $a0, $t6
    jal     to_bcd
    sb      $v0, 2($s3)
    move    $a0, $t5
    jal     to_bcd
    sb      $v0, 2($s3)
    sb      $0, 0($s3)
    li      $t1, 0x02               # CdlSetloc
    sb      $t1, 1($s3)
    jal     cdrom_ack
    beqz    $v0, 9f
    sb      $0, 0($s3)
    li      $t1, 0x06               # CdlReadN: its reply, then the sector
    sb      $t1, 1($s3)
    jal     cdrom_ack
    beqz    $v0, 9f
    jal     cdrom_ack
    beqz    $v0, 9f
    sb      $0, 0($s3)
    li      $t1, 0x80               # data request
    sb      $t1, 3($s3)
    li      $t0, 0x30000
    sw      $t0, 0x10B0($s0)
    li      $t0, 0x00010200
    sw      $t0, 0x10B4($s0)
    li      $t0, 0x11000000
    sw      $t0, 0x10B8($s0)
    sb      $0, 0($s3)
    li      $t1, 0x08               # CdlStop: no more sectors
    sb      $t1, 1($s3)
    jal     cdrom_ack
    bnez    $v0, 8f
9:  ori     $s7, S_CDROMTIMEOUT
8:  li      $a0, CDROMBUF
    li      $a1, 2048
    jal     crc32
    sw      $v0, R_CDROMCRC($s1)
    jr      $t9

# Waits for the CD-ROM's interrupt, acknowledges it; v0 = 1 when it came, 0 on time-out.
cdrom_ack:
    move    $t8, $ra
    jal     wait_istat2
    beqz    $v0, 1f
    li      $t0, 1
    sb      $t0, 0($s3)             # index 1: acknowledge
    li      $t0, 7
    sb      $t0, 3($s3)
    sb      $0, 0($s3)
1:  jr      $t8

to_bcd:
    li      $t0, 10
    divu    $a0, $t0
    mflo    $t1
    mfhi    $t2
    sll     $t1, 4
    or      $v0, $t1, $t2
    jr      $ra

# ---- memory card: erase the page's block, write the page, commit, read it back ----
card_page:
    move    $t9, $ra
    # the page: byte i = i * 13 + seed byte (i mod 4)
    li      $t0, PAGEOUT
    lw      $t1, 24($s2)
    move    $t2, $0
1:  andi    $t3, $t2, 3
    sll     $t3, 3
    srlv    $t3, $t1, $t3
    sll     $t4, $t2, 3             # 13 i = 8 i + 4 i + i
    sll     $t5, $t2, 2
    addu    $t4, $t5
    addu    $t4, $t2
    addu    $t4, $t3
    addu    $t5, $t0, $t2
    sb      $t4, 0($t5)
    addiu   $t2, 1
    blt     $t2, 512, 1b
    li      $a0, PAGEOUT
    li      $a1, 512
    jal     crc32
    sw      $v0, R_PAGEOUTCRC($s1)

    jal     card_set_page
    sw      $v0, R_RECV1SEL($s1)
    li      $t0, 0x1100
    beq     $v0, $t0, 2f
    ori     $s7, S_NOCARD
2:  li      $t0, SENDBUF            # erase: 0x81 0x82
    li      $t1, 0x81
    sb      $t1, 0($t0)
    li      $t1, 0x82
    sb      $t1, 1($t0)
    sb      $0, 2($t0)
    sb      $0, 3($t0)
    li      $a2, 4
    jal     card_xfer
    jal     card_set_page
    # the four writes of 128 bytes in one SIO2 transfer by DMA: one command word and one
    # DMA block of 136 bytes each (0x81 0x42 128 data xor 0 0, two bytes of padding that
    # start nothing), the replies by channel 12
    li      $t0, SENDBUF
    li      $t2, PAGEOUT
    move    $s4, $0                 # chunk
3:  li      $t1, 0x81
    sb      $t1, 0($t0)
    li      $t1, 0x42
    sb      $t1, 1($t0)
    li      $t1, 128
    sb      $t1, 2($t0)
    move    $t3, $0
    move    $t5, $0                 # xor
4:  addu    $t6, $t2, $t3
    lbu     $t6, 0($t6)
    xor     $t5, $t6
    addu    $t7, $t0, $t3
    sb      $t6, 3($t7)
    addiu   $t3, 1
    blt     $t3, 128, 4b
    sb      $t5, 131($t0)
    sb      $0, 132($t0)
    sb      $0, 133($t0)
    sb      $0, 134($t0)
    sb      $0, 135($t0)
    addiu   $t0, 136
    addiu   $t2, 128
    addiu   $s4, 1
    blt     $s4, 4, 3b
    lw      $t0, 0x1570($s0)        # DPCR2: channels 11 and 12 on
    li      $t1, 0x880000
    or      $t0, $t1
    sw      $t0, 0x1570($s0)
    lw      $t0, 0x1574($s0)        # DICR2: their interrupts on
    li      $t1, 0x300000
    or      $t0, $t1
    sw      $t0, 0x1574($s0)
    li      $t0, 0x0BC
    sw      $t0, 0x8268($s0)
    lw      $t0, 16($s2)
    andi    $t0, 1
    ori     $t0, 136 << 8
    sw      $t0, 0x8200($s0)
    sw      $t0, 0x8204($s0)
    sw      $t0, 0x8208($s0)
    sw      $t0, 0x820C($s0)
    sw      $0, 0x8210($s0)
    li      $t0, 0x00032000
    sw      $t0, 0x1540($s0)        # channel 11: MADR, BCR 4 blocks of 34 words
    li      $t0, 0x00040022
    sw      $t0, 0x1544($s0)
    li      $t0, 0x01000201
    sw      $t0, 0x1548($s0)
    li      $a0, 0x1548
    jal     wait_channel
    li      $t0, 0x00032400
    sw      $t0, 0x1550($s0)        # channel 12
    li      $t0, 0x00040022
    sw      $t0, 0x1554($s0)
    li      $t0, 0x41000200
    sw      $t0, 0x1558($s0)
    li      $a0, 0x1558
    jal     wait_channel
    li      $t0, 0x0BD
    sw      $t0, 0x8268($s0)
    lw      $t0, 0x826C($s0)
    sw      $t0, R_RECV1DMA($s1)
    lw      $t0, 0x1070($s0)
    li      $t1, 0x20000
    and     $t0, $t1
    sw      $t0, R_SIO2IRQ($s1)
    lw      $t0, 0x1574($s0)
    li      $t1, 0x30000000
    and     $t0, $t1
    sw      $t0, R_DICR2($s1)
    lw      $t0, 0x1574($s0)        # flags are cleared by writing 1 to them
    sw      $t0, 0x1574($s0)
    li      $t0, ~0x20088           # SIO2, SIO and DMA interrupts
    sw      $t0, 0x1070($s0)
    li      $t0, RECVBUF            # the acks: the checksum byte echoed at 132
    li      $t2, PAGEOUT
    move    $s4, $0
    move    $s5, $0
5:  move    $t3, $0
    move    $t5, $0
6:  addu    $t6, $t2, $t3
    lbu     $t6, 0($t6)
    xor     $t5, $t6
    addiu   $t3, 1
    blt     $t3, 128, 6b
    lbu     $t6, 132($t0)
    bne     $t6, $t5, 7f
    addiu   $s5, 1
7:  addiu   $t0, 136
    addiu   $t2, 128
    addiu   $s4, 1
    blt     $s4, 4, 5b
    sw      $s5, R_WRITEACKS($s1)
    li      $t0, SENDBUF            # commit: 0x81 0x81
    li      $t1, 0x81
    sb      $t1, 0($t0)
    sb      $t1, 1($t0)
    li      $t2, 2
5:  addu    $t3, $t0, $t2
    sb      $0, 0($t3)
    addiu   $t2, 1
    blt     $t2, 9, 5b
    li      $a2, 9
    jal     card_xfer
    sw      $v0, R_RECV1COMMIT($s1)

    jal     card_set_page
    move    $s4, $0
    move    $s5, $0                 # chunks whose reply xor matched
6:  li      $t0, SENDBUF            # read 128 bytes: 0x81 0x43 128, then 131 more
    li      $t1, 0x81
    sb      $t1, 0($t0)
    li      $t1, 0x43
    sb      $t1, 1($t0)
    li      $t1, 128
    sb      $t1, 2($t0)
    li      $t2, 3
7:  addu    $t3, $t0, $t2
    sb      $0, 0($t3)
    addiu   $t2, 1
    blt     $t2, 134, 7b
    li      $a2, 134
    jal     card_xfer
    li      $t0, RECVBUF
    li      $t2, PAGEIN
    sll     $t3, $s4, 7
    addu    $t2, $t3
    move    $t3, $0
    move    $t5, $0
8:  addu    $t6, $t0, $t3
    lbu     $t6, 4($t6)
    xor     $t5, $t6
    addu    $t7, $t2, $t3
    sb      $t6, 0($t7)
    addiu   $t3, 1
    blt     $t3, 128, 8b
    lbu     $t6, 132($t0)
    bne     $t6, $t5, 9f
    addiu   $s5, 1
9:  addiu   $s4, 1
    blt     $s4, 4, 6b
    sw      $s5, R_XORS($s1)
    li      $a0, PAGEIN
    li      $a1, 512
    jal     crc32
    sw      $v0, R_PAGEINCRC($s1)
    jr      $t9

# 0x81 0x21 with the request's page; v0 = RECV1.
card_set_page:
    move    $t8, $ra
    li      $t0, SENDBUF
    li      $t1, 0x81
    sb      $t1, 0($t0)
    li      $t1, 0x21
    sb      $t1, 1($t0)
    lw      $t1, 20($s2)
    sb      $t1, 2($t0)
    srl     $t2, $t1, 8
    sb      $t2, 3($t0)
    srl     $t2, $t1, 16
    sb      $t2, 4($t0)
    srl     $t2, $t1, 24
    sb      $t2, 5($t0)
    sb      $0, 6($t0)
    sb      $0, 7($t0)
    sb      $0, 8($t0)
    li      $a2, 9
    jal     card_xfer
    jr      $t8

# One SIO2 transfer of one command of a2 bytes from SENDBUF to the request's port, the
# replies to RECVBUF by the FIFO; v0 = RECV1.
card_xfer:
    li      $t0, 0x0BC              # a new transfer
    sw      $t0, 0x8268($s0)
    lw      $t0, 16($s2)
    andi    $t0, 1
    sll     $t1, $a2, 8
    or      $t0, $t1
    sw      $t0, 0x8200($s0)
    sw      $0, 0x8204($s0)
    li      $t0, SENDBUF
    move    $t1, $a2
1:  lbu     $t2, 0($t0)
    sb      $t2, 0x8260($s0)
    addiu   $t0, 1
    addiu   $t1, -1
    bnez    $t1, 1b
    li      $t0, 0x0BD              # end of transfer: the replies from the start
    sw      $t0, 0x8268($s0)
    lw      $v0, 0x826C($s0)
    li      $t0, RECVBUF
    move    $t1, $a2
2:  lbu     $t2, 0x8264($s0)
    sb      $t2, 0($t0)
    addiu   $t0, 1
    addiu   $t1, -1
    bnez    $t1, 2b
    li      $t0, ~0x20080           # the SIO2 and SIO interrupts
    sw      $t0, 0x1070($s0)
    jr      $ra

# ---- root counter 5: prescale 8, interrupt on its target ----
counter_irq:
    li      $t0, ~0x10000
    sw      $t0, 0x1070($s0)
    lw      $t3, 28($s2)            # target
    sw      $t3, R_TARGET($s1)
    li      $t0, 0x2010
    sw      $t0, 0x14A4($s0)        # mode: count from 0
    sw      $t3, 0x14A8($s0)        # target
    li      $t2, WAITS
1:  lw      $t0, 0x1070($s0)        # I_STAT first, then the count: a raised bit
    lw      $t1, 0x14A0($s0)        #   with a count still short of the target is early
    lui     $t4, 1
    and     $t0, $t4
    bnez    $t0, 2f
    addiu   $t2, -1
    bnez    $t2, 1b
    ori     $s7, S_CTRTIMEOUT
    jr      $ra
2:  sltu    $t1, $t1, $t3
    beqz    $t1, 3f
    ori     $s7, S_CTREARLY
3:  sw      $t0, R_ISTAT($s1)
    lw      $t0, 0x14A4($s0)
    sw      $t0, R_MODE1($s1)
    lw      $t0, 0x14A4($s0)
    sw      $t0, R_MODE2($s1)
    li      $t0, ~0x10000
    sw      $t0, 0x1070($s0)
    sw      $0, 0x14A4($s0)
    jr      $ra

# ---- helpers ----
wait_channel:                       # a0 the channel's CHCR offset; bounded
    addu    $a0, $s0
    li      $t2, WAITS
1:  lw      $t0, 0($a0)
    lui     $t1, 0x0100
    and     $t0, $t1
    beqz    $t0, 2f
    addiu   $t2, -1
    bnez    $t2, 1b
    ori     $s7, S_SIO2TIMEOUT
2:  jr      $ra

zero_fill:                          # a0 address, a1 bytes (a multiple of 4)
    beqz    $a1, 2f
1:  sw      $0, 0($a0)
    addiu   $a0, 4
    addiu   $a1, -4
    bnez    $a1, 1b
2:  jr      $ra

crc_init:
    li      $t0, CRCTAB
    li      $t1, 0xEDB88320
    move    $t2, $0
1:  move    $t3, $t2
    li      $t4, 8
2:  andi    $t5, $t3, 1
    srl     $t3, 1
    beqz    $t5, 3f
    xor     $t3, $t1
3:  addiu   $t4, -1
    bnez    $t4, 2b
    sll     $t5, $t2, 2
    addu    $t5, $t0
    sw      $t3, 0($t5)
    addiu   $t2, 1
    blt     $t2, 256, 1b
    jr      $ra

crc32:                              # a0 address, a1 bytes; v0 = CRC-32
    li      $t0, CRCTAB
    li      $v0, -1
    beqz    $a1, 2f
1:  lbu     $t1, 0($a0)
    xor     $t1, $v0
    andi    $t1, 0xFF
    sll     $t1, 2
    addu    $t1, $t0
    lw      $t1, 0($t1)
    srl     $v0, 8
    xor     $v0, $t1
    addiu   $a0, 1
    addiu   $a1, -1
    bnez    $a1, 1b
2:  nor     $v0, $v0, $0
    jr      $ra

# The IOP's exception entry: returns to the interrupted code.
    .set    noreorder
    .globl  iop_exception
iop_exception:
    mfc0    $26, $14
    nop
    jr      $26
    rfe
    .set    reorder
