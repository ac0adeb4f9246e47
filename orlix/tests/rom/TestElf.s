# The test ELF of the end-to-end boot: booted from the host through the test ROM, it prints
# a line on the EE's serial console and loops. Its text and its line lie in two segments at
# different file offsets, so that the line comes out only when each segment is put in place.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
    la      $a0, line
    jal     put_bytes
    nop
stop:
    b       stop
    nop

    .include "SioPrint.s"

    .data
line:
    .asciz  "Orlix test ELF: booted from the host through the test ROM\n"
