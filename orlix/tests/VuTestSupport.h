#pragma once

// Shared pieces of the VU tests: the instruction maps written out as test data (so that
// words are built without the tables under test), resolving a word through a table set to
// its final entry, and the mnemonic of an entry.

#include "HostTools.h"
#include "MxcsrScope.h"
#include "VUflags.h"
#include "VUops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace VuTest {

// Upper opcodes 0x00-0x2f.
inline const char* const UpperMap[0x30] = {
    "ADDx",  "ADDy",  "ADDz",  "ADDw",  "SUBx",  "SUBy",  "SUBz",   "SUBw",  "MADDx", "MADDy",
    "MADDz", "MADDw", "MSUBx", "MSUBy", "MSUBz", "MSUBw", "MAXx",   "MAXy",  "MAXz",  "MAXw",
    "MINIx", "MINIy", "MINIz", "MINIw", "MULx",  "MULy",  "MULz",   "MULw",  "MULq",  "MAXi",
    "MULi",  "MINIi", "ADDq",  "MADDq", "ADDi",  "MADDi", "SUBq",   "MSUBq", "SUBi",  "MSUBi",
    "ADD",   "MADD",  "MUL",   "MAX",   "SUB",   "MSUB",  "OPMSUB", "MINI",
};
// Upper opcodes 0x3c + column, by bits 6-10 (row); null: undefined.
inline const char* const UpperGroupMap[12][4] = {
    {"ADDAx", "ADDAy", "ADDAz", "ADDAw"},     {"SUBAx", "SUBAy", "SUBAz", "SUBAw"},
    {"MADDAx", "MADDAy", "MADDAz", "MADDAw"}, {"MSUBAx", "MSUBAy", "MSUBAz", "MSUBAw"},
    {"ITOF0", "ITOF4", "ITOF12", "ITOF15"},   {"FTOI0", "FTOI4", "FTOI12", "FTOI15"},
    {"MULAx", "MULAy", "MULAz", "MULAw"},     {"MULAq", "ABS", "MULAi", "CLIP"},
    {"ADDAq", "MADDAq", "ADDAi", "MADDAi"},   {"SUBAq", "MSUBAq", "SUBAi", "MSUBAi"},
    {"ADDA", "MADDA", "MULA", nullptr},       {"SUBA", "MSUBA", "OPMULA", "NOP"},
};
inline const std::map<std::string, u32> LowerOpMap = {
    {"LQ", 0x00},     {"SQ", 0x01},    {"ILW", 0x04},   {"ISW", 0x05},   {"IADDIU", 0x08},
    {"ISUBIU", 0x09}, {"FCEQ", 0x10},  {"FCSET", 0x11}, {"FCAND", 0x12}, {"FCOR", 0x13},
    {"FSEQ", 0x14},   {"FSSET", 0x15}, {"FSAND", 0x16}, {"FSOR", 0x17},  {"FMEQ", 0x18},
    {"FMAND", 0x1a},  {"FMOR", 0x1b},  {"FCGET", 0x1c}, {"B", 0x20},     {"BAL", 0x21},
    {"JR", 0x24},     {"JALR", 0x25},  {"IBEQ", 0x28},  {"IBNE", 0x29},  {"IBLTZ", 0x2c},
    {"IBGTZ", 0x2d},  {"IBLEZ", 0x2e}, {"IBGEZ", 0x2f},
};
inline const std::map<std::string, u32> LowerGroupMap = {
    {"IADD", 0x30}, {"ISUB", 0x31}, {"IADDI", 0x32}, {"IAND", 0x34}, {"IOR", 0x35},
};
// Lower group value 0x3c + column, by bits 6-10 (row).
inline const std::map<std::string, std::pair<u32, u32>> LowerSubgroupMap = {
    {"MOVE", {12, 0}},  {"MR32", {12, 1}},   {"LQI", {13, 0}},     {"SQI", {13, 1}},
    {"LQD", {13, 2}},   {"SQD", {13, 3}},    {"DIV", {14, 0}},     {"SQRT", {14, 1}},
    {"RSQRT", {14, 2}}, {"WAITQ", {14, 3}},  {"MTIR", {15, 0}},    {"MFIR", {15, 1}},
    {"ILWR", {15, 2}},  {"ISWR", {15, 3}},   {"RNEXT", {16, 0}},   {"RGET", {16, 1}},
    {"RINIT", {16, 2}}, {"RXOR", {16, 3}},   {"MFP", {25, 0}},     {"XTOP", {26, 0}},
    {"XITOP", {26, 1}}, {"XGKICK", {27, 0}}, {"ESADD", {28, 0}},   {"ERSADD", {28, 1}},
    {"ELENG", {28, 2}}, {"ERLENG", {28, 3}}, {"EATANxy", {29, 0}}, {"EATANxz", {29, 1}},
    {"ESUM", {29, 2}},  {"ESQRT", {30, 0}},  {"ERSQRT", {30, 1}},  {"ERCPR", {30, 2}},
    {"WAITP", {30, 3}}, {"ESIN", {31, 0}},   {"EATAN", {31, 1}},   {"EEXP", {31, 2}},
};

// The opcode bits of a mnemonic (fields 0); false for a name it does not know.
inline bool UpperOpcode(const std::string& name, u32& word) {
    for (u32 i = 0; i < 0x30; ++i)
        if (name == UpperMap[i]) return word = i, true;
    for (u32 row = 0; row < 12; ++row)
        for (u32 g = 0; g < 4; ++g)
            if (UpperGroupMap[row][g] && name == UpperGroupMap[row][g])
                return word = (row << 6) | 0x3c | g, true;
    return false;
}
inline bool LowerOpcode(const std::string& name, u32& word) {
    if (auto it = LowerOpMap.find(name); it != LowerOpMap.end())
        return word = it->second << 25, true;
    if (auto it = LowerGroupMap.find(name); it != LowerGroupMap.end())
        return word = 0x80000000u | it->second, true;
    if (auto it = LowerSubgroupMap.find(name); it != LowerSubgroupMap.end())
        return word = 0x80000000u | (it->second.first << 6) | 0x3c | it->second.second, true;
    return false;
}
inline u32 UpperWord(const std::string& name, u32 dest, u32 ft, u32 fs, u32 fd) {
    u32 word = 0;
    EXPECT_TRUE(UpperOpcode(name, word)) << name;
    if ((word & 0x3f) >= 0x3c) fd = 0; // bits 6-10 select the operation there
    return word | dest << 21 | ft << 16 | fs << 11 | fd << 6;
}

// The entry a word finally reaches in a set, walking the forwarding slots by hand.
template <class Fn> Fn ResolveUpper(const VuDispatchTables<Fn>& t, u32 word) {
    const u32 op = word & 0x3f;
    if (op >= 0x3c) return t.UpperGroupTable[op - 0x3c][(word >> 6) & 0x1f];
    return t.UpperOpTable[op];
}
template <class Fn> Fn ResolveLower(const VuDispatchTables<Fn>& t, u32 word) {
    if ((word >> 25) != 0x40) return t.LowerOpTable[word >> 25];
    const u32 group = word & 0x3f;
    if (group >= 0x3c) return t.LowerSubgroupTable[group - 0x3c][(word >> 6) & 0x1f];
    return t.LowerGroupTable[group];
}

// The mnemonic behind an entry of a unit's sets; "?" for the unknown entry and forwarders.
inline std::map<const void*, std::string> MakeNames(unsigned unit) {
    std::map<const void*, std::string> names;
#define VU_NAME(name)                                                                              \
    names[(const void*)(unit ? &vuExec##name<1> : &vuExec##name<0>)] = #name;                      \
    names[(const void*)(unit ? &vuAnalyze##name<1> : &vuAnalyze##name<0>)] = #name;
    VU_UPPER_OPS(VU_NAME)
    VU_LOWER_OPS(VU_NAME)
#undef VU_NAME
    return names;
}
template <class Fn> std::string NameOf(unsigned unit, Fn entry) {
    static const std::map<const void*, std::string> names[2] = {MakeNames(0), MakeNames(1)};
    const auto it = names[unit].find((const void*)entry);
    return it == names[unit].end() ? "?" : it->second;
}

// Runs one upper word on a unit through its execute table, as the step does.
inline void ExecUpper(unsigned unit, u32 word) {
    vuRegs[unit].Code = word;
    vuExecTables[unit].UpperOpTable[word & 0x3f]();
}

inline VuInstrAnalysis Analyze(unsigned unit, u32 word, bool upper, u8 fill = 0xAB) {
    VuInstrAnalysis r;
    std::memset(&r, fill, sizeof(r));
    vuRegs[unit].Code = word;
    if (upper)
        vuAnalysisTables[unit].UpperOpTable[word & 0x3f](&r);
    else
        vuAnalysisTables[unit].LowerOpTable[word >> 25](&r);
    return r;
}

// Assembles R5900 source lines with the host assembler into the words of its text section
// (padded to 16 bytes); an assertion failure when the host fails.
inline void AssembleR5900(const std::vector<std::string>& lines,
                          std::vector<unsigned char>& bytes) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    {
        std::ofstream src(dir / "v.s");
        for (const std::string& line : lines)
            src << line << "\n";
    }
    const HostTools::Result r = HostTools::Run(
        "mipsel-linux-gnu-as -march=r5900 -o " + (dir / "v.o") + " " + (dir / "v.s") +
        " && mipsel-linux-gnu-objcopy -O binary -j .text " + (dir / "v.o") + " " + (dir / "v.bin"));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(HostTools::ReadFile(dir / "v.bin", bytes));
}

inline u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace VuTest
