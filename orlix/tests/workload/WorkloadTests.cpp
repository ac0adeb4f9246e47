// The workload on the whole machine: every stage's line and result block against what the
// test computes from outside sources, the GS plugin's record against the bytes the stages
// send, and the closing line.

#include "Workload.h"

#include "CountersStage.h"
#include "IpuStage.h"
#include "SprStage.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace {

using namespace Workload;

// The stages in the order ee_main runs them; one line each.
std::vector<Stage> StageTable() {
    return {
        CountersStage::Stage(),
        SprStage::Stage(),
        IpuStage::Stage(),
    };
}

// The damaged variants; one line each.
std::vector<Variant> VariantTable() {
    return {
        // A BREAK in ee_main before the stages: the exception entry logs it and goes on.
        {"main", nullptr, "ee exception 00000024 ", nullptr},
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

void CheckGs(const Result& r, const GsPaths& want) {
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("PATH" + std::to_string(p + 1));
        EXPECT_EQ(r.gs.path[p].units, u32(want.path[p].size() / 16));
        EXPECT_EQ(Hex8(r.gs.path[p].crc), Hex8(Crc32(want.path[p])));
    }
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
    if (knowable) EXPECT_EQ("workload done " + Hex8(Crc32(crcs)), got.back());
    EXPECT_EQ(0u, got.back().rfind("workload done ", 0));
}

INSTANTIATE_TEST_SUITE_P(Damaged, WorkloadVariant, ::testing::ValuesIn(VariantTable()),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.unit);
                         });

} // namespace
