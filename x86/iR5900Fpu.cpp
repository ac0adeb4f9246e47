// The EE recompiler's FPU: the template that places fs, ft, fd and ACC in XMM slots, the
// clamps, and the moves and conversions. The path rounds by eeMxcsr and writes no overflow
// or underflow flags (the interpreter computes in double and sets them); full mode keeps
// every entry of this path on the interpreter.

#include "iR5900Fpu.h"

#include "FPU.h"
#include "HostRegHomes.h"
#include "System/Config.h"
#include "iR5900.h"

#include "Utilities/Console.h"

__aligned16 u8 eeRecFpuSpill[16];

namespace {

__aligned16 const u32 s_absMask[4] = {0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
__aligned16 const u32 s_signMask[4] = {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
__aligned16 const u32 s_max[4] = {0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF};
__aligned16 const u32 s_negMax[4] = {0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF};

// Conversions and moves the emitter's table does not name.
constexpr SimdOpcodeDesc CVTDQ2PS{0x00, 0, 0x5B};
constexpr SimdOpcodeDesc CVTSI2SS{0xF3, 0, 0x2A};
constexpr SimdOpcodeDesc CVTTSS2SI{0xF3, 0, 0x2C};
constexpr SimdOpcodeDesc MOVMSKPS{0x00, 0, 0x50};

xRegisterSSE X(int slot) {
    return xRegisterSSE(slot);
}
xIndirectOperand Mem(const void* p) {
    return ptr32[reinterpret_cast<const u8*>(p)];
}
xIndirectOperand Fpr(int n) {
    return Mem(&fpuRegs.fpr[n]);
}
xIndirectOperand Fcr(int n) {
    return Mem(&fpuRegs.fprc[n]);
}
xIndirectOperand Mask(const u32* m) {
    return ptr128[reinterpret_cast<const u8*>(m)];
}

int Fs() {
    return (eeRegs.code >> 11) & 31;
}
int Ft() {
    return (eeRegs.code >> 16) & 31;
}
int Fd() {
    return (eeRegs.code >> 6) & 31;
}

bool Overflow() {
    return EmuConfig.Cpu.Recompiler.fpuOverflow;
}
bool FullMode() {
    return EmuConfig.Cpu.Recompiler.fpuFullMode;
}

const EeOpcodeInfo& CurrentRecord() {
    const EeOpcodeInfo* rec = &eeTable_Standard[eeRegs.code >> 26];
    while (rec->getsubclass)
        rec = rec->getsubclass();
    return *rec;
}

// An FPU register copy in the MMX cache (number 64 + n) is made current in memory.
void SyncMmxFpr(int n, int mode) {
    if (hostMmxCheck(64 + n, 0) >= 0) hostMmxSyncReg(64 + n, mode);
}

bool XmmSlotObtainable() {
    for (const HostXmmSlot& s : hostXmmSlots)
        if (!s.inUse || !s.needed) return true;
    return false;
}

int SlotS(int info) {
    return (info >> 8) & 15;
}
int SlotD(int info) {
    return (info >> 16) & 15;
}

// fs into d's lane 0 (nothing when they share the slot).
void MoveFsToD(int info) {
    const int d = SlotD(info);
    if (info & 0x04) {
        if (SlotS(info) != d) xSimdOpRegReg(xOp::MOVSS_LOAD, X(d), X(SlotS(info)));
    } else {
        xSimdOpRegMem(xOp::MOVSS_LOAD, X(d), Fpr(Fs()));
    }
}

void recMOV_S_xmm(int info) {
    MoveFsToD(info);
}

void recNEG_S_xmm(int info) {
    MoveFsToD(info);
    xSimdOpRegMem(xOp::XORPS, X(SlotD(info)), Mask(s_signMask));
    fpuClamp(SlotD(info));
}

void recABS_S_xmm(int info) {
    MoveFsToD(info);
    xSimdOpRegMem(xOp::ANDPS, X(SlotD(info)), Mask(s_absMask));
    // Non-negative now: only the upper clamp applies (a NaN becomes +max).
    if (Overflow()) xSimdOpRegMem(xOp::MINSS, X(SlotD(info)), Mask(s_max));
}

void recCVT_S_xmm(int info) {
    const int d = SlotD(info);
    if ((info & 0x04) && (SlotS(info) == d || (info & 0x10)))
        xSimdOpRegReg(CVTDQ2PS, X(d), X(SlotS(info)));
    else
        xSimdOpRegMem(CVTSI2SS, X(d), Fpr(Fs()));
}

// The FPU template's entry for one instruction: full mode leaves it to the interpreter.
void Dispatch(EeRecEmitFn emit, int flags) {
    if (FullMode())
        eeRecInterpFallback(CurrentRecord());
    else
        eeRecompileFpuXmm(emit, flags);
}

} // namespace

void eeRecompileFpuXmm(EeRecEmitFn emit, int flags) {
    using namespace RecOperandFlags;
    using namespace FpuOperandFlags;
    const int fs = Fs(), ft = Ft(), fd = Fd();
    const bool readFs = flags & ReadsRs, readFt = flags & ReadsRt, writeFd = flags & WritesRd;
    const bool readAcc = flags & ReadsAcc, writeAcc = flags & WritesAcc;

    if (readFs) hostXmmMarkNeededFpr(fs);
    if (readFt) hostXmmMarkNeededFpr(ft);
    if (writeFd) hostXmmMarkNeededFpr(fd);
    if (readAcc || writeAcc) hostXmmMarkNeededFpuAcc();

    // An MMX copy of a source would be newer than the memory the slots load from, and one
    // of the destination would outlive the result.
    if (readFs) SyncMmxFpr(fs, 1);
    if (readFt) SyncMmxFpr(ft, 1);
    if (writeFd) SyncMmxFpr(fd, 0);

    int info = 0x02;
    int s = -1, t = -1, a = -1, d = -1;
    if (readFt) {
        t = hostXmmAllocFpr(-1, ft, HostMode::Read);
        if (hostXmmSlots[t].mode & HostMode::Write) info |= 0x20;
    }
    if (readFs) {
        s = hostXmmAllocFpr(-1, fs, HostMode::Read);
        if (hostXmmSlots[s].mode & HostMode::Write) info |= 0x10;
    }
    if (readAcc) a = hostXmmAllocFpuAcc(HostMode::Read);
    if (writeAcc) {
        const int mode = HostMode::Write | (readAcc ? HostMode::Read : 0);
        a = hostXmmCheck(0, HostXmmFpuAcc, mode);
        if (a < 0) a = hostXmmAllocFpuAcc(mode);
        hostXmmSlots[a].mode |= HostMode::Write;
    } else if (writeFd) {
        d = hostXmmCheck(fd, HostXmmFpr, HostMode::Write);
        if (d < 0) d = hostXmmAllocFpr(-1, fd, HostMode::Write);
    }

    if (d >= 0) info |= d << 16;
    if (a >= 0) info |= a << 20 | 0x40;
    if (s >= 0) info |= s << 8 | 0x04;
    if (t >= 0) info |= t << 12 | 0x08;
    emit(info);
    hostXmmClearNeeded();
}

void fpuClamp(int r) {
    if (!Overflow()) return;
    xSimdOpRegMem(xOp::MINSS, X(r), Mask(s_max));
    xSimdOpRegMem(xOp::MAXSS, X(r), Mask(s_negMax));
}

void fpuFloat2(int r) {
    const auto clamp = [r](int t) {
        if (t != r) xSimdOpRegReg(xOp::MOVSS_LOAD, X(t), X(r));
        xSimdOpRegMem(xOp::ANDPS, X(t), Mask(s_signMask));
        xSimdOpRegMem(xOp::MINSS, X(r), Mask(s_max));
        xSimdOpRegMem(xOp::MAXSS, X(r), Mask(s_negMax));
        xSimdOpRegReg(xOp::ORPS, X(r), X(t));
    };
    if (XmmSlotObtainable()) {
        const int t = hostXmmAllocTemp(-1, 1);
        clamp(t);
        hostXmmFree(t);
        return;
    }
    MainConsole.WriteError("fpuFloat2() allocation error");
    const int borrowed = r == 0 ? 1 : 0;
    xMovpsStore(xMOVAPS, ptr[eeRecFpuSpill], X(borrowed));
    clamp(borrowed);
    xMovpsLoad(xMOVAPS, X(borrowed), ptr[eeRecFpuSpill]);
}

void eeRec_MOV_S() {
    Dispatch(recMOV_S_xmm, 0x50);
}
void eeRec_NEG_S() {
    Dispatch(recNEG_S_xmm, 0x50);
}
void eeRec_ABS_S() {
    Dispatch(recABS_S_xmm, 0x50);
}
void eeRec_CVT_S() {
    Dispatch(recCVT_S_xmm, 0x50);
}

void eeRec_CVT_W() {
    if (FullMode()) {
        eeRecInterpFallback(CurrentRecord());
        return;
    }
    const int fs = Fs(), fd = Fd();
    const int s = hostXmmCheck(fs, HostXmmFpr, 0);
    // The conversion's result is the same with or without the operand clamp (an infinity,
    // a NaN and the largest finite value all overflow and take the sign fix below), so the
    // cached fs is left as it is: clamping it in place would change the guest's fs.
    if (s >= 0) {
        xSimdOpRegReg(CVTTSS2SI, eax, X(s));
        xSimdOpRegReg(MOVMSKPS, edx, X(s));
        xAluRegImm(xAND, edx, 1);
    } else {
        SyncMmxFpr(fs, 1);
        xSimdOpRegMem(CVTTSS2SI, eax, Fpr(fs));
        xMovMemToReg(edx, Fpr(fs));
        xShiftRegImm(xSHR, edx, 31);
    }
    hostXmmSyncFpr(fd, 2);
    SyncMmxFpr(fd, 2);
    xAluRegImm(xADD, edx, 0x7FFFFFFF);
    xCmpRegImm(eax, (s32)0x80000000);
    xCmoveRegReg(eax, edx);
    xMovRegToMem(Fpr(fd), eax);
}

void eeRec_MFC1() {
    const int rt = eeRecRt(), fs = Fs();
    if (rt == 0) return;
    eeDelConstGpr(rt);
    const int s = hostXmmCheck(fs, HostXmmFpr, HostMode::Read);
    // rt's low 64 bits are rewritten whole; its upper 64 bits reach memory first.
    hostXmmSyncGpr(rt, 2);
    if (hostMmxCheck(rt, 0) >= 0) hostMmxSyncReg(rt, 2);
    if (s >= 0) {
        hostXmmStoreSignExtended(eeGprWord(rt, 0), s);
    } else {
        SyncMmxFpr(fs, 1);
        xMovMemToReg(eax, Fpr(fs));
        eeSignExtendEaxToGpr(rt);
    }
}

void eeRec_MTC1() {
    const int rt = eeRecRt(), fs = Fs();
    SyncMmxFpr(fs, 2);
    if (eeIsConstGpr(rt)) {
        hostXmmSyncFpr(fs, 2);
        xMovMemImm(Fpr(fs), (s32)eeConstGpr(rt).UL[0]);
        return;
    }
    if (hostMmxCheck(rt, 0) >= 0) hostMmxSyncReg(rt, 1);
    const int s = hostXmmCheck(rt, HostXmmGpr, HostMode::Read);
    const int d = hostXmmCheck(fs, HostXmmFpr, HostMode::Write);
    if (s >= 0) {
        if (d >= 0) {
            if (d != s) xSimdOpRegReg(xOp::MOVSS_LOAD, X(d), X(s));
        } else {
            xSimdOpRegMem(xOp::MOVSS_STORE, X(s), Fpr(fs));
        }
    } else if (d >= 0) {
        xSimdOpRegMem(xOp::MOVSS_LOAD, X(d), eeGprWord(rt, 0));
    } else {
        xMovMemToReg(eax, eeGprWord(rt, 0));
        xMovRegToMem(Fpr(fs), eax);
    }
}

void eeRec_CFC1() {
    const int rt = eeRecRt(), fs = Fs();
    if (rt == 0 || (fs != 0 && fs != 31)) return;
    eeDelConstGpr(rt);
    hostXmmSyncGpr(rt, 2);
    if (hostMmxCheck(rt, 0) >= 0) hostMmxSyncReg(rt, 2);
    xMovMemToReg(eax, Fcr(fs));
    if (fs == 31) {
        xAluRegImm(xAND, eax, 0x0083C078);
        xAluRegImm(xOR, eax, 0x01000001);
    }
    eeSignExtendEaxToGpr(rt);
}

void eeRec_CTC1() {
    const int rt = eeRecRt();
    if (Fs() != 31) return;
    if (eeIsConstGpr(rt)) {
        xMovMemImm(Fcr(31), (s32)eeConstGpr(rt).UL[0]);
        return;
    }
    if (hostMmxCheck(rt, 0) >= 0) hostMmxSyncReg(rt, 1);
    const int s = hostXmmCheck(rt, HostXmmGpr, HostMode::Read);
    if (s >= 0) {
        xSimdOpRegMem(xOp::MOVSS_STORE, X(s), Fcr(31));
    } else {
        xMovMemToReg(eax, eeGprWord(rt, 0));
        xMovRegToMem(Fcr(31), eax);
    }
}
