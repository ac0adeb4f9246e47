// The VU's lower operations on registers, memory and control: the 16-bit integer unit,
// the moves between and within the register files, the random register, XTOP, XITOP and
// XGKICK, the quadword and integer loads and stores, the branches and jumps, and the
// flag tests and sets. (The FDIV and EFU operations are in VUopsDivEfu.cpp.)
//
// Results are written at once: nothing here is staged but what FSSET and FCSET set, and
// only the flag operations read the flag words, as their retired values. A body whose
// destination field is 0 does nothing, so VI00 and VF00 keep their values.

#include "HwRegs.h"
#include "VUpipeline.h"
#include "VuExec.h"

#include <cstring>

namespace {

using namespace VuField;

template <unsigned U> __fi VuUnitRegs& Vu() {
    return vuRegs[U];
}
template <unsigned U> __fi u32 Code() {
    return vuRegs[U].Code;
}
template <unsigned U> __fi u16& Vi(u32 n) {
    return vuRegs[U].VI[n].US[0];
}
template <unsigned U> __fi u32& Tpc() {
    return vuRegs[U].VI[VuVi::Tpc].UL[0];
}

// Lanes of a dest mask in the order x, y, z, w.
template <class Fn> __fi void ForLanes(u32 dest, Fn fn) {
    if (dest & 8) fn(0);
    if (dest & 4) fn(1);
    if (dest & 2) fn(2);
    if (dest & 1) fn(3);
}

// ---- the integer unit ----

template <unsigned U, class Op> __fi void IntegerRRR(Op op) {
    const u32 c = Code<U>();
    const u32 id = Id(c);
    if (id) Vi<U>(id) = (u16)op(Vi<U>(Is(c)), Vi<U>(It(c)));
}

template <unsigned U> __fi void IntegerImm(s32 imm) {
    const u32 c = Code<U>();
    const u32 it = It(c);
    if (it) Vi<U>(it) = (u16)(Vi<U>(Is(c)) + imm);
}

// ---- moves ----

// Writes the dest lanes of VF[ft] with one 32-bit value; with ft 0 nothing happens.
template <unsigned U> __fi void FillFt(u32 value) {
    const u32 c = Code<U>();
    const u32 ft = Ft(c);
    if (!ft) return;
    VuVectorReg& d = Vu<U>().VF[ft];
    ForLanes(Dest(c), [&](unsigned lane) { d.UL[lane] = value; });
}

__fi u32 RandomBits(u32 bits) {
    return (bits & 0x7fffff) | 0x3f800000;
}

// ---- memory ----

// A quadword of the unit's data memory at byte address a (a multiple of 16). VU1 wraps
// within its 16 KB. VU0 wraps within its 4 KB; with bit 14 set the address reaches VU1's
// VF registers (bytes 0x000-0x1ff) and VI slots (0x200-0x3ff) instead.
template <unsigned U> __fi u8* Quad(u32 a) {
    if (U == 1) return vuRegs[1].DataMem + (a & 0x3ff0);
    if (a & 0x4000) {
        static_assert(offsetof(VuUnitRegs, VF) == 0 && offsetof(VuUnitRegs, VI) == 0x200,
                      "VU0's window on VU1 is its VF then its VI");
        return reinterpret_cast<u8*>(&vuRegs[1]) + (a & 0x3f0);
    }
    return vuRegs[0].DataMem + (a & 0xff0);
}

__fi u32 LoadLane(const u8* q, unsigned lane) {
    u32 v;
    std::memcpy(&v, q + 4 * lane, 4);
    return v;
}
__fi void StoreLane(u8* q, unsigned lane, u32 v) {
    std::memcpy(q + 4 * lane, &v, 4);
}

__fi u32 OffsetAddress(u16 base, u32 code) {
    return ((u32)(base + Imm11(code)) * 16) & 0xffff;
}

template <unsigned U> __fi void LoadVf(u32 a) {
    const u32 c = Code<U>();
    const u32 ft = Ft(c);
    if (!ft) return;
    const u8* q = Quad<U>(a);
    VuVectorReg& d = Vu<U>().VF[ft];
    ForLanes(Dest(c), [&](unsigned lane) { d.UL[lane] = LoadLane(q, lane); });
}

template <unsigned U> __fi void StoreVf(u32 a) {
    const u32 c = Code<U>();
    // A copy first: VU0's window makes VU1's VF a possible target, never VU0's own.
    const VuVectorReg s = Vu<U>().VF[Fs(c)];
    u8* q = Quad<U>(a);
    ForLanes(Dest(c), [&](unsigned lane) { StoreLane(q, lane, s.UL[lane]); });
}

template <unsigned U> __fi void LoadVi(u32 a) {
    const u32 c = Code<U>();
    const u32 it = It(c);
    if (!it) return;
    const u8* q = Quad<U>(a);
    ForLanes(Dest(c), [&](unsigned lane) { Vi<U>(it) = (u16)LoadLane(q, lane); });
}

template <unsigned U> __fi void StoreVi(u32 a) {
    const u32 c = Code<U>();
    const u32 value = Vi<U>(It(c)); // zero-extended
    u8* q = Quad<U>(a);
    ForLanes(Dest(c), [&](unsigned lane) { StoreLane(q, lane, value); });
}

// ---- branches ----

constexpr u32 BranchMask(unsigned unit) {
    return unit ? 0x3fff : 0xfff;
}

// TPC already holds the address of the delay slot.
template <unsigned U> __fi void TakeBranch(u32 target) {
    Vu<U>().BranchPc = target;
    Vu<U>().Branch = 2;
}
template <unsigned U> __fi u32 RelativeTarget() {
    return (Tpc<U>() + (u32)Imm11(Code<U>()) * 8) & BranchMask(U);
}
template <unsigned U> __fi void Link() {
    const u32 it = It(Code<U>());
    if (it) Vi<U>(it) = (u16)((Tpc<U>() + 8) / 8);
}
template <unsigned U> __fi void BranchIf(bool taken) {
    if (taken) TakeBranch<U>(RelativeTarget<U>());
}

// ---- flags: the retired words ----

template <unsigned U> __fi u32 Status() {
    return Vu<U>().VI[VuVi::Status].UL[0] & 0xfff;
}
template <unsigned U> __fi u32 Mac() {
    return Vu<U>().VI[VuVi::Mac].UL[0] & 0xffff;
}
template <unsigned U> __fi u32& Clip() {
    return Vu<U>().VI[VuVi::Clip].UL[0];
}
template <unsigned U> __fi void SetIt(u32 value) {
    const u32 it = It(Code<U>());
    if (it) Vi<U>(it) = (u16)value;
}

} // namespace

#define VU_EXEC(name, ...)                                                                         \
    template <unsigned U> void vuExec##name() {                                                    \
        const u32 c = Code<U>();                                                                   \
        (void)c;                                                                                   \
        __VA_ARGS__;                                                                               \
    }

// ---- the integer unit ----

VU_EXEC(IADD, IntegerRRR<U>([](u32 s, u32 t) { return s + t; }))
VU_EXEC(ISUB, IntegerRRR<U>([](u32 s, u32 t) { return s - t; }))
VU_EXEC(IAND, IntegerRRR<U>([](u32 s, u32 t) { return s & t; }))
VU_EXEC(IOR, IntegerRRR<U>([](u32 s, u32 t) { return s | t; }))
VU_EXEC(IADDI, IntegerImm<U>(Imm5(c)))
VU_EXEC(IADDIU, IntegerImm<U>((s32)Imm15(c)))
VU_EXEC(ISUBIU, IntegerImm<U>(-(s32)Imm15(c)))

// ---- moves ----

VU_EXEC(MOVE, {
    const u32 ft = Ft(c);
    if (!ft) return;
    const VuVectorReg& s = Vu<U>().VF[Fs(c)];
    VuVectorReg& d = Vu<U>().VF[ft];
    ForLanes(Dest(c), [&](unsigned lane) { d.UL[lane] = s.UL[lane]; });
})

// Each source lane is read just before the lane that takes it is written, x kept first,
// so that ft = fs still rotates the old value.
VU_EXEC(MR32, {
    const u32 ft = Ft(c);
    if (!ft) return;
    const VuVectorReg& s = Vu<U>().VF[Fs(c)];
    VuVectorReg& d = Vu<U>().VF[ft];
    const u32 x = s.UL[0];
    ForLanes(Dest(c), [&](unsigned lane) { d.UL[lane] = lane < 3 ? s.UL[lane + 1] : x; });
})

VU_EXEC(MTIR, {
    const u32 it = It(c);
    if (it) Vi<U>(it) = (u16)Vu<U>().VF[Fs(c)].UL[Fsf(c)];
})
VU_EXEC(MFIR, FillFt<U>((u32)(s32)(s16)Vi<U>(Is(c))))
VU_EXEC(MFP, FillFt<U>(Vu<U>().VI[VuVi::P].UL[0]))

// ---- the random register ----

// The 23 mantissa bits are a shift register: one place up, bit 22 XOR bit 4 into bit 0.
VU_EXEC(RNEXT, {
    if (!Ft(c)) return;
    u32& r = Vu<U>().VI[VuVi::R].UL[0];
    r = RandomBits((r << 1) ^ ((r >> 22) & 1) ^ ((r >> 4) & 1));
    FillFt<U>(r);
})
VU_EXEC(RGET, FillFt<U>(Vu<U>().VI[VuVi::R].UL[0]))
VU_EXEC(RINIT, (Vu<U>().VI[VuVi::R].UL[0] = RandomBits(Vu<U>().VF[Fs(c)].UL[Fsf(c)])))
VU_EXEC(RXOR, {
    u32& r = Vu<U>().VI[VuVi::R].UL[0];
    r = RandomBits(Vu<U>().VF[Fs(c)].UL[Fsf(c)] ^ r);
})

// ---- the VIF's registers, XGKICK and the waits ----

// VU0 has no XTOP and no XGKICK: they are entries of their own that do nothing.
template <> void vuExecXTOP<0>() {}
template <> void vuExecXGKICK<0>() {}

VU_EXEC(XTOP, {
    const u32 it = It(c);
    if (it) Vi<U>(it) = (u16)eeHwReg32(0x10003CE0); // VIF1_TOP
})
VU_EXEC(XITOP, {
    const u32 it = It(c);
    if (it) Vi<U>(it) = (u16)eeHwReg32(U ? 0x10003CD0 : 0x100038D0); // VIF1_ITOP, VIF0_ITOP
})

static void vu1XgkickStart() {
    VuUnitRegs& vu = vuRegs[1];
    vuDrainPipelines(vu);
    const u32 start = ((u32)vu.VI[Is(vu.Code)].US[0] * 16) & 0x3fff;
    vu1XgkickTransfer(start);
}
VU_EXEC(XGKICK, vu1XgkickStart())

VU_EXEC(WAITQ, (void)0) // the step completes the FDIV result before the pair runs
VU_EXEC(WAITP, (void)0) // the same for the EFU result

// ---- loads and stores ----

VU_EXEC(LQ, LoadVf<U>(OffsetAddress(Vi<U>(Is(c)), c)))
VU_EXEC(SQ, StoreVf<U>(OffsetAddress(Vi<U>(It(c)), c)))
VU_EXEC(ILW, LoadVi<U>(OffsetAddress(Vi<U>(Is(c)), c)))
VU_EXEC(ISW, StoreVi<U>(OffsetAddress(Vi<U>(Is(c)), c)))
VU_EXEC(ILWR, LoadVi<U>((u32)Vi<U>(Is(c)) * 16))
VU_EXEC(ISWR, StoreVi<U>((u32)Vi<U>(Is(c)) * 16))
// The increments and decrements test the same four-bit number they write: VI00 stays 0.
VU_EXEC(LQI, {
    const u32 is = Is(c);
    LoadVf<U>((u32)Vi<U>(is) * 16);
    if (is) ++Vi<U>(is);
})
VU_EXEC(SQI, {
    const u32 it = It(c);
    StoreVf<U>((u32)Vi<U>(it) * 16);
    if (it) ++Vi<U>(it);
})
VU_EXEC(LQD, {
    const u32 is = Is(c);
    if (is) --Vi<U>(is);
    LoadVf<U>((u32)Vi<U>(is) * 16);
})
VU_EXEC(SQD, {
    const u32 it = It(c);
    if (it) --Vi<U>(it);
    StoreVf<U>((u32)Vi<U>(it) * 16);
})

// ---- branches and jumps ----

VU_EXEC(B, TakeBranch<U>(RelativeTarget<U>()))
VU_EXEC(BAL, {
    TakeBranch<U>(RelativeTarget<U>());
    Link<U>();
})
// Jump targets stay unmasked: the fetch masks TPC.
VU_EXEC(JR, TakeBranch<U>((u32)Vi<U>(Is(c)) * 8))
VU_EXEC(JALR, {
    TakeBranch<U>((u32)Vi<U>(Is(c)) * 8); // read before the link may overwrite it
    Link<U>();
})
VU_EXEC(IBEQ, BranchIf<U>(Vi<U>(It(c)) == Vi<U>(Is(c))))
VU_EXEC(IBNE, BranchIf<U>(Vi<U>(It(c)) != Vi<U>(Is(c))))
VU_EXEC(IBLTZ, BranchIf<U>((s16)Vi<U>(Is(c)) < 0))
VU_EXEC(IBGTZ, BranchIf<U>((s16)Vi<U>(Is(c)) > 0))
VU_EXEC(IBLEZ, BranchIf<U>((s16)Vi<U>(Is(c)) <= 0))
VU_EXEC(IBGEZ, BranchIf<U>((s16)Vi<U>(Is(c)) >= 0))

// ---- flag tests and sets ----

VU_EXEC(FSAND, SetIt<U>(Imm12(c) & Status<U>()))
VU_EXEC(FSOR, SetIt<U>((Imm12(c) | Status<U>()) & 0xfff))
VU_EXEC(FSEQ, SetIt<U>(Status<U>() == Imm12(c)))
// The sticky bits come from imm12; Status changes when the slot FSSET issues retires.
VU_EXEC(FSSET, (Vu<U>().StagedStatus = (Imm12(c) & 0xfc0) | (Status<U>() & 0x3f)))
VU_EXEC(FMAND, SetIt<U>(Vi<U>(Is(c)) & Mac<U>()))
VU_EXEC(FMOR, SetIt<U>(Vi<U>(Is(c)) | Mac<U>()))
VU_EXEC(FMEQ, SetIt<U>(Vi<U>(Is(c)) == Mac<U>()))
VU_EXEC(FCAND, (Vi<U>(1) = (Clip<U>() & Imm24(c)) != 0))
VU_EXEC(FCOR, (Vi<U>(1) = ((Clip<U>() | Imm24(c)) & 0xffffff) == 0xffffff))
VU_EXEC(FCEQ, (Vi<U>(1) = ((Clip<U>() ^ Imm24(c)) & 0xffffff) == 0))
// Clip changes at once, and again (to the same value) when FCSET's slot retires.
VU_EXEC(FCSET, (Clip<U>() = Vu<U>().StagedClip = Imm24(c)))
VU_EXEC(FCGET, SetIt<U>(Clip<U>() & 0xfff))

#define VU_INSTANTIATE(name)                                                                       \
    template void vuExec##name<0>();                                                               \
    template void vuExec##name<1>();
#define VU_LOWER_HERE(X)                                                                           \
    X(IADD)                                                                                        \
    X(ISUB)                                                                                        \
    X(IAND) X(IOR) X(IADDI) X(IADDIU) X(ISUBIU) X(MOVE) X(MR32) X(MTIR) X(MFIR) X(MFP) X(RNEXT)    \
        X(RGET) X(RINIT) X(RXOR) X(XITOP) X(WAITQ) X(WAITP) X(LQ) X(SQ) X(ILW) X(ISW) X(ILWR)      \
            X(ISWR) X(LQI) X(SQI) X(LQD) X(SQD) X(B) X(BAL) X(JR) X(JALR) X(IBEQ) X(IBNE) X(IBLTZ) \
                X(IBGTZ) X(IBLEZ) X(IBGEZ) X(FSAND) X(FSOR) X(FSEQ) X(FSSET) X(FMAND) X(FMOR)      \
                    X(FMEQ) X(FCAND) X(FCOR) X(FCEQ) X(FCSET) X(FCGET)
VU_LOWER_HERE(VU_INSTANTIATE)
// VU1's own XTOP and XGKICK (VU0's are the specialisations above).
template void vuExecXTOP<1>();
template void vuExecXGKICK<1>();
