// What each VU instruction reads and writes: its pipeline class, the VF registers and
// lanes it reads and writes, the integer and special registers it reads and writes, and
// its result latency. The micro-program step plans its stalls and pipeline slots by it,
// the SuperVU recompiler its stalls, flag liveness and host registers.
//
// An analysis writes Pipe, VfWrite, VfRead0, VfRead1, ViWrite and ViRead always, the lane
// masks and Cycles only where the instruction has them, and reads nothing but Code.

#include "VUops.h"

namespace {

using namespace VuField;

// Turns a register number into its bit in ViRead or ViWrite, so register 5 gives 0x20. The same
// masks also carry the VuUse bits for ACC, Q, P, the flags and so on, which is why callers simply
// OR the two kinds together. The number must stay below 32, or the shift is undefined.
constexpr u32 Vi(u32 number) {
    return 1u << number;
}
// Lane masks run x, y, z, w from the high bit down, matching the dest field: lane 0 gives 8 and
// lane 3 gives 1.
constexpr u32 One(u32 lane) {
    return 8u >> lane;
}

// VF00 flag rules: whether a source field names VF00.
enum class Z { None, Two, S, T, One, M };

// Works out the VuUse::Vf00 bit that goes into ViRead. The bit is needed because register number 0
// in VfRead0 or VfRead1 is ambiguous: it stands for VF00 as well as for no register at all. Each
// instruction chooses its rule through its template or call arguments.
constexpr u32 Vf00(Z rule, u32 code) {
    const bool s = Fs(code) == 0, t = Ft(code) == 0;
    bool set = false;
    switch (rule) {
    case Z::None:
        set = false;
        break;
    case Z::Two:
        set = s || t;
        break;
    case Z::S:
        set = s;
        break;
    case Z::T:
        set = t;
        break;
    case Z::One:
        // Exactly one of the two fields names VF00; with both or neither the bit stays clear.
        set = s != t;
        break;
    case Z::M:
        // Here fs names VF00 and ft does not. For fs = 0 and ft = 4 the bit is set, for fs = 0 and
        // ft = 0 it is not.
        set = s && !t;
        break;
    }
    return set ? VuUse::Vf00 : 0;
}

// Common end of the helpers: it fills the six fields that every analysis must write. It leaves the
// lane masks and Cycles as they were, so a helper whose instruction has them stores them itself
// after this call.
__fi void Set(VuInstrAnalysis* r, VuPipeKind pipe, u32 vfWrite, u32 vfRead0, u32 vfRead1,
              u32 viWrite, u32 viRead) {
    r->Pipe = pipe;
    r->VfWrite = (u8)vfWrite;
    r->VfRead0 = (u8)vfRead0;
    r->VfRead1 = (u8)vfRead1;
    r->ViWrite = viWrite;
    r->ViRead = viRead;
}

// The analyses take no instruction word as an argument, so the caller must have stored it in this
// unit's Code before calling one. U selects the unit, 0 or 1, at compile time.
template <unsigned U> __fi u32 CodeOf() {
    return vuRegs[U].Code;
}

// ---- upper ----

enum class Second { Full, Broadcast, I, Q }; // the second operand
// A write to ACC with some lanes masked off keeps the old values in those lanes, which makes the
// old ACC an input. With dest 0xc, Partial reports a read of ACC; with dest 0xf it does not.
enum class Acc { No, Read, Partial };        // Partial: read only when dest leaves lanes

// Covers the arithmetic forms by compile-time choices: the kind of second operand, whether the
// result goes to ACC or fd, how ACC is read, and the VF00 rule. MulZeroCase is given only to the
// x, y and z broadcasts of MUL and MULA, since VF00 holds 0 in those lanes but 1.0 in w.
template <unsigned U, Second T, bool ToAcc, Acc A, Z Rule, bool MulZeroCase = false>
__fi void Upper(VuInstrAnalysis* r) {
    const u32 c = CodeOf<U>();
    const u32 d = Dest(c);
    // Special registers are gathered in the integer mask: the VF00 bit first, then I, Q and ACC as
    // the form needs them.
    u32 viRead = Vf00(Rule, c);
    if (T == Second::I) viRead |= VuUse::I;
    if (T == Second::Q) viRead |= VuUse::Q;
    if (A == Acc::Read || (A == Acc::Partial && d != 0xf)) viRead |= VuUse::Acc;
    // Kept in a variable because the multiply case below may drop it. For MULx with ft = 0 and
    // dest 0xf, both read0 and viRead become 0, so the instruction depends on no earlier result
    // and even the VF00 bit is cleared.
    u32 read0 = Fs(c);
    // A multiply by a zero lane of VF00 over all lanes needs nothing of fs or ACC.
    if (MulZeroCase && Ft(c) == 0 && d == 0xf) read0 = viRead = 0;
    const u32 read1 = (T == Second::Full || T == Second::Broadcast) ? Ft(c) : 0;
    // A result for ACC is reported in ViWrite with VfWrite 0; any other result names fd and leaves
    // ViWrite empty.
    Set(r, VuPipeKind::Fmac, ToAcc ? 0 : Fd(c), read0, read1, ToAcc ? VuUse::Acc : 0, viRead);
    // The dest lanes are stored for the ACC forms as well, although VfWrite is then 0.
    r->VfWriteXyzw = (u8)d;
    r->VfRead0Xyzw = (u8)d;
    if (T == Second::Full) r->VfRead1Xyzw = (u8)d;
    // A broadcast reads a single lane of ft, whatever dest says: bc = 2 gives 8 >> 2 = 2, the z
    // lane.
    if (T == Second::Broadcast) r->VfRead1Xyzw = (u8)One(Bc(c));
}

// OPMULA and OPMSUB. Both report a read of ACC: OPMSUB subtracts from it, and OPMULA writes only
// x, y and z, so the old w lane lives on.
template <unsigned U, bool ToAcc> __fi void OuterProduct(VuInstrAnalysis* r) {
    const u32 c = CodeOf<U>();
    Set(r, VuPipeKind::Fmac, ToAcc ? 0 : Fd(c), Fs(c), Ft(c), ToAcc ? VuUse::Acc : 0,
        VuUse::Acc | Vf00(Z::Two, c));
    // The outer product works on x, y and z, so the mask is fixed at 0xe and the dest field is not
    // consulted.
    r->VfWriteXyzw = r->VfRead0Xyzw = r->VfRead1Xyzw = 0xe;
}

// ITOF, FTOI, ABS; also MOVE and MR32 of the lower word (Rotate: the lanes MR32 reads).
template <unsigned U, bool Rotate = false> __fi void FsToFt(VuInstrAnalysis* r) {
    const u32 c = CodeOf<U>();
    const u32 d = Dest(c);
    // The target is ft here, not fd, and the only source is fs. Rule M therefore compares source
    // and target: the VF00 bit is set when the constant is copied or converted into another
    // register, but not when the target is VF00 itself.
    Set(r, VuPipeKind::Fmac, Ft(c), Fs(c), 0, 0, Vf00(Z::M, c));
    r->VfWriteXyzw = (u8)d;
    // MR32 fills x from y, y from z, z from w and w from x. The shift maps the first three, and
    // the w bit wraps round to x. Dest 0x9 (x and w) gives 0x4 | 0x8 = 0xc, so y and x are read.
    r->VfRead0Xyzw = (u8)(Rotate ? (d >> 1) | ((d & 1) << 3) : d);
    r->VfRead1Xyzw = 0xff;
}

// CLIP compares x, y and z of fs with the w lane of ft, hence the masks 0xe and 0x1. Clip is both
// read and written because the new judgement is shifted in below the older ones, so each CLIP
// depends on the one before.
template <unsigned U> __fi void ClipAnalysis(VuInstrAnalysis* r) {
    const u32 c = CodeOf<U>();
    Set(r, VuPipeKind::Fmac, 0, Fs(c), Ft(c), VuUse::Clip, VuUse::Clip | Vf00(Z::Two, c));
    r->VfRead0Xyzw = 0xe;
    r->VfRead1Xyzw = 0x1;
}

// Shared by NOP and undefined words. Pipe None with empty register fields means there is nothing
// to wait for and nothing that a later instruction could wait on.
__fi void Nothing(VuInstrAnalysis* r) {
    Set(r, VuPipeKind::None, 0, 0, 0, 0, 0);
}

// ---- lower ----

// Only integer and special registers.
template <unsigned U>
__fi void ViOnly(VuInstrAnalysis* r, VuPipeKind pipe, u32 viWrite, u32 viRead) {
    // Reads nothing from Code itself; the callers cut the register fields out and pass finished
    // masks. Cycles stays unwritten, so a form with a latency goes through Integer instead.
    Set(r, pipe, 0, 0, 0, viWrite, viRead);
}

// A VF write of lanes dest (LQ, MFIR, MFP, RNEXT, RGET).
template <unsigned U> __fi void VfWriteDest(VuInstrAnalysis* r, u32 viWrite, u32 viRead) {
    const u32 c = CodeOf<U>();
    // The target is ft. LQI and LQD pass their address register as both read and written, because
    // they change it as well as load through it.
    Set(r, VuPipeKind::Fmac, Ft(c), 0, 0, viWrite, viRead);
    r->VfWriteXyzw = (u8)Dest(c);
}

// A VF read of lanes dest (SQ) or of one lane fsf (MTIR, RINIT, RXOR, the EFU one-lane forms).
template <unsigned U, bool OneLane>
__fi void VfReadFs(VuInstrAnalysis* r, VuPipeKind pipe, u32 viWrite, u32 viRead) {
    // The source is fs and no VF register is written; results go to whatever viWrite names, such
    // as an integer register, R or P.
    const u32 c = CodeOf<U>();
    Set(r, pipe, 0, Fs(c), 0, viWrite, viRead);
    // The one-lane forms choose their lane by fsf, so fsf = 3 reads only w (mask 1). The others
    // read the lanes in dest.
    r->VfRead0Xyzw = (u8)(OneLane ? One(Fsf(c)) : Dest(c));
}

// DIV and RSQRT read one lane each of fs and ft, while SQRT reads ft alone and passes readsFs
// false. The result goes to Q, so it appears in ViWrite and no VF register is written.
template <unsigned U> __fi void Division(VuInstrAnalysis* r, bool readsFs, Z rule, u32 cycles) {
    const u32 c = CodeOf<U>();
    Set(r, VuPipeKind::Fdiv, 0, readsFs ? Fs(c) : 0, Ft(c), VuUse::Q, Vf00(rule, c));
    // For SQRT both the register and its mask are 0. For a DIV with fsf = 0 and ftf = 3 the masks
    // are 8 and 1: x of fs over w of ft.
    r->VfRead0Xyzw = (u8)(readsFs ? One(Fsf(c)) : 0);
    r->VfRead1Xyzw = (u8)One(Ftf(c));
    r->Cycles = cycles;
}

// The EFU functions have one source, fs, and deliver to P. VfReadFs fills in the registers and
// lanes, then the latency is added, from 10 for ESADD up to 53 for the arctangents.
template <unsigned U, bool OneLane> __fi void Elementary(VuInstrAnalysis* r, u32 cycles) {
    VfReadFs<U, OneLane>(r, VuPipeKind::Efu, VuUse::P, Vf00(Z::S, CodeOf<U>()));
    r->Cycles = cycles;
}

// Adds the latency that ViOnly leaves out: 3 for the loads ILW and ILWR, 0 for integer arithmetic,
// XTOP and XITOP. The stores ISW and ISWR produce no register result and use ViOnly directly.
template <unsigned U> __fi void Integer(VuInstrAnalysis* r, u32 viWrite, u32 viRead, u32 cycles) {
    ViOnly<U>(r, VuPipeKind::Ialu, viWrite, viRead);
    r->Cycles = cycles;
}

} // namespace

// Defines one vuAnalyze function per instruction. The word is read into c first, so the body
// passed in can cut its fields from it; the cast to void keeps bodies that ignore c free of
// warnings. The body is variadic because the preprocessor splits arguments at commas inside
// template angle brackets.
#define VU_ANALYSIS(name, ...)                                                                     \
    template <unsigned U> void vuAnalyze##name(VuInstrAnalysis* r) {                               \
        const u32 c = CodeOf<U>();                                                                 \
        (void)c;                                                                                   \
        __VA_ARGS__;                                                                               \
    }

// ---- upper: the arithmetic families ----

#define VU_UPPER_ANALYSIS_BC(NAME, ...)                                                            \
    VU_ANALYSIS(NAME##x, (Upper<U, Second::Broadcast, __VA_ARGS__>(r)))                            \
    VU_ANALYSIS(NAME##y, (Upper<U, Second::Broadcast, __VA_ARGS__>(r)))                            \
    VU_ANALYSIS(NAME##z, (Upper<U, Second::Broadcast, __VA_ARGS__>(r)))                            \
    VU_ANALYSIS(NAME##w, (Upper<U, Second::Broadcast, __VA_ARGS__>(r)))

VU_ANALYSIS(ADD, (Upper<U, Second::Full, false, Acc::No, Z::Two>(r)))
VU_ANALYSIS(SUB, (Upper<U, Second::Full, false, Acc::No, Z::Two>(r)))
VU_ANALYSIS(MUL, (Upper<U, Second::Full, false, Acc::No, Z::Two>(r)))
VU_ANALYSIS(MAX, (Upper<U, Second::Full, false, Acc::No, Z::Two>(r)))
VU_ANALYSIS(MINI, (Upper<U, Second::Full, false, Acc::No, Z::Two>(r)))
VU_ANALYSIS(MADD, (Upper<U, Second::Full, false, Acc::Read, Z::Two>(r)))
VU_ANALYSIS(MSUB, (Upper<U, Second::Full, false, Acc::Read, Z::Two>(r)))
VU_UPPER_ANALYSIS_BC(ADD, false, Acc::No, Z::Two)
VU_UPPER_ANALYSIS_BC(SUB, false, Acc::No, Z::Two)
VU_UPPER_ANALYSIS_BC(MINI, false, Acc::No, Z::Two)
VU_UPPER_ANALYSIS_BC(MAX, false, Acc::No, Z::One)
VU_UPPER_ANALYSIS_BC(MSUB, false, Acc::Read, Z::Two)
VU_ANALYSIS(MULx, (Upper<U, Second::Broadcast, false, Acc::No, Z::S, true>(r)))
VU_ANALYSIS(MULy, (Upper<U, Second::Broadcast, false, Acc::No, Z::S, true>(r)))
VU_ANALYSIS(MULz, (Upper<U, Second::Broadcast, false, Acc::No, Z::S, true>(r)))
VU_ANALYSIS(MULw, (Upper<U, Second::Broadcast, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(MADDx, (Upper<U, Second::Broadcast, false, Acc::Read, Z::M>(r)))
VU_ANALYSIS(MADDy, (Upper<U, Second::Broadcast, false, Acc::Read, Z::M>(r)))
VU_ANALYSIS(MADDz, (Upper<U, Second::Broadcast, false, Acc::Read, Z::M>(r)))
VU_ANALYSIS(MADDw, (Upper<U, Second::Broadcast, false, Acc::Read, Z::S>(r)))
VU_ANALYSIS(ADDi, (Upper<U, Second::I, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(SUBi, (Upper<U, Second::I, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(MULi, (Upper<U, Second::I, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(MAXi, (Upper<U, Second::I, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(MINIi, (Upper<U, Second::I, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(ADDq, (Upper<U, Second::Q, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(SUBq, (Upper<U, Second::Q, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(MULq, (Upper<U, Second::Q, false, Acc::No, Z::S>(r)))
VU_ANALYSIS(MADDi, (Upper<U, Second::I, false, Acc::Read, Z::S>(r)))
VU_ANALYSIS(MSUBi, (Upper<U, Second::I, false, Acc::Read, Z::S>(r)))
VU_ANALYSIS(MADDq, (Upper<U, Second::Q, false, Acc::Read, Z::S>(r)))
VU_ANALYSIS(MSUBq, (Upper<U, Second::Q, false, Acc::Read, Z::S>(r)))
VU_ANALYSIS(OPMSUB, (OuterProduct<U, false>(r)))

// ---- upper: the forms that write ACC ----

VU_ANALYSIS(ADDA, (Upper<U, Second::Full, true, Acc::Partial, Z::Two>(r)))
VU_ANALYSIS(SUBA, (Upper<U, Second::Full, true, Acc::Partial, Z::Two>(r)))
VU_ANALYSIS(MULA, (Upper<U, Second::Full, true, Acc::Partial, Z::Two>(r)))
VU_UPPER_ANALYSIS_BC(ADDA, true, Acc::Partial, Z::Two)
VU_UPPER_ANALYSIS_BC(SUBA, true, Acc::Partial, Z::Two)
VU_ANALYSIS(MULAx, (Upper<U, Second::Broadcast, true, Acc::Partial, Z::S, true>(r)))
VU_ANALYSIS(MULAy, (Upper<U, Second::Broadcast, true, Acc::Partial, Z::S, true>(r)))
VU_ANALYSIS(MULAz, (Upper<U, Second::Broadcast, true, Acc::Partial, Z::S, true>(r)))
VU_ANALYSIS(MULAw, (Upper<U, Second::Broadcast, true, Acc::Partial, Z::S>(r)))
VU_ANALYSIS(MADDA, (Upper<U, Second::Full, true, Acc::Read, Z::Two>(r)))
VU_ANALYSIS(MSUBA, (Upper<U, Second::Full, true, Acc::Read, Z::Two>(r)))
VU_UPPER_ANALYSIS_BC(MADDA, true, Acc::Read, Z::Two)
VU_UPPER_ANALYSIS_BC(MSUBA, true, Acc::Read, Z::Two)
VU_ANALYSIS(ADDAi, (Upper<U, Second::I, true, Acc::Partial, Z::S>(r)))
VU_ANALYSIS(SUBAi, (Upper<U, Second::I, true, Acc::Partial, Z::S>(r)))
VU_ANALYSIS(MULAi, (Upper<U, Second::I, true, Acc::Partial, Z::S>(r)))
VU_ANALYSIS(ADDAq, (Upper<U, Second::Q, true, Acc::Partial, Z::S>(r)))
VU_ANALYSIS(SUBAq, (Upper<U, Second::Q, true, Acc::Partial, Z::S>(r)))
VU_ANALYSIS(MULAq, (Upper<U, Second::Q, true, Acc::Partial, Z::S>(r)))
VU_ANALYSIS(MADDAi, (Upper<U, Second::I, true, Acc::Read, Z::S>(r)))
VU_ANALYSIS(MSUBAi, (Upper<U, Second::I, true, Acc::Read, Z::S>(r)))
VU_ANALYSIS(MADDAq, (Upper<U, Second::Q, true, Acc::Read, Z::S>(r)))
VU_ANALYSIS(MSUBAq, (Upper<U, Second::Q, true, Acc::Read, Z::S>(r)))
VU_ANALYSIS(OPMULA, (OuterProduct<U, true>(r)))

// ---- upper: the rest ----

VU_ANALYSIS(ITOF0, (FsToFt<U>(r)))
VU_ANALYSIS(ITOF4, (FsToFt<U>(r)))
VU_ANALYSIS(ITOF12, (FsToFt<U>(r)))
VU_ANALYSIS(ITOF15, (FsToFt<U>(r)))
VU_ANALYSIS(FTOI0, (FsToFt<U>(r)))
VU_ANALYSIS(FTOI4, (FsToFt<U>(r)))
VU_ANALYSIS(FTOI12, (FsToFt<U>(r)))
VU_ANALYSIS(FTOI15, (FsToFt<U>(r)))
VU_ANALYSIS(ABS, (FsToFt<U>(r)))
VU_ANALYSIS(CLIP, (ClipAnalysis<U>(r)))
VU_ANALYSIS(NOP, Nothing(r))

// ---- lower: loads, stores and moves ----

VU_ANALYSIS(LQ, (VfWriteDest<U>(r, 0, Vi(Is(c)))))
VU_ANALYSIS(LQI, (VfWriteDest<U>(r, Vi(Is(c)), Vi(Is(c)))))
VU_ANALYSIS(LQD, (VfWriteDest<U>(r, Vi(Is(c)), Vi(Is(c)))))
VU_ANALYSIS(SQ, (VfReadFs<U, false>(r, VuPipeKind::Fmac, 0, Vi(It(c)))))
VU_ANALYSIS(SQI, (VfReadFs<U, false>(r, VuPipeKind::Fmac, Vi(It(c)), Vi(It(c)))))
VU_ANALYSIS(SQD, (VfReadFs<U, false>(r, VuPipeKind::Fmac, Vi(It(c)), Vi(It(c)))))
VU_ANALYSIS(MOVE, (FsToFt<U>(r)))
VU_ANALYSIS(MR32, (FsToFt<U, true>(r)))
VU_ANALYSIS(MTIR, (VfReadFs<U, true>(r, VuPipeKind::Fmac, Vi(It(c)), Vf00(Z::S, c))))
VU_ANALYSIS(MFIR, (VfWriteDest<U>(r, 0, Vi(Is(c)))))
VU_ANALYSIS(MFP, (VfWriteDest<U>(r, 0, VuUse::P)))
VU_ANALYSIS(RNEXT, (VfWriteDest<U>(r, VuUse::R, VuUse::R)))
VU_ANALYSIS(RGET, (VfWriteDest<U>(r, 0, VuUse::R)))
VU_ANALYSIS(RINIT, (VfReadFs<U, true>(r, VuPipeKind::Fmac, VuUse::R, Vf00(Z::S, c))))
VU_ANALYSIS(RXOR, (VfReadFs<U, true>(r, VuPipeKind::Fmac, VuUse::R, VuUse::R | Vf00(Z::S, c))))

// ---- lower: flags ----

VU_ANALYSIS(FCEQ, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(1), VuUse::Clip)))
VU_ANALYSIS(FCAND, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(1), VuUse::Clip)))
VU_ANALYSIS(FCOR, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(1), VuUse::Clip)))
VU_ANALYSIS(FCSET, (ViOnly<U>(r, VuPipeKind::Fmac, VuUse::Clip, 0)))
VU_ANALYSIS(FCGET, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(It(c)), VuUse::Clip)))
VU_ANALYSIS(FSEQ, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(It(c)), VuUse::Status)))
VU_ANALYSIS(FSAND, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(It(c)), VuUse::Status)))
VU_ANALYSIS(FSOR, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(It(c)), VuUse::Status)))
VU_ANALYSIS(FSSET, (ViOnly<U>(r, VuPipeKind::Fmac, VuUse::Status, 0)))
VU_ANALYSIS(FMEQ, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(It(c)), Vi(Is(c)) | VuUse::Mac)))
VU_ANALYSIS(FMAND, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(It(c)), Vi(Is(c)) | VuUse::Mac)))
VU_ANALYSIS(FMOR, (ViOnly<U>(r, VuPipeKind::Fmac, Vi(It(c)), Vi(Is(c)) | VuUse::Mac)))

// ---- lower: FDIV and EFU ----

VU_ANALYSIS(DIV, (Division<U>(r, true, Z::Two, 6)))
VU_ANALYSIS(SQRT, (Division<U>(r, false, Z::T, 6)))
VU_ANALYSIS(RSQRT, (Division<U>(r, true, Z::Two, 12)))
VU_ANALYSIS(WAITQ, (ViOnly<U>(r, VuPipeKind::Fdiv, 0, 0)))
VU_ANALYSIS(ESADD, (Elementary<U, false>(r, 10)))
VU_ANALYSIS(ERSADD, (Elementary<U, false>(r, 17)))
VU_ANALYSIS(ELENG, (Elementary<U, false>(r, 17)))
VU_ANALYSIS(ERLENG, (Elementary<U, false>(r, 23)))
VU_ANALYSIS(EATANxy, (Elementary<U, false>(r, 53)))
VU_ANALYSIS(EATANxz, (Elementary<U, false>(r, 53)))
VU_ANALYSIS(ESUM, (Elementary<U, false>(r, 11)))
VU_ANALYSIS(ERCPR, (Elementary<U, true>(r, 11)))
VU_ANALYSIS(ESQRT, (Elementary<U, true>(r, 11)))
VU_ANALYSIS(ERSQRT, (Elementary<U, true>(r, 17)))
VU_ANALYSIS(ESIN, (Elementary<U, true>(r, 28)))
VU_ANALYSIS(EATAN, (Elementary<U, true>(r, 53)))
VU_ANALYSIS(EEXP, (Elementary<U, true>(r, 43)))
VU_ANALYSIS(WAITP, (ViOnly<U>(r, VuPipeKind::Efu, 0, 0)))

// ---- lower: integer unit ----

VU_ANALYSIS(ILW, (Integer<U>(r, Vi(It(c)), Vi(Is(c)), 3)))
VU_ANALYSIS(ILWR, (Integer<U>(r, Vi(It(c)), Vi(Is(c)), 3)))
VU_ANALYSIS(ISW, (ViOnly<U>(r, VuPipeKind::Ialu, 0, Vi(It(c)) | Vi(Is(c)))))
VU_ANALYSIS(ISWR, (ViOnly<U>(r, VuPipeKind::Ialu, 0, Vi(It(c)) | Vi(Is(c)))))
VU_ANALYSIS(IADDIU, (Integer<U>(r, Vi(It(c)), Vi(Is(c)), 0)))
VU_ANALYSIS(ISUBIU, (Integer<U>(r, Vi(It(c)), Vi(Is(c)), 0)))
VU_ANALYSIS(IADDI, (Integer<U>(r, Vi(It(c)), Vi(Is(c)), 0)))
VU_ANALYSIS(IADD, (Integer<U>(r, Vi(Id(c)), Vi(It(c)) | Vi(Is(c)), 0)))
VU_ANALYSIS(ISUB, (Integer<U>(r, Vi(Id(c)), Vi(It(c)) | Vi(Is(c)), 0)))
VU_ANALYSIS(IAND, (Integer<U>(r, Vi(Id(c)), Vi(It(c)) | Vi(Is(c)), 0)))
VU_ANALYSIS(IOR, (Integer<U>(r, Vi(Id(c)), Vi(It(c)) | Vi(Is(c)), 0)))
VU_ANALYSIS(XTOP, (Integer<U>(r, Vi(It(c)), 0, 0)))
VU_ANALYSIS(XITOP, (Integer<U>(r, Vi(It(c)), 0, 0)))
VU_ANALYSIS(XGKICK, (ViOnly<U>(r, VuPipeKind::Xgkick, 0, Vi(Is(c)))))

// ---- lower: branches ----

VU_ANALYSIS(B, (ViOnly<U>(r, VuPipeKind::Branch, 0, 0)))
VU_ANALYSIS(BAL, (ViOnly<U>(r, VuPipeKind::Branch, Vi(It(c)), 0)))
VU_ANALYSIS(JR, (ViOnly<U>(r, VuPipeKind::Branch, 0, Vi(Is(c)))))
VU_ANALYSIS(JALR, (ViOnly<U>(r, VuPipeKind::Branch, Vi(It(c)), Vi(Is(c)))))
VU_ANALYSIS(IBEQ, (ViOnly<U>(r, VuPipeKind::Branch, 0, Vi(It(c)) | Vi(Is(c)))))
VU_ANALYSIS(IBNE, (ViOnly<U>(r, VuPipeKind::Branch, 0, Vi(It(c)) | Vi(Is(c)))))
VU_ANALYSIS(IBLTZ, (ViOnly<U>(r, VuPipeKind::Branch, 0, Vi(Is(c)))))
VU_ANALYSIS(IBGTZ, (ViOnly<U>(r, VuPipeKind::Branch, 0, Vi(Is(c)))))
VU_ANALYSIS(IBLEZ, (ViOnly<U>(r, VuPipeKind::Branch, 0, Vi(Is(c)))))
VU_ANALYSIS(IBGEZ, (ViOnly<U>(r, VuPipeKind::Branch, 0, Vi(Is(c)))))

// An undefined word reads, writes and issues nothing: no stall or slot follows from it.
template <unsigned U> void vuUnknownOp(VuInstrAnalysis* r) {
    // Never looks at Code, so the contents of the undefined word cannot matter. Lane masks and
    // Cycles keep whatever the record held before.
    Nothing(r);
}

// The template bodies exist only in this source file, so code elsewhere can link to them only if
// both units' versions are instantiated here.
#define VU_INSTANTIATE(name)                                                                       \
    template void vuAnalyze##name<0>(VuInstrAnalysis*);                                            \
    template void vuAnalyze##name<1>(VuInstrAnalysis*);
// The operation lists drive the instantiation, so an instruction added to one of them also needs a
// VU_ANALYSIS line above, or this does not compile.
VU_UPPER_OPS(VU_INSTANTIATE)
VU_LOWER_OPS(VU_INSTANTIATE)
template void vuUnknownOp<0>(VuInstrAnalysis*);
// The fallback lacks the vuAnalyze prefix that the macro adds, so it is instantiated by hand for
// each unit.
template void vuUnknownOp<1>(VuInstrAnalysis*);
