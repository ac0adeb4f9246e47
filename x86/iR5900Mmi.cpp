// The EE recompiler's multimedia instructions: packed arithmetic, logic and compares, the
// HI/LO transfers and multiplies, and the rearrangements, shifts, QFSRV and PLZCW. Every
// routine works on XMM slots of the register cache; the slots of rs, rt and rd may be one
// and the same, so each sequence is written for every way they can coincide.

#include "iR5900Mmi.h"

#include "EeRecSeams.h"
#include "HostRegHomes.h"
#include "iR5900.h"
#include "iR5900Templates.h"

#include "emitter/CpuDetect.h"

#include "Utilities/Console.h"

// QFSRV stages rt in bytes 0-15 and rs in bytes 16-31, then reads 16 bytes from offset SA. With SA
// masked to 15, the furthest read ends at byte 30.
__aligned16 u8 eeRecQfsrvScratch[32];

namespace {

// The words PINTEH masks rt's even halfwords with.
__aligned16 const u32 s_lowHalfwords[4] = {0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x0000FFFF};

// Frees the MMX slot without writing it back, which is correct where an XMM result is about to
// replace the whole register.
void DropMmxCopy(int reg) {
    const int mm = hostMmxCheck(reg, 0);
    if (mm >= 0) hostMmxSlots[mm].inUse = 0;
}

} // namespace

// Packs the chosen slots into an int: rs in bits 8-11, rt in 12-15, rd in 16-19, LO in 20-23, HI
// in 24-27. Bits 4 and 5 tell that the rs or rt slot is also in write mode, bits 6 and 7 that LO
// or HI was allocated. Slots s = 3, t = 5, d = 3 contribute 0x35300.
int eeAllocMmiXmmRegs(int flags) {
    using namespace RecOperandFlags;
    const int rs = eeRecRs(), rt = eeRecRt(), rd = eeRecRd();
    const bool readRs = flags & ReadsRs, readRt = flags & ReadsRt, writeRd = flags & WritesRd;
    const bool useLo = flags & (ReadsLo | WritesLo), useHi = flags & (ReadsHi | WritesHi);

    // Constant sources are stored before rd's constant bit is cleared: when rd is also a source,
    // the opposite order would drop a value the instruction still reads.
    if (readRt) eeStoreConstGpr(rt);
    if (readRs) eeStoreConstGpr(rs);
    if (writeRd && rd < 32) eeConstRegs.isConst &= ~(1u << rd);

    // The operands are marked as needed before the first allocation, so that finding a slot for
    // one does not evict another. Done() clears the marks.
    if (useLo) hostXmmMarkNeededGpr(HostMmxLo);
    if (useHi) hostXmmMarkNeededGpr(HostMmxHi);
    if (readRs) hostXmmMarkNeededGpr(rs);
    if (readRt) hostXmmMarkNeededGpr(rt);
    if (writeRd) hostXmmMarkNeededGpr(rd);

    int info = 0x02;
    int s = -1, t = -1;
    if (readRs) {
        s = hostXmmAllocGpr(rs, HostMode::Read);
        info |= s << 8;
        if (hostXmmSlots[s].mode & HostMode::Write) info |= 0x10;
    }
    if (readRt) {
        t = hostXmmAllocGpr(rt, HostMode::Read);
        info |= t << 12;
        if (hostXmmSlots[t].mode & HostMode::Write) info |= 0x20;
    }
    if (writeRd) {
        // An existing slot of rd is reused, so rd == rs gives d == s. The emitters compare slot
        // numbers to find such cases.
        int d = hostXmmCheck(rd, HostXmmGpr, HostMode::Write);
        if (d >= 0) {
            DropMmxCopy(rd);
        } else {
            // Every register stays live in the block's records, so only the zero of an r0
            // source can be given up to rd.
            const int zero = (readRt && rt == 0) ? t : (readRs && rs == 0) ? s : -1;
            if (zero >= 0) {
                // rd takes over the register of the r0 source, so d equals s or t though the guest
                // numbers differ. The register must keep its zeros here, because the emitters
                // still read it as that source.
                hostXmmFree(zero);
                DropMmxCopy(rd);
                HostXmmSlot& slot = hostXmmSlots[zero];
                slot.inUse = 1;
                slot.reg = (u8)rd;
                slot.type = HostXmmGpr;
                slot.mode = HostMode::Write;
                slot.needed = 1;
                slot.age = ++hostXmmAge;
                hostXmmSingle[zero] = 0;
                d = zero;
            } else {
                d = hostXmmAllocGpr(rd, HostMode::Write);
            }
        }
        info |= d << 16;
    }
    if (useLo) {
        const int mode =
            ((flags & WritesLo) ? HostMode::Write : 0) | ((flags & ReadsLo) ? HostMode::Read : 0);
        info |= hostXmmAllocGpr(HostMmxLo, mode) << 20 | 0x40;
    }
    if (useHi) {
        const int mode =
            ((flags & WritesHi) ? HostMode::Write : 0) | ((flags & ReadsHi) ? HostMode::Read : 0);
        info |= hostXmmAllocGpr(HostMmxHi, mode) << 24 | 0x80;
    }
    return info;
}

namespace {

// A field whose operand was not requested reads as 0, which is also a valid slot number. Where a
// source may have been left out, the guest register number must be tested before the field is used
// or compared.
struct Slots {
    int s, t, d, lo, hi;
};

Slots Alloc(int flags) {
    const int info = eeAllocMmiXmmRegs(flags);
    return Slots{(info >> 8) & 15, (info >> 12) & 15, (info >> 16) & 15, (info >> 20) & 15,
                 (info >> 24) & 15};
}

xRegisterSSE X(int slot) {
    return xRegisterSSE(slot);
}

bool IsFloat(int slot) {
    return hostXmmSingle[slot] != 0;
}

bool HasSse41() {
    return HostCpu.Features1.hasSSE41;
}
bool HasSsse3() {
    return HostCpu.Features1.hasSSSE3;
}

void Op(const SimdOpcodeDesc& op, int to, int from) {
    xSimdOpRegReg(op, X(to), X(from));
}
void OpImm(const SimdOpcodeDesc& op, int to, int from, u8 imm) {
    xSimdOpRegRegImm(op, X(to), X(from), imm);
}
void Mov(int to, int from) {
    xMovapsRegReg(xMOVAPS, X(to), X(from));
}
void Shift(const xImplSimd_ShiftRec& rec, int slot, u8 count) {
    xXmmShiftImm(rec, X(slot), count);
}
void ByteShift(const xImplSimd_Shift& family, int slot, u8 count) {
    xXmmByteShiftImm(family, X(slot), count);
}
void Movhlps(int to, int from) {
    xSseOpRegReg(0x12, X(to), X(from));
}
void Movlhps(int to, int from) {
    xSseOpRegReg(0x16, X(to), X(from));
}
// Copies the low quadword and clears the high one, so with to == from it zeroes the upper half in
// place.
void Movq(int to, int from) {
    xSimdOpRegReg(xOp::MOVQ_LOAD, X(to), X(from));
}
// A register compared with itself is equal in each lane, so its old contents do not matter.
// Callers shift the result to build masks: 31 left gives 0x80000000 per word, 22 right gives
// 0x3FF.
void Ones(int slot) {
    Op(xOp::PCMPEQD, slot, slot);
}

int Temp() {
    return hostXmmAllocTemp(-1, 0);
}
void Release(int slot) {
    hostXmmFree(slot);
}

// The logic forms by the data kind of the slot that supplies the second operand.
enum class Logic { And, Or, Xor };
void LogicOp(Logic kind, int to, int from) {
    static const SimdOpcodeDesc integer[] = {xOp::PAND, xOp::POR, xOp::PXOR};
    static const SimdOpcodeDesc floating[] = {xOp::ANDPS, xOp::ORPS, xOp::XORPS};
    Op(IsFloat(from) ? floating[(int)kind] : integer[(int)kind], to, from);
}
void Zero(int slot) {
    LogicOp(Logic::Xor, slot, slot);
}

// rs op rt for an operation whose operands may swap: `emit(to, from)` emits to op= from.
template <typename Emit> void Commutatively(const Slots& r, Emit emit) {
    // If rd shares a slot with one source, the other is applied to it directly and no copy
    // destroys an operand. With all three in one slot the first branch emits d op= d, which is
    // right as both operands are that value.
    if (r.d == r.s) {
        emit(r.d, r.t);
    } else if (r.d == r.t) {
        emit(r.d, r.s);
    } else {
        Mov(r.d, r.s);
        emit(r.d, r.t);
    }
}

void Commutative(const SimdOpcodeDesc& op, const Slots& r) {
    Commutatively(r, [&op](int to, int from) { Op(op, to, from); });
}

// rs op rt; `spare` is a temporary the caller already holds, or -1.
void Ordered(const SimdOpcodeDesc& op, const Slots& r, int spare = -1) {
    // The operands cannot swap, so rd == rt is the hard case: copying rs into rd would destroy rt,
    // which is set aside first. Subtracting with rs = 5 and rt = 3 gives t = 3, d = 5, then d = 2.
    if (r.d == r.s) {
        Op(op, r.d, r.t);
    } else if (r.d == r.t) {
        const int t = spare >= 0 ? spare : Temp();
        Mov(t, r.t);
        Mov(r.d, r.s);
        Op(op, r.d, t);
        if (spare < 0) Release(t);
    } else {
        Mov(r.d, r.s);
        Op(op, r.d, r.t);
    }
}

void Done() {
    hostXmmClearNeeded();
}

// The flag word of an instruction that reads only the sources that are not r0.
int NonZeroSources() {
    return RecOperandFlags::WritesRd | (eeRecRs() ? RecOperandFlags::ReadsRs : 0) |
           (eeRecRt() ? RecOperandFlags::ReadsRt : 0);
}

void OneInstruction(const SimdOpcodeDesc& op, bool commutative) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0xD0);
    if (commutative)
        Commutative(op, r);
    else
        Ordered(op, r);
    Done();
}

// An instruction for which an r0 source is the identity: two r0 sources make a zero, one a
// copy of the other; `both` emits the work for two sources that are not r0.
template <typename Both> void WithZeroShortcuts(Both both) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(NonZeroSources());
    if (!eeRecRs() && !eeRecRt())
        Zero(r.d);
    else if (!eeRecRs())
        Mov(r.d, r.t);
    else if (!eeRecRt())
        Mov(r.d, r.s);
    else
        both(r);
    Done();
}

// PADDH, PADDW.
void AddWithZeroShortcuts(const SimdOpcodeDesc& op) {
    WithZeroShortcuts([&op](const Slots& r) { Commutative(op, r); });
}

// rd = (rd & mask) | (other & ~mask); the mask is spent.
void Blend(int d, int mask, int other) {
    // `d` is overwritten first, so `other` must be a different slot. With d = 0x1234, mask =
    // 0x00FF and other = 0xABCD the steps give d = 0x0034, mask = 0xAB00 and the result 0xAB34.
    Op(xOp::PAND, d, mask);
    Op(xOp::PANDN, mask, other);
    Op(xOp::POR, d, mask);
}

// The low halfword of each word of `fromA` into the low quadword of a, of `fromB` into b's.
void PackLowHalfwords(int a, int fromA, int b, int fromB) {
    // For halfwords h0-h7 the 0x88 shuffles give h0 h2 h0 h2 h4 h6 h4 h6, and four bytes down
    // leaves h0 h2 h4 h6 in the low quadword, with leftovers above. `a` is written before `fromB`
    // is read, so they must differ, while `b` may be either source.
    OpImm(xOp::PSHUFLW, a, fromA, 0x88);
    OpImm(xOp::PSHUFLW, b, fromB, 0x88);
    OpImm(xOp::PSHUFHW, a, a, 0x88);
    OpImm(xOp::PSHUFHW, b, b, 0x88);
    ByteShift(xPSRL, a, 4);
    ByteShift(xPSRL, b, 4);
}

// The instructions whose interpreter routine runs from generated code.
void InterpFallback(void (*routine)(), bool writesRd) {
    const int rd = eeRecRd();
    // A routine that leaves rd alone leaves its cached copies as they are: dropping an MMX
    // copy unwritten would lose rd's newest value.
    if (writesRd) eeDeleteGpr(rd, false);
    eeFlushBeforeCall(EeFlush::Interp);
    xCallRel32(reinterpret_cast<const void*>(routine));
}

template <void (*Routine)()> void CallInterp(bool writesRd) {
    InterpFallback(&xGuardedCall<Routine>::Call, writesRd);
}

} // namespace

// --------------------------------------------------------------------------------------
//  Parallel arithmetic, logic and compares
// --------------------------------------------------------------------------------------

void eeRec_PADDB() {
    OneInstruction(xOp::PADDB, true);
}
// The EE's halfword is the x86 word and the EE's word the x86 doubleword, hence PADDH through
// PADDW and PADDW through PADDD. The routines below follow the same mapping.
void eeRec_PADDH() {
    AddWithZeroShortcuts(xOp::PADDW);
}
void eeRec_PADDW() {
    AddWithZeroShortcuts(xOp::PADDD);
}
void eeRec_PADDSB() {
    OneInstruction(xOp::PADDSB, true);
}
void eeRec_PADDSH() {
    OneInstruction(xOp::PADDSW, true);
}
void eeRec_PADDUH() {
    OneInstruction(xOp::PADDUSW, true);
}
void eeRec_PSUBB() {
    OneInstruction(xOp::PSUBB, false);
}
void eeRec_PSUBH() {
    OneInstruction(xOp::PSUBW, false);
}
void eeRec_PSUBW() {
    OneInstruction(xOp::PSUBD, false);
}
void eeRec_PSUBSB() {
    OneInstruction(xOp::PSUBSB, false);
}
void eeRec_PSUBSH() {
    OneInstruction(xOp::PSUBSW, false);
}
void eeRec_PSUBUB() {
    OneInstruction(xOp::PSUBUSB, false);
}
void eeRec_PSUBUH() {
    OneInstruction(xOp::PSUBUSW, false);
}
void eeRec_PCEQB() {
    OneInstruction(xOp::PCMPEQB, true);
}
void eeRec_PCEQH() {
    OneInstruction(xOp::PCMPEQW, true);
}
void eeRec_PCEQW() {
    OneInstruction(xOp::PCMPEQD, true);
}
// The x86 compare computes to > from on signed values, so rs must be the first operand and the
// operation is not commutative.
void eeRec_PCGTB() {
    OneInstruction(xOp::PCMPGTB, false);
}
void eeRec_PCGTH() {
    OneInstruction(xOp::PCMPGTW, false);
}
void eeRec_PCGTW() {
    OneInstruction(xOp::PCMPGTD, false);
}
void eeRec_PMAXH() {
    OneInstruction(xOp::PMAXSW, true);
}
void eeRec_PMINH() {
    OneInstruction(xOp::PMINSW, true);
}

void eeRec_PADDUB() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x50 | (eeRecRt() ? 0x80 : 0));
    if (!eeRecRt())
        Mov(r.d, r.s);
    else
        Commutative(xOp::PADDUSB, r);
    Done();
}

static void LogicInstruction(Logic kind) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0xD0);
    Commutatively(r, [kind](int to, int from) { LogicOp(kind, to, from); });
    Done();
}

void eeRec_PAND() {
    LogicInstruction(Logic::And);
}

void eeRec_PXOR() {
    LogicInstruction(Logic::Xor);
}

// rs OR rt into rd, where both sources are not r0.
static void OrInto(const Slots& r) {
    if (r.d == r.s) {
        LogicOp(Logic::Or, r.d, r.t);
    } else if (r.d == r.t) {
        LogicOp(Logic::Or, r.d, r.s);
    } else {
        Mov(r.d, r.t);
        if (r.s != r.t) LogicOp(Logic::Or, r.d, r.s);
    }
}

void eeRec_POR() {
    WithZeroShortcuts(OrInto);
}

// NOR is an OR inverted by XOR with all ones. One r0 source leaves ~x: the ones are then built in
// rd itself, unless rd already holds x, which takes a temporary.
void eeRec_PNOR() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(NonZeroSources());
    if (!eeRecRs() && !eeRecRt()) {
        Ones(r.d);
    } else if (!eeRecRs() || !eeRecRt()) {
        const int x = eeRecRs() ? r.s : r.t;
        if (r.d == x) {
            const int t = Temp();
            Ones(t);
            Op(xOp::PXOR, r.d, t);
            Release(t);
        } else {
            Ones(r.d);
            LogicOp(Logic::Xor, r.d, x);
        }
    } else {
        const int t = Temp();
        if (r.d == r.s) {
            Op(xOp::POR, r.d, r.t);
        } else if (r.d == r.t) {
            Op(xOp::POR, r.d, r.s);
        } else {
            Mov(r.d, r.s);
            if (r.s != r.t) Op(xOp::POR, r.d, r.t);
        }
        Ones(t);
        Op(xOp::PXOR, r.d, t);
        Release(t);
    }
    Done();
}

// Saturates unsigned. The compare is signed, so both sides get their top bit flipped, and rs is
// saved in b before the sum can overwrite it. For 0xFFFFFFFF + 2 the sum is 1, 0x7FFFFFFF >
// 0x80000001 holds, and OR with the mask makes 0xFFFFFFFF.
void eeRec_PADDUW() {
    WithZeroShortcuts([](const Slots& r) {
        const int b = Temp(), c = Temp();
        Op(xOp::PCMPEQB, b, b);
        Shift(xPSLL.D, b, 31);
        Mov(c, b);
        Op(xOp::PXOR, b, r.s);
        Commutative(xOp::PADDD, r);
        Op(xOp::PXOR, c, r.d);
        Op(xOp::PCMPGTD, b, c); // rs > sum unsigned: the addition carried
        Op(xOp::POR, r.d, b);
        Release(c);
        Release(b);
    });
}

// The difference is kept where rs > rt unsigned and zeroed elsewhere: 3 - 5 gives 0xFFFFFFFE,
// masked to 0. The branches differ in how they save rs and rt before rd overwrites one of them.
void eeRec_PSUBUW() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0xD0);
    const int b = Temp(), c = Temp();
    Op(xOp::PCMPEQB, b, b);
    Shift(xPSLL.D, b, 31);
    if (r.d == r.s) {
        Mov(c, b);
        Op(xOp::PXOR, b, r.s);
        Op(xOp::PXOR, c, r.t);
        Op(xOp::PSUBD, r.d, r.t);
    } else if (r.d == r.t) {
        Mov(c, r.t);
        Mov(r.d, r.s);
        Op(xOp::PSUBD, r.d, c);
        Op(xOp::PXOR, c, b);
        Op(xOp::PXOR, b, r.s);
    } else {
        Mov(r.d, r.s);
        Op(xOp::PSUBD, r.d, r.t);
        Mov(c, b);
        Op(xOp::PXOR, b, r.s);
        Op(xOp::PXOR, c, r.t);
    }
    Op(xOp::PCMPGTD, b, c); // rs > rt unsigned
    Op(xOp::PAND, r.d, b);
    Release(c);
    Release(b);
    Done();
}

// Overflow shows in the sign bits: the operands agree and the sum differs, ~(rs ^ rt) & (rt ^
// sum). The limit follows from the wrapped sum: 0x7FFFFFFF + 1 gives 0x80000000, whose spread sign
// turns 0x80000000 into 0x7FFFFFFF. A non-negative wrapped sum leaves 0x80000000.
void eeRec_PADDSW() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0xD0);
    const int a = Temp(), b = Temp(), c = Temp();
    Mov(a, r.s);
    Mov(b, r.t);
    Commutative(xOp::PADDD, r);
    Op(xOp::PXOR, a, b);
    Op(xOp::PXOR, b, r.d);
    Op(xOp::PANDN, a, b);
    Shift(xPSRA.D, a, 31); // lanes that overflowed
    Ones(b);
    Op(xOp::PXOR, a, b);
    Shift(xPSLL.D, b, 31);
    Mov(c, r.d);
    Shift(xPSRA.D, c, 31);
    Op(xOp::PXOR, b, c); // the saturated value of each lane
    Blend(r.d, a, b);
    Release(c);
    Release(b);
    Release(a);
    Done();
}

// Compares sign bits shifted down to 0 or 1. A lane is in range if rs and rt have equal signs or
// the difference has the sign of rs. Otherwise it becomes 0x7FFFFFFF plus the sign of rs:
// 0x80000000 - 1 gives 0x7FFFFFFF + 1 = 0x80000000.
void eeRec_PSUBSW() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0xD0);
    const int a = Temp(), b = Temp(), c = Temp();
    Mov(a, r.s);
    Mov(b, r.t);
    Shift(xPSRL.D, a, 31);
    Shift(xPSRL.D, b, 31);
    Ordered(xOp::PSUBD, r, c);
    Mov(c, r.d);
    Shift(xPSRL.D, c, 31);
    Op(xOp::PCMPEQD, b, a);
    Op(xOp::PCMPEQD, c, a);
    Op(xOp::POR, c, b); // lanes without overflow
    Ones(b);
    Shift(xPSRL.D, b, 1);
    Op(xOp::PADDD, b, a);
    Blend(r.d, c, b);
    Release(c);
    Release(b);
    Release(a);
    Done();
}

static void MaxMinWords(bool max) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0xD0);
    if (r.s == r.t) {
        Mov(r.d, r.s);
    } else if (HasSse41()) {
        Commutative(max ? xOp::PMAXSD : xOp::PMINSD, r);
    } else {
        // The mask marks the lanes to take from rs: rs > rt for the maximum, rt > rs for the
        // minimum. For max(-1, 4) it is 0 and Blend picks 4. Equal lanes fall to rt, which has the
        // same value.
        const int m = Temp();
        Mov(m, max ? r.s : r.t);
        Op(xOp::PCMPGTD, m, max ? r.t : r.s);
        // rs where the mask picks it, else rt (kept aside when rd is its slot).
        const int u = r.d == r.t ? Temp() : -1;
        if (u >= 0) Mov(u, r.t);
        Mov(r.d, r.s);
        Blend(r.d, m, u >= 0 ? u : r.t);
        if (u >= 0) Release(u);
        Release(m);
    }
    Done();
}

void eeRec_PMAXW() {
    MaxMinWords(true);
}
void eeRec_PMINW() {
    MaxMinWords(false);
}

// The mask of most negative lanes is taken before rd is written, since rd may be rt's slot. The
// absolute value of 0x80000000 wraps to itself, and XOR with all ones makes it 0x7FFFFFFF. Without
// SSSE3 the value is (x ^ s) - s: for -5, s = -1, the XOR gives 4 and the subtraction 5.
static void AbsoluteValues(bool words) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x90);
    const SimdOpcodeDesc& eq = words ? xOp::PCMPEQD : xOp::PCMPEQW;
    const xImplSimd_ShiftRec& sll = words ? xPSLL.D : xPSLL.W;
    const xImplSimd_ShiftRec& sra = words ? xPSRA.D : xPSRA.W;
    const int m = Temp();
    Op(eq, m, m);
    Shift(sll, m, words ? 31 : 15);
    Op(eq, m, r.t); // the lanes holding the most negative value
    if (HasSsse3()) {
        Op(words ? xOp::PABSD : xOp::PABSW, r.d, r.t);
    } else {
        const int s = Temp();
        Mov(s, r.t);
        Mov(r.d, r.t);
        Shift(sra, s, words ? 31 : 15);
        Op(xOp::PXOR, r.d, s);
        Op(words ? xOp::PSUBD : xOp::PSUBW, r.d, s);
        Release(s);
    }
    Op(xOp::PXOR, r.d, m); // the most negative value saturates
    Release(m);
    Done();
}

void eeRec_PABSW() {
    AbsoluteValues(true);
}
void eeRec_PABSH() {
    AbsoluteValues(false);
}

// The upper four halfwords become rs + rt, the lower four rs - rt. If both sources are one slot
// the differences are zero, so rs is doubled and its low quadword cleared. Otherwise each branch
// orders the two operations so that a source is read before it is replaced.
void eeRec_PADSBH() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0xD0);
    if (r.s == r.t) {
        Mov(r.d, r.s);
        Op(xOp::PADDW, r.d, r.d);
        ByteShift(xPSRL, r.d, 8);
        ByteShift(xPSLL, r.d, 8);
    } else {
        const int t = Temp();
        Mov(t, r.t);
        if (r.d == r.s) {
            Op(xOp::PADDW, t, r.s);
            Op(xOp::PSUBW, r.d, r.t);
        } else if (r.d == r.t) {
            Mov(r.d, r.s);
            Op(xOp::PSUBW, r.d, t);
            Op(xOp::PADDW, t, r.s);
        } else {
            Mov(r.d, r.s);
            Op(xOp::PSUBW, r.d, r.t);
            Op(xOp::PADDW, t, r.s);
        }
        ByteShift(xPSRL, t, 8);
        Movlhps(r.d, t);
        Release(t);
    }
    Done();
}

// --------------------------------------------------------------------------------------
//  HI/LO transfers, multiplies and divides
// --------------------------------------------------------------------------------------

void eeRec_PMFHI() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x12);
    Mov(r.d, r.hi);
    Done();
}
void eeRec_PMFLO() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x11);
    Mov(r.d, r.lo);
    Done();
}
void eeRec_PMTHI() {
    const Slots r = Alloc(0x48);
    Mov(r.hi, r.s);
    Done();
}
void eeRec_PMTLO() {
    const Slots r = Alloc(0x44);
    Mov(r.lo, r.s);
    Done();
}

// Words 0 and 2 of rs replace words 0 and 2 of LO, words 1 and 3 those of HI; the odd words of LO
// and HI are kept. Without SSE4.1, 0x8D gives LO1 LO3 rs0 rs2 and 0x72 reorders that to rs0 LO1
// rs2 LO3.
void eeRec_PMTHL() {
    if (eeRecSa() != 0) return;
    const Slots r = Alloc(0x4F);
    if (HasSse41()) {
        OpImm(xOp::BLENDPS, r.lo, r.s, 5);
    } else {
        xShufpsRegReg(X(r.lo), X(r.s), 0x8D);
        xShufpsRegReg(X(r.lo), X(r.lo), 0x72);
    }
    xShufpsRegReg(X(r.hi), X(r.s), 0xDD);
    xShufpsRegReg(X(r.hi), X(r.hi), 0x72);
    Done();
}

void eeRec_PMFHL() {
    if (!eeRecRd()) return;
    const int sa = eeRecSa();
    if (sa > 4) {
        // No form: rd keeps its value, so nothing may claim a slot for writing it.
        MainConsole.WriteError("PMFHL??  *orlix head esplode!*");
        return;
    }
    if (sa == 2) {
        CallInterp<&eeInterp_PMFHL>(true);
        return;
    }
    const Slots r = Alloc(0x13);
    if (sa == 0 || sa == 1) {
        // 0x88 picks the even words and 0xDD the odd ones, so the interleave makes LO0 HI0 LO2 HI2
        // or LO1 HI1 LO3 HI3.
        const u8 pick = sa == 0 ? 0x88 : 0xDD;
        const int t = Temp();
        OpImm(xOp::PSHUFD, t, r.hi, pick);
        OpImm(xOp::PSHUFD, r.d, r.lo, pick);
        Op(xOp::PUNPCKLDQ, r.d, t);
        Release(t);
    } else if (sa == 3) {
        const int t = Temp();
        PackLowHalfwords(t, r.hi, r.d, r.lo);
        Op(xOp::PUNPCKLDQ, r.d, t);
        Release(t);
    } else {
        // The pack saturates signed, so 0x12345 becomes 0x7FFF. It leaves LO's values below HI's,
        // and 0xD8 swaps the middle words so that pairs from LO and HI alternate.
        Mov(r.d, r.lo);
        Op(xOp::PACKSSDW, r.d, r.hi);
        OpImm(xOp::PSHUFD, r.d, r.d, 0xD8);
    }
    Done();
}

// The low and high product halves are interleaved into 32-bit products p0-p7. rd gets p0 p2 p4 p6,
// LO p0 p1 p4 p5 and HI p2 p3 p6 p7. LO and HI double as work slots, so rd is filled before they
// take their final form.
void eeRec_PMULTH() {
    const bool rd = eeRecRd() != 0;
    const Slots r = Alloc(rd ? 0xDC : 0xCC);
    const int t = Temp();
    Mov(r.lo, r.s);
    Mov(r.hi, r.s);
    Op(xOp::PMULLW, r.lo, r.t);
    Op(xOp::PMULHW, r.hi, r.t);
    Mov(t, r.lo);
    Op(xOp::PUNPCKLWD, r.lo, r.hi); // p0-p3
    Op(xOp::PUNPCKHWD, t, r.hi);    // p4-p7
    if (rd) {
        OpImm(xOp::PSHUFD, r.d, r.lo, 0x88);
        OpImm(xOp::PSHUFD, r.hi, t, 0x88);
        Op(xOp::PUNPCKLQDQ, r.d, r.hi);
    }
    Mov(r.hi, r.lo);
    Op(xOp::PUNPCKLQDQ, r.lo, t);
    Op(xOp::PUNPCKHQDQ, r.hi, t);
    Release(t);
    Done();
}

static void MultiplyAddHalfwords(const SimdOpcodeDesc& op) {
    const bool rd = eeRecRd() != 0;
    const Slots r = Alloc(rd ? 0xDF : 0xCF);
    const int t = Temp(), u = Temp();
    // The products form in t and u, so LO and HI keep their old sums until `op`, and rd, which may
    // be a source's slot, is written after both multiplies. It ends as LO0 HI0 LO2 HI2 of the new
    // sums.
    if (rd) {
        Mov(t, r.s);
        Mov(u, r.s);
        Op(xOp::PMULLW, t, r.t);
        Op(xOp::PMULHW, u, r.t);
        Mov(r.d, t);
        Op(xOp::PUNPCKLWD, t, u);
        Op(xOp::PUNPCKHWD, r.d, u);
        Mov(u, t);
        Op(xOp::PUNPCKLQDQ, t, r.d); // p0, p1, p4, p5
        Op(xOp::PUNPCKHQDQ, u, r.d); // p2, p3, p6, p7
        Op(op, r.lo, t);
        Op(op, r.hi, u);
        OpImm(xOp::PSHUFD, r.d, r.lo, 0x88);
        OpImm(xOp::PSHUFD, t, r.hi, 0x88);
        Op(xOp::PUNPCKLDQ, r.d, t);
    } else {
        // Without rd to work in: the products of LO's and of HI's halfwords one at a time.
        for (int pass = 0; pass < 2; ++pass) {
            const SimdOpcodeDesc& unpack = pass ? xOp::PUNPCKHWD : xOp::PUNPCKLWD;
            // 0xD8 groups halfwords 0 1 4 5 before 2 3 6 7, so the low unpack serves LO and the
            // high one HI. rs is paired with zeros, so PMADDWD yields single products. t ends each
            // pass as the product and must be cleared again.
            Op(xOp::PXOR, t, t);
            OpImm(xOp::PSHUFD, u, r.s, 0xD8);
            Op(unpack, u, t);
            OpImm(xOp::PSHUFD, t, r.t, 0xD8);
            Op(unpack, t, t);
            Op(xOp::PMADDWD, t, u);
            Op(op, pass ? r.hi : r.lo, t);
        }
    }
    Release(u);
    Release(t);
    Done();
}

void eeRec_PMADDH() {
    MultiplyAddHalfwords(xOp::PADDD);
}
void eeRec_PMSUBH() {
    MultiplyAddHalfwords(xOp::PSUBD);
}

// LO = pair sums and p1, p5; HI = pair sums and p3, p7 (the odd products t, the pair sums
// in sums): the words of both are interleaved from sums and t.
static void SplitPairs(const Slots& r, int sums, int t) {
    // With sums S0-S3 and odd products t0-t3, LO becomes S0 t0 S2 t2 and HI S1 t1 S3 t3. HI is
    // copied before LO is shuffled; `sums` may be LO itself, but t may not.
    Mov(r.lo, sums);
    Mov(r.hi, r.lo);
    xShufpsRegReg(X(r.lo), X(t), 0x88);
    xShufpsRegReg(X(r.lo), X(r.lo), 0xD8);
    xShufpsRegReg(X(r.hi), X(t), 0xDD);
    xShufpsRegReg(X(r.hi), X(r.hi), 0xD8);
}

void eeRec_PHMADH() {
    const bool rd = eeRecRd() != 0;
    const Slots r = Alloc(rd ? 0xDC : 0xCC);
    const int t = Temp();
    // Clearing the low halfwords of rs reduces each PMADDWD pair to its odd product. This comes
    // first, because forming the pair sums may overwrite rs.
    Mov(t, r.s);
    Shift(xPSRL.D, t, 16);
    Shift(xPSLL.D, t, 16);
    Op(xOp::PMADDWD, t, r.t); // p1, p3, p5, p7
    // The pair sums by the commutative pattern: a copy of rt into rd would overwrite rs
    // when rd shares its slot.
    Slots sums = r;
    if (!rd) sums.d = r.lo;
    Commutative(xOp::PMADDWD, sums);
    SplitPairs(r, sums.d, t);
    Release(t);
    Done();
}

// A mask built in LO isolates the even halfwords of rs and, shifted up, the odd ones, so each
// PMADDWD gives single products. The differences p1 - p0, p3 - p2 and so on go to rd and, through
// SplitPairs, to LO and HI; the words between them hold the odd products inverted.
void eeRec_PHMSBH() {
    const bool rd = eeRecRd() != 0;
    const Slots r = Alloc(rd ? 0xDC : 0xCC);
    const int t = Temp();
    Ones(r.lo);
    Shift(xPSRL.D, r.lo, 16);
    Mov(r.hi, r.s);
    Op(xOp::PAND, r.hi, r.lo);
    Op(xOp::PMADDWD, r.hi, r.t); // p0, p2, p4, p6
    Shift(xPSLL.D, r.lo, 16);
    Op(xOp::PAND, r.lo, r.s);
    Op(xOp::PMADDWD, r.lo, r.t); // p1, p3, p5, p7
    Mov(t, r.lo);
    Op(xOp::PSUBD, r.lo, r.hi);
    if (rd) Mov(r.d, r.lo);
    Ones(r.hi);
    Op(xOp::PXOR, t, r.hi);
    SplitPairs(r, r.lo, t);
    Release(t);
    Done();
}

// The four 32-bit halves of the two 64-bit results in `from` into LO and HI, each
// sign-extended.
static void SplitSignExtended(const Slots& r, int from) {
    // LO is written before `from` is read again, so `from` must not be LO; HI is allowed, being
    // written last. A 64-bit result 0x0000000180000000 puts 0xFFFFFFFF80000000 in LO and 1 in HI.
    if (HasSse41()) {
        OpImm(xOp::PSHUFD, r.lo, from, 0x88);
        OpImm(xOp::PSHUFD, r.hi, from, 0xDD);
        xPmovsxdqRegReg(X(r.lo), X(r.lo));
        xPmovsxdqRegReg(X(r.hi), X(r.hi));
        return;
    }
    const int s = Temp();
    OpImm(xOp::PSHUFD, s, from, 0xD8);
    Mov(r.lo, s);
    Mov(r.hi, s);
    Shift(xPSRA.D, s, 31);
    Op(xOp::PUNPCKLDQ, r.lo, s);
    Op(xOp::PUNPCKHDQ, r.hi, s);
    Release(s);
}

// An r0 source makes the product zero, so the results are cleared without reading a source.
// Otherwise words 0 and 2 are multiplied into two 64-bit products, in rd or, if that is r0, in HI,
// which is replaced anyway.
static void MultiplyWords(bool isSigned) {
    const bool rd = eeRecRd() != 0;
    if (!eeRecRs() || !eeRecRt()) {
        const Slots r = Alloc(rd ? 0x1C : 0x0C);
        if (rd) Zero(r.d);
        Op(xOp::PXOR, r.lo, r.lo);
        Op(xOp::PXOR, r.hi, r.hi);
        Done();
        return;
    }
    const Slots r = Alloc(rd ? 0xDC : 0xCC);
    Slots product = r;
    if (!rd) product.d = r.hi;
    Commutative(isSigned ? xOp::PMULDQ : xOp::PMULUDQ, product);
    SplitSignExtended(r, product.d);
    Done();
}

// The signed PMULDQ needs SSE4.1, while the unsigned PMULUDQ is in SSE2, so PMULTUW needs no
// interpreter path.
void eeRec_PMULTW() {
    if (!HasSse41()) {
        CallInterp<&eeInterp_PMULTW>(true);
        return;
    }
    MultiplyWords(true);
}
void eeRec_PMULTUW() {
    MultiplyWords(false);
}

static void MultiplyAddWords(bool isSigned, bool subtract) {
    const bool rd = eeRecRd() != 0;
    const bool zeroProduct = !eeRecRs() || !eeRecRt();
    const int flags = (zeroProduct ? 0x0F : 0xCF) | (rd ? 0x10 : 0);
    const Slots r = Alloc(flags);
    // Each 64-bit accumulator has its low word in LO and its high word in HI. 0x88 gathers LO0 LO2
    // HI0 HI2 and 0xD8 pairs them. This must precede the multiply, which builds its product in HI
    // when rd is r0.
    xShufpsRegReg(X(r.lo), X(r.hi), 0x88);
    OpImm(xOp::PSHUFD, r.lo, r.lo, 0xD8); // the two 64-bit accumulators
    Slots product = r;
    if (!rd) product.d = r.hi;
    if (zeroProduct) {
        Mov(product.d, r.lo);
    } else {
        Commutative(isSigned ? xOp::PMULDQ : xOp::PMULUDQ, product);
        // Subtraction must give accumulator minus product, so it runs in LO and is copied back;
        // addition can run in the product's slot. An accumulator of 5 with 2 * 3 gives 11 or -1.
        if (subtract) {
            Op(xOp::PSUBQ, r.lo, product.d);
            Mov(product.d, r.lo);
        } else {
            Op(xOp::PADDQ, product.d, r.lo);
        }
    }
    SplitSignExtended(r, product.d);
    Done();
}

void eeRec_PMADDW() {
    if (!HasSse41()) {
        CallInterp<&eeInterp_PMADDW>(true);
        return;
    }
    MultiplyAddWords(true, false);
}
void eeRec_PMSUBW() {
    if (!HasSse41()) {
        CallInterp<&eeInterp_PMSUBW>(true);
        return;
    }
    MultiplyAddWords(true, true);
}
void eeRec_PMADDUW() {
    MultiplyAddWords(false, false);
}

void eeRec_PDIVW() {
    CallInterp<&eeInterp_PDIVW>(false);
}
void eeRec_PDIVUW() {
    CallInterp<&eeInterp_PDIVUW>(false);
}
void eeRec_PDIVBW() {
    CallInterp<&eeInterp_PDIVBW>(false);
}

// --------------------------------------------------------------------------------------
//  Rearrangements
// --------------------------------------------------------------------------------------

static void HalfwordShuffle(u8 imm) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x90);
    // PSHUFLW leaves the high quadword as rt's, so the second shuffle works from rd. `imm` holds a
    // two-bit source index per halfword, lowest first: 0xD8 selects 0 2 1 3 and 0x1B selects 3 2 1
    // 0.
    OpImm(xOp::PSHUFLW, r.d, r.t, imm);
    OpImm(xOp::PSHUFHW, r.d, r.d, imm);
    Done();
}

static void WordShuffle(u8 imm) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x90);
    OpImm(xOp::PSHUFD, r.d, r.t, imm);
    Done();
}

void eeRec_PCPYH() {
    HalfwordShuffle(0x00);
}
void eeRec_PEXCH() {
    HalfwordShuffle(0xD8);
}
void eeRec_PREVH() {
    HalfwordShuffle(0x1B);
}
void eeRec_PEXEH() {
    HalfwordShuffle(0xC6);
}
void eeRec_PEXCW() {
    WordShuffle(0xD8);
}
void eeRec_PEXEW() {
    WordShuffle(0xC6);
}
void eeRec_PROT3W() {
    WordShuffle(0xC9);
}

// rt's low quadword goes below rs's. rs = r0 is tested first, because r.s is then no slot. For d
// == s the interleave puts the halves in reverse, and 0x4E swaps them.
void eeRec_PCPYLD() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x90 | (eeRecRs() ? 0x40 : 0));
    if (!eeRecRs()) {
        Movq(r.d, r.t);
    } else if (r.d == r.t) {
        Op(xOp::PUNPCKLQDQ, r.d, r.s);
    } else if (r.s == r.t) {
        OpImm(xOp::PSHUFD, r.d, r.s, 0x44);
    } else if (r.d == r.s) {
        Op(xOp::PUNPCKLQDQ, r.d, r.t);
        OpImm(xOp::PSHUFD, r.d, r.d, 0x4E);
    } else {
        Movq(r.d, r.t);
        Op(xOp::PUNPCKLQDQ, r.d, r.s);
    }
    Done();
}

// rs's high quadword goes to the bottom, rt's to the top. With rt = r0 the closing Movq clears the
// upper half. For d == t the halves come out reversed and are swapped.
void eeRec_PCPYUD() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x50 | (eeRecRt() ? 0x80 : 0));
    if (!eeRecRt()) {
        if (r.d == r.s)
            Op(xOp::PUNPCKHQDQ, r.d, r.d);
        else
            Movhlps(r.d, r.s);
        Movq(r.d, r.d);
    } else if (r.d == r.s) {
        Op(xOp::PUNPCKHQDQ, r.d, r.t);
    } else if (r.d == r.t) {
        Op(xOp::PUNPCKHQDQ, r.d, r.s);
        OpImm(xOp::PSHUFD, r.d, r.d, 0x4E);
    } else if (r.s == r.t) {
        OpImm(xOp::PSHUFD, r.d, r.s, 0xEE);
    } else {
        Mov(r.d, r.s);
        Op(xOp::PUNPCKHQDQ, r.d, r.t);
    }
    Done();
}

// rt's elements as the lower of each pair, rs's as the upper.
static void Extend(const SimdOpcodeDesc& interleave, const xImplSimd_ShiftRec& widen, u8 bits) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x90 | (eeRecRs() ? 0x40 : 0));
    if (!eeRecRs()) {
        // Whatever rd held fills the upper element of each pair and is shifted out.
        Op(interleave, r.d, r.t);
        // For bytes, an old rd of 0x99 under rt's 0x12 makes the pair 0x1299, and the shift by 8
        // leaves 0x0012.
        Shift(widen, r.d, bits);
    } else if (r.d == r.t) {
        Op(interleave, r.d, r.s);
    } else if (r.d == r.s) {
        const int t = Temp();
        Mov(t, r.s);
        Mov(r.d, r.t);
        Op(interleave, r.d, t);
        Release(t);
    } else {
        Mov(r.d, r.t);
        Op(interleave, r.d, r.s);
    }
    Done();
}

void eeRec_PEXTLB() {
    Extend(xOp::PUNPCKLBW, xPSRL.W, 8);
}
void eeRec_PEXTLH() {
    Extend(xOp::PUNPCKLWD, xPSRL.D, 16);
}
void eeRec_PEXTLW() {
    Extend(xOp::PUNPCKLDQ, xPSRL.Q, 32);
}
void eeRec_PEXTUB() {
    Extend(xOp::PUNPCKHBW, xPSRL.W, 8);
}
void eeRec_PEXTUH() {
    Extend(xOp::PUNPCKHWD, xPSRL.D, 16);
}
void eeRec_PEXTUW() {
    Extend(xOp::PUNPCKHDQ, xPSRL.Q, 32);
}

// rt's halfwords 0-3 alternate with rs's 4-7. If rd is rs's slot, rs's upper half is saved first.
// Otherwise rt's low half is raised to the top of rd, where the high interleave lines it up with
// rs's upper half.
void eeRec_PINTH() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0xD0);
    if (r.d == r.s) {
        const int t = Temp();
        Movhlps(t, r.s);
        if (r.d != r.t) Movq(r.d, r.t);
        Op(xOp::PUNPCKLWD, r.d, t);
        Release(t);
    } else {
        Movlhps(r.d, r.t);
        Op(xOp::PUNPCKHWD, r.d, r.s);
    }
    Done();
}

// Each word becomes rs's low halfword above rt's: 0x11112222 and 0x33334444 give 0x22224444. An r0
// source leaves just a mask or a shift. With both sources in one slot, 0xA0 selects halfwords 0 0
// 2 2.
void eeRec_PINTEH() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(NonZeroSources());
    if (!eeRecRs() && !eeRecRt()) {
        Zero(r.d);
    } else if (!eeRecRs()) {
        Mov(r.d, r.t);
        xSimdOpRegMem(xOp::PAND, X(r.d), ptr[s_lowHalfwords]);
    } else if (!eeRecRt()) {
        Mov(r.d, r.s);
        Shift(xPSLL.D, r.d, 16);
    } else if (r.s == r.t) {
        OpImm(xOp::PSHUFLW, r.d, r.s, 0xA0);
        OpImm(xOp::PSHUFHW, r.d, r.d, 0xA0);
    } else {
        const int t = Temp();
        if (r.d == r.t) {
            Shift(xPSLL.D, r.d, 16);
            Mov(t, r.s);
            Shift(xPSRL.D, r.d, 16);
            Shift(xPSLL.D, t, 16);
        } else {
            Mov(r.d, r.s);
            Mov(t, r.t);
            Shift(xPSLL.D, t, 16);
            Shift(xPSLL.D, r.d, 16);
            Shift(xPSRL.D, t, 16);
        }
        Op(xOp::POR, r.d, t);
        Release(t);
    }
    Done();
}

// PACKUSWB saturates, so the upper bytes are cleared first by the two shifts: 0x1234 becomes
// 0x0034 and packs to 0x34, where the raw value would give 0xFF.
void eeRec_PPACB() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(eeRecRs() ? 0xD0 : 0x90);
    if (eeRecRs()) {
        const int t = Temp();
        Mov(t, r.s);
        Mov(r.d, r.t);
        Shift(xPSLL.W, t, 8);
        Shift(xPSLL.W, r.d, 8);
        Shift(xPSRL.W, t, 8);
        Shift(xPSRL.W, r.d, 8);
        Op(xOp::PACKUSWB, r.d, t);
        Release(t);
    } else if (hostXmmHasFree()) {
        const int t = Temp();
        Mov(r.d, r.t);
        Shift(xPSLL.W, r.d, 8);
        Op(xOp::PXOR, t, t);
        Shift(xPSRL.W, r.d, 8);
        Op(xOp::PACKUSWB, r.d, t);
        Release(t);
    } else {
        // No slot is free for a zero operand, so rd is packed with itself and the byte shift
        // replaces the duplicate half with zeros.
        Mov(r.d, r.t);
        Shift(xPSLL.W, r.d, 8);
        Shift(xPSRL.W, r.d, 8);
        Op(xOp::PACKUSWB, r.d, r.d);
        ByteShift(xPSRL, r.d, 8);
    }
    Done();
}

void eeRec_PPACH() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(eeRecRs() ? 0xD0 : 0x90);
    if (eeRecRs()) {
        const int t = Temp();
        PackLowHalfwords(t, r.s, r.d, r.t);
        Op(xOp::PUNPCKLQDQ, r.d, t);
        Release(t);
    } else {
        OpImm(xOp::PSHUFLW, r.d, r.t, 0x88);
        OpImm(xOp::PSHUFHW, r.d, r.d, 0x88);
        // From h0 h2 h0 h2 h4 h6 h4 h6, four bytes up puts h0 h2 h4 h6 in the high quadword, and
        // eight bytes down moves them to the bottom with zeros above.
        ByteShift(xPSLL, r.d, 4);
        ByteShift(xPSRL, r.d, 8);
    }
    Done();
}

void eeRec_PPACW() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(eeRecRs() ? 0xD0 : 0x90);
    if (!eeRecRs()) {
        OpImm(xOp::PSHUFD, r.d, r.t, 0x88);
        ByteShift(xPSRL, r.d, 8);
    } else if (r.d == r.t) {
        const int t = Temp();
        OpImm(xOp::PSHUFD, t, r.s, 0x88);
        OpImm(xOp::PSHUFD, r.d, r.d, 0x88);
        Op(xOp::PUNPCKLQDQ, r.d, t);
        Release(t);
    } else {
        // rt's words must end up below rs's and rd may be rs's slot, so the result forms in t
        // while rd serves as scratch. Renaming the slot spares a copy back.
        const int t = Temp();
        OpImm(xOp::PSHUFD, t, r.t, 0x88);
        OpImm(xOp::PSHUFD, r.d, r.s, 0x88);
        Op(xOp::PUNPCKLQDQ, t, r.d);
        // The temporary becomes rd's slot; the old one holds a scrap, not rd.
        const HostXmmSlot old = hostXmmSlots[r.d];
        hostXmmSlots[t].reg = old.reg;
        hostXmmSlots[t].type = old.type;
        hostXmmSlots[t].mode = old.mode;
        hostXmmSlots[t].age = old.age;
        hostXmmSingle[t] = 0;
        hostXmmSlots[r.d].inUse = 0;
    }
    Done();
}

// A shift of one slot: its form and its count.
struct ShiftStep {
    const xImplSimd_ShiftRec& rec;
    u8 count;
};

// Two fields of each word of `from` moved into place and joined in `to`: a copy in `to` and
// one in `spare`, each shifted twice (by turns, so that the two chains overlap), then OR'd.
static void JoinTwoFields(int to, int spare, int from, ShiftStep to1, ShiftStep spare1,
                          ShiftStep to2, ShiftStep spare2) {
    // Both copies are made before the first shift, so `to` may be the slot of `from`, but `spare`
    // may not.
    Mov(spare, from);
    Mov(to, from);
    Shift(to1.rec, to, to1.count);
    Shift(spare1.rec, spare, spare1.count);
    Shift(to2.rec, to, to2.count);
    Shift(spare2.rec, spare, spare2.count);
    Op(xOp::POR, to, spare);
}

// Expands the 1-5-5-5 fields in the low half of each word to the tops of four bytes. The first
// join puts bits 5-9 at 0 and bit 15 at 20, the second bits 0-4 at 0 and bits 10-14 at 16; the
// halfword shifts finish the placing. 0x8021 becomes 0x80000808.
void eeRec_PEXT5() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x90);
    const int a = Temp(), b = Temp();
    JoinTwoFields(a, b, r.t, {xPSLL.D, 22}, {xPSRL.W, 15}, {xPSRL.D, 27}, {xPSLL.D, 20});
    JoinTwoFields(r.d, b, r.t, {xPSLL.D, 27}, {xPSLL.D, 17}, {xPSRL.D, 27}, {xPSRL.W, 11});
    Shift(xPSLL.W, r.d, 3);
    Shift(xPSLL.W, a, 11);
    Op(xOp::POR, r.d, a);
    Release(b);
    Release(a);
    Done();
}

// Bits 3-7, 11-15, 19-23 and 31 of each word become bits 0-4, 5-9, 10-14 and 15. The first join
// leaves stray bits below bit 10, the second above bit 9, and the mask 0x3FF selects the good part
// of each. 0x80F8F8F8 becomes 0xFFFF.
void eeRec_PPAC5() {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x90);
    const int a = Temp(), b = Temp();
    JoinTwoFields(a, b, r.t, {xPSLL.D, 8}, {xPSRL.D, 31}, {xPSRL.D, 17}, {xPSLL.D, 15});
    JoinTwoFields(r.d, b, r.t, {xPSLL.D, 24}, {xPSRL.D, 11}, {xPSRL.D, 27}, {xPSLL.D, 5});
    Ones(b);
    Shift(xPSRL.D, b, 22);
    Blend(r.d, b, a);
    Release(b);
    Release(a);
    Done();
}

// --------------------------------------------------------------------------------------
//  Shifts
// --------------------------------------------------------------------------------------

static void ShiftBySa(const xImplSimd_ShiftRec& rec, u32 mask) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(0x90);
    // x86 does not wrap immediate counts, so the field is cut to the element width: a halfword
    // shift by 17 acts as 1, where a raw 17 would shift out every bit.
    const u8 count = (u8)(eeRecSa() & mask);
    Mov(r.d, r.t);
    if (count) Shift(rec, r.d, count);
    Done();
}

void eeRec_PSLLH() {
    ShiftBySa(xPSLL.W, 15);
}
void eeRec_PSRLH() {
    ShiftBySa(xPSRL.W, 15);
}
void eeRec_PSRAH() {
    ShiftBySa(xPSRA.W, 15);
}
void eeRec_PSLLW() {
    ShiftBySa(xPSLL.D, 31);
}
void eeRec_PSRLW() {
    ShiftBySa(xPSRL.D, 31);
}
void eeRec_PSRAW() {
    ShiftBySa(xPSRA.D, 31);
}

// Words 0 and 1 of rd sign-extended into its two doublewords.
static void SignExtendLowWords(int d) {
    if (HasSse41()) {
        xPmovsxdqRegReg(X(d), X(d));
        return;
    }
    const int s = Temp();
    Mov(s, d);
    Shift(xPSRA.D, s, 31);
    Op(xOp::PUNPCKLDQ, d, s);
    Release(s);
}

// Shifts words 0 and 2 of rt by the low five bits of the same words of rs, so 33 acts as 1. x86
// takes one count per instruction from the low 64 bits, so the counts are isolated and the words
// shifted apart. The results are sign-extended after logical shifts too.
static void VariableShift(const xImplSimd_ShiftRec& rec) {
    if (!eeRecRd()) return;
    const Slots r = Alloc(NonZeroSources());
    if (!eeRecRt()) {
        Zero(r.d);
    } else if (!eeRecRs()) {
        OpImm(xOp::PSHUFD, r.d, r.t, 0x88);
        SignExtendLowWords(r.d);
    } else {
        const int a = Temp(), b = Temp();
        // rs and rt's upper half are copied out before rd is written, since rd may be the slot of
        // either.
        Mov(a, r.s);
        xXmmShiftImm(xPSLL.Q, X(a), 59);
        xXmmShiftImm(xPSRL.Q, X(a), 59); // the counts rs.w0 & 31, rs.w2 & 31
        Movhlps(b, r.t);
        Mov(r.d, r.t);
        Op(rec.RegForm, r.d, a);
        Movhlps(a, a);
        Op(rec.RegForm, b, a);
        Op(xOp::PUNPCKLDQ, r.d, b);
        Release(b);
        Release(a);
        SignExtendLowWords(r.d);
    }
    Done();
}

void eeRec_PSLLVW() {
    VariableShift(xPSLL.D);
}
void eeRec_PSRLVW() {
    VariableShift(xPSRL.D);
}
void eeRec_PSRAVW() {
    VariableShift(xPSRA.D);
}

// --------------------------------------------------------------------------------------
//  QFSRV and PLZCW
// --------------------------------------------------------------------------------------

void eeRec_QFSRV() {
    // Reads 16 bytes from byte SA of the pair with rt below rs: SA = 4 gives bytes 4-15 of rt,
    // then bytes 0-3 of rs. SA is known only at run time, hence an unaligned load in place of an
    // immediate byte shift.
    const int rs = eeRecRs(), rt = eeRecRt();
    if (!eeRecRd()) return;
    if (rs == rt + 1) {
        // rt then rs lie side by side in the register file: the 32 bytes are read there.
        eeFlushGpr(rs);
        eeFlushGpr(rt);
        // Alloc follows the flushes because it gives up rd's constant, and rd may be rs or rt,
        // which the load still needs from memory.
        const Slots r = Alloc(0x10);
        xMovMemToReg(eax, ptr32[&eeRegs.sa]);
        // SA also comes from savestates: a value above 15 would read past the pair.
        xAluRegImm(xAND, eax, 0xF);
        xSimdOpRegMem(xMOVUPS, X(r.d), ptr[eax + (const void*)&eeRegs.GPR.r[rt]]);
        Done();
        return;
    }
    const Slots r = Alloc(0xD0);
    xMovMemToReg(eax, ptr32[&eeRegs.sa]);
    // SA also comes from savestates: a value above 15 would read past the scratch area.
    xAluRegImm(xAND, eax, 0xF);
    // Both stores precede the load, so rd may share the slot of rs or rt.
    xMovpsStore(xMOVAPS, ptr[eeRecQfsrvScratch], X(r.t));
    xMovpsStore(xMOVAPS, ptr[eeRecQfsrvScratch + 16], X(r.s));
    xSimdOpRegMem(xMOVUPS, X(r.d), ptr[eax + (const void*)eeRecQfsrvScratch]);
    Done();
}

namespace {

// Leading bits equal to the sign bit, minus one (31 for 0 and -1).
u32 LeadingSignBits(u32 w) {
    // Inverting negative values leaves n with a clear top bit, so the leading zeros number at
    // least 1. Zero is handled apart because the builtin is undefined for it. 0x00FF0000 has 8
    // leading zeros and gives 7; 0xFFFFFFFE inverts to 1 and gives 30.
    const u32 n = (w & 0x80000000u) ? ~w : w;
    return n == 0 ? 31 : (u32)__builtin_clz(n) - 1;
}

// Word `word` of rs into `to`, from the newest copy.
void FetchWord(int rs, int word, const xRegister32& to) {
    // MOVD reads the lowest lane, so word 1 is swapped down and then back: the slot is still a
    // live copy of rs and must end unchanged. 0xE1 is its own inverse.
    const int x = hostXmmCheck(rs, HostXmmGpr, HostMode::Read);
    if (x >= 0) {
        if (word) OpImm(xOp::PSHUFD, x, x, 0xE1);
        hostEmitMovdRegFromXmm(to.Id, x);
        if (word) OpImm(xOp::PSHUFD, x, x, 0xE1);
        return;
    }
    const int mm = hostMmxCheck(rs, HostMode::Read);
    if (mm >= 0) {
        hostMmxUsed = 1;
        if (word) xPshufwSwapHalves(hostMm(mm), hostMm(mm));
        hostEmitMovdRegFromMm(to.Id, mm);
        if (word) xPshufwSwapHalves(hostMm(mm), hostMm(mm));
        return;
    }
    xMovMemToReg(to, ptr32[&eeRegs.GPR.r[rs]._u32[word]]);
}

// The count of EAX into the word at `dest`; ECX and EAX are overwritten.
void EmitCount(const xIndirectOperand& dest) {
    // Emits the rule of LeadingSignBits. ECX stays 31 if BSR finds no bit; otherwise the count is
    // 31 - index - 1, so 0x00FF0000 with index 23 gives 7. The jumps are written with a zero
    // displacement and patched at their targets.
    xMovRegImm(ecx, 31);
    xTestRegReg(eax, eax);
    u8* const positive = CodeWritePtr;
    xWrite8(0x79); // JNS
    xWrite8(0);
    xGroup3Reg(xNOT, eax);
    xFixupJump8(positive + 1);
    xBsrRegReg(eax, eax);
    u8* const zero = CodeWritePtr;
    xWrite8(0x74); // JE: no bit set
    xWrite8(0);
    xAluRegReg(xSUB, ecx, eax);
    xIncDecReg(xDEC, ecx);
    xFixupJump8(zero + 1);
    xMovRegToMem(dest, ecx);
}

} // namespace

void eeRec_PLZCW() {
    const int rs = eeRecRs(), rd = eeRecRd();
    if (!rd) return;
    if (eeConstRegs.isConst & (1u << rs)) {
        // Both words are read before rd's constant is replaced, because rd may be rs.
        const u32 w0 = eeConstRegs.values[rs].UL[0], w1 = eeConstRegs.values[rs].UL[1];
        eeDelConstGpr(rd);
        eeSetConstGpr(rd);
        eeConstRegs.values[rd].UL[0] = LeadingSignBits(w0);
        eeConstRegs.values[rd].UL[1] = LeadingSignBits(w1);
        return;
    }
    eeDelConstGpr(rd);
    // EAX, ECX and EDX are the count's.
    hostGprFreeAll();
    // Both words before rd's copies go: with rd = rs, word 1 would come stale from memory.
    FetchWord(rs, 0, eax);
    // EDX carries word 1 across the first EmitCount, which overwrites EAX and ECX.
    FetchWord(rs, 1, edx);
    // The counts are stored straight to memory, so no cached copy of rd may outlive this point.
    // The stores leave rd's upper 64 bits as they are.
    hostXmmSyncGpr(rd, 2);
    hostMmxSyncReg(rd, 2);
    EmitCount(ptr32[&eeRegs.GPR.r[rd]._u32[0]]);
    xMovRegReg(eax, edx);
    EmitCount(ptr32[&eeRegs.GPR.r[rd]._u32[1]]);
}
