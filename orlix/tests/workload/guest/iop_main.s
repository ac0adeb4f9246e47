# The IOP's side of the workload: no BIOS and no IOP kernel, every unit set up by register.
# It waits for the EE's request over SIF1; finds its file on the disc through the ISO 9660
# volume descriptor and root directory, read like the file's sectors through the CDVD drive
# (N-command CD read, DMA channel 3); reads one more sector of the file through the PS1
# CD-ROM controller; erases, writes (one SIO2 transfer by DMA channels 11 and 12) and reads
# back (by the SIO2 FIFO) one page of memory card 1, then probes the request's port with one
# write and read; takes root counter 5's target interrupt through its exception entry; and
# answers over SIF0 with CRC-32s (zlib's, table-driven) of what it read and the registers
# it saw, once the EE's MSFLG bit 0 lets it. IopStage.h holds the same layouts.
#
# Request (8 words at IOP 0x10000): "IOPQ", the CDVD read's first sector relative to the
# file, its sector count, the CD-ROM read's sector relative to the file, the port the card
# probe goes to, the card page, a seed, the counter's target.

    .set    reorder
    .text

    .equ    REQ, 0x80010000
    .equ    CRCTAB, 0x80011000
    .equ    REPLY, 0x80012000
    .equ    SIF0TAG, 0x80012100
    .equ    IRQ_COUNT, 0x80012200   # the exception entry's record
    .equ    IRQ_ISTAT, 0x80012204
    .equ    IRQ_SR, 0x80012208
    .equ    IRQ_CAUSE, 0x8001220C
    .equ    IRQ_COUNTER, 0x80012210
    .equ    IRQ_CLOCK, 0x80012214
    .equ    CDVDBUF, 0x80020000
    .equ    CDROMBUF, 0x80030000
    .equ    PAGEOUT, 0x80031000
    .equ    PAGEIN, 0x80031400
    .equ    SENDBUF, 0x80032000
    .equ    RECVBUF, 0x80032400
    .equ    DIRBUF, 0x80040000

    .equ    REPLY_WORDS, 28
    .equ    WAITS, 100000           # polls before a wait gives up

    # reply words
    .equ    R_STATUS, 4
    .equ    R_SEED, 8
    .equ    R_FILELBA, 12
    .equ    R_FILESIZE, 16
    .equ    R_CDVDCRC, 20
    .equ    R_CDVDBYTES, 24
    .equ    R_CDROMCRC, 28
    .equ    R_RECV1SEL, 32
    .equ    R_RECV1COMMIT, 36
    .equ    R_PAGEOUTCRC, 40
    .equ    R_PAGEINCRC, 44
    .equ    R_READXORS, 48
    .equ    R_WRITEACKS, 52
    .equ    R_RECV1DMA, 56
    .equ    R_SIO2IRQ, 60
    .equ    R_DICR2, 64
    .equ    R_IRQS, 68
    .equ    R_IRQISTAT, 72
    .equ    R_IRQSR, 76
    .equ    R_IRQCAUSE, 80
    .equ    R_MODE1, 84
    .equ    R_MODE2, 88
    .equ    R_TARGET, 92
    .equ    R_PROBERECV1, 96
    .equ    R_PROBECRC, 100

    # status bits
    .equ    S_BADREQ, 0x01
    .equ    S_CDVDTIMEOUT, 0x02
    .equ    S_CDROMTIMEOUT, 0x04
    .equ    S_NOCARD, 0x08
    .equ    S_CTRTIMEOUT, 0x10
    .equ    S_CTREARLY, 0x20
    .equ    S_DMATIMEOUT, 0x40
    .equ    S_NOFILE, 0x80
    .equ    S_CTRLATE, 0x100
    .equ    S_CTRCLOCK, 0x200

    .macro  ENTER
    addiu   $sp, -8
    sw      $ra, 0($sp)
    .endm
    .macro  LEAVE
    lw      $ra, 0($sp)
    addiu   $sp, 8
    jr      $ra
    .endm

# A card write frame at $t0: 0x81 0x42 128, the 128 bytes from $t2, their xor, 0 0 (134
# bytes); clobbers $t1, $t3 and $t5-$t7.
    .macro  CARD_WRITE_FRAME
    li      $t1, 0x81
    sb      $t1, 0($t0)
    li      $t1, 0x42
    sb      $t1, 1($t0)
    li      $t1, 128
    sb      $t1, 2($t0)
    move    $t3, $0
    move    $t5, $0                 # xor
.Lwrite\@:
    addu    $t6, $t2, $t3
    lbu     $t6, 0($t6)
    xor     $t5, $t6
    addu    $t7, $t0, $t3
    sb      $t6, 3($t7)
    addiu   $t3, 1
    blt     $t3, 128, .Lwrite\@
    sb      $t5, 131($t0)
    sb      $0, 132($t0)
    sb      $0, 133($t0)
    .endm
# A card read frame after the 0x81 already at $t0: 0x43 128, 131 zeros (134 bytes); clobbers
# $t1-$t3.
    .macro  CARD_READ_FRAME
    li      $t1, 0x43
    sb      $t1, 1($t0)
    li      $t1, 128
    sb      $t1, 2($t0)
    li      $t2, 3
.Lread\@:
    addu    $t3, $t0, $t2
    sb      $0, 0($t3)
    addiu   $t2, 1
    blt     $t2, 134, .Lread\@
    .endm

# $s0 the hardware registers, $s1 the reply, $s2 the request, $s7 the status; the routines
# below keep them and use the rest as they please.
    .globl  iop_main
iop_main:
    # The IOP's reset leaves BEV clear: the boot-time vectors, and so iop_exception, are
    # the program's to choose.
    mfc0    $t0, $12
    lui     $t1, 0x0040
    or      $t0, $t1
    mtc0    $t0, $12
    li      $sp, 0x801FFF00
    li      $s0, 0xBF800000
    li      $s1, REPLY
    move    $s7, $0
    jal     crc_init
    move    $a0, $s1
    li      $a1, 4 * REPLY_WORDS
    jal     zero_fill

    lw      $t0, 0x10F0($s0)        # DPCR: channel 3
    ori     $t0, 0x8000
    sw      $t0, 0x10F0($s0)
    lw      $t0, 0x1570($s0)        # DPCR2: channels 9 and 10
    ori     $t0, 0x8800
    sw      $t0, 0x1570($s0)

    # The request by SIF1, at REQ, where the EE's IOP tag puts it; no bound: the EE comes
    # when its earlier stages are done.
    li      $t0, 0x01000200
    sw      $t0, 0x1538($s0)
1:  lw      $t0, 0x1538($s0)        # channel 10 ends at IOP event 10
    lui     $t1, 0x0100
    and     $t0, $t1
    bnez    $t0, 1b

    li      $s2, REQ
    lw      $t0, 0($s2)
    li      $t1, 0x51504F49         # "IOPQ"
    beq     $t0, $t1, 2f
    ori     $s7, S_BADREQ           # a request of another kind is answered, not run
    b       reply
2:  lw      $t0, 24($s2)
    sw      $t0, R_SEED($s1)

    jal     find_file
    beqz    $v0, 3f
    jal     cdvd_read
    jal     cdrom_read
    b       4f
3:  ori     $s7, S_NOFILE
4:  jal     card_page
    jal     counter_irq

reply:
    # Done: SMFLG bit 0 to the EE; the reply waits for its MSFLG bit 0, so that the EE holds
    # the transfer at its checkpoint (no bound: a hold lasts as long as the test wants).
    li      $t2, 0xBD000000         # the SIF's registers
    li      $t0, 1
    sw      $t0, 0x30($t2)          # SMFLG: bits set by writing 1
1:  lw      $t0, 0x20($t2)          # MSFLG
    andi    $t0, 1
    beqz    $t0, 1b
    li      $t0, 1
    sw      $t0, 0x20($t2)          # MSFLG: bits cleared by writing 1
    sw      $s7, R_STATUS($s1)
    li      $t0, 0x41504F49         # "IOPA"
    sw      $t0, 0($s1)
    # SIF0: one IOP tag (the last) carrying the EE tag "end, 7 quadwords to the EE window"
    li      $t0, SIF0TAG
    li      $t1, 0x80000000 | (REPLY & 0xFFFFFF)
    sw      $t1, 0($t0)
    li      $t1, REPLY_WORDS
    sw      $t1, 4($t0)
    li      $t1, 0x70000000 | (REPLY_WORDS / 4)
    sw      $t1, 8($t0)
    li      $t1, 0x00900000
    sw      $t1, 12($t0)
    li      $t1, SIF0TAG & 0xFFFFFF
    sw      $t1, 0x152C($s0)        # TADR
    li      $t0, 0x01000201
    sw      $t0, 0x1528($s0)
    li      $a0, 0x1528
    jal     wait_channel
iop_idle:
    b       iop_idle

# ---- the disc: "IOPDATA.BIN;1" in the root directory ----

# v0 = 1 and the file's first sector and size in the reply, or 0.
find_file:
    ENTER
    li      $a0, 16                 # the primary volume descriptor
    li      $a1, 1
    li      $a2, DIRBUF
    jal     cdvd_sectors
    beqz    $v0, 9f
    li      $t0, DIRBUF
    lhu     $a0, 158($t0)           # the root directory's record: its extent, both-endian
    lhu     $t1, 160($t0)
    sll     $t1, 16
    or      $a0, $t1
    li      $a1, 1
    li      $a2, DIRBUF + 0x800
    jal     cdvd_sectors
    beqz    $v0, 9f
    li      $t0, DIRBUF + 0x800     # the records of its first sector
    li      $t9, DIRBUF + 0x1000
1:  lbu     $t1, 0($t0)             # a record's length; 0 ends the sector's records
    beqz    $t1, 9f
    lbu     $t2, 32($t0)            # its name's length
    bne     $t2, 13, 4f
    la      $t3, file_name
    addiu   $t4, $t0, 33
    li      $t5, 13
2:  lbu     $t6, 0($t3)
    lbu     $t7, 0($t4)
    bne     $t6, $t7, 4f
    addiu   $t3, 1
    addiu   $t4, 1
    addiu   $t5, -1
    bnez    $t5, 2b
    lhu     $t6, 2($t0)             # found: the extent and the size, little-endian halves
    lhu     $t7, 4($t0)
    sll     $t7, 16
    or      $t6, $t7
    sw      $t6, R_FILELBA($s1)
    lhu     $t6, 10($t0)
    lhu     $t7, 12($t0)
    sll     $t7, 16
    or      $t6, $t7
    sw      $t6, R_FILESIZE($s1)
    li      $v0, 1
    LEAVE
4:  addu    $t0, $t1
    blt     $t0, $t9, 1b
9:  move    $v0, $0
    LEAVE

# The request's CDVD read: its sectors relative to the file, to CDVDBUF, and their CRC.
cdvd_read:
    ENTER
    lw      $a1, 8($s2)
    sll     $a1, 11
    li      $a0, CDVDBUF
    jal     zero_fill
    lw      $a0, R_FILELBA($s1)
    lw      $t0, 4($s2)
    addu    $a0, $t0
    lw      $a1, 8($s2)
    li      $a2, CDVDBUF
    jal     cdvd_sectors
    bnez    $v0, 1f
    ori     $s7, S_CDVDTIMEOUT
1:  sw      $v1, R_CDVDBYTES($s1)
    li      $a0, CDVDBUF
    lw      $a1, 8($s2)
    sll     $a1, 11
    jal     crc32
    sw      $v0, R_CDVDCRC($s1)
    LEAVE

# N-command 0x06 (CD read, mode 0: 2048-byte blocks, one retry) of a1 sectors from sector
# a0 by DMA channel 3 to a2; v0 = 1 done, 0 timed out (then broken off); v1 = bytes moved.
cdvd_sectors:
    ENTER
    li      $t8, 0xBF402000         # the drive's registers
    li      $t0, 0x1FFFFF
    and     $t3, $a2, $t0
    sw      $t3, 0x10B0($s0)        # MADR
    sll     $t0, $a1, 16
    ori     $t0, 0x200
    sw      $t0, 0x10B4($s0)        # BCR: a1 blocks of 512 words
    li      $t0, 0x41000200
    sw      $t0, 0x10B8($s0)
    move    $t0, $a0                # the sector, then the count, little-endian
    li      $t2, 2
1:  sb      $t0, 5($t8)
    srl     $t1, $t0, 8
    sb      $t1, 5($t8)
    srl     $t1, $t0, 16
    sb      $t1, 5($t8)
    srl     $t1, $t0, 24
    sb      $t1, 5($t8)
    move    $t0, $a1
    addiu   $t2, -1
    bnez    $t2, 1b
    li      $t1, 1
    sb      $t1, 5($t8)             # retries
    sb      $0, 5($t8)              # spindle
    sb      $0, 5($t8)              # mode
    li      $t1, 6
    sb      $t1, 4($t8)
    jal     wait_istat2
    move    $t5, $v0
    bnez    $t5, 2f
    li      $t1, 1                  # a read that failed never interrupts: break it off
    sb      $t1, 7($t8)
    jal     wait_istat2
2:  li      $t1, 2
    sb      $t1, 8($t8)             # the drive's interrupt reason acknowledged
    lw      $v1, 0x10B0($s0)
    subu    $v1, $t3
    move    $v0, $t5
    LEAVE

# Waits for I_STAT bit 2 (the drive or the CD-ROM) and clears it; v0 = 1 when it came.
wait_istat2:
    li      $t2, WAITS
1:  lw      $t0, 0x1070($s0)
    andi    $t0, 4
    bnez    $t0, 2f
    addiu   $t2, -1
    bnez    $t2, 1b
    move    $v0, $0
    jr      $ra
2:  li      $t0, ~4
    sw      $t0, 0x1070($s0)
    li      $v0, 1
    jr      $ra

# ---- PS1 CD-ROM: CdlSetloc, CdlReadN, one sector by channel 3, CdlStop ----
cdrom_read:
    ENTER
    li      $s3, 0xBF801800
    li      $a0, CDROMBUF
    li      $a1, 2048
    jal     zero_fill
    lw      $t0, R_FILELBA($s1)     # the sector + 150 as minute, second, frame in BCD
    lw      $t1, 12($s2)
    addu    $t0, $t1
    addiu   $t0, 150
    li      $t1, 75
    divu    $t0, $t1
    mfhi    $s5                     # frame
    mflo    $t0
    li      $t1, 60
    divu    $t0, $t1
    mfhi    $s4                     # second
    mflo    $a0                     # minute
    sb      $0, 0($s3)              # index 0: parameters, command
    jal     to_bcd
    sb      $v0, 2($s3)
    move    $a0, $s4
    jal     to_bcd
    sb      $v0, 2($s3)
    move    $a0, $s5
    jal     to_bcd
    sb      $v0, 2($s3)
    li      $t1, 0x02               # CdlSetloc
    sb      $t1, 1($s3)
    jal     cdrom_ack
    beqz    $v0, 9f
    li      $t1, 0x06               # CdlReadN: its reply, then the sector
    sb      $t1, 1($s3)
    jal     cdrom_ack
    beqz    $v0, 9f
    jal     cdrom_ack
    beqz    $v0, 9f
    li      $t1, 0x80               # data request
    sb      $t1, 3($s3)
    li      $t0, CDROMBUF & 0x1FFFFF
    sw      $t0, 0x10B0($s0)
    li      $t0, 0x00010200
    sw      $t0, 0x10B4($s0)
    li      $t0, 0x11000000
    sw      $t0, 0x10B8($s0)
    li      $t1, 0x08               # CdlStop: no more sectors
    sb      $t1, 1($s3)
    jal     cdrom_ack
    bnez    $v0, 8f
9:  ori     $s7, S_CDROMTIMEOUT
8:  li      $a0, CDROMBUF
    li      $a1, 2048
    jal     crc32
    sw      $v0, R_CDROMCRC($s1)
    LEAVE

# Waits for the CD-ROM's interrupt and acknowledges it; v0 = 1 when it came.
cdrom_ack:
    ENTER
    jal     wait_istat2
    beqz    $v0, 1f
    li      $t0, 1
    sb      $t0, 0($s3)             # index 1: acknowledge
    li      $t0, 7
    sb      $t0, 3($s3)
    sb      $0, 0($s3)
1:  LEAVE

to_bcd:
    li      $t0, 10
    divu    $a0, $t0
    mflo    $t1
    mfhi    $t2
    sll     $t1, 4
    or      $v0, $t1, $t2
    jr      $ra

# ---- the memory card: erase the page's block, write the page, commit, read it back ----
card_page:
    ENTER
    li      $t0, PAGEOUT            # the page: byte i = 13 i + byte (i mod 4) of the seed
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

    move    $a3, $0                 # memory card 1: port 0
    jal     card_set_page
    sw      $v0, R_RECV1SEL($s1)
    beq     $v0, 0x1100, 2f
    ori     $s7, S_NOCARD
2:  li      $t0, SENDBUF            # erase the block: 0x81 0x82
    li      $t1, 0x81
    sb      $t1, 0($t0)
    li      $t1, 0x82
    sb      $t1, 1($t0)
    sb      $0, 2($t0)
    sb      $0, 3($t0)
    li      $a2, 4
    move    $a3, $0
    jal     card_xfer
    move    $a3, $0
    jal     card_set_page

    # The four writes of 128 bytes in one SIO2 transfer by DMA: a command word and a DMA
    # block of 136 bytes each (0x81 0x42 128 data xor 0 0, and two bytes of padding that
    # start nothing), the replies by channel 12.
    li      $t0, SENDBUF
    li      $t2, PAGEOUT
    move    $s4, $0
3:
    CARD_WRITE_FRAME
    sb      $0, 134($t0)
    sb      $0, 135($t0)
    addiu   $t0, 136
    addiu   $t2, 128
    addiu   $s4, 1
    blt     $s4, 4, 3b
    lw      $t0, 0x1570($s0)        # DPCR2: channels 11 and 12
    li      $t1, 0x880000
    or      $t0, $t1
    sw      $t0, 0x1570($s0)
    lw      $t0, 0x1574($s0)        # DICR2: their interrupts
    li      $t1, 0x300000
    or      $t0, $t1
    sw      $t0, 0x1574($s0)
    li      $t0, 0x0BC              # a new transfer
    sw      $t0, 0x8268($s0)
    li      $t0, 136 << 8           # port 0
    sw      $t0, 0x8200($s0)
    sw      $t0, 0x8204($s0)
    sw      $t0, 0x8208($s0)
    sw      $t0, 0x820C($s0)
    sw      $0, 0x8210($s0)
    li      $t0, SENDBUF & 0x1FFFFF
    sw      $t0, 0x1540($s0)        # channel 11: 4 blocks of 34 words
    li      $t0, 0x00040022
    sw      $t0, 0x1544($s0)
    li      $t0, 0x01000201
    sw      $t0, 0x1548($s0)
    li      $a0, 0x1548
    jal     wait_channel
    li      $t0, RECVBUF & 0x1FFFFF
    sw      $t0, 0x1550($s0)        # channel 12
    li      $t0, 0x00040022
    sw      $t0, 0x1554($s0)
    li      $t0, 0x41000200
    sw      $t0, 0x1558($s0)
    li      $a0, 0x1558
    jal     wait_channel
    li      $t0, 0x0BD              # the end of the transfer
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
    lw      $t0, 0x1574($s0)        # the flags are cleared by writing 1 to them
    sw      $t0, 0x1574($s0)
    li      $t0, ~0x20088           # the SIO2, SIO and DMA lines
    sw      $t0, 0x1070($s0)
    li      $t0, RECVBUF            # the acks: each checksum byte echoed at 132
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

    li      $t0, SENDBUF            # commit: 0x81 0x81 and seven bytes
    li      $t1, 0x81
    sb      $t1, 0($t0)
    sb      $t1, 1($t0)
    li      $t2, 2
1:  addu    $t3, $t0, $t2
    sb      $0, 0($t3)
    addiu   $t2, 1
    blt     $t2, 9, 1b
    li      $a2, 9
    move    $a3, $0
    jal     card_xfer
    sw      $v0, R_RECV1COMMIT($s1)

    move    $a3, $0
    jal     card_set_page           # read 128 bytes four times: 0x81 0x43 128, 131 more
    move    $s4, $0
    move    $s5, $0                 # reads whose reply xor matched their data
2:  li      $t0, SENDBUF
    li      $t1, 0x81
    sb      $t1, 0($t0)
    CARD_READ_FRAME
    li      $a2, 134
    move    $a3, $0
    jal     card_xfer
    li      $t0, RECVBUF
    li      $t2, PAGEIN
    sll     $t3, $s4, 7
    addu    $t2, $t3
    move    $t3, $0
    move    $t5, $0
4:  addu    $t6, $t0, $t3
    lbu     $t6, 4($t6)
    xor     $t5, $t6
    addu    $t7, $t2, $t3
    sb      $t6, 0($t7)
    addiu   $t3, 1
    blt     $t3, 128, 4b
    lbu     $t6, 132($t0)
    bne     $t6, $t5, 5f
    addiu   $s5, 1
5:  addiu   $s4, 1
    blt     $s4, 4, 2b
    sw      $s5, R_READXORS($s1)
    li      $a0, PAGEIN
    li      $a1, 512
    jal     crc32
    sw      $v0, R_PAGEINCRC($s1)

    # The probe: the page's first 128 bytes written again to the request's port and read
    # back (the same bytes change nothing on a card that holds them).
    lw      $a3, 16($s2)
    jal     card_set_page
    sw      $v0, R_PROBERECV1($s1)
    beq     $v0, 0x1100, 1f
    ori     $s7, S_NOCARD
1:  li      $t0, SENDBUF
    li      $t2, PAGEOUT
    CARD_WRITE_FRAME
    li      $a2, 134
    lw      $a3, 16($s2)
    jal     card_xfer
    lw      $a3, 16($s2)
    jal     card_set_page
    li      $t0, SENDBUF            # 0x81 0x43 128, 131 more
    CARD_READ_FRAME
    li      $a2, 134
    lw      $a3, 16($s2)
    jal     card_xfer
    li      $a0, RECVBUF + 4
    li      $a1, 128
    jal     crc32
    sw      $v0, R_PROBECRC($s1)
    LEAVE

# 0x81 0x21 with the request's page to port a3; v0 = RECV1.
card_set_page:
    ENTER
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
    LEAVE

# One SIO2 transfer of one command of a2 bytes from SENDBUF to port a3 by the FIFO, the
# replies to RECVBUF; v0 = RECV1.
card_xfer:
    li      $t0, 0x0BC
    sw      $t0, 0x8268($s0)
    andi    $t0, $a3, 1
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
    li      $t0, 0x0BD              # the end of the transfer: the replies from the start
    sw      $t0, 0x8268($s0)
    lw      $v0, 0x826C($s0)
    li      $t0, RECVBUF
    move    $t1, $a2
2:  lbu     $t2, 0x8264($s0)
    sb      $t2, 0($t0)
    addiu   $t0, 1
    addiu   $t1, -1
    bnez    $t1, 2b
    li      $t0, ~0x20080           # the SIO2 and SIO lines
    sw      $t0, 0x1070($s0)
    jr      $ra

# ---- root counter 5: prescale 8, an interrupt on its target, taken; counter 3 times it ----
counter_irq:
    li      $t0, ~0x10000
    sw      $t0, 0x1070($s0)
    li      $t0, IRQ_COUNT
    sw      $0, 0($t0)
    lw      $t3, 28($s2)
    sw      $t3, R_TARGET($s1)
    li      $t0, 0x10000
    sw      $t0, 0x1074($s0)        # I_MASK: counter 5 alone
    li      $t0, 1
    sw      $t0, 0x1078($s0)        # I_CTRL
    li      $t0, 0x2010
    sw      $0, 0x1484($s0)         # counter 3, free-running at the IOP clock: the reference
    sw      $t0, 0x14A4($s0)        # counter 5's mode: count from 0
    sw      $t3, 0x14A8($s0)        # target
    mfc0    $t0, $12
    ori     $t0, 0x401              # IEc and mask bit 10
    mtc0    $t0, $12
    li      $t2, WAITS
    li      $t4, IRQ_COUNT
1:  lw      $t0, 0($t4)
    bnez    $t0, 2f
    addiu   $t2, -1
    bnez    $t2, 1b
    ori     $s7, S_CTRTIMEOUT
2:  mfc0    $t0, $12
    li      $t1, ~0x401
    and     $t0, $t1
    mtc0    $t0, $12
    sw      $0, 0x1074($s0)
    lw      $t0, 0($t4)
    sw      $t0, R_IRQS($s1)
    lw      $t0, IRQ_ISTAT - IRQ_COUNT($t4)
    li      $t1, 0x10000            # the line taken (the others come and go with vsync)
    and     $t0, $t1
    sw      $t0, R_IRQISTAT($s1)
    lw      $t0, IRQ_SR - IRQ_COUNT($t4)
    andi    $t0, 0xFFFF
    sw      $t0, R_IRQSR($s1)
    lw      $t0, IRQ_CAUSE - IRQ_COUNT($t4)
    andi    $t0, 0x7C
    sw      $t0, R_IRQCAUSE($s1)
    lw      $t5, IRQ_COUNTER - IRQ_COUNT($t4)
    sltu    $t0, $t5, $t3           # the interrupt came before the count reached its target
    beqz    $t0, 3f
    ori     $s7, S_CTREARLY
3:  addiu   $t0, $t3, 16            # or 16 counts (128 cycles) or more after it
    sltu    $t0, $t5, $t0
    bnez    $t0, 4f
    ori     $s7, S_CTRLATE
4:  lw      $t5, IRQ_CLOCK - IRQ_COUNT($t4)
    sll     $t1, $t3, 3             # 8 cycles a count: the interrupt at 8 x target cycles,
    sltu    $t0, $t5, $t1           #   give or take the 128 of the late bound
    bnez    $t0, 5f
    addiu   $t1, 128 + 8
    sltu    $t0, $t5, $t1
    bnez    $t0, 6f
5:  ori     $s7, S_CTRCLOCK
6:  lw      $t0, 0x14A4($s0)
    sw      $t0, R_MODE1($s1)
    lw      $t0, 0x14A4($s0)
    sw      $t0, R_MODE2($s1)
    sw      $0, 0x14A4($s0)
    sw      $0, 0x1484($s0)
    jr      $ra

# ---- helpers ----

# Waits for the end of the channel whose CHCR is at a0 from the registers' base; bounded.
wait_channel:
    addu    $a0, $s0
    li      $t2, WAITS
1:  lw      $t0, 0($a0)
    lui     $t1, 0x0100
    and     $t0, $t1
    beqz    $t0, 2f
    addiu   $t2, -1
    bnez    $t2, 1b
    ori     $s7, S_DMATIMEOUT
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

crc32:                              # a0 address, a1 bytes; v0 = the CRC-32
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

file_name:
    .ascii  "IOPDATA.BIN;1"
    .align  2

# The IOP's exception entry (BEV: 0xBFC00180 jumps here). An interrupt is counter 5's: the
# entry notes I_STAT, SR, Cause, the count and counter 3's count, acknowledges the line and
# returns to the interrupted instruction; any other exception resumes after its instruction. Only $k0
# and $k1 are used: the interrupted code may hold $at.
    .set    noreorder
    .set    noat
    .globl  iop_exception
iop_exception:
    mfc0    $k0, $13
    nop
    andi    $k0, $k0, 0x7C
    bnez    $k0, 1f
    lui     $k0, 0x8001
    mfc0    $k1, $12
    nop
    sw      $k1, 0x2208($k0)        # IRQ_SR
    mfc0    $k1, $13
    nop
    sw      $k1, 0x220C($k0)        # IRQ_CAUSE
    lui     $k1, 0xBF80
    lw      $k1, 0x14A0($k1)
    nop
    sw      $k1, 0x2210($k0)        # IRQ_COUNTER
    lui     $k1, 0xBF80
    lw      $k1, 0x1480($k1)
    nop
    sw      $k1, 0x2214($k0)        # IRQ_CLOCK: counter 3
    lui     $k1, 0xBF80
    lw      $k1, 0x1070($k1)
    nop
    sw      $k1, 0x2204($k0)        # IRQ_ISTAT
    lw      $k1, 0x2200($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0x2200($k0)        # IRQ_COUNT
    lui     $k0, 0xBF80
    lui     $k1, 0xFFFE             # I_STAT: bit 16 acknowledged
    ori     $k1, $k1, 0xFFFF
    sw      $k1, 0x1070($k0)
    mfc0    $k0, $14
    nop
    jr      $k0
    rfe
1:  mfc0    $k0, $14
    nop
    addiu   $k0, $k0, 4
    jr      $k0
    rfe
    .set    at
    .set    reorder
