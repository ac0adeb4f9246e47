# put_bytes: sends the zero-ended text at $a0 to the EE's serial console (SIO_TXFIFO),
# one byte at a time; the emulator prints each completed line in its log.
# Uses $t0 and $t1; needs no stack.
put_bytes:
    lui     $t1, 0xB000
    ori     $t1, $t1, 0xF180        # SIO_TXFIFO through kseg1
1:  lbu     $t0, 0($a0)
    beq     $t0, $zero, 2f
    nop
    sb      $t0, 0($t1)
    b       1b
    addiu   $a0, $a0, 1
2:  jr      $ra
    nop
