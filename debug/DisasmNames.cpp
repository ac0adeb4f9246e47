/*
 * Turns register numbers into the text the disassemblers print, one constant table per register
 * group and spelling. A lookup is a plain array index with no bounds check, so the number must
 * already be in range. The include matters to the definitions: a const array at namespace scope is
 * local to its file unless an extern declaration comes first, so each table needs one in the
 * header to be usable elsewhere.
 */
#include "DisasmNames.h"

// clang-format off
const char* const eeAsmGprNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Entry 0 is "r0" here and "zero" in eeAsmGprNames; the other entries are the same in both.
const char* const eeTraceGprNames[32] = {
    "r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

const char* const iopGprNames[32] = {
    "r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Registers without a name here print as C0r and their decimal number, so entry 17 is "C0r17".
const char* const eeAsmCop0Names[32] = {
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "C0r7",
    "BadVaddr", "Count", "EntryHi", "Compare", "Status", "Cause", "EPC", "PRId",
    "Config", "C0r17", "C0r18", "C0r19", "C0r20", "C0r21", "C0r22", "C0r23",
    "Debug", "Perf", "C0r26", "C0r27", "TagLo", "TagHi", "ErrorPC", "C0r31"};

// Adjacent string literals join at compile time, so prefix must be a literal: DISASM_NUMBERED("f")
// gives "f00" to "f15". The split after 15 lets the VI tables number their low half and spell out
// entries 16-31.
#define DISASM_NUMBERED(prefix)                                                                    \
    prefix "00", prefix "01", prefix "02", prefix "03", prefix "04", prefix "05", prefix "06",     \
    prefix "07", prefix "08", prefix "09", prefix "10", prefix "11", prefix "12", prefix "13",     \
    prefix "14", prefix "15"
#define DISASM_NUMBERED_HIGH(prefix)                                                               \
    prefix "16", prefix "17", prefix "18", prefix "19", prefix "20", prefix "21", prefix "22",     \
    prefix "23", prefix "24", prefix "25", prefix "26", prefix "27", prefix "28", prefix "29",     \
    prefix "30", prefix "31"

const char* const eeAsmFprNames[32] = {DISASM_NUMBERED("f"), DISASM_NUMBERED_HIGH("f")};
const char* const eeAsmFcrNames[32] = {DISASM_NUMBERED("fcr"), DISASM_NUMBERED_HIGH("fcr")};
const char* const eeAsmVfNames[32] = {DISASM_NUMBERED("vf"), DISASM_NUMBERED_HIGH("vf")};
const char* const vuVfNames[32] = {DISASM_NUMBERED("VF"), DISASM_NUMBERED_HIGH("VF")};

const char* const eeAsmViNames[32] = {
    DISASM_NUMBERED("vi"),
    "Status", "MACflag", "ClipFlag", "c2c19", "R", "I", "Q", "c2c23",
    "c2c24", "c2c25", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "c2c30", "CMSAR1"};

// Several entries share "*RES*", so a printed name does not always lead back to one register
// number.
const char* const vuViNames[32] = {
    DISASM_NUMBERED("VI"),
    "Status", "MAC", "Clip", "*RES*", "R", "I", "Q", "*RES*",
    "*RES*", "*RES*", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "*RES*", "CMSAR1"};

#undef DISASM_NUMBERED_HIGH
#undef DISASM_NUMBERED

// Entry 25 carries a trailing blank; trace lines have always printed it so.
const char* const iopCop0Names[32] = {
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "*Check me*",
    "BadVAddr", "Count", "EntryHi", "Compare", "Status", "Cause", "ExceptPC", "PRevID",
    "Config", "LLAddr", "WatchLo", "WatchHi", "XContext", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES* ", "PErr", "CacheErr", "TagLo", "TagHi", "ErrorEPC", "*RES*"};

// The order must match the bases in EeTraceMisc: 2 + 32 + 32 + 32 = 98 strings. COP0 register 12
// is entry 2 + 12 = 14, "Status". Leaving a string out would still compile, but it would shift the
// later names and put a null pointer at the end.
const char* const eeTraceMiscNames[EeTraceMisc::Count] = {
    "hi", "lo",
    // COP0
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "*RES*",
    "BadVAddr", "Count", "EntryHi", "Compare", "Status", "Cause", "ExceptPC", "PRevID",
    "Config", "LLAddr", "WatchLo", "WatchHi", "*RES*", "*RES*", "*RES*", "Debug",
    "DEPC", "PerfCnt", "ErrCtl", "CacheErr", "TagLo", "TagHi", "ErrorEPC", "DESAVE",
    // FPU registers
    "FPR0", "FPR1", "FPR2", "FPR3", "FPR4", "FPR5", "FPR6", "FPR7",
    "FPR8", "FPR9", "FPR10", "FPR11", "FPR12", "FPR13", "FPR14", "FPR15",
    "FPR16", "FPR17", "FPR18", "FPR19", "FPR20", "FPR21", "FPR22", "FPR23",
    "FPR24", "FPR25", "FPR26", "FPR27", "FPR28", "FPR29", "FPR30", "FPR31",
    // FPU control registers
    "FRevID", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "FStatus"};
// clang-format on
