#pragma once

// Trace-log sources: the diagnostic output of the emulated machine, split into named,
// individually switchable sources. Console sources write into the program log; trace
// sources write lines prefixed with the emulated processor's program counter and cycle into
// the log file ("emuLog.txt"). A unit that traces tests its source's IsActive() before it
// formats anything (TraceLogWrite does both), so a disabled source costs one test.
//
// The application lists the sources with their names and descriptions and stores each
// source's Enabled flag under GetCategory() + "." + GetShortName() in "TraceLogSources".

#include "Utilities/Console.h"
#include "Utilities/Dependencies.h"

#include <cstdarg>

#include <wx/string.h>

class FastFormatNarrow;

// Static description of one source.
struct TraceLogDescriptor {
    const wxChar* ShortName; // may be null: the name is used then
    const wxChar* Name;
    const wxChar* Description; // may be null
    const char* Prefix;        // trace sources: put in front of every line (padded to 4)

    const wxChar* GetShortName() const;
};

class TraceLogSource {
public:
    // Switched by the application's trace-log settings; every source starts disabled.
    bool Enabled;

    explicit TraceLogSource(const TraceLogDescriptor* desc) : Enabled(false), m_Descriptor(desc) {}
    virtual ~TraceLogSource() = default;

    // "" for console sources and SIF; "EE", "IOP", optionally with ".Disasm",
    // ".Registers" or ".Events".
    virtual wxString GetCategory() const { return wxString(); }
    virtual bool IsActive() const { return Enabled; }

    virtual wxString GetShortName() const;
    virtual wxString GetName() const;
    // The translated description; empty when there is none.
    virtual wxString GetDescription() const;
    virtual bool HasDescription() const;

protected:
    const TraceLogDescriptor* m_Descriptor;
};

// A console source that writes its lines to the program log (MainConsole).
class ConsoleLogSource : public TraceLogSource, public ConsoleLogLineWriter {
public:
    explicit ConsoleLogSource(const TraceLogDescriptor* desc, ConsoleColor color = Color_Default)
        : TraceLogSource(desc), ConsoleLogLineWriter(color) {}
};

// A source whose lines go to the trace log file. Used as it stands by SIF: no category, no
// prefix, active by its own flag alone.
class TextFileTraceLog : public TraceLogSource {
public:
    explicit TextFileTraceLog(const TraceLogDescriptor* desc) : TraceLogSource(desc) {}

    // Formats one line (prefix and text) and writes it. Callers test IsActive() first.
    // Returns false.
    bool Write(const char* fmt, ...) const ORLIX_PRINTF_NARROW(2, 3);
    bool WriteV(const char* fmt, va_list args) const;

    // Puts the source's prefix into the line buffer; the base adds none.
    virtual void ApplyPrefix(FastFormatNarrow& ascii) const {}
    // Writes one finished line to the log file: the text, "\n", a flush. Dropped while no
    // log file is open.
    virtual void DoWrite(const char* msg) const;
};

// The processor a trace source belongs to: its filter bits and its pc and cycle.
enum TraceCpu {
    TraceCpu_EE = 0,
    TraceCpu_IOP,
};

// Sub-group of a processor's sources: the filter bit it needs besides bit 0.
enum TraceGroup {
    TraceGroup_None = 0,
    TraceGroup_Disasm = 1,
    TraceGroup_Registers = 2,
    TraceGroup_Events = 3,
};

// EE and IOP sources: active while the trace log is on, the source is on and bit 0 of the
// processor's filter bits is set (and the sub-group's bit, for the three sub-groups).
class SysTraceLog_Cpu : public TextFileTraceLog {
public:
    SysTraceLog_Cpu(const TraceLogDescriptor* desc, TraceCpu cpu,
                    TraceGroup group = TraceGroup_None)
        : TextFileTraceLog(desc), m_cpu(cpu), m_group(group) {}

    // "EE" or "IOP", then ".Disasm", ".Registers" or ".Events" for the sub-groups.
    wxString GetCategory() const override;
    bool IsActive() const override;
    // "%-4s(%8.8lx %8.8lx): " with the prefix and the processor's pc and cycle.
    void ApplyPrefix(FastFormatNarrow& ascii) const override;

protected:
    TraceCpu m_cpu;
    TraceGroup m_group;
};

// VIFcode lines also carry "vifCode_" after the prefix.
class SysTraceLog_VIFcode : public SysTraceLog_Cpu {
public:
    explicit SysTraceLog_VIFcode(const TraceLogDescriptor* desc)
        : SysTraceLog_Cpu(desc, TraceCpu_EE) {}
    void ApplyPrefix(FastFormatNarrow& ascii) const override;
};

// The console sources of the emulated machine.
struct SysConsoleSources {
    ConsoleLogSource ELF;
    ConsoleLogSource eeRecPerf;
    // Switches only: the writers of these texts are their callers'.
    TraceLogSource eeConsole;
    TraceLogSource iopConsole;
    TraceLogSource deci2;

    SysConsoleSources();
    DeclareNoncopyableObject(SysConsoleSources);
};

// The trace sources of the emulated machine, in the order the settings list them.
struct SysTraceSources {
    TextFileTraceLog SIF;

    struct EE_PACK {
        SysTraceLog_Cpu Bios;
        SysTraceLog_Cpu Memory;
        SysTraceLog_Cpu GIFtag;
        SysTraceLog_VIFcode VIFcode;
        SysTraceLog_Cpu MSKPATH3;

        SysTraceLog_Cpu R5900;
        SysTraceLog_Cpu COP0;
        SysTraceLog_Cpu COP1;
        SysTraceLog_Cpu COP2;
        SysTraceLog_Cpu Cache;

        SysTraceLog_Cpu KnownHw;
        SysTraceLog_Cpu UnknownHw;
        SysTraceLog_Cpu DMAhw;
        SysTraceLog_Cpu IPU;

        SysTraceLog_Cpu DMAC;
        SysTraceLog_Cpu Counters;
        SysTraceLog_Cpu SPR;
        SysTraceLog_Cpu VIF;
        SysTraceLog_Cpu GIF;

        EE_PACK();
        DeclareNoncopyableObject(EE_PACK);
    } EE;

    struct IOP_PACK {
        SysTraceLog_Cpu Bios;
        SysTraceLog_Cpu Memcards;
        SysTraceLog_Cpu PAD;

        SysTraceLog_Cpu R3000A;
        SysTraceLog_Cpu COP2;
        SysTraceLog_Cpu Memory;

        SysTraceLog_Cpu KnownHw;
        SysTraceLog_Cpu UnknownHw;
        SysTraceLog_Cpu DMAhw;

        SysTraceLog_Cpu DMAC;
        SysTraceLog_Cpu Counters;
        SysTraceLog_Cpu CDVD;

        IOP_PACK();
        DeclareNoncopyableObject(IOP_PACK);
    } IOP;

    SysTraceSources();
    DeclareNoncopyableObject(SysTraceSources);
};

extern SysConsoleSources SysConsole;
extern SysTraceSources SysTrace;

// Every source of both packs, in listing order (console sources first), for the settings.
// The list ends with a null entry.
TraceLogSource* const* GetAllTraceLogSources();

// Formats and writes only when the source is active: a disabled source costs one test.
#define TraceLogWrite(source, ...) ((source).IsActive() && (source).Write(__VA_ARGS__))
