# The test ROM of the end-to-end boot: the EE prints a line from the reset vector, lets
# counter 0 raise its interrupt line, acknowledges it, prints a second line and loops; the
# IOP, which starts at the same vector, loops at once.
    .set noreorder
    .set noat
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
    .globl  done
done:
    b       done
    nop

iop:
    b       iop
    nop

    .include "SioPrint.s"

running:
    .asciz  "Orlix test ROM: the EE runs from reset\n"
finished:
    .asciz  "Orlix test ROM: done.\n"
    .align  2
