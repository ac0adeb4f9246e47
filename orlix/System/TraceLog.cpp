/*
 * Defines the console and trace sources from constant descriptors and turns a trace call into one
 * line of the log file. A call passes IsActive, which combines the source's own flag with the
 * filters in EmuConfig, then Write and WriteV, which gather prefix and text in one buffer, and
 * ends in DoWrite, which appends the line to emuLog. The pack constructors bind descriptors to a
 * processor and a sub-group, which between them choose the filter bits, the registers shown in the
 * prefix and the category. GetAllTraceLogSources hands out these same objects, so a flag changed
 * through it counts from the next IsActive.
 */
#include "System/TraceLog.h"

#include "IopCore.h"
#include "R5900.h"
#include "System/Config.h"

#include "Utilities/StringFormat.h"

#include <cstdio>

// --------------------------------------------------------------------------------------
//  Descriptors: one per source, in listing order.
// --------------------------------------------------------------------------------------

namespace {

// The first string of a descriptor ends the key its setting is stored under, so changing it
// detaches what users have saved. Prefix is read by SysTraceLog_Cpu::ApplyPrefix, which console
// sources do not have, so they leave it null.
const TraceLogDescriptor TLD_ELF = {
    L"ELF", L"ELF", L"Dumps detailed information for PS2 executables (ELFs).", nullptr};
const TraceLogDescriptor TLD_eeRecPerf = {
    L"EErecPerf", L"EErec Performance",
    L"Logs manual protection, split blocks, and other things that might impact performance.",
    nullptr};
const TraceLogDescriptor TLD_eeConsole = {
    L"EEout", L"EE Console", L"Shows the game developer's logging text (EE processor)", nullptr};
const TraceLogDescriptor TLD_iopConsole = {
    L"IOPout", L"IOP Console", L"Shows the game developer's logging text (IOP processor)", nullptr};
const TraceLogDescriptor TLD_deci2 = {L"DECI2", L"DECI2 Console",
                                      L"Shows DECI2 debugging logs (EE processor)", nullptr};

// With a null description HasDescription returns false and GetDescription gives an empty string.
const TraceLogDescriptor TLD_SIF = {L"SIF", L"SIF (EE <-> IOP)", nullptr, "SIF"};

// Short names need to be unique only within a category: the IOP has a "Bios" too, and the keys
// become "EE.Bios" and "IOP.Bios".
const TraceLogDescriptor TLD_EE_Bios = {L"Bios", L"Bios", L"SYSCALL and DECI2 activity.", "EE"};
const TraceLogDescriptor TLD_EE_Memory = {
    L"Memory", L"Memory", L"Direct memory accesses to unknown or unmapped EE memory space.",
    "eMem"};
const TraceLogDescriptor TLD_EE_GIFtag = {
    L"GIFtags", L"GIFtags", L"All GIFtag parse activity; path index, tag type, etc.", "GIF"};
const TraceLogDescriptor TLD_EE_VIFcode = {
    L"VIFcodes", L"VIFcodes", L"All VIFcode processing; command, tag style, interrupts.", "VIF"};
// Eight characters exceed the padded width of four; the prefix is written whole and moves the rest
// of the line to the right.
const TraceLogDescriptor TLD_EE_MSKPATH3 = {
    L"MSKPATH3", L"MSKPATH3", L"All processing involved in Path3 Masking", "MSKPATH3"};

// The five EE disassembly sources share "eDis", so a log line's prefix does not tell which of them
// wrote it.
const TraceLogDescriptor TLD_EE_R5900 = {
    L"R5900", L"R5900 Core", L"Disasm of executing core instructions (excluding COPs and CACHE).",
    "eDis"};
const TraceLogDescriptor TLD_EE_COP0 = {
    L"COP0", L"COP0", L"Disasm of COP0 instructions (MMU, cpu and dma status, etc).", "eDis"};
const TraceLogDescriptor TLD_EE_COP1 = {
    L"FPU", L"COP1/FPU", L"Disasm of the EE's floating point unit (FPU) only.", "eDis"};
const TraceLogDescriptor TLD_EE_COP2 = {
    L"VUmacro", L"COP2/VUmacro", L"Disasm of the EE's VU0macro co-processor instructions.", "eDis"};
const TraceLogDescriptor TLD_EE_Cache = {L"Cache", L"Cache", L"Execution of EE cache instructions.",
                                         "eDis"};

const TraceLogDescriptor TLD_EE_KnownHw = {
    L"HwRegs", L"Hardware Regs",
    L"All known hardware register accesses (very slow!); not including sub filter options below.",
    "eReg"};
const TraceLogDescriptor TLD_EE_UnknownHw = {
    L"UnknownRegs", L"Unknown Regs",
    L"Logs only unknown, unmapped, or unimplemented register accesses.", "eReg"};
const TraceLogDescriptor TLD_EE_DMAhw = {L"DmaRegs", L"DMA Regs",
                                         L"Logs only DMA-related registers.", "eReg"};
const TraceLogDescriptor TLD_EE_IPU = {
    L"IPU", L"IPU", L"IPU activity: hardware registers, decoding operations, DMA status, etc.",
    "IPU"};

const TraceLogDescriptor TLD_EE_DMAC = {
    L"DmaCtrl", L"DMA Controller",
    L"Actual data transfer logs, bus right arbitration, stalls, etc.", "eDmaC"};
const TraceLogDescriptor TLD_EE_Counters = {
    L"Counters", L"Counters", L"Tracks all EE counters events and some counter register activity.",
    "eCnt"};
const TraceLogDescriptor TLD_EE_SPR = {L"MFIFO", L"Scratchpad MFIFO",
                                       L"Scratchpad's MFIFO activity.", "SPR"};
const TraceLogDescriptor TLD_EE_VIF = {L"VIF", L"VIF",
                                       L"Dumps various VIF and VIFcode processing data.", "VIF"};
const TraceLogDescriptor TLD_EE_GIF = {L"GIF", L"GIF",
                                       L"Dumps various GIF and GIFtag parsing data.", "GIF"};

const TraceLogDescriptor TLD_IOP_Bios = {L"Bios", L"Bios", L"SYSCALL and IRX activity.", "IOP"};
const TraceLogDescriptor TLD_IOP_Memcards = {
    L"Memorycards", L"Memorycards",
    L"Memorycard reads, writes, erases, terminators, and other processing.", "Mcd"};
const TraceLogDescriptor TLD_IOP_PAD = {L"Pad", L"Pad", L"Gamepad activity on the SIO.", "Pad"};

const TraceLogDescriptor TLD_IOP_R3000A = {
    L"R3000A", L"R3000A Core", L"Disasm of executing core instructions (excluding COPs and CACHE).",
    "iDis"};
const TraceLogDescriptor TLD_IOP_COP2 = {
    L"COP2/GPU", L"COP2", L"Disasm of the IOP's GPU co-processor instructions.", "iDis"};
// IOP_PACK puts this source in the Disasm group, while the EE's "Memory" has no sub-group. Its key
// is therefore "IOP.Disasm.Memory", and it needs filter bit 1 besides bit 0.
const TraceLogDescriptor TLD_IOP_Memory = {
    L"Memory", L"Memory", L"Direct memory accesses to unknown or unmapped IOP memory space.",
    "iMem"};

const TraceLogDescriptor TLD_IOP_KnownHw = {
    L"HwRegs", L"Hardware Regs",
    L"All known hardware register accesses, not including the sub-filters below.", "iReg"};
const TraceLogDescriptor TLD_IOP_UnknownHw = {
    L"UnknownRegs", L"Unknown Regs",
    L"Logs only unknown, unmapped, or unimplemented register accesses.", "iReg"};
const TraceLogDescriptor TLD_IOP_DMAhw = {L"DmaRegs", L"DMA Regs",
                                          L"Logs only DMA-related registers.", "iReg"};

// "DmaCrl" is the stored key of users' settings files: keep its spelling.
const TraceLogDescriptor TLD_IOP_DMAC = {
    L"DmaCrl", L"DMA Controller", L"Actual DMA event processing and data transfer logs.", "iDmaC"};
const TraceLogDescriptor TLD_IOP_Counters = {
    L"Counters", L"Counters", L"Tracks all IOP counters events and some counter register activity.",
    "iCnt"};
const TraceLogDescriptor TLD_IOP_CDVD = {L"CDVD", L"CDVD", L"Detailed logging of CDVD hardware.",
                                         "CDVD"};

// The width of 4 is a minimum: prefix "EE" with pc 0x100008 and cycle 0x1f4 gives "EE  (00100008
// 000001f4): ". A null prefix becomes four spaces, because passing null to %s is undefined. The
// casts make the arguments match %lx whatever type u32 is.
void ApplyCpuPrefix(FastFormatNarrow& ascii, const char* prefix, u32 pc, u32 cycle) {
    ascii.Write("%-4s(%8.8lx %8.8lx): ", prefix ? prefix : "", (unsigned long)pc,
                (unsigned long)cycle);
}

// Indexed by TraceCpu and TraceGroup without a range check, so both tables must keep the order of
// those enums. The strings are also part of the stored settings keys.
const wxChar* const tbl_CpuCategories[] = {L"EE", L"IOP"};
const wxChar* const tbl_GroupSuffixes[] = {L"", L".Disasm", L".Registers", L".Events"};

const EmuCoreConfig::TraceFilters& CpuFilters(TraceCpu cpu) {
    return cpu == TraceCpu_EE ? EmuConfig.Trace.EE : EmuConfig.Trace.IOP;
}

} // namespace

// The sources keep pointers to the descriptors above, not copies. Those are constants that exist
// for the whole run, so the pointers stay valid.
SysConsoleSources SysConsole;
SysTraceSources SysTrace;

// --------------------------------------------------------------------------------------
//  TraceLogSource
// --------------------------------------------------------------------------------------

const wxChar* TraceLogDescriptor::GetShortName() const {
    // Only null falls through to the next choice; an empty short name would be returned as it is.
    if (ShortName) return ShortName;
    return Name ? Name : L"";
}

wxString TraceLogSource::GetShortName() const {
    return m_Descriptor->GetShortName();
}

wxString TraceLogSource::GetName() const {
    return m_Descriptor->Name ? wxString(m_Descriptor->Name) : wxString();
}

wxString TraceLogSource::GetDescription() const {
    // The lookup runs on each call, so the text follows the translation in force at that moment.
    // The HasDescription test keeps null and empty texts away from it.
    return HasDescription() ? wxString(LookupTranslation(m_Descriptor->Description)) : wxString();
}

bool TraceLogSource::HasDescription() const {
    return m_Descriptor->Description != nullptr && m_Descriptor->Description[0] != 0;
}

// --------------------------------------------------------------------------------------
//  TextFileTraceLog
// --------------------------------------------------------------------------------------

bool TextFileTraceLog::Write(const char* fmt, ...) const {
    va_list args;
    va_start(args, fmt);
    WriteV(fmt, args);
    va_end(args);
    // False says nothing about success: it is returned for a written and a dropped line alike, so
    // a TraceLogWrite expression is false whether or not the source is active.
    return false;
}

// ApplyPrefix is virtual and must run before the text is added, since the buffer is filled from
// front to back. The source's flags are not tested here. The caller's args are used up afterwards
// and may only be passed to va_end.
bool TextFileTraceLog::WriteV(const char* fmt, va_list args) const {
    FastFormatNarrow ascii;
    ApplyPrefix(ascii);
    ascii.WriteV(fmt, args);
    DoWrite(ascii);
    return false;
}

void TextFileTraceLog::DoWrite(const char* msg) const {
    // Read once, so that the null test and the writes below use the same pointer.
    FILE* log = emuLog;
    if (!log) return;
    // One lock for the text and its line end: a line of another thread written between
    // them would run two lines together.
    flockfile(log);
    // The line is already formatted, so it is written with fputs: a percent sign in it must not be
    // interpreted again. The stdio calls lock the stream themselves, which works here because the
    // lock is recursive for the owning thread.
    std::fputs(msg, log);
    std::fputc('\n', log);
    // Hands each line to the system at once, so the last lines before a crash are not left in the
    // stdio buffer. The price is a system write per line.
    std::fflush(log);
    funlockfile(log);
}

// --------------------------------------------------------------------------------------
//  EE and IOP families
// --------------------------------------------------------------------------------------

wxString SysTraceLog_Cpu::GetCategory() const {
    // The wxString around the first operand makes this a concatenation; two plain pointers cannot
    // be added. EE with TraceGroup_Registers gives "EE.Registers", and TraceGroup_None adds
    // nothing.
    return wxString(tbl_CpuCategories[m_cpu]) + tbl_GroupSuffixes[m_group];
}

bool SysTraceLog_Cpu::IsActive() const {
    // The group's number is its bit position: None needs 1, Disasm 3, Registers 5 and Events 9.
    // With filter bits 5 the Registers sources and those without a sub-group pass, but Disasm
    // fails as 5 & 3 is 1. Comparing with needed, rather than with zero, is what demands both
    // bits.
    const u32 needed = 1u | (1u << m_group);
    return Enabled && EmuConfig.Trace.Enabled && (CpuFilters(m_cpu).bitset & needed) == needed;
}

// The registers are read while the line is being formatted, so pc and cycle are those of the
// moment of the call.
void SysTraceLog_Cpu::ApplyPrefix(FastFormatNarrow& ascii) const {
    if (m_cpu == TraceCpu_EE)
        ApplyCpuPrefix(ascii, m_Descriptor->Prefix, eeRegs.pc, eeRegs.cycle);
    else
        ApplyCpuPrefix(ascii, m_Descriptor->Prefix, iopRegs.pc, iopRegs.cycle);
}

void SysTraceLog_VIFcode::ApplyPrefix(FastFormatNarrow& ascii) const {
    SysTraceLog_Cpu::ApplyPrefix(ascii);
    // No space follows, so the caller's text completes the word: "NOP" is logged as "vifCode_NOP".
    ascii.Write("vifCode_");
}

// --------------------------------------------------------------------------------------
//  The packs
// --------------------------------------------------------------------------------------

SysConsoleSources::SysConsoleSources()
    : ELF(&TLD_ELF), eeRecPerf(&TLD_eeRecPerf), eeConsole(&TLD_eeConsole),
      iopConsole(&TLD_iopConsole), deci2(&TLD_deci2) {}

// The third argument sets both the filter bit and the category, so moving a source to another
// group also changes its settings key. VIFcode passes no processor because its constructor fixes
// the EE.
SysTraceSources::EE_PACK::EE_PACK()
    : Bios(&TLD_EE_Bios, TraceCpu_EE), Memory(&TLD_EE_Memory, TraceCpu_EE),
      GIFtag(&TLD_EE_GIFtag, TraceCpu_EE), VIFcode(&TLD_EE_VIFcode),
      MSKPATH3(&TLD_EE_MSKPATH3, TraceCpu_EE),

      R5900(&TLD_EE_R5900, TraceCpu_EE, TraceGroup_Disasm),
      COP0(&TLD_EE_COP0, TraceCpu_EE, TraceGroup_Disasm),
      COP1(&TLD_EE_COP1, TraceCpu_EE, TraceGroup_Disasm),
      COP2(&TLD_EE_COP2, TraceCpu_EE, TraceGroup_Disasm),
      Cache(&TLD_EE_Cache, TraceCpu_EE, TraceGroup_Disasm),

      KnownHw(&TLD_EE_KnownHw, TraceCpu_EE, TraceGroup_Registers),
      UnknownHw(&TLD_EE_UnknownHw, TraceCpu_EE, TraceGroup_Registers),
      DMAhw(&TLD_EE_DMAhw, TraceCpu_EE, TraceGroup_Registers),
      IPU(&TLD_EE_IPU, TraceCpu_EE, TraceGroup_Registers),

      DMAC(&TLD_EE_DMAC, TraceCpu_EE, TraceGroup_Events),
      Counters(&TLD_EE_Counters, TraceCpu_EE, TraceGroup_Events),
      SPR(&TLD_EE_SPR, TraceCpu_EE, TraceGroup_Events),
      VIF(&TLD_EE_VIF, TraceCpu_EE, TraceGroup_Events),
      GIF(&TLD_EE_GIF, TraceCpu_EE, TraceGroup_Events) {}

SysTraceSources::IOP_PACK::IOP_PACK()
    : Bios(&TLD_IOP_Bios, TraceCpu_IOP), Memcards(&TLD_IOP_Memcards, TraceCpu_IOP),
      PAD(&TLD_IOP_PAD, TraceCpu_IOP),

      R3000A(&TLD_IOP_R3000A, TraceCpu_IOP, TraceGroup_Disasm),
      COP2(&TLD_IOP_COP2, TraceCpu_IOP, TraceGroup_Disasm),
      Memory(&TLD_IOP_Memory, TraceCpu_IOP, TraceGroup_Disasm),

      KnownHw(&TLD_IOP_KnownHw, TraceCpu_IOP, TraceGroup_Registers),
      UnknownHw(&TLD_IOP_UnknownHw, TraceCpu_IOP, TraceGroup_Registers),
      DMAhw(&TLD_IOP_DMAhw, TraceCpu_IOP, TraceGroup_Registers),

      DMAC(&TLD_IOP_DMAC, TraceCpu_IOP, TraceGroup_Events),
      Counters(&TLD_IOP_Counters, TraceCpu_IOP, TraceGroup_Events),
      CDVD(&TLD_IOP_CDVD, TraceCpu_IOP, TraceGroup_Events) {}

// EE and IOP are built by their own default constructors, after SIF, in the order of declaration.
SysTraceSources::SysTraceSources() : SIF(&TLD_SIF) {}

TraceLogSource* const* GetAllTraceLogSources() {
    // The array holds 38 entries: 5 console sources, SIF, 19 EE, 12 IOP and the closing null. The
    // size check below subtracts null, console sources and SIF, leaving 31 objects of
    // SysTraceLog_Cpu size; VIFcode counts as one because it adds no fields. A new console source
    // changes the 5 there. The check compares numbers only, so order and duplicates are up to
    // whoever edits the list.
    static TraceLogSource* const list[] = {
        &SysConsole.ELF,
        &SysConsole.eeRecPerf,
        &SysConsole.eeConsole,
        &SysConsole.iopConsole,
        &SysConsole.deci2,

        &SysTrace.SIF,

        &SysTrace.EE.Bios,
        &SysTrace.EE.Memory,
        &SysTrace.EE.GIFtag,
        &SysTrace.EE.VIFcode,
        &SysTrace.EE.MSKPATH3,
        &SysTrace.EE.R5900,
        &SysTrace.EE.COP0,
        &SysTrace.EE.COP1,
        &SysTrace.EE.COP2,
        &SysTrace.EE.Cache,
        &SysTrace.EE.KnownHw,
        &SysTrace.EE.UnknownHw,
        &SysTrace.EE.DMAhw,
        &SysTrace.EE.IPU,
        &SysTrace.EE.DMAC,
        &SysTrace.EE.Counters,
        &SysTrace.EE.SPR,
        &SysTrace.EE.VIF,
        &SysTrace.EE.GIF,

        &SysTrace.IOP.Bios,
        &SysTrace.IOP.Memcards,
        &SysTrace.IOP.PAD,
        &SysTrace.IOP.R3000A,
        &SysTrace.IOP.COP2,
        &SysTrace.IOP.Memory,
        &SysTrace.IOP.KnownHw,
        &SysTrace.IOP.UnknownHw,
        &SysTrace.IOP.DMAhw,
        &SysTrace.IOP.DMAC,
        &SysTrace.IOP.Counters,
        &SysTrace.IOP.CDVD,

        nullptr,
    };
    // Every trace source is the same small object, so the pack's size counts its members:
    // a source added to the pack but not to this list fails here.
    static_assert(sizeof(SysTraceSources) ==
                      sizeof(TextFileTraceLog) +
                          (ArraySize(list) - 1 - 5 - 1) * sizeof(SysTraceLog_Cpu),
                  "every trace source is listed");
    // Callers get pointers to the global sources themselves and own nothing; they walk the list
    // until the null entry, as no count is returned.
    return list;
}
