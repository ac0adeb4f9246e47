# The IOP's side of the workload: idles until its program is written.

    .set    noreorder
    .set    noat
    .text
    .globl  iop_main
iop_main:
    b       iop_main
    nop

# The IOP's exception entry: returns to the interrupted code.
    .globl  iop_exception
iop_exception:
    mfc0    $26, $14
    nop
    jr      $26
    rfe
