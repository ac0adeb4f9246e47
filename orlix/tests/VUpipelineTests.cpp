// The VU pipelines and the pair step: programs run pair by pair, with the Cycle, flags,
// Q, P and TPC each step leaves visible; the pair rules; the countdowns and the breaks;
// and the pipeline entries on their own.

#include "ConsoleCapture.h"
#include "VuProgram.h"

#include "HwRegs.h"

#include "Utilities/Assertions.h"

#include <functional>
#include <optional>

namespace {

using namespace VuTest;

// What one step must leave; unset fields are not checked.
struct Want {
    // An unset field means the step is not judged on it, which is why the branch cases can use
    // Want() without a cycle.
    std::optional<u32> cycle, mac, status, clip, q, p, tpc;
    explicit Want(std::optional<u32> c = std::nullopt) : cycle(c) {}
    // The comma expression stores the value and returns the object, so calls chain:
    // Want(101).Mac(0).Status(0).
    Want& Mac(u32 v) { return mac = v, *this; }
    Want& Status(u32 v) { return status = v, *this; }
    Want& Clip(u32 v) { return clip = v, *this; }
    Want& Q(u32 v) { return q = v, *this; }
    Want& P(u32 v) { return p = v, *this; }
    Want& Tpc(u32 v) { return tpc = v, *this; }
};

struct ProgramCase {
    const char* name;
    unsigned unit;
    // The first step begins at this cycle, so without a stall step i leaves startCycle + i + 1.
    u32 startCycle;
    std::function<void(VuUnitRegs&)> setup;
    std::vector<Pair> pairs;
    // One entry per step, and the size sets how many steps run. It may exceed the number of pairs,
    // as in the jump case, which comes back to its first pair.
    std::vector<Want> steps;
    std::function<void(VuProgram&)> check;
};

// VF01 = (1, 2, 3, 4), VF02 = (-5, -5, -5, -5): ADD VF01 + VF02 is negative in every lane.
void Operands(VuUnitRegs& vu) {
    WriteLane(vu.VF[1], 1, 2, 3, 4);
    WriteLane(vu.VF[2], -5, -5, -5, -5);
}

// The arguments after the name run destination lanes, ft, fs, fd. The MAC word keeps the sign
// flags in bits 4-7 with x on top, so y is 0x40 and the four together are 0x00f0.
const u32 AddY5 = Upper("ADD", 0x4, 2, 1, 5); // VF05.y = VF01.y + VF02.y: S of y
const u32 Add5 = Upper("ADD", 0xf, 2, 1, 5);  // VF05 = VF01 + VF02: S of every lane
const u32 MacAllS = 0x00f0, MacYS = 0x0040;   // and their MAC words
const u32 StatusS = 0x2;

// A slot is due once the cycle counter has moved past its start by the latency. An FMAC slot takes
// three: an ADD issued at 100 becomes visible in the step that begins at 103 and leaves 104. In
// the wrap case the unsigned difference 1 - 0xfffffffe is still 3. DIV and SQRT take six cycles,
// ESUM and ESQRT eleven.
std::vector<ProgramCase> Cases() {
    const auto nops = [](size_t n) { return std::vector<Pair>(n, Pair{LowerNop, UpperNop}); };
    const auto with = [](std::vector<Pair> a, const std::vector<Pair>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    return {
        {"MoveOfAnotherLaneDoesNotStall",
         1,
         100,
         Operands,
         {{LowerNop, AddY5}, {Lower("MOVE").Dest(0x8).T(6).S(5), UpperNop}},
         {Want(101).Mac(0), Want(102).Mac(0)},
         nullptr},
        {"MoveOfThePendingLaneStallsToStartPlusFour",
         1,
         100,
         Operands,
         {{LowerNop, AddY5}, {Lower("MOVE").Dest(0x4).T(6).S(5), UpperNop}},
         {Want(101).Mac(0), Want(105).Mac(MacYS).Status(StatusS)},
         [](VuProgram& p) { EXPECT_EQ(p.Regs().VF[6].F[1], -3.0f); }},
        {"FlagReadsSeeTheOldMacForThreeSteps",
         1,
         100,
         [](VuUnitRegs& vu) {
             Operands(vu);
             // An all-ones mask makes FMAND return the MAC word unchanged, so VI01 to VI04 record
             // what each read saw.
             vu.VI[15].US[0] = 0xffff;
         },
         {{LowerNop, Add5},
          {Lower("FMAND").T(1).S(15), UpperNop},
          {Lower("FMAND").T(2).S(15), UpperNop},
          {Lower("FMAND").T(3).S(15), UpperNop},
          {Lower("FMAND").T(4).S(15), UpperNop}},
         {Want(101).Mac(0), Want(102).Mac(0), Want(103).Mac(0), Want(104).Mac(MacAllS),
          Want(105).Mac(MacAllS)},
         [](VuProgram& p) {
             const VuUnitRegs& vu = p.Regs();
             // Three reads after the ADD still see zero. The third runs in the step that retires
             // the slot, but before the retirement, which is why the MAC left by that step is
             // already new.
             EXPECT_EQ(vu.VI[1].US[0] | vu.VI[2].US[0] | vu.VI[3].US[0], 0);
             EXPECT_EQ(vu.VI[4].US[0], MacAllS);
         }},
        {"SqrtCompletesThePendingDivFirst",
         1,
         100,
         [](VuUnitRegs& vu) {
             // 1 / 4 gives Q = 0.25 (0x3e800000). SQRT waits until that result is due at 106, then
             // starts its own six cycles, so 2.0 appears in the step that begins at 112.
             WriteLane(vu.VF[1], 1, 0, 0, 0);
             WriteLane(vu.VF[2], 4, 0, 0, 0);
         },
         with({{Lower("DIV").S(1).T(2), UpperNop},
               {LowerNop, UpperNop},
               {Lower("SQRT").T(2), UpperNop}},
              nops(6)),
         {Want(101).Q(0), Want(102).Q(0), Want(107).Q(0x3e800000), Want(108), Want(109), Want(110),
          Want(111), Want(112).Q(0x3e800000), Want(113).Q(0x40000000)},
         nullptr},
        {"WaitqRunsBeforeTheUpperAddq",
         1,
         100,
         [](VuUnitRegs& vu) {
             // Q is 4 / 2 = 2, so ADDq must give 4 + 2 = 6. Had the upper half run before the
             // wait, it would have added the old Q and given 4.
             WriteLane(vu.VF[1], 4, 0, 0, 0);
             WriteLane(vu.VF[2], 2, 0, 0, 0);
         },
         {{Lower("DIV").S(1).T(2), UpperNop}, {Lower("WAITQ"), Upper("ADDq", 0x8, 0, 1, 4)}},
         {Want(101).Q(0), Want(107).Q(0x40000000)},
         [](VuProgram& p) { EXPECT_EQ(p.Regs().VF[4].F[0], 6.0f); }},
        {"FdivStatusRetiresAfterAnFmacSlotDueInTheSameStep",
         1,
         100,
         [](VuUnitRegs& vu) {
             // VF02 from Operands makes the ADD negative, while VF03 is the zero divisor. The
             // final status is 0x20 without the ADD's 0x2, which shows which of the two wrote
             // last.
             Operands(vu);
             WriteLane(vu.VF[3], 0, 0, 0, 0);
         },
         // DIV by zero (D, due at 106) and an ADD issued at 103 (S, due at 106 too): the
         // FDIV's status is written last.
         with({{Lower("DIV").S(1).T(3), UpperNop}},
              with(nops(2), with({{LowerNop, Add5}}, nops(3)))),
         {Want(101), Want(102), Want(103), Want(104).Mac(0).Status(0), Want(105), Want(106),
          Want(107).Mac(MacAllS).Status(0x20).Q(0x7f7fffff)},
         nullptr},
        {"ASecondEfuOperationWaitsForTheFirst",
         1,
         100,
         [](VuUnitRegs& vu) {
             Operands(vu);
             WriteLane(vu.VF[4], 16, 0, 0, 0);
             // A marker of 7.0 (0x40e00000) tells an untouched P from a new one. ESQRT cannot
             // start before 111, when 10.0 appears, and its 4.0 follows eleven cycles later.
             vu.VI[VuVi::P].F[0] = 7.0f;
         },
         // ESUM of VF01 (10, 11 cycles), then ESQRT of VF04.x (4) right behind it.
         with({{Lower("ESUM").S(1), UpperNop}, {Lower("ESQRT").S(4).Fsf(0), UpperNop}}, nops(11)),
         {Want(101).P(0x40e00000), Want(112).P(0x41200000), Want(113), Want(114), Want(115),
          Want(116), Want(117), Want(118), Want(119), Want(120), Want(121), Want(122).P(0x41200000),
          Want(123).P(0x40800000)},
         nullptr},
        {"WaitpWithNothingInFlight",
         1,
         100,
         [](VuUnitRegs& vu) { vu.VI[VuVi::P].F[0] = 7.0f; },
         {{Lower("WAITP"), UpperNop}},
         {Want(101).P(0x40e00000)},
         nullptr},
        {"MfpCopiesTheVisiblePNotTheNewResult",
         0,
         100,
         [](VuUnitRegs& vu) {
             Operands(vu);
             vu.VI[VuVi::P].F[0] = 7.0f;
         },
         {{Lower("ESUM").S(1), UpperNop}, {Lower("MFP").Dest(0x8).T(4), UpperNop}},
         {Want(101).P(0x40e00000), Want(102).P(0x40e00000)},
         [](VuProgram& p) {
             EXPECT_EQ(p.Regs().VF[4].UL[0], 0x40e00000u);
             // MFP does not wait as WAITP would: the sum 10.0 still sits in the slot while VF04
             // received the old 7.0.
             EXPECT_EQ(p.Regs().EfuSlot.PValue, 10.0f);
         }},
        {"ClipSlotAndVf00ReadersNeverStall",
         1,
         100,
         Operands,
         {{LowerNop, Upper("CLIP", 0xe, 2, 1)},
          {Lower("MOVE").Dest(0xf).T(6).S(0), Upper("ADD", 0xf, 0, 0, 7)}},
         {Want(101), Want(102)},
         [](VuProgram& p) {
             // The CLIP slot names register 0 just as the VF00 readers do, but its lane mask is 0,
             // so a match by register and lanes finds nothing in common and no stall arises.
             const VuFmacSlot& clip = p.Regs().FmacSlots[0];
             EXPECT_EQ(clip.Pending, 1u);
             EXPECT_EQ(clip.Reg, 0u);
             EXPECT_EQ(clip.Xyzw, 0u);
         }},
        {"ProgramEndDrainsEmptyPipelinesByOne",
         1,
         100,
         [](VuUnitRegs&) { vuRegs[0].VI[VuVi::VpuStat].UL[0] = VuVpuStat::Vu1Running | 1; },
         {{LowerNop, Upper("NOP").Bits(VuUpperBit::E)}, {LowerNop, UpperNop}},
         {Want(101), Want(103)},
         [](VuProgram&) { EXPECT_EQ(vuRegs[0].VI[VuVi::VpuStat].UL[0], 1u); }},
        {"ProgramEndRetiresWhatIsPending",
         1,
         100,
         Operands,
         {{LowerNop, Upper("ADD", 0xf, 2, 1, 5).Bits(VuUpperBit::E)}, {LowerNop, UpperNop}},
         // The slot of cycle 100 retires in the drain pass at 103, one pass later it stops.
         {Want(101).Mac(0), Want(106).Mac(MacAllS).Status(StatusS)},
         [](VuProgram& p) { EXPECT_EQ(p.PendingFmacSlots(), 0u); }},
        {"IBitPairIssuesOnlyTheUpperSlotAndAddiReadsTheOldI",
         1,
         100,
         [](VuUnitRegs& vu) {
             Operands(vu);
             vu.VI[VuVi::I].F[0] = 1.0f;
         },
         // 5.0 as a lower word would be B: it must not run.
         {{0x40a00000, Upper("ADDi", 0xf, 0, 1, 4).Bits(VuUpperBit::I)}},
         {Want(101)},
         [](VuProgram& p) {
             const VuUnitRegs& vu = p.Regs();
             EXPECT_EQ(vu.VF[4].F[0], 2.0f);
             EXPECT_EQ(vu.VF[4].F[3], 5.0f);
             EXPECT_EQ(vu.VI[VuVi::I].F[0], 5.0f);
             EXPECT_EQ(vu.Branch, 0u);
             EXPECT_EQ(p.PendingFmacSlots(), 1u);
         }},
        {"SlotIssuedJustBeforeTheWrapRetiresAtCycleOne",
         1,
         0xfffffffe,
         Operands,
         with({{LowerNop, Add5}}, nops(3)),
         {Want(0xffffffff).Mac(0), Want(0).Mac(0), Want(1).Mac(0), Want(2).Mac(MacAllS)},
         nullptr},
        {"UndefinedUpperWordLeavesTheLowerToRun",
         0,
         100,
         nullptr,
         {{Lower("IADDIU").T(1).S(0).Imm15(9), 0x30 /* an undefined upper opcode */}},
         {Want(101)},
         [](VuProgram& p) {
             EXPECT_EQ(p.Regs().VI[1].US[0], 9);
             EXPECT_EQ(p.PendingFmacSlots(), 0u);
         }},
        {"BothHalvesWritingOneRegisterDropTheLower",
         1,
         100,
         [](VuUnitRegs& vu) {
             Operands(vu);
             // Three distinct values: 9 is the old content, 7 is what MOVE would write, and 1 - 5
             // = -4 is the upper result that must remain.
             WriteLane(vu.VF[5], 9, 9, 9, 9);
             WriteLane(vu.VF[6], 7, 7, 7, 7);
         },
         {{Lower("MOVE").Dest(0xf).T(5).S(6), Add5}},
         {Want(101)},
         [](VuProgram& p) { EXPECT_EQ(p.Regs().VF[5].F[0], -4.0f); }},
        {"HalvesWritingNoVfRegisterBothRun",
         1,
         100,
         Operands,
         {{Lower("IADDIU").T(1).S(0).Imm15(5), Upper("MULA", 0xf, 2, 1)}},
         {Want(101)},
         [](VuProgram& p) {
             EXPECT_EQ(p.Regs().VI[1].US[0], 5);
             EXPECT_EQ(p.Regs().ACC.F[0], -5.0f);
         }},
        {"LowerReadsTheOldValueOfWhatTheUpperWrites",
         1,
         100,
         [](VuUnitRegs& vu) {
             Operands(vu);
             WriteLane(vu.VF[5], 9, 9, 9, 9);
         },
         {{Lower("SQ").Dest(0xf).S(5).T(0).Imm11(3), Add5}},
         {Want(101)},
         [](VuProgram& p) {
             EXPECT_EQ(p.DataWord(1, 0x30), Bits(9.0f));
             EXPECT_EQ(p.DataWord(1, 0x3c), Bits(9.0f));
             EXPECT_EQ(p.Regs().VF[5].F[3], -1.0f); // the upper's result put back
         }},
        {"LowerReadsTheOldClipOfAnUpperClip",
         1,
         100,
         [](VuUnitRegs& vu) {
             WriteLane(vu.VF[1], 5, 0, 0, 0); // x > w: judgement 1
             WriteLane(vu.VF[2], 0, 0, 0, 1);
             // Both copies start equal, so the old judgements are the same whichever is read. CLIP
             // shifts them up six bits and adds 1 for x > w; FCGET in the same pair still gets
             // 0xabc.
             vu.VI[VuVi::Clip].UL[0] = vu.StagedClip = 0xabc;
         },
         {{Lower("FCGET").T(2), Upper("CLIP", 0xe, 2, 1)}},
         {Want(101).Clip((0xabc << 6) | 1)},
         [](VuProgram& p) { EXPECT_EQ(p.Regs().VI[2].US[0], 0xabc); }},
        {"FssetTakesEffectWhenItsSlotRetires",
         1,
         100,
         [](VuUnitRegs& vu) { vu.VI[VuVi::Status].UL[0] = vu.StagedStatus = 0x03f; },
         {{Lower("FSSET").Imm12(0xfc0), UpperNop},
          {Lower("FSAND").T(1).Imm12(0xfff), UpperNop},
          {Lower("FSAND").T(2).Imm12(0xfff), UpperNop},
          {Lower("FSAND").T(3).Imm12(0xfff), UpperNop},
          {Lower("FSAND").T(4).Imm12(0xfff), UpperNop}},
         {Want(101).Status(0x3f), Want(102).Status(0x3f), Want(103).Status(0x3f),
          Want(104).Status(0xfff), Want(105).Status(0xfff)},
         [](VuProgram& p) {
             EXPECT_EQ(p.Regs().VI[3].US[0], 0x3f);
             EXPECT_EQ(p.Regs().VI[4].US[0], 0xfff);
         }},
        {"LowerFssetOverridesTheUpperStatusInBothSlots",
         1,
         100,
         Operands,
         with({{Lower("FSSET").Imm12(0), Add5}}, nops(3)),
         {Want(101), Want(102), Want(103), Want(104).Mac(MacAllS).Status(0)},
         nullptr},
        {"FcsetSetsClipAtOnce",
         1,
         100,
         nullptr,
         {{Lower("FCSET").Imm24(0x123456), UpperNop}, {Lower("FCGET").T(1), UpperNop}},
         {Want(101).Clip(0x123456), Want(102).Clip(0x123456)},
         [](VuProgram& p) { EXPECT_EQ(p.Regs().VI[1].US[0], 0x456); }},
        {"JumpTargetIsMaskedByTheFetch",
         1,
         100,
         [](VuUnitRegs& vu) { vu.VI[2].US[0] = 0x1000; },
         {{Lower("JR").S(2), UpperNop}, {LowerNop, UpperNop}},
         {Want(101).Tpc(8), Want(102).Tpc(0x8000), Want(103).Tpc(8)},
         nullptr},
        {"BranchInADelaySlotReplacesTheFirstTarget",
         1,
         100,
         nullptr,
         with({{Lower("B").Imm11(4), UpperNop}, {Lower("B").Imm11(8), UpperNop}}, nops(1)),
         {Want().Tpc(8), Want().Tpc(0x10), Want().Tpc(0x50)},
         nullptr},
        {"UntakenBranchLeavesAPendingOneAlone",
         0,
         100,
         nullptr,
         {{Lower("B").Imm11(4), UpperNop}, {Lower("IBNE").T(0).S(0).Imm11(8), UpperNop}},
         {Want().Tpc(8), Want().Tpc(0x28)},
         nullptr},
    };
}

class VuProgramRows : public ::testing::TestWithParam<size_t> {};

TEST_P(VuProgramRows, StepsLeaveWhatTheyShould) {
    // A copy, because Cases() returns a temporary vector; a reference to its element would dangle
    // after this line.
    const ProgramCase c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    VuProgram program(c.unit, c.startCycle);
    if (c.setup) c.setup(program.Regs());
    program.Load(c.pairs);
    const std::vector<StepState> got = program.Run(c.steps.size());
    ASSERT_EQ(got.size(), c.steps.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Want& w = c.steps[i];
        const StepState& s = got[i];
        // The first members refer to the optionals inside w, so w must outlive this array. The
        // order must match the names below, and the loop's 7 must grow with both.
        const std::pair<const std::optional<u32>&, u32> fields[] = {
            {w.cycle, s.cycle}, {w.mac, s.mac}, {w.status, s.status}, {w.clip, s.clip},
            {w.q, s.q},         {w.p, s.p},     {w.tpc, s.tpc}};
        const char* names[] = {"Cycle", "MAC", "Status", "Clip", "Q", "P", "TPC"};
        for (size_t f = 0; f < 7; ++f)
            if (fields[f].first) {
                EXPECT_EQ(*fields[f].first, fields[f].second) << names[f];
            }
    }
    if (c.check) c.check(program);
}

INSTANTIATE_TEST_SUITE_P(Programs, VuProgramRows, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits and underscores, so the row names must be too.
                             return std::string(Cases()[info.param].name);
                         });

TEST(VuStep, SameClipWriteInBothHalvesWarnsAndDropsTheLower) {
    VuProgram program(1);
    Operands(program.Regs());
    CapturedConsole console;
    program.Run({{Lower("FCSET").Imm24(0x111111), Upper("CLIP", 0xe, 2, 1)}});
    EXPECT_TRUE(
        console.Contains("*ORLIX*: Warning, VI write to the same reg in both lower/upper cycle"));
    // CLIP leaves the visible and the staged word equal, so this check and the next together show
    // that FCSET's 0x111111 reached neither.
    EXPECT_EQ(program.Regs().VI[VuVi::Clip].UL[0], program.Regs().StagedClip);
    EXPECT_NE(program.Regs().StagedClip, 0x111111u);
}

// The unit's EE interrupt lines (INTC 6 for VU0, 7 for VU1) and its VIF's wait bit are
// where a break and a program's end show.
u32& IntcStat() {
    return eeHwReg32(EeHwAddr::IntcStat);
}
u32& VifStat(unsigned unit) {
    return eeHwReg32(unit ? EeHwAddr::Vif1Stat : EeHwAddr::Vif0Stat);
}
constexpr u32 VifWaitsForVuBit = 4;

TEST(VuStep, BitsOfTheUpperWord) {
    // These registers lie outside the VU state and are put back at the end. The checks in between
    // are non-fatal, so a failed one still reaches that line; a fatal one would return before it.
    const u32 savedIntc = IntcStat(), savedVif0 = VifStat(0), savedVif1 = VifStat(1);
    struct Row {
        unsigned unit;
        u32 bits, fbrst;
        u32 vpuStat;  // after the pair
        u32 intcStat; // the interrupt lines the breaks raised
        u32 microFlags;
    };
    // VU1's enables and status bits are VU0's shifted left by eight: 0x4 and 0x8 become 0x400 and
    // 0x800, and 0x2 and 0x4 become 0x200 and 0x400. D and T of one unit share an interrupt line,
    // so both together raise a single bit.
    const Row rows[] = {
        {0, VuUpperBit::D, 0x4, 0x2, 1u << 6, 0},
        {0, VuUpperBit::T, 0x8, 0x4, 1u << 6, 0},
        {1, VuUpperBit::D | VuUpperBit::T, 0xc00, 0x600, 1u << 7, 0},
        {1, VuUpperBit::D | VuUpperBit::T, 0x00c, 0, 0, 0}, // VU0's enables only
        {0, VuUpperBit::M, 0, 0, 0, 2},
        {1, VuUpperBit::M, 0, 0, 0, 0}, // VU1 ignores M
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "unit " << r.unit << " bits " << std::hex << r.bits);
        VuProgram program(r.unit);
        // Kept in VU0's registers for both units, hence vuRegs[0] even when VU1 runs.
        vuRegs[0].VI[VuVi::Fbrst].UL[0] = r.fbrst;
        IntcStat() = 0;
        program.Run({{LowerNop, Upper("NOP").Bits(r.bits)}});
        EXPECT_EQ(vuRegs[0].VI[VuVi::VpuStat].UL[0], r.vpuStat);
        EXPECT_EQ(IntcStat(), r.intcStat);
        EXPECT_EQ(program.Regs().MicroFlags, r.microFlags);
    }
    // The end of a program: after the pair following the E pair, once; only that unit's
    // VIF stops waiting.
    VuProgram program(0);
    // Both units are marked running and both VIFs waiting, so that clearing the wrong one would
    // show.
    vuRegs[0].VI[VuVi::VpuStat].UL[0] = VuVpuStat::Vu0Running | VuVpuStat::Vu1Running;
    VifStat(0) = VifStat(1) = VifWaitsForVuBit;
    IntcStat() = 0;
    program.Load({{LowerNop, Upper("NOP").Bits(VuUpperBit::E)}, {LowerNop, UpperNop}});
    // The E pair has one more pair to run after it, so nothing may change yet.
    program.Run(1);
    EXPECT_EQ(VifStat(0), VifWaitsForVuBit);
    program.Run(1);
    EXPECT_EQ(VifStat(0), 0u);
    EXPECT_EQ(VifStat(1), VifWaitsForVuBit);
    EXPECT_EQ(vuRegs[0].VI[VuVi::VpuStat].UL[0], (u32)VuVpuStat::Vu1Running);
    EXPECT_EQ(IntcStat(), 0u);
    IntcStat() = savedIntc, VifStat(0) = savedVif0, VifStat(1) = savedVif1;
}

TEST(VuPipeline, DrainWithNothingPendingAddsOne) {
    // Starting at the largest value also shows that the added one wraps to 0.
    VuProgram program(1, 0xffffffff);
    vuDrainPipelines(program.Regs());
    EXPECT_EQ(program.Regs().Cycle, 0u);
}

TEST(VuPipeline, RetirePassLeavesTheHighestSlotThenFdivStatus) {
    VuProgram program(1, 200);
    VuUnitRegs& vu = program.Regs();
    // At cycle 200 the slots of 190 and 195 are past their latency of 3, and the one of 199 is
    // not. The pass goes up through the slots, so slot 6 overwrites what slot 2 left. FDIV, due
    // exactly at 194 + 6, then replaces the status.
    vu.FmacSlots[2] = {1, 5, 8, 190, 3, 0x11, 0x1, 0x100};
    vu.FmacSlots[6] = {1, 6, 8, 195, 3, 0x22, 0x2, 0x200};
    vu.FmacSlots[7] = {1, 7, 8, 199, 3, 0x33, 0x3, 0x300}; // not due
    vu.FdivSlot = {1, 2.0f, 194, 6, 0x30};
    vuRetireFmac(vu);
    vuRetireFdiv(vu);
    vuRetireEfu(vu);
    EXPECT_EQ(vu.VI[VuVi::Mac].UL[0], 0x22u);
    EXPECT_EQ(vu.VI[VuVi::Clip].UL[0], 0x200u);
    EXPECT_EQ(vu.VI[VuVi::Status].UL[0], 0x30u);
    EXPECT_EQ(vu.VI[VuVi::Q].F[0], 2.0f);
    EXPECT_EQ(vu.FmacSlots[7].Pending, 1u);
}

TEST(VuPipeline, StallUsesTheFirstMatchingSlotOnly) {
    VuProgram program(1, 200);
    VuUnitRegs& vu = program.Regs();
    // Slot 1 matches register and lane first and gives 198 + 4 = 202. Slot 3 matches too and would
    // ask for 204, but must not be considered.
    vu.FmacSlots[1] = {1, 5, 0x4, 198, 3, 0x11, 0, 0};
    vu.FmacSlots[3] = {1, 5, 0x4, 200, 3, 0x22, 0, 0};
    vu.FmacSlots[4] = {1, 5, 0x8, 197, 3, 0x33, 0, 0}; // another lane
    vuStallOnFmacWrite(vu, 5, 0x4);
    EXPECT_EQ(vu.Cycle, 202u);
    EXPECT_EQ(vu.FmacSlots[1].Pending, 0u);
    EXPECT_EQ(vu.FmacSlots[3].Pending, 1u); // 202 - 200 < 3
    EXPECT_EQ(vu.FmacSlots[4].Pending, 0u); // due in the retire pass after the stall
    // Slots 1 and 4 both retire after the stall, in rising order, so slot 4's MAC word is the one
    // left.
    EXPECT_EQ(vu.VI[VuVi::Mac].UL[0], 0x33u);
}

TEST(VuPipeline, IssueWithEverySlotPendingReusesTheOldestInside) {
    // Static because the handler is a plain function pointer, to which a lambda with captures does
    // not convert. It is reset below since it keeps its value if the test is repeated.
    static int reports;
    reports = 0;
    AssertionHandlerFn* const savedHandler = AssertionHandler;
    AssertionHandler = [](const AssertionOrigin&, const wxChar*) { return ++reports, false; };
    VuProgram program(1, 300);
    VuUnitRegs& vu = program.Regs();
    // Slot 3, started at 290, is the oldest and sits in the middle, so choosing the first or last
    // slot by position would fail.
    const u32 starts[8] = {299, 298, 297, 290, 296, 299, 298, 297};
    for (u32 i = 0; i < 8; ++i)
        vu.FmacSlots[i] = {1, i + 1, 0xf, starts[i], 3, 0x10 + i, i, 0};
    const VuFdivSlot fdiv = vu.FdivSlot;
    vu.StagedMac = 0x99;
    VuInstrAnalysis record{};
    record.Pipe = VuPipeKind::Fmac;
    record.VfWrite = 9;
    record.VfWriteXyzw = 0x8;
    vuIssueFmac(vu, record);
    AssertionHandler = savedHandler;
    EXPECT_EQ(vu.VI[VuVi::Mac].UL[0], 0x13u); // slot 3 (the oldest) retired first
    EXPECT_EQ(vu.FmacSlots[3].Reg, 9u);
    EXPECT_EQ(vu.FmacSlots[3].MacFlags, 0x99u);
    // An index past the eight slots could write over other state, so the FDIV slot is compared
    // with its copy.
    EXPECT_EQ(std::memcmp(&vu.FdivSlot, &fdiv, sizeof(fdiv)), 0);
    EXPECT_EQ(reports, IsDebugBuild ? 1 : 0);
}

} // namespace
