// The register-name tables, the symbol lookup and the bounded line buffer the
// disassemblers share.

#include "DisasmLine.h"
#include "DisasmNames.h"
#include "DisasmSymbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

TEST(DisasmNames, NumberedTablesSpellPrefixAndTwoDigits) {
    struct Table {
        const char* const* names;
        const char* prefix;
    };
    for (const Table& t : {Table{eeAsmFprNames, "f"}, Table{eeAsmFcrNames, "fcr"},
                           Table{eeAsmVfNames, "vf"}, Table{vuVfNames, "VF"}}) {
        for (int i = 0; i < 32; ++i) {
            char expected[16];
            snprintf(expected, sizeof(expected), "%s%02d", t.prefix, i);
            EXPECT_STREQ(t.names[i], expected);
        }
    }
    // Only the first 16 entries are checked as numbered names. Higher up the same tables hold
    // names of other kinds, such as eeAsmViNames[20], which is "R"; the next test samples those.
    for (int i = 0; i < 16; ++i) {
        char expected[16];
        snprintf(expected, sizeof(expected), "vi%02d", i);
        EXPECT_STREQ(eeAsmViNames[i], expected);
        snprintf(expected, sizeof(expected), "VI%02d", i);
        EXPECT_STREQ(vuViNames[i], expected);
    }
    // This table is one flat array, indexed by a group's base plus the register number. Its
    // numbers carry no leading zero: entry Fpr + 5 is "FPR5", not "FPR05".
    for (int i = 0; i < 32; ++i) {
        char expected[16];
        snprintf(expected, sizeof(expected), "FPR%d", i);
        EXPECT_STREQ(eeTraceMiscNames[EeTraceMisc::Fpr + i], expected);
    }
}

TEST(DisasmNames, TheQuirksOfEachSpelling) {
    EXPECT_STREQ(eeAsmGprNames[0], "zero");
    EXPECT_STREQ(eeTraceGprNames[0], "r0");
    EXPECT_STREQ(iopGprNames[0], "r0");
    // Register 0 is where the spellings part; from 1 up the three tables must agree, so the check
    // of entry 30 below holds for all of them.
    for (int i = 1; i < 32; ++i) {
        EXPECT_STREQ(eeTraceGprNames[i], eeAsmGprNames[i]);
        EXPECT_STREQ(iopGprNames[i], eeAsmGprNames[i]);
    }
    EXPECT_STREQ(eeAsmGprNames[30], "fp");
    EXPECT_STREQ(eeAsmViNames[20], "R");
    EXPECT_STREQ(eeAsmViNames[22], "Q");
    EXPECT_STREQ(eeAsmViNames[19], "c2c19");
    EXPECT_STREQ(vuViNames[19], "*RES*");
    EXPECT_STREQ(iopCop0Names[7], "*Check me*");
    // The trailing space is part of the expected name, so tidying the table's text would fail
    // here.
    EXPECT_STREQ(iopCop0Names[25], "*RES* ");
    EXPECT_STREQ(eeAsmCop0Names[8], "BadVaddr");
    EXPECT_STREQ(iopCop0Names[8], "BadVAddr");
    EXPECT_STREQ(eeAsmCop0Names[17], "C0r17");
    EXPECT_STREQ(eeTraceMiscNames[EeTraceMisc::Hi], "hi");
    EXPECT_STREQ(eeTraceMiscNames[EeTraceMisc::Lo], "lo");
    EXPECT_STREQ(eeTraceMiscNames[EeTraceMisc::Cop0 + 15], "PRevID");
    EXPECT_STREQ(eeTraceMiscNames[EeTraceMisc::Cop0 + 31], "DESAVE");
    EXPECT_STREQ(eeTraceMiscNames[EeTraceMisc::Fcr + 0], "FRevID");
    EXPECT_STREQ(eeTraceMiscNames[EeTraceMisc::Fcr + 31], "FStatus");
    for (int i = 1; i < 31; ++i)
        EXPECT_STREQ(eeTraceMiscNames[EeTraceMisc::Fcr + i], "*RES*");
}

// Where a table names registers apart, no two registers share a name.
TEST(DisasmNames, NoDuplicatesWhereRegistersAreNamed) {
    for (const char* const* table : {eeAsmGprNames, eeAsmFprNames, eeAsmFcrNames, eeAsmVfNames,
                                     eeAsmViNames, vuVfNames, eeTraceGprNames, iopGprNames}) {
        // The set holds std::string, so a repeat is found by text and not by pointer.
        // eeTraceMiscNames can't join the list, since its entries Fcr + 1 to Fcr + 30 all read
        // "*RES*".
        std::set<std::string> seen;
        for (int i = 0; i < 32; ++i)
            EXPECT_TRUE(seen.insert(table[i]).second) << table[i];
    }
}

class DisasmSymbols : public ::testing::Test {
protected:
    // The installed table is shared state that outlasts a test body, while the arrays passed to it
    // are locals of that body. EmptyTableNamesNothing also relies on starting with no table.
    void TearDown() override { disasmSetSymbols(nullptr, 0); }
};

TEST_F(DisasmSymbols, EmptyTableNamesNothing) {
    // The text starts non-empty so that a failed lookup which cleared it would show as well as one
    // which added to it.
    std::string out = "x";
    for (u32 address : {0u, 0x00100000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(disasmSymbolName(address), nullptr);
        disasmAppendSymbolName(out, address);
    }
    EXPECT_EQ(out, "x");

    // The record sits at the very address looked up, so a count of 0 or -1 that let even one
    // record through would return "zero".
    DisasmSymbol one[1] = {{0, "zero"}};
    for (s32 count : {0, -1}) {
        disasmSetSymbols(one, count);
        EXPECT_EQ(disasmSymbolName(0), nullptr) << count;
    }
    disasmSetSymbols(nullptr, 1);
    EXPECT_EQ(disasmSymbolName(0), nullptr);
}

TEST_F(DisasmSymbols, ExactAddressFirstRecordWins) {
    DisasmSymbol symbols[3] = {{0x00100000, "main"}, {0x00100010, "first"}, {0x00100010, "second"}};
    disasmSetSymbols(symbols, 3);
    EXPECT_STREQ(disasmSymbolName(0x00100000), "main");
    EXPECT_STREQ(disasmSymbolName(0x00100010), "first");
    // Only an exact address matches: 0x00100004 lies between "main" and "first" and still gets no
    // name.
    for (u32 near : {0x00100001u, 0x000FFFFFu, 0x00100004u, 0x000FFFFCu})
        EXPECT_EQ(disasmSymbolName(near), nullptr) << std::hex << near;
    std::string out = "at ";
    disasmAppendSymbolName(out, 0x00100000);
    EXPECT_EQ(out, "at main");
    // The count bounds the scan: a record past it is not seen.
    disasmSetSymbols(symbols, 1);
    EXPECT_EQ(disasmSymbolName(0x00100010), nullptr);
}

// A line that would pass the buffer is cut at its end; nothing beyond it is written.
TEST(DisasmLine, AppendsStayInsideTheBuffer) {
    // The line is told of 16 bytes; the 4 behind them are guards whose '#' must survive.
    char storage[16 + 4];
    memset(storage, '#', sizeof(storage));
    DisasmLine line(storage, 16);
    line.Append("%s", "0123456789");
    // The first append leaves 10 characters. This one formats to " 00abcdef,", of which 5 fit,
    // making 15 plus the terminator in the sixteenth byte.
    line.Append(" %8.8x,", 0xABCDEFu);
    EXPECT_STREQ(line.Text(), "0123456789 00ab");
    EXPECT_EQ(line.Length(), 15u);
    line.Append("%s", "more");
    EXPECT_STREQ(line.Text(), "0123456789 00ab");
    for (size_t i = 16; i < sizeof(storage); ++i)
        EXPECT_EQ(storage[i], '#') << i;
}

} // namespace
