// The VU micro-instruction disassembler: exact lines for both instances and both VU1
// value policies, the micro-only operations as golden lines, the longest line, and the
// operations VU0 also runs in macro mode against the host's R5900 disassembler.

#include "VuDisasm.h"

#include "VuRegs.h"
#include "tests/VuTestSupport.h"

#include "HostObjdump.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool vu1Interpreted = false;
bool Vu1IsInterpreter() {
    return vu1Interpreted;
}

class VuDisasm : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&vuRegs[0], 0, sizeof(VuRegsView));
        memset(&vuRegs[1], 0, sizeof(VuRegsView));
        vuDisasmVu1IsInterpreter = nullptr;
        vu1Interpreted = false;
    }
    void TearDown() override { vuDisasmVu1IsInterpreter = nullptr; }
    void Vu1Interpreted(bool on) {
        vuDisasmVu1IsInterpreter = Vu1IsInterpreter;
        vu1Interpreted = on;
    }
    // VF, VI and ACC: what the disassembler reads.
    struct VuRegsView {
        VuVectorReg VF[32];
        VuIntegerReg VI[32];
        VuVectorReg ACC;
    };
};

// Upper word: dest, ft, fs, fd, opcode.
u32 Up(u32 dest, u32 ft, u32 fs, u32 fd, u32 op) {
    return (dest << 21) | (ft << 16) | (fs << 11) | (fd << 6) | op;
}
// Lower word of the special table: the same fields under opcode 0x40.
u32 LowSpecial(u32 dest, u32 ft, u32 fs, u32 fd, u32 fn) {
    return 0x80000000 | Up(dest, ft, fs, fd, fn);
}
// Lower word of sub-table k (0x3C + k), slot in bits 6-10.
u32 LowSub(u32 dest, u32 ft, u32 fs, u32 k, u32 slot) {
    return 0x80000000 | Up(dest, ft, fs, slot, 0x3C + k);
}
// Lower word by opcode (bits 25-31).
u32 Low(u32 op, u32 rest) {
    return (op << 25) | rest;
}

std::string Vu1Upper(u32 code, u32 pc = 0) {
    return vu1DisasmUpper[code & 0x3F](code, pc);
}
std::string Vu1Lower(u32 code, u32 pc = 0) {
    return vu1DisasmLower[code >> 25](code, pc);
}
std::string Vu0Upper(u32 code, u32 pc = 0) {
    return vu0DisasmUpper[code & 0x3F](code, pc);
}
std::string Vu0Lower(u32 code, u32 pc = 0) {
    return vu0DisasmLower[code >> 25](code, pc);
}

const char* const kZeroVector = "w=0.000000 z=0.000000 y=0.000000 x=0.000000";

TEST_F(VuDisasm, Vu1NamesOnlyWithoutItsInterpreter) {
    struct Case {
        u32 code;
        bool lower;
        const char* text;
    };
    const Case cases[] = {
        {Up(0xF, 3, 2, 1, 0x28), false, " ADD.xyzw     VF01, VF02, VF03,"},
        {Up(0x0, 3, 2, 1, 0x28), false, " ADD.         VF01, VF02, VF03,"},
        {Up(0x8, 3, 2, 1, 0x09), false, " MADDy.x      VF01, ACC, VF02, VF03,"},
        {Up(0xE, 3, 2, 0x0B, 0x3F), false, " NOP         "}, // no field mask for the upper NOP
        {Up(0xE, 3, 2, 0x07, 0x3F), false, " CLIP.xyz     VF02, VF03,"},
        {Up(0xF, 3, 2, 0x01, 0x3D), false, " SUBAy.xyzw   ACC, VF02, VF03,"},
        {Up(0x8, 0, 2, 1, 0x1C), false, " MULq.x       VF01, VF02, Q,"},
        {Up(0x8, 0, 2, 0x09, 0x3E), false, " SUBAi.x      ACC, VF02, I,"},
        {LowSub(0xF, 0, 0, 0, 0x0C), true, " NOP.xyzw    "},
        {LowSub(0xF, 1, 0, 0, 0x0C), true, " MOVE.xyzw    VF01, VF00,"},
        {LowSub(0xC, 3, 3, 0, 0x0E), true, " DIV          VF03x, VF03w,"},
        {LowSub(0x2, 0, 3, 3, 0x0E), true, " WAITQ       "},
        {LowSub(0x8, 5, 0, 0, 0x19), true, " MFP.x        VF05, *RES*,"},
        {LowSub(0x4, 0, 2, 2, 0x10), true, " RINIT.y      R, VF02x,"},
        {Low(0x2F, (2u << 16) | (3u << 11) | 0x7FF), true, " IBGEZ        -1, VI02, VI03,"},
        {Low(0x20, 0x400), true, " B            -1024,"},
        {LowSpecial(0, 1, 2, 31, 0x32), true, " IADDI        VI01, VI02, -1,"},
        {Low(0x08, 0x01FFFFFF), true, " IADDIU       VI15, VI15, 32767,"},
        {Low(0x11, 0x12), true, " FCSET        Clip, 000012,"},
        {Low(0x12, 0x12), true, " FCAND        VI01, 00000012,"},
        {Low(0x16, (1u << 16) | 0xABC), true, " FSAND        VI01, Status, abc,"},
        {Low(0x18, (17u << 16) | (2u << 11)), true, " FMEQ         VI01, MAC, VI02,"},
        {Low(0x00, (0xF << 21) | (4u << 16) | (17u << 11) | 0x10), true,
         " LQ.xyzw      VF04, VI01, 16,"},
        {Low(0x05, (0x1 << 21) | (4u << 16) | (5u << 11) | 0x7F0), true,
         " ISW.w        VI04, -16, VI05,"},
        {LowSub(0, 3, 0, 3, 0x1B), true, " *** Bad OP ***"},
        {Low(0x41, 0), true, " *** Bad OP ***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lower ? Vu1Lower(c.code) : Vu1Upper(c.code), c.text) << std::hex << c.code;
    for (u32 op = 0x30; op < 0x3C; ++op)
        EXPECT_EQ(Vu1Upper(op), " *** Bad OP ***") << op;
    for (u32 op = 0x41; op < 0x80; ++op)
        EXPECT_EQ(Vu1Lower(op << 25), " *** Bad OP ***") << op;
}

TEST_F(VuDisasm, ValuesAndThePrefix) {
    vuRegs[0].VF[3].F[0] = 1.5f;
    vuRegs[0].VF[3].F[3] = -2.0f;
    vuRegs[0].VI[1].UL[0] = 0x1234;
    vuRegs[0].VI[23].UL[0] = 0xCAFE;
    vuRegs[1].VF[3].F[0] = 1.5f;
    vuRegs[1].VF[3].F[1] = 0.25f;
    vuRegs[1].VI[22].F[0] = 0.5f;
    vuRegs[1].VI[1].UL[0] = 0x77;

    // VU0: prefix, field of 7 and a comma, whole vectors without raw bits.
    EXPECT_EQ(Vu0Upper(Up(0xF, 3, 2, 1, 0x28), 0x10),
              std::string("00000010 01e31068: ADD.xyzw, ") + kZeroVector + " (VF01), " +
                  kZeroVector + " (VF02), w=-2.000000 z=0.000000 y=0.000000 x=1.500000 (VF03),");
    EXPECT_EQ(Vu0Upper(Up(0x8, 3, 2, 1, 0x00), 0x10), std::string("00000010 01031040: ADDx.x , ") +
                                                          kZeroVector + " (VF01), " + kZeroVector +
                                                          " (VF02), x=1.500000 (VF03),");
    // VU0 puts "Q " before a chosen component.
    EXPECT_EQ(Vu0Lower(LowSub(0, 3, 3, 0, 0x0E), 8),
              "00000008 80031bbc: DIV    , Q x=1.500000 (VF03), Q x=1.500000 (VF03),");
    EXPECT_EQ(Vu0Lower(LowSub(0x8, 5, 0, 0, 0x19)), std::string("00000000 8105067c: MFP.x  , ") +
                                                        kZeroVector + " (VF05), 0000cafe (*RES*),");
    // An integer register field of 17 names VI01 and reads slot 1.
    EXPECT_EQ(Vu0Lower(Low(0x18, (17u << 16) | (17u << 11))),
              "00000000 30118800: FMEQ   , 00001234 (VI01), 00000000 (MAC), 00001234 (VI01),");

    // VU1 under its interpreter: raw bits beside each component, y's followed by "l".
    Vu1Interpreted(true);
    EXPECT_EQ(Vu1Upper(Up(0x1, 0, 3, 2, 0x20), 0x20),
              "00000020 002018a0: ADDq.w       w=0.000000 (00000000) z=0.000000 (00000000) "
              "y=0.000000 (00000000l) x=0.000000 (00000000) (VF02), w=0.000000 (00000000) "
              "z=0.000000 (00000000) y=0.250000 (3e800000l) x=1.500000 (3fc00000) (VF03), "
              "0.500000 (Q),");
    EXPECT_EQ(Vu1Lower(LowSub(0x0, 3, 3, 0, 0x0E) | (1u << 23)),
              "00000000 80831bbc: DIV          x=1.500000 (VF03), y=0.250000 (VF03),");
    EXPECT_EQ(Vu1Lower(Low(0x13, 0)),
              "00000000 26000000: FCOR         00000077 (VI01), 00000000 (Clip),");
}

// The policy is asked at every call: a provider switch between two lines shows at once.
TEST_F(VuDisasm, Vu1PolicyFollowsTheProviderAtEveryCall) {
    const u32 word = Low(0x24, 2u << 11); // JR VI02
    EXPECT_EQ(Vu1Lower(word, 0x40), " JR           VI02,");
    Vu1Interpreted(false);
    EXPECT_EQ(Vu1Lower(word, 0x40), " JR           VI02,");
    Vu1Interpreted(true);
    EXPECT_EQ(Vu1Lower(word, 0x40), "00000040 48001000: JR           00000000 (VI02),");
    Vu1Interpreted(false);
    EXPECT_EQ(Vu1Lower(word, 0x40), " JR           VI02,");
}

TEST_F(VuDisasm, InstancesKeepTheirOwnBuffers) {
    const char* vu0 = vu0DisasmUpper[0x28](Up(0xF, 3, 2, 1, 0x28), 0);
    const std::string kept = vu0;
    const char* vu1 = vu1DisasmUpper[0x28](Up(0xF, 3, 2, 1, 0x28), 0);
    EXPECT_NE(vu0, vu1);
    EXPECT_EQ(vu0, kept);
    EXPECT_EQ(vu0, (const char*)vu0DisasmText);
    EXPECT_EQ(vu1, (const char*)vu1DisasmText);
}

// The longest line: VU1 MADD with values, every component at the largest magnitude.
TEST_F(VuDisasm, LongestLineFitsTheBuffer) {
    for (int unit = 0; unit < 2; ++unit) {
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 4; ++c)
                vuRegs[unit].VF[r].F[c] = -FLT_MAX;
        for (int c = 0; c < 4; ++c)
            vuRegs[unit].ACC.F[c] = -FLT_MAX;
    }
    Vu1Interpreted(true);
    const std::string vu1 = Vu1Upper(Up(0xF, 31, 30, 29, 0x29), 0xFFFFFFFF);
    EXPECT_EQ(vu1.size(), 997u);
    EXPECT_EQ(vu1.substr(vu1.size() - 7), "(VF31),");
    const std::string vu0 = Vu0Upper(Up(0xF, 31, 30, 29, 0x29), 0xFFFFFFFF);
    EXPECT_EQ(vu0.size(), 860u);
    EXPECT_EQ(vu0.substr(vu0.size() - 7), "(VF31),");
}

// --------------------------------------------------------------------------------------
//  The operations VU0 also runs in macro mode, against the host
// --------------------------------------------------------------------------------------

// Each field random or zero, so that the host (which wants unused fields as its
// assembler sets them) accepts some words of every slot.
u32 RandomFields(std::mt19937& rng, u32 mask) {
    static const u32 fields[] = {0x01E00000, 0x001F0000, 0x0000F800, 0x000007C0};
    u32 value = 0;
    for (u32 field : fields)
        if (rng() & 1) value |= rng() & field;
    return value & mask;
}

struct Tokens {
    std::string mnemonic;
    std::vector<std::string> ops;
};

// Registers as class and number (5 bits for VF, 4 for VI), letters kept where the line
// carries them; "Q" "R" "ACC" and "I" dropped (the mnemonic says them).
std::vector<std::string> NormaliseOps(std::string text, bool keepLetters) {
    for (char& c : text)
        if (c == '(' || c == ')' || c == '+' || c == '-' || c == '$') c = ' ';
    for (char& c : text)
        if (c == ',') c = ' ';
    std::vector<std::string> ops;
    std::istringstream parts(text);
    std::string t;
    while (parts >> t) {
        for (char& c : t)
            c = (char)tolower((unsigned char)c);
        if (t.rfind("acc", 0) == 0 || t == "q" || t == "r" || t == "i") continue;
        size_t digits = 2;
        if (t.rfind("vf", 0) == 0 || t.rfind("vi", 0) == 0) {
            size_t end = digits;
            while (end < t.size() && isdigit((unsigned char)t[end]))
                ++end;
            int n = atoi(t.substr(2, end - 2).c_str());
            if (t[1] == 'i') n &= 15;
            std::string letters = keepLetters ? t.substr(end) : "";
            ops.push_back(t.substr(0, 2) + std::to_string(n) + letters);
        } else {
            ops.push_back(t);
        }
    }
    return ops;
}

TEST_F(VuDisasm, MacroOperationsMatchTheHost) {
    std::mt19937 rng(2607);
    std::vector<u32> micro;
    for (int k = 0; k < 24; ++k) {
        for (u32 op = 0; op < 0x30; ++op)
            micro.push_back(op | RandomFields(rng, 0x01FFFFC0));
        for (u32 sub = 0; sub < 4; ++sub)
            for (u32 slot = 0; slot < 12; ++slot)
                micro.push_back((0x3C + sub) | (slot << 6) | RandomFields(rng, 0x01FFF800));
        // 0x38 and 0x39 (VCALLMS, VCALLMSR) exist in macro mode only.
        for (u32 fn : {0x30u, 0x31u, 0x32u, 0x33u, 0x34u, 0x35u, 0x36u, 0x37u, 0x3Au, 0x3Bu})
            micro.push_back(0x80000000 | fn | RandomFields(rng, 0x01FFFFC0));
        for (u32 sub = 0; sub < 4; ++sub)
            for (u32 slot = 12; slot < 32; ++slot)
                micro.push_back(0x80000000 | (0x3C + sub) | (slot << 6) |
                                RandomFields(rng, 0x01FFF800));
    }
    std::vector<u32> macro;
    for (u32 w : micro)
        macro.push_back((w & 0x01FFFFFF) | 0x4A000000);
    const auto host = HostObjdump::Disassemble(macro, 0, "-m mips:5900 -M no-aliases");
    ASSERT_EQ(host.size(), macro.size());

    // Component letters are compared where this disassembler prints them on the register.
    static const std::set<std::string> componentOps = {"div",  "rsqrt", "sqrt",
                                                       "mtir", "rinit", "rxor"};
    std::set<std::string> compared;
    int failures = 0;
    for (size_t n = 0; n < micro.size() && failures < 30; ++n) {
        const std::string& hostMnemonic = host[n].first;
        // Outside their own form (unused fields set, micro-only slots) the host prints c2.
        if (hostMnemonic == "c2" || hostMnemonic == ".word") continue;
        const bool lower = (micro[n] >> 31) != 0;
        const std::string ours = lower ? Vu1Lower(micro[n]) : Vu1Upper(micro[n]);
        std::istringstream in(ours);
        Tokens o;
        in >> o.mnemonic;
        for (char& c : o.mnemonic)
            c = (char)tolower((unsigned char)c);
        std::string rest;
        std::getline(in, rest);
        const std::string base = o.mnemonic.substr(0, o.mnemonic.find('.'));
        const bool keep = componentOps.count(base) != 0;
        o.ops = NormaliseOps(rest, keep);

        Tokens h{hostMnemonic.substr(1), NormaliseOps(host[n].second, keep)};
        // Known differences of notation:
        // CLIP names its w broadcast in the host's mnemonic; NOP with fields is vmove.
        if (base == "clip" && h.mnemonic.rfind("clipw", 0) == 0)
            h.mnemonic = "clip" + h.mnemonic.substr(5);
        if (o.mnemonic.rfind("nop.", 0) == 0 && h.mnemonic.rfind("move.", 0) == 0) {
            h.mnemonic = "nop" + h.mnemonic.substr(4);
            h.ops.clear();
        }
        // The host puts no field mask on MTIR and RINIT/RXOR but keeps it on the register.
        if (h.mnemonic == base && o.mnemonic != base) o.mnemonic = base;
        // The host's tables swap fs and ft of ADDA and MSUBA.
        if ((base == "adda" || base == "msuba") && h.ops.size() == 2) std::swap(h.ops[0], h.ops[1]);

        compared.insert(base);
        if (o.mnemonic != h.mnemonic || o.ops != h.ops) {
            ++failures;
            ADD_FAILURE() << std::hex << micro[n] << ": ours \"" << ours << "\" host \""
                          << hostMnemonic << "\t" << host[n].second << "\"";
        }
    }
    EXPECT_GT(compared.size(), 90u);
}

} // namespace

// Every slot of both halves names the operation the VU interpreter's own tables run for
// the word (an undefined slot: "*** Bad OP ***" against the unknown entry), on both units.
TEST_F(VuDisasm, EverySlotNamesTheInterpretersOperation) {
    // The text after the prefix ("address word: ", shown with values) and before the mask.
    const auto mnemonic = [](const std::string& line) {
        const size_t colon = line.find(": ");
        const size_t start = colon == std::string::npos ? 1 : colon + 2;
        if (line.compare(start, 14, "*** Bad OP ***") == 0) return std::string("?");
        return line.substr(start, line.find_first_of(". ,", start) - start);
    };
    const u32 fields = (0xFu << 21) | (1u << 16) | (2u << 11); // ft 1: MOVE is not NOP
    std::vector<std::pair<u32, bool>> words;                   // word, lower
    for (u32 op = 0; op < 64; ++op)
        for (u32 sub = 0; sub < (op >= 0x3C ? 32u : 1u); ++sub)
            words.push_back({fields | sub << 6 | op, false});
    for (u32 op = 0; op < 128; ++op)
        if (op != 0x40) words.push_back({op << 25 | fields, true});
    for (u32 fn = 0; fn < 64; ++fn)
        for (u32 sub = 0; sub < (fn >= 0x3C ? 32u : 1u); ++sub)
            words.push_back({0x80000000u | fields | sub << 6 | fn, true});
    for (unsigned unit = 0; unit < 2; ++unit) {
        for (const auto& [word, lower] : words) {
            const std::string line = unit ? (lower ? Vu1Lower(word) : Vu1Upper(word))
                                          : (lower ? Vu0Lower(word) : Vu0Upper(word));
            const std::string name =
                lower ? VuTest::NameOf(unit, VuTest::ResolveLower(vuExecTables[unit], word))
                      : VuTest::NameOf(unit, VuTest::ResolveUpper(vuExecTables[unit], word));
            EXPECT_EQ(mnemonic(line), name) << "VU" << unit << std::hex << " " << word;
        }
    }
}
