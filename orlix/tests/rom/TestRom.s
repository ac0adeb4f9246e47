# The test ROM of the end-to-end boot: the EE prints a line from the reset vector, lets
# counter 0 raise its interrupt line, acknowledges it and prints a second line. Then it
# hands over as a BIOS does before it starts the system menu: the menu's boot path
# "rom0:OSDSYS" and the argument word that points at it stand in RAM, and the EE passes the
# hand-over address 0x00082000. When the argument names another path afterwards, the ROM
# boots that ELF the way a BIOS does: the IOP, which starts at the same vector, reads the
# file through ioman (the "host:" device), and the EE copies the ELF's loadable segments
# into place and jumps to its entry. Otherwise the EE stays in the "menu", a loop.
    .set noreorder
    .set noat

# IOP RAM: the mailbox between the EE and the IOP, and where the IOP reads the ELF (the EE
# sees IOP RAM at 0x1C000000).
    .equ    IopMailbox, 0x001F0000
    .equ    MailboxRequest, 0
    .equ    MailboxResult, 4
    .equ    MailboxDone, 8
    .equ    MailboxPath, 16
    .equ    IopElfBuffer, 0x00100000
    .equ    IopElfBufferSize, 0x000F0000

    .text
    .globl _start
_start:
    mfc0    $t0, $15                # PRId: the IOP reads 0x1F
    li      $t1, 0x1F
    beq     $t0, $t1, iop
    nop
    lui     $sp, 0x8001
    la      $a0, running
    jal     put_bytes
    nop
    lui     $s1, 0xB000             # the counter page through kseg1
    ori     $s0, $s1, 0xF000        # INTC
    li      $t0, 0x40
    sw      $t0, 0x020($s1)         # RCNT0_TARGET
    sw      $zero, 0x000($s1)       # RCNT0_COUNT
    li      $t0, 0x0180
    sw      $t0, 0x010($s1)         # RCNT0_MODE: counting, target interrupt
poll:
    lw      $t0, 0x000($s0)         # INTC_STAT
    andi    $t0, $t0, 0x200
    beq     $t0, $zero, poll
    nop
    li      $t0, 0x200
    sw      $t0, 0x000($s0)         # acknowledge
    la      $a0, finished
    jal     put_bytes
    nop
    # The hand-over block to RAM, written through kseg1 so that no cache stands between.
    la      $t0, handover
    lui     $t1, 0xA008
    ori     $t1, $t1, 0x2000
    li      $t2, (handover_end - handover) / 4
copy_handover:
    lw      $t3, 0($t0)
    sw      $t3, 0($t1)
    addiu   $t0, $t0, 4
    addiu   $t2, $t2, -1
    bne     $t2, $zero, copy_handover
    addiu   $t1, $t1, 4
    la      $k0, handed_over
    lui     $t0, 0x0008
    ori     $t0, $t0, 0x2000
    jr      $t0                     # the hand-over address, which returns through $k0
    nop

handed_over:
    lui     $s0, 0xA008
    lw      $a0, 0x2008($s0)        # the boot argument
    lui     $t0, 0x0008
    ori     $t0, $t0, 0x2010
    beq     $a0, $t0, menu          # still "rom0:OSDSYS"
    nop

    # The path to the IOP's mailbox, then the request.
    lui     $s1, 0xBC00 | (IopMailbox >> 16)
    addiu   $t1, $s1, MailboxPath
copy_path:
    lbu     $t0, 0($a0)
    sb      $t0, 0($t1)
    addiu   $a0, $a0, 1
    bne     $t0, $zero, copy_path
    addiu   $t1, $t1, 1
    li      $t0, 1
    sw      $t0, MailboxRequest($s1)
wait_iop:
    lw      $t0, MailboxDone($s1)
    beq     $t0, $zero, wait_iop
    nop
    lw      $s3, MailboxResult($s1) # the bytes read, or the IOP's error
    blez    $s3, load_failed
    nop

    # The ELF, as the IOP read it: its magic, then each PT_LOAD segment into place.
    lui     $s2, 0xBC00 | (IopElfBuffer >> 16)
    lw      $t0, 0($s2)
    li      $t1, 0x464C457F         # "\177ELF"
    bne     $t0, $t1, load_failed
    nop
    lw      $t4, 28($s2)            # e_phoff
    lhu     $t5, 42($s2)            # e_phentsize
    lhu     $t6, 44($s2)            # e_phnum
    addu    $t4, $t4, $s2
next_segment:
    beq     $t6, $zero, start_elf
    nop
    lw      $t0, 0($t4)             # p_type
    li      $t1, 1                  # PT_LOAD
    bne     $t0, $t1, segment_done
    nop
    lw      $t0, 4($t4)             # p_offset
    lw      $t1, 8($t4)             # p_vaddr
    lw      $t2, 16($t4)            # p_filesz
    lw      $t3, 20($t4)            # p_memsz
    addu    $t7, $t0, $t2           # the segment must lie inside what was read
    sltu    $t7, $s3, $t7
    bne     $t7, $zero, load_failed
    nop
    addu    $t0, $t0, $s2
    lui     $t7, 0xA000
    or      $t1, $t1, $t7           # written through kseg1
    subu    $t3, $t3, $t2           # what is zeroed after the file's bytes
copy_segment:
    beq     $t2, $zero, zero_segment
    nop
    lbu     $t7, 0($t0)
    sb      $t7, 0($t1)
    addiu   $t0, $t0, 1
    addiu   $t2, $t2, -1
    b       copy_segment
    addiu   $t1, $t1, 1
zero_segment:
    blez    $t3, segment_done
    nop
    sb      $zero, 0($t1)
    addiu   $t3, $t3, -1
    b       zero_segment
    addiu   $t1, $t1, 1
segment_done:
    addu    $t4, $t4, $t5
    b       next_segment
    addiu   $t6, $t6, -1
start_elf:
    lw      $t0, 24($s2)            # e_entry
    jr      $t0
    nop

load_failed:
    la      $a0, not_loaded
    jal     put_bytes
    nop
    .globl  menu
menu:
    b       menu
    nop

# The IOP waits for the EE's request, reads the named file whole into its RAM through
# ioman's open, read and close, and answers with the bytes read or the error.
iop:
    lui     $s0, 0xA000 | (IopMailbox >> 16)
wait_request:
    lw      $t0, MailboxRequest($s0)
    nop                             # the R3000's load delay
    beq     $t0, $zero, wait_request
    nop
    addiu   $a0, $s0, MailboxPath
    jal     ioman_open
    li      $a1, 1                  # read only
    bltz    $v0, answer
    move    $s1, $v0
    move    $a0, $s1
    lui     $a1, 0xA000 | (IopElfBuffer >> 16)
    jal     ioman_read
    lui     $a2, IopElfBufferSize >> 16
    move    $s2, $v0
    jal     ioman_close
    move    $a0, $s1
    move    $v0, $s2
answer:
    sw      $v0, MailboxResult($s0)
    li      $t0, 1
    sw      $t0, MailboxDone($s0)
iop_idle:
    b       iop_idle
    nop

# The import stubs of ioman as a module loader leaves them: the table's magic, the
# library's version and name, then a J with the export index in its delay slot per call.
    .align  4
ioman_imports:
    .word   0x41E00000, 0, 0x00000102
    .ascii  "ioman\0\0\0"
ioman_open:
    j       ioman_unserved
    addiu   $zero, $zero, 4
ioman_close:
    j       ioman_unserved
    addiu   $zero, $zero, 5
ioman_read:
    j       ioman_unserved
    addiu   $zero, $zero, 6
    .word   0, 0
ioman_unserved:                     # no module serves the call: an I/O error
    jr      $ra
    li      $v0, -5

    .include "SioPrint.s"

# What the hand-over address holds: a return to the caller ($k0), the boot argument and the
# boot path it points at (0x00082008 and 0x00082010 once in RAM).
    .align  3
handover:
    jr      $k0
    nop
    .word   0x00082010, 0
    .asciz  "rom0:OSDSYS"
    .align  3
handover_end:

running:
    .asciz  "Orlix test ROM: the EE runs from reset\n"
finished:
    .asciz  "Orlix test ROM: done.\n"
not_loaded:
    .asciz  "Orlix test ROM: the boot ELF could not be loaded\n"
    .align  2
