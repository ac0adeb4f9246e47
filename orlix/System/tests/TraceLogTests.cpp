// Trace-log sources: activity rules, line prefixes and the trace file.

#include "System/TraceLog.h"

#include "IopCore.h"
#include "R5900.h"
#include "System/Config.h"
#include "tests/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points the trace file at a temporary file for a test and reads back what was written.
class TraceFileCapture {
public:
    TraceFileCapture() : m_file(std::tmpfile()), m_saved(emuLog) { emuLog = m_file; }
    ~TraceFileCapture() {
        emuLog = m_saved;
        if (m_file) std::fclose(m_file);
    }

    // Rewinding first matters twice: the writes left the position at the end of the stream, and C
    // requires a reposition or flush between writing a stream and reading it.
    std::string Text() const {
        std::string text;
        std::rewind(m_file);
        // An int holds the result so that EOF stays distinct from a byte of 0xFF.
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += (char)c;
        return text;
    }

private:
    FILE* m_file;
    FILE* m_saved;
};

// EmuConfig and the sources' Enabled flags are globals, so each test starts with the whole source
// list switched off and leaves it off. The configuration is put back as it was found, while the
// flags are cleared and not restored. The source list ends with a null pointer.
class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedConfig = EmuConfig;
        for (TraceLogSource* const* src = GetAllTraceLogSources(); *src; ++src)
            (*src)->Enabled = false;
    }
    void TearDown() override {
        EmuConfig = m_savedConfig;
        for (TraceLogSource* const* src = GetAllTraceLogSources(); *src; ++src)
            (*src)->Enabled = false;
    }

    // Replaces both bit sets whole, so nothing carries over from an earlier case. In each set bit
    // 0 switches the processor's group on, and bits 1, 2 and 3 add disassembly, registers and
    // events.
    static void SetTrace(bool enabled, u32 eeBits, u32 iopBits) {
        EmuConfig.Trace.Enabled = enabled;
        EmuConfig.Trace.EE.bitset = eeBits;
        EmuConfig.Trace.IOP.bitset = iopBits;
    }

private:
    EmuCoreConfig m_savedConfig;
};

} // namespace

TEST_F(TraceLogTest, ActivityRules) {
    struct Case {
        const char* name;
        TraceLogSource& source;
        bool traceEnabled;
        u32 eeBits, iopBits;
        bool expected;
    };
    // A subgroup needs its own bit and bit 0 together: 0x3 turns EE.Disasm on, while 0x2 lacks bit
    // 0 and 0x1 lacks bit 1. The "needs bit" rows set the other three bits or fewer, such as 0xB
    // (bits 0, 1 and 3) for EE.Registers, so that only the tested bit can decide.
    const Case cases[] = {
        {"EE off with the trace log off", SysTrace.EE.Bios, false, 0xF, 0xF, false},
        {"EE on", SysTrace.EE.Bios, true, 0x1, 0, true},
        {"EE without bit 0", SysTrace.EE.Bios, true, 0xE, 0, false},
        {"EE IOP bits do not count", SysTrace.EE.Bios, true, 0, 0xF, false},
        {"EE.Disasm needs bit 1", SysTrace.EE.R5900, true, 0x1, 0, false},
        {"EE.Disasm on", SysTrace.EE.COP0, true, 0x3, 0, true},
        {"EE.Disasm without bit 0", SysTrace.EE.COP0, true, 0x2, 0, false},
        {"EE.Registers needs bit 2", SysTrace.EE.KnownHw, true, 0xB, 0, false},
        {"EE.Registers on", SysTrace.EE.IPU, true, 0x5, 0, true},
        {"EE.Events needs bit 3", SysTrace.EE.DMAC, true, 0x7, 0, false},
        {"EE.Events on", SysTrace.EE.GIF, true, 0x9, 0, true},
        {"IOP off with the trace log off", SysTrace.IOP.Bios, false, 0xF, 0xF, false},
        {"IOP on", SysTrace.IOP.PAD, true, 0, 0x1, true},
        {"IOP EE bits do not count", SysTrace.IOP.PAD, true, 0xF, 0, false},
        {"IOP.Disasm needs bit 1", SysTrace.IOP.R3000A, true, 0, 0xD, false},
        {"IOP.Registers on", SysTrace.IOP.DMAhw, true, 0, 0x5, true},
        {"IOP.Events on", SysTrace.IOP.CDVD, true, 0, 0x9, true},
        {"IOP.Events needs bit 3", SysTrace.IOP.DMAC, true, 0, 0x7, false},
        {"SIF follows its own flag", SysTrace.SIF, false, 0, 0, true},
        {"console sources follow their own flag", SysConsole.ELF, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        SetTrace(c.traceEnabled, c.eeBits, c.iopBits);
        c.source.Enabled = true;
        EXPECT_EQ(c.source.IsActive(), c.expected) << c.name;
        // With the configuration unchanged, clearing the source's own flag must be enough to
        // silence it. This also leaves the source off for later rows that use it again.
        c.source.Enabled = false;
        EXPECT_FALSE(c.source.IsActive()) << c.name << " (source off)";
    }
}

// EE sources take the program counter and cycle from eeRegs, IOP sources from iopRegs, both as
// eight lower-case hex digits: cycle 42 appears as 0000002a. SIF has no prefix, and VIFcode puts
// its own "vifCode_" between prefix and text.
TEST_F(TraceLogTest, LinesCarryPrefixProgramCounterAndCycle) {
    SetTrace(true, 0xF, 0xF);
    eeRegs.pc = 0x00123456;
    eeRegs.cycle = 0xDEADBEEF;
    iopRegs.pc = 0xBFC00000;
    iopRegs.cycle = 42;

    struct Case {
        TextFileTraceLog& source;
        const char* expected;
    };
    const Case cases[] = {
        {SysTrace.EE.Bios, "EE  (00123456 deadbeef): text 7\n"},
        {SysTrace.EE.MSKPATH3, "MSKPATH3(00123456 deadbeef): text 7\n"},
        {SysTrace.EE.DMAC, "eDmaC(00123456 deadbeef): text 7\n"},
        {SysTrace.EE.VIFcode, "VIF (00123456 deadbeef): vifCode_text 7\n"},
        {SysTrace.EE.R5900, "eDis(00123456 deadbeef): text 7\n"},
        {SysTrace.IOP.Memcards, "Mcd (bfc00000 0000002a): text 7\n"},
        {SysTrace.IOP.CDVD, "CDVD(bfc00000 0000002a): text 7\n"},
        {SysTrace.SIF, "text 7\n"},
    };
    for (const Case& c : cases) {
        // A fresh file for each row, so Text() holds this row's line alone.
        TraceFileCapture file;
        c.source.Enabled = true;
        // The result is false even though the line is written, so it says nothing about success.
        EXPECT_FALSE(TraceLogWrite(c.source, "text %d", 7));
        EXPECT_EQ(file.Text(), c.expected);
        c.source.Enabled = false;
    }
}

TEST_F(TraceLogTest, DisabledSourcesFormatNothing) {
    SetTrace(true, 0x1, 0);
    TraceFileCapture file;
    int formatted = 0;
    // Counts how often the argument is evaluated. The group is active here, so only the source's
    // flag holds the first call back, and TraceLogWrite must test it before evaluating its
    // arguments.
    auto argument = [&] { return ++formatted; };
    TraceLogWrite(SysTrace.EE.Bios, "%d", argument());
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(file.Text(), "");

    SysTrace.EE.Bios.Enabled = true;
    TraceLogWrite(SysTrace.EE.Bios, "%d", argument());
    EXPECT_EQ(formatted, 1);
}

TEST_F(TraceLogTest, WritingWithoutALogFileDropsTheLine) {
    FILE* saved = emuLog;
    emuLog = nullptr;
    SysTrace.SIF.Enabled = true;
    // Calls Write directly, so the null emuLog reaches the source's own code.
    EXPECT_FALSE(SysTrace.SIF.Write("dropped %s", "line"));
    emuLog = saved;
}

// The two texts differ in length and content, so a line split or merged by the other thread
// matches neither. The final count of 6000 catches lost lines, which the comparison alone would
// miss.
TEST_F(TraceLogTest, LinesFromTwoThreadsStayWhole) {
    TraceFileCapture capture;
    SysTrace.SIF.Enabled = true;
    const int linesPerThread = 3000;
    auto writer = [&](const char* text) {
        for (int i = 0; i < linesPerThread; ++i)
            TraceLogWrite(SysTrace.SIF, "%s", text);
    };
    std::thread first(writer, "first thread's line");
    std::thread second(writer, "second");
    // Both writers must finish before Text() moves the shared file position.
    first.join();
    second.join();

    std::istringstream lines(capture.Text());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(line == "first thread's line" || line == "second")
            << "line " << count << ": " << line;
    EXPECT_EQ(count, 2 * linesPerThread);
}

TEST_F(TraceLogTest, ConsoleLineSourcesWriteToTheProgramLog) {
    std::vector<wxString> lines;
    {
        CapturedConsole console;
        // SetUp has cleared this source's flag, yet the line must arrive: WriteLine does not check
        // Enabled itself.
        SysConsole.ELF.WriteLine("ELF (%s) loaded", "cdrom0:\\SLUS_123.45");
        lines = console.Lines();
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"ELF (cdrom0:\\SLUS_123.45) loaded");
}

// The application stores each source under category + "." + short name: two sources with
// the same key would share one setting.
TEST_F(TraceLogTest, SettingsKeysAreUniqueAndDescribed) {
    std::set<wxString> keys;
    int count = 0;
    for (TraceLogSource* const* src = GetAllTraceLogSources(); *src; ++src, ++count) {
        const wxString key = (*src)->GetCategory() + L"." + (*src)->GetShortName();
        // insert reports false for a key already in the set, which exposes a duplicate.
        EXPECT_TRUE(keys.insert(key).second) << key;
        EXPECT_FALSE((*src)->GetName().IsEmpty()) << key;
        EXPECT_EQ((*src)->HasDescription(), !(*src)->GetDescription().IsEmpty()) << key;
    }
    // Adding or removing a source changes this total of 37.
    EXPECT_EQ(count, 5 + 32);
    // Sources without a category have keys that begin with the dot.
    for (const wchar_t* key :
         {L".ELF", L".EEout", L".SIF", L"EE.VIFcodes", L"EE.Disasm.FPU", L"EE.Registers.HwRegs",
          L"EE.Events.MFIFO", L"IOP.Disasm.COP2/GPU", L"IOP.Disasm.Memory", L"IOP.Events.DmaCrl"})
        EXPECT_EQ(keys.count(key), 1u) << key;

    EXPECT_FALSE(SysTrace.SIF.HasDescription());
    EXPECT_EQ(SysTrace.SIF.GetDescription(), L"");
    EXPECT_EQ(SysTrace.EE.COP1.GetName(), L"COP1/FPU");
    EXPECT_EQ(SysTrace.EE.COP1.GetDescription(),
              L"Disasm of the EE's floating point unit (FPU) only.");
}

// Needs no fixture, as it touches no global state. With both names null the result is an empty
// string, not a null pointer.
TEST(TraceLogDescriptor, ShortNameFallsBackToName) {
    const TraceLogDescriptor named = {nullptr, L"Only Name", nullptr, nullptr};
    const TraceLogDescriptor empty = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_STREQ(named.GetShortName(), L"Only Name");
    EXPECT_STREQ(empty.GetShortName(), L"");
}
