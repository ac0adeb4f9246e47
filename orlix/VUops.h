#pragma once

// The VU operations of both units: their decode tables, their register-usage analysis
// and the execute bodies.
//
// Every body and analysis takes no arguments but its record, reads its instruction from
// its unit's Code (the caller stores the word there first) and is written once as a
// template over the unit; the tables bind the VU0 and VU1 copies. Undefined encodings do
// nothing and analyse as NOP.
//
// The float arithmetic of the bodies is defined for a round-to-nearest, no-flush host
// MXCSR: callers hold a ScopedNearestMxcsr (MxcsrScope.h) around a run of pairs or one
// macro operation, never per lane.

#include "VuRegs.h"

using VuExecFn = void (*)();

// ---------------------------------------------------------------------------------------
// Register-usage analysis
// ---------------------------------------------------------------------------------------

enum class VuPipeKind : u8 {
    None = 0, // NOP
    Fmac = 1,
    Fdiv = 2,
    Efu = 3,
    Ialu = 4,
    Branch = 5,
    Xgkick = 6,
};

// Bits of ViWrite and ViRead beyond VI00-VI15 (bits 0-15).
namespace VuUse {
constexpr u32 Status = 1u << 16;
constexpr u32 Mac = 1u << 17;
constexpr u32 Clip = 1u << 18;
constexpr u32 Acc = 1u << 19;
constexpr u32 R = 1u << 20;
constexpr u32 I = 1u << 21;
constexpr u32 Q = 1u << 22;
constexpr u32 P = 1u << 23;
constexpr u32 Vf00 = 1u << 24; // ViRead only: a source field names VF00
} // namespace VuUse

// What one instruction reads and writes. A VF number 0 means no register (VF00 is
// constant); a lane mask counts only when its register is not 0, Cycles only for the
// FDIV, EFU and integer classes. An analysis leaves the masks and Cycles it does not
// describe as the record held them.
struct VuInstrAnalysis {
    VuPipeKind Pipe;
    u8 VfWrite;
    u8 VfWriteXyzw; // x 8, y 4, z 2, w 1
    u8 VfRead0Xyzw;
    u8 VfRead1Xyzw;
    u8 VfRead0;
    u8 VfRead1;
    u32 ViWrite;
    u32 ViRead;
    u32 Cycles; // result latency
};

using VuAnalysisFn = void (*)(VuInstrAnalysis*);

// ---------------------------------------------------------------------------------------
// Decode tables
// ---------------------------------------------------------------------------------------

// One set: the opcode bits index a table; slots 0x3c-0x3f of the upper table, 0x40 of the
// lower table and 0x3c-0x3f of the lower group table forward to the second-level tables.
template <class Fn> struct VuDispatchTables {
    Fn UpperOpTable[64];          // upper bits 0-5
    Fn UpperGroupTable[4][32];    // upper bits 6-10, for opcodes 0x3c-0x3f
    Fn LowerOpTable[128];         // lower bits 25-31
    Fn LowerGroupTable[64];       // lower bits 0-5, for opcode 0x40
    Fn LowerSubgroupTable[4][32]; // lower bits 6-10, for group values 0x3c-0x3f
};

// Read-only, built at compile time; indexed by the unit.
extern const VuDispatchTables<VuExecFn> vuExecTables[2];
extern const VuDispatchTables<VuAnalysisFn> vuAnalysisTables[2];

// ---------------------------------------------------------------------------------------
// The operations, by mnemonic (the decoders' and the tests' one list)
// ---------------------------------------------------------------------------------------

// clang-format off
#define VU_UPPER_OPS(X)                                                                            \
    X(ADDx) X(ADDy) X(ADDz) X(ADDw) X(SUBx) X(SUBy) X(SUBz) X(SUBw)                                \
    X(MADDx) X(MADDy) X(MADDz) X(MADDw) X(MSUBx) X(MSUBy) X(MSUBz) X(MSUBw)                        \
    X(MAXx) X(MAXy) X(MAXz) X(MAXw) X(MINIx) X(MINIy) X(MINIz) X(MINIw)                            \
    X(MULx) X(MULy) X(MULz) X(MULw) X(MULq) X(MAXi) X(MULi) X(MINIi)                               \
    X(ADDq) X(MADDq) X(ADDi) X(MADDi) X(SUBq) X(MSUBq) X(SUBi) X(MSUBi)                            \
    X(ADD) X(MADD) X(MUL) X(MAX) X(SUB) X(MSUB) X(OPMSUB) X(MINI)                                  \
    X(ADDAx) X(ADDAy) X(ADDAz) X(ADDAw) X(SUBAx) X(SUBAy) X(SUBAz) X(SUBAw)                        \
    X(MADDAx) X(MADDAy) X(MADDAz) X(MADDAw) X(MSUBAx) X(MSUBAy) X(MSUBAz) X(MSUBAw)                \
    X(ITOF0) X(ITOF4) X(ITOF12) X(ITOF15) X(FTOI0) X(FTOI4) X(FTOI12) X(FTOI15)                    \
    X(MULAx) X(MULAy) X(MULAz) X(MULAw) X(MULAq) X(ABS) X(MULAi) X(CLIP)                           \
    X(ADDAq) X(MADDAq) X(ADDAi) X(MADDAi) X(SUBAq) X(MSUBAq) X(SUBAi) X(MSUBAi)                    \
    X(ADDA) X(MADDA) X(MULA) X(SUBA) X(MSUBA) X(OPMULA) X(NOP)

#define VU_LOWER_OPS(X)                                                                            \
    X(LQ) X(SQ) X(ILW) X(ISW) X(IADDIU) X(ISUBIU)                                                  \
    X(FCEQ) X(FCSET) X(FCAND) X(FCOR) X(FSEQ) X(FSSET) X(FSAND) X(FSOR)                            \
    X(FMEQ) X(FMAND) X(FMOR) X(FCGET) X(B) X(BAL) X(JR) X(JALR)                                    \
    X(IBEQ) X(IBNE) X(IBLTZ) X(IBGTZ) X(IBLEZ) X(IBGEZ)                                            \
    X(IADD) X(ISUB) X(IADDI) X(IAND) X(IOR)                                                        \
    X(MOVE) X(MR32) X(LQI) X(SQI) X(LQD) X(SQD) X(DIV) X(SQRT) X(RSQRT) X(WAITQ)                   \
    X(MTIR) X(MFIR) X(ILWR) X(ISWR) X(RNEXT) X(RGET) X(RINIT) X(RXOR) X(MFP)                       \
    X(XTOP) X(XITOP) X(XGKICK) X(ESADD) X(ERSADD) X(ELENG) X(ERLENG)                               \
    X(EATANxy) X(EATANxz) X(ESUM) X(ESQRT) X(ERSQRT) X(ERCPR) X(WAITP) X(ESIN) X(EATAN) X(EEXP)
// clang-format on

#define VU_DECLARE_OP(name)                                                                        \
    template <unsigned Unit> void vuExec##name();                                                  \
    template <unsigned Unit> void vuAnalyze##name(VuInstrAnalysis* record);
VU_UPPER_OPS(VU_DECLARE_OP)
VU_LOWER_OPS(VU_DECLARE_OP)
#undef VU_DECLARE_OP

// Undefined slots: the execute entry does nothing, the analysis gives NOP's record.
template <unsigned Unit> void vuUnknownOp();
template <unsigned Unit> void vuUnknownOp(VuInstrAnalysis* record);

// Forwarding entries: they re-read Code and continue in the second-level table.
template <unsigned Unit, unsigned Group> void vuExecUpperGroup();
template <unsigned Unit, unsigned Group> void vuAnalyzeUpperGroup(VuInstrAnalysis* record);
template <unsigned Unit> void vuExecLowerGroup();
template <unsigned Unit> void vuAnalyzeLowerGroup(VuInstrAnalysis* record);
template <unsigned Unit, unsigned Group> void vuExecLowerSubgroup();
template <unsigned Unit, unsigned Group> void vuAnalyzeLowerSubgroup(VuInstrAnalysis* record);
