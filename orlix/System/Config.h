#pragma once

// The emulator settings: every option that the emulated machine reads. `EmuConfig` is the
// active record; the machine reads its fields directly and the application replaces it only
// while the machine is parked (SysCoreThread::ApplySettings). Each group loads and saves
// itself through one routine over an IniAccessor, so both directions list the same keys.
//
// The flag groups are packed bit fields, in the order of their ini keys, with a raw word
// view (`bitset`) that the equality test, the recompilers and the cache-reset decision use.

#include "Utilities/Dependencies.h"
#include "Utilities/StringHelpers.h"

#include <wx/filename.h>

class IniAccessor;

enum GamefixId {
    Fix_VuAddSub = 0,
    Fix_VuClipFlag,
    Fix_FpuCompare,
    Fix_FpuMul,
    Fix_FpuNegDiv,
    Fix_XGKick,
    Fix_IpuWait,
    Fix_EETiming,
    Fix_SkipMpeg,
    Fix_OPHFlag,

    GamefixId_COUNT
};

// Default video region of the GS options; stored by name ("ntsc", "pal").
enum GS_RegionMode {
    Region_NTSC = 0,
    Region_PAL,
};

struct EmuCoreConfig {
    // Recompiler choices and clamping modes.
    struct RecompilerOptions {
        union {
            struct {
                bool EnableEE : 1;
                bool EnableIOP : 1;
                bool EnableVU0 : 1;
                bool EnableVU1 : 1;
                bool UseMicroVU0 : 1;
                bool UseMicroVU1 : 1;
                bool vuOverflow : 1;
                bool vuExtraOverflow : 1;
                bool vuSignOverflow : 1;
                bool vuUnderflow : 1;
                bool fpuOverflow : 1;
                bool fpuExtraOverflow : 1;
                bool fpuFullMode : 1;
                bool StackFrameChecks : 1;
                bool PreBlockCheckEE : 1;
                bool PreBlockCheckIOP : 1;
            };
            u32 bitset;
        };

        RecompilerOptions();
        void ApplySanityCheck();
        void LoadSave(IniAccessor& ini);

        bool operator==(const RecompilerOptions& right) const { return bitset == right.bitset; }
        bool operator!=(const RecompilerOptions& right) const { return bitset != right.bitset; }
    };

    struct CpuOptions {
        RecompilerOptions Recompiler;
        u32 sseMXCSR;   // MXCSR word for EE code
        u32 sseVUMXCSR; // MXCSR word for VU code

        CpuOptions();
        void ApplySanityCheck();
        void LoadSave(IniAccessor& ini);

        bool operator==(const CpuOptions& right) const {
            return sseMXCSR == right.sseMXCSR && sseVUMXCSR == right.sseVUMXCSR &&
                   Recompiler == right.Recompiler;
        }
        bool operator!=(const CpuOptions& right) const { return !(*this == right); }
    };

    struct GsOptions {
        // The flag-like fields are plain bools here (no bit field): the GS ring thread and
        // the frame limiter read them one by one.
        bool SynchronousMTGS;
        bool DisableOutput;
        int VsyncQueueSize;

        bool FrameLimitEnable;
        bool FrameSkipEnable;
        bool VsyncEnable;

        GS_RegionMode DefaultRegionMode;

        int FramesToDraw; // number of consecutive frames (fields) to render
        int FramesToSkip; // number of consecutive frames (fields) to skip

        Fixed100 LimitScalar;
        Fixed100 FramerateNTSC;
        Fixed100 FrameratePAL;

        GsOptions();
        void LoadSave(IniAccessor& ini);

        bool IsEqual(const GsOptions& right) const;
        bool operator==(const GsOptions& right) const { return IsEqual(right); }
        bool operator!=(const GsOptions& right) const { return !IsEqual(right); }
    };

    struct SpeedhackOptions {
        union {
            struct {
                bool fastCDVD : 1;    // enables fast CDVD access
                bool IntcStat : 1;    // tells Orlix to fast-forward through INTC_STAT waits
                bool WaitLoop : 1;    // enables constant loop detection and fast-forwarding
                bool vuFlagHack : 1;  // microVU specific flag hack
                bool vuBlockHack : 1; // microVU specific block flag hack
                bool vuMinMax : 1;    // microVU specific MIN/MAX hack
            };
            u32 bitset;
        };

        u8 EECycleRate;  // EE cycle rate selector (0 = normal)
        u8 VUCycleSteal; // VU cycle stealing factor (0 = off)

        SpeedhackOptions();
        void LoadSave(IniAccessor& ini);

        bool operator==(const SpeedhackOptions& right) const {
            return bitset == right.bitset && EECycleRate == right.EECycleRate &&
                   VUCycleSteal == right.VUCycleSteal;
        }
        bool operator!=(const SpeedhackOptions& right) const { return !(*this == right); }
    };

    struct GamefixFlags {
        union {
            struct {
                bool VuAddSubHack : 1;
                bool VuClipFlagHack : 1;
                bool FpuCompareHack : 1;
                bool FpuMulHack : 1;
                bool FpuNegDivHack : 1;
                bool XgKickHack : 1;
                bool IPUWaitHack : 1;
                bool EETimingHack : 1;
                bool SkipMPEGHack : 1;
                bool OPHFlagHack : 1;
            };
            u32 bitset;
        };

        GamefixFlags();
        void LoadSave(IniAccessor& ini);

        // Switches on every fix named in `list` (names separated by "," or "|", any case);
        // unknown names are ignored and no fix is ever switched off.
        GamefixFlags& EnableFromList(const wxString& list);
        bool Get(GamefixId id) const;
        void SetById(GamefixId id, bool enabled);
        static bool IsValidId(int id) { return id >= 0 && id < GamefixId_COUNT; }
        static const wxChar* GetName(GamefixId id);

        bool operator==(const GamefixFlags& right) const { return bitset == right.bitset; }
        bool operator!=(const GamefixFlags& right) const { return bitset != right.bitset; }
    };

    struct ProfilerOptions {
        union {
            struct {
                bool Enabled : 1;
                bool RecBlocks_EE : 1;
                bool RecBlocks_IOP : 1;
                bool RecBlocks_VU0 : 1;
                bool RecBlocks_VU1 : 1;
            };
            u32 bitset;
        };

        ProfilerOptions() : bitset(0xfffffffe) {}
        void LoadSave(IniAccessor& ini);

        bool operator==(const ProfilerOptions& right) const { return bitset == right.bitset; }
        bool operator!=(const ProfilerOptions& right) const { return bitset != right.bitset; }
    };

    // Filter bits of the EE or IOP trace sources: bit 0 lets any source of the processor
    // log, bits 1 to 3 open its Disasm, Registers and Events sub-groups.
    struct TraceFilters {
        union {
            struct {
                bool m_EnableAll : 1;
                bool m_EnableDisasm : 1;
                bool m_EnableRegisters : 1;
                bool m_EnableEvents : 1;
            };
            u32 bitset;
        };

        TraceFilters() : bitset(0) {}
        bool operator==(const TraceFilters& right) const { return bitset == right.bitset; }
        bool operator!=(const TraceFilters& right) const { return bitset != right.bitset; }
    };

    struct TraceLogFilters {
        bool Enabled;
        TraceFilters EE;
        TraceFilters IOP;

        TraceLogFilters() : Enabled(false) {}
        void LoadSave(IniAccessor& ini);

        bool operator==(const TraceLogFilters& right) const {
            return Enabled == right.Enabled && EE == right.EE && IOP == right.IOP;
        }
        bool operator!=(const TraceLogFilters& right) const { return !(*this == right); }
    };

    // EmuCore flags, in the order of their bits.
    union {
        struct {
            bool CdvdVerboseReads : 1; // enables cdvd read activity verbosely dumped to the console
            bool CdvdDumpBlocks : 1;   // enables cdvd block dumping
            bool EnablePatches : 1;    // enables patch detection and application
            bool EnableCheats : 1;     // enables cheat detection and application
            bool FastBoot : 1;         // set by the application for each boot; never stored
            bool BackupSavestate : 1;
            bool McdEnableEjection : 1; // ejects cards whose checksum changed when a savestate is
                                        // loaded
            bool MultitapPort0_Enabled : 1;
            bool MultitapPort1_Enabled : 1;
            bool ConsoleToStdio : 1;
            bool HostFs : 1;
        };
        u16 bitset;
    };

    CpuOptions Cpu;
    GsOptions GS;
    SpeedhackOptions Speedhacks;
    GamefixFlags Gamefixes;
    ProfilerOptions Profiler;
    TraceLogFilters Trace;

    // The BIOS file's full path; set by the application, never stored in the ini.
    wxFileName BiosPath;

    EmuCoreConfig();
    EmuCoreConfig(const EmuCoreConfig& src) { Assign(*this, src); }
    EmuCoreConfig& operator=(const EmuCoreConfig& src) {
        Assign(*this, src);
        return *this;
    }

    void LoadSave(IniAccessor& ini);
    void ApplyCpuSanityCheck();

    bool MultitapEnabled(unsigned int port) const;
    // The active record's GS options.
    static const GsOptions& GetGsOptions();

    static bool IsEqual(const EmuCoreConfig& left, const EmuCoreConfig& right);
    static void Assign(EmuCoreConfig& dest, const EmuCoreConfig& src);

    bool operator==(const EmuCoreConfig& right) const { return IsEqual(*this, right); }
    bool operator!=(const EmuCoreConfig& right) const { return !IsEqual(*this, right); }
};

static_assert(sizeof(EmuCoreConfig::RecompilerOptions) == 4,
              "recompiler flags are one 32-bit word");
static_assert(sizeof(EmuCoreConfig::SpeedhackOptions) == 8,
              "speed-hack flags word and two cycle bytes");
static_assert(sizeof(EmuCoreConfig::GamefixFlags) == 4, "game-fix flags are one 32-bit word");
static_assert(sizeof(EmuCoreConfig::ProfilerOptions) == 4, "profiler flags are one 32-bit word");

// The active settings the emulated machine reads.
extern EmuCoreConfig EmuConfig;

// The MXCSR words in force for EE and VU code (the settings' words masked by what the host
// accepts); recompiled code loads them, the core thread loads the EE word when it resumes.
// eeMxcsr names the emitter's active EE word (MxcsrActiveEeWord), so there is one copy.
extern u32& eeMxcsr;
extern u32 vuMxcsr;

// Masks both words with the host's supported MXCSR bits, stores them as eeMxcsr and vuMxcsr
// and loads the EE word into the host MXCSR.
void SetCpuState(u32 sseMxcsr, u32 sseVuMxcsr);
