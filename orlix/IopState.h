#pragma once

// The IOP core's and memory map's savestate blocks. Each function serves both directions
// of the stream; the savestate unit places them in their sections.

#include "IopCore.h"
#include "IopMem.h"

#include "System/SaveState.h"

// The register file whole, in "cpuRegs" after the EE registers.
static const u32 IopCpuRegsFreezeSize = 792;
static_assert(IopCpuRegsFreezeSize == sizeof(IopCoreRegs), "the saved register file");
void iopFreezeCpuRegs(StateFreezeBase& state);

// iopNextEventCycle, in "Cycles" after the EE's owed, last-sync and next-event values.
static const u32 IopCyclesFreezeSize = 4;
static_assert(IopCyclesFreezeSize == sizeof(iopNextEventCycle), "the saved next event cycle");
void iopFreezeNextEventCycle(StateFreezeBase& state);

// The 256-byte SIF area, first in "IOP-Subsystems".
static const u32 IopSifFreezeSize = 256;
static_assert(IopSifFreezeSize == IopSifAreaSize, "the saved SIF area");
void iopFreezeSifArea(StateFreezeBase& state);

// The archive members: IOP RAM (2 MB) as "iopMemory.bin", the hardware block (64 KB) as
// "iopHwRegs.bin".
static const u32 IopRamFreezeSize = 0x200000;
static const u32 IopHwRegsFreezeSize = 0x10000;
static_assert(IopRamFreezeSize == IopRamSize && IopHwRegsFreezeSize == IopHwRegBlockSize,
              "the archive members");
void iopFreezeRam(StateFreezeBase& state);
void iopFreezeHwRegs(StateFreezeBase& state);
