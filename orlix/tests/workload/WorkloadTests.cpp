// The workload on the whole machine: every stage's line and result block against what the
// test computes from outside sources, the GS plugin's record against the bytes the stages
// send, and the closing line.

#include "Stages.h"
#include "Workload.h"

#include "Dmac.h"
#include "HwRegs.h"
#include "System/States.h"

#include "Utilities/Exceptions.h"
#include "Utilities/SyncActionWaiter.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace {

using namespace Workload;

// The damaged variants; one line each.
std::vector<Variant> VariantTable() {
    return {
        // A BREAK in ee_main before the stages: the exception entry logs it and goes on.
        {"main", nullptr, "ee exception 00000024 ", nullptr},
        Vif1Stage::VariantVif(),
        Vif1Stage::VariantGif(),
        Vif1Stage::VariantVu(),
        IopStage::SifVariant(),
        IopStage::CdvdVariant(),
        IopStage::Sio2Variant(),
        SprStage::Damaged(),
        IpuStage::Damaged(),
    };
}

std::string Hex8(u32 v) {
    std::ostringstream s;
    s << std::hex << std::setw(8) << std::setfill('0') << v;
    return s.str();
}

// The first difference of two byte blocks, as a readable line; empty when they agree.
std::string FirstDifference(const std::vector<u8>& got, const std::vector<u8>& want) {
    if (got == want) return std::string();
    std::ostringstream s;
    if (got.size() != want.size()) s << "size " << got.size() << " != " << want.size() << "; ";
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i]) {
            s << "first difference at +0x" << std::hex << i << ": 0x" << int(got[i]) << " != 0x"
              << int(want[i]);
            if (i + 4 <= got.size() && i + 4 <= want.size())
                s << " (word at +0x" << (i & ~size_t(3)) << ": 0x" << Hex8(GetWord(got, i & ~3))
                  << " != 0x" << Hex8(GetWord(want, i & ~3)) << ")";
            break;
        }
    return s.str();
}

bool ToolsPresent() {
    return HostTools::Require("mipsel-linux-gnu-as") && HostTools::Require("genisoimage");
}

// What the run must show: the stage lines, the closing line and the GS record.
struct Expectation {
    std::vector<std::string> lines;
    std::vector<std::vector<u8>> results;
    GsPaths gs;
};

// A stage whose block outside sources only bound expects the run's own block (its Check
// holds the block to the bounds).
Expectation Expect(const std::vector<Stage>& stages, const Inputs& in, const Result& r) {
    Expectation e;
    std::vector<u8> crcs;
    for (const Stage& s : stages) {
        const std::vector<u8> bytes =
            s.Check ? r.Ram(s.window + s.resultOffset, s.resultBytes) : s.Expected(in);
        const u32 crc = Crc32(bytes);
        e.lines.push_back(std::string("stage ") + s.name + " " + Hex8(crc));
        e.results.push_back(bytes);
        PutWord(crcs, crcs.size(), crc);
        if (s.Gs) {
            const GsPaths paths = s.Gs(in);
            for (int p = 0; p < 3; ++p)
                e.gs.path[p].insert(e.gs.path[p].end(), paths.path[p].begin(), paths.path[p].end());
        }
    }
    e.lines.push_back("workload done " + Hex8(Crc32(crcs)));
    return e;
}

// The guest's own lines of a run: those of its stages and the closing line.
std::vector<std::string> ProgramLines(const Result& r) {
    std::vector<std::string> lines;
    for (const std::string& line : r.lines)
        if (line.rfind("stage ", 0) == 0 || line.rfind("workload done ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The GS plugin's units and CRC per path. Vsyncs are left out: the machine goes on with
// them after the closing line until the host parks it.
void ExpectSameGs(const OrlixGsRecord& want, const OrlixGsRecord& got) {
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("PATH" + std::to_string(p + 1));
        EXPECT_EQ(want.path[p].units, got.path[p].units);
        EXPECT_EQ(Hex8(want.path[p].crc), Hex8(got.path[p].crc));
    }
}

void CheckGs(const Result& r, const GsPaths& want) {
    OrlixGsRecord sent = {};
    for (int p = 0; p < 3; ++p) {
        sent.path[p].units = u32(want.path[p].size() / 16);
        sent.path[p].crc = Crc32(want.path[p]);
    }
    ExpectSameGs(sent, r.gs);
}

void CheckResults(const std::vector<Stage>& stages, const Inputs& in, const Expectation& e,
                  const Result& r) {
    for (size_t i = 0; i < stages.size(); ++i) {
        const Stage& s = stages[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.resultBytes, e.results[i].size());
        const std::vector<u8> got = r.Ram(s.window + s.resultOffset, s.resultBytes);
        EXPECT_EQ("", FirstDifference(got, e.results[i]));
        if (s.Check) {
            EXPECT_EQ("", s.Check(in, got));
        }
    }
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(Workload, EveryStageMatchesItsOutsideOracle) {
    if (!ToolsPresent()) return;
    const std::vector<Stage> stages = StageTable();
    Inputs in;
    ASSERT_TRUE(in.dir.ok());
    for (const Stage& s : stages)
        if (s.AddInputs) s.AddInputs(in);
    const Result r = RunToEnd(Code(), in);
    ASSERT_TRUE(r.finished) << Joined(r.lines) << Joined(r.log);

    const Expectation e = Expect(stages, in, r);
    EXPECT_EQ(Joined(e.lines), Joined(ProgramLines(r))) << Joined(r.log);
    // Nothing else came from the guest: no exception, no stray interrupt.
    EXPECT_EQ(Joined(e.lines), Joined(r.lines));
    CheckResults(stages, in, e, r);
    CheckGs(r, e.gs);
    for (const Stage& s : stages)
        if (s.CheckRun) {
            SCOPED_TRACE(s.name);
            s.CheckRun(in, r);
        }
}

class WorkloadVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(WorkloadVariant, TheFaultIsReportedAndTheOtherStagesComeOutRight) {
    if (!ToolsPresent()) return;
    const Variant& v = GetParam();
    const std::vector<Stage> stages = StageTable();
    Inputs in;
    ASSERT_TRUE(in.dir.ok());
    for (const Stage& s : stages)
        if (s.AddInputs) s.AddInputs(in);
    const Result r = RunToEnd(Code(std::string("workload-") + v.unit), in);
    // The emulator neither ended nor hung: the program reached its closing line.
    ASSERT_TRUE(r.finished) << Joined(r.lines) << Joined(r.log);

    bool reported = false;
    for (const std::vector<std::string>* lines : {&r.lines, &r.log})
        for (const std::string& line : *lines)
            reported = reported || line.find(v.faultText) != std::string::npos;
    EXPECT_TRUE(reported) << "no line holds \"" << v.faultText << "\"\n"
                          << Joined(r.lines) << Joined(r.log);

    const Expectation e = Expect(stages, in, r);
    const std::vector<std::string> got = ProgramLines(r);
    ASSERT_EQ(e.lines.size(), got.size()) << Joined(got);
    // The closing line is knowable when every stage's CRC is.
    bool knowable = true;
    std::vector<u8> crcs;
    for (size_t i = 0; i < stages.size(); ++i) {
        u32 crc = Crc32(e.results[i]);
        const std::vector<u8> block =
            r.Ram(stages[i].window + stages[i].resultOffset, stages[i].resultBytes);
        if (v.stage && std::string(v.stage) == stages[i].name) {
            knowable = v.Expected != nullptr || v.Check != nullptr;
            if (v.Check) {
                EXPECT_EQ("", v.Check(in, block)) << v.stage;
                crc = Crc32(block);
            } else if (v.Expected) {
                crc = Crc32(v.Expected(in));
            }
            if (knowable) {
                EXPECT_EQ(std::string("stage ") + v.stage + " " + Hex8(crc), got[i]);
            }
        } else {
            EXPECT_EQ(e.lines[i], got[i]);
            EXPECT_EQ("", FirstDifference(block, e.results[i])) << stages[i].name;
            if (stages[i].Check) {
                EXPECT_EQ("", stages[i].Check(in, block)) << stages[i].name;
            }
        }
        PutWord(crcs, crcs.size(), crc);
    }
    if (knowable) {
        EXPECT_EQ("workload done " + Hex8(Crc32(crcs)), got.back());
    }
    EXPECT_EQ(0u, got.back().rfind("workload done ", 0));
}

INSTANTIATE_TEST_SUITE_P(Damaged, WorkloadVariant, ::testing::ValuesIn(VariantTable()),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.unit);
                         });

// ---- determinism and savestates ----

// The points at which a run is saved: the checkpoint the program holds at, and, for a point
// inside a transfer, the check (machine parked) that it still is in flight. A point of a
// stage that is not in StageTable() is skipped.
struct SavePoint {
    const char* label;
    const char* stage; // null: the framework's own
    u32 checkpoint;
    bool (*Inside)();
};

bool ChannelRunning(u32 chcr) {
    return (eeHwReg32(chcr) & DmaChcr::Str) != 0;
}

// One line each.
std::vector<SavePoint> SavePoints() {
    return {
        {"after_counters", nullptr, 1, nullptr},
        // Inside the counters stage: its INTC half done, the COP0 timer's to come.
        {"inside_counters", "counters", (WindowCounters >> 12) + 1, nullptr},
        // The VIF1 chain held by a VIFcode's interrupt bit, the channel still running.
        {"vif1_mid_chain", "vif1", (WindowVif1 >> 12) + 1,
         [] { return ChannelRunning(EeHwAddr::DmaVif1); }},
        // Inside the vif1 stage's V3-16 unpack, its data split over two starts of the chain.
        {"vif1_mid_unpack", "vif1", Vif1Stage::UnpackCheckpoint, Vif1Stage::UnpackInFlight},
        // IDEC inside the picture's first row: the IPU busy.
        {"ipu_mid_picture", "ipu", (WindowIpu >> 12) + 1,
         [] { return (eeHwReg32(EeHwAddr::IpuCtrl) & 0x80000000u) != 0; }},
        // The IOP at work on the request: SIF0 still waiting for its reply.
        {"iop_mid_sif", "iop", (WindowIop >> 12) + 1,
         [] { return ChannelRunning(EeHwAddr::DmaSif0); }},
    };
}

bool InStageTable(const char* stage) {
    if (!stage) return true;
    for (const Stage& s : StageTable())
        if (std::string(s.name) == stage) return true;
    return false;
}

void PrintTo(const SavePoint& p, std::ostream* os) {
    *os << p.label;
}

std::string& Replaced(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at; !from.empty() && (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

// The CRC-32 of the bytes after `head` in a record whose whole is `whole`: CRC-32 is
// linear, crc(A B) = crc(A) carried over B's length, xor crc(B).
u32 CrcTail(u32 whole, u32 head, u32 tailBytes) {
    return whole ^ u32(crc32_combine(head, 0, tailBytes));
}

// A run's GS record as it would be had the run gone on from the save: the saving machine's
// record at the save, then what the loading machine's plugin received between `before`
// (its record at the load) and `end`.
OrlixGsRecord Continued(const OrlixGsRecord& atSave, const OrlixGsRecord& before,
                        const OrlixGsRecord& end) {
    OrlixGsRecord r = atSave;
    for (int p = 0; p < 3; ++p) {
        const u32 tailBytes = (end.path[p].units - before.path[p].units) * 16;
        const u32 tail = CrcTail(end.path[p].crc, before.path[p].crc, tailBytes);
        r.path[p].units = atSave.path[p].units + tailBytes / 16;
        r.path[p].crc = u32(crc32_combine(atSave.path[p].crc, tail, tailBytes));
    }
    return r;
}

// The guest's lines without those of its holds.
std::vector<std::string> Unheld(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.rfind("hold ", 0) != 0) kept.push_back(line);
    return kept;
}

// Every stage's result block of two runs.
void ExpectSameBlocks(const Result& want, const Result& got) {
    for (const Stage& s : StageTable()) {
        const u32 at = s.window + s.resultOffset;
        EXPECT_EQ("", FirstDifference(got.Ram(at, s.resultBytes), want.Ram(at, s.resultBytes)))
            << s.name;
    }
}

TEST(WorkloadDeterminism, TwoRunsGiveTheSameLogsGsRecordRamAndCardFile) {
    if (!ToolsPresent()) return;
    Inputs in;
    ASSERT_TRUE(in.dir.ok());
    for (const Stage& s : StageTable())
        if (s.AddInputs) s.AddInputs(in);
    const std::vector<u8> code = Code();
    Result r[2];
    const std::string cards[2] = {in.dir / "one.ps2", in.dir / "two.ps2"};
    for (int k = 0; k < 2; ++k) {
        r[k] = RunToEnd(code, in, cards[k]);
        ASSERT_TRUE(r[k].finished) << Joined(r[k].lines) << Joined(r[k].log);
        for (std::string& line : r[k].log)
            Replaced(line, cards[k], "<card>");
    }
    EXPECT_EQ(Joined(r[0].lines), Joined(r[1].lines));
    EXPECT_EQ(Joined(r[0].log), Joined(r[1].log));
    ExpectSameGs(r[0].gs, r[1].gs);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(r[0].gs.path[p].calls, r[1].gs.path[p].calls) << p;
    EXPECT_EQ(r[0].gs.resets, r[1].gs.resets);
    EXPECT_TRUE(r[0].card == r[1].card);
    EXPECT_EQ("", FirstDifference(r[1].eeRam, r[0].eeRam));
}

std::vector<std::string>& LoadErrors() {
    static std::vector<std::string> errors;
    return errors;
}

// The executor: runs each event as it is posted; the errors are kept.
void RunNow(SysExecEvent* ev) {
    std::unique_ptr<SysExecEvent> owned(ev);
    // A waiting caller: the event hands its error back instead of to the main thread.
    SyncActionWaiter done;
    ev->SetSyncState(&done);
    ev->InvokeEvent();
    try {
        done.RethrowError();
    } catch (Exception::BaseException& ex) {
        LoadErrors().push_back(std::string(ex.FormatDiagnosticMessage().utf8_str()));
    }
}

class WorkloadSavestate : public ::testing::TestWithParam<SavePoint> {
protected:
    void SetUp() override {
        LoadErrors().clear();
        saveStateAppSeams.PostEvent = RunNow;
        saveStateAppSeams.PostIdleEvent = RunNow;
    }
    void TearDown() override {
        States_WaitForPendingSaves();
        saveStateAppSeams = {};
    }
};

// The program held at the point is saved through the archive writer; the saving machine goes
// on to the same end as a run without a save; a fresh machine (new memory, core thread and
// plugins), held before its first stage, loads the state and ends the same; loading it again
// ends the same again.
TEST_P(WorkloadSavestate, LoadedIntoAFreshMachineTheRunEndsAsWithoutASave) {
    if (!ToolsPresent()) return;
    const SavePoint& point = GetParam();
    if (!InStageTable(point.stage)) GTEST_SKIP() << "no stage " << point.stage;
    Inputs in;
    ASSERT_TRUE(in.dir.ok());
    for (const Stage& s : StageTable())
        if (s.AddInputs) s.AddInputs(in);
    const std::vector<u8> code = Code();
    const Result want = RunToEnd(code, in, in.dir / "want.ps2");
    ASSERT_TRUE(want.finished) << Joined(want.lines) << Joined(want.log);

    const std::vector<u8> rom = in.RomImage(code, CheckpointStart, point.checkpoint);
    const wxString state = wxString::FromUTF8((in.dir / "point.jzq").c_str());
    const std::string loadCard = in.dir / "load.ps2";
    std::vector<std::string> linesAtSave;
    OrlixGsRecord gsAtSave{};
    {
        Console console;
        Machine saving(rom, in, in.dir / "save.ps2");
        saving.Resume();
        ASSERT_TRUE(saving.HoldAt(CheckpointStart));
        Machine::Release(CheckpointStart);
        saving.Resume();
        ASSERT_TRUE(saving.HoldAt(point.checkpoint)) << Joined(Console::Lines());
        if (point.Inside) {
            EXPECT_TRUE(point.Inside()) << "the point is not inside at the save";
        }
        // Released in the state too: the loading machine goes on from the point.
        Machine::Release(point.checkpoint);
        linesAtSave = Unheld(Console::Lines());
        gsAtSave = Machine::DrainedGsRecord();
        // The card file is the machine's, outside the state: the loading machine gets it as
        // it stands at the save.
        std::vector<u8> card;
        ASSERT_TRUE(HostTools::ReadFile(in.dir / "save.ps2", card));
        ASSERT_TRUE(HostTools::WriteFile(loadCard, card.data(), card.size()));
        SaveStateToArchive(state);
        States_WaitForPendingSaves();
        ASSERT_EQ("", Joined(LoadErrors()));

        saving.Resume();
        const Result r = saving.Finish();
        ASSERT_TRUE(r.finished) << Joined(r.lines) << Joined(r.log);
        EXPECT_EQ(Joined(want.lines), Joined(Unheld(r.lines)));
        ExpectSameGs(want.gs, r.gs);
        ExpectSameBlocks(want, r);
        EXPECT_TRUE(want.card == r.card);
    }

    Console console;
    Machine loading(rom, in, loadCard);
    loading.Resume();
    ASSERT_TRUE(loading.HoldAt(CheckpointStart));
    OrlixGsRecord before = Machine::DrainedGsRecord();
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load ? "second load" : "first load");
        Console::Clear();
        LoadStateFromArchive(state);
        ASSERT_EQ("", Joined(LoadErrors()));
        const Result r = loading.Finish(load == 1);
        ASSERT_TRUE(r.finished) << Joined(r.lines) << Joined(r.log);
        std::vector<std::string> lines = linesAtSave;
        const std::vector<std::string> after = Unheld(r.lines);
        lines.insert(lines.end(), after.begin(), after.end());
        EXPECT_EQ(Joined(want.lines), Joined(lines));
        ExpectSameGs(want.gs, Continued(gsAtSave, before, r.gs));
        ExpectSameBlocks(want, r);
        EXPECT_TRUE(want.card == r.card);
        before = r.gs;
    }
}

INSTANTIATE_TEST_SUITE_P(Points, WorkloadSavestate, ::testing::ValuesIn(SavePoints()),
                         [](const ::testing::TestParamInfo<SavePoint>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
