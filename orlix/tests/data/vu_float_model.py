#!/usr/bin/env python3
"""An independent model of the VU's flag-setting arithmetic, in exact rationals.

Each input line: op to_acc form bc dest fs0..3 ft0..3 acc0..3 i q mac status dst0..3
(op: add sub mul madd msub opmula opmsub; form: plain bc i q; numbers in hex).
Each output line: dst0..3 mac status, in hex.

Operands are clamped as read (exponent 0 -> signed zero, exponent 255 -> largest finite
of its sign); the exact result is rounded to double (53 bits, nearest even), then to
single (24 bits, nearest even, denormals below 2^-126, infinity from 2^128); a zero,
denormal or infinite single is written as the lane rule says, with the lane's flags.
"""
import sys
from fractions import Fraction

MAX_FINITE = 0x7F7FFFFF


def clamp(bits):
    e = (bits >> 23) & 0xFF
    if e == 0:
        return bits & 0x80000000
    if e == 0xFF:
        return (bits & 0x80000000) | MAX_FINITE
    return bits


class Num:
    """An exact value with the sign a zero carries."""

    def __init__(self, value, negative_zero=False):
        self.value = Fraction(value)
        self.neg = self.value < 0 or (self.value == 0 and negative_zero)


def operand(bits):
    bits = clamp(bits)
    sign = bits >> 31
    e = (bits >> 23) & 0xFF
    if e == 0:
        return Num(0, sign == 1)
    v = Fraction(0x800000 | (bits & 0x7FFFFF), 1 << 23) * Fraction(2) ** (e - 127)
    return Num(-v if sign else v)


def mul(a, b):
    return Num(a.value * b.value, a.neg != b.neg)


def add(a, b):
    s = a.value + b.value
    if s == 0:
        # IEEE, round to nearest: -0 only when both addends are -0.
        return Num(0, a.value == 0 and b.value == 0 and a.neg and b.neg)
    return Num(s)


def neg(a):
    return Num(-a.value, not a.neg)


def floor_log2(q):
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    return e


def round_to(num, precision, emin, emax):
    """Rounds to a binary format; returns a Num, or None for an infinity (sign kept)."""
    q = abs(num.value)
    if q == 0:
        return num, False
    e = max(floor_log2(q), emin)
    quantum = Fraction(2) ** (e - (precision - 1))
    scaled = q / quantum
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    r = n * quantum
    if r >= Fraction(2) ** (emax + 1):
        return Num(0, num.neg), True
    return Num(-r if num.neg else r, num.neg), False


def single_bits(num):
    q = abs(num.value)
    sign = 0x80000000 if num.neg else 0
    if q == 0:
        return sign
    e = floor_log2(q)
    if e < -126:  # denormal
        return sign | int(q / Fraction(2) ** -149)
    m = q / Fraction(2) ** e - 1
    return sign | ((e + 127) << 23) | int(m * (1 << 23))


def lane(result, lane_index, mac):
    z, s, u, o = 0x8 >> lane_index, 0x80 >> lane_index, 0x800 >> lane_index, 0x8000 >> lane_index
    d, _ = round_to(result, 53, -1022, 1023)
    r, overflow = round_to(d, 24, -126, 127)
    mac &= ~(s | u | o)
    if r.neg:
        mac |= s
    if overflow:
        return (0x80000000 if r.neg else 0) | MAX_FINITE, mac | o  # Z as it was
    bits = single_bits(r)
    if bits & 0x7FFFFFFF == 0:
        return bits, mac | z
    if (bits >> 23) & 0xFF == 0:
        return bits & 0x80000000, mac | z | u
    return bits, mac & ~z


def status_from(mac, status):
    summary = (1 if mac & 0xF else 0) | (2 if mac & 0xF0 else 0) | (4 if mac & 0xF00 else 0) | (8 if mac & 0xF000 else 0)
    return ((status & 0xF) << 6) | (status & 0xC30) | summary


def run(fields):
    op, to_acc, form = fields[0], fields[1] == "1", fields[2]
    bc, dest = int(fields[3], 16), int(fields[4], 16)
    nums = [int(x, 16) for x in fields[5:]]
    fs, ft, acc = nums[0:4], nums[4:8], nums[8:12]
    i_reg, q_reg, mac, status = nums[12], nums[13], nums[14], nums[15]
    dst = nums[16:20]
    if op in ("opmula", "opmsub"):
        for n in range(3):
            p = mul(operand(fs[(n + 1) % 3]), operand(ft[(n + 2) % 3]))
            result = p if op == "opmula" else add(operand(acc[n]), neg(p))
            dst[n], mac = lane(result, n, mac)
        return dst, mac, status_from(mac, status)
    t_fixed = {"bc": ft[bc], "i": i_reg, "q": q_reg}.get(form)
    for n in range(4):
        if not dest & (8 >> n):
            mac &= ~(0x8888 >> n)
            continue
        s = operand(fs[n])
        t = operand(ft[n] if form == "plain" else t_fixed)
        if op == "add":
            result = add(s, t)
        elif op == "sub":
            result = add(s, neg(t))
        elif op == "mul":
            result = mul(s, t)
        elif op == "madd":
            result = add(operand(acc[n]), mul(s, t))
        else:
            result = add(operand(acc[n]), neg(mul(s, t)))
        dst[n], mac = lane(result, n, mac)
    return dst, mac, status_from(mac, status)


def main():
    out = []
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        dst, mac, status = run(fields)
        out.append(" ".join("%x" % v for v in dst) + " %x %x" % (mac, status))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
