// The register-cache forms of the memory map's 64- and 128-bit copies: through a temporary
// XMM register while no MMX code has been emitted, else a temporary MMX register, else EAX
// (64 bits); through a free XMM register, or one saved to a spill slot around the access
// (128 bits).

#include "EeRecSeams.h"
#include "HostRegHomes.h"

#include "VtlbGen.h"

namespace {

enum class WideVia { Eax, XmmTemp, XmmSpilled, MmxTemp };

WideVia s_via = WideVia::Eax;
int s_reg = -1;
// The spill slot of the 128-bit copy when every XMM register is taken.
__aligned16 u8 s_spill[16];
const int SpillRegister = 0;

void BeginWide(VtlbAccessSize size) {
    if (size == VtlbSize64) {
        if (!hostMmxUsed && hostXmmHasFree()) {
            s_via = WideVia::XmmTemp;
            s_reg = hostXmmAllocTemp(-1, 0);
        } else if (hostMmxHasFree()) {
            s_via = WideVia::MmxTemp;
            s_reg = hostMmxAlloc(HostMmxTemp, 0);
        } else {
            s_via = WideVia::Eax;
        }
        return;
    }
    if (hostXmmHasFree()) {
        s_via = WideVia::XmmTemp;
        s_reg = hostXmmAllocTemp(-1, 0);
    } else {
        // Saved ahead of the lookup and restored after the join: the value survives either path.
        s_via = WideVia::XmmSpilled;
        s_reg = SpillRegister;
        xMovpsStore(xMOVAPS, ptr[s_spill], hostXmm(s_reg));
    }
}

bool CopyWide(VtlbAccessSize size, const xIndirectOperand& dest, const xIndirectOperand& src) {
    switch (s_via) {
    case WideVia::XmmTemp:
    case WideVia::XmmSpilled:
        if (size == VtlbSize64) {
            xSimdOpRegMem(xOp::MOVQ_LOAD, hostXmm(s_reg), src);
            xSimdOpRegMem(xOp::MOVQ_STORE, hostXmm(s_reg), dest);
        } else {
            xMovpsLoad(xMOVUPS, hostXmm(s_reg), src);
            xMovpsStore(xMOVUPS, dest, hostXmm(s_reg));
        }
        break;
    case WideVia::MmxTemp:
        hostEmitMmLoadMem(s_reg, src);
        hostEmitMmStoreMem(dest, s_reg);
        hostMmxUsed = 1;
        break;
    case WideVia::Eax:
        return false;
    }
    return true;
}

void EndWide() {
    switch (s_via) {
    case WideVia::XmmTemp:
        hostXmmFree(s_reg);
        break;
    case WideVia::XmmSpilled:
        xMovpsLoad(xMOVAPS, hostXmm(s_reg), ptr[s_spill]);
        break;
    case WideVia::MmxTemp:
        hostMmxFree(s_reg);
        break;
    case WideVia::Eax:
        break;
    }
    s_via = WideVia::Eax;
    s_reg = -1;
}

} // namespace

void hostAttachMemoryMapCopies() {
    VtlbGenRegisters = {&BeginWide, &CopyWide, &EndWide, &eeLeaveMmx};
}
