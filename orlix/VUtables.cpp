// The VU decode tables: four read-only sets (execute and analysis, VU0 and VU1) of the
// same shape, built at compile time from one slot map. An entry is an operation, a
// forwarding entry into a second-level table, or the set's unknown-operation entry.

#include "VUops.h"

#include <type_traits>

namespace {

// The execute or the analysis entry of an operation, by the kind of the set.
template <class Fn> constexpr Fn VuPick(VuExecFn exec, VuAnalysisFn analysis) {
    if constexpr (std::is_same_v<Fn, VuExecFn>)
        return exec;
    else
        return analysis;
}

// One unit's entries of one kind, by mnemonic, for the slot map below.
template <unsigned U, class Fn> struct VuEntries {
#define VU_ENTRY(name) static constexpr Fn name = VuPick<Fn>(&vuExec##name<U>, &vuAnalyze##name<U>);
    VU_UPPER_OPS(VU_ENTRY)
    VU_LOWER_OPS(VU_ENTRY)
#undef VU_ENTRY
    static constexpr Fn Unknown = VuPick<Fn>(&vuUnknownOp<U>, &vuUnknownOp<U>);
    template <unsigned G>
    static constexpr Fn UpperGroup = VuPick<Fn>(&vuExecUpperGroup<U, G>,
                                                &vuAnalyzeUpperGroup<U, G>);
    static constexpr Fn LowerGroup = VuPick<Fn>(&vuExecLowerGroup<U>, &vuAnalyzeLowerGroup<U>);
    template <unsigned G>
    static constexpr Fn LowerSubgroup = VuPick<Fn>(&vuExecLowerSubgroup<U, G>,
                                                   &vuAnalyzeLowerSubgroup<U, G>);
};

// The slot map, written once for all four sets.
template <unsigned U, class Fn> constexpr VuDispatchTables<Fn> VuBuildTables() {
    using E = VuEntries<U, Fn>;
    VuDispatchTables<Fn> t{};
    for (Fn& e : t.UpperOpTable)
        e = E::Unknown;
    for (auto& group : t.UpperGroupTable)
        for (Fn& e : group)
            e = E::Unknown;
    for (Fn& e : t.LowerOpTable)
        e = E::Unknown;
    for (Fn& e : t.LowerGroupTable)
        e = E::Unknown;
    for (auto& group : t.LowerSubgroupTable)
        for (Fn& e : group)
            e = E::Unknown;

    // Upper opcodes (bits 0-5); the broadcast forms sit by their lane (bits 0-1).
    // clang-format off
    const Fn upper[0x30] = {
        E::ADDx,  E::ADDy,  E::ADDz,   E::ADDw,  E::SUBx,  E::SUBy,  E::SUBz,  E::SUBw,
        E::MADDx, E::MADDy, E::MADDz,  E::MADDw, E::MSUBx, E::MSUBy, E::MSUBz, E::MSUBw,
        E::MAXx,  E::MAXy,  E::MAXz,   E::MAXw,  E::MINIx, E::MINIy, E::MINIz, E::MINIw,
        E::MULx,  E::MULy,  E::MULz,   E::MULw,  E::MULq,  E::MAXi,  E::MULi,  E::MINIi,
        E::ADDq,  E::MADDq, E::ADDi,   E::MADDi, E::SUBq,  E::MSUBq, E::SUBi,  E::MSUBi,
        E::ADD,   E::MADD,  E::MUL,    E::MAX,   E::SUB,   E::MSUB,  E::OPMSUB, E::MINI,
    };
    // clang-format on
    for (unsigned i = 0; i < 0x30; ++i)
        t.UpperOpTable[i] = upper[i];
    t.UpperOpTable[0x3c] = E::template UpperGroup<0>;
    t.UpperOpTable[0x3d] = E::template UpperGroup<1>;
    t.UpperOpTable[0x3e] = E::template UpperGroup<2>;
    t.UpperOpTable[0x3f] = E::template UpperGroup<3>;

    // Upper opcodes 0x3c-0x3f by bits 6-10 (rows) and the group, bits 0-1 (columns).
    // clang-format off
    const Fn group[12][4] = {
        {E::ADDAx, E::ADDAy, E::ADDAz, E::ADDAw},
        {E::SUBAx, E::SUBAy, E::SUBAz, E::SUBAw},
        {E::MADDAx, E::MADDAy, E::MADDAz, E::MADDAw},
        {E::MSUBAx, E::MSUBAy, E::MSUBAz, E::MSUBAw},
        {E::ITOF0, E::ITOF4, E::ITOF12, E::ITOF15},
        {E::FTOI0, E::FTOI4, E::FTOI12, E::FTOI15},
        {E::MULAx, E::MULAy, E::MULAz, E::MULAw},
        {E::MULAq, E::ABS, E::MULAi, E::CLIP},
        {E::ADDAq, E::MADDAq, E::ADDAi, E::MADDAi},
        {E::SUBAq, E::MSUBAq, E::SUBAi, E::MSUBAi},
        {E::ADDA, E::MADDA, E::MULA, E::Unknown},
        {E::SUBA, E::MSUBA, E::OPMULA, E::NOP},
    };
    // clang-format on
    for (unsigned row = 0; row < 12; ++row)
        for (unsigned g = 0; g < 4; ++g)
            t.UpperGroupTable[g][row] = group[row][g];

    // Lower opcodes (bits 25-31).
    t.LowerOpTable[0x00] = E::LQ;
    t.LowerOpTable[0x01] = E::SQ;
    t.LowerOpTable[0x04] = E::ILW;
    t.LowerOpTable[0x05] = E::ISW;
    t.LowerOpTable[0x08] = E::IADDIU;
    t.LowerOpTable[0x09] = E::ISUBIU;
    t.LowerOpTable[0x10] = E::FCEQ;
    t.LowerOpTable[0x11] = E::FCSET;
    t.LowerOpTable[0x12] = E::FCAND;
    t.LowerOpTable[0x13] = E::FCOR;
    t.LowerOpTable[0x14] = E::FSEQ;
    t.LowerOpTable[0x15] = E::FSSET;
    t.LowerOpTable[0x16] = E::FSAND;
    t.LowerOpTable[0x17] = E::FSOR;
    t.LowerOpTable[0x18] = E::FMEQ;
    t.LowerOpTable[0x1a] = E::FMAND;
    t.LowerOpTable[0x1b] = E::FMOR;
    t.LowerOpTable[0x1c] = E::FCGET;
    t.LowerOpTable[0x20] = E::B;
    t.LowerOpTable[0x21] = E::BAL;
    t.LowerOpTable[0x24] = E::JR;
    t.LowerOpTable[0x25] = E::JALR;
    t.LowerOpTable[0x28] = E::IBEQ;
    t.LowerOpTable[0x29] = E::IBNE;
    t.LowerOpTable[0x2c] = E::IBLTZ;
    t.LowerOpTable[0x2d] = E::IBGTZ;
    t.LowerOpTable[0x2e] = E::IBLEZ;
    t.LowerOpTable[0x2f] = E::IBGEZ;
    t.LowerOpTable[0x40] = E::LowerGroup;

    // Lower opcode 0x40 by bits 0-5.
    t.LowerGroupTable[0x30] = E::IADD;
    t.LowerGroupTable[0x31] = E::ISUB;
    t.LowerGroupTable[0x32] = E::IADDI;
    t.LowerGroupTable[0x34] = E::IAND;
    t.LowerGroupTable[0x35] = E::IOR;
    t.LowerGroupTable[0x3c] = E::template LowerSubgroup<0>;
    t.LowerGroupTable[0x3d] = E::template LowerSubgroup<1>;
    t.LowerGroupTable[0x3e] = E::template LowerSubgroup<2>;
    t.LowerGroupTable[0x3f] = E::template LowerSubgroup<3>;

    // Lower group values 0x3c-0x3f by bits 6-10 (rows), the group value - 0x3c (columns).
    // (Undefined columns hold Unknown: a function address cannot be tested against null in
    // a constant expression under every build's options.)
    const Fn X = E::Unknown;
    const struct {
        unsigned slot;
        Fn entries[4];
    } sub[] = {
        // clang-format off
        {12, {E::MOVE, E::MR32, X, X}},
        {13, {E::LQI, E::SQI, E::LQD, E::SQD}},
        {14, {E::DIV, E::SQRT, E::RSQRT, E::WAITQ}},
        {15, {E::MTIR, E::MFIR, E::ILWR, E::ISWR}},
        {16, {E::RNEXT, E::RGET, E::RINIT, E::RXOR}},
        {25, {E::MFP, X, X, X}},
        {26, {E::XTOP, E::XITOP, X, X}},
        {27, {E::XGKICK, X, X, X}},
        {28, {E::ESADD, E::ERSADD, E::ELENG, E::ERLENG}},
        {29, {E::EATANxy, E::EATANxz, E::ESUM, X}},
        {30, {E::ESQRT, E::ERSQRT, E::ERCPR, E::WAITP}},
        {31, {E::ESIN, E::EATAN, E::EEXP, X}},
        // clang-format on
    };
    for (const auto& row : sub)
        for (unsigned g = 0; g < 4; ++g)
            t.LowerSubgroupTable[g][row.slot] = row.entries[g];
    return t;
}

} // namespace

extern constexpr VuDispatchTables<VuExecFn> vuExecTables[2] = {
    VuBuildTables<0, VuExecFn>(),
    VuBuildTables<1, VuExecFn>(),
};
extern constexpr VuDispatchTables<VuAnalysisFn> vuAnalysisTables[2] = {
    VuBuildTables<0, VuAnalysisFn>(),
    VuBuildTables<1, VuAnalysisFn>(),
};

// ---------------------------------------------------------------------------------------
// Forwarding entries: every index is masked to its table, so no word reaches outside.
// ---------------------------------------------------------------------------------------

template <unsigned U, unsigned G> void vuExecUpperGroup() {
    vuExecTables[U].UpperGroupTable[G][(vuRegs[U].Code >> 6) & 0x1f]();
}
template <unsigned U, unsigned G> void vuAnalyzeUpperGroup(VuInstrAnalysis* r) {
    vuAnalysisTables[U].UpperGroupTable[G][(vuRegs[U].Code >> 6) & 0x1f](r);
}
template <unsigned U> void vuExecLowerGroup() {
    vuExecTables[U].LowerGroupTable[vuRegs[U].Code & 0x3f]();
}
template <unsigned U> void vuAnalyzeLowerGroup(VuInstrAnalysis* r) {
    vuAnalysisTables[U].LowerGroupTable[vuRegs[U].Code & 0x3f](r);
}
template <unsigned U, unsigned G> void vuExecLowerSubgroup() {
    vuExecTables[U].LowerSubgroupTable[G][(vuRegs[U].Code >> 6) & 0x1f]();
}
template <unsigned U, unsigned G> void vuAnalyzeLowerSubgroup(VuInstrAnalysis* r) {
    vuAnalysisTables[U].LowerSubgroupTable[G][(vuRegs[U].Code >> 6) & 0x1f](r);
}

// An undefined word does nothing and reports nothing: the pair's other half still runs.
template <unsigned U> void vuUnknownOp() {}

template void vuUnknownOp<0>();
template void vuUnknownOp<1>();
