// The EE recompiler's shifts, LUI, moves to and from HI and LO, conditional moves and the
// scalar multiply, divide and multiply-add instructions.
//
// The 32-bit shifts and the shifts by 32 or more work on the guest homes in EeCoreRegs with
// EAX, ECX and EDX; the other 64-bit shifts run in MMX slots and leave rd in a written MMX
// slot. The HI/LO moves go through the cached copies where there are any. The pipeline-1
// forms (MULT1, DIV1, MADD1, MFHI1 ...) work on bytes 8-15 of HI and LO.

#include "iR5900Templates.h"
#include "HostRegHomes.h"
#include "R5900Internal.h"
#include "iR5900.h"

void eeRecLinkShiftFamily() {}

namespace {

const int kHi = 32;
const int kLo = 33;

int Rs() {
    return eeRecRs();
}
int Rt() {
    return eeRecRt();
}
int Rd() {
    return eeRecRd();
}
int Sa() {
    return eeRecSa();
}
xIndirectOperand Word(int reg, int w) {
    return eeGprWord(reg, w);
}
u64 C(int reg) {
    return eeConstGpr(reg).UD[0];
}
void SetC(int reg, u64 value) {
    eeConstGpr(reg).UD[0] = value;
}
u64 Sx32(u32 v) {
    return (u64)(s64)(s32)v;
}
void LoadEaxEdx(int reg, int w = 0) {
    xMovMemToReg(eax, Word(reg, w));
    xMovMemToReg(edx, Word(reg, w + 1));
}
void StoreEaxEdx(int reg, int w = 0) {
    xMovRegToMem(Word(reg, w), eax);
    xMovRegToMem(Word(reg, w + 1), edx);
}
void StoreImm64(int reg, int w, u64 v) {
    xMovMemImm(Word(reg, w), (s32)(u32)v);
    xMovMemImm(Word(reg, w + 1), (s32)(u32)(v >> 32));
}
void Cdq() {
    xWrite8(0x99);
}
u8* Jump8(xCondition cc) {
    xWrite8((u8)(0x70 | cc));
    xWrite8(0);
    return CodeWritePtr - 1;
}
u8* JumpShort() {
    xWrite8(0xEB);
    xWrite8(0);
    return CodeWritePtr - 1;
}
const xCondition kZero = xcc_E;
const xCondition kNotZero = (xCondition)(xcc_E | 1);

// Homes and the 64-bit moves between them and the host copies.

xIndirectOperand Home(int reg, int byteOffset = 0) {
    return ptr[reinterpret_cast<u8*>(&eeRegs) + 16 * reg + byteOffset];
}
int XmmOf(int reg, int mode) {
    return hostXmmCheck(reg, HostXmmGpr, mode);
}
// Clears the slot's in-use flag without writing anything back.
void ReleaseXmm(int slot) {
    hostXmmSlots[slot].inUse = 0;
    hostXmmSlots[slot].mode &= ~HostMode::Write;
}
void MovqToMem(const xIndirectOperand& mem, int xmm) {
    xSimdOpRegMem(xOp::MOVQ_STORE, hostXmm(xmm), mem);
}
void MovhpsToMem(const xIndirectOperand& mem, int xmm) {
    xSseStoreOpMem(0x16, mem, hostXmm(xmm));
}
void MovlpsFromMem(int xmm, const xIndirectOperand& mem) {
    xSseOpRegMem(0x12, hostXmm(xmm), mem);
}
void MovhpsFromMem(int xmm, const xIndirectOperand& mem) {
    xSseOpRegMem(0x16, hostXmm(xmm), mem);
}
void Movdq2q(int mm, int xmm) {
    xSimdOpRegReg({0xF2, 0, 0xD6}, hostMm(mm), hostXmm(xmm));
    hostMmxUsed = 1;
}
void MovqMmToMem(const xIndirectOperand& mem, int mm) {
    xMmxOpRegMem(xOp::MOVDQA_STORE, hostMm(mm), mem);
    hostMmxUsed = 1;
}
void MovqMmFromMem(int mm, const xIndirectOperand& mem) {
    xMmxOpRegMem(xOp::MOVDQA_LOAD, hostMm(mm), mem);
    hostMmxUsed = 1;
}
// rd's const bit cleared, its XMM copy written back and released, its MMX copy dropped.
void DropRd(int rd) {
    eeDelConstGpr(rd);
    hostXmmSyncGpr(rd, 2);
    hostMmxSyncReg(rd, 2);
}
void CopyInMemory(int to, int toOffset, int from, int fromOffset) {
    xMovMemToReg(eax, Home(from, fromOffset));
    xMovMemToReg(edx, Home(from, fromOffset + 4));
    xMovRegToMem(Home(to, toOffset), eax);
    xMovRegToMem(Home(to, toOffset + 4), edx);
}

// ---- shifts ----

enum ShiftKind { Left, RightLogical, RightArith };

const xImplShift& X86Shift(ShiftKind k) {
    return k == Left ? xSHL : k == RightLogical ? xSHR : xSAR;
}

// The low word of rt shifted by amount (0-31), sign-extended into rd.
void eeEmitShift32(ShiftKind kind, int amount) {
    xMovMemToReg(eax, Word(Rt(), 0));
    if (amount != 0) xShiftRegImm(X86Shift(kind), eax, (u8)amount);
    eeSignExtendEaxToGpr(Rd());
}

// A 64-bit shift by amount + 32 (amount 0-31).
void eeEmitShift64Plus32(ShiftKind kind, int amount) {
    const int rt = Rt(), rd = Rd();
    if (kind == Left) {
        xMovMemToReg(eax, Word(rt, 0));
        if (amount != 0) xShiftRegImm(xSHL, eax, (u8)amount);
        xMovMemImm(Word(rd, 0), 0);
        xMovRegToMem(Word(rd, 1), eax);
        return;
    }
    xMovMemToReg(eax, Word(rt, 1));
    if (kind == RightArith) {
        Cdq();
        if (amount != 0) xShiftRegImm(xSAR, eax, (u8)amount);
        StoreEaxEdx(rd);
        return;
    }
    if (amount != 0) xShiftRegImm(xSHR, eax, (u8)amount);
    xMovRegToMem(Word(rd, 0), eax);
    xMovMemImm(Word(rd, 1), 0);
}

void MovqMm(int to, int from) {
    if (to != from) xMmxOpRegReg(xOp::MOVDQA_LOAD, hostMm(to), hostMm(from));
}
// A temporary MMX slot: marked in use and needed, with the next age; never written back.
int TempMm() {
    return hostMmxAlloc(HostMmxTemp, 0);
}
void MovdMmEax(int mm) {
    xSimdOpRegReg({0, 0, 0x6E}, hostMm(mm), eax);
}

// DSLL, DSRL, DSRA in MMX slots: rd is left in a written slot. The arithmetic form takes
// its low word from the logical shift and its high word from PSRAD of rt's high word.
void eeEmitShift64Mmx(ShiftKind kind, int amount) {
    hostMmxMarkNeeded(Rt());
    hostMmxMarkNeeded(Rd());
    const int mt = hostMmxAlloc(Rt(), HostMode::Read);
    const int md = hostMmxAlloc(Rd(), HostMode::Write);
    hostMmxUsed = 1;
    MovqMm(md, mt);
    if (kind != RightArith) {
        xMmxShiftImm(kind == Left ? xPSLL.Q : xPSRL.Q, hostMm(md), (u8)amount);
        return;
    }
    if (amount == 0) return;
    const int x = TempMm();
    MovqMm(x, mt);
    xMmxShiftImm(xPSRA.D, hostMm(x), (u8)amount);
    xMmxShiftImm(xPSRL.Q, hostMm(md), (u8)amount);
    xMmxOpRegReg(xOp::PUNPCKHDQ, hostMm(x), hostMm(x));
    xMmxOpRegReg(xOp::PUNPCKLDQ, hostMm(md), hostMm(x));
    hostMmxFree(x);
}

// The slots of a 64-bit shift by a run-time amount: rd (holding rt's value once the caller
// is done) and the amount rs & 63.
struct MmxShiftSlots {
    int md, n;
};

// MOV EAX, rs low; AND EAX, 63; MOVD N, EAX.
void AmountToMm(int n) {
    xMovMemToReg(eax, Word(Rs(), 0));
    xAluRegImm(xAND, eax, 63);
    MovdMmEax(n);
}

// rt in memory or cached: rt's value copied into rd's slot, the amount in N.
MmxShiftSlots eeMmxShiftAmountRegs() {
    hostMmxMarkNeeded(Rt());
    hostMmxMarkNeeded(Rd());
    const int mt = hostMmxAlloc(Rt(), HostMode::Read);
    const int md = hostMmxAlloc(Rd(), HostMode::Write);
    const int n = TempMm();
    hostMmxUsed = 1;
    AmountToMm(n);
    MovqMm(md, mt);
    return {md, n};
}

// rt constant: the amount in N and rt's constant stored; the caller loads rd's slot from
// rt's home (LoadConstRt).
MmxShiftSlots eeMmxShiftAmountConstRt() {
    hostMmxMarkNeeded(Rd());
    const int md = hostMmxAlloc(Rd(), HostMode::Write);
    const int n = TempMm();
    hostMmxUsed = 1;
    AmountToMm(n);
    eeStoreConstGpr(Rt());
    return {md, n};
}

MmxShiftSlots ShiftAmountSlots(bool constRt) {
    if (!constRt) return eeMmxShiftAmountRegs();
    const MmxShiftSlots s = eeMmxShiftAmountConstRt();
    MovqMmFromMem(s.md, Home(Rt()));
    return s;
}

// A 64-bit shift of rt by rs & 63, known only at run time, in MMX slots.
void eeEmitShift64Var(ShiftKind kind, bool constRt) {
    if (kind != RightArith) {
        const MmxShiftSlots s = ShiftAmountSlots(constRt);
        xMmxOpRegReg(kind == Left ? xPSLL.Q.RegForm : xPSRL.Q.RegForm, hostMm(s.md), hostMm(s.n));
        hostMmxFree(s.n);
        return;
    }
    // MMX has no 64-bit arithmetic shift: the logical shift ORed with 64 copies of rt's
    // sign shifted left by 64 - n (which clears them for n = 0).
    const int z = TempMm();
    const int y = TempMm();
    hostMmxUsed = 1;
    const MmxShiftSlots s = ShiftAmountSlots(constRt);
    xMmxOpRegReg(xOp::PXOR, hostMm(z), hostMm(z));
    xMmxOpRegReg(xOp::PCMPGTD, hostMm(z), hostMm(s.md));
    xMmxOpRegReg(xOp::PUNPCKHDQ, hostMm(z), hostMm(z));
    xMovRegImm(eax, 64);
    MovdMmEax(y);
    xMmxOpRegReg(xOp::PSUBD, hostMm(y), hostMm(s.n));
    xMmxOpRegReg(xPSRL.Q.RegForm, hostMm(s.md), hostMm(s.n));
    xMmxOpRegReg(xPSLL.Q.RegForm, hostMm(z), hostMm(y));
    xMmxOpRegReg(xOp::POR, hostMm(s.md), hostMm(z));
    hostMmxFree(z);
    hostMmxFree(y);
    hostMmxFree(s.n);
}

// The 32-bit shift of rt (constant or in memory) by rs & 31 through CL.
void eeEmitShift32Cl(ShiftKind kind) {
    xMovMemToReg(ecx, Word(Rs(), 0));
    if (eeIsConstGpr(Rt()))
        xMovRegImm(eax, (s32)eeConstGpr(Rt()).UL[0]);
    else
        xMovMemToReg(eax, Word(Rt(), 0));
    xAluRegImm(xAND, ecx, 31);
    xShiftRegCl(X86Shift(kind), eax);
    eeSignExtendEaxToGpr(Rd());
}

u64 Shift64(ShiftKind kind, u64 v, int n) {
    if (kind == Left) return v << n;
    if (kind == RightLogical) return v >> n;
    return (u64)((s64)v >> n);
}
u64 Shift32(ShiftKind kind, u32 v, int n) {
    if (kind == Left) return Sx32(v << n);
    if (kind == RightLogical) return Sx32(v >> n);
    return Sx32((u32)((s32)v >> n));
}

template <ShiftKind K> void FoldSa32() {
    SetC(Rd(), Shift32(K, (u32)C(Rt()), Sa()));
}
template <ShiftKind K> void FoldSa64() {
    SetC(Rd(), Shift64(K, C(Rt()), Sa()));
}
template <ShiftKind K> void FoldSa64Plus32() {
    SetC(Rd(), Shift64(K, C(Rt()), Sa() + 32));
}
template <ShiftKind K> void FoldVar32() {
    SetC(Rd(), Shift32(K, (u32)C(Rt()), (int)(C(Rs()) & 31)));
}
template <ShiftKind K> void FoldVar64() {
    SetC(Rd(), Shift64(K, C(Rt()), (int)(C(Rs()) & 63)));
}
template <ShiftKind K> void EmitSa32(int) {
    eeEmitShift32(K, Sa());
}
template <ShiftKind K> void EmitSa64(int) {
    eeEmitShift64Mmx(K, Sa());
}
template <ShiftKind K> void EmitSa64Plus32(int) {
    eeEmitShift64Plus32(K, Sa());
}
template <ShiftKind K> void EmitVar32ConstRs(int) {
    eeEmitShift32(K, (int)(C(Rs()) & 31));
}
template <ShiftKind K> void EmitVar32Cl(int) {
    eeEmitShift32Cl(K);
}
// A constant amount splits at 32: DSRAV by 40 is DSRA32 by 8.
template <ShiftKind K> void EmitVar64ConstRs(int) {
    const int n = (int)(C(Rs()) & 63);
    if (n >= 32)
        eeEmitShift64Plus32(K, n - 32);
    else
        eeEmitShift64Mmx(K, n);
}
template <ShiftKind K> void EmitVar64ConstRt(int) {
    eeEmitShift64Var(K, true);
}
template <ShiftKind K> void EmitVar64(int) {
    eeEmitShift64Var(K, false);
}

template <ShiftKind K> void RecSa32() {
    eeRecompileRdRtSa(FoldSa32<K>, EmitSa32<K>);
}
template <ShiftKind K> void RecSa64() {
    eeRecompileRdRtSa(FoldSa64<K>, EmitSa64<K>);
}
template <ShiftKind K> void RecSa64Plus32() {
    eeRecompileRdRtSa(FoldSa64Plus32<K>, EmitSa64Plus32<K>);
}
template <ShiftKind K> void RecVar32() {
    eeRecompileRdRsRt(FoldVar32<K>, EmitVar32ConstRs<K>, EmitVar32Cl<K>, EmitVar32Cl<K>,
                      RecOperandFlags::RdRsRt);
}
template <ShiftKind K> void RecVar64() {
    eeRecompileRdRsRt(FoldVar64<K>, EmitVar64ConstRs<K>, EmitVar64ConstRt<K>, EmitVar64<K>,
                      RecOperandFlags::RdRsRt);
}

// ---- HI and LO moves ----
//
// The moves go through whichever host copies exist (XMM: 128 bits; MMX: the low 64 bits)
// without writing them back first; only a register with no copy is moved in memory.

// MFHI, MFLO: rd's low 64 bits = the low 64 bits of src.
void eeRecMoveFromHiLo(int src) {
    const int rd = Rd();
    if (rd == 0) return;
    const int s = XmmOf(src, HostMode::Read);
    eeDelConstGpr(rd);
    const int d = XmmOf(rd, HostMode::Read | HostMode::Write);
    if (s >= 0) {
        if (d >= 0) {
            ReleaseXmm(d);
            MovqToMem(Home(rd), s);
            MovhpsToMem(Home(rd, 8), d);
            return;
        }
        const int m = hostMmxCheck(rd, HostMode::Write);
        if (m >= 0) {
            Movdq2q(m, s);
            return;
        }
        DropRd(rd);
        MovqToMem(Home(rd), s);
        return;
    }
    const int sm = hostMmxCheck(src, HostMode::Read);
    if (sm >= 0) {
        if (d >= 0) {
            MovhpsToMem(Home(rd, 8), d);
            ReleaseXmm(d);
            MovqMmToMem(Home(rd), sm);
            return;
        }
        const int m = hostMmxCheck(rd, HostMode::Write);
        hostMmxUsed = 1;
        if (m >= 0) {
            MovqMm(m, sm);
            return;
        }
        DropRd(rd);
        MovqMmToMem(Home(rd), sm);
        return;
    }
    if (d >= 0) {
        // D's upper half stays, and D stays written.
        MovlpsFromMem(d, Home(src));
        return;
    }
    const int m = hostMmxCheck(rd, HostMode::Write);
    if (m >= 0) {
        MovqMmFromMem(m, Home(src));
        return;
    }
    eeDeleteGpr(rd, false);
    CopyInMemory(rd, 0, src, 0);
}

// MFHI1, MFLO1: rd's low 64 bits = the upper 64 bits of src. An MMX copy of src holds
// only its low half and is never looked at.
void eeRecMoveFromHiLoUpper(int src) {
    const int rd = Rd();
    if (rd == 0) return;
    const int s = XmmOf(src, HostMode::Read);
    eeDelConstGpr(rd);
    const int d = XmmOf(rd, HostMode::Read | HostMode::Write);
    if (s >= 0) {
        if (d >= 0) {
            xSseOpRegReg(0x12, hostXmm(d), hostXmm(s)); // MOVHLPS
            return;
        }
        DropRd(rd);
        MovhpsToMem(Home(rd), s);
        return;
    }
    if (d >= 0) {
        // D = (D's upper half, src's upper half), then the halves swapped.
        xSimdOpRegMem(xOp::PUNPCKHQDQ, hostXmm(d), Home(src));
        xSimdOpRegRegImm(xOp::PSHUFD, hostXmm(d), hostXmm(d), 0x4E);
        return;
    }
    const int m = hostMmxCheck(rd, HostMode::Write);
    if (m >= 0) {
        MovqMmFromMem(m, Home(src, 8));
        return;
    }
    DropRd(rd);
    CopyInMemory(rd, 0, src, 8);
}

// MTHI, MTLO: the low 64 bits of dst = rs's low 64 bits; dst's upper half stays.
void eeRecMoveToHiLo(int dst) {
    const int rs = Rs();
    const int s = XmmOf(rs, HostMode::Read);
    const int h = XmmOf(dst, HostMode::Read | HostMode::Write);
    if (h >= 0) {
        if (s >= 0) {
            // S becomes dst's copy: rs's low half under dst's upper half. rs itself goes
            // home and leaves the cache.
            hostXmmSyncGpr(rs, 0);
            xSimdOpRegReg(xOp::PUNPCKHQDQ, hostXmm(h), hostXmm(h));
            xSimdOpRegReg(xOp::PUNPCKLQDQ, hostXmm(s), hostXmm(h));
            hostXmmSlots[s] = hostXmmSlots[h];
            hostXmmSlots[s].mode |= HostMode::Write;
            hostXmmSingle[s] = 0;
            ReleaseXmm(h);
            return;
        }
        const int sm = hostMmxCheck(rs, HostMode::Read);
        if (sm >= 0) {
            MovhpsToMem(Home(dst, 8), h);
            ReleaseXmm(h);
            MovqMmToMem(Home(dst), sm);
            return;
        }
        eeStoreConstGpr(rs);
        MovlpsFromMem(h, Home(rs));
        return;
    }
    const int hm = hostMmxCheck(dst, HostMode::Write);
    if (hm >= 0) {
        if (s >= 0) {
            Movdq2q(hm, s);
            return;
        }
        const int sm = hostMmxCheck(rs, HostMode::Read);
        hostMmxUsed = 1;
        if (sm >= 0) {
            MovqMm(hm, sm);
            return;
        }
        eeStoreConstGpr(rs);
        MovqMmFromMem(hm, Home(rs));
        return;
    }
    if (s >= 0) {
        MovqToMem(Home(dst), s);
        return;
    }
    const int sm = hostMmxCheck(rs, HostMode::Read);
    if (sm >= 0) {
        MovqMmToMem(Home(dst), sm);
        return;
    }
    if (eeIsConstGpr(rs)) {
        StoreImm64(dst, 0, C(rs));
        return;
    }
    eeDeleteGpr(rs, true);
    CopyInMemory(dst, 0, rs, 0);
}

// MTHI1, MTLO1: the upper 64 bits of dst = rs's low 64 bits.
void eeRecMoveToHiLoUpper(int dst) {
    const int rs = Rs();
    const int s = XmmOf(rs, HostMode::Read);
    const int h = XmmOf(dst, HostMode::Read | HostMode::Write);
    if (h >= 0) {
        if (s >= 0) {
            xSimdOpRegReg(xOp::PUNPCKLQDQ, hostXmm(h), hostXmm(s));
            return;
        }
        if (rs != 0) {
            if (eeIsConstGpr(rs)) {
                eeStoreConstGpr(rs);
            } else {
                hostXmmSyncGpr(rs, 0);
                hostMmxSyncReg(rs, 0);
            }
        }
        xSimdOpRegMem(xOp::PUNPCKLQDQ, hostXmm(h), Home(rs));
        return;
    }
    if (s >= 0) {
        MovqToMem(Home(dst, 8), s);
        return;
    }
    const int sm = hostMmxCheck(rs, HostMode::Read);
    if (sm >= 0) {
        MovqMmToMem(Home(dst, 8), sm);
        return;
    }
    if (eeIsConstGpr(rs)) {
        StoreImm64(dst, 2, C(rs));
        return;
    }
    CopyInMemory(dst, 8, rs, 0);
}

// ---- conditional moves ----

void FoldCondMove() {
    SetC(Rd(), C(Rs()));
}
void EmitCondMoveConstRt(int) {
    LoadEaxEdx(Rs());
    StoreEaxEdx(Rd());
}
template <bool IfZero> u8* EmitCondTest() {
    xMovMemToReg(eax, Word(Rt(), 0));
    xAluRegMem(xOR, eax, Word(Rt(), 1));
    return Jump8(IfZero ? kNotZero : kZero);
}
template <bool IfZero> void EmitCondMoveRegs(int) {
    u8* const skip = EmitCondTest<IfZero>();
    LoadEaxEdx(Rs());
    StoreEaxEdx(Rd());
    xFixupJump8(skip);
}
template <bool IfZero> void EmitCondMoveConstRs(int) {
    u8* const skip = EmitCondTest<IfZero>();
    StoreImm64(Rd(), 0, C(Rs()));
    xFixupJump8(skip);
}
template <bool IfZero> void RecCondMove() {
    const int rs = Rs(), rt = Rt(), rd = Rd();
    if (rs == rd || rd == 0) return;
    if (eeIsConstGpr(rt)) {
        if ((C(rt) == 0) != IfZero) return;
    } else if (eeIsConstGpr(rd)) {
        // rd may keep its old value: the pending constant must reach memory.
        eeStoreConstGpr(rd);
    }
    eeRecompileRdRsRt(FoldCondMove, EmitCondMoveConstRs<IfZero>, EmitCondMoveConstRt,
                      EmitCondMoveRegs<IfZero>, RecOperandFlags::RdRsKeepRd);
}

// ---- multiply, divide, multiply-add ----
//
// Results are 32-bit values stored sign-extended into a 64-bit half of LO and HI: words
// 0-1 for the plain forms, words 2-3 (half 1) for the pipeline-1 forms. The multiplies
// also copy LO's value into rd's low 64 bits; rd's words 2-3 are never touched.
//
// Multiply and divide go through eeRecompileRdRsRt, which writes rs and rt back from the
// host caches before an emitter reads them from memory. rd is handled by the stores below
// (so a cached rd can be updated in place), hence the template is not told about it.

// The liveness bit of one half of HI or LO in the usage record: 0x01 for words 0-1, 0x04
// for words 2-3.
bool HalfLive(int reg, int half) {
    return (recCurrentInstInfo->gprUsage[reg] & (half ? RecUsage::Live : RecUsage::Read)) != 0;
}

u32 SignOf(u32 v) {
    return (s32)v < 0 ? 0xFFFFFFFFu : 0;
}

// Before half of reg is stored in memory: its host copies leave the cache with the other
// half at home. An MMX copy holds words 0-1: the lower form overwrites them and drops it,
// the pipeline-1 form writes it back first.
void ReleaseForHalfStore(int reg, int half) {
    hostMmxSyncReg(reg, half ? 0 : 2);
    const int x = XmmOf(reg, 0);
    if (x < 0) return;
    if (hostXmmSlots[x].mode & HostMode::Write) {
        if (half)
            MovqToMem(Home(reg), x);
        else
            MovhpsToMem(Home(reg, 8), x);
    }
    ReleaseXmm(x);
}

// EDX:EAX (low word or quotient, high word or remainder) to LO, HI and, for the
// multiplies, rd.
void eeMultDivStoreResult(bool writeRd, int half) {
    const int rd = Rd(), w = 2 * half;
    const bool hiLive = HalfLive(kHi, half), loLive = HalfLive(kLo, half);
    if (hiLive) xMovRegReg(ecx, edx);
    if (loLive) {
        ReleaseForHalfStore(kLo, half);
        Cdq();
        StoreEaxEdx(kLo, w);
    }
    if (writeRd && rd != 0) {
        eeDelConstGpr(rd);
        const int d = (recCurrentInstInfo->gprUsage[rd] & RecUsage::InXmm) && loLive
                          ? XmmOf(rd, HostMode::Read | HostMode::Write)
                          : -1;
        if (d >= 0) {
            MovlpsFromMem(d, Home(kLo, 8 * half));
        } else {
            hostXmmSyncGpr(rd, 2);
            hostMmxSyncReg(rd, 2);
            if (!loLive) Cdq();
            StoreEaxEdx(rd);
        }
    }
    if (hiLive) {
        ReleaseForHalfStore(kHi, half);
        xMovRegToMem(Word(kHi, w), ecx);
        xShiftRegImm(xSAR, ecx, 31);
        xMovRegToMem(Word(kHi, w + 1), ecx);
    }
}

// A result known at compile time: straight into a cached copy of LO and HI through the
// constant buffer where there is one, else as immediates.
void eeMultDivStoreConst(u32 lo, u32 hi, bool writeRd, int half) {
    const int rd = Rd();
    const struct {
        int reg;
        u32 value;
    } parts[] = {{kLo, lo}, {kHi, hi}};
    for (const auto& p : parts) {
        if (!HalfLive(p.reg, half)) continue;
        const u32* const pooled = eeRecGetConst64(p.value, SignOf(p.value));
        const int m = half == 0 ? hostMmxCheck(p.reg, HostMode::Write) : -1;
        if (m >= 0) {
            MovqMmFromMem(m, ptr[pooled]);
            continue;
        }
        const int x = hostXmmAllocGprRouted(p.reg, HostMode::Read | HostMode::Write);
        if (x >= 0) {
            if (half)
                MovhpsFromMem(x, ptr[pooled]);
            else
                MovlpsFromMem(x, ptr[pooled]);
            continue;
        }
        // No XMM copy; an MMX copy left here (pipeline-1 form) holds the other half.
        xMovMemImm(Word(p.reg, 2 * half), (s32)p.value);
        xMovMemImm(Word(p.reg, 2 * half + 1), (s32)SignOf(p.value));
    }
    if (writeRd && rd != 0) {
        eeSetConstGpr(rd);
        SetC(rd, Sx32(lo));
    }
}

// Operand modes of the emitters: rs constant, rt constant, neither.
enum OperandMode { NoConst = 0, ConstRs = 1, ConstRt = 2 };

u32 ConstLow(int reg) {
    return eeConstGpr(reg).UL[0];
}

void eeEmitMult(bool isSigned, int half, int mode) {
    const xImplGroup3& mul = isSigned ? xIMUL : xMUL;
    if (mode == ConstRs) {
        xMovRegImm(eax, (s32)ConstLow(Rs()));
        xGroup3Mem(mul, Word(Rt(), 0));
    } else if (mode == ConstRt) {
        xMovRegImm(eax, (s32)ConstLow(Rt()));
        xGroup3Mem(mul, Word(Rs(), 0));
    } else {
        xMovMemToReg(eax, Word(Rs(), 0));
        xGroup3Mem(mul, Word(Rt(), 0));
    }
    eeMultDivStoreResult(true, half);
}

// Quotient to LO, remainder to HI. A constant divisor is still tested at run time.
void eeEmitDiv(bool isSigned, int half, int mode) {
    if (mode == ConstRt)
        xMovRegImm(ecx, (s32)ConstLow(Rt()));
    else
        xMovMemToReg(ecx, Word(Rt(), 0));
    if (mode == ConstRs)
        xMovRegImm(eax, (s32)ConstLow(Rs()));
    else
        xMovMemToReg(eax, Word(Rs(), 0));
    u8* overflowDone = nullptr;
    u8* normal[2] = {nullptr, nullptr};
    if (isSigned) {
        // 0x80000000 / -1 would fault on x86; the R5900 yields 0x80000000 remainder 0.
        xCmpRegImm(eax, (s32)0x80000000);
        normal[0] = Jump8(kNotZero);
        xCmpRegImm(ecx, -1);
        normal[1] = Jump8(kNotZero);
        xAluRegReg(xXOR, edx, edx);
        overflowDone = JumpShort();
        xFixupJump8(normal[0]);
        xFixupJump8(normal[1]);
    }
    xCmpRegImm(ecx, 0);
    u8* const divides = Jump8(kNotZero);
    // Division by zero: remainder = dividend; the quotient is 1 for a negative signed
    // dividend, else -1.
    xMovRegReg(edx, eax);
    if (isSigned) {
        xShiftRegImm(xSAR, eax, 31);
        xShiftRegImm(xSHL, eax, 1);
        xGroup3Reg(xNOT, eax);
    } else {
        xMovRegImm(eax, -1);
    }
    u8* const byZeroDone = JumpShort();
    xFixupJump8(divides);
    if (isSigned) {
        Cdq();
        xGroup3Reg(xIDIV, ecx);
    } else {
        xAluRegReg(xXOR, edx, edx);
        xGroup3Reg(xDIV, ecx);
    }
    if (overflowDone) xFixupJump8(overflowDone);
    xFixupJump8(byZeroDone);
    eeMultDivStoreResult(false, half);
}

u64 Product(bool isSigned, u32 a, u32 b) {
    return isSigned ? (u64)((s64)(s32)a * (s64)(s32)b) : (u64)a * (u64)b;
}

template <bool Signed, int Half> void FoldMult() {
    const u64 v = Product(Signed, ConstLow(Rs()), ConstLow(Rt()));
    eeMultDivStoreConst((u32)v, (u32)(v >> 32), true, Half);
}
template <bool Signed, int Half> void FoldDiv() {
    const EeDivResult r = Signed ? eeDivideSigned((s32)ConstLow(Rs()), (s32)ConstLow(Rt()))
                                 : eeDivideUnsigned(ConstLow(Rs()), ConstLow(Rt()));
    eeMultDivStoreConst(r.quotient, r.remainder, false, Half);
}
template <bool Signed, int Half, int Mode> void EmitMult(int) {
    eeEmitMult(Signed, Half, Mode);
}
template <bool Signed, int Half, int Mode> void EmitDiv(int) {
    eeEmitDiv(Signed, Half, Mode);
}
template <bool Signed, int Half> void RecMult() {
    eeRecompileRdRsRt(FoldMult<Signed, Half>, EmitMult<Signed, Half, ConstRs>,
                      EmitMult<Signed, Half, ConstRt>, EmitMult<Signed, Half, NoConst>,
                      RecOperandFlags::RsRt);
}
template <bool Signed, int Half> void RecDiv() {
    eeRecompileRdRsRt(FoldDiv<Signed, Half>, EmitDiv<Signed, Half, ConstRs>,
                      EmitDiv<Signed, Half, ConstRt>, EmitDiv<Signed, Half, NoConst>,
                      RecOperandFlags::RsRt);
}

// MADD, MADDU, MADD1, MADDU1: HI:LO (the half's words) += rs * rt, also into rd. LO and HI
// are stored whatever their liveness.
void RecMAdd(bool isSigned, int half) {
    const int rs = Rs(), rt = Rt(), rd = Rd(), w = 2 * half;
    const bool constRs = eeIsConstGpr(rs), constRt = eeIsConstGpr(rt);
    hostXmmSyncGpr(kLo, 0);
    hostXmmSyncGpr(kHi, 0);
    hostMmxSyncReg(kLo, 0);
    hostMmxSyncReg(kHi, 0);
    if (constRs && constRt) {
        const u64 v = Product(isSigned, ConstLow(rs), ConstLow(rt));
        xMovMemToReg(eax, Word(kLo, w));
        xMovMemToReg(ecx, Word(kHi, w));
        xAluRegImm(xADD, eax, (s32)(u32)v);
        xAluRegImm(xADC, ecx, (s32)(u32)(v >> 32));
    } else {
        hostXmmSyncGpr(rs, 1);
        hostXmmSyncGpr(rt, 1);
        hostMmxSyncReg(rs, 1);
        hostMmxSyncReg(rt, 1);
        const xImplGroup3& mul = isSigned ? xIMUL : xMUL;
        if (constRs) {
            xMovRegImm(eax, (s32)ConstLow(rs));
            xGroup3Mem(mul, Word(rt, 0));
        } else if (constRt) {
            xMovRegImm(eax, (s32)ConstLow(rt));
            xGroup3Mem(mul, Word(rs, 0));
        } else {
            xMovMemToReg(eax, Word(rs, 0));
            xGroup3Mem(mul, Word(rt, 0));
        }
        xMovRegReg(ecx, edx);
        xAluRegMem(xADD, eax, Word(kLo, w));
        xAluRegMem(xADC, ecx, Word(kHi, w));
    }
    Cdq();
    if (rd != 0) {
        eeDelConstGpr(rd);
        hostXmmSyncGpr(rd, 2);
        hostMmxSyncReg(rd, 2);
        StoreEaxEdx(rd);
    }
    StoreEaxEdx(kLo, w);
    xMovRegToMem(Word(kHi, w), ecx);
    xMovRegReg(eax, ecx);
    Cdq();
    xMovRegToMem(Word(kHi, w + 1), edx);
}

} // namespace

void eeRec_SLL() {
    RecSa32<Left>();
}
void eeRec_SRL() {
    RecSa32<RightLogical>();
}
void eeRec_SRA() {
    RecSa32<RightArith>();
}
void eeRec_DSLL() {
    RecSa64<Left>();
}
void eeRec_DSRL() {
    RecSa64<RightLogical>();
}
void eeRec_DSRA() {
    RecSa64<RightArith>();
}
void eeRec_DSLL32() {
    RecSa64Plus32<Left>();
}
void eeRec_DSRL32() {
    RecSa64Plus32<RightLogical>();
}
void eeRec_DSRA32() {
    RecSa64Plus32<RightArith>();
}
void eeRec_SLLV() {
    RecVar32<Left>();
}
void eeRec_SRLV() {
    RecVar32<RightLogical>();
}
void eeRec_SRAV() {
    RecVar32<RightArith>();
}
void eeRec_DSLLV() {
    RecVar64<Left>();
}
void eeRec_DSRLV() {
    RecVar64<RightLogical>();
}
void eeRec_DSRAV() {
    RecVar64<RightArith>();
}

void eeRec_LUI() {
    const int rt = Rt();
    if (rt == 0) return;
    eeDelConstGpr(rt);
    // The constant covers the low 64 bits: an XMM copy's upper half goes home first.
    const int x = XmmOf(rt, 0);
    if (x >= 0) {
        if (hostXmmSlots[x].mode & (HostMode::Read | HostMode::Write)) MovhpsToMem(Home(rt, 8), x);
        ReleaseXmm(x);
    }
    hostXmmSyncGpr(rt, 2);
    hostMmxSyncReg(rt, 2);
    eeSetConstGpr(rt);
    SetC(rt, Sx32(eeRecImmU() << 16));
}

void eeRec_MFHI() {
    eeRecMoveFromHiLo(kHi);
}
void eeRec_MFLO() {
    eeRecMoveFromHiLo(kLo);
}
void eeRec_MFHI1() {
    eeRecMoveFromHiLoUpper(kHi);
}
void eeRec_MFLO1() {
    eeRecMoveFromHiLoUpper(kLo);
}
void eeRec_MTHI() {
    eeRecMoveToHiLo(kHi);
}
void eeRec_MTLO() {
    eeRecMoveToHiLo(kLo);
}
void eeRec_MTHI1() {
    eeRecMoveToHiLoUpper(kHi);
}
void eeRec_MTLO1() {
    eeRecMoveToHiLoUpper(kLo);
}

void eeRec_MOVZ() {
    RecCondMove<true>();
}
void eeRec_MOVN() {
    RecCondMove<false>();
}

void eeRec_MULT() {
    RecMult<true, 0>();
}
void eeRec_MULTU() {
    RecMult<false, 0>();
}
void eeRec_DIV() {
    RecDiv<true, 0>();
}
void eeRec_DIVU() {
    RecDiv<false, 0>();
}
void eeRec_MULT1() {
    RecMult<true, 1>();
}
void eeRec_MULTU1() {
    RecMult<false, 1>();
}
void eeRec_DIV1() {
    RecDiv<true, 1>();
}
void eeRec_DIVU1() {
    RecDiv<false, 1>();
}
void eeRec_MADD() {
    RecMAdd(true, 0);
}
void eeRec_MADDU() {
    RecMAdd(false, 0);
}
void eeRec_MADD1() {
    RecMAdd(true, 1);
}
void eeRec_MADDU1() {
    RecMAdd(false, 1);
}
