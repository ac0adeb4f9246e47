// The R3000A disassembler: exact lines for the edge cases and the GTE names, and random
// words against the host's MIPS I disassembler, reading each shown value back to the
// register it came from.

#include "DisasmNames.h"
#include "R3000ADisasm.h"

#include "IopCore.h"

#include "HostObjdump.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Line(u32 code, u32 pc) {
    // The top six bits pick one of 64 entries. Returning a std::string lets the tests compare
    // lines by content.
    return iopDisasmMainTable[code >> 26](code, pc);
}

u32 R(u32 op, u32 rs, u32 rt, u32 rd, u32 sa, u32 fn) {
    // The fields are not masked, so a value too wide for its field would spill into the next one.
    // R(16, 4, 2, 7, 0, 0) gives 0x40823800, the MTC0 word in EdgeLines.
    return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
u32 I(u32 op, u32 rs, u32 rt, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// Every register holds a value that names it: GPR n 0x01010101 * n, COP0 n 0xC0000000 + n.
void SeedRegisters() {
    memset(&iopRegs, 0, sizeof(iopRegs));
    for (u32 i = 0; i < 32; ++i) {
        // Register 0 stays 0 and register 31 becomes 0x1F1F1F1F, so the GPR values are distinct
        // and stay clear of the COP0 range from 0xC0000000. ReadRegister undoes both formulas;
        // change them together.
        iopRegs.gpr[i] = 0x01010101u * i;
        iopRegs.cp0[i] = 0xC0000000u + i;
    }
    iopRegs.hi = 0x48484848;
    iopRegs.lo = 0x4C4C4C4C;
}

TEST(R3000ADisasm, EdgeLines) {
    // All but two registers are zero, so the JAL and MTC0 lines prove that ra and COP0 register 7
    // are the ones read.
    memset(&iopRegs, 0, sizeof(iopRegs));
    iopRegs.gpr[31] = 0x80001234;
    iopRegs.cp0[7] = 0x77;
    struct Case {
        u32 code;
        u32 pc;
        const char* line;
    };
    // Branch targets count from the following instruction: at 0x1000 an offset of 0xFFFE is -2
    // words, so 0x1004 - 8 = 0xFFC. Jumps keep the top four address bits: field 0x10 at 0xA0001000
    // gives 0xA0000040. Only the all-zero word is NOP; a shift amount of 4 already makes it a full
    // SLL line.
    const Case cases[] = {
        {I(15, 0, 8, 0), 0xBFC00000, "bfc00000 3c080000: LUI    , 00000000 (t0), 0000 (0),"},
        {I(9, 2, 3, 0xFFFF), 0,
         "00000000 2443ffff: ADDIU  , 00000000 (v1), 00000000 (v0), ffff (65535),"},
        {I(5, 0, 0, 0xFFFE), 0x1000,
         "00001000 1400fffe: BNE    , 00000000 (r0), 00000000 (r0), 00000ffc,"},
        {(2u << 26) | 0x10, 0xA0001000, "a0001000 08000010: J      , a0000040,"},
        {(3u << 26) | 0x10, 0x00001000, "00001000 0c000010: JAL    , 00000040, 80001234 (ra),"},
        {0, 0x100, "00000100 00000000: NOP    ,"},
        {R(0, 0, 0, 0, 4, 0), 0x100,
         "00000100 00000100: SLL    , 00000000 (r0), 00000000 (r0), 04 (4),"},
        {R(16, 4, 2, 7, 0, 0), 0,
         "00000000 40823800: MTC0   , 00000077 (*Check me*), 00000000 (v0),"},
        {R(0, 0, 0, 2, 0, 16), 0, "00000000 00001010: MFHI   , 00000000 (v0), 00000000 (hi),"},
        {I(35, 29, 2, 0x10), 0, "00000000 8fa20010: LW     , 00000000 (v0), 0010 (00000000 (sp)),"},
        {R(16, 16, 0, 0, 0, 16), 0, "00000000 42000010: RFE    ,"},
        {17u << 26, 0, "00000000 44000000: *** Bad OP ***,"},
        {R(16, 17, 0, 0, 0, 0), 0, "00000000 42200000: *** Bad OP ***,"},
        {R(18, 0, 2, 5, 0, 0), 0, "00000000 48022800: MFC2   , 00000000 (v0),"},
        {R(18, 4, 2, 5, 0, 0), 0, "00000000 48822800: MTC2   ,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Line(c.code, c.pc), c.line) << std::hex << c.code;
}

TEST(R3000ADisasm, GteOperationsPrintTheirNames) {
    const std::vector<std::pair<u32, const char*>> names = {
        {1, "RTPS"},  {6, "NCLIP"}, {12, "OP"},   {16, "DPCS"}, {17, "INTPL"}, {18, "MVMVA"},
        {19, "NCDS"}, {20, "CDP"},  {22, "NCDT"}, {27, "NCCS"}, {28, "CC"},    {30, "NCS"},
        {32, "NCT"},  {40, "SQR"},  {41, "DCPL"}, {42, "DPCT"}, {45, "AVSZ3"}, {46, "AVSZ4"},
        {48, "RTPT"}, {61, "GPF"},  {62, "GPL"},  {63, "NCCT"}};
    std::set<u32> named;
    for (const auto& n : names) {
        char expected[64];
        // 0x4A000000 is main opcode 18 with bit 25 set, and the operation number goes in the low
        // six bits. The name is padded to seven columns before the comma.
        snprintf(expected, sizeof(expected), "00000000 %8.8x: %-7s,", 0x4A000000 | n.first,
                 n.second);
        EXPECT_EQ(Line(0x4A000000 | n.first, 0), expected);
        named.insert(n.first);
    }
    // Function 0 is left out because there the word is decoded as a register move, such as the
    // MFC2 and MTC2 lines in EdgeLines; 1 is already in the list above.
    for (u32 fn = 2; fn < 64; ++fn)
        EXPECT_TRUE(named.count(fn) ||
                    Line(0x4A000000 | fn, 0).find("*** Bad OP ***") != std::string::npos)
            << fn;
}

// --------------------------------------------------------------------------------------
//  Against the host
// --------------------------------------------------------------------------------------

int GprNumber(const std::string& name) {
    // Both sides' spellings are accepted: register 0 as "r0" or "zero", register 30 as "fp" or
    // "s8". The result -1 means the text is no GPR name, which callers use to try another reading.
    for (int i = 0; i < 32; ++i)
        if (name == iopGprNames[i] || (i == 0 && name == "zero") || (i == 30 && name == "s8"))
            return i;
    return -1;
}

bool IsHex(const std::string& s) {
    // Upper-case digits are refused, so this also pins the lower-case output.
    return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// One instruction in a form common to both disassemblers: a lower-case mnemonic and operands
// spelled "r4" for a GPR, "c0_12" for a COP0 register and "#16", in decimal, for a number. Equal
// instructions then compare equal as plain strings.
struct Parsed {
    std::string mnemonic;
    std::vector<std::string> ops;
    std::string error; // a value that does not name its register, a malformed element
};

// "HHHHHHHH (name)" back to the register the value came from.
std::string ReadRegister(u32 value, const std::string& name, std::string& error) {
    // The empty result means there is no operand to record, as the host's text for moves from and
    // to hi and lo does not list them.
    if (name == "hi" || name == "lo") return "";
    const int gpr = GprNumber(name);
    if (gpr >= 0) {
        if (value != 0x01010101u * gpr)
            error = "value " + std::to_string(value) + " is not " + name;
        return "r" + std::to_string(gpr);
    }
    // A value below 0xC0000000 wraps to a large unsigned number, so the single test against 32
    // rejects both sides of the range, and does so before the name table is indexed.
    const u32 cop0 = value - 0xC0000000u;
    if (cop0 >= 32 || name != iopCop0Names[cop0]) error = "COP0 value does not name " + name;
    return "c0_" + std::to_string(cop0);
}

Parsed ParseOurs(const std::string& line) {
    Parsed p;
    // "pppppppp wwwwwwww: NAME   ,elements"
    const size_t comma = line.find(',', 19);
    p.mnemonic = Trim(line.substr(19, comma - 19));
    for (char& c : p.mnemonic)
        c = (char)tolower((unsigned char)c);
    std::stringstream elements(line.substr(comma + 1));
    std::string e;
    // The comma that ends a line yields no extra empty element, so a bare "NOP    ," gives no
    // operands.
    while (std::getline(elements, e, ',')) {
        e = Trim(e);
        const size_t open = e.find(" (");
        if (open == std::string::npos) { // a target
            if (!IsHex(e)) p.error = "bad element " + e;
            p.ops.push_back("#" + std::to_string(strtoul(e.c_str(), nullptr, 16)));
            continue;
        }
        const std::string hex = e.substr(0, open);
        // Drops the opening " (" and the final ")". For "0010 (1d1d1d1d (sp))" that leaves
        // "1d1d1d1d (sp)", whose own parenthesis marks a memory operand; it becomes "#16" and
        // "r29".
        std::string inner = e.substr(open + 2, e.size() - open - 3);
        const u32 value = (u32)strtoul(hex.c_str(), nullptr, 16);
        if (!IsHex(hex)) p.error = "bad element " + e;
        if (inner.find(" (") != std::string::npos) { // memory: offset (value (base))
            const size_t in = inner.find(" (");
            p.ops.push_back("#" + std::to_string(value));
            p.ops.push_back(ReadRegister((u32)strtoul(inner.substr(0, in).c_str(), nullptr, 16),
                                         inner.substr(in + 2, inner.size() - in - 3), p.error));
        } else if (hex.size() <= 4 && isdigit((unsigned char)inner[0])) { // imm (decimal)
            // Registers show eight hex digits and immediates at most four, followed by the decimal
            // form, as in "ffff (65535)". The two forms must agree.
            if (strtoul(inner.c_str(), nullptr, 10) != value) p.error = "hex and decimal differ";
            p.ops.push_back("#" + std::to_string(value));
        } else {
            const std::string reg = ReadRegister(value, inner, p.error);
            if (!reg.empty()) p.ops.push_back(reg);
        }
    }
    return p;
}

std::vector<std::string> HostOperands(const std::string& text) {
    std::string t = text;
    // Turning parentheses into commas makes "v0,16(sp)" split into three tokens; the empty one a
    // closing parenthesis may leave is skipped below.
    for (char& c : t)
        if (c == '(' || c == ')') c = ',';
    std::vector<std::string> ops;
    std::stringstream parts(t);
    std::string token;
    while (std::getline(parts, token, ',')) {
        if (token.empty()) continue;
        if (token[0] == '$') token.erase(0, 1);
        if (GprNumber(token) >= 0) {
            ops.push_back("r" + std::to_string(GprNumber(token)));
        } else {
            // Base 0 takes both decimal and 0x numbers. A negative immediate is cut to 16 bits, so
            // the host's -1 becomes 65535, the way the line under test prints it.
            long long v = strtoll(token.c_str(), nullptr, 0);
            if (v < 0) v &= 0xFFFF;
            ops.push_back("#" + std::to_string(v));
        }
    }
    return ops;
}

TEST(R3000ADisasmHost, RandomWordsMatch) {
    SeedRegisters();
    // The fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937 rng(3000);
    std::vector<u32> words;
    for (int i = 0; i < 20000; ++i)
        words.push_back(rng());
    // Plus words of every main, SPECIAL, REGIMM and COP0 slot with random fields.
    for (u32 op = 0; op < 64; ++op)
        words.push_back((op << 26) | (rng() & 0x03FFFFFF));
    for (u32 fn = 0; fn < 64; ++fn)
        words.push_back(fn | (rng() & 0x03FFFFC0));
    for (u32 rt = 0; rt < 32; ++rt)
        words.push_back((1u << 26) | (rt << 16) | (rng() & 0x03E0FFFF));
    for (u32 rs = 0; rs < 32; ++rs)
        words.push_back((16u << 26) | (rs << 21) | (rng() & 0x001FF800));

    // Both sides must place word n at vma + 4 * n, or the branch and jump targets would differ.
    const u32 vma = 0xBFC00000;
    const auto host = HostObjdump::Disassemble(
        words, vma, "-m mips:3000 -M no-aliases,gpr-names=32,cp0-names=numeric");
    // Stops the test on a mismatch, because the loop indexes host by the position in words.
    ASSERT_EQ(host.size(), words.size());
    int compared = 0, failures = 0;
    for (size_t n = 0; n < words.size() && failures < 20; ++n) {
        const u32 word = words[n];
        const std::string line = Line(word, vma + (u32)n * 4);
        if (line.find("*** Bad OP ***") != std::string::npos) continue; // the host's MIPS II+
        Parsed o = ParseOurs(line);
        Parsed h{host[n].first, HostOperands(host[n].second)};
        // Checked ahead of the skips below, so the shown values are verified even where the host's
        // text can't be compared.
        EXPECT_TRUE(o.error.empty()) << line << ": " << o.error;
        // Words the host does not decode; COP0 16 is RFE here whatever its function field.
        if (h.mnemonic == ".word" || h.mnemonic == "c0" || h.mnemonic == "c2") continue;
        // The GTE operations are chosen by the function field alone (the golden table
        // above holds their names); the host reads rs first (bc2t ...).
        if ((word >> 26) == 18 && (word & 0x3F) != 0) continue;

        // Known differences of notation.
        if (o.mnemonic == "nop") o = Parsed{"sll", {"r0", "r0", "#0"}};
        if (o.mnemonic == "jal") o.ops.pop_back(); // the link register it shows
        if (o.mnemonic == "jalr") {                // rs, rd here; rd (when not ra), rs there
            // With one operand the host implies r31 as the destination. Adding it first gives rd,
            // rs, and the swap then yields the order used here.
            if (h.ops.size() == 1) h.ops.insert(h.ops.begin(), "r31");
            std::swap(h.ops[0], h.ops[1]);
        }
        if (o.mnemonic == "mfc0" || o.mnemonic == "cfc0" || o.mnemonic == "mtc0" ||
            o.mnemonic == "ctc0") {
            // The host's numeric COP0 name "$12" was read as "#12"; this makes it "c0_12".
            if (h.ops.size() == 2) h.ops[1] = "c0_" + h.ops[1].substr(1);
            if (o.mnemonic[1] == 't') std::swap(h.ops[0], h.ops[1]); // COP0 register first
        }
        if ((o.mnemonic == "lwc2" || o.mnemonic == "swc2") && !h.ops.empty())
            h.ops[0] = "r" + h.ops[0].substr(1); // a GTE register there, named as a GPR here
        // The line shows just the GPR for these moves, so the host's GTE register is dropped.
        if (o.mnemonic == "mfc2" || o.mnemonic == "cfc2") h.ops.resize(1);
        if (o.mnemonic == "mtc2" || o.mnemonic == "ctc2" || o.mnemonic == "syscall" ||
            o.mnemonic == "break")
            h.ops.clear(); // names only here

        ++compared;
        if (o.mnemonic != h.mnemonic || o.ops != h.ops) {
            ++failures;
            ADD_FAILURE() << std::hex << word << ": ours \"" << line << "\" host \""
                          << host[n].first << "\t" << host[n].second << "\"";
        }
    }
    // Guards against the skips above hiding a broken decoder: of the 20192 words, more than 5000
    // must reach the comparison.
    EXPECT_GT(compared, 5000);
}

} // namespace
