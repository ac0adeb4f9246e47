# The ROM's first code, shared by both processors: the IOP's PRId reads 0x1F, the EE's
# anything else. Both run with their boot-time exception vectors (BEV set), which lie in
# this ROM: the IOP's at +0x180, the EE's at +0x200 (TLB refill), +0x280 (counter), +0x300
# (debug), +0x380 (common) and +0x400 (interrupt).

    .set    noreorder
    .set    noat
    .text
    .globl  _start
_start:
    mfc0    $26, $15
    nop
    li      $27, 0x1F
    beq     $26, $27, 1f
    nop
    j       ee_main
    nop
1:  j       iop_main
    nop

    .org    0x180
    j       iop_exception
    nop

    .org    0x200
    j       ee_exception
    nop

    .org    0x280
    j       ee_exception
    nop

    .org    0x300
    j       ee_exception
    nop

    .org    0x380
    j       ee_exception
    nop

    .org    0x400
    j       ee_interrupt
    nop
