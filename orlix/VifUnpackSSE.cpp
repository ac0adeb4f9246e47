// The VIF unpack's SSE code generator: the per-format expansions of one element, the store
// (plain or masked against the MODE 0 mask tables), and the 256 routines that the
// interpreter loops call, generated once per process into a write-protected reserve.

#include "VifUnpackSSE.h"

#include "System/SysHostMemory.h"

#include "emitter/CpuDetect.h"
#include "emitter/LaneBlend.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"

#include <cstring>
#include <memory>

namespace {
bool HasSse41() {
    return HostCpu.Features1.hasSSE41 != 0;
}

// Room one routine may take; the longest (a masked V4-5 without SSE4.1) is about 90 bytes.
const uptr RoutineHeadroom = 256;
const uptr SseReserveBytes = 0x10000;
} // namespace

VifUnpackSSE_Base::VifUnpackSSE_Base()
    : usn(false), doMask(false), dstDisp(0), srcDisp(0), workReg(xmm1), destReg(xmm0) {}

void VifUnpackSSE_Base::xUnpack(int format) {
    typedef void (VifUnpackSSE_Base::*Expansion)();
    // By format; the three formats without elements have none.
    static const Expansion expansions[16] = {
        &VifUnpackSSE_Base::EmitS32,   &VifUnpackSSE_Base::EmitS16,
        &VifUnpackSSE_Base::EmitS8,    nullptr,
        &VifUnpackSSE_Base::EmitV2_32, &VifUnpackSSE_Base::EmitV2_16,
        &VifUnpackSSE_Base::EmitV2_8,  nullptr,
        &VifUnpackSSE_Base::EmitV3_32, &VifUnpackSSE_Base::EmitV3_16,
        &VifUnpackSSE_Base::EmitV3_8,  nullptr,
        &VifUnpackSSE_Base::EmitV4_32, &VifUnpackSSE_Base::EmitV4_16,
        &VifUnpackSSE_Base::EmitV4_8,  &VifUnpackSSE_Base::EmitV4_5,
    };
    if (format < 0 || format > 15) return;
    if (!expansions[format]) {
        pxOnAssert(
            AssertionOrigin(pxWIDEN(__FILE__), __LINE__, "VifUnpackSSE_Base::xUnpack", L"false"),
            wxString::Format(L"Vpu/Vif - Invalid Unpack! [%d]", format));
        return;
    }
    (this->*expansions[format])();
}

void VifUnpackSSE_Base::EmitStore() {
    if (IsPlainStore())
        xMovpsStore(xMOVAPS, Dest(), destReg);
    else
        EmitMaskedStore(destReg);
}

void VifUnpackSSE_Base::EmitShiftRight(const xRegisterSSE& reg, int count) {
    xXmmShiftImm(usn ? xPSRL.D : xPSRA.D, reg, (u8)count);
}

void VifUnpackSSE_Base::EmitExtendBytes(const xRegisterSSE& reg) {
    xPmovExtendBdMem(usn ? xPMOVZX : xPMOVSX, reg, Source());
}

void VifUnpackSSE_Base::EmitExtendWords(const xRegisterSSE& reg) {
    xPmovExtendWdMem(usn ? xPMOVZX : xPMOVSX, reg, Source());
}

void VifUnpackSSE_Base::LoadScalar(const xRegisterSSE& reg) {
    xSimdOpRegMem(xOp::MOVSS_LOAD, reg, Source());
}

void VifUnpackSSE_Base::LoadVector(const xRegisterSSE& reg) {
    xMovpsLoad(xMOVUPS, reg, Source());
}

void VifUnpackSSE_Base::WidenBytes(const xRegisterSSE& reg) {
    xSimdOpRegReg(xOp::PUNPCKLBW, reg, reg);
    xSimdOpRegReg(xOp::PUNPCKLWD, reg, reg);
    EmitShiftRight(reg, 24);
}

void VifUnpackSSE_Base::WidenWords(const xRegisterSSE& reg) {
    xSimdOpRegReg(xOp::PUNPCKLWD, reg, reg);
    EmitShiftRight(reg, 16);
}

void VifUnpackSSE_Base::Broadcast(const xRegisterSSE& to, const xRegisterSSE& from, u8 order) {
    xSimdOpRegRegImm(xOp::PSHUFD, to, from, order);
}

void VifUnpackSSE_Base::EmitS32() {
    LoadScalar(workReg);
    Broadcast(destReg, workReg, 0x00);
}

void VifUnpackSSE_Base::EmitS16() {
    if (HasSse41()) {
        EmitExtendWords(workReg);
    } else {
        LoadScalar(workReg);
        WidenWords(workReg);
    }
    Broadcast(destReg, workReg, 0x00);
}

void VifUnpackSSE_Base::EmitS8() {
    if (HasSse41()) {
        EmitExtendBytes(workReg);
    } else {
        LoadScalar(workReg);
        WidenBytes(workReg);
    }
    Broadcast(destReg, workReg, 0x00);
}

// The low half copied up inside the register: a second load of the element (MOVHPS from
// memory) costs a load and a merge on every write.
void VifUnpackSSE_Base::EmitV2_32() {
    LoadVector(destReg);
    xSseOpRegReg(xMOVLHPS.Opcode, destReg, destReg);
}

void VifUnpackSSE_Base::EmitV2_16() {
    if (HasSse41()) {
        EmitExtendWords(destReg);
    } else {
        LoadScalar(destReg);
        WidenWords(destReg);
    }
    Broadcast(destReg, destReg, 0x44);
}

void VifUnpackSSE_Base::EmitV2_8() {
    if (HasSse41()) {
        EmitExtendBytes(destReg);
    } else {
        LoadScalar(destReg);
        WidenBytes(destReg);
    }
    Broadcast(destReg, destReg, 0x44);
}

// V3 and V4 of one width are one expansion: V3's w is the value that follows the element.
void VifUnpackSSE_Base::EmitV3_32() {
    EmitV4_32();
}
void VifUnpackSSE_Base::EmitV3_16() {
    EmitV4_16();
}
void VifUnpackSSE_Base::EmitV3_8() {
    EmitV4_8();
}

void VifUnpackSSE_Base::EmitV4_32() {
    LoadVector(destReg);
}

void VifUnpackSSE_Base::EmitV4_16() {
    if (HasSse41()) {
        EmitExtendWords(destReg);
    } else {
        LoadVector(destReg);
        WidenWords(destReg);
    }
}

void VifUnpackSSE_Base::EmitV4_8() {
    if (HasSse41()) {
        EmitExtendBytes(destReg);
    } else {
        LoadScalar(destReg);
        WidenBytes(destReg);
    }
}

// Each 5-bit part moves into bits 3-7 of its lane: every step shifts the next part down by
// 8 - 3 = 5 bits; the last shift puts bit 15 into bit 7 of w. The final shifts keep bits
// 0-7 of every lane.
void VifUnpackSSE_Base::EmitV4_5() {
    const xRegisterSSE& w = workReg;
    const xRegisterSSE& v = destReg;
    const bool sse41 = HasSse41();
    LoadScalar(w);
    Broadcast(w, w, 0x00);
    xXmmShiftImm(xPSLL.D, w, 3);
    xMovapsRegReg(xMOVAPS, v, w);

    xXmmShiftImm(xPSRL.D, w, 8);
    xXmmShiftImm(xPSLL.D, w, 3);
    if (sse41) {
        xSimdOpRegRegImm(xOp::BLENDPS, v, w, 2);
    } else {
        xSimdOpRegReg({0xF3, 0, 0x10}, w, v); // MOVSS w, v
        xSimdOpRegReg({0xF2, 0, 0x10}, v, w); // MOVSD v, w
    }

    xXmmShiftImm(xPSRL.D, w, 8);
    xXmmShiftImm(xPSLL.D, w, 3);
    if (sse41) {
        xSimdOpRegRegImm(xOp::BLENDPS, v, w, 4);
    } else {
        xSseOpRegReg(xMOVHLPS.Opcode, w, v);
        xShufpsRegReg(v, w, 0x64);
    }

    xXmmShiftImm(xPSRL.D, w, 8);
    xXmmShiftImm(xPSLL.D, w, 7);
    mVUblendByMask(v, w, 1);

    xXmmShiftImm(xPSLL.D, v, 24);
    xXmmShiftImm(xPSRL.D, v, 24);
}

// --------------------------------------------------------------------------------------
//  The interpreter routines
// --------------------------------------------------------------------------------------

VifUnpackInterpEmitter::VifUnpackInterpEmitter(bool usnFlag, bool maskFlag, int row,
                                               const VifUnpackMaskTableRefs& masks)
    : m_row(row > 3 ? 3 : row), m_masks(masks) {
    usn = usnFlag;
    doMask = maskFlag;
}

// new = (value & data) | fill | (old & protect), one aligned store.
void VifUnpackInterpEmitter::EmitMaskedStore(const xRegisterSSE& reg) {
    const xRegisterSSE scratch(reg.Id == xmm2.Id ? xmm3.Id : xmm2.Id);
    const u32 row = (u32)m_row * 4;
    xMovpsLoad(xMOVAPS, scratch, Dest());
    xSimdOpRegMem(xOp::PAND, reg, ptr[m_masks.dataMask + row]);
    xSimdOpRegMem(xOp::PAND, scratch, ptr[m_masks.protectMask + row]);
    xSimdOpRegMem(xOp::POR, reg, ptr[m_masks.fill + row]);
    xSimdOpRegReg(xOp::POR, reg, scratch);
    xMovpsStore(xMOVAPS, Dest(), reg);
}

void vifUnpackInterpGenerateOne(bool usn, bool doMask, int row, const VifUnpackMaskTableRefs& masks,
                                VifUnpackRoutine* table, const u8* limit) {
    VifUnpackInterpEmitter emitter(usn, doMask, row, masks);
    const bool packed = HostCpu.Features1.hasSSSE3 != 0;
    for (u32 format = 0; format < 16; ++format) {
        VifUnpackRoutine& entry = table[vifUnpackSseIndex(usn, doMask, format, row)];
        entry = nullptr;
        if (vifUnpackElementSize[format] == 0) continue;
        if (!packed) CodeWritePtr = (u8*)(((uptr)CodeWritePtr + 15) & ~(uptr)15);
        // Checked before and after each routine: an overrun would run into whatever lies
        // behind the reserve (its guard page stops a routine that outgrows the headroom).
        if (CodeWritePtr + RoutineHeadroom > limit)
            throw Exception::OutOfMemory(L"VIF SSE-optimized Unpacking Functions")
                .SetDiagMsg(L"The unpack routines do not fit their code reserve.");
        u8* const start = CodeWritePtr;
        emitter.xUnpack((int)format);
        emitter.EmitStore();
        xRet();
        if (CodeWritePtr > limit)
            throw Exception::OutOfMemory(L"VIF SSE-optimized Unpacking Functions")
                .SetDiagMsg(L"An unpack routine ran past its code reserve.");
        entry = (VifUnpackRoutine)(void*)start;
    }
}

uptr vifUnpackSSEGenerateInto(const VifUnpackMaskTableRefs& masks, VifUnpackRoutine* table,
                              const u8* limit) {
    u8* const start = CodeWritePtr;
    VifUnpackRoutine made[256];
    for (int usn = 0; usn < 2; ++usn)
        for (int mask = 0; mask < 2; ++mask)
            for (int row = 0; row < 4; ++row)
                vifUnpackInterpGenerateOne(usn != 0, mask != 0, row, masks, made, limit);
    std::memcpy(table, made, sizeof(made));
    return (uptr)(CodeWritePtr - start);
}

namespace {
// Lives until the process ends and is never destroyed: a destructor run among the static
// destructors would unregister from the list of named code ranges after that list is gone.
RecompilerCacheReserve* s_sseReserve = nullptr;
} // namespace

bool vifUnpackSSEGenerated() {
    return s_sseReserve != nullptr;
}

void vifUnpackSSEGenerateAll(const VifUnpackMaskTableRefs& masks, VifUnpackRoutine* table) {
    if (s_sseReserve) return;
    if (IsDevelLogEnabled())
        DiagConsole.WriteLine(
            "Generating SSE-optimized unpacking functions for VIF interpreters...");

    // One page more than the code may use: left inaccessible, it stops an overrun.
    auto reserve = std::make_unique<RecompilerCacheReserve>(
        L"VIF SSE-optimized Unpacking Functions", __pagesize);
    reserve->SetProfilerName("iVIF-SSE");
    reserve->Reserve(SseReserveBytes + __pagesize);
    reserve->ThrowIfNotOk();
    if (!reserve->Commit())
        throw Exception::OutOfMemory(reserve->GetName())
            .SetDiagMsg(L"The unpack routines' code reserve could not be committed.");
    u8* const base = (u8*)reserve->GetPtr();
    u8* const guard = base + SseReserveBytes;
    HostMemory::Protect(guard, __pagesize, PageAccess_None());

    CodeWritePtr = base;
    const uptr bytes = vifUnpackSSEGenerateInto(masks, table, guard);

    // Executable, never written again (the guard page stays closed).
    HostMemory::Protect(base, SseReserveBytes, PageProtectionMode(true, false, true));
    s_sseReserve = reserve.release();

    if (IsDevelLogEnabled()) {
        DiagConsole.WriteLine(
            "Unpack function generation complete.  Generated function statistics:");
        DiagConsole.WriteLine(
            "Reserved buffer    : %u bytes @ 0x%08X\nx86 code generated : %u bytes\n",
            (u32)s_sseReserve->GetCommittedBytes(), (u32)(uptr)base, (u32)bytes);
    }
}
