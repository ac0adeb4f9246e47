/*
 * Gives the emulator settings their defaults, moves them to and from an ini file, and repairs
 * combinations that must not reach the CPU cores. EmuCoreConfig::LoadSave opens the outer ini
 * group and hands the accessor down to the option groups, each of which opens its own nested
 * group. Loading does not repair anything by itself: ApplyCpuSanityCheck is a separate step that
 * cleans the MXCSR words and the clamping flags. SetCpuState then takes the two MXCSR words, masks
 * them for the host and puts them in force through eeMxcsr and vuMxcsr.
 */
#include "System/Config.h"

#include "Utilities/Console.h"
#include "Utilities/IniInterface.h"
#include "emitter/CpuDetect.h"

#include <xmmintrin.h>

#include <wx/tokenzr.h>

EmuCoreConfig EmuConfig;

u32& eeMxcsr = MxcsrActiveEeWord;
// Starts with the same value as MxcsrDefault and holds it until SetCpuState stores a masked word.
u32 vuMxcsr = 0xFFC0;

namespace {

// MXCSR bits the settings expose.
constexpr u32 MxcsrDenormalsAreZero = 0x0040;
constexpr u32 MxcsrFlushToZero = 0x8000;
constexpr u32 MxcsrRoundShift = 13;
// Bits 13 and 14, so shifting right by MxcsrRoundShift gives a mode from 0 to 3; 3 is chop (round
// toward zero).
constexpr u32 MxcsrRoundBits = 0x6000;
// Sticky status bits 0 to 5, which the processor sets when an exception condition occurs. They are
// results and not settings.
constexpr u32 MxcsrExceptionFlags = 0x003F;
// Bits 7 to 12. A set bit suppresses the matching exception; a clear one lets it trap.
constexpr u32 MxcsrExceptionMasks = 0x1F80;
// The sum of the parts above: 0x8000 + 0x6000 + 0x1F80 + 0x0040.
constexpr u32 MxcsrDefault = 0xFFC0; // chop rounding, DAZ and FTZ on, every exception masked

// Returns the changed word and leaves the argument alone, so callers must store the result. It
// serves both the MXCSR words and the game-fix bitset.
u32 SetBits(u32 word, u32 mask, bool on) {
    return on ? (word | mask) : (word & ~mask);
}

// One MXCSR word as its three settings ("FPU." or "VU." + DenormalsAreZero, FlushToZero,
// Roundmode); the other bits of the word are kept.
void LoadSaveMxcsr(IniAccessor& ini, const wxString& prefix, u32& word) {
    const bool daz = (word & MxcsrDenormalsAreZero) != 0;
    word = SetBits(word, MxcsrDenormalsAreZero,
                   ini.EntryBitBool(prefix + L"DenormalsAreZero", daz, daz));

    const bool ftz = (word & MxcsrFlushToZero) != 0;
    word = SetBits(word, MxcsrFlushToZero, ini.EntryBitBool(prefix + L"FlushToZero", ftz, ftz));

    // The mode is shown in the ini as a small number: 0xFFC0 & 0x6000 is 0x6000, which becomes 3
    // after the shift.
    const int round = (int)((word & MxcsrRoundBits) >> MxcsrRoundShift);
    // Only the two rounding bits are taken from the file, so a stored value outside 0-3
    // cannot set exception or DAZ/FTZ bits of the word.
    const u32 loaded = (u32)ini.EntryBitfield(prefix + L"Roundmode", round, round) & 3;
    // The old mode has to be cleared before the new one is merged, or the two would be ORed
    // together. A stored 5 is cut to 1 above, so 0xFFC0 becomes 0x9FC0 and then 0xBFC0.
    word = (word & ~MxcsrRoundBits) | (loaded << MxcsrRoundShift);
}

// An 8-bit setting: a stored value outside 0-255 would otherwise wrap into another setting
// (300 loading as 44), so it is refused with a warning and the current value kept.
u8 LoadSaveByte(IniAccessor& ini, const wxChar* key, u8 value) {
    // Kept as an int so that the range test sees the whole number before it is narrowed to a byte.
    const int loaded = ini.EntryBitfield(key, value, value);
    if (loaded >= 0 && loaded <= 0xFF) return (u8)loaded;
    MainConsole.WriteWarning(L"(LoadSettings) Warning: value %d of key '%s' is outside 0-255; "
                             L"using %d.",
                             loaded, key, (int)value);
    return value;
}

// Drops stale exception flags and masks the six exceptions, so that loading the word cannot make
// ordinary float code trap. For example 0x603F becomes 0x7F80: the rounding bits stay, the flags
// go and the masks are set.
u32 SanitizeMxcsr(u32 word) {
    return (word & ~MxcsrExceptionFlags) | MxcsrExceptionMasks;
}

// Indexed by GamefixId, so the order must follow that enum; the assertion below checks only the
// count. GetName returns these names and EnableFromList matches against them, while the ini
// entries use the flag fields, whose names end in "Hack".
const wxChar* const tbl_GamefixNames[] = {
    L"VuAddSub", L"VuClipFlag", L"FpuCompare", L"FpuMul",   L"FpuNegDiv",
    L"XGKick",   L"IpuWait",    L"EETiming",   L"SkipMpeg", L"OPHFlag",
};
static_assert(ArraySize(tbl_GamefixNames) == GamefixId_COUNT, "one name per game fix");

// In the order of GS_RegionMode, with nullptr closing the list.
const wxChar* const tbl_GsRegionNames[] = {L"ntsc", L"pal", nullptr};

} // namespace

// --------------------------------------------------------------------------------------
//  RecompilerOptions
// --------------------------------------------------------------------------------------

EmuCoreConfig::RecompilerOptions::RecompilerOptions() : bitset(0) {
    // The initializer has cleared the whole word, so flags not named here start off, and the
    // unused upper bits are zero, which matters because equality compares the raw word.
    EnableEE = true;
    EnableIOP = true;
    EnableVU0 = true;
    EnableVU1 = true;
    UseMicroVU0 = true;
    UseMicroVU1 = true;
    vuOverflow = true;
    fpuOverflow = true;
}

// The clamping flags form levels in which a stronger one needs the weaker ones below it. A broken
// chain is not completed upwards but falls back to the basic overflow level.
void EmuCoreConfig::RecompilerOptions::ApplySanityCheck() {
    // Extra overflow needs overflow, and full mode needs both. With fpuFullMode on and
    // fpuExtraOverflow off the test fails, and only fpuOverflow is left on.
    const bool fpuValid =
        (!fpuExtraOverflow || fpuOverflow) && (!fpuFullMode || (fpuOverflow && fpuExtraOverflow));
    if (!fpuValid) {
        fpuOverflow = true;
        fpuExtraOverflow = false;
        fpuFullMode = false;
    }

    // Same idea for the VU: sign overflow needs extra overflow, which needs overflow. vuUnderflow
    // is not part of the test, but it is cleared along with the others when the chain is broken.
    const bool vuValid = (!vuExtraOverflow || vuOverflow) && (!vuSignOverflow || vuExtraOverflow);
    if (!vuValid) {
        vuOverflow = true;
        vuExtraOverflow = false;
        vuSignOverflow = false;
        vuUnderflow = false;
    }
}

void EmuCoreConfig::RecompilerOptions::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"Recompiler");

    IniBitBool(EnableEE);
    IniBitBool(EnableIOP);
    IniBitBool(EnableVU0);
    IniBitBool(EnableVU1);
    IniBitBool(UseMicroVU0);
    IniBitBool(UseMicroVU1);

    IniBitBool(vuOverflow);
    IniBitBool(vuExtraOverflow);
    IniBitBool(vuSignOverflow);
    IniBitBool(vuUnderflow);

    IniBitBool(fpuOverflow);
    IniBitBool(fpuExtraOverflow);
    IniBitBool(fpuFullMode);

    IniBitBool(StackFrameChecks);
    IniBitBool(PreBlockCheckEE);
    IniBitBool(PreBlockCheckIOP);
}

// --------------------------------------------------------------------------------------
//  CpuOptions
// --------------------------------------------------------------------------------------

EmuCoreConfig::CpuOptions::CpuOptions() : sseMXCSR(MxcsrDefault), sseVUMXCSR(MxcsrDefault) {}

// Covers both MXCSR words and the recompiler flags; DAZ, FTZ and the rounding mode pass through
// unchanged.
void EmuCoreConfig::CpuOptions::ApplySanityCheck() {
    sseMXCSR = SanitizeMxcsr(sseMXCSR);
    sseVUMXCSR = SanitizeMxcsr(sseVUMXCSR);
    Recompiler.ApplySanityCheck();
}

void EmuCoreConfig::CpuOptions::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"CPU");

    // Both words share one ini group, and the prefix keeps their keys apart, as in "FPU.Roundmode"
    // and "VU.Roundmode".
    LoadSaveMxcsr(ini, L"FPU.", sseMXCSR);
    LoadSaveMxcsr(ini, L"VU.", sseVUMXCSR);

    Recompiler.LoadSave(ini);
}

// --------------------------------------------------------------------------------------
//  GsOptions
// --------------------------------------------------------------------------------------

EmuCoreConfig::GsOptions::GsOptions()
    : SynchronousMTGS(false), DisableOutput(false), VsyncQueueSize(2), FrameLimitEnable(true),
      FrameSkipEnable(false), VsyncEnable(false), DefaultRegionMode(Region_NTSC), FramesToDraw(2),
      FramesToSkip(2), LimitScalar(Fixed100::FromRaw(100)), FramerateNTSC(Fixed100::FromRaw(5994)),
      FrameratePAL(Fixed100::FromRaw(5000)) {}

void EmuCoreConfig::GsOptions::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"GS");

    IniEntry(SynchronousMTGS);
    IniEntry(DisableOutput);
    IniEntry(VsyncQueueSize);

    IniEntry(FrameLimitEnable);
    IniEntry(FrameSkipEnable);
    IniEntry(VsyncEnable);

    // Fixed-point values whose raw form counts hundredths: the default raw 5994 is 59.94 frames
    // per second, and a raw LimitScalar of 100 is 1.00.
    ini.Entry(L"LimitScalar", LimitScalar);
    ini.Entry(L"FramerateNTSC", FramerateNTSC);
    ini.Entry(L"FrameratePAL", FrameratePAL);

    ini.EnumEntry(L"DefaultRegionMode", DefaultRegionMode, tbl_GsRegionNames, DefaultRegionMode);

    IniEntry(FramesToDraw);
    IniEntry(FramesToSkip);
}

// Compares field by field because this group has no raw word and its layout contains padding. A
// new field must be added here as well as to the constructor and LoadSave, or a change to it would
// go unnoticed.
bool EmuCoreConfig::GsOptions::IsEqual(const GsOptions& right) const {
    return SynchronousMTGS == right.SynchronousMTGS && DisableOutput == right.DisableOutput &&
           VsyncQueueSize == right.VsyncQueueSize && FrameLimitEnable == right.FrameLimitEnable &&
           FrameSkipEnable == right.FrameSkipEnable && VsyncEnable == right.VsyncEnable &&
           DefaultRegionMode == right.DefaultRegionMode && FramesToDraw == right.FramesToDraw &&
           FramesToSkip == right.FramesToSkip && LimitScalar == right.LimitScalar &&
           FramerateNTSC == right.FramerateNTSC && FrameratePAL == right.FrameratePAL;
}

// --------------------------------------------------------------------------------------
//  SpeedhackOptions
// --------------------------------------------------------------------------------------

EmuCoreConfig::SpeedhackOptions::SpeedhackOptions() : bitset(0), EECycleRate(0), VUCycleSteal(0) {
    IntcStat = true;
    WaitLoop = true;
    vuFlagHack = true;
}

void EmuCoreConfig::SpeedhackOptions::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"Speedhacks");

    // The two cycle settings are whole bytes outside the flag word, so they go through the
    // range-checked helper.
    EECycleRate = LoadSaveByte(ini, L"EECycleRate", EECycleRate);
    VUCycleSteal = LoadSaveByte(ini, L"VUCycleSteal", VUCycleSteal);
    IniBitBool(fastCDVD);
    IniBitBool(IntcStat);
    IniBitBool(WaitLoop);
    IniBitBool(vuFlagHack);
    IniBitBool(vuBlockHack);
    IniBitBool(vuMinMax);
}

// --------------------------------------------------------------------------------------
//  GamefixFlags
// --------------------------------------------------------------------------------------

EmuCoreConfig::GamefixFlags::GamefixFlags() : bitset(0) {}

void EmuCoreConfig::GamefixFlags::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"Gamefixes");

    IniBitBool(VuAddSubHack);
    IniBitBool(VuClipFlagHack);
    IniBitBool(FpuCompareHack);
    IniBitBool(FpuMulHack);
    IniBitBool(FpuNegDivHack);
    IniBitBool(XgKickHack);
    IniBitBool(IPUWaitHack);
    IniBitBool(EETimingHack);
    IniBitBool(SkipMPEGHack);
    IniBitBool(OPHFlagHack);
}

// An id outside the table gives an empty string, never a null pointer.
const wxChar* EmuCoreConfig::GamefixFlags::GetName(GamefixId id) {
    return IsValidId(id) ? tbl_GamefixNames[id] : L"";
}

// Relies on the flag fields being declared in GamefixId order, so that bit number and id agree. An
// invalid id reads as off, and the test comes first so that the shift stays in range.
bool EmuCoreConfig::GamefixFlags::Get(GamefixId id) const {
    return IsValidId(id) && ((bitset >> id) & 1) != 0;
}

void EmuCoreConfig::GamefixFlags::SetById(GamefixId id, bool enabled) {
    // An id from outside (the game database) beyond the ten fixes must not reach other bits.
    if (!IsValidId(id)) return;
    // Fix_EETiming, for example, is id 7 and changes only bit 0x80.
    bitset = SetBits(bitset, 1u << id, enabled);
}

EmuCoreConfig::GamefixFlags& EmuCoreConfig::GamefixFlags::EnableFromList(const wxString& list) {
    // The STRTOK mode skips empty tokens, so "XGKick,,EETiming" yields two names.
    wxStringTokenizer izer(list, L",|", wxTOKEN_STRTOK);
    while (izer.HasMoreTokens()) {
        const wxString name = izer.GetNextToken();
        for (int id = 0; id < GamefixId_COUNT; ++id) {
            // The whole token is compared without regard to case; blanks count as part of the
            // name.
            if (name.IsSameAs(tbl_GamefixNames[id], false)) {
                SetById((GamefixId)id, true);
                break;
            }
        }
    }
    return *this;
}

// --------------------------------------------------------------------------------------
//  ProfilerOptions and TraceLogFilters
// --------------------------------------------------------------------------------------

void EmuCoreConfig::ProfilerOptions::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"Profiler");

    IniBitBool(Enabled);
    IniBitBool(RecBlocks_EE);
    IniBitBool(RecBlocks_IOP);
    IniBitBool(RecBlocks_VU0);
    IniBitBool(RecBlocks_VU1);
}

void EmuCoreConfig::TraceLogFilters::LoadSave(IniAccessor& ini) {
    IniPathScope path(ini, L"TraceLog");

    IniEntry(Enabled);
    // The filter words are stored as raw numbers, so the bit order of TraceFilters is part of the
    // ini format and reordering its fields would change what existing files mean.
    ini.Entry(L"EE.bitset", EE.bitset, EE.bitset);
    ini.Entry(L"IOP.bitset", IOP.bitset, IOP.bitset);
}

// --------------------------------------------------------------------------------------
//  EmuCoreConfig
// --------------------------------------------------------------------------------------

EmuCoreConfig::EmuCoreConfig() : bitset(0) {
    // The nested groups have already set their own defaults; these two are the only flags of the
    // outer word that start on.
    EnablePatches = true;
    McdEnableEjection = true;
}

void EmuCoreConfig::LoadSave(IniAccessor& ini) {
    {
        // The inner block limits the life of this scope, so the group is closed again before the
        // flush below.
        IniPathScope path(ini, L"EmuCore");

        IniBitBool(CdvdVerboseReads);
        IniBitBool(CdvdDumpBlocks);
        IniBitBool(EnablePatches);
        IniBitBool(EnableCheats);
        IniBitBool(ConsoleToStdio);
        IniBitBool(HostFs);

        IniBitBool(BackupSavestate);
        IniBitBool(McdEnableEjection);
        IniBitBool(MultitapPort0_Enabled);
        IniBitBool(MultitapPort1_Enabled);

        // The groups nest inside "EmuCore".
        Speedhacks.LoadSave(ini);
        Cpu.LoadSave(ini);
        GS.LoadSave(ini);
        Gamefixes.LoadSave(ini);
        Profiler.LoadSave(ini);
        Trace.LoadSave(ini);
    }
    ini.Flush();
}

// LoadSave does not call this, so code that fills a record from an ini must do so before the CPU
// settings are used.
void EmuCoreConfig::ApplyCpuSanityCheck() {
    Cpu.ApplySanityCheck();
}

// Any port other than 0 is answered with the setting of port 1.
bool EmuCoreConfig::MultitapEnabled(unsigned int port) const {
    return (port == 0) ? MultitapPort0_Enabled : MultitapPort1_Enabled;
}

// Static, and tied to the global record and not to the object it may be called through. The
// reference shows later changes to EmuConfig.
const EmuCoreConfig::GsOptions& EmuCoreConfig::GetGsOptions() {
    return EmuConfig.GS;
}

// The flag word is compared as a whole, so records that differ only in FastBoot are unequal. The
// BIOS path is compared by its full text.
bool EmuCoreConfig::IsEqual(const EmuCoreConfig& left, const EmuCoreConfig& right) {
    return left.bitset == right.bitset && left.Cpu == right.Cpu && left.GS == right.GS &&
           left.Speedhacks == right.Speedhacks && left.Gamefixes == right.Gamefixes &&
           left.Profiler == right.Profiler && left.Trace == right.Trace &&
           left.BiosPath.GetFullPath() == right.BiosPath.GetFullPath();
}

// Both the copy constructor and operator= go through here, so a new member must be added to this
// list and to IsEqual, or copies would silently lose it.
void EmuCoreConfig::Assign(EmuCoreConfig& dest, const EmuCoreConfig& src) {
    if (&dest == &src) return;
    dest.bitset = src.bitset;
    dest.Cpu = src.Cpu;
    dest.GS = src.GS;
    dest.Speedhacks = src.Speedhacks;
    dest.Gamefixes = src.Gamefixes;
    dest.Profiler = src.Profiler;
    dest.Trace = src.Trace;
    dest.BiosPath = src.BiosPath;
}

// The masking comes first because loading MXCSR with a reserved bit set raises a processor fault.
// Writing eeMxcsr also updates MxcsrActiveEeWord, which it refers to. MXCSR belongs to a thread,
// so the last step affects only the caller's.
void SetCpuState(u32 sseMxcsr, u32 sseVuMxcsr) {
    eeMxcsr = MxcsrApplyMask(sseMxcsr);
    vuMxcsr = MxcsrApplyMask(sseVuMxcsr);
    _mm_setcsr(eeMxcsr);
}
