#pragma once

// The EE's system coprocessor: the Count/Compare timer, the two performance counters,
// the interrupt-enable test, and the 48-entry TLB with the way its entries reach the EE
// memory map. The interpreter handlers (MFC0, MTC0, TLBR, TLBWI, TLBWR, TLBP, ERET, EI,
// DI) are in the opcode tables.
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

#include <cstddef>

// One TLB entry: the four COP0 words as written, then what is derived from them.
struct EeTlbEntry {
    u32 PageMask;
    u32 EntryHi;
    u32 EntryLo0;
    u32 EntryLo1;
    u32 Mask;  // page size in 4 KB pages, minus 1
    u32 nMask; // ~Mask & 0xFFF
    u32 G;
    u32 ASID;
    u32 VPN2; // virtual address of the even page
    u32 PFN0; // physical address of the even page
    u32 PFN1; // physical address of the odd page
    u32 S;    // 0x80000000: the entry maps the scratchpad
};
// Saved as a raw array after the FPU registers in the "cpuRegs" savestate section.
static_assert(sizeof(EeTlbEntry) == 48, "twelve 32-bit words per TLB entry");
static_assert(offsetof(EeTlbEntry, S) == 44, "EeTlbEntry layout");

static const u32 EeTlbEntries = 48;
extern EeTlbEntry eeTlb[EeTlbEntries];

// COP0 timer and performance counter bookkeeping ("Cycles" savestate section).
extern u32 eeLastCountCycle;
extern u32 eeLastPerfCycle[2];

// Status bits (besides those in R5900.h) that COP0 reads.
namespace EeStatus {
static const u32 KSU = 3u << 3;
static const u32 IM2 = 1u << 10; // INT0: the INTC line (the same bit in Cause)
static const u32 IM3 = 1u << 11; // INT1: the DMAC line (the same bit in Cause)
static const u32 IM7 = 1u << 15;
static const u32 EDI = 1u << 17;
} // namespace EeStatus

// Status has EIE and IE set and EXL and ERL clear.
bool eeInterruptsEnabled();
// Writes Status and asks for an event test within 4 cycles.
void eeWriteCop0Status(u32 value);
// The BC0 condition: every channel selected in DMAC_PCR has its DMAC_STAT bit set.
int eeCop0Condition();

// Install or remove an entry's pages in the memory map (0-47).
void eeTlbMapEntry(u32 index);
void eeTlbUnmapEntry(u32 index);
// An entry built from the four COP0 words, its derived fields as a TLB write sets them.
EeTlbEntry eeTlbMakeEntry(u32 pageMask, u32 entryHi, u32 entryLo0, u32 entryLo1);
// Stores an entry from the four COP0 words, unmapping the old pages first.
void eeTlbWriteEntry(u32 index, u32 pageMask, u32 entryHi, u32 entryLo0, u32 entryLo1);

// Brings both performance counters up to date.
void eePerfUpdate();
// Warns of the events that PCCR selects and that the counters do not count (7 to 10).
// The interpreter's and the recompiler's writes of PCCR both end with it.
void eeCop0CheckPerfEvents();
// Brings Count up to date and raises the timer interrupt inside the Compare window.
void eeTimerTest();
