// The IOP's savestate blocks: raw bytes in a fixed order, the same calls both ways.

#include "IopState.h"

#include "MemoryTypes.h"

#include "Utilities/Exceptions.h"

namespace {

// IOP memory that is not committed cannot be saved or restored; saying so keeps a state
// from silently losing its RAM.
u8* IopMemOrThrow(u32 offset) {
    if (!GuestMemory.iopMem)
        throw Exception::RuntimeError().SetBothMessages(
            L"IOP memory is not committed: its state cannot be saved or loaded.");
    return GuestMemory.iopMem + offset;
}

} // namespace

void iopFreezeCpuRegs(StateFreezeBase& state) {
    state.FreezeBytes(&iopRegs, IopCpuRegsFreezeSize);
}

void iopFreezeNextEventCycle(StateFreezeBase& state) {
    state.FreezeBytes(&iopNextEventCycle, IopCyclesFreezeSize);
}

void iopFreezeSifArea(StateFreezeBase& state) {
    state.FreezeBytes(IopMemOrThrow(IopMemOffset::Sif), IopSifFreezeSize);
}

void iopFreezeRam(StateFreezeBase& state) {
    state.FreezeBytes(IopMemOrThrow(IopMemOffset::Ram), IopRamFreezeSize);
}

void iopFreezeHwRegs(StateFreezeBase& state) {
    state.FreezeBytes(IopHwRegBlock, IopHwRegsFreezeSize);
}
