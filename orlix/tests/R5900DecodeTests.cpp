// Decoding: every reachable slot of every opcode table against the host's MIPS (R5900)
// disassembler, the costs against a golden table, and the decoding edge cases.

#include "R5900.h"
#include "R5900OpCodeTables.h"

#include "ConsoleCapture.h"
#include "HostObjdump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds one instruction word for each index of each opcode table, decodes it and compares the
// resulting record with sources that do not depend on the decoder: the host disassembler for the
// names and a hand-written table for the costs. A table of paths produces the words, AllLeafSlots
// turns them into a flat list, and most tests walk that list. The decoder takes no argument but
// reads the global eeRegs.code, so a word has to be stored there before each decode. The remaining
// tests look at single records directly: the ones that lead to a further table, the unknown ones
// and a few edge words.
struct Slot {
    std::string table;
    u32 index;
    u32 word;
};

// How the encoding reaches each table: the word that selects index i, and the indices
// that lead on to a further table (those are checked through that table).
struct TablePath {
    // Doubles as the key into ExpectedDisagreements and the unknown-record map, so the spelling
    // has to be the same in all three places.
    const char* table;
    u32 reachable; // indices 0 .. reachable-1
    // A plain function pointer, so the lambdas that fill it cannot capture anything. MMI0 index 2,
    // for example, gives (28 << 26) | (2 << 6) | 8.
    u32 (*word)(u32 index);
    // Indices left out of the leaf list. A table that gains a new sub-table needs its index here
    // and a path of its own, or the sub-table's slots go unchecked.
    std::set<u32> onward;
};

// Built once on first use and shared by reference afterwards. The selectors of the MMI sub-tables
// do not follow their numbers: 8 leads to MMI0, 9 to MMI2, 40 to MMI1 and 41 to MMI3. COP0_BC0 has
// just 4 reachable indices because two bits select its form.
const std::vector<TablePath>& Paths() {
    static const std::vector<TablePath> paths = {
        {"Standard", 64, [](u32 i) { return i << 26; }, {0, 1, 16, 17, 28}},
        {"SPECIAL", 64, [](u32 i) { return i; }, {}},
        {"REGIMM", 32, [](u32 i) { return (1u << 26) | (i << 16); }, {}},
        {"MMI", 64, [](u32 i) { return (28u << 26) | i; }, {8, 9, 40, 41}},
        {"MMI0", 32, [](u32 i) { return (28u << 26) | (i << 6) | 8; }, {}},
        {"MMI1", 32, [](u32 i) { return (28u << 26) | (i << 6) | 40; }, {}},
        {"MMI2", 32, [](u32 i) { return (28u << 26) | (i << 6) | 9; }, {}},
        {"MMI3", 32, [](u32 i) { return (28u << 26) | (i << 6) | 41; }, {}},
        {"COP0", 32, [](u32 i) { return (16u << 26) | (i << 21); }, {8, 16}},
        {"COP0_BC0", 4, [](u32 i) { return (16u << 26) | (8u << 21) | (i << 16); }, {}},
        {"COP0_C0", 64, [](u32 i) { return (16u << 26) | (16u << 21) | i; }, {}},
        {"COP1", 32, [](u32 i) { return (17u << 26) | (i << 21); }, {8, 16, 20}},
        {"COP1_BC1", 32, [](u32 i) { return (17u << 26) | (8u << 21) | (i << 16); }, {}},
        {"COP1_S", 64, [](u32 i) { return (17u << 26) | (16u << 21) | i; }, {}},
        {"COP1_W", 64, [](u32 i) { return (17u << 26) | (20u << 21) | i; }, {}},
    };
    return paths;
}

// Keeps the order of Paths() and then of the index, which the disassembler test relies on to pair
// results by position. The 15 tables have 644 reachable indices, 14 of them lead onward, and 630
// slots remain.
std::vector<Slot> AllLeafSlots() {
    std::vector<Slot> slots;
    for (const TablePath& path : Paths())
        for (u32 i = 0; i < path.reachable; ++i)
            if (!path.onward.count(i)) slots.push_back({path.table, i, path.word(i)});
    return slots;
}

// Overwrites eeRegs.code as a side effect. The name is copied out of the record's character array
// up to its first zero byte, so callers can compare it as a string.
std::string DecodeName(u32 word) {
    eeRegs.code = word;
    return eeDecodeLeaf().Name;
}

// COP2 is not in this set although it has no sub-table here: it is a real instruction record and
// is treated as such by the tests.
bool IsUnknownRecord(const std::string& name) {
    return name == "Unknown" || name == "MMI_Unknown" || name == "COP0_Unknown" ||
           name == "COP1_Unknown";
}

// "ADD_S" reads "add.s" in assembler syntax; a format suffix may follow ("c.eq.s",
// "cvt.s.w", "pmfhl.lw").
bool SameMnemonic(const std::string& record, const std::string& mnemonic) {
    // The cast to unsigned char matters because tolower is undefined for negative character
    // values.
    std::string norm;
    for (char c : record)
        norm += c == '_' ? '.' : (char)std::tolower((unsigned char)c);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // added dot keeps it strict: "C_EQ" becomes "c.eq" and accepts "c.eq.s", while "ADD" becomes
    // "add" and does not accept "addu".
    return mnemonic == norm || mnemonic.rfind(norm + ".", 0) == 0;
}

// Where the disassembler and the tables disagree, and why that is right.
const std::map<std::pair<std::string, u32>, std::string>& ExpectedDisagreements() {
    // Keyed by table and index; the value is what the disassembler prints, not the name in our
    // record. An entry replaces the name comparison for its slot, so it should be added only when
    // the difference is understood.
    static const std::map<std::pair<std::string, u32>, std::string> list = {
        // Aliases the disassembler prints even with no-aliases when rs is 0.
        {{"Standard", 13}, "dli"},
        {{"SPECIAL", 34}, "neg"},
        {{"SPECIAL", 35}, "negu"},
        {{"SPECIAL", 46}, "dneg"},
        {{"SPECIAL", 47}, "dnegu"},
        // COP2 is one leaf here; its own 32 operations live in the VU0 macro mode.
        {{"Standard", 18}, ".word"},
        // Generic MIPS instructions the R5900 does not have.
        {{"Standard", 29}, "jalx"},
        {{"COP0", 2}, "cfc0"},
        {{"COP0", 6}, "ctc0"},
        {{"COP0_C0", 32}, "wait"},
        {{"COP1_S", 8}, "round.l.s"},
        {{"COP1_S", 9}, "trunc.l.s"},
        {{"COP1_S", 10}, "ceil.l.s"},
        {{"COP1_S", 11}, "floor.l.s"},
        {{"COP1_S", 12}, "round.w.s"},
        {{"COP1_S", 15}, "floor.w.s"},
        {{"COP1_S", 37}, "cvt.l.s"},
        // The R5900's CVT.W.S truncates; the disassembler names it after what it does.
        {{"COP1_S", 36}, "trunc.w.s"},
    };
    return list;
}

// Disassembles all words in one call; one mnemonic per word, in order.
std::vector<std::string> Disassemble(const std::vector<u32>& words) {
    // Only the first part of each parsed line, the mnemonic, is kept. The options select the R5900
    // instruction set and ask for real instructions instead of aliases, since the tables know no
    // aliases such as "move" or "nop".
    std::vector<std::string> mnemonics;
    for (const auto& line : HostObjdump::Disassemble(words, 0, "-m mips:5900 -M no-aliases"))
        mnemonics.push_back(line.first);
    return mnemonics;
}

TEST(R5900Decode, EveryReachableSlotMatchesTheHostDisassembler) {
    const std::vector<Slot> slots = AllLeafSlots();
    std::vector<u32> words;
    for (const Slot& s : slots)
        words.push_back(s.word);
    const std::vector<std::string> mnemonics = Disassemble(words);
    // Results are matched to slots by position only. With a line missing, the later comparisons
    // would be shifted by one and the last would read past the end, so the test stops here.
    ASSERT_EQ(mnemonics.size(), slots.size()) << "the disassembler's output did not parse";

    // Collects the list entries that a slot really used, for the check after the loop.
    std::set<std::pair<std::string, u32>> seenExpected;
    for (size_t n = 0; n < slots.size(); ++n) {
        const Slot& s = slots[n];
        const std::string ours = DecodeName(s.word);
        const std::string& theirs = mnemonics[n];
        SCOPED_TRACE(s.table + "[" + std::to_string(s.index) + "] word " + std::to_string(s.word));

        // The lookup comes before the name comparison, because a listed slot would fail that
        // comparison by design.
        const auto expected = ExpectedDisagreements().find({s.table, s.index});
        if (expected != ExpectedDisagreements().end()) {
            // The disassembler's text must still be exactly the listed one. If another
            // disassembler version prints something else, the entry has to be looked at again
            // instead of silently hiding the slot.
            EXPECT_EQ(theirs, expected->second)
                << "listed disagreement changed (ours: " << ours << ")";
            seenExpected.insert(expected->first);
            continue;
        }
        // For a word it does not know, the disassembler prints the raw word or a generic
        // coprocessor operation, "c0" or "c1". A real mnemonic here would mean that the table
        // lacks an instruction.
        if (IsUnknownRecord(ours))
            EXPECT_TRUE(theirs == ".word" || theirs == "c0" || theirs == "c1")
                << ours << " vs " << theirs;
        else
            EXPECT_TRUE(SameMnemonic(ours, theirs)) << ours << " vs " << theirs;
    }
    // Catches entries that match no slot. An entry for COP0 index 16, say, would never be looked
    // up, because that index leads on to COP0_C0 and is not a leaf.
    EXPECT_EQ(seenExpected.size(), ExpectedDisagreements().size());
}

// The unknown record each table gives its empty slots.
TEST(R5900Decode, EmptySlotsHoldTheirGroupsUnknownRecord) {
    // The sub-tables share the record of their group, so an empty MMI2 slot must give
    // "MMI_Unknown" and not the plain "Unknown". A table missing from this map makes at() throw,
    // which fails the test.
    const std::map<std::string, std::string> unknownOf = {
        {"Standard", "Unknown"},      {"SPECIAL", "Unknown"},      {"REGIMM", "Unknown"},
        {"MMI", "MMI_Unknown"},       {"MMI0", "MMI_Unknown"},     {"MMI1", "MMI_Unknown"},
        {"MMI2", "MMI_Unknown"},      {"MMI3", "MMI_Unknown"},     {"COP0", "COP0_Unknown"},
        {"COP0_BC0", "COP0_Unknown"}, {"COP0_C0", "COP0_Unknown"}, {"COP1", "COP1_Unknown"},
        {"COP1_BC1", "COP1_Unknown"}, {"COP1_S", "COP1_Unknown"},  {"COP1_W", "COP1_Unknown"},
    };
    int unknowns = 0;
    for (const Slot& s : AllLeafSlots()) {
        const std::string ours = DecodeName(s.word);
        if (IsUnknownRecord(ours)) {
            ++unknowns;
            EXPECT_EQ(ours, unknownOf.at(s.table)) << s.table << "[" << s.index << "]";
        }
    }
    // Without this the test would pass with nothing checked if the unknown records were renamed
    // and IsUnknownRecord no longer matched them.
    EXPECT_GT(unknowns, 0);
}

// --------------------------------------------------------------------------------------
//  Costs, written from the instruction classes
// --------------------------------------------------------------------------------------

std::map<std::string, int> GoldenCosts() {
    // Each class pairs a cost with the names that have it, separated by blanks. Adjacent string
    // literals are joined without a separator, so a piece that is continued needs its trailing
    // blank: without it "XORI" and "SLT" would become the single name "XORISLT".
    const std::vector<std::pair<int, std::string>> classes = {
        {7, "MFC0 MTC0 TLBR TLBWI TLBWR TLBP ERET EI DI MFC1 CFC1 MTC1 CTC1 ADD_S SUB_S ABS_S "
            "MOV_S NEG_S "
            "ADDA_S SUBA_S CVT_W MAX_S MIN_S C_F C_EQ C_LT C_LE CVT_S"},
        {9,
         "ADD ADDU SUB SUBU ADDI ADDIU DADD DADDU DSUB DSUBU DADDI DADDIU AND OR XOR NOR ANDI ORI "
         "XORI "
         "SLT SLTU SLTI SLTIU SLL SRL SRA SLLV SRLV SRAV DSLL DSRL DSRA DSLL32 DSRL32 DSRA32 DSLLV "
         "DSRLV "
         "DSRAV LUI MOVZ MOVN MFHI MTHI MFLO MTLO MFHI1 MTHI1 MFLO1 MTLO1 MFSA MTSA MTSAB MTSAH J "
         "JAL JR "
         "JALR SYSCALL BREAK SYNC CACHE PREF COP2 Unknown MMI_Unknown COP0_Unknown COP1_Unknown"},
        {11, "BEQ BNE BLEZ BGTZ BEQL BNEL BLEZL BGTZL BLTZ BGEZ BLTZL BGEZL BLTZAL BGEZAL BLTZALL "
             "BGEZALL "
             "BC0F BC0T BC0FL BC0TL BC1F BC1T BC1FL BC1TL TGE TGEU TLT TLTU TEQ TNE TGEI TGEIU "
             "TLTI TLTIU "
             "TEQI TNEI"},
        {14,
         "LB LH LWL LW LBU LHU LWR LWU SB SH SWL SW SDL SDR SWR LDL LDR LD SD LQ SQ LWC1 SWC1 LQC2 "
         "SQC2 "
         "PLZCW PMFHL PMTHL PSLLH PSRLH PSRAH PSLLW PSRLW PSRAW PMTHI PMTLO "
         "PADDW PSUBW PCGTW PMAXW PADDH PSUBH PCGTH PMAXH PADDB PSUBB PCGTB PADDSW PSUBSW PEXTLW "
         "PPACW "
         "PADDSH PSUBSH PEXTLH PPACH PADDSB PSUBSB PEXTLB PPACB PEXT5 PPAC5 "
         "PABSW PCEQW PMINW PADSBH PABSH PCEQH PMINH PCEQB PADDUW PSUBUW PEXTUW PADDUH PSUBUH "
         "PEXTUH "
         "PADDUB PSUBUB PEXTUB QFSRV PSLLVW PSRLVW PINTH PCPYLD PAND PXOR PEXEH PREVH PEXEW PROT3W "
         "PSRAVW PINTEH PCPYUD POR PNOR PEXCH PCPYH PEXCW"},
        {16, "MULT MULTU MADD MADDU MULT1 MULTU1 MADD1 MADDU1"},
        {24, "PMADDW PMSUBW PMFHI PMFLO PMULTW PMADDH PHMADH PMSUBH PHMSBH PMULTH PMADDUW PMULTUW"},
        {32, "MUL_S MULA_S MADD_S MSUB_S MADDA_S MSUBA_S"},
        {48, "DIV_S SQRT_S"},
        {64, "RSQRT_S"},
        {112, "DIV DIVU DIV1 DIVU1"},
        {176, "PDIVW PDIVBW PDIVUW"},
    };
    std::map<std::string, int> costs;
    for (const auto& c : classes) {
        std::istringstream names(c.second);
        std::string name;
        // Splitting at whitespace makes the line breaks in the lists irrelevant. A name listed in
        // two classes would take the cost of the later one.
        while (names >> name)
            costs[name] = c.first;
    }
    return costs;
}

// Checks both directions: a decoded record without a golden cost fails, and so does a golden name
// that no slot decodes to.
TEST(R5900Decode, EveryLeafCostsWhatItsClassCosts) {
    const std::map<std::string, int> golden = GoldenCosts();
    std::set<std::string> seen;
    for (const Slot& s : AllLeafSlots()) {
        eeRegs.code = s.word;
        const EeOpcodeInfo& op = eeDecodeLeaf();
        const auto g = golden.find(op.Name);
        // An ASSERT rather than an EXPECT because the iterator is dereferenced on the next line.
        ASSERT_NE(g, golden.end()) << op.Name << " has no golden cost";
        EXPECT_EQ(op.Cycles, g->second) << op.Name;
        seen.insert(op.Name);
    }
    // Every instruction of the golden table is reachable by decoding.
    for (const auto& g : golden)
        EXPECT_TRUE(seen.count(g.first)) << g.first << " is not reachable";
}

// These are the 14 indices that Paths() marks as onward, which the leaf list therefore skips. A
// record has either a selector for the next table or an interpreter function, so interpret may be
// called only on the leaf that decoding ends at.
TEST(R5900Decode, SubTableRecordsCostNothingAndCarryOnlyASelector) {
    const std::vector<const EeOpcodeInfo*> subs = {
        &eeTable_Standard[0],  &eeTable_Standard[1], &eeTable_Standard[16], &eeTable_Standard[17],
        &eeTable_Standard[28], &eeTable_MMI[8],      &eeTable_MMI[9],       &eeTable_MMI[40],
        &eeTable_MMI[41],      &eeTable_COP0[8],     &eeTable_COP0[16],     &eeTable_COP1[8],
        &eeTable_COP1[16],     &eeTable_COP1[20],
    };
    // Same order as the records above. MMI2 stands before MMI1 because index 9 comes before index
    // 40.
    const std::vector<std::string> names = {"SPECIAL", "REGIMM",   "COP0",   "COP1",  "MMI",
                                            "MMI0",    "MMI2",     "MMI1",   "MMI3",  "COP0_BC0",
                                            "COP0_C0", "COP1_BC1", "COP1_S", "COP1_W"};
    ASSERT_EQ(subs.size(), names.size());
    for (size_t i = 0; i < subs.size(); ++i) {
        EXPECT_EQ(std::string(subs[i]->Name), names[i]);
        EXPECT_EQ(subs[i]->Cycles, 0);
        EXPECT_NE(subs[i]->getsubclass, nullptr);
        EXPECT_EQ(subs[i]->interpret, nullptr);
    }
}

// --------------------------------------------------------------------------------------
//  Decoding edge cases
// --------------------------------------------------------------------------------------

TEST(R5900Decode, EdgeWords) {
    struct Case {
        u32 word;
        const char* name;
    };
    // The BC0 index is the field modulo 4: 5 is binary 00101, whose low two bits give 1, BC0T, and
    // 31 gives 3, BC0TL. The same 5 in a COP1 branch is used whole and hits an empty slot. The
    // all-zero word is an SLL with every field 0, not an unknown instruction.
    const Case cases[] = {
        {0x00000000, "SLL"},
        // Only bits 16-17 select a BC0 form; all five bits select a BC1 form.
        {(16u << 26) | (8u << 21) | (5u << 16), "BC0T"},
        {(16u << 26) | (8u << 21) | (31u << 16), "BC0TL"},
        {(17u << 26) | (8u << 21) | (5u << 16), "COP1_Unknown"},
        {48u << 26, "Unknown"},
        {(28u << 26) | (0u << 6) | 8, "PADDW"},
        {(28u << 26) | (11u << 6) | 8, "MMI_Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeName(c.word), c.name) << std::hex << c.word;
}

TEST(R5900Decode, UnknownRecordsLogTheirWarningAndGoOn) {
    // Holds a reference into the opcode table, so the test runs the table's own record and not a
    // copy.
    struct Case {
        const EeOpcodeInfo& record;
        const char* warning; // null: silent
    };
    const Case cases[] = {
        {eeTable_Standard[48], nullptr},
        {eeTable_MMI0[11], "Unknown MMI opcode called"},
        {eeTable_COP0[1], "Unknown COP0 opcode called"},
        {eeTable_COP1_W[0], "Unknown FPU/COP1 opcode called"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that a warning from an earlier record cannot satisfy a
        // later one.
        CapturedConsole console;
        // Called straight from the table without decoding, so eeRegs.code still holds whatever was
        // there before. Coming back from the call is part of the check: an unknown opcode must not
        // end the run.
        c.record.interpret();
        if (c.warning)
            EXPECT_TRUE(console.Contains(c.warning)) << c.record.Name;
        else
            EXPECT_TRUE(console.Lines().empty()) << c.record.Name;
    }
}

// The names are zero-padded: what follows the mnemonic is all zero bytes.
TEST(R5900Decode, NamesAreZeroPadded) {
    for (const Slot& s : AllLeafSlots()) {
        eeRegs.code = s.word;
        const EeOpcodeInfo& op = eeDecodeLeaf();
        // The bounded length never reads past the array. A name that filled it without a
        // terminator would give a length equal to the array size, which the next check rejects.
        const size_t len = strnlen(op.Name, sizeof(op.Name));
        ASSERT_LT(len, sizeof(op.Name));
        for (size_t i = len; i < sizeof(op.Name); ++i)
            EXPECT_EQ(op.Name[i], 0) << op.Name;
    }
}

} // namespace
