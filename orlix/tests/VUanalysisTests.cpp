// VU register-usage analysis: every mnemonic against its row of the usage tables (kept
// here as data in the tables' own notation) over random fields, the edge cases worked by
// hand, VU0 against VU1, and undefined words.

#include "VuTestSupport.h"

#include <random>
#include <sstream>

namespace {

using namespace VuTest;

// One row of the usage tables. VF columns: "reg,mask" with reg fd/fs/ft/0 and mask d,
// one(bc), one(fsf), one(ftf), rot(d), a number, or "-" (mask left alone); a lone "-" is
// register 0 with the mask left alone. VI columns: '|'-separated terms.
struct UsageRow {
    // Mnemonics separated by spaces that share the row; CheckRows tests each one by itself.
    const char* names;
    VuPipeKind pipe;
    // As an example, "ft,one(bc)" names the register in the ft field and the single lane chosen by
    // the low two bits of the word.
    const char* write;
    const char* read0;
    const char* read1;
    // The VI columns also hold ACC, the flags, R, I, Q, P and the VF00 mark, which share one bit
    // set with the integer registers. An empty string means no bits.
    const char* viWrite;
    const char* viRead;
    int cycles;               // -1: left alone
    bool mulZeroCase = false; // ft 0 and d 0xf: reads nothing
};

// The pipe of each upper operation except NOP.
constexpr VuPipeKind F = VuPipeKind::Fmac;

// Accumulator forms write register 0 in the VF column and name ACC in the VI column instead. Those
// that do not accumulate use Ap, because a partial dest keeps the other lanes of ACC and so
// depends on its old value.
const UsageRow UpperRows[] = {
    {"ADD SUB MUL MAX MINI", F, "fd,d", "fs,d", "ft,d", "", "Z2", -1},
    {"MADD MSUB", F, "fd,d", "fs,d", "ft,d", "", "ACC|Z2", -1},
    {"ADDx ADDy ADDz ADDw SUBx SUBy SUBz SUBw MINIx MINIy MINIz MINIw", F, "fd,d", "fs,d",
     "ft,one(bc)", "", "Z2", -1},
    {"MAXx MAXy MAXz MAXw", F, "fd,d", "fs,d", "ft,one(bc)", "", "Z1", -1},
    {"MULx MULy MULz", F, "fd,d", "fs,d", "ft,one(bc)", "", "Zs", -1, true},
    {"MULw", F, "fd,d", "fs,d", "ft,one(bc)", "", "Zs", -1},
    {"MADDx MADDy MADDz", F, "fd,d", "fs,d", "ft,one(bc)", "", "ACC|Zm", -1},
    {"MADDw", F, "fd,d", "fs,d", "ft,one(bc)", "", "ACC|Zs", -1},
    {"MSUBx MSUBy MSUBz MSUBw", F, "fd,d", "fs,d", "ft,one(bc)", "", "ACC|Z2", -1},
    {"ADDi SUBi MULi MAXi MINIi", F, "fd,d", "fs,d", "-", "", "I|Zs", -1},
    {"ADDq SUBq MULq", F, "fd,d", "fs,d", "-", "", "Q|Zs", -1},
    {"MADDi MSUBi", F, "fd,d", "fs,d", "-", "", "ACC|I|Zs", -1},
    {"MADDq MSUBq", F, "fd,d", "fs,d", "-", "", "ACC|Q|Zs", -1},
    {"OPMSUB", F, "fd,0xe", "fs,0xe", "ft,0xe", "", "ACC|Z2", -1},
    {"ADDA SUBA MULA", F, "0,d", "fs,d", "ft,d", "ACC", "Ap|Z2", -1},
    {"ADDAx ADDAy ADDAz ADDAw SUBAx SUBAy SUBAz SUBAw", F, "0,d", "fs,d", "ft,one(bc)", "ACC",
     "Ap|Z2", -1},
    {"MULAx MULAy MULAz", F, "0,d", "fs,d", "ft,one(bc)", "ACC", "Ap|Zs", -1, true},
    {"MULAw", F, "0,d", "fs,d", "ft,one(bc)", "ACC", "Ap|Zs", -1},
    {"MADDA MSUBA", F, "0,d", "fs,d", "ft,d", "ACC", "ACC|Z2", -1},
    {"MADDAx MADDAy MADDAz MADDAw MSUBAx MSUBAy MSUBAz MSUBAw", F, "0,d", "fs,d", "ft,one(bc)",
     "ACC", "ACC|Z2", -1},
    {"ADDAi SUBAi MULAi", F, "0,d", "fs,d", "-", "ACC", "Ap|I|Zs", -1},
    {"ADDAq SUBAq MULAq", F, "0,d", "fs,d", "-", "ACC", "Ap|Q|Zs", -1},
    {"MADDAi MSUBAi", F, "0,d", "fs,d", "-", "ACC", "ACC|I|Zs", -1},
    {"MADDAq MSUBAq", F, "0,d", "fs,d", "-", "ACC", "ACC|Q|Zs", -1},
    {"OPMULA", F, "0,0xe", "fs,0xe", "ft,0xe", "ACC", "ACC|Z2", -1},
    {"ITOF0 ITOF4 ITOF12 ITOF15 FTOI0 FTOI4 FTOI12 FTOI15 ABS", F, "ft,d", "fs,d", "0,0xff", "",
     "Zm", -1},
    {"CLIP", F, "-", "fs,0xe", "ft,0x1", "Clip", "Clip|Z2", -1},
    {"NOP", VuPipeKind::None, "-", "-", "-", "", "", -1},
};

// Loads read their base from is and stores from it, since a store's fs field holds the value. The
// forms that step their address write the same register back. Rows with -1 expect Cycles to keep
// the byte pattern it was filled with.
const UsageRow LowerRows[] = {
    {"LQ", F, "ft,d", "-", "-", "", "is", -1},
    {"LQI LQD", F, "ft,d", "-", "-", "is", "is", -1},
    {"SQ", F, "-", "fs,d", "-", "", "it", -1},
    {"SQI SQD", F, "-", "fs,d", "-", "it", "it", -1},
    {"MOVE", F, "ft,d", "fs,d", "0,0xff", "", "Zm", -1},
    {"MR32", F, "ft,d", "fs,rot(d)", "0,0xff", "", "Zm", -1},
    {"MTIR", F, "-", "fs,one(fsf)", "-", "it", "Zs", -1},
    {"MFIR", F, "ft,d", "-", "-", "", "is", -1},
    {"MFP", F, "ft,d", "-", "-", "", "P", -1},
    {"RNEXT", F, "ft,d", "-", "-", "R", "R", -1},
    {"RGET", F, "ft,d", "-", "-", "", "R", -1},
    {"RINIT", F, "-", "fs,one(fsf)", "-", "R", "Zs", -1},
    {"RXOR", F, "-", "fs,one(fsf)", "-", "R", "R|Zs", -1},
    {"FCEQ FCAND FCOR", F, "-", "-", "-", "VI01", "Clip", -1},
    {"FCSET", F, "-", "-", "-", "Clip", "", -1},
    {"FCGET", F, "-", "-", "-", "it", "Clip", -1},
    {"FSEQ FSAND FSOR", F, "-", "-", "-", "it", "Status", -1},
    {"FSSET", F, "-", "-", "-", "Status", "", -1},
    {"FMEQ FMAND FMOR", F, "-", "-", "-", "it", "is|MAC", -1},
    {"DIV", VuPipeKind::Fdiv, "-", "fs,one(fsf)", "ft,one(ftf)", "Q", "Z2", 6},
    {"SQRT", VuPipeKind::Fdiv, "-", "0,0", "ft,one(ftf)", "Q", "Zt", 6},
    {"RSQRT", VuPipeKind::Fdiv, "-", "fs,one(fsf)", "ft,one(ftf)", "Q", "Z2", 12},
    {"WAITQ", VuPipeKind::Fdiv, "-", "-", "-", "", "", -1},
    {"ESADD", VuPipeKind::Efu, "-", "fs,d", "-", "P", "Zs", 10},
    {"ERSADD ELENG", VuPipeKind::Efu, "-", "fs,d", "-", "P", "Zs", 17},
    {"ERLENG", VuPipeKind::Efu, "-", "fs,d", "-", "P", "Zs", 23},
    {"EATANxy EATANxz", VuPipeKind::Efu, "-", "fs,d", "-", "P", "Zs", 53},
    {"ESUM", VuPipeKind::Efu, "-", "fs,d", "-", "P", "Zs", 11},
    {"ERCPR ESQRT", VuPipeKind::Efu, "-", "fs,one(fsf)", "-", "P", "Zs", 11},
    {"ERSQRT", VuPipeKind::Efu, "-", "fs,one(fsf)", "-", "P", "Zs", 17},
    {"ESIN", VuPipeKind::Efu, "-", "fs,one(fsf)", "-", "P", "Zs", 28},
    {"EATAN", VuPipeKind::Efu, "-", "fs,one(fsf)", "-", "P", "Zs", 53},
    {"EEXP", VuPipeKind::Efu, "-", "fs,one(fsf)", "-", "P", "Zs", 43},
    {"WAITP", VuPipeKind::Efu, "-", "-", "-", "", "", -1},
    {"ILW ILWR", VuPipeKind::Ialu, "-", "-", "-", "it", "is", 3},
    {"ISW ISWR", VuPipeKind::Ialu, "-", "-", "-", "", "it|is", -1},
    {"IADDIU ISUBIU IADDI", VuPipeKind::Ialu, "-", "-", "-", "it", "is", 0},
    {"IADD ISUB IAND IOR", VuPipeKind::Ialu, "-", "-", "-", "id", "it|is", 0},
    {"XTOP XITOP", VuPipeKind::Ialu, "-", "-", "-", "it", "", 0},
    {"XGKICK", VuPipeKind::Xgkick, "-", "-", "-", "", "is", -1},
    {"B", VuPipeKind::Branch, "-", "-", "-", "", "", -1},
    {"BAL", VuPipeKind::Branch, "-", "-", "-", "it", "", -1},
    {"JR", VuPipeKind::Branch, "-", "-", "-", "", "is", -1},
    {"JALR", VuPipeKind::Branch, "-", "-", "-", "it", "is", -1},
    {"IBEQ IBNE", VuPipeKind::Branch, "-", "-", "-", "", "it|is", -1},
    {"IBLTZ IBGTZ IBLEZ IBGEZ", VuPipeKind::Branch, "-", "-", "-", "", "is", -1},
};

// Empty parts are dropped, so an empty column gives no terms, and "ACC|Z2" gives two.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// A VF column: register and mask into the record's fields.
void ApplyVf(const std::string& spec, u32 c, u8& reg, u8& mask) {
    // Register 0 with the mask untouched: the mask keeps the fill byte, and the analysis has to
    // leave it alone as well.
    if (spec == "-") {
        reg = 0;
        return;
    }
    const std::vector<std::string> parts = Split(spec, ',');
    const std::string& r = parts[0];
    reg = (u8)(r == "fd"   ? (c >> 6) & 31
               : r == "fs" ? (c >> 11) & 31
               : r == "ft" ? (c >> 16) & 31
                           : 0);
    // Lane masks use 8 for x, 4 for y, 2 for z and 1 for w.
    const std::string& m = parts[1];
    const u32 d = (c >> 21) & 15;
    if (m == "-") return;
    // The one(...) forms shift 8 right by a two-bit selector, so selector 3 gives 1, the w lane.
    // rot(d) moves each lane to the next: d of 8 (x) gives 4 (y), and d of 1 (w) wraps to 8 (x). A
    // plain number such as 0xe is parsed with its prefix.
    if (m == "d")
        mask = (u8)d;
    else if (m == "one(bc)")
        mask = (u8)(8 >> (c & 3));
    else if (m == "one(fsf)")
        mask = (u8)(8 >> ((c >> 21) & 3));
    else if (m == "one(ftf)")
        mask = (u8)(8 >> ((c >> 23) & 3));
    else if (m == "rot(d)")
        mask = (u8)((d >> 1) | ((d & 1) << 3));
    else
        mask = (u8)std::stoul(m, nullptr, 0);
}

// Builds the set the analysis should report: bits 0 to 15 are the integer registers, 16 to 18
// Status, MAC and clip, 19 ACC, 20 to 23 R, I, Q and P, and bit 24 marks a read of VF00.
u32 ViTerms(const std::string& spec, u32 c) {
    // Taken at five bits, as VF numbers. The it, is and id terms below mask with 15 instead, so a
    // field of 17 means VI01 there.
    const u32 fs = (c >> 11) & 31, ft = (c >> 16) & 31, d = (c >> 21) & 15;
    u32 bits = 0;
    // The Z terms set bit 24 by which field is 0: Z2 either one, Zs fs, Zt ft, Z1 exactly one of
    // them, and Zm fs while ft is not 0. With both fields 0, Z2 sets the bit but Z1 and Zm do not.
    // A misspelt term fails the test rather than being skipped.
    for (const std::string& term : Split(spec, '|')) {
        if (term == "ACC")
            bits |= 1u << 19;
        else if (term == "Ap")
            bits |= d != 0xf ? 1u << 19 : 0;
        else if (term == "Status")
            bits |= 1u << 16;
        else if (term == "MAC")
            bits |= 1u << 17;
        else if (term == "Clip")
            bits |= 1u << 18;
        else if (term == "R")
            bits |= 1u << 20;
        else if (term == "I")
            bits |= 1u << 21;
        else if (term == "Q")
            bits |= 1u << 22;
        else if (term == "P")
            bits |= 1u << 23;
        else if (term == "VI01")
            bits |= 1u << 1;
        else if (term == "it")
            bits |= 1u << ((c >> 16) & 15);
        else if (term == "is")
            bits |= 1u << ((c >> 11) & 15);
        else if (term == "id")
            bits |= 1u << ((c >> 6) & 15);
        else if (term == "Z2")
            bits |= (fs == 0 || ft == 0) ? 1u << 24 : 0;
        else if (term == "Zs")
            bits |= fs == 0 ? 1u << 24 : 0;
        else if (term == "Zt")
            bits |= ft == 0 ? 1u << 24 : 0;
        else if (term == "Z1")
            bits |= ((fs == 0) != (ft == 0)) ? 1u << 24 : 0;
        else if (term == "Zm")
            bits |= (fs == 0 && ft != 0) ? 1u << 24 : 0;
        else
            ADD_FAILURE() << "unknown term " << term;
    }
    return bits;
}

// Turns a table row and a word into the full record that the analysis should give, with the same
// fill byte beneath it.
VuInstrAnalysis Expected(const UsageRow& row, u32 c, u8 fill) {
    VuInstrAnalysis r;
    // Filling comes first, so members the row leaves alone, and any padding, hold the same bytes
    // as in the record under test.
    std::memset(&r, fill, sizeof(r));
    r.Pipe = row.pipe;
    ApplyVf(row.write, c, r.VfWrite, r.VfWriteXyzw);
    ApplyVf(row.read0, c, r.VfRead0, r.VfRead0Xyzw);
    ApplyVf(row.read1, c, r.VfRead1, r.VfRead1Xyzw);
    r.ViWrite = ViTerms(row.viWrite, c);
    r.ViRead = ViTerms(row.viRead, c);
    if (row.cycles >= 0) r.Cycles = (u32)row.cycles;
    // Applied last because it overrides the columns: the register and the VI reads are cleared,
    // while the read mask set above remains.
    if (row.mulZeroCase && ((c >> 16) & 31) == 0 && ((c >> 21) & 15) == 0xf)
        r.VfRead0 = 0, r.ViRead = 0;
    return r;
}

// The byte-sized members are cast to int, as a stream would print them as characters.
std::string Describe(const VuInstrAnalysis& r) {
    std::ostringstream s;
    s << "pipe " << (int)r.Pipe << " write " << (int)r.VfWrite << "/" << (int)r.VfWriteXyzw
      << " read0 " << (int)r.VfRead0 << "/" << (int)r.VfRead0Xyzw << " read1 " << (int)r.VfRead1
      << "/" << (int)r.VfRead1Xyzw << std::hex << " viW " << r.ViWrite << " viR " << r.ViRead
      << std::dec << " cycles " << r.Cycles;
    return s.str();
}

// Compares whole records byte by byte, so a member written without need shows as well. Both sides
// must have been filled with the same byte.
void ExpectRecord(const VuInstrAnalysis& expected, const VuInstrAnalysis& actual, u32 word) {
    EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof(expected)))
        << std::hex << "word " << word << "\n expected " << Describe(expected) << "\n actual   "
        << Describe(actual);
}

// Random fields around the bits that select the operation; fs and ft are often 0 so that
// the VF00 rules are reached.
u32 RandomFields(std::mt19937& rng, u32 selectMask) {
    // The bits that choose the operation are cleared here and filled in from the opcode by the
    // caller. The changes below touch only bits 11 to 24, which lie outside the select masks of
    // CheckRows.
    u32 fields = rng() & 0x01ffffffu & ~selectMask;
    if (rng() % 3 == 0) fields &= ~(31u << 11);
    if (rng() % 3 == 0) fields &= ~(31u << 16);
    // A full dest is forced in a quarter of the draws, since the MULx and Ap rules turn on it.
    if (rng() % 4 == 0) fields |= 0xfu << 21;
    return fields;
}

// Tests each mnemonic with 200 random words on both units. The expected record is worked out once
// per word, which also requires VU0 and VU1 to agree.
void CheckRows(const UsageRow* rows, size_t count, bool upper) {
    // A fixed seed gives the same words on each run.
    std::mt19937 rng(103);
    for (size_t i = 0; i < count; ++i) {
        for (const std::string& name : Split(rows[i].names, ' ')) {
            SCOPED_TRACE(name);
            u32 opcode = 0;
            // A mnemonic that the opcode lookup does not know ends the whole function, not just
            // this row.
            ASSERT_TRUE(upper ? UpperOpcode(name, opcode) : LowerOpcode(name, opcode));
            // The bits that choose the operation stay as the maps put them.
            u32 select = upper ? ((opcode & 0x3f) >= 0x3c ? 0x7ffu : 0x3fu) : 0xfe000000u;
            // Most lower operations are chosen by the top seven bits alone. Those with 0x40 there
            // are chosen by the low six bits too, or by the low eleven when the low six are 0x3c
            // or more.
            if (!upper && (opcode >> 25) == 0x40)
                select |= (opcode & 0x3f) >= 0x3c ? 0x7ffu : 0x3fu;
            for (int n = 0; n < 200; ++n) {
                const u32 word = opcode | RandomFields(rng, select);
                // The fill changes from word to word, so a wrong write that happens to equal the
                // fill once does not stay hidden.
                const u8 fill = (u8)rng();
                const VuInstrAnalysis expected = Expected(rows[i], word, fill);
                for (unsigned unit = 0; unit < 2; ++unit)
                    ExpectRecord(expected, Analyze(unit, word, upper, fill), word);
            }
        }
    }
}

TEST(VuAnalysis, UpperRowsOverRandomFields) {
    CheckRows(UpperRows, std::size(UpperRows), true);
}

TEST(VuAnalysis, LowerRowsOverRandomFields) {
    CheckRows(LowerRows, std::size(LowerRows), false);
}

// Every mnemonic has exactly one row.
TEST(VuAnalysis, RowsCoverEveryOperation) {
    // Counts how many rows name each mnemonic; two rows for one name would give 2.
    std::map<std::string, int> rows;
    for (const auto& row : UpperRows)
        for (const std::string& name : Split(row.names, ' '))
            ++rows[name];
    for (const auto& row : LowerRows)
        for (const std::string& name : Split(row.names, ' '))
            ++rows[name];
// Indexing the map creates a missing name with count 0, so an operation without a row fails here.
#define VU_COUNT(name) EXPECT_EQ(1, rows[#name]) << #name;
    // The lists supply each operation name once. The size check after them catches the opposite
    // error, a row whose name is in neither list.
    VU_UPPER_OPS(VU_COUNT)
    VU_LOWER_OPS(VU_COUNT)
#undef VU_COUNT
    EXPECT_EQ(95u + 69u, rows.size());
}

// The edge cases, worked by hand.
TEST(VuAnalysis, EdgeCases) {
    // Uses a zero fill, so members the analysis leaves alone read as 0 in the checks below.
    auto upper = [](const char* name, u32 dest, u32 ft, u32 fs, u32 fd = 1) {
        return Analyze(1, UpperWord(name, dest, ft, fs, fd), true, 0);
    };
    auto lower = [](const char* name, u32 fields) {
        u32 word = 0;
        EXPECT_TRUE(LowerOpcode(name, word));
        return Analyze(1, word | fields, false, 0);
    };
    const u32 acc = 1u << 19, vf00 = 1u << 24;
    // MULx over all lanes of VF00 reads nothing; with lanes left it reads fs.
    VuInstrAnalysis r = upper("MULx", 0xf, 0, 5);
    EXPECT_EQ(0, r.VfRead0);
    EXPECT_EQ(0u, r.ViRead);
    // Dest 0xb is x, z and w. With the y lane left out the special case no longer applies, and fs
    // is reported again.
    r = upper("MULx", 0xb, 0, 5);
    EXPECT_EQ(5, r.VfRead0);
    EXPECT_EQ(0u, r.ViRead);
    EXPECT_EQ(vf00, upper("MULx", 0xb, 0, 0).ViRead);
    EXPECT_EQ(0u, upper("MULAx", 0xf, 0, 5).ViRead); // not even ACC
    EXPECT_EQ(5, upper("MULw", 0xf, 0, 5).VfRead0);  // the w form has no such case
    // ADDAx reads ACC only when lanes of it are kept; MADDAx always.
    EXPECT_EQ(0u, upper("ADDAx", 0xf, 3, 4).ViRead);
    // Dest 0xe leaves the w lane of ACC as it was, so the old ACC is an input.
    EXPECT_EQ(acc, upper("ADDAx", 0xe, 3, 4).ViRead);
    EXPECT_EQ(acc, upper("MADDAx", 0xf, 3, 4).ViRead);
    // VF00 flags of MAXx, MAX, MADDx, MADDw, MSUBx.
    EXPECT_EQ(0u, upper("MAXx", 0xf, 0, 0).ViRead);
    // MAXx has the flag only when exactly one of fs and ft is 0, while MAX has it when either is.
    EXPECT_EQ(vf00, upper("MAXx", 0xf, 5, 0).ViRead);
    EXPECT_EQ(vf00, upper("MAX", 0xf, 0, 0).ViRead);
    // MADDx follows the Zm rule, so with both fields 0 only ACC remains; MADDw looks at fs alone.
    EXPECT_EQ(acc, upper("MADDx", 0xf, 0, 0).ViRead);
    EXPECT_EQ(acc | vf00, upper("MADDw", 0xf, 0, 0).ViRead);
    EXPECT_EQ(acc | vf00, upper("MSUBx", 0xf, 0, 0).ViRead);
    // ITOF4 with fs 0 has the flag only when ft is not 0.
    EXPECT_EQ(0u, upper("ITOF4", 0xf, 0, 0).ViRead);
    EXPECT_EQ(vf00, upper("ITOF4", 0xf, 2, 0).ViRead);
    // MR32 reads the next lane: w from x, x from y.
    EXPECT_EQ(0x8, lower("MR32", (0x1u << 21) | (2u << 16) | (3u << 11)).VfRead0Xyzw);
    // Dest x is mask 8, and its source lane y is mask 4.
    EXPECT_EQ(0x4, lower("MR32", (0x8u << 21) | (2u << 16) | (3u << 11)).VfRead0Xyzw);
    // SQRT reads no fs, whatever the field holds.
    r = lower("SQRT", (9u << 11) | (4u << 16));
    EXPECT_EQ(0, r.VfRead0);
    EXPECT_EQ(4, r.VfRead1);
    // IADD with id 17 writes VI01.
    EXPECT_EQ(0x2u, lower("IADD", 17u << 6).ViWrite);
    // OPMSUB's lanes are x, y, z whatever dest holds.
    r = upper("OPMSUB", 0x1, 2, 3, 4);
    EXPECT_EQ(0xe, r.VfWriteXyzw);
    EXPECT_EQ(4, r.VfWrite);
    // CLIP writes no VF register and issues a flags-only slot.
    r = upper("CLIP", 0xf, 2, 3);
    EXPECT_EQ(0, r.VfWrite);
    EXPECT_EQ(1u << 18, r.ViWrite);
}

// An undefined word gives NOP's record in both units and leaves masks and Cycles alone.
TEST(VuAnalysis, UndefinedWordsGiveTheNopRecord) {
    VuInstrAnalysis nop;
    // The same byte is handed to Analyze below, so the masks and Cycles must come back as 0x5a.
    std::memset(&nop, 0x5a, sizeof(nop));
    nop.Pipe = VuPipeKind::None;
    nop.VfWrite = nop.VfRead0 = nop.VfRead1 = 0;
    nop.ViWrite = nop.ViRead = 0;
    // The upper words cover a gap among the low six bits and two gaps in the extended index, 0x2B
    // and 0x30. The lower words cover an undefined top opcode and gaps below opcode 0x40. Several
    // have their other fields all set, which must make no difference.
    const struct {
        u32 word;
        bool upper;
    } rows[] = {
        {0x01fffff0, true},  {0x000002bf, true},  {0x01fffb3c, true},  {0x41u << 25, false},
        {0x8000003c, false}, {0x80000033, false}, {0x81fff77f, false},
    };
    for (const auto& row : rows) {
        for (unsigned unit = 0; unit < 2; ++unit)
            ExpectRecord(nop, Analyze(unit, row.word, row.upper, 0x5a), row.word);
    }
    // The word has its dest and ft fields filled in, and NOP still reports no registers.
    ExpectRecord(nop, Analyze(1, 0x000002ff | 0x01ff0000, true, 0x5a), 0x2ff); // NOP itself
}

} // namespace
