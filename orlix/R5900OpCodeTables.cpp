/*
 * Builds the R5900 opcode tables from the lists in the header and supplies the selectors that lead
 * from one table to the next. The same lists are expanded twice, once into table records and once
 * into the eeInterp forms, which decode eeRegs.code and pass the fields on. The selectors read the
 * shared eeRegs.code, so the word must be stored there before a walk starts; eeDecodeOp does this
 * for its caller and puts the old word back. Words that match no named record end at an unknown
 * record, whose handler returns normally.
 */
#include "R5900OpCodeTables.h"

#include "R5900.h"

#include "Utilities/Console.h"

#include <initializer_list>

namespace {

struct EeSlot {
    u32 index;
    EeOpcodeInfo record;
};

// Every slot starts as the group's unknown record; each named record then takes its
// slot. Evaluated at compile time: an index out of range or a slot given twice stops
// the build.
template <size_t N>
constexpr std::array<EeOpcodeInfo, N> eeBuildTable(const EeOpcodeInfo& unknown,
                                                   std::initializer_list<EeSlot> slots) {
    std::array<EeOpcodeInfo, N> table{};
    for (size_t i = 0; i < N; ++i)
        table[i] = unknown;
    for (const EeSlot& slot : slots) {
        if (slot.index >= N) throw "opcode index out of range";
        // Sub-table records are caught as well: their interpret is null, which also differs from
        // the unknown handler. Reaching a throw ends constant evaluation, so the compiler rejects
        // the table.
        if (table[slot.index].interpret != unknown.interpret) throw "opcode slot given twice";
        table[slot.index] = slot.record;
    }
    return table;
}

constexpr EeOpcodeInfo eeUnknown_Unknown("Unknown", EeCycles::Default, eeInterp_Unknown,
                                         eeRec_Unknown, eeDisasm_Unknown, eeInterpOp_Unknown);
constexpr EeOpcodeInfo eeUnknown_MMI_Unknown("MMI_Unknown", EeCycles::Default, eeInterp_MMI_Unknown,
                                             eeRec_MMI_Unknown, eeDisasm_MMI_Unknown,
                                             eeInterpOp_MMI_Unknown);
constexpr EeOpcodeInfo eeUnknown_COP0_Unknown("COP0_Unknown", EeCycles::Default,
                                              eeInterp_COP0_Unknown, eeRec_COP0_Unknown,
                                              eeDisasm_COP0_Unknown, eeInterpOp_COP0_Unknown);
constexpr EeOpcodeInfo eeUnknown_COP1_Unknown("COP1_Unknown", EeCycles::Default,
                                              eeInterp_COP1_Unknown, eeRec_COP1_Unknown,
                                              eeDisasm_COP1_Unknown, eeInterpOp_COP1_Unknown);

} // namespace

// The trailing comma lets the entries of a list follow one another inside the braces; the one left
// at the end is allowed there.
#define EE_LEAF(index, name, cost, owner)                                                          \
    EeSlot{index, EeOpcodeInfo(#name, EeCycles::cost, eeInterp_##name, eeRec_##name,               \
                               eeDisasm_##name, eeInterpOp_##name)},
#define EE_SUB(index, name) EeSlot{index, EeOpcodeInfo(#name, eeSelect_##name)},
// The header's extern declaration comes first and gives these constexpr arrays external linkage;
// without it each would be private to this unit.
#define EE_DEFINE_TABLE(list, table, entries, unknown)                                             \
    constexpr std::array<EeOpcodeInfo, entries> eeTable_##table =                                  \
        eeBuildTable<entries>(eeUnknown_##unknown, {list(EE_LEAF, EE_SUB)});
EE_ALL_TABLES(EE_DEFINE_TABLE)
#undef EE_DEFINE_TABLE
#undef EE_SUB
#undef EE_LEAF

// --------------------------------------------------------------------------------------
//  Selectors
// --------------------------------------------------------------------------------------

const EeOpcodeInfo* eeSelect_SPECIAL() {
    // The mask gives 0 to 63, the exact range of the 64 entries, so no bounds check is needed. For
    // 0x00851021 it gives 0x21, slot 33, ADDU.
    return &eeTable_SPECIAL[eeRegs.code & 0x3F];
}
const EeOpcodeInfo* eeSelect_REGIMM() {
    return &eeTable_REGIMM[(eeRegs.code >> 16) & 0x1F];
}
const EeOpcodeInfo* eeSelect_MMI() {
    return &eeTable_MMI[eeRegs.code & 0x3F];
}
const EeOpcodeInfo* eeSelect_MMI0() {
    // Bits 6 to 10 choose within the MMI groups: 0x70000488 has 8 in its low six bits, which leads
    // here, and 18 in the next five, PEXTLW.
    return &eeTable_MMI0[(eeRegs.code >> 6) & 0x1F];
}
const EeOpcodeInfo* eeSelect_MMI1() {
    return &eeTable_MMI1[(eeRegs.code >> 6) & 0x1F];
}
const EeOpcodeInfo* eeSelect_MMI2() {
    return &eeTable_MMI2[(eeRegs.code >> 6) & 0x1F];
}
const EeOpcodeInfo* eeSelect_MMI3() {
    return &eeTable_MMI3[(eeRegs.code >> 6) & 0x1F];
}
const EeOpcodeInfo* eeSelect_COP0() {
    return &eeTable_COP0[(eeRegs.code >> 21) & 0x1F];
}
// Only the two low bits of rt select a BC0 form.
const EeOpcodeInfo* eeSelect_COP0_BC0() {
    return &eeTable_COP0_BC0[(eeRegs.code >> 16) & 0x03];
}
const EeOpcodeInfo* eeSelect_COP0_C0() {
    return &eeTable_COP0_C0[eeRegs.code & 0x3F];
}
const EeOpcodeInfo* eeSelect_COP1() {
    return &eeTable_COP1[(eeRegs.code >> 21) & 0x1F];
}
const EeOpcodeInfo* eeSelect_COP1_BC1() {
    return &eeTable_COP1_BC1[(eeRegs.code >> 16) & 0x1F];
}
const EeOpcodeInfo* eeSelect_COP1_S() {
    return &eeTable_COP1_S[eeRegs.code & 0x3F];
}
const EeOpcodeInfo* eeSelect_COP1_W() {
    return &eeTable_COP1_W[eeRegs.code & 0x3F];
}

// --------------------------------------------------------------------------------------
//  Unknown records: execution simply goes on with the next instruction
// --------------------------------------------------------------------------------------

void __fastcall eeInterpOp_Unknown(const EeDecodedOp& op) {}
void __fastcall eeInterpOp_MMI_Unknown(const EeDecodedOp& op) {
    MainConsole.WriteWarning("Unknown MMI opcode called");
}
void __fastcall eeInterpOp_COP0_Unknown(const EeDecodedOp& op) {
    MainConsole.WriteWarning("Unknown COP0 opcode called");
}
void __fastcall eeInterpOp_COP1_Unknown(const EeDecodedOp& op) {
    MainConsole.WriteWarning("Unknown FPU/COP1 opcode called");
}

// --------------------------------------------------------------------------------------
//  Decoding a word, and the handlers that read eeRegs.code
// --------------------------------------------------------------------------------------

EeDecodedOp eeDecodeOp(u32 code) {
    const u32 saved = eeRegs.code;
    // The selectors take no argument and read this global, so the word is swapped in for the walk
    // and out again afterwards. The leaf refers to a constant table entry and stays valid.
    eeRegs.code = code;
    const EeOpcodeInfo& leaf = eeDecodeLeaf();
    eeRegs.code = saved;
    EeDecodedOp op = eeDecodeOperands(code);
    op.cycles = leaf.Cycles;
    op.interpret = leaf.interpretOp;
    return op;
}

// Decodes the operand fields only; the leaf is not looked up, since the caller already chose the
// handler. The decoded word is a local that lives just for the call.
void eeInterpByCode(EeInterpOpHandler handler) {
    const EeDecodedOp op = eeDecodeOperands(eeRegs.code);
    handler(op);
}

#define EE_BY_CODE(index, name, cost, owner)                                                       \
    void eeInterp_##name() {                                                                       \
        eeInterpByCode(eeInterpOp_##name);                                                         \
    }
// Sub-table records have no interpreter handler, so they expand to nothing here.
#define EE_BY_CODE_SUB(index, name)
#define EE_BY_CODE_TABLE(list, table, entries, unknown) list(EE_BY_CODE, EE_BY_CODE_SUB)
// The unknown handlers follow by hand because the lists hold named records only.
EE_ALL_TABLES(EE_BY_CODE_TABLE)
EE_BY_CODE(-, Unknown, -, -)
EE_BY_CODE(-, MMI_Unknown, -, -)
EE_BY_CODE(-, COP0_Unknown, -, -)
EE_BY_CODE(-, COP1_Unknown, -, -)
#undef EE_BY_CODE_TABLE
#undef EE_BY_CODE_SUB
#undef EE_BY_CODE
