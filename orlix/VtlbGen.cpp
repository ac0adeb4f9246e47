// Generated access code of the EE memory map: the handler dispatchers (built once per
// process) and the lookup, direct, dynamic and constant-address forms that the EE
// recompiler emits for loads and stores.

#include "VtlbGen.h"

#include "Hw.h"
#include "System/Config.h"

#include "emitter/CodeBuffer.h"

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"

#include <cstring>
#include <memory>

// The dispatchers: one 64-byte slot per (direction, size) in one page of code, built once
// per process and kept (recompiled code jumps into it).
static const u32 DispatcherSlotBytes = 64;
static const u32 DispatcherPageBytes = 4096;
static xCodeBuffer* s_dispatchers = nullptr;

static_assert(VtlbDirectionCount * VtlbSizeCount * DispatcherSlotBytes <= DispatcherPageBytes,
              "dispatchers fit one page");

VtlbGenRegisterHooks VtlbGenRegisters = {};

const u8* VtlbGetDispatcher(VtlbDirection dir, VtlbAccessSize size) {
    if (!s_dispatchers) return nullptr;
    return s_dispatchers->GetPtr() + (dir * VtlbSizeCount + size) * DispatcherSlotBytes;
}

// Emits at CodeWritePtr: MOVZX EAX, AL; SUB ECX, 0x80000000; SUB ECX, EAX;
// CALL [EAX*4 + &VtlbHandlerTable[size][dir][0]]; JMP EBX.
static void VtlbGenDispatcher(VtlbDirection dir, VtlbAccessSize size) {
    xMovExtendReg8(xMOVZX, eax, al);
    xAluRegImm(xSUB, ecx, static_cast<s32>(VtlbHandlerFlag));
    xAluRegReg(xSUB, ecx, eax);
    xCallOrJmpMem(xCALL,
                  ptr32[eax * 4 + static_cast<const void*>(&VtlbHandlerTable[size][dir][0])]);
    xJmpReg(ebx);
}

void VtlbInitDispatchers() {
    if (s_dispatchers) return;

    // Throws Exception::OutOfMemory or Exception::RuntimeError when the host refuses.
    std::unique_ptr<xCodeBuffer> buffer = std::make_unique<xCodeBuffer>(DispatcherPageBytes);
    buffer->SetProtection(true, false);
    u8* const page = buffer->GetPtr();
    std::memset(page, 0xCC, DispatcherPageBytes);

    u8* const savedWritePtr = CodeWritePtr;
    for (int dir = 0; dir < VtlbDirectionCount; ++dir) {
        for (int size = 0; size < VtlbSizeCount; ++size) {
            CodeWritePtr = page + (dir * VtlbSizeCount + size) * DispatcherSlotBytes;
            VtlbGenDispatcher(static_cast<VtlbDirection>(dir), static_cast<VtlbAccessSize>(size));
        }
    }
    CodeWritePtr = savedWritePtr;

    buffer->SetProtection(false, true);
    s_dispatchers = buffer.release();
}

// --------------------------------------------------------------------------------------
//  Lookup and direct forms
// --------------------------------------------------------------------------------------

// Generated code embeds the table's address; without a table it would read address 0.
static void VtlbRequireLut() {
    if (!VtlbLut)
        throw Exception::RuntimeError().SetDiagMsg(L"The memory-map table does not exist: "
                                                   L"VtlbInit must run before code is generated.");
}

u32* VtlbGenLookup() {
    VtlbRequireLut();
    xMovRegReg(eax, ecx);
    xShiftRegImm(xSHR, eax, VtlbPageBits);
    xMovMemToReg(eax, ptr32[eax * 4 + static_cast<const void*>(VtlbLut)]);
    xMovRegImm(ebx, static_cast<s32>(0xCDCDCDCD));
    u32* placeholder = reinterpret_cast<u32*>(CodeWritePtr) - 1;
    xAluRegReg(xADD, ecx, eax);
    return placeholder;
}

void VtlbGenJumpToHandler(VtlbAccessSize size, VtlbDirection dir) {
    const u8* target = VtlbGetDispatcher(dir, size);
    // A jump to no dispatcher would send every handler access of the block into the void.
    if (!target)
        throw Exception::RuntimeError().SetDiagMsg(L"The memory-map dispatchers do not exist yet: "
                                                   L"VtlbInit must run before code is generated.");
    xJccTo(xcc_S, target);
}

static void VtlbGenExtendEax(VtlbAccessSize size, bool sign) {
    const xImplMovExtend& op = sign ? xMOVSX : xMOVZX;
    if (size == VtlbSize8)
        xMovExtendReg8(op, eax, al);
    else if (size == VtlbSize16)
        xMovExtendReg16(op, eax, ax);
}

// A load of 8, 16 or 32 bits from `mem` into EAX, extended as asked.
static void VtlbGenLoadEax(VtlbAccessSize size, bool sign, const xIndirectOperand& mem) {
    const xImplMovExtend& op = sign ? xMOVSX : xMOVZX;
    switch (size) {
    case VtlbSize8:
        xMovExtendMem8(op, eax, mem.WithWidthOf(xOperandWidth(xWidth8)));
        break;
    case VtlbSize16:
        xMovExtendMem16(op, eax, mem.WithWidthOf(xOperandWidth(xWidth16)));
        break;
    case VtlbSize32:
        xMovMemToReg(eax, mem.WithWidthOf(xOperandWidth(xWidth32)));
        break;
    default:
        pxFailRel(L"wide loads go through VtlbGenCopy");
        break;
    }
}

// A store of DL, DX or EDX to `mem`.
static void VtlbGenStoreEdx(VtlbAccessSize size, const xIndirectOperand& mem) {
    switch (size) {
    case VtlbSize8:
        xMovRegToMem(mem.WithWidthOf(xOperandWidth(xWidth8)), dl);
        break;
    case VtlbSize16:
        xMovRegToMem(mem.WithWidthOf(xOperandWidth(xWidth16)), dx);
        break;
    case VtlbSize32:
        xMovRegToMem(mem.WithWidthOf(xOperandWidth(xWidth32)), edx);
        break;
    default:
        pxFailRel(L"wide stores go through VtlbGenCopy");
        break;
    }
}

static void VtlbGenCopyWords(const xIndirectOperand& dest, const xIndirectOperand& src, int words) {
    for (int i = 0; i < words; ++i) {
        xMovMemToReg(eax, src.WithWidthOf(xOperandWidth(xWidth32)) + i * 4);
        xMovRegToMem(dest.WithWidthOf(xOperandWidth(xWidth32)) + i * 4, eax);
    }
}

// The wide copy inside an access whose register VtlbGenBeginWide already took.
static void VtlbGenCopyTaken(VtlbAccessSize size, const xIndirectOperand& dest,
                             const xIndirectOperand& src) {
    if (!VtlbGenRegisters.CopyWide || !VtlbGenRegisters.CopyWide(size, dest, src))
        VtlbGenCopyWords(dest, src, size == VtlbSize64 ? 2 : 4);
}

static void VtlbGenBeginWide(VtlbAccessSize size) {
    if (size >= VtlbSize64 && VtlbGenRegisters.BeginWide) VtlbGenRegisters.BeginWide(size);
}

static void VtlbGenEndWide(VtlbAccessSize size) {
    if (size >= VtlbSize64 && VtlbGenRegisters.EndWide) VtlbGenRegisters.EndWide();
}

static void VtlbGenLeaveMmx() {
    if (VtlbGenRegisters.LeaveMmx) VtlbGenRegisters.LeaveMmx();
}

static void VtlbGenCopyWide(VtlbAccessSize size, const xIndirectOperand& dest,
                            const xIndirectOperand& src) {
    VtlbGenBeginWide(size);
    VtlbGenCopyTaken(size, dest, src);
    VtlbGenEndWide(size);
}

static void VtlbGenDirectReadTaken(VtlbAccessSize size, bool sign) {
    if (size >= VtlbSize64)
        VtlbGenCopyTaken(size, ptr[edx], ptr[ecx]);
    else
        VtlbGenLoadEax(size, sign, ptr[ecx]);
}

static void VtlbGenDirectWriteTaken(VtlbAccessSize size) {
    if (size >= VtlbSize64)
        VtlbGenCopyTaken(size, ptr[ecx], ptr[edx]);
    else
        VtlbGenStoreEdx(size, ptr[ecx]);
}

void VtlbGenDirectRead(VtlbAccessSize size, bool sign) {
    VtlbGenBeginWide(size);
    VtlbGenDirectReadTaken(size, sign);
    VtlbGenEndWide(size);
}

void VtlbGenDirectWrite(VtlbAccessSize size) {
    VtlbGenBeginWide(size);
    VtlbGenDirectWriteTaken(size);
    VtlbGenEndWide(size);
}

// --------------------------------------------------------------------------------------
//  Dynamic forms
// --------------------------------------------------------------------------------------

static void VtlbGenDynamicAccess(VtlbAccessSize size, VtlbDirection dir, bool sign) {
    VtlbRequireLut();
    VtlbGenBeginWide(size);
    // The handler path calls C++: no MMX state may be live there.
    VtlbGenLeaveMmx();
    u32* join = VtlbGenLookup();
    VtlbGenJumpToHandler(size, dir);
    if (dir == VtlbRead)
        VtlbGenDirectReadTaken(size, sign);
    else
        VtlbGenDirectWriteTaken(size);
    // The placeholder sits at any byte offset in the code: no typed store.
    const u32 joinAddr = static_cast<u32>(reinterpret_cast<uptr>(CodeWritePtr));
    std::memcpy(join, &joinAddr, sizeof(joinAddr));
    VtlbGenEndWide(size);
}

void VtlbGenDynamicRead(VtlbAccessSize size, bool sign) {
    pxAssert(size <= VtlbSize32);
    VtlbGenDynamicAccess(size, VtlbRead, sign);
    // The handler path returns the value unextended.
    VtlbGenExtendEax(size, sign);
}

void VtlbGenDynamicReadWide(VtlbAccessSize size) {
    pxAssert(size >= VtlbSize64);
    VtlbGenDynamicAccess(size, VtlbRead, false);
}

void VtlbGenDynamicWrite(VtlbAccessSize size) {
    VtlbGenDynamicAccess(size, VtlbWrite, false);
}

// --------------------------------------------------------------------------------------
//  Constant-address forms
// --------------------------------------------------------------------------------------

namespace {

// What a guest address resolves to at compile time.
struct VtlbConstTarget {
    bool direct;
    void* host;    // direct: the host address
    u32 paddr;     // handler: the physical address it receives
    void* handler; // handler: the function
};

VtlbConstTarget VtlbResolveConst(u32 addr, VtlbAccessSize size, VtlbDirection dir) {
    VtlbRequireLut();
    const u32 entry = VtlbLut[addr >> VtlbPageBits];
    const uptr p = addr + entry;
    if (VtlbIsHostAddress(p)) return {true, reinterpret_cast<void*>(p), 0, nullptr};
    return {false, nullptr, VtlbHandlerPhysAddr(p, entry),
            VtlbHandlerTable[size][dir][VtlbEntryHandlerId(entry)]};
}

void VtlbGenCallConstHandler(const VtlbConstTarget& target) {
    VtlbGenLeaveMmx();
    xMovRegImm(ecx, static_cast<s32>(target.paddr));
    xCallRel32(target.handler);
}

// With the IntcStat speed option off, polling INTC_STAT needs no handler: read the host
// copy directly. With it on, the handler must see every poll.
bool VtlbReadsIntcStatDirectly(const VtlbConstTarget& target, VtlbAccessSize size) {
    return !target.direct && size == VtlbSize32 && target.paddr == EeHwAddr::IntcStat &&
           !EmuConfig.Speedhacks.IntcStat;
}

} // namespace

void VtlbGenConstRead(VtlbAccessSize size, bool sign, u32 addr) {
    pxAssert(size <= VtlbSize32);
    const VtlbConstTarget target = VtlbResolveConst(addr, size, VtlbRead);
    if (target.direct) {
        VtlbGenLoadEax(size, sign, ptr[target.host]);
    } else if (VtlbReadsIntcStatDirectly(target, size)) {
        xMovMemToReg(eax, ptr32[&eeHwReg32(EeHwAddr::IntcStat)]);
    } else {
        VtlbGenCallConstHandler(target);
        VtlbGenExtendEax(size, sign);
    }
}

void VtlbGenConstRead128(VtlbAccessSize size, u32 addr) {
    pxAssert(size >= VtlbSize64);
    const VtlbConstTarget target = VtlbResolveConst(addr, size, VtlbRead);
    if (target.direct)
        VtlbGenCopyWide(size, ptr[edx], ptr[target.host]);
    else
        VtlbGenCallConstHandler(target);
}

void VtlbGenConstWrite(VtlbAccessSize size, u32 addr) {
    const VtlbConstTarget target = VtlbResolveConst(addr, size, VtlbWrite);
    if (!target.direct)
        VtlbGenCallConstHandler(target);
    else if (size >= VtlbSize64)
        VtlbGenCopyWide(size, ptr[target.host], ptr[edx]);
    else
        VtlbGenStoreEdx(size, ptr[target.host]);
}

// --------------------------------------------------------------------------------------
//  Copies
// --------------------------------------------------------------------------------------

void VtlbGenCopy64(const xIndirectOperand& dest, const xIndirectOperand& src) {
    VtlbGenCopyWide(VtlbSize64, dest, src);
}

void VtlbGenCopy128(const xIndirectOperand& dest, const xIndirectOperand& src) {
    VtlbGenCopyWide(VtlbSize128, dest, src);
}
