# Stores to guest physical 0x00800000, which the core-thread test backs with a host page
# that faults, then waits in an endless loop.
        .set noreorder
        .text
        .globl __start
__start:
        lui     $9, 0x0080
        sw      $8, 0($9)
park:
        b       park
        nop
