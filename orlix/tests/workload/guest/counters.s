# The counters stage.

    .include "workload.inc"
    .set    noreorder
    .set    noat
    .text

    .globl  stage_counters
stage_counters:
    li      $a0, KSEG1 + WIN_COUNTERS
    j       ee_crc32
    li      $a1, 0
