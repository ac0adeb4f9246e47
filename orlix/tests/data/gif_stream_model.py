#!/usr/bin/env python3
"""Random GIF packet streams with what the GIFtag format says about them.

Usage: gif_stream_model.py SEED

Prints one line per quadword, "Q <32 hex digits, little-endian bytes>", then one
"E <n>" per packet (the quadword count at which the packet ends) and one
"A <data as 16 hex digits>" per A+D quadword aimed at GS register 0x70, in stream order.
The layout follows the GIFtag format only: NLOOP bits 0-14, EOP bit 15, FLG bits 58-59,
NREG bits 60-63 (0 = 16), REGS bits 64-127; PACKED takes one quadword per register,
REGLIST two registers per quadword (a last odd one still takes a whole quadword),
IMAGE and the disabled format one quadword per loop.
"""
import random
import sys


def main():
    rng = random.Random(int(sys.argv[1]))
    quads, ends, writes = [], [], []
    for _ in range(rng.randint(1, 6)):
        tags = rng.randint(1, 4)
        for t in range(tags):
            nloop = rng.choice([0, 1, 2, 3, rng.randint(0, 40)])
            flg = rng.randint(0, 3)
            nreg = rng.randint(0, 15)
            regs = [rng.choice([0xE, 0xE, rng.randint(0, 0xD)]) for _ in range(16)]
            eop = 1 if t == tags - 1 else 0
            regword = sum(r << (4 * i) for i, r in enumerate(regs))
            lo = nloop | (eop << 15) | (flg << 58) | (nreg << 60)
            quads.append(lo.to_bytes(8, "little") + regword.to_bytes(8, "little"))
            count = nreg if nreg else 16
            if flg == 0:
                for _loop in range(nloop):
                    for i in range(count):
                        data = rng.getrandbits(64)
                        if regs[i] == 0xE:
                            # A+D: address byte 8; 0x70 is recorded, 0x3F is inert.
                            reg = rng.choice([0x70, 0x3F])
                            if reg == 0x70:
                                writes.append(data)
                            rest = bytes([reg]) + bytes(rng.getrandbits(8) for _ in range(7))
                            quads.append(data.to_bytes(8, "little") + rest)
                        else:
                            quads.append(rng.getrandbits(128).to_bytes(16, "little"))
            else:
                n = (nloop * count + 1) // 2 if flg == 1 else nloop
                for _ in range(n):
                    quads.append(rng.getrandbits(128).to_bytes(16, "little"))
        ends.append(len(quads))
    out = sys.stdout
    for q in quads:
        out.write("Q " + q.hex() + "\n")
    for e in ends:
        out.write("E %d\n" % e)
    for w in writes:
        out.write("A %016x\n" % w)


if __name__ == "__main__":
    main()
