# The ROM's first code, shared by both processors: the IOP's PRId reads 0x1F, the EE's
# anything else. Both run with their boot-time exception vectors (BEV set), which lie in
# this ROM: the IOP's at +0x180, the EE's at +0x200 (TLB refill), +0x280 (counter), +0x300
# (debug), +0x380 (common) and +0x400 (interrupt).

    .include "workload.inc"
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

    # The interrupt vector keeps the COP0 Count it was entered at, then takes the timer's
    # line (IM7) down before any branch: every branch runs an event test, and one with IM7
    # still set would enter the timer interrupt again, nested, throughout its 1000-cycle
    # window.
    .org    0x400
    mfc0    $26, $9
    li      $27, MAIN_IRQ_ENTRY_COUNT
    sw      $26, 0($27)
    mfc0    $26, $12
    li      $27, ~0x8000
    and     $26, $26, $27
    mtc0    $26, $12
    sync.p
    j       ee_interrupt
    nop
