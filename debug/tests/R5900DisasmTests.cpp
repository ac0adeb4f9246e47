// The assembler-syntax printers of the R5900 opcode records and the COP2 macro-mode
// printers: exact lines for the stored formats and edge cases, and every record (with
// random fields) plus 100,000 random words against the host's R5900 disassembler.

#include "DisasmNames.h"
#include "DisasmSymbols.h"
#include "R5900Disasm.h"

#include "R5900.h"
#include "R5900OpCodeTables.h"

#include "HostObjdump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kHostOptions =
    "-m mips:5900 -M no-aliases,gpr-names=32,cp0-names=numeric,fpr-names=numeric";

std::string Disasm(u32 word, u32 pc = 0) {
    eeRegs.code = word;
    eeDisasmPc = pc;
    std::string out;
    eeDecodeLeaf().disasm(out);
    return out;
}

u32 R(u32 op, u32 rs, u32 rt, u32 rd, u32 sa, u32 fn) {
    return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
u32 I(u32 op, u32 rs, u32 rt, u32 imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// A COP2 macro word: dest bits 21-24, ft, fs, fd, function.
u32 V(u32 dest, u32 ft, u32 fs, u32 fd, u32 fn) {
    return 0x4A000000 | (dest << 21) | (ft << 16) | (fs << 11) | (fd << 6) | fn;
}
// A COP2 word of the second special table: index = bits 6-10 * 4 + bits 0-1.
u32 V2(u32 dest, u32 ft, u32 fs, u32 index) {
    return 0x4A00003C | (dest << 21) | (ft << 16) | (fs << 11) | ((index >> 2) << 6) | (index & 3);
}

struct Line {
    u32 word;
    u32 pc;
    const char* text;
};

void ExpectLines(const std::vector<Line>& lines) {
    for (const Line& l : lines)
        EXPECT_EQ(Disasm(l.word, l.pc), l.text) << std::hex << "word " << l.word;
}

TEST(R5900Disasm, StoredFormatsAndEdgeCases) {
    ExpectLines({
        {I(9, 29, 29, 0xFFFF), 0, "addiu\tsp, sp, 0xFFFF"},
        {0, 0, "nop"},
        {R(0, 0, 3, 2, 4, 0), 0, "sll\tv0, v1, 0x04"},
        {R(0, 4, 0, 31, 0, 9), 0, "jalr\ta0"},
        {R(0, 4, 0, 2, 0, 9), 0, "jalr\tv0, a0"},
        {I(4, 0, 0, 0xFFFF), 0x00100000, "beq\tzero, zero, 0x00100000"},
        {(2u << 26) | 0x40, 0x90000010, "j\t0x90000100"},
        {I(54, 3, 1, 0x10), 0, "lqc2\tvf01, 0x0010(v1)"},
        {I(49, 3, 2, 0x10), 0, "lwc1\tf02, 0x0010(v1)"},
        {R(28, 0, 0, 5, 2, 48), 0, "pmfhl.slw \ta1"},
        {R(28, 6, 0, 0, 4, 49), 0, "pmthl.sh \ta2"},
        {R(28, 0, 3, 2, 7, 63), 0, "psraw   \tv0, v1, 0x07"},
        {R(1, 4, 9, 0, 0, 0) | 5, 0, "tgeiu\ta0,0x0005"},
        {I(1, 4, 12, 5), 0, "teqi\ta0, 0x0005"},
        {R(0, 3, 4, 0, 0, 26), 0, "div\tv1, a0"},
        {R(0, 3, 4, 2, 0, 4), 0, "sllv\tv0, a0, v1"},
        {R(16, 0, 2, 12, 0, 0), 0, "mfc0\tv0, Status"},
        {R(16, 4, 2, 8, 0, 0), 0, "mtc0\tv0, BadVaddr"},
        {R(17, 2, 2, 31, 0, 0), 0, "cfc1\tv0, fcr31"},
        {R(17, 16, 3, 2, 1, 0), 0, "add.s\tf01, f02, f03"},
        {R(17, 16, 3, 2, 1, 4), 0, "sqrt.s\tf01, f03"},
        {R(17, 16, 0, 2, 1, 36), 0, "cvt.w.s\tf01, f02"},
        {R(17, 20, 0, 2, 1, 32), 0, "cvt.s.w\tf01, f02"},
        {R(17, 16, 3, 2, 0, 50), 0, "c.eq.s\tf02, f03"},
        {R(0, 0, 0, 0, 0, 15), 0, "SYNC"},
        {R(0, 0, 0, 0, 0, 12), 0, "syscall ---"},
        {I(47, 4, 31, 0x10), 0, "cache   ---"},
        {48u << 26, 0, "?????"},
        {R(28, 0, 0, 0, 11, 8), 0, "MMI ??"},
        {R(16, 1, 0, 0, 0, 0), 0, "COP0 ??"},
        {R(17, 21, 0, 0, 0, 0), 0, "FPU ??"},
        {R(16, 16, 0, 0, 0, 24), 0, "eret"},
    });
}

// Instructions whose operand order is that of the instruction set, not of their neighbours.
TEST(R5900Disasm, OperandOrderFollowsTheInstructionSet) {
    ExpectLines({
        {R(28, 3, 4, 2, 0, 41), 0, "pmadduw\tv0, v1, a0"}, // MMI3 0: rd, rs, rt like pmaddw
        {R(28, 3, 4, 2, 0, 9), 0, "pmaddw\tv0, v1, a0"},
        {R(28, 3, 4, 2, 2, 9), 0, "psllvw\tv0, a0, v1"}, // rd, rt, rs like the shifts
        {R(28, 3, 4, 2, 3, 9), 0, "psrlvw\tv0, a0, v1"},
        {R(28, 3, 4, 2, 3, 41), 0, "psravw\tv0, a0, v1"},
    });
}

// sa 5-31 have no variant name: the number is printed instead of reading past the table.
TEST(R5900Disasm, HiLoMovesWithoutAVariantNamePrintTheNumber) {
    ExpectLines({
        {R(28, 0, 0, 5, 5, 48), 0, "pmfhl.5 \ta1"},
        {R(28, 6, 0, 0, 31, 49), 0, "pmthl.31 \ta2"},
        {R(28, 0, 0, 5, 0, 48), 0, "pmfhl.lw \ta1"},
    });
}

TEST(R5900Disasm, SymbolsStandBeforeTheirTargets) {
    DisasmSymbol symbols[2] = {{0x00100000, "main"}, {0x00100008, "other"}};
    disasmSetSymbols(symbols, 2);
    ExpectLines({
        {I(4, 0, 0, 0xFFFF), 0x00100000, "beq\tzero, zero, main 0x00100000"},
        {I(4, 0, 0, 0x0000), 0x00100000, "beq\tzero, zero, 0x00100004"},
        {(3u << 26) | (0x00100008 >> 2), 0x00100000, "jal\tother 0x00100008"},
        {R(18, 8, 1, 0, 0, 0) | 0xFFFF, 0x00100000, "bc2t\tmain 0x00100000"},
    });
    disasmSetSymbols(nullptr, 0);
    EXPECT_EQ(Disasm(I(4, 0, 0, 0xFFFF), 0x00100000), "beq\tzero, zero, 0x00100000");
}

// Every printer appends: what the string held stays in front.
TEST(R5900Disasm, PrintersAppend) {
    eeRegs.code = I(9, 29, 29, 0x10);
    std::string out = "> ";
    eeDecodeLeaf().disasm(out);
    EXPECT_EQ(out, "> addiu\tsp, sp, 0x0010");
}

TEST(R5900DisasmCop2, StoredFormats) {
    ExpectLines({
        {R(18, 1, 2, 3, 0, 0), 0, "qmfc2\tv0, vf03"},
        {R(18, 2, 2, 20, 0, 0), 0, "cfc2\tv0, R"},
        {R(18, 6, 2, 17, 0, 0), 0, "ctc2\tv0, MACflag"},
        {V(0xF, 3, 2, 1, 40), 0, "vadd.xyzw vf01, vf02, vf03"},
        {V(0x0, 3, 2, 1, 40), 0, "vadd. vf01, vf02, vf03"},
        {V(0x9, 3, 2, 1, 0), 0, "vaddx.xw vf01, vf02, vf03x"},
        {V(0x8, 3, 2, 1, 27), 0, "vmulw.x vf01,vf02,vf03w"},
        {V(0x8, 0, 2, 1, 28), 0, "vmulq.x vf01,vf02,Q"},
        {V(0x8, 0, 2, 1, 31), 0, "vminii.x vf01,vf02,I"},
        {V(0x0, 3, 2, 1, 46), 0, "vopmsub.xyz vf01, vf02, vf03"},
        {V(0x0, 3, 2, 1, 48), 0, "viadd vi01, vi02, vi03"},
        {V(0x0, 1, 2, 31, 50), 0, "viaddi vi01, vi02, 0x1f"},
        {V(0x0, 1, 2, 0, 50), 0, "viaddi vi01, vi02, 0x0"},
        {V(0x0, 0, 0, 0, 56), 0, "vcallms"},
        {V2(0xE, 3, 2, 0), 0, "vaddax.xyz ACC,vf02,vf03x"},
        {V2(0xF, 3, 2, 16), 0, "vitof0.xyzw vf03, vf02"},
        {V2(0xE, 0, 2, 28), 0, "vmulaq.xyz ACC vf02, Q"},
        {V2(0xE, 0, 2, 35), 0, "vmaddai.xyz ACC vf02, I"},
        {V2(0xE, 3, 2, 42), 0, "vmula.xyz ACC vf02, vf03"},
        {V2(0xE, 3, 2, 31), 0, "vclip vf02xyz, vf03w"},
        {V2(0xE, 3, 2, 46), 0, "vopmula.xyz vf02xyz, vf03xyz"},
        {V2(0x0, 0, 0, 47), 0, "vnop"},
        {V2(0x0, 0, 0, 59), 0, "vwaitq"},
        {V2(0xF, 1, 2, 48), 0, "vmove.xyzw, vf01, vf02"},
        {V2(0xF, 1, 2, 52), 0, "vlqi vf01xyzw, (vi02++)"},
        {V2(0xF, 1, 2, 54), 0, "vlqd vf01xyzw, (--vi02)"},
        {V2(0xF, 1, 2, 53), 0, "vsqi vf02xyzw, (vi01++)"},
        {V2((3 << 2) | 1, 2, 1, 56), 0, "vdiv Q, vf01y, vf02w"}, // ftf 3, fsf 1
        {V2(0x2 << 2, 3, 0, 57), 0, "vsqrt Q, vf03z"},
        {V2(0x2, 1, 2, 60), 0, "vmtir vi01, vf02z"},
        {V2(0xE, 1, 2, 61), 0, "vmfir vf01xyz, vi02"},
        {V2(0x8, 1, 2, 62), 0, "vilwr vi01, (vi02)x"},
        {V2(0x8, 1, 0, 64), 0, "vrnext vi01x, R"},
        {V2(0x8, 0, 1, 66), 0, "vrinit R, vi01x"},
        {V2(0x0, 0, 0, 68), 0, "COP2 ??"},
        {V2(0x0, 0, 0, 31 * 4 + 3), 0, "COP2 ??"},
    });
}

TEST(R5900DisasmCop2, DestSuffixAndComponentLetters) {
    struct Case {
        u32 dest;
        const char* suffix;
    };
    for (const Case& c : {Case{0x0, ""}, Case{0xF, "xyzw"}, Case{0x9, "xw"}, Case{0x4, "y"}}) {
        eeRegs.code = 0x4A000000 | (c.dest << 21);
        EXPECT_STREQ(eeDisasmDestSuffix(), c.suffix);
    }
    eeRegs.code = 0x4A000000 | (3u << 23) | (1u << 21); // ftf w, fsf y
    EXPECT_EQ(eeDisasmFtfLetter(), 'w');
    EXPECT_EQ(eeDisasmFsfLetter(), 'y');
}

TEST(R5900DisasmCop2, UnassignedEntriesAndBranches) {
    for (u32 rs : {0u, 3u, 4u, 7u, 9u, 10u, 11u, 12u, 13u, 14u, 15u})
        EXPECT_EQ(Disasm(R(18, rs, 1, 2, 3, 4)), "COP2 ??") << rs;
    for (u32 fn : {51u, 54u, 55u, 58u, 59u})
        EXPECT_EQ(Disasm(V(0xF, 1, 2, 3, fn)), "COP2 ??") << fn;
    for (u32 index : {43u, 50u, 51u, 68u, 127u})
        EXPECT_EQ(Disasm(V2(0xF, 1, 2, index)), "COP2 ??") << index;
    // Bits 18-20 play no part in the branch form.
    const char* branches[4] = {"bc2f\t0x00001000", "bc2t\t0x00001000", "bc2fl\t0x00001000",
                               "bc2tl\t0x00001000"};
    for (u32 rt = 0; rt < 32; ++rt)
        EXPECT_EQ(Disasm(I(18, 8, rt, 0x3FF), 0), branches[rt & 3]) << rt;
}

// --------------------------------------------------------------------------------------
//  Against the host's disassembler
// --------------------------------------------------------------------------------------

// A word of every leaf record: its selecting bits and the fields left free for random
// values (fields the host's assembler always sets to zero stay zero).
struct RecordWords {
    u32 base;
    u32 freeMask;
};

std::vector<RecordWords> LeafRecordWords() {
    std::vector<RecordWords> words;
    auto add = [&](u32 from, u32 count, u32 step, u32 base, u32 freeMask) {
        for (u32 i = from; i < from + count; ++i)
            words.push_back({base | (i * step), freeMask});
    };
    add(2, 62, 1u << 26, 0, 0x03FFFFFF);        // main table (sub-tables below)
    add(0, 64, 1, 0, 0x03FFFFC0);               // SPECIAL
    add(0, 32, 1u << 16, 1u << 26, 0x03E0FFFF); // REGIMM
    add(0, 64, 1, 28u << 26, 0x03FFFFC0);       // MMI
    for (u32 fn : {8u, 40u, 9u, 41u})           // MMI0..MMI3
        add(0, 32, 1u << 6, (28u << 26) | fn, 0x03FFF800);
    add(0, 32, 1u << 21, 16u << 26, 0x001FF800);            // COP0
    add(0, 4, 1u << 16, (16u << 26) | (8u << 21), 0xFFFF);  // BC0
    add(0, 64, 1, (16u << 26) | (16u << 21), 0);            // C0
    add(0, 32, 1u << 21, 17u << 26, 0x001FF800);            // COP1
    add(0, 32, 1u << 16, (17u << 26) | (8u << 21), 0xFFFF); // BC1
    add(0, 64, 1, (17u << 26) | (16u << 21), 0x001FFFC0);   // S
    add(0, 64, 1, (17u << 26) | (20u << 21), 0x0000FFC0);   // W
    add(0, 32, 1u << 21, 18u << 26, 0x001FF800);            // COP2
    add(0, 4, 1u << 16, (18u << 26) | (8u << 21), 0xFFFF);  // BC2
    add(0, 60, 1, 0x4A000000, 0x01FFFFC0);                  // COP2 special 1
    for (u32 i = 0; i < 128; ++i)                           // COP2 special 2
        words.push_back({V2(0, 0, 0, i), 0x01FFF800});
    return words;
}

int GprNumber(const std::string& name) {
    for (int i = 0; i < 32; ++i)
        if (name == eeAsmGprNames[i]) return i;
    if (name == "s8") return 30; // the host's name of register 30
    return -1;
}

int NumberAfter(const std::string& s, size_t prefix) {
    if (s.size() <= prefix) return -1;
    for (size_t i = prefix; i < s.size(); ++i)
        if (!isdigit((unsigned char)s[i])) return -1;
    return atoi(s.c_str() + prefix);
}

// One operand in a common form: registers by class and number, numbers by value (a
// negative one as its 16-bit field), component letters dropped (the dest shows in the
// mnemonic on both sides).
std::string NormaliseOperand(std::string t) {
    if (!t.empty() && t[0] == '$') t.erase(0, 1);
    if (t.empty()) return t;
    if (GprNumber(t) >= 0) return "r" + std::to_string(GprNumber(t));
    if (t[0] == '-' || isdigit((unsigned char)t[0])) {
        long long v = strtoll(t.c_str(), nullptr, 0);
        if (v < 0) v &= 0xFFFF;
        return "#" + std::to_string(v);
    }
    const size_t lastDigit = t.find_last_of("0123456789");
    if (lastDigit != std::string::npos && lastDigit + 1 < t.size() &&
        t.find_first_not_of("xyzw", lastDigit + 1) == std::string::npos)
        t.erase(lastDigit + 1);
    for (const char* prefix : {"vf", "vi", "fcr", "f"})
        if (t.rfind(prefix, 0) == 0 && NumberAfter(t, strlen(prefix)) >= 0)
            return prefix + std::to_string(NumberAfter(t, strlen(prefix)));
    for (int i = 16; i < 32; ++i) {
        const std::string name = eeAsmViNames[i];
        if (t.rfind(name, 0) == 0 && t.find_first_not_of("xyzw", name.size()) == std::string::npos)
            return "vi" + std::to_string(i);
    }
    if (t.rfind("ACC", 0) == 0) return "";
    if (t.find_first_not_of("xyzw") == std::string::npos) return "";
    return t;
}

std::vector<std::string> NormaliseOperands(std::string text) {
    for (const char* strip : {"++", "--"})
        for (size_t p; (p = text.find(strip)) != std::string::npos;)
            text.erase(p, 2);
    for (char& c : text)
        if (c == '(' || c == ')' || c == '\t' || c == ' ') c = ',';
    std::vector<std::string> ops;
    std::stringstream parts(text);
    std::string token;
    while (std::getline(parts, token, ','))
        if (!token.empty()) {
            const std::string n = NormaliseOperand(token);
            if (!n.empty()) ops.push_back(n);
        }
    return ops;
}

struct Parsed {
    std::string mnemonic;
    std::vector<std::string> ops;
};

Parsed ParseOurs(const std::string& line) {
    const size_t end = line.find_first_of("\t ");
    Parsed p;
    p.mnemonic = line.substr(0, end);
    if (!p.mnemonic.empty() && p.mnemonic.back() == ',') p.mnemonic.pop_back();
    if (end != std::string::npos) p.ops = NormaliseOperands(line.substr(end));
    return p;
}

bool IsUnknownText(const std::string& line) {
    return line == "?????" || line == "MMI ??" || line == "COP0 ??" || line == "FPU ??" ||
           line == "COP2 ??";
}

const std::string kSkipped = "-";

// Compares one line with the host's; returns the reason of a mismatch, empty when equal,
// kSkipped when the host has no text to compare with. Each rule below is a known
// difference of notation, not of decoding.
std::string Compare(u32 word, const std::string& ours, const std::string& hostMnemonic,
                    const std::string& hostOperands) {
    if (IsUnknownText(ours)) return kSkipped; // the host prints .word, c0..c2 or a foreign form
    Parsed o = ParseOurs(ours);
    Parsed h{hostMnemonic, NormaliseOperands(hostOperands)};

    // The host rejects words whose unused fields are not zero ("c2" also for a COP2 word
    // outside the half of the encoding it belongs to).
    if (h.mnemonic == ".word" || h.mnemonic == "c0" || h.mnemonic == "c1" || h.mnemonic == "c2")
        return kSkipped;
    // Aliases the host prints even with no-aliases when rs is 0.
    static const std::map<std::string, std::string> aliases = {
        {"dli", "ori"}, {"neg", "sub"}, {"negu", "subu"}, {"dneg", "dsub"}, {"dnegu", "dsubu"}};
    const auto alias = aliases.find(h.mnemonic);
    if (alias != aliases.end()) return alias->second == o.mnemonic ? kSkipped : "alias";
    if (word == 0) return o.mnemonic == "nop" && h.mnemonic == "sll" ? "" : "nop";
    // Texts without operands.
    if (ours.find("---") != std::string::npos || o.mnemonic == "SYNC" || o.mnemonic == "vcallms" ||
        o.mnemonic == "vcallmsr") {
        std::string m = o.mnemonic;
        for (char& c : m)
            c = (char)tolower((unsigned char)c);
        return h.mnemonic.rfind(m, 0) == 0 ? "" : "fixed text";
    }
    // COP0 registers 24 and 25 are the debug and performance registers the host names.
    if ((o.mnemonic == "mfc0" || o.mnemonic == "mtc0") && (((word >> 11) & 0x1F) >= 24) &&
        (((word >> 11) & 0x1F) <= 25))
        return h.mnemonic.substr(0, 2) == o.mnemonic.substr(0, 2) ? "" : "cop0 debug";
    if (o.mnemonic == "mfc0" || o.mnemonic == "mtc0") {
        o.ops[1] = "c0_" + std::to_string((word >> 11) & 0x1F);
        if (h.ops.size() == 2) h.ops[1] = "c0_" + h.ops[1].substr(1);
    }
    if ((o.mnemonic == "cfc1" || o.mnemonic == "ctc1") && h.ops.size() == 2) {
        if (h.ops[1] == "c1_fcsr") h.ops[1] = "fcr31";
        if (h.ops[1] == "c1_fir") h.ops[1] = "fcr0";
        if (h.ops[1][0] == '#') h.ops[1] = "fcr" + h.ops[1].substr(1);
    }
    // The R5900's SQRT.S takes its operand from ft; the host reads fs, which it wants 0.
    if (o.mnemonic == "sqrt.s" && h.ops.size() == 2 && o.ops.size() == 2) h.ops[1] = o.ops[1];
    // The R5900's CVT.W.S truncates: the host names it after that.
    if (o.mnemonic == "cvt.w.s" && h.mnemonic == "trunc.w.s") h.mnemonic = o.mnemonic;
    // The host shows interlock bits of the COP2 moves in the mnemonic.
    if ((word >> 26) == 18 && (h.mnemonic == o.mnemonic + ".i" || h.mnemonic == o.mnemonic + ".ni"))
        h.mnemonic = o.mnemonic;
    // The host's tables swap fs and ft of these two.
    if ((o.mnemonic.rfind("vadda.", 0) == 0 || o.mnemonic.rfind("vmsuba.", 0) == 0) &&
        h.ops.size() == 2)
        std::swap(h.ops[0], h.ops[1]);
    // The host leaves out a zero rd of mult and madd, and prints one of div.
    static const std::set<std::string> multiplies = {"mult", "multu", "mult1", "multu1",
                                                     "madd", "maddu", "madd1", "maddu1"};
    static const std::set<std::string> divides = {"div", "divu", "div1", "divu1"};
    if (multiplies.count(o.mnemonic) && h.ops.size() == 2) h.ops.insert(h.ops.begin(), "r0");
    if (divides.count(o.mnemonic) && h.ops.size() == 3 && h.ops[0] == "r0")
        h.ops.erase(h.ops.begin());
    // The host adds the trap code of the register traps.
    static const std::set<std::string> traps = {"teq", "tne", "tge", "tgeu", "tlt", "tltu"};
    if (traps.count(o.mnemonic) && h.ops.size() == 3) h.ops.pop_back();
    // viaddi's immediate is signed for the host.
    if (o.mnemonic == "viaddi" && h.ops.size() == 3 && o.ops.size() == 3) {
        const long long v = atoll(h.ops[2].c_str() + 1) & 0x1F;
        h.ops[2] = "#" + std::to_string(v);
    }
    // CLIP is one form here; the host names its w broadcast in the mnemonic.
    if (o.mnemonic == "vclip" && h.mnemonic.rfind("vclipw", 0) == 0) h.mnemonic = o.mnemonic;
    // The host puts the dest of these on the mnemonic; here it follows the register.
    static const std::set<std::string> destOnRegister = {"vlqi",  "vlqd",  "vsqi", "vsqd",
                                                         "vmfir", "vilwr", "viswr"};
    if (destOnRegister.count(o.mnemonic) && h.mnemonic.rfind(o.mnemonic + ".", 0) == 0)
        h.mnemonic = o.mnemonic;
    // The R register operations name their vector register from the integer table.
    static const std::set<std::string> randomOps = {"vrnext", "vrget", "vrinit", "vrxor"};
    if (randomOps.count(o.mnemonic)) {
        const size_t dot = h.mnemonic.find('.');
        h.mnemonic = h.mnemonic.substr(0, dot);
        for (std::string& op : h.ops)
            if (op.rfind("vf", 0) == 0) op = "vi" + op.substr(2);
        for (std::vector<std::string>* ops : {&o.ops, &h.ops})
            ops->erase(std::remove(ops->begin(), ops->end(), "vi20"), ops->end()); // R
    }

    if (o.mnemonic != h.mnemonic) return "mnemonic";
    if (o.ops != h.ops) return "operands";
    return "";
}

// Returns the records (by name) of which at least one word was compared.
std::set<std::string> CompareWithHost(const std::vector<u32>& words, u32 vma) {
    std::set<std::string> compared;
    const auto host = HostObjdump::Disassemble(words, vma, kHostOptions);
    EXPECT_EQ(host.size(), words.size()) << "the host's output did not parse";
    if (host.size() != words.size()) return compared;
    std::map<std::string, int> failuresByMnemonic;
    for (size_t n = 0; n < words.size(); ++n) {
        const std::string ours = Disasm(words[n], vma + (u32)n * 4);
        const std::string why = Compare(words[n], ours, host[n].first, host[n].second);
        if (why == kSkipped) continue;
        compared.insert(eeDecodeLeaf().Name);
        if (why.empty()) continue;
        const std::string key = host[n].first + " / " + ParseOurs(ours).mnemonic;
        if (failuresByMnemonic[key]++ < 1)
            ADD_FAILURE() << why << ": " << std::hex << words[n] << " ours \"" << ours
                          << "\" host \"" << host[n].first << "\t" << host[n].second << "\"";
    }
    for (const auto& f : failuresByMnemonic)
        ADD_FAILURE() << f.first << ": " << f.second << " mismatches";
    return compared;
}

// Each field is random or zero, so that the host, which wants unused fields zero, accepts
// some words of every record.
u32 RandomFields(std::mt19937& rng, u32 freeMask) {
    static const u32 fields[] = {0x03E00000, 0x001F0000, 0x0000F800, 0x000007C0, 0x0000003F};
    u32 value = 0;
    for (u32 field : fields)
        if (rng() & 1) value |= rng() & field;
    return value & freeMask;
}

TEST(R5900DisasmHost, EveryRecordWithRandomFieldsMatches) {
    std::mt19937 rng(26);
    std::vector<u32> words;
    for (const RecordWords& r : LeafRecordWords())
        for (int k = 0; k < 64; ++k)
            words.push_back(r.base | RandomFields(rng, r.freeMask));
    const std::set<std::string> compared = CompareWithHost(words, 0x00100000);

    // Records the host never prints in a comparable form: the fixed texts are compared by
    // mnemonic only, and the unknown records have no host form.
    const std::set<std::string> neverCompared = {"Unknown", "MMI_Unknown", "COP0_Unknown",
                                                 "COP1_Unknown"};
    std::set<std::string> records;
    for (const RecordWords& r : LeafRecordWords()) {
        eeRegs.code = r.base;
        records.insert(eeDecodeLeaf().Name);
    }
    for (const std::string& name : records)
        EXPECT_TRUE(neverCompared.count(name) || compared.count(name))
            << name << " was never compared with the host";
}

TEST(R5900DisasmHost, RandomWordsMatch) {
    std::mt19937 rng(5900);
    std::vector<u32> words(100000);
    for (u32& w : words)
        w = rng();
    CompareWithHost(words, 0x80000000);
}

} // namespace
