# stage_ipu: an MPEG-2 I picture decoded by IDEC to RGB32, fed by IPU1 from RAM and
# taken by IPU0 into RAM, one slice at a time.
#
# The test puts the stream in the ROM: its byte length at ROM_IPU_STREAM, its bytes 16
# bytes after it. The CPU copies it to RAM and walks its start codes: the sequence header
# gives the width and the intra matrix (the default one unless the stream loads one), the
# picture header and its coding extension give IPU_CTRL's fields, and each slice of an I
# picture is decoded: BCLR at the slice's first bit, IPU1 over the slice, FDEC for the
# quantiser scale, VDEC for the first address increment, IDEC, IPU0 over the row's output.
#
# Window 0x00800000 (physical):
#   0x00000  the intra matrix in scan order (SETIQ's input, 4 quadwords)
#   0x00100  the current slice's row + 1; 0x104 the result block's size; 0x108 the
#            return address; 0x200 the registers kept across a checkpoint
#   0x10000  the stream (at most 0x40000 bytes), followed by zeros
#   0x60000  the result block: four status words (slices decoded, slices refused by VDEC
#            with ECD, slices that ended short, IPU interrupts after IDEC), then the
#            picture's macroblocks in raster order, 1024 bytes (16 x 16 RGB32) each;
#            its size follows from the last sequence header
# With DAMAGE_IPU the first slice's bits after its header are no valid code: VDEC finds no
# address increment (ECD), the stage leaves that row and goes on with the next slice.

    .include "workload.inc"
    .set    noreorder
    .text
    .globl  stage_ipu

    .equ    IPU_WIN,    KSEG1 + WIN_IPU
    .equ    IPU_PHYS,   WIN_IPU
    .equ    IPU_STREAM, 0x10000
    .equ    IPU_OUT,    0x60000
    .equ    IPU_MAXLEN, 0x40000
    .equ    IPU_CMD,    0xB0002000
    .equ    IPU_CTRL,   0xB0002010
    .equ    IPU0_CH,    0xB000B000
    .equ    IPU1_CH,    0xB000B400
    .equ    IPU_INTC,   0xB000F000
    .equ    IPU_DSTAT,  0xB000E010
    .equ    IPU_DCTRL,  0xB000E000

# The $s registers are the caller's; the stage keeps its state in these:
#   $t9 stream base (kseg1)   $t8 stream length   $t7 position
#   $t6 IPU_CTRL for the picture   $t5 macroblocks per row   $t4 picture coding type
#   $t3 frame_pred_frame_dct   $v1 whether the matrix is loaded into the IPU
#   $a3 the return address   $a2 (DAMAGE_IPU) the first slice is still to be damaged

stage_ipu:
    move    $a3, $ra
    li      $t0, IPU_WIN
    li      $t1, 16
    sw      $t1, 0x104($t0)             # no picture yet: the status words alone
    sw      $a3, 0x108($t0)
    # The result block starts as zeros (status and up to 0x1F000 bytes of pixels).
    ZERO_WORDS IPU_WIN + IPU_OUT, 0x1F010 / 4

    # The stream from the ROM, with 64 bytes of zeros after it.
    li      $t0, ROM_IPU_STREAM
    lw      $t8, 0($t0)
    li      $t1, IPU_MAXLEN
    sltu    $t1, $t1, $t8
    bnez    $t1, ipu_done               # too long for the window: nothing decoded
    nop
    li      $t9, IPU_WIN + IPU_STREAM
    addiu   $t0, $t0, 0x10
    move    $t1, $t9
    addiu   $t2, $t8, 64 + 3
    srl     $t2, $t2, 2
1:  lw      $a0, 0($t0)
    sw      $a0, 0($t1)
    addiu   $t0, $t0, 4
    addiu   $t2, $t2, -1
    bnez    $t2, 1b
    addiu   $t1, $t1, 4
    li      $t0, 64                     # the bytes past the end read as zeros
    addu    $t1, $t9, $t8
1:  sb      $zero, 0($t1)
    addiu   $t0, $t0, -1
    bnez    $t0, 1b
    addiu   $t1, $t1, 1

    # The controller on, the IPU reset.
    li      $t0, IPU_DCTRL
    lw      $t1, 0($t0)
    ori     $t1, $t1, 1
    sw      $t1, 0($t0)
    li      $t0, IPU_CTRL
    li      $t1, 0x40000000
    sw      $t1, 0($t0)

    li      $t7, 0
    li      $t6, 0
    li      $t5, 0
    li      $t4, 0
    li      $t3, 1
    li      $v1, 0
.ifdef DAMAGE_IPU
    li      $a2, 1                      # the first slice is still to be damaged
.endif

ipu_scan:
    jal     ipu_next_code               # $v0: the start code's position, or the length
    move    $a0, $t7
    move    $t7, $v0
    addiu   $t0, $t7, 4
    sltu    $t0, $t8, $t0
    bnez    $t0, ipu_done
    nop
    addu    $t0, $t9, $t7
    lbu     $t1, 3($t0)                 # the code
    li      $t2, 0xB3
    beq     $t1, $t2, ipu_sequence
    nop
    beqz    $t1, ipu_picture
    nop
    li      $t2, 0xB5
    beq     $t1, $t2, ipu_extension
    nop
    addiu   $t2, $t1, -1
    sltiu   $t2, $t2, 0xAF
    bnez    $t2, ipu_slice
    nop
ipu_skip:
    b       ipu_scan
    addiu   $t7, $t7, 4

ipu_sequence:
    lbu     $t1, 4($t0)
    lbu     $t2, 5($t0)
    sll     $t1, $t1, 4
    srl     $t2, $t2, 4
    or      $t1, $t1, $t2               # horizontal size
    addiu   $t1, $t1, 15
    srl     $t5, $t1, 4
    lbu     $t1, 5($t0)
    lbu     $t2, 6($t0)
    andi    $t1, $t1, 15
    sll     $t1, $t1, 8
    or      $t1, $t1, $t2               # vertical size
    addiu   $t1, $t1, 15
    srl     $t1, $t1, 4
    multu   $t1, $t5
    mflo    $t1
    sll     $t1, $t1, 10
    addiu   $t1, $t1, 16
    li      $t2, IPU_WIN
    sw      $t1, 0x104($t2)             # the result block's size
    li      $v1, 0                      # a new matrix for the IPU
    lbu     $t1, 11($t0)
    andi    $t1, $t1, 2                 # load_intra_quantiser_matrix
    li      $t2, IPU_WIN
    beqz    $t1, 2f
    nop
    # 64 bytes that start one bit before the next byte boundary.
    addiu   $a0, $t0, 11
    li      $a1, 64
1:  lbu     $t1, 0($a0)
    lbu     $v0, 1($a0)
    sll     $t1, $t1, 7
    srl     $v0, $v0, 1
    or      $t1, $t1, $v0
    sb      $t1, 0($t2)
    addiu   $a0, $a0, 1
    addiu   $a1, $a1, -1
    bnez    $a1, 1b
    addiu   $t2, $t2, 1
    b       ipu_skip
    nop
2:  la      $a0, ipu_default_matrix
    li      $a1, 64
1:  lbu     $t1, 0($a0)
    sb      $t1, 0($t2)
    addiu   $a0, $a0, 1
    addiu   $a1, $a1, -1
    bnez    $a1, 1b
    addiu   $t2, $t2, 1
    b       ipu_skip
    nop

ipu_picture:
    lbu     $t1, 5($t0)
    srl     $t4, $t1, 3
    andi    $t4, $t4, 7                 # picture coding type
    sll     $t6, $t4, 24
    b       ipu_skip
    li      $t3, 1

ipu_extension:
    lbu     $t1, 4($t0)
    srl     $t1, $t1, 4
    li      $t2, 8                      # the picture coding extension
    bne     $t1, $t2, ipu_skip
    nop
    lbu     $t1, 6($t0)
    lbu     $t2, 7($t0)
    sll     $t1, $t1, 8
    or      $t1, $t1, $t2               # bits 11-0 of the extension's first word
    srl     $t2, $t1, 10
    andi    $t2, $t2, 3                 # intra_dc_precision
    sll     $t2, $t2, 16
    sll     $t6, $t4, 24
    or      $t6, $t6, $t2
    srl     $t3, $t1, 6
    andi    $t3, $t3, 1                 # frame_pred_frame_dct
    srl     $t2, $t1, 4
    andi    $t2, $t2, 1                 # q_scale_type
    sll     $t2, $t2, 22
    or      $t6, $t6, $t2
    srl     $t2, $t1, 3
    andi    $t2, $t2, 1                 # intra_vlc_format
    sll     $t2, $t2, 21
    or      $t6, $t6, $t2
    srl     $t2, $t1, 2
    andi    $t2, $t2, 1                 # alternate_scan
    sll     $t2, $t2, 20
    b       ipu_skip
    or      $t6, $t6, $t2

ipu_slice:
    li      $t2, 1
    bne     $t4, $t2, ipu_skip          # only I pictures
    nop
    li      $t0, IPU_WIN
    sw      $t1, 0x100($t0)             # the slice's row + 1
    bnez    $v1, 1f
    nop
    # SETIQ: the intra matrix by IPU1.
    li      $t0, IPU_CMD
    sw      $zero, 0($t0)               # BCLR
    li      $t1, IPU1_CH
    li      $t2, IPU_PHYS
    sw      $t2, 0x10($t1)
    li      $t2, 4
    sw      $t2, 0x20($t1)
    li      $t2, 0x100
    sw      $t2, 0($t1)
    li      $t2, 0x50000000
    jal     ipu_command
    sw      $t2, 0($t0)
    jal     ipu_stop_ipu1
    nop
    li      $v1, 1
1:
.ifdef DAMAGE_IPU
    beqz    $a2, 1f
    nop
    addu    $t0, $t9, $t7
    # Quantiser scale 1, then bits that are no address increment (and no run of zero
    # bytes, which would read as a start code).
    li      $t1, 0x08
    sb      $t1, 4($t0)
    li      $t1, 0x02
    sb      $t1, 5($t0)
    li      $a2, 0
1:
.endif
    # The slice's end: the next start code.
    jal     ipu_next_code
    addiu   $a0, $t7, 4
    move    $a1, $v0                    # next start code position
    # BCLR at the first bit after the start code.
    addiu   $t0, $t7, 4
    andi    $t1, $t0, 15
    sll     $t1, $t1, 3
    li      $t2, IPU_CMD
    sw      $t1, 0($t2)
    li      $t1, IPU_CTRL
    sw      $t6, 0($t1)
    # IPU1 from the slice's quadword through the one after the next start code.
    li      $t1, ~15
    and     $t0, $t0, $t1
    addiu   $a1, $a1, 4 + 15 + 16
    and     $a1, $a1, $t1
    subu    $a1, $a1, $t0
    srl     $a1, $a1, 4
    li      $t1, IPU1_CH
    li      $t2, IPU_PHYS + IPU_STREAM
    addu    $t2, $t2, $t0
    sw      $t2, 0x10($t1)
    sw      $a1, 0x20($t1)
    li      $t2, 0x100
    sw      $t2, 0($t1)
    # FDEC: the quantiser scale code.
    li      $t0, IPU_CMD
    li      $t2, 0x40000000
    jal     ipu_command
    sw      $t2, 0($t0)
    lw      $a1, 0($t0)
    srl     $a1, $a1, 27
    # VDEC past the header's 6 bits: the first macroblock address increment.
    li      $t2, 0x30000006
    jal     ipu_command
    sw      $t2, 0($t0)
    li      $t1, IPU_CTRL
    lw      $t1, 0($t1)
    andi    $t1, $t1, 0x4000            # ECD: no valid code
    beqz    $t1, 1f
    nop
    jal     ipu_stop_ipu1
    nop
    li      $t0, IPU_WIN + IPU_OUT
    lw      $t1, 4($t0)
    addiu   $t1, $t1, 1
    b       ipu_slice_end
    sw      $t1, 4($t0)
1:
    # IDEC to RGB32; DTD when the picture's DCT may be by field.
    li      $t1, IPU_INTC
    li      $t2, 0x100
    sw      $t2, 0($t1)
    xori    $t2, $t3, 1
    sll     $t2, $t2, 24
    sll     $a1, $a1, 16
    or      $t2, $t2, $a1
    lui     $t1, 0x1000
    or      $t2, $t2, $t1
    sw      $t2, 0($t0)
    # The checkpoint 0x800 + row + 1 while IDEC decodes the row.
    li      $t1, IPU_WIN
    lw      $a0, 0x100($t1)
    jal     ipu_checkpoint
    addiu   $a0, $a0, 0x800
    # IPU0 over the row's output, started after the checkpoint: until then IDEC holds
    # its first quadwords in the full output FIFO and stays busy.
    li      $t1, IPU_WIN
    lw      $t1, 0x100($t1)
    addiu   $t1, $t1, -1
    multu   $t1, $t5
    mflo    $t1
    sll     $t1, $t1, 10
    li      $t2, IPU_PHYS + IPU_OUT + 16
    addu    $t2, $t2, $t1
    li      $t1, IPU0_CH
    sw      $t2, 0x10($t1)
    sll     $t2, $t5, 6
    sw      $t2, 0x20($t1)
    li      $t2, 0x100
    sw      $t2, 0($t1)
    jal     ipu_command
    nop
    li      $t1, IPU_INTC
    lw      $t1, 0($t1)
    srl     $t1, $t1, 8
    andi    $t1, $t1, 1
    li      $t0, IPU_WIN + IPU_OUT
    lw      $t2, 12($t0)
    addu    $t2, $t2, $t1
    sw      $t2, 12($t0)
    # The output drains; a slice that ended short leaves IPU0 waiting, so it is stopped.
    li      $t1, IPU_CTRL
1:  lw      $t2, 0($t1)
    andi    $t2, $t2, 0xF0
    bnez    $t2, 1b
    nop
    li      $t1, IPU0_CH
    lw      $t2, 0x20($t1)
    beqz    $t2, 2f
    nop
    sw      $zero, 0($t1)               # stopped with quadwords owed
    lw      $t2, 8($t0)
    addiu   $t2, $t2, 1
    b       3f
    sw      $t2, 8($t0)
2:
    DMA_WAIT $t1, $t2
    lw      $t2, 0($t0)
    addiu   $t2, $t2, 1
    sw      $t2, 0($t0)
3:  jal     ipu_stop_ipu1
    nop
ipu_slice_end:
    b       ipu_scan
    addiu   $t7, $t7, 4

ipu_done:
    # A refused slice is reported on the console.
    li      $t0, IPU_WIN + IPU_OUT
    lw      $t0, 4($t0)
    beqz    $t0, 1f
    nop
    la      $a0, ipu_refused_text
    jal     ee_puts
    nop
    li      $t0, IPU_WIN + IPU_OUT
    jal     ee_puthex
    lw      $a0, 4($t0)
    jal     ee_newline
    nop
1:  # This stage's traces: the IPU's interrupt and the IPU channels' status bits.
    li      $t0, IPU_INTC
    li      $t1, 0x100
    sw      $t1, 0($t0)
    li      $t0, IPU_DSTAT
    li      $t1, 0x18
    sw      $t1, 0($t0)
    li      $a0, IPU_WIN + IPU_OUT
    li      $t0, IPU_WIN
    lw      $a1, 0x104($t0)
    j       ee_crc32                    # returns to the caller with the block's CRC
    lw      $ra, 0x108($t0)

# ee_checkpoint ($a0) with the stage's registers kept, which the routine may clobber.
ipu_checkpoint:
    li      $t0, IPU_WIN + 0x200
    sw      $ra, 0($t0)
    sw      $a2, 4($t0)
    sw      $a3, 8($t0)
    sw      $v1, 12($t0)
    sw      $t3, 16($t0)
    sw      $t4, 20($t0)
    sw      $t5, 24($t0)
    sw      $t6, 28($t0)
    sw      $t7, 32($t0)
    sw      $t8, 36($t0)
    jal     ee_checkpoint
    sw      $t9, 40($t0)
    li      $t0, IPU_WIN + 0x200
    lw      $ra, 0($t0)
    lw      $a2, 4($t0)
    lw      $a3, 8($t0)
    lw      $v1, 12($t0)
    lw      $t3, 16($t0)
    lw      $t4, 20($t0)
    lw      $t5, 24($t0)
    lw      $t6, 28($t0)
    lw      $t7, 32($t0)
    lw      $t8, 36($t0)
    jr      $ra
    lw      $t9, 40($t0)

# The position of the next start code (00 00 01) at or after $a0, or the length.
# Clobbers $v0, $t0-$t2.
ipu_next_code:
    move    $v0, $a0
1:  addiu   $t0, $v0, 3
    sltu    $t0, $t8, $t0
    bnez    $t0, 3f
    addu    $t0, $t9, $v0
    lbu     $t1, 0($t0)
    bnez    $t1, 2f
    lbu     $t1, 1($t0)
    bnez    $t1, 2f
    lbu     $t1, 2($t0)
    li      $t2, 1
    beq     $t1, $t2, 4f
    nop
2:  b       1b
    addiu   $v0, $v0, 1
3:  move    $v0, $t8
4:  jr      $ra
    nop

# Waits while the command in progress keeps IPU_CTRL.BUSY set. Clobbers $t1, $t2.
ipu_command:
    li      $t1, IPU_CTRL
1:  lw      $t2, 0($t1)
    bltz    $t2, 1b
    nop
    jr      $ra
    nop

# Stops IPU1 if it still runs (it stops without a status bit); the next BCLR drops what
# it fed beyond the slice. Clobbers $t1, $t2.
ipu_stop_ipu1:
    li      $t1, IPU1_CH
    lw      $t2, 0($t1)
    andi    $t2, $t2, 0x100
    beqz    $t2, 1f
    nop
    sw      $zero, 0($t1)
1:  jr      $ra
    nop

ipu_refused_text:
    .asciz  "ipu slices refused by VDEC (ECD) "
    .align  2

# The default intra matrix in zigzag scan order.
ipu_default_matrix:
    .byte    8, 16, 16, 19, 16, 19, 22, 22, 22, 22, 22, 22, 26, 24, 26, 27
    .byte   27, 27, 26, 26, 26, 26, 27, 27, 27, 29, 29, 29, 34, 34, 34, 29
    .byte   29, 29, 27, 27, 29, 29, 32, 32, 34, 34, 37, 38, 37, 35, 35, 34
    .byte   35, 38, 38, 40, 40, 40, 48, 48, 46, 46, 56, 56, 58, 69, 69, 83
    .align  2
