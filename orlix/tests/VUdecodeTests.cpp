// VU instruction decode: the four table sets against the cross assembler's VU0 macro
// encodings and against the instruction maps as test data, the shape of every set, the
// field extraction, and VU0's own XTOP and XGKICK.

#include "HostTools.h"
#include "VuTestSupport.h"

#include "ConsoleCapture.h"

#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace VuTest;

// The position in this string is the lane number, 0 for x to 3 for w. Mask suffixes, broadcast
// letters and the fsf and ftf lane selectors all index it.
const char* const Lanes = "xyzw";

// Bit 3 of the mask is x and bit 0 is w, so the test bit starts at 8 and shifts right with the
// lane. A mask of 0xa (8 + 2) gives "xz". A mask of 0 gives an empty string, which would leave a
// bare dot in the instruction source.
std::string DestSuffix(u32 dest) {
    std::string s;
    for (u32 lane = 0; lane < 4; ++lane)
        if (dest & (8u >> lane)) s += Lanes[lane];
    return s;
}

// Every resolved entry of a word, in the four sets.
struct Reached {
    std::string exec0, exec1, analysis0, analysis1;
};

// Each function pointer is turned into a name with the unit number of the table it came from,
// because the two units hold separate entries. The caller says whether the word is upper or lower,
// since the word alone does not tell.
Reached Resolve(u32 word, bool upper) {
    if (upper)
        return {NameOf(0, ResolveUpper(vuExecTables[0], word)),
                NameOf(1, ResolveUpper(vuExecTables[1], word)),
                NameOf(0, ResolveUpper(vuAnalysisTables[0], word)),
                NameOf(1, ResolveUpper(vuAnalysisTables[1], word))};
    return {NameOf(0, ResolveLower(vuExecTables[0], word)),
            NameOf(1, ResolveLower(vuExecTables[1], word)),
            NameOf(0, ResolveLower(vuAnalysisTables[0], word)),
            NameOf(1, ResolveLower(vuAnalysisTables[1], word))};
}

// The four checks are non-fatal, so one bad word shows which of the sets disagree. Passing "?" as
// the name checks that the word is undefined in all four.
void ExpectReaches(u32 word, bool upper, const std::string& name) {
    const Reached r = Resolve(word, upper);
    EXPECT_EQ(name, r.exec0) << std::hex << word;
    EXPECT_EQ(name, r.exec1) << std::hex << word;
    EXPECT_EQ(name, r.analysis0) << std::hex << word;
    EXPECT_EQ(name, r.analysis1) << std::hex << word;
}

// One macro instruction for the cross assembler, with the fields it must carry.
struct MacroCase {
    std::string source;
    std::string name;
    bool upper;
    // A value of -1 means the field is not compared, either because the instruction has no such
    // operand or because its bits serve another purpose.
    int ft = -1, fs = -1, fd = -1, dest = -1;
};

// The VU0 macro forms of the assembler, with random registers and lane masks.
std::vector<MacroCase> MakeMacroCases(std::mt19937& rng) {
    std::vector<MacroCase> cases;
    auto vf = [&] { return (int)(rng() % 32); };
    // Integer register numbers stay below 16, so the expected value can be compared with the full
    // five-bit Ft or Fs field without masking.
    auto vi = [&] { return (int)(rng() % 16); };
    // The range is 1 to 15: an empty lane mask has no suffix to write.
    auto dest = [&] { return (int)(rng() % 15 + 1); };
    auto reg = [](const char* kind, int n) { return std::string("$") + kind + std::to_string(n); };
    // The arguments follow the order ft, fs, fd, dest, not the operand order of the source text,
    // which names the destination first.
    auto add = [&](std::string source, std::string name, bool upper, int ft, int fs, int fd,
                   int d) {
        cases.push_back({std::move(source), std::move(name), upper, ft, fs, fd, d});
    };
    // Each round draws new registers and masks, so every form is tried six times with different
    // field values around the same opcode bits.
    for (int round = 0; round < 6; ++round) {
        // Upper: the arithmetic families in every form.
        for (const char* op : {"ADD", "SUB", "MUL", "MADD", "MSUB", "MAX", "MINI"}) {
            // The assembler gets the lower-case mnemonic with a "v" in front, while the upper-case
            // spelling remains the expected entry name.
            std::string lower = op;
            for (char& ch : lower)
                ch = (char)std::tolower(ch);
            // MAX and MINI are generated without Q and accumulator forms; the other five
            // operations have both.
            const bool hasQ = lower != "max" && lower != "mini";
            const bool hasAcc = hasQ;
            int d = dest(), t = vf(), s = vf(), f = vf();
            add("v" + lower + "." + DestSuffix(d) + " " + reg("vf", f) + "," + reg("vf", s) + "," +
                    reg("vf", t),
                op, true, t, s, f, d);
            // The broadcast letter appears twice in the source, on the mnemonic and on the last
            // operand, and once in the expected name. For lane 0 of ADD that is "vaddx" with a
            // source such as "$vf3x", expected as "ADDx".
            for (u32 bc = 0; bc < 4; ++bc) {
                d = dest(), t = vf(), s = vf(), f = vf();
                add("v" + lower + Lanes[bc] + "." + DestSuffix(d) + " " + reg("vf", f) + "," +
                        reg("vf", s) + "," + reg("vf", t) + Lanes[bc],
                    std::string(op) + Lanes[bc], true, t, s, f, d);
            }
            // The scalar comes from I, so there is no second vector register and ft is left
            // unchecked.
            d = dest(), s = vf(), f = vf();
            add("v" + lower + "i." + DestSuffix(d) + " " + reg("vf", f) + "," + reg("vf", s) +
                    ",$I",
                std::string(op) + "i", true, -1, s, f, d);
            if (hasQ) {
                d = dest(), s = vf(), f = vf();
                add("v" + lower + "q." + DestSuffix(d) + " " + reg("vf", f) + "," + reg("vf", s) +
                        ",$Q",
                    std::string(op) + "q", true, -1, s, f, d);
            }
            // The result goes to the accumulator, so fd is not an operand here and stays at -1.
            // The "A" comes before the broadcast or scalar letter in the name, as in "ADDAx" and
            // "ADDAq".
            if (hasAcc) {
                d = dest(), t = vf(), s = vf();
                add("v" + lower + "a." + DestSuffix(d) + " $ACC," + reg("vf", s) + "," +
                        reg("vf", t),
                    std::string(op) + "A", true, t, s, -1, d);
                for (u32 bc = 0; bc < 4; ++bc) {
                    d = dest(), t = vf(), s = vf();
                    add("v" + lower + "a" + Lanes[bc] + "." + DestSuffix(d) + " $ACC," +
                            reg("vf", s) + "," + reg("vf", t) + Lanes[bc],
                        std::string(op) + "A" + Lanes[bc], true, t, s, -1, d);
                }
                d = dest(), s = vf();
                add("v" + lower + "ai." + DestSuffix(d) + " $ACC," + reg("vf", s) + ",$I",
                    std::string(op) + "Ai", true, -1, s, -1, d);
                d = dest(), s = vf();
                add("v" + lower + "aq." + DestSuffix(d) + " $ACC," + reg("vf", s) + ",$Q",
                    std::string(op) + "Aq", true, -1, s, -1, d);
            }
        }
        // d gets no value here; the conversion loop assigns it before its first use. The two outer
        // product forms take the fixed mask 0xe instead, which is 8 + 4 + 2, or xyz.
        int t = vf(), s = vf(), f = vf(), d;
        add("vopmula.xyz $ACC," + reg("vf", s) + "," + reg("vf", t), "OPMULA", true, t, s, -1, 0xe);
        t = vf(), s = vf(), f = vf();
        add("vopmsub.xyz " + reg("vf", f) + "," + reg("vf", s) + "," + reg("vf", t), "OPMSUB", true,
            t, s, f, 0xe);
        for (const char* conv :
             {"ftoi0", "ftoi4", "ftoi12", "ftoi15", "itof0", "itof4", "itof12", "itof15", "abs"}) {
            std::string name = conv;
            for (char& ch : name)
                if (std::isalpha((unsigned char)ch)) ch = (char)std::toupper(ch);
            // These two-operand forms keep their destination in ft rather than fd, so the first
            // register in the source is the expected ft.
            d = dest(), t = vf(), s = vf();
            add(std::string("v") + conv + "." + DestSuffix(d) + " " + reg("vf", t) + "," +
                    reg("vf", s),
                name, true, t, s, -1, d);
        }
        t = vf(), s = vf();
        // The broadcast w is part of the mnemonic only; the expected name is plain "CLIP". The
        // mask is not compared.
        add("vclipw.xyz " + reg("vf", s) + "," + reg("vf", t) + "w", "CLIP", true, t, s, -1, -1);
        add("vnop", "NOP", true, -1, -1, -1, -1);

        // Lower, as the macro mode's second group.
        d = dest(), t = vf(), s = vf();
        add("vmove." + DestSuffix(d) + " " + reg("vf", t) + "," + reg("vf", s), "MOVE", false, t, s,
            -1, d);
        d = dest(), t = vf(), s = vf();
        add("vmr32." + DestSuffix(d) + " " + reg("vf", t) + "," + reg("vf", s), "MR32", false, t, s,
            -1, d);
        int it = vi(), is = vi();
        d = dest(), t = vf();
        // For loads, ft is the vector register being filled and fs is the integer base register.
        add("vlqi." + DestSuffix(d) + " " + reg("vf", t) + ",(" + reg("vi", is) + "++)", "LQI",
            false, t, is, -1, d);
        d = dest(), t = vf();
        add("vlqd." + DestSuffix(d) + " " + reg("vf", t) + ",(--" + reg("vi", is) + ")", "LQD",
            false, t, is, -1, d);
        d = dest(), s = vf();
        // Stores swap the roles: the vector being stored sits in fs and the integer base in ft.
        // The expected values are therefore it for ft and s for fs.
        add("vsqi." + DestSuffix(d) + " " + reg("vf", s) + ",(" + reg("vi", it) + "++)", "SQI",
            false, it, s, -1, d);
        d = dest(), s = vf();
        add("vsqd." + DestSuffix(d) + " " + reg("vf", s) + ",(--" + reg("vi", it) + ")", "SQD",
            false, it, s, -1, d);
        // The two lane selectors occupy bits 21 to 24, the same bits as the lane mask. That is why
        // the cases using them leave dest at -1: with fsf 3 and ftf 1, Dest would read 7.
        const u32 fsf = rng() % 4, ftf = rng() % 4;
        s = vf(), t = vf();
        add("vdiv $Q," + reg("vf", s) + Lanes[fsf] + "," + reg("vf", t) + Lanes[ftf], "DIV", false,
            t, s, -1, -1);
        add("vrsqrt $Q," + reg("vf", s) + Lanes[fsf] + "," + reg("vf", t) + Lanes[ftf], "RSQRT",
            false, t, s, -1, -1);
        // The single operand of the square root is in ft, so fs is the unchecked field here.
        add("vsqrt $Q," + reg("vf", t) + Lanes[ftf], "SQRT", false, t, -1, -1, -1);
        add("vwaitq", "WAITQ", false, -1, -1, -1, -1);
        it = vi(), s = vf();
        add("vmtir " + reg("vi", it) + "," + reg("vf", s) + Lanes[fsf], "MTIR", false, it, s, -1,
            -1);
        d = dest(), t = vf(), is = vi();
        add("vmfir." + DestSuffix(d) + " " + reg("vf", t) + "," + reg("vi", is), "MFIR", false, t,
            is, -1, d);
        it = vi(), is = vi();
        // The random selectors are reused here to pick one lane for the suffix; the resulting mask
        // is not compared.
        add(std::string("vilwr.") + Lanes[fsf] + " " + reg("vi", it) + ",(" + reg("vi", is) + ")",
            "ILWR", false, it, is, -1, -1);
        add(std::string("viswr.") + Lanes[ftf] + " " + reg("vi", it) + ",(" + reg("vi", is) + ")",
            "ISWR", false, it, is, -1, -1);
        d = dest(), t = vf();
        add("vrnext." + DestSuffix(d) + " " + reg("vf", t) + ",$R", "RNEXT", false, t, -1, -1, d);
        d = dest(), t = vf();
        add("vrget." + DestSuffix(d) + " " + reg("vf", t) + ",$R", "RGET", false, t, -1, -1, d);
        s = vf();
        add("vrinit $R," + reg("vf", s) + Lanes[fsf], "RINIT", false, -1, s, -1, -1);
        add("vrxor $R," + reg("vf", s) + Lanes[fsf], "RXOR", false, -1, s, -1, -1);
        // The integer register operations are the only lower cases with a checked fd. The source
        // lists id, is, it, while the expected fields are passed as it, is, id.
        const int id = vi();
        it = vi(), is = vi();
        for (const char* op : {"IADD", "ISUB", "IAND", "IOR"}) {
            std::string lower = op;
            for (char& ch : lower)
                ch = (char)std::tolower(ch);
            add("v" + lower + " " + reg("vi", id) + "," + reg("vi", is) + "," + reg("vi", it), op,
                false, it, is, id, -1);
        }
        // The remainder 0 to 31 minus 16 gives -16 to 15, the full range of a signed five-bit
        // immediate. The immediate takes the place of fd, so fd is not checked.
        add("viaddi " + reg("vi", it) + "," + reg("vi", is) + "," +
                std::to_string((int)(rng() % 32) - 16),
            "IADDI", false, it, is, -1, -1);
    }
    return cases;
}

TEST(VuDecode, MacroWordsReachTheirOperationInAllFourSets) {
    // The fixed seed makes every run produce the same cases, so a failure can be repeated. Adding
    // or reordering a draw in the generator changes all the cases after it.
    std::mt19937 rng(24);
    const std::vector<MacroCase> cases = MakeMacroCases(rng);
    std::vector<std::string> lines;
    // One source line per case, in the same order, is what lets word i of the output be matched
    // with case i below.
    for (const MacroCase& c : cases)
        lines.push_back(c.source);
    std::vector<unsigned char> bytes;
    ASSERT_NO_FATAL_FAILURE(AssembleR5900(lines, bytes));
    // Every case must assemble to exactly one four-byte word. An extra or missing instruction
    // would shift all later words against their cases, and this also keeps the copies below within
    // the buffer.
    ASSERT_EQ(bytes.size(), cases.size() * 4);
    for (size_t i = 0; i < cases.size(); ++i) {
        const MacroCase& c = cases[i];
        SCOPED_TRACE(c.source);
        u32 w;
        std::memcpy(&w, &bytes[i * 4], 4);
        // Only the low 25 bits carry over from the macro encoding. A lower word then needs bit 31,
        // which makes its top seven bits 0x40, the slot of LowerOpTable that forwards to the group
        // table. Without it the word would be looked up as opcode 0.
        const u32 word = c.upper ? (w & 0x01FFFFFF) : ((w & 0x01FFFFFF) | 0x80000000u);
        ExpectReaches(word, c.upper, c.name);
        // The fields as the one extraction reads them.
        // The assembler writes the two sources of vadda and vmsuba the other way round;
        // both operations are symmetric in them.
        if (c.name == "ADDA" || c.name == "MSUBA") {
            EXPECT_EQ(std::minmax(c.fs, c.ft),
                      std::minmax((int)VuField::Fs(word), (int)VuField::Ft(word)));
            continue;
        }
        const int fields[4][2] = {{c.ft, (int)VuField::Ft(word)},
                                  {c.fs, (int)VuField::Fs(word)},
                                  {c.fd, (int)VuField::Fd(word)},
                                  {c.dest, (int)VuField::Dest(word)}};
        for (const auto& field : fields) {
            if (field[0] >= 0) {
                EXPECT_EQ(field[0], field[1]);
            }
        }
    }
}

// Every mnemonic of the maps, micro-only slots included, from its opcode bits alone.
TEST(VuDecode, EveryMappedSlotReachesItsOperation) {
    // The opcodes below 0x30 are selected by the low six bits alone, so the index itself is a
    // complete test word.
    for (u32 i = 0; i < 0x30; ++i)
        ExpectReaches(i, true, UpperMap[i]);
    // The low six bits 0x3c to 0x3f select group g, and the bits from 6 up select the slot in it.
    // Row 11 of group 3 gives 0x2c0 | 0x3f = 0x2ff, the word of NOP. Null map entries are
    // undefined slots and are skipped.
    for (u32 row = 0; row < 12; ++row)
        for (u32 g = 0; g < 4; ++g)
            if (UpperGroupMap[row][g])
                ExpectReaches((row << 6) | 0x3c | g, true, UpperGroupMap[row][g]);
    for (const auto& map : {LowerOpMap, LowerGroupMap})
        for (const auto& [name, slot] : map) {
            u32 word = 0;
            // The word is rebuilt from the name, so the slot number in the map is not needed. A
            // name that cannot be encoded ends the test, as the word would be meaningless.
            ASSERT_TRUE(LowerOpcode(name, word));
            ExpectReaches(word, false, name);
            (void)slot;
        }
    for (const auto& entry : LowerSubgroupMap) {
        u32 word = 0;
        ASSERT_TRUE(LowerOpcode(entry.first, word));
        ExpectReaches(word, false, entry.first);
    }
}

// The edge words: neighbours of defined slots that are undefined.
TEST(VuDecode, EdgeWords) {
    // To read a row, take the low six bits first, then bits 6 to 10: 0x2bf has 0x3f, which is
    // group 3, and then slot 10. For lower words the top seven bits come first. The SQ row has
    // 0x3c in its low bits, but its top bits are 1 rather than 0x40, so the group is not
    // consulted.
    const struct {
        u32 word;
        bool upper;
        const char* name; // "?": undefined
    } rows[] = {
        {0x000002ff, true, "NOP"},
        {0x000002bf, true, "?"},    // group 3, slot 10
        {0x00000030, true, "?"},    // opcode 0x30
        {0x0000003b, true, "?"},    // opcode 0x3b
        {0x0000033c, true, "?"},    // second-level slot 12
        {0x000007ff, true, "?"},    // second-level slot 31
        {0x01ef0abe, true, "MULA"}, // fields do not change the slot
        {0x8000033c, false, "MOVE"},
        {0x8000003c, false, "?"},  // subgroup 0, slot 0
        {0x41u << 25, false, "?"}, // not a second copy of the group
        {0x7fu << 25, false, "?"},
        {0x80000033, false, "?"},     // group value 0x33
        {0x800007bf, false, "WAITP"}, // subgroup 3, slot 30
        {0x800003bf, false, "WAITQ"}, // subgroup 3, slot 14
        {0x8000077f, false, "?"},     // subgroup 3, slot 29
        {0x0000003c | (1u << 25), false, "SQ"},
    };
    for (const auto& row : rows)
        ExpectReaches(row.word, row.upper, row.name);
}

// Every slot of a set holds an operation, a forwarding entry in exactly its nine places,
// or the set's unknown entry; each operation sits in exactly one slot.
template <unsigned U, class Fn>
void CheckShape(const VuDispatchTables<Fn>& t, Fn unknown, const Fn upperGroup[4], Fn lowerGroup,
                const Fn lowerSubgroup[4]) {
    std::map<std::string, int> seen;
    int forwarders = 0, unknowns = 0;
    // A non-null forwarder means the slot must hold exactly that function. With null, the slot
    // must be the unknown entry or a named operation. The fatal check leaves only this lambda, so
    // the remaining slots are still visited.
    auto visit = [&](Fn e, Fn forwarder) {
        ASSERT_NE(nullptr, e);
        if (forwarder) {
            EXPECT_EQ(forwarder, e);
            ++forwarders;
        } else if (e == unknown) {
            ++unknowns;
        } else {
            // A "?" here means the slot holds a function that is neither the set's unknown entry
            // nor one with a name.
            const std::string name = NameOf(U, e);
            EXPECT_NE("?", name);
            ++seen[name];
        }
    };
    // The last four slots, 0x3c to 0x3f, forward to upper groups 0 to 3 in that order.
    for (u32 i = 0; i < 64; ++i)
        visit(t.UpperOpTable[i], i >= 0x3c ? upperGroup[i - 0x3c] : nullptr);
    for (const auto& g : t.UpperGroupTable)
        for (Fn e : g)
            visit(e, nullptr);
    // The index is the top seven bits of the word, and 0x40 is the only slot that forwards.
    for (u32 i = 0; i < 128; ++i)
        visit(t.LowerOpTable[i], i == 0x40 ? lowerGroup : nullptr);
    for (u32 i = 0; i < 64; ++i)
        visit(t.LowerGroupTable[i], i >= 0x3c ? lowerSubgroup[i - 0x3c] : nullptr);
    for (const auto& g : t.LowerSubgroupTable)
        for (Fn e : g)
            visit(e, nullptr);
    // Four upper groups, one lower group and four lower subgroups make nine.
    EXPECT_EQ(9, forwarders);
    size_t named = 0;
    // A count above 1 means an operation also sits in a second slot. The sum is taken over counts,
    // so a duplicate also disturbs the totals below.
    for (const auto& [name, count] : seen) {
        EXPECT_EQ(1, count) << name;
        named += count;
    }
    EXPECT_EQ(95u + 69u, named); // every upper and lower operation
    // The five tables hold 512 slots. Taking away 9 forwarding entries and 164 operations leaves
    // 339 that must be the unknown entry, so a lost or added operation shows up here too.
    EXPECT_EQ(512 - 9 - (int)named, unknowns);
}

// The array position is the group number the shape check expects, so the template arguments must
// run from 0 to 3 in order. Execution and analysis tables have different forwarding functions and
// are checked separately.
template <unsigned U> void CheckUnitShapes() {
    const VuExecFn eg[4] = {&vuExecUpperGroup<U, 0>, &vuExecUpperGroup<U, 1>,
                            &vuExecUpperGroup<U, 2>, &vuExecUpperGroup<U, 3>};
    const VuExecFn es[4] = {&vuExecLowerSubgroup<U, 0>, &vuExecLowerSubgroup<U, 1>,
                            &vuExecLowerSubgroup<U, 2>, &vuExecLowerSubgroup<U, 3>};
    CheckShape<U, VuExecFn>(vuExecTables[U], &vuUnknownOp<U>, eg, &vuExecLowerGroup<U>, es);
    const VuAnalysisFn ag[4] = {&vuAnalyzeUpperGroup<U, 0>, &vuAnalyzeUpperGroup<U, 1>,
                                &vuAnalyzeUpperGroup<U, 2>, &vuAnalyzeUpperGroup<U, 3>};
    const VuAnalysisFn as[4] = {&vuAnalyzeLowerSubgroup<U, 0>, &vuAnalyzeLowerSubgroup<U, 1>,
                                &vuAnalyzeLowerSubgroup<U, 2>, &vuAnalyzeLowerSubgroup<U, 3>};
    CheckShape<U, VuAnalysisFn>(vuAnalysisTables[U], &vuUnknownOp<U>, ag, &vuAnalyzeLowerGroup<U>,
                                as);
}

TEST(VuDecode, AllSlotsOfEverySetResolve) {
    CheckUnitShapes<0>();
    CheckUnitShapes<1>();
}

// Forwarding entries re-read Code: called at the top level they run the selected entry.
TEST(VuDecode, ForwardingEntriesReachTheSecondLevel) {
    // vuRegs is shared global state, so the whole unit is copied here and put back at the end. The
    // checks in between are non-fatal, so a failed one does not skip the restore.
    VuUnitRegs saved = vuRegs[1];
    vuRegs[1].StagedClip = 0;
    vuRegs[1].VF[2].F[0] = 5.0f;
    vuRegs[1].VF[3].F[3] = 1.0f;
    // The x of vf2 is 5 and the bound in the w of vf3 is 1, so x lies above the positive bound and
    // sets bit 0, giving the value 1. The word 0x1ff selects group 3, slot 7.
    ExecUpper(1, 0x000001ff | (3u << 16) | (2u << 11)); // CLIP vf2, vf3w through group 3
    EXPECT_EQ(1u, vuRegs[1].StagedClip);
    // The top bits 0x40 lead to the group, the low bits 0x3c to subgroup 0, and bits 6 to 10 to
    // slot 12. The added fields are ft 4, fs 5 and all four lanes, so the register checks show
    // that the analysis saw the whole word.
    const VuInstrAnalysis r =
        Analyze(1, 0x8000033c | (4u << 16) | (5u << 11) | (0xfu << 21), false);
    EXPECT_EQ(VuPipeKind::Fmac, r.Pipe); // MOVE through the group and the subgroup
    EXPECT_EQ(4, r.VfWrite);
    EXPECT_EQ(5, r.VfRead0);
    vuRegs[1] = saved;
}

// VU0's XTOP and XGKICK are entries of their own that do nothing; their analysis is VU1's.
TEST(VuDecode, Vu0XtopAndXgkickAreEmpty) {
    for (const char* name : {"XTOP", "XGKICK"}) {
        SCOPED_TRACE(name);
        u32 word = 0;
        ASSERT_TRUE(LowerOpcode(name, word));
        word |= (7u << 16) | (9u << 11);
        const VuExecFn entry = ResolveLower(vuExecTables[0], word);
        // Doing nothing must not come from the unknown entry, and the entry must also differ from
        // the one VU1 uses.
        EXPECT_NE(static_cast<VuExecFn>(&vuUnknownOp<0>), entry);
        EXPECT_NE(ResolveLower(vuExecTables[1], word), entry);
        const VuUnitRegs before = vuRegs[0];
        // The entries take no arguments and find their instruction in Code, so it has to be set
        // before the call. The call goes through the top-level slot and thus through the
        // forwarding entries as well.
        vuRegs[0].Code = word;
        CapturedConsole capture;
        vuExecTables[0].LowerOpTable[word >> 25]();
        EXPECT_TRUE(capture.Lines().empty());
        VuUnitRegs after = vuRegs[0];
        // The test itself changed Code, so the copy gets the old value back before the comparison.
        // Any remaining difference in the bytes of the unit then comes from the call.
        after.Code = before.Code;
        EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(before)));
        const VuInstrAnalysis a0 = Analyze(0, word, false), a1 = Analyze(1, word, false);
        EXPECT_EQ(0, std::memcmp(&a0, &a1, sizeof(a0)));
    }
}

// The field extraction's edge values.
TEST(VuFields, SignedAndSplitImmediates) {
    // Bit 10 is the sign: 0x400 reads as 1024 - 2048 = -1024, and 0x3ff is the largest positive
    // value.
    EXPECT_EQ(-1024, VuField::Imm11(0x400));
    EXPECT_EQ(1023, VuField::Imm11(0x3ff));
    EXPECT_EQ(-1, VuField::Imm11(0x7ff));
    // The five-bit immediate starts at bit 6 and its top bit is the sign, so 0x10 becomes 16 - 32
    // = -16.
    EXPECT_EQ(-16, VuField::Imm5(0x10u << 6));
    EXPECT_EQ(15, VuField::Imm5(0xfu << 6));
    EXPECT_EQ(-1, VuField::Imm5(0x1fu << 6));
    // The immediate is split and unsigned: bits 21 to 24 become bits 11 to 14, above the low
    // eleven bits. Bit 24 therefore gives 0x4000, and the 1 at the bottom makes 0x4001.
    EXPECT_EQ(0x4001u, VuField::Imm15((1u << 24) | 1));
    EXPECT_EQ(0x7fffu, VuField::Imm15(0x01e007ff));
    // Here only bit 21 joins the low eleven bits, and it lands at bit 11, which is 0x800.
    EXPECT_EQ(0x800u, VuField::Imm12(1u << 21));
    EXPECT_EQ(0xffffffu, VuField::Imm24(0xffffffffu));
    EXPECT_EQ(1u, VuField::It(17u << 16)); // VI17 names VI01
    EXPECT_EQ(17u, VuField::Ft(17u << 16));
    EXPECT_EQ(3u, VuField::Fsf(3u << 21));
    EXPECT_EQ(3u, VuField::Ftf(3u << 23));
    // The highest mask bit, bit 24 of the word, is the x lane, matching the 8 that DestSuffix
    // starts from.
    EXPECT_EQ(0x8u, VuField::Dest(1u << 24));
}

} // namespace
