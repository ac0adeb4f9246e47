# An endless loop that counts its passes in t0: the core-thread tests watch t0 advance
# while the machine runs and stand still while it is paused or closed.
        .set noreorder
        .text
        .globl __start
__start:
loop:
        addiu   $8, $8, 1
        b       loop
        nop
