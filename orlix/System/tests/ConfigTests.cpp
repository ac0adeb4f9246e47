// Emulator settings: the ini layout, defaults, MXCSR words, game-fix lists, sanity checks.

#include "System/Config.h"

#include "CapturedConsole.h"
#include "Utilities/IniInterface.h"
#include "emitter/CpuDetect.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>
#include <wx/sstream.h>

#include <xmmintrin.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace {

// These tests pin down how emulator settings are stored, packed into bit words and repaired. Most
// go through one path: ini text or a file becomes a wxFileConfig, an IniReader or IniWriter wraps
// it, and the same LoadSave call moves the values in whichever direction the wrapper works. The
// others set fields or raw words directly and compare the packed result, so a reordered flag shows
// up as a wrong number. Tests that change process-wide state, such as the host MXCSR and its mask,
// put it back before they check anything.
std::unique_ptr<wxFileConfig> ConfigFromText(const wxString& text) {
    wxStringInputStream in(text);
    return std::make_unique<wxFileConfig>(in);
}

// Save writes the whole tree through the stream straight into `out`, so the result is the exact
// text, line order included, that the golden comparison needs.
wxString ConfigText(wxFileConfig& config) {
    wxString out;
    wxStringOutputStream stream(&out);
    config.Save(stream);
    return out;
}

// Read in binary so that line ends reach the comparison unchanged. A file that cannot be opened
// gives an empty string rather than an error, which is why the caller asserts that the text is not
// empty.
wxString ReadFileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return wxString::FromUTF8(ss.str().c_str());
}

// The record starts out with its constructor's defaults and LoadSave runs over it, so any key
// missing from `text` leaves the default in place. Tests can therefore name just the keys they are
// about.
EmuCoreConfig LoadFromText(const wxString& text) {
    auto config = ConfigFromText(text);
    EmuCoreConfig loaded;
    IniReader reader(config.get());
    loaded.LoadSave(reader);
    return loaded;
}

// Every stored field away from its default.
EmuCoreConfig NonDefaultConfig() {
    // A field left at its default here would pass the round trip even if it were neither written
    // nor read, so a new stored setting needs a line with a different value. FastBoot is left out
    // because it is not stored; the round-trip test sets it separately.
    EmuCoreConfig c;
    c.CdvdVerboseReads = true;
    c.CdvdDumpBlocks = true;
    c.EnablePatches = false;
    c.EnableCheats = true;
    c.BackupSavestate = true;
    c.McdEnableEjection = false;
    c.MultitapPort0_Enabled = true;
    c.MultitapPort1_Enabled = true;
    c.ConsoleToStdio = true;
    c.HostFs = true;

    c.Cpu.sseMXCSR = 0x1F80 | (1 << 13);            // round down, no DAZ/FTZ
    c.Cpu.sseVUMXCSR = 0x1F80 | (2 << 13) | 0x8000; // round up, FTZ
    // Inverting the default turns each flag to its other state: 0x47F becomes 0xFB80. The mask
    // keeps the bits above the 16 flags at zero, as they are in a default record; otherwise the
    // words could not compare equal after loading.
    c.Cpu.Recompiler.bitset = ~c.Cpu.Recompiler.bitset & 0xFFFF;

    c.GS.SynchronousMTGS = true;
    c.GS.DisableOutput = true;
    c.GS.VsyncQueueSize = 5;
    c.GS.FrameLimitEnable = false;
    c.GS.FrameSkipEnable = true;
    c.GS.VsyncEnable = true;
    c.GS.DefaultRegionMode = Region_PAL;
    c.GS.FramesToDraw = 7;
    c.GS.FramesToSkip = 9;
    c.GS.LimitScalar = Fixed100::FromRaw(250);
    c.GS.FramerateNTSC = Fixed100::FromRaw(6000);
    c.GS.FrameratePAL = Fixed100::FromRaw(4995);

    // The same inversion over six flags: the default 0x0E becomes 0x31.
    c.Speedhacks.bitset = ~c.Speedhacks.bitset & 0x3F;
    c.Speedhacks.EECycleRate = 2;
    c.Speedhacks.VUCycleSteal = 3;
    c.Gamefixes.bitset = 0x3FF;
    c.Profiler.Enabled = true;
    // The block flags of the profiler are on by default, so this one has to be switched off to
    // differ, while Enabled has to be switched on.
    c.Profiler.RecBlocks_IOP = false;
    c.Trace.Enabled = true;
    c.Trace.EE.bitset = 0xF;
    c.Trace.IOP.bitset = 0x5;
    return c;
}

} // namespace

TEST(EmuCoreConfig, Defaults) {
    const EmuCoreConfig c;
    EXPECT_EQ(c.bitset, (1 << 2) | (1 << 6)) << "EnablePatches and McdEnableEjection";
    // Bits 0 to 6 and bit 10, the latter being fpuOverflow as the bit position test shows.
    EXPECT_EQ(c.Cpu.Recompiler.bitset, 0x7Fu | 0x400u);
    // 0xFFC0 is FTZ (0x8000), rounding mode 3, chop (0x6000), all six exceptions masked (0x1F80)
    // and DAZ (0x40), with the six sticky flags clear.
    EXPECT_EQ(c.Cpu.sseMXCSR, 0xFFC0u);
    EXPECT_EQ(c.Cpu.sseVUMXCSR, 0xFFC0u);
    EXPECT_EQ(c.Speedhacks.bitset, 0xEu) << "IntcStat, WaitLoop and vuFlagHack";
    EXPECT_EQ(c.Speedhacks.EECycleRate, 0);
    EXPECT_EQ(c.Speedhacks.VUCycleSteal, 0);
    EXPECT_EQ(c.Gamefixes.bitset, 0u);
    // Everything but bit 0 is set; bit 0 is Enabled, so the profiler is off while its detail flags
    // are ready.
    EXPECT_EQ(c.Profiler.bitset, 0xFFFFFFFEu);
    EXPECT_FALSE(c.Trace.Enabled);
    EXPECT_EQ(c.Trace.EE.bitset, 0u);
    EXPECT_EQ(c.Trace.IOP.bitset, 0u);
    EXPECT_EQ(c.GS.VsyncQueueSize, 2);
    EXPECT_TRUE(c.GS.FrameLimitEnable);
    EXPECT_EQ(c.GS.DefaultRegionMode, Region_NTSC);
    EXPECT_EQ(c.GS.LimitScalar.Raw, 100);
    // Raw counts hundredths: 5994 stands for 59.94 frames per second, and the limit scalar of 100
    // above for 1.00.
    EXPECT_EQ(c.GS.FramerateNTSC.Raw, 5994);
    EXPECT_EQ(c.GS.FrameratePAL.Raw, 5000);
}

// The bit order inside each packed group is the order of its ini keys; recompiled code and
// the equality test use the raw words.
TEST(EmuCoreConfig, BitPositions) {
    EmuCoreConfig c;
    // Each group is cleared before a single flag is set, so the raw word is exactly that flag's
    // bit and the defaults cannot hide a shift. A flag inserted ahead of a tested one moves it up
    // and fails here.
    c.bitset = 0;
    c.HostFs = true;
    EXPECT_EQ(c.bitset, 1u << 10);
    c.bitset = 0;
    c.FastBoot = true;
    EXPECT_EQ(c.bitset, 1u << 4);

    c.Cpu.Recompiler.bitset = 0;
    c.Cpu.Recompiler.PreBlockCheckIOP = true;
    EXPECT_EQ(c.Cpu.Recompiler.bitset, 1u << 15);
    c.Cpu.Recompiler.bitset = 0;
    c.Cpu.Recompiler.fpuOverflow = true;
    EXPECT_EQ(c.Cpu.Recompiler.bitset, 1u << 10);

    c.Speedhacks.bitset = 0;
    c.Speedhacks.vuMinMax = true;
    EXPECT_EQ(c.Speedhacks.bitset, 1u << 5);
    c.Gamefixes.bitset = 0;
    c.Gamefixes.OPHFlagHack = true;
    EXPECT_EQ(c.Gamefixes.bitset, 1u << 9);
    c.Profiler.bitset = 0;
    c.Profiler.RecBlocks_VU1 = true;
    EXPECT_EQ(c.Profiler.bitset, 1u << 4);
    c.Trace.EE.bitset = 0;
    c.Trace.EE.m_EnableEvents = true;
    EXPECT_EQ(c.Trace.EE.bitset, 1u << 3);
}

TEST(EmuCoreConfig, WriterThenReaderGivesAnEqualRecord) {
    const wxString path = wxFileName::CreateTempFileName(L"orlix_vmini");
    ASSERT_FALSE(path.IsEmpty());
    EmuCoreConfig saved = NonDefaultConfig();
    // Set to true on purpose: if the writer stored it, the loaded record would come back with it
    // on.
    saved.FastBoot = true;
    {
        // The block matters: destroying the wxFileConfig flushes it to disk, so the second config
        // below opens a finished file.
        wxFileConfig config(wxEmptyString, wxEmptyString, path, wxEmptyString,
                            wxCONFIG_USE_LOCAL_FILE);
        IniWriter writer(config);
        saved.LoadSave(writer);
    }
    EmuCoreConfig loaded;
    {
        wxFileConfig config(wxEmptyString, wxEmptyString, path, wxEmptyString,
                            wxCONFIG_USE_LOCAL_FILE);
        IniReader reader(config);
        loaded.LoadSave(reader);
        // LoadSave enters nested groups while it reads; an empty path shows that each was left
        // again and the config is back at its root.
        EXPECT_EQ(config.GetPath(), L"");
    }
    wxRemoveFile(path);

    EXPECT_FALSE(loaded.FastBoot) << "FastBoot is never stored";
    // Brings the one deliberate difference into line, so that the whole-record comparison covers
    // everything else.
    saved.FastBoot = false;
    EXPECT_TRUE(EmuCoreConfig::IsEqual(loaded, saved));
    EXPECT_EQ(loaded.Cpu.Recompiler.bitset, saved.Cpu.Recompiler.bitset);
    EXPECT_EQ(loaded.Cpu.sseMXCSR, saved.Cpu.sseMXCSR);
    EXPECT_EQ(loaded.Cpu.sseVUMXCSR, saved.Cpu.sseVUMXCSR);
    EXPECT_EQ(loaded.Speedhacks.bitset, saved.Speedhacks.bitset);
    EXPECT_EQ(loaded.GS.FrameratePAL.Raw, 4995);
}

// Users' files depend on the group nesting, the key spellings and the value texts.
TEST(EmuCoreConfig, StoredLayoutMatchesTheGoldenFile) {
    // An empty config and a default record make the output depend on nothing but the layout and
    // the defaults. Adding, renaming or moving a key, or changing a default, changes this text,
    // and the golden file has to change with it.
    auto config = ConfigFromText(L"");
    EmuCoreConfig c;
    {
        IniWriter writer(config.get());
        c.LoadSave(writer);
    }
    const wxString golden = ReadFileText(ORLIX_TEST_DATA_DIR "/EmuCoreGolden.ini");
    ASSERT_FALSE(golden.IsEmpty());
    EXPECT_EQ(ConfigText(*config), golden);
}

TEST(EmuCoreConfig, MissingGroupsAndKeysKeepTheDefaults) {
    const EmuCoreConfig defaults;
    EXPECT_TRUE(LoadFromText(L"") == defaults);
    // The key is spelled correctly but sits in a foreign group, so it must not be picked up.
    EXPECT_TRUE(LoadFromText(L"[Other]\nEnablePatches=disabled\n") == defaults);
    const EmuCoreConfig partial = LoadFromText(L"[EmuCore/Speedhacks]\nWaitLoop=disabled\n");
    EXPECT_TRUE(partial.Speedhacks.IntcStat);
    EXPECT_TRUE(partial.Speedhacks.vuFlagHack);
    EXPECT_FALSE(partial.Speedhacks.WaitLoop);
    EXPECT_TRUE(partial.EnablePatches);
    EXPECT_EQ(partial.Cpu.sseMXCSR, 0xFFC0u);
}

// The 8-bit settings take 0-255; anything else is refused with a line naming the key
// instead of wrapping into another rate.
TEST(EmuCoreConfig, ByteSettingsOutsideTheirRangeAreRefusedWithAWarning) {
    struct Case {
        const wchar_t* text;
        u8 expected;
        bool warned;
    };
    // A plain cast to u8 would turn 300 into 44 and both -1 and 4294967295 into 255. 256 would
    // wrap to 0, which is also the default, so for that case the warning is the only evidence that
    // the value was refused.
    const Case cases[] = {
        {L"2", 2, false},   {L"255", 255, false}, {L"256", 0, true},
        {L"300", 0, true},  {L"-1", 0, true},     {L"4294967295", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CapturedConsole capture;
        const EmuCoreConfig loaded = LoadFromText(wxString(L"[EmuCore/Speedhacks]\nEECycleRate=") +
                                                  c.text + L"\nVUCycleSteal=" + c.text + L"\n");
        EXPECT_EQ(c.expected, loaded.Speedhacks.EECycleRate);
        EXPECT_EQ(c.expected, loaded.Speedhacks.VUCycleSteal);
        // One line for each of the two keys, in the order they are read. This is an ASSERT because
        // the lines are indexed below, which would run past the end if they were not there.
        ASSERT_EQ(c.warned ? 2u : 0u, capture.Lines().size());
        if (c.warned) {
            EXPECT_TRUE(capture.Lines()[0].Contains(L"'EECycleRate'")) << capture.Lines()[0];
            EXPECT_TRUE(capture.Lines()[1].Contains(L"'VUCycleSteal'")) << capture.Lines()[1];
        }
    }
}

TEST(EmuCoreConfig, MxcsrWordsFromTheStoredSettings) {
    struct Case {
        const wchar_t* daz;
        const wchar_t* ftz;
        int round;
        u32 expected;
    };
    // The word is 0x1F80 plus the rounding mode shifted left by 13, plus 0x40 for DAZ and 0x8000
    // for FTZ. For down with DAZ that is 0x1F80 + 0x2000 + 0x40 = 0x3FC0. Mode 7 keeps its low two
    // bits, 3, and gives 0x1F80 + 0x6000 = 0x7F80.
    const Case cases[] = {
        {L"enabled", L"enabled", 3, 0xFFC0},   // chop + DAZ + FTZ: the default word
        {L"disabled", L"disabled", 0, 0x1F80}, // nearest
        {L"enabled", L"disabled", 1, 0x3FC0},  // down + DAZ
        {L"disabled", L"enabled", 2, 0xDF80},  // up + FTZ
        {L"disabled", L"disabled", 7, 0x7F80}, // only the two rounding bits are taken
    };
    for (const Case& c : cases) {
        const wxString fpu =
            wxString::Format(L"FPU.DenormalsAreZero=%ls\nFPU.FlushToZero=%ls\nFPU.Roundmode=%d\n",
                             c.daz, c.ftz, c.round);
        const wxString vu =
            wxString::Format(L"VU.DenormalsAreZero=%ls\nVU.FlushToZero=%ls\nVU.Roundmode=%d\n",
                             c.daz, c.ftz, c.round);
        // Each case is loaded twice, once with the FPU keys and once with the VU keys, and the
        // word whose keys are missing must keep its default. That catches a key that feeds the
        // wrong word.
        const EmuCoreConfig ee = LoadFromText(L"[EmuCore/CPU]\n" + fpu);
        EXPECT_EQ(ee.Cpu.sseMXCSR, c.expected) << fpu;
        EXPECT_EQ(ee.Cpu.sseVUMXCSR, 0xFFC0u) << "the VU word is separate";
        const EmuCoreConfig v = LoadFromText(L"[EmuCore/CPU]\n" + vu);
        EXPECT_EQ(v.Cpu.sseVUMXCSR, c.expected) << vu;
        EXPECT_EQ(v.Cpu.sseMXCSR, 0xFFC0u);
    }
}

// The host's SSE unit is the oracle: the words must round, flush and treat denormals as the
// settings say.
TEST(EmuCoreConfig, MxcsrWordsBehaveOnTheHost) {
    // Runs `op` under the given control word and restores the old one at once, so that neither the
    // next measurement nor the test framework's own arithmetic runs with changed rounding or
    // flushing.
    auto run = [](u32 mxcsr, std::function<float()> op) {
        const unsigned int saved = _mm_getcsr();
        _mm_setcsr(mxcsr);
        const float result = op();
        _mm_setcsr(saved);
        return result;
    };
    // Results are compared as bit patterns, since the rounding modes differ by just one unit in
    // the last place.
    auto bits = [](float f) {
        u32 u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    // volatile forces the operands to be loaded at run time. With plain constants the compiler
    // could fold the division itself, in its own rounding mode, and the control word would have no
    // effect.
    volatile float one = 1.0f, three = 3.0f, minusOne = -1.0f;
    auto third = [&] { return _mm_cvtss_f32(_mm_div_ss(_mm_set_ss(one), _mm_set_ss(three))); };
    auto minusThird = [&] {
        return _mm_cvtss_f32(_mm_div_ss(_mm_set_ss(minusOne), _mm_set_ss(three)));
    };

    const u32 nearest = LoadFromText(L"[EmuCore/CPU]\nFPU.Roundmode=0\n").Cpu.sseMXCSR;
    const u32 chop = LoadFromText(L"[EmuCore/CPU]\nFPU.Roundmode=3\n").Cpu.sseMXCSR;
    const u32 down = LoadFromText(L"[EmuCore/CPU]\nFPU.Roundmode=1\n").Cpu.sseMXCSR;
    // One third lies between 0x3EAAAAAA and 0x3EAAAAAB and is nearer the upper one. Down and chop
    // agree for positive values, so the negative third is needed to tell them apart: down moves
    // away from zero to ...AB, chop towards zero to ...AA.
    EXPECT_EQ(bits(run(nearest, third)), 0x3EAAAAABu);
    EXPECT_EQ(bits(run(chop, third)), 0x3EAAAAAAu);
    EXPECT_EQ(bits(run(down, minusThird)), 0xBEAAAAABu);
    EXPECT_EQ(bits(run(chop, minusThird)), 0xBEAAAAAAu);

    // 1e-40 is below the smallest normal float, about 1.18e-38, but well above the smallest
    // denormal, so it is nonzero unless flushed. The operand itself is normal, so DAZ has no part
    // in the result.
    volatile float tiny = 1e-20f; // its square is a denormal
    auto square = [&] { return _mm_cvtss_f32(_mm_mul_ss(_mm_set_ss(tiny), _mm_set_ss(tiny))); };
    const u32 ftzOff =
        LoadFromText(L"[EmuCore/CPU]\nFPU.FlushToZero=disabled\nFPU.DenormalsAreZero=disabled\n")
            .Cpu.sseMXCSR;
    const u32 ftzOn =
        LoadFromText(L"[EmuCore/CPU]\nFPU.FlushToZero=enabled\nFPU.DenormalsAreZero=disabled\n")
            .Cpu.sseMXCSR;
    EXPECT_NE(bits(run(ftzOff, square)), 0u);
    EXPECT_EQ(bits(run(ftzOn, square)), 0u);

    // Here the inputs are denormal, and so is their sum of 2e-39. FTZ is off in both words used,
    // so a zero can come only from DAZ treating the inputs as zero.
    volatile float denormal = 1e-39f;
    auto addDenormal = [&] {
        return _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(denormal), _mm_set_ss(denormal)));
    };
    const u32 dazOn =
        LoadFromText(L"[EmuCore/CPU]\nFPU.DenormalsAreZero=enabled\nFPU.FlushToZero=disabled\n")
            .Cpu.sseMXCSR;
    EXPECT_EQ(bits(run(dazOn, addDenormal)), 0u);
    EXPECT_NE(bits(run(ftzOff, addDenormal)), 0u);
}

TEST(GamefixFlags, EnableFromList) {
    struct Case {
        const wchar_t* list;
        u32 expected;
    };
    // The bit of a fix is its place in the full list of the second case: VuAddSub is bit 0 and
    // SkipMpeg bit 8. Commas and bars both separate, letter case is ignored, and empty or unknown
    // pieces are skipped without stopping the rest, so "NoSuchFix,xgkick" still sets bit 5.
    const Case cases[] = {
        {L"vuaddsub|SKIPMPEG,,", (1u << 0) | (1u << 8)},
        {L"VuAddSub,VuClipFlag,FpuCompare,FpuMul,FpuNegDiv,XGKick,IpuWait,EETiming,SkipMpeg,"
         L"OPHFlag",
         0x3FF},
        {L"", 0},
        {L"||,,", 0},
        {L"NoSuchFix,xgkick", 1u << 5},
        {L"FpuMulHack", 0}, // the stored key names are not list names
        {L" XGKick", 0},    // pieces are not trimmed
        {L"opHflag|ipuwait", (1u << 9) | (1u << 6)},
    };
    for (const Case& c : cases) {
        EmuCoreConfig::GamefixFlags fixes;
        fixes.EnableFromList(c.list);
        EXPECT_EQ(fixes.bitset, c.expected) << c.list;
    }

    EmuCoreConfig::GamefixFlags fixes;
    // A fix that the list does not name is switched on first, to show that the list is added to
    // the existing bits and does not replace them.
    fixes.EETimingHack = true;
    fixes.EnableFromList(L"VuAddSub");
    EXPECT_TRUE(fixes.EETimingHack) << "a list only ever switches fixes on";
}

TEST(GamefixFlags, ById) {
    EmuCoreConfig::GamefixFlags fixes;
    EXPECT_TRUE(EmuCoreConfig::GamefixFlags::IsValidId(0));
    EXPECT_TRUE(EmuCoreConfig::GamefixFlags::IsValidId(9));
    // There are ten fixes, ids 0 to 9; an eleventh moves this limit as well as the 0x3FF masks in
    // the other tests.
    EXPECT_FALSE(EmuCoreConfig::GamefixFlags::IsValidId(10));
    EXPECT_FALSE(EmuCoreConfig::GamefixFlags::IsValidId(-1));

    fixes.SetById(Fix_XGKick, true);
    EXPECT_TRUE(fixes.XgKickHack);
    EXPECT_TRUE(fixes.Get(Fix_XGKick));
    fixes.SetById(Fix_XGKick, false);
    EXPECT_EQ(fixes.bitset, 0u);
    // Id 12 still fits in the 32-bit word, so without a range check it would set a stray bit 12
    // and make two otherwise equal records differ.
    fixes.SetById((GamefixId)12, true);
    EXPECT_EQ(fixes.bitset, 0u) << "an invalid id touches no bit";
    EXPECT_FALSE(fixes.Get((GamefixId)31));
    EXPECT_STREQ(EmuCoreConfig::GamefixFlags::GetName(Fix_SkipMpeg), L"SkipMpeg");
}

TEST(RecompilerOptions, SanityCheck) {
    using R = EmuCoreConfig::RecompilerOptions;
    struct Case {
        const char* name;
        std::function<void(R&)> set;
        std::function<void(R&)> expect;
    };
    // The defaults already have clamp flags on, fpuOverflow among them, so each case starts by
    // clearing all seven and then sets only what its name says.
    auto clampBits = [](R& r) {
        r.vuOverflow = r.vuExtraOverflow = r.vuSignOverflow = r.vuUnderflow = false;
        r.fpuOverflow = r.fpuExtraOverflow = r.fpuFullMode = false;
    };
    // The clamp flags form a chain in which each level needs the ones before it: overflow, then
    // extra, then full mode for the FPU or sign for the VU. A broken chain falls back to plain
    // overflow instead of being completed upwards. VU underflow is dropped when sign lacks extra,
    // but is left alone when it stands by itself.
    const Case cases[] = {
        {"fpu full mode without extra: plain overflow",
         [](R& r) {
             r.fpuOverflow = true;
             r.fpuFullMode = true;
         },
         [](R& r) { r.fpuOverflow = true; }},
        {"fpu extra without overflow: plain overflow", [](R& r) { r.fpuExtraOverflow = true; },
         [](R& r) { r.fpuOverflow = true; }},
        {"fpu full mode with both: kept",
         [](R& r) { r.fpuOverflow = r.fpuExtraOverflow = r.fpuFullMode = true; },
         [](R& r) { r.fpuOverflow = r.fpuExtraOverflow = r.fpuFullMode = true; }},
        {"fpu nothing: kept", [](R&) {}, [](R&) {}},
        {"vu sign with extra but no overflow: plain overflow",
         [](R& r) { r.vuSignOverflow = r.vuExtraOverflow = true; },
         [](R& r) { r.vuOverflow = true; }},
        {"vu sign without extra: plain overflow, underflow cleared",
         [](R& r) { r.vuOverflow = r.vuSignOverflow = r.vuUnderflow = true; },
         [](R& r) { r.vuOverflow = true; }},
        {"vu full chain: kept",
         [](R& r) { r.vuOverflow = r.vuExtraOverflow = r.vuSignOverflow = r.vuUnderflow = true; },
         [](R& r) { r.vuOverflow = r.vuExtraOverflow = r.vuSignOverflow = r.vuUnderflow = true; }},
        {"vu underflow alone: kept", [](R& r) { r.vuUnderflow = true; },
         [](R& r) { r.vuUnderflow = true; }},
    };
    for (const Case& c : cases) {
        R input;
        clampBits(input);
        input.StackFrameChecks = true; // unrelated bits survive
        c.set(input);
        R expected;
        clampBits(expected);
        expected.StackFrameChecks = true;
        c.expect(expected);
        input.ApplySanityCheck();
        // Comparing the whole word also catches a check that touches flags outside the clamp
        // groups.
        EXPECT_EQ(input.bitset, expected.bitset) << c.name;
    }
}

TEST(EmuCoreConfig, CpuSanityCheckMasksExceptionsAndClearsFlags) {
    struct Case {
        u32 in, out;
    };
    // Exception masks are forced on and the low six sticky flags cleared, while rounding, DAZ and
    // FTZ pass through. 0x603F loses 0x3F and gains 0x1F80, giving 0x7F80.
    const Case cases[] = {{0xFFC0, 0xFFC0}, {0x0000, 0x1F80}, {0xFFFF, 0xFFC0}, {0x603F, 0x7F80}};
    for (const Case& c : cases) {
        EmuCoreConfig config;
        config.Cpu.sseMXCSR = c.in;
        config.Cpu.sseVUMXCSR = c.in;
        config.ApplyCpuSanityCheck();
        EXPECT_EQ(config.Cpu.sseMXCSR, c.out) << std::hex << c.in;
        EXPECT_EQ(config.Cpu.sseVUMXCSR, c.out) << std::hex << c.in;
    }
    EmuCoreConfig config;
    config.Cpu.Recompiler.fpuFullMode = true;
    config.ApplyCpuSanityCheck();
    EXPECT_FALSE(config.Cpu.Recompiler.fpuFullMode) << "the recompiler check runs too";
}

TEST(EmuCoreConfig, EqualityNoticesEveryField) {
    // Each entry changes one thing to a value that differs from its default; the XOR with 0x40
    // flips DAZ whatever the default is. A field added to the record needs an entry here, or a
    // comparison that overlooks it goes unnoticed.
    const std::function<void(EmuCoreConfig&)> changes[] = {
        [](EmuCoreConfig& c) { c.HostFs = true; },
        [](EmuCoreConfig& c) { c.FastBoot = true; },
        [](EmuCoreConfig& c) { c.Cpu.sseMXCSR ^= 0x40; },
        [](EmuCoreConfig& c) { c.Cpu.sseVUMXCSR ^= 0x40; },
        [](EmuCoreConfig& c) { c.Cpu.Recompiler.PreBlockCheckEE = true; },
        [](EmuCoreConfig& c) { c.GS.SynchronousMTGS = true; },
        [](EmuCoreConfig& c) { c.GS.DisableOutput = true; },
        [](EmuCoreConfig& c) { c.GS.VsyncQueueSize = 3; },
        [](EmuCoreConfig& c) { c.GS.FrameLimitEnable = false; },
        [](EmuCoreConfig& c) { c.GS.FrameSkipEnable = true; },
        [](EmuCoreConfig& c) { c.GS.VsyncEnable = true; },
        [](EmuCoreConfig& c) { c.GS.DefaultRegionMode = Region_PAL; },
        [](EmuCoreConfig& c) { c.GS.FramesToDraw = 1; },
        [](EmuCoreConfig& c) { c.GS.FramesToSkip = 1; },
        [](EmuCoreConfig& c) { c.GS.LimitScalar = Fixed100::FromRaw(99); },
        [](EmuCoreConfig& c) { c.GS.FramerateNTSC = Fixed100::FromRaw(6000); },
        [](EmuCoreConfig& c) { c.GS.FrameratePAL = Fixed100::FromRaw(5001); },
        [](EmuCoreConfig& c) { c.Speedhacks.fastCDVD = true; },
        [](EmuCoreConfig& c) { c.Speedhacks.EECycleRate = 1; },
        [](EmuCoreConfig& c) { c.Speedhacks.VUCycleSteal = 1; },
        [](EmuCoreConfig& c) { c.Gamefixes.FpuMulHack = true; },
        [](EmuCoreConfig& c) { c.Profiler.Enabled = true; },
        [](EmuCoreConfig& c) { c.Trace.Enabled = true; },
        [](EmuCoreConfig& c) { c.Trace.EE.bitset = 1; },
        [](EmuCoreConfig& c) { c.Trace.IOP.bitset = 1; },
        [](EmuCoreConfig& c) { c.BiosPath = wxFileName(L"/bios/x.bin"); },
    };
    int index = 0;
    for (const auto& change : changes) {
        EmuCoreConfig changed;
        change(changed);
        EXPECT_FALSE(EmuCoreConfig::IsEqual(changed, EmuCoreConfig())) << "change " << index;
        EmuCoreConfig copy;
        // Assign has to carry over the same fields that IsEqual looks at, including FastBoot and
        // BiosPath, which the ini round trip does not cover.
        EmuCoreConfig::Assign(copy, changed);
        EXPECT_TRUE(EmuCoreConfig::IsEqual(copy, changed)) << "change " << index;
        ++index;
    }
}

TEST(EmuCoreConfig, MultitapPorts) {
    EmuCoreConfig c;
    c.MultitapPort0_Enabled = false;
    c.MultitapPort1_Enabled = true;
    EXPECT_FALSE(c.MultitapEnabled(0));
    EXPECT_TRUE(c.MultitapEnabled(1));
    EXPECT_TRUE(c.MultitapEnabled(5)) << "any port other than 0 reads port 1's flag";
}

TEST(EmuCoreConfig, SetCpuStateMasksWithTheHostAndLoadsTheEeWord) {
    const unsigned int savedCsr = _mm_getcsr();
    const u32 savedMask = MxcsrMask;
    // Bit 6, DAZ, is missing from this mask. Loading an MXCSR bit that the processor does not
    // support raises a fault, so the words have to be masked before they reach the register.
    MxcsrMask = 0xFFBF; // a host without DAZ
    // The two words differ in their rounding bits, so swapping the EE and VU arguments would show
    // in the checks.
    SetCpuState(0xFFC0, 0x9FC0);
    const unsigned int loaded = _mm_getcsr();
    // The register and the global mask are restored before the first expectation, so a failing
    // check cannot leave the following tests with chopped rounding.
    _mm_setcsr(savedCsr);
    MxcsrMask = savedMask;

    EXPECT_EQ(eeMxcsr, 0xFF80u);
    EXPECT_EQ(vuMxcsr, 0x9F80u);
    EXPECT_EQ(MxcsrActiveEeWord, 0xFF80u) << "the emitter reads the same word";
    // The low six bits are sticky exception flags that any floating-point operation may set, so
    // they are left out of the comparison.
    EXPECT_EQ(loaded & ~0x3Fu, 0xFF80u) << "the EE word is in the host MXCSR";
}
