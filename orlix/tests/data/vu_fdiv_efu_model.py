#!/usr/bin/env python3
# The VU's FDIV and EFU results for moderate arguments, from their definitions: clamp
# the operands, compute in double with python's math (the C library's double functions),
# round to single where the definition says and at the end.
#
# Input lines: op fsx fsy fsz fsw ftx fty ftz ftw fsf ftf (hex words, lanes as bits).
# Output lines: the expected result bits and the bits that also pass (the neighbour, when
# the double result lies next to a rounding boundary of single, else the same bits).
import math
import struct
import sys


def f32(d):
    return struct.unpack('<f', struct.pack('<f', d))[0]


def bits(f):
    return struct.unpack('<I', struct.pack('<f', f))[0]


def word(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def clamp(b):
    e = b & 0x7f800000
    if e == 0:
        return word(b & 0x80000000)
    if e == 0x7f800000:
        return word((b & 0x80000000) | 0x7f7fffff)
    return word(b)


def recip(r):
    return f32(1.0 / r) if r != 0.0 else r


def result(op, fs, ft, fsf, ftf):
    x, y, z, w = fs
    v = fs[fsf]
    t = ft[ftf]
    s = fs[fsf]
    if op == 'DIV':
        return s / t
    if op == 'SQRT':
        return math.sqrt(abs(t))
    if op == 'RSQRT':
        return s / f32(math.sqrt(abs(t)))
    square = (x * x + y * y) + z * z
    if op == 'ESADD':
        return square
    if op == 'ERSADD':
        return recip(f32(square))
    if op == 'ELENG':
        return math.sqrt(f32(square))
    if op == 'ERLENG':
        return recip(f32(math.sqrt(f32(square))))
    if op == 'EATANxy':
        return 0.0 if x == 0 else math.atan2(y, x)
    if op == 'EATANxz':
        return 0.0 if x == 0 else math.atan2(z, x)
    if op == 'ESUM':
        return ((x + y) + z) + w
    if op == 'ESQRT':
        return v if v < 0 else math.sqrt(v)
    if op == 'ERSQRT':
        return v if v < 0 else recip(f32(math.sqrt(v)))
    if op == 'ERCPR':
        return recip(v)
    if op == 'ESIN':
        return math.sin(v)
    if op == 'EATAN':
        return math.atan(v)
    if op == 'EEXP':
        return math.exp(-v)
    raise ValueError(op)


def neighbour(d):
    f = f32(d)
    if d == f:
        return bits(f)
    # The single on the other side of d; when d is close to the midpoint between the two,
    # a last-bit difference of the host's double function may round there.
    b = bits(f)
    other = b + 1 if abs(d) > abs(f) else b - 1
    mid = (f + word(other)) / 2
    return other if abs(d - mid) <= abs(d) * 2.0 ** -48 else b


for line in sys.stdin:
    parts = line.split()
    op = parts[0]
    fs = [clamp(int(p, 16)) for p in parts[1:5]]
    ft = [clamp(int(p, 16)) for p in parts[5:9]]
    d = result(op, fs, ft, int(parts[9]), int(parts[10]))
    print('%08x %08x' % (bits(f32(d)), neighbour(d)))
