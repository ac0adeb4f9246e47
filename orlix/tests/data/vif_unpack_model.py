#!/usr/bin/env python3
"""Random VIF UNPACK commands with the VU memory and row registers they must leave.

Usage: vif_unpack_model.py SEED COUNT

Written from the UNPACK format, MASK, MODE and CYCLE tables only. Each case prints:
  C <vif> <cycle> <mode> <mask> <tops> <row0..3> <col0..3> <memseed>   (hex)
  S <stream words, hex>         the UNPACK VIFcode, its data, then NOP words
  D <words>                     VIFcode + data words: where the data end in the stream
  W <qw> <x> <y> <z> <w>        final value of every quadword the command wrote (hex)
  R <row0..3>                   the row registers afterwards (hex)
  E
VU memory starts as word i = (memseed * 0x9E3779B1 + i * 0x85EBCA77) mod 2**32. The
executors may read up to 16 bytes behind the data: those are the stream's next words
(up to 4), then zeros.
"""
import random
import sys

SIZES = [4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2]
MASK32 = 0xFFFFFFFF
CYCLES = [(1, 1), (4, 4), (0, 0), (4, 2), (2, 4), (1, 4), (3, 1), (255, 1), (1, 255),
          (8, 8), (0, 4)]


def initial_word(seed, i):
    return (seed * 0x9E3779B1 + i * 0x85EBCA77) & MASK32


def extend(value, bits, usn):
    if usn or value < (1 << (bits - 1)):
        return value
    return (value - (1 << bits)) & MASK32


def read(stream_bytes, pos, nbytes):
    chunk = stream_bytes[pos:pos + nbytes]
    chunk = chunk + bytes(nbytes - len(chunk))
    return int.from_bytes(chunk, "little")


def expand(fmt, usn, src, pos):
    """The four fields of the element at byte `pos` of `src`."""
    if fmt == 15:
        p = read(src, pos, 2)
        return [(p & 0x1F) << 3, ((p >> 5) & 0x1F) << 3, ((p >> 10) & 0x1F) << 3,
                (p & 0x8000) >> 8]
    vn = fmt >> 2  # 0 S, 1 V2, 2 V3, 3 V4
    width = [32, 16, 8][fmt & 3]
    step = width // 8
    count = [1, 2, 4, 4][vn]  # V3 reads a fourth value: the bytes behind it
    vals = [extend(read(src, pos + k * step, step), width, usn) for k in range(count)]
    if vn == 0:
        return vals * 4
    if vn == 1:
        return [vals[0], vals[1], vals[0], vals[1]]
    return vals


def run_case(rng, seed):
    vif = rng.randint(0, 1)
    fmt = rng.choice([f for f in range(16) if SIZES[f]] * 6 + [3, 11])
    m = rng.randint(0, 1)
    if fmt == 11:
        m = 0  # 0x7b is not an UNPACK
    usn = rng.randint(0, 1)
    cl, wl = rng.choice(CYCLES + [(rng.randint(1, 8), rng.randint(1, 8))])
    mode = rng.randint(0, 3)
    mask = rng.choice([0, MASK32, 0x55555555, 0xAAAAAAAA, 0xE4E4E4E4, 0x1B1B1B1B,
                       rng.getrandbits(32), rng.getrandbits(32)])
    numfield = rng.choice([0, 1, 2, 3, 5, rng.randint(1, 40), rng.randint(1, 255)])
    addr = rng.getrandbits(10)
    flg = rng.randint(0, 1)
    tops = rng.getrandbits(10)
    rows = [rng.choice([0, rng.getrandbits(32), MASK32]) for _ in range(4)]
    cols = [rng.getrandbits(32) for _ in range(4)]
    memseed = rng.getrandbits(16)

    num = numfield or 256
    ecl, ewl = (1, 1) if (cl == 0 and wl == 0) else (cl, wl)
    filling = ecl < ewl
    if filling:
        elements = ecl * (num // ewl) + min(ecl, num % ewl)
    else:
        elements = num
    words = (elements * SIZES[fmt] + 3) // 4

    code = addr | (usn << 14) | (flg << 15) | (numfield << 16) | (fmt << 24) | (m << 28) | (3 << 29)
    data = [rng.getrandbits(32) for _ in range(words)]
    # NOPs. An unpack without data words completes at the next word, which must exist.
    trailer = [rng.getrandbits(24) for _ in range(rng.choice([0, 1, 2, 3, 4, 6]) or (words == 0))]
    stream = [code] + data + trailer
    # What the executors see: the data, the stream's next words (up to 4), then zeros.
    src = b"".join(w.to_bytes(4, "little") for w in data + trailer[:4])

    memq = 256 if vif == 0 else 1024
    if vif == 0:
        dest = (addr & 0xFF) * 16
    else:
        dest = ((addr + (tops if flg else 0)) & 0x3FF) * 16
    mem = {}
    row = list(rows)

    def word(q, f):
        return mem.get((q, f), initial_word(memseed, q * 4 + f))

    if SIZES[fmt]:
        pos = 0
        c = 0
        a = dest
        for _ in range(num):
            val = expand(fmt, usn, src, pos)
            r = min(c, 3)
            mrow = (mask >> (8 * r)) & 0xFF if m else 0
            q = (a >> 4) % memq
            for f in range(4):
                mv = (mrow >> (2 * f)) & 3
                if mv == 0:
                    v = val[f]
                    if fmt != 15 and mode in (1, 3):
                        v = (v + row[f]) & MASK32
                    elif fmt != 15 and mode == 2:
                        row[f] = (row[f] + v) & MASK32
                        v = row[f]
                    mem[(q, f)] = v
                elif mv == 1:
                    mem[(q, f)] = row[f]
                elif mv == 2:
                    mem[(q, f)] = cols[r]
                else:
                    mem[(q, f)] = word(q, f)  # protected: unchanged
            if not filling or c < ecl:
                pos += SIZES[fmt]
            a += 16
            c += 1
            if c == ewl:
                c = 0
                if not filling:
                    a += 16 * (ecl - ewl)

    hexs = lambda vals: " ".join("%x" % v for v in vals)
    out = ["C %x %x %x %x %x %s %s %x" % (vif, cl | (wl << 8), mode, mask, tops,
                                         hexs(rows), hexs(cols), memseed),
           "S " + hexs(stream), "D %x" % (1 + words)]
    for q in sorted({q for (q, _f) in mem}):
        out.append("W %x %s" % (q, hexs(word(q, f) for f in range(4))))
    out.append("R " + hexs(row))
    out.append("E")
    return "\n".join(out)


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    print("\n".join(run_case(rng, i) for i in range(count)))


if __name__ == "__main__":
    main()
