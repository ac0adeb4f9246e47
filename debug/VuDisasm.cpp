// VU micro-instruction lines. The template parameter is the unit: it chooses the register
// block, the text buffer, the value policy and the display formats, so both instances
// share one set of printers and tables.

#include "VuDisasm.h"

#include "DisasmLine.h"
#include "DisasmNames.h"
#include "DisasmTable.h"
#include "DisasmVuRegs.h"

#include <cstdio>

// Formats VU upper and lower instruction words as text, with register values or with names only.
// The caller picks a printer from one of the four tables at the end; sub-dispatchers pass the word
// on where its encoding needs a second or third field. The printer builds a VuLine, which writes
// into the static buffer of its unit, and returns a pointer to that buffer. The next line for the
// same unit therefore overwrites the text, while the other unit has its own. Unit 0 shows values
// on every line, unit 1 only while the installed callback agrees.
char vu0DisasmText[1024];
// Must stay the same size as vu0DisasmText: VuLine passes the size of that buffer as the limit for
// both units.
char vu1DisasmText[1024];

// Installed from outside to tell whether VU1 runs in its interpreter. While it is null, VU1 lines
// show names without values.
bool (*vuDisasmVu1IsInterpreter)() = nullptr;

// The null test comes first, so the callback is called only when one is set. The answer is not
// stored; each call asks anew.
bool vu1DisasmShowsValues() {
    return vuDisasmVu1IsInterpreter != nullptr && vuDisasmVu1IsInterpreter();
}

namespace {

// The order matches the component numbers of the VU accessors and the values of the fsf and ftf
// fields.
const char* const componentLetters[4] = {"x", "y", "z", "w"};

// ---- fields: vector registers use 5 bits, integer registers 4 ----

u32 Ft(u32 c) {
    return (c >> 16) & 0x1F;
}
u32 Fs(u32 c) {
    return (c >> 11) & 0x1F;
}
u32 Fd(u32 c) {
    return (c >> 6) & 0x1F;
}
// Four bits are kept because there are sixteen integer registers. The top bit of the 5-bit field
// is dropped, so a field of 11 hex names register 1.
u32 It(u32 c) {
    return (c >> 16) & 0x0F;
}
u32 Is(u32 c) {
    return (c >> 11) & 0x0F;
}
u32 Id(u32 c) {
    return (c >> 6) & 0x0F;
}
// Bits 21-22 select a component of fs, bits 23-24 one of ft. Other instructions use the same four
// bits as their component mask, and that is why DIV, RSQRT and SQRT print their mnemonic without a
// suffix.
u32 Fsf(u32 c) {
    return (c >> 21) & 3;
}
u32 Ftf(u32 c) {
    return (c >> 23) & 3;
}
// Sign extension without a branch: flipping bit 10 and subtracting its weight leaves small values
// alone and makes the upper half negative. 005 gives 5, 7FF gives 3FF - 400 = -1, and 400 gives
// -1024.
s32 Imm11(u32 c) {
    return (s32)((c & 0x7FF) ^ 0x400) - 0x400;
}
// The same method on the five bits 6-10, with a range from -16 to 15. A field of 1F hex becomes 0F
// - 10 = -1.
s32 Imm5(u32 c) {
    return (s32)(((c >> 6) & 0x1F) ^ 0x10) - 0x10;
}
// The value is split in the word: bits 21-24 move down by ten to become bits 11-14, and the low
// eleven bits stay. Bit 21 together with a low part of 1 gives 801 hex, 2049. The result is
// unsigned, at most 32767.
u32 Imm15(u32 c) {
    return ((c >> 10) & 0x7800) | (c & 0x7FF);
}
u32 Imm24(u32 c) {
    return c & 0xFFFFFF;
}

// ---- the unit profiles ----

template <int U> struct Unit;
// Unit 0 has no condition: its register values are printed on every line.
template <> struct Unit<0> {
    static char* Text() { return vu0DisasmText; }
    static bool Values() { return true; }
};
// Unit 1 asks the callback each time, so the answer can differ between two lines.
template <> struct Unit<1> {
    static char* Text() { return vu1DisasmText; }
    static bool Values() { return vu1DisasmShowsValues(); }
};

// One line of unit U: the prefix when values are shown, then the mnemonic field and the
// operands, each " ...," in the unit's display form.
template <int U> class VuLine {
public:
    // The limit is taken from the VU0 buffer for either unit, as Text() returns a plain pointer
    // whose array size is gone.
    VuLine(u32 code, u32 pc) : m_line(Unit<U>::Text(), sizeof(vu0DisasmText)), m_code(code) {
        // Address first, then the instruction word. A line with names only starts directly with
        // the mnemonic.
        if (Unit<U>::Values()) m_line.Append("%8.8x %8.8x:", pc, code);
    }

    // With dest set, bits 24 down to 21 become a suffix in the order x, y, z, w: ADDx with bits 24
    // and 21 set reads "ADDx.xw". If no bit is set the dot remains alone. snprintf cuts at the
    // size of field, so a long name cannot overrun it.
    void Mnemonic(const char* name, bool dest) {
        char field[32];
        if (dest)
            snprintf(field, sizeof(field), "%s.%s%s%s%s", name, Bit(24) ? "x" : "",
                     Bit(23) ? "y" : "", Bit(22) ? "z" : "", Bit(21) ? "w" : "");
        else
            snprintf(field, sizeof(field), "%s", name);
        // The units differ in layout: unit 1 pads to twelve columns without a comma, unit 0 pads
        // to seven and puts the comma after the padding.
        if (U == 1)
            m_line.Append(" %-12s", field);
        else
            m_line.Append(" %-7s,", field);
    }

    // One of three forms: the name alone when values are hidden, floats with their raw bits for
    // unit 1, and floats alone for unit 0. The raw bits help where %f does not, since an integer
    // or a tiny number prints as 0.000000. Hidden() is tested before any register is read.
    void Vf(u32 n) {
        if (Hidden())
            m_line.Append(" %s,", vuVfNames[n]);
        else if (U == 1)
            m_line.Append(" w=%f (%8.8x) z=%f (%8.8x) y=%f (%8.8xl) x=%f (%8.8x) (%s),", F(n, 3),
                          Bits(n, 3), F(n, 2), Bits(n, 2), F(n, 1), Bits(n, 1), F(n, 0), Bits(n, 0),
                          vuVfNames[n]);
        else
            m_line.Append(" w=%f z=%f y=%f x=%f (%s),", F(n, 3), F(n, 2), F(n, 1), F(n, 0),
                          vuVfNames[n]);
    }
    // The component the mnemonic names (a broadcast, CLIP's w).
    void Broadcast(u32 n, u32 c) {
        // No component letter is added to the bare name, because the mnemonic already tells it, as
        // in ADDx.
        if (Hidden())
            m_line.Append(" %s,", vuVfNames[n]);
        else
            m_line.Append(" %s=%f (%s),", componentLetters[c], F(n, c), vuVfNames[n]);
    }
    // A component chosen by fsf or ftf.
    void Component(u32 n, u32 c) {
        // Here the mnemonic does not tell the component, so the letter has to follow the register
        // name even when the value is hidden. Unit 0 puts a Q in front, the form SqrtSource of the
        // EE trace also has.
        if (Hidden())
            m_line.Append(" %s%s,", vuVfNames[n], componentLetters[c]);
        else if (U == 1)
            m_line.Append(" %s=%f (%s),", componentLetters[c], F(n, c), vuVfNames[n]);
        else
            m_line.Append(" Q %s=%f (%s),", componentLetters[c], F(n, c), vuVfNames[n]);
    }
    // Has no raw bits for unit 1, unlike Vf. The values come from a separate accessor, as ACC has
    // no register number.
    void Acc() {
        if (Hidden())
            m_line.Append(" ACC,");
        else
            m_line.Append(" w=%f z=%f y=%f x=%f (ACC),", (double)disasmVuAcc(U, 3),
                          (double)disasmVuAcc(U, 2), (double)disasmVuAcc(U, 1),
                          (double)disasmVuAcc(U, 0));
    }
    // Slot and label are separate arguments so that the flag registers, R and P can be printed
    // under their own labels. Numbered registers come through IntReg, which supplies the name that
    // belongs to n.
    void Int(u32 slot, const char* label) {
        if (Hidden())
            m_line.Append(" %s,", label);
        else
            m_line.Append(" %8.8x (%s),", disasmVuVi(U, slot), label);
    }
    void IntReg(u32 n) { Int(n, vuViNames[n]); }
    void Float(u32 slot, const char* label) {
        if (Hidden())
            m_line.Append(" %s,", label);
        else
            m_line.Append(" %f (%s),", (double)disasmVuViFloat(U, slot), label);
    }
    // Immediates are part of the instruction word, so this and the Hex forms do not ask Hidden()
    // and print the number on every line.
    void Dec(s32 value) { m_line.Append(" %d,", value); }
    void Hex3(u32 value) { m_line.Append(" %.3x,", value); }
    void Hex6(u32 value) { m_line.Append(" %.6x,", value); }
    void Hex8(u32 value) { m_line.Append(" %8.8x,", value); }

    // Hands out the buffer itself and not a copy. The pointer stays valid, but its text lasts only
    // until the next VuLine of this unit writes there.
    const char* Done() const { return Unit<U>::Text(); }

private:
    // Asked at every operand: the VU1 provider may change between two calls.
    static bool Hidden() { return U == 1 && !Unit<U>::Values(); }
    bool Bit(int n) const { return (m_code >> n) & 1; }
    // The unit number is a template argument, so a printer for one unit cannot read the registers
    // of the other.
    static double F(u32 n, u32 c) { return (double)disasmVuVf(U, n, c); }
    static u32 Bits(u32 n, u32 c) { return disasmVuVfBits(U, n, c); }

    DisasmLine m_line;
    u32 m_code;
};

} // namespace

// One printer per mnemonic: the mnemonic field, then the operands in print order.
#define VU_PRINTER(NAME, TEXT, DEST, ...)                                                          \
    template <int U> const char* vuDisasm_##NAME(u32 code, u32 pc) {                               \
        VuLine<U> l(code, pc);                                                                     \
        l.Mnemonic(TEXT, DEST);                                                                    \
        __VA_ARGS__;                                                                               \
        return l.Done();                                                                           \
    }
// The identifier is also the printed text. BadOp calls VU_PRINTER directly, as its text could not
// be an identifier.
#define VU_OP(NAME, DEST, ...) VU_PRINTER(NAME, #NAME, DEST, __VA_ARGS__)

// clang-format off
// ---- upper ----
#define BROADCAST(NAME, C) VU_OP(NAME, true, l.Vf(Fd(code)); l.Vf(Fs(code)); l.Broadcast(Ft(code), C))
// Suffix and component number are tied together here: BROADCAST4(ADD) creates ADDx with 0, ADDy
// with 1, ADDz with 2 and ADDw with 3. The number goes to Broadcast, which shows that component of
// ft.
#define BROADCAST4(NAME) BROADCAST(NAME##x, 0) BROADCAST(NAME##y, 1) BROADCAST(NAME##z, 2) BROADCAST(NAME##w, 3)
// All five families list fd, fs and then the broadcast component of ft. MADD and MSUB have a macro
// of their own because they also read ACC.
BROADCAST4(ADD) BROADCAST4(SUB) BROADCAST4(MAX) BROADCAST4(MINI) BROADCAST4(MUL)
#define ACC_BROADCAST(NAME, C) VU_OP(NAME, true, l.Vf(Fd(code)); l.Acc(); l.Vf(Fs(code)); l.Broadcast(Ft(code), C))
#define ACC_BROADCAST4(NAME) ACC_BROADCAST(NAME##x, 0) ACC_BROADCAST(NAME##y, 1) ACC_BROADCAST(NAME##z, 2) ACC_BROADCAST(NAME##w, 3)
ACC_BROADCAST4(MADD) ACC_BROADCAST4(MSUB)
#define WITH_Q(NAME) VU_OP(NAME, true, l.Vf(Fd(code)); l.Vf(Fs(code)); l.Float(DisasmVi::Q, "Q"))
#define WITH_I(NAME) VU_OP(NAME, true, l.Vf(Fd(code)); l.Vf(Fs(code)); l.Float(DisasmVi::I, "I"))
WITH_Q(ADDq) WITH_Q(SUBq) WITH_Q(MULq)
WITH_I(ADDi) WITH_I(SUBi) WITH_I(MULi) WITH_I(MAXi) WITH_I(MINIi)
#define ACC_Q(NAME) VU_OP(NAME, true, l.Vf(Fd(code)); l.Acc(); l.Vf(Fs(code)); l.Float(DisasmVi::Q, "Q"))
#define ACC_I(NAME) VU_OP(NAME, true, l.Vf(Fd(code)); l.Acc(); l.Vf(Fs(code)); l.Float(DisasmVi::I, "I"))
ACC_Q(MADDq) ACC_Q(MSUBq) ACC_I(MADDi) ACC_I(MSUBi)
#define VECTOR3(NAME) VU_OP(NAME, true, l.Vf(Fd(code)); l.Vf(Fs(code)); l.Vf(Ft(code)))
VECTOR3(ADD) VECTOR3(SUB) VECTOR3(MUL) VECTOR3(MAX) VECTOR3(MINI) VECTOR3(OPMSUB)
VU_OP(MADD, true, l.Vf(Fd(code)); l.Acc(); l.Vf(Fs(code)); l.Vf(Ft(code)))
VU_OP(MSUB, true, l.Vf(Fd(code)); l.Acc(); l.Vf(Fs(code)); l.Vf(Ft(code)))
#define TO_ACC_BROADCAST(NAME, C) VU_OP(NAME, true, l.Acc(); l.Vf(Fs(code)); l.Broadcast(Ft(code), C))
#define TO_ACC_BROADCAST4(NAME) TO_ACC_BROADCAST(NAME##x, 0) TO_ACC_BROADCAST(NAME##y, 1) TO_ACC_BROADCAST(NAME##z, 2) TO_ACC_BROADCAST(NAME##w, 3)
TO_ACC_BROADCAST4(ADDA) TO_ACC_BROADCAST4(SUBA) TO_ACC_BROADCAST4(MADDA) TO_ACC_BROADCAST4(MSUBA)
TO_ACC_BROADCAST4(MULA)
#define TO_ACC_Q(NAME) VU_OP(NAME, true, l.Acc(); l.Vf(Fs(code)); l.Float(DisasmVi::Q, "Q"))
#define TO_ACC_I(NAME) VU_OP(NAME, true, l.Acc(); l.Vf(Fs(code)); l.Float(DisasmVi::I, "I"))
TO_ACC_Q(ADDAq) TO_ACC_Q(SUBAq) TO_ACC_Q(MULAq) TO_ACC_Q(MADDAq) TO_ACC_Q(MSUBAq)
TO_ACC_I(ADDAi) TO_ACC_I(SUBAi) TO_ACC_I(MULAi) TO_ACC_I(MADDAi) TO_ACC_I(MSUBAi)
#define TO_ACC(NAME) VU_OP(NAME, true, l.Acc(); l.Vf(Fs(code)); l.Vf(Ft(code)))
TO_ACC(ADDA) TO_ACC(SUBA) TO_ACC(MULA) TO_ACC(MADDA) TO_ACC(MSUBA) TO_ACC(OPMULA)
#define CONVERT(NAME) VU_OP(NAME, true, l.Vf(Ft(code)); l.Vf(Fs(code)))
CONVERT(ITOF0) CONVERT(ITOF4) CONVERT(ITOF12) CONVERT(ITOF15) CONVERT(FTOI0) CONVERT(FTOI4)
CONVERT(FTOI12) CONVERT(FTOI15) CONVERT(ABS) CONVERT(MR32)
VU_OP(CLIP, true, l.Vf(Fs(code)); l.Broadcast(Ft(code), 3))
VU_OP(NOP, false, )

// ---- lower ----
VU_OP(LQ, true, l.Vf(Ft(code)); l.IntReg(Is(code)); l.Dec(Imm11(code)))
VU_OP(SQ, true, l.Vf(Fs(code)); l.IntReg(It(code)); l.Dec(Imm11(code)))
VU_OP(ILW, true, l.IntReg(It(code)); l.Dec(Imm11(code)); l.IntReg(Is(code)))
VU_OP(ISW, true, l.IntReg(It(code)); l.Dec(Imm11(code)); l.IntReg(Is(code)))
VU_OP(IADDIU, false, l.IntReg(It(code)); l.IntReg(Is(code)); l.Dec((s32)Imm15(code)))
VU_OP(ISUBIU, false, l.IntReg(It(code)); l.IntReg(Is(code)); l.Dec((s32)Imm15(code)))
VU_OP(FCEQ, false, l.Int(1, "VI01"); l.Int(DisasmVi::Clip, "Clip"))
VU_OP(FCOR, false, l.Int(1, "VI01"); l.Int(DisasmVi::Clip, "Clip"))
VU_OP(FCSET, false, l.Int(DisasmVi::Clip, "Clip"); l.Hex6(Imm24(code)))
VU_OP(FCAND, false, l.Int(1, "VI01"); l.Hex8(Imm24(code)))
VU_OP(FCGET, false, l.IntReg(It(code)); l.Int(DisasmVi::Clip, "Clip"))
#define STATUS_OP(NAME) VU_OP(NAME, false, l.IntReg(It(code)); l.Int(DisasmVi::Status, "Status"); l.Hex3(code & 0xFFF))
STATUS_OP(FSEQ) STATUS_OP(FSAND) STATUS_OP(FSOR)
VU_OP(FSSET, false, l.Int(DisasmVi::Status, "Status"))
#define MAC_OP(NAME) VU_OP(NAME, false, l.IntReg(It(code)); l.Int(DisasmVi::Mac, "MAC"); l.IntReg(Is(code)))
MAC_OP(FMEQ) MAC_OP(FMAND) MAC_OP(FMOR)
VU_OP(B, false, l.Dec(Imm11(code)))
VU_OP(BAL, false, l.Dec(Imm11(code)); l.IntReg(It(code)))
VU_OP(JR, false, l.IntReg(Is(code)))
VU_OP(JALR, false, l.IntReg(It(code)); l.IntReg(Is(code)))
#define INT_BRANCH(NAME) VU_OP(NAME, false, l.Dec(Imm11(code)); l.IntReg(It(code)); l.IntReg(Is(code)))
// Opcode 0x2F branches on greater than or equal to zero.
INT_BRANCH(IBEQ) INT_BRANCH(IBNE) INT_BRANCH(IBLTZ) INT_BRANCH(IBGTZ) INT_BRANCH(IBLEZ)
INT_BRANCH(IBGEZ)
#define INT3(NAME) VU_OP(NAME, false, l.IntReg(Id(code)); l.IntReg(Is(code)); l.IntReg(It(code)))
INT3(IADD) INT3(ISUB) INT3(IAND) INT3(IOR)
VU_OP(IADDI, false, l.IntReg(It(code)); l.IntReg(Is(code)); l.Dec(Imm5(code)))
VU_OP(LQI, true, l.Vf(Ft(code)); l.IntReg(Is(code)))
VU_OP(LQD, true, l.Vf(Ft(code)); l.IntReg(Is(code)))
VU_OP(SQI, true, l.Vf(Fs(code)); l.IntReg(It(code)))
VU_OP(SQD, true, l.Vf(Fs(code)); l.IntReg(It(code)))
VU_OP(DIV, false, l.Component(Fs(code), Fsf(code)); l.Component(Ft(code), Ftf(code)))
VU_OP(RSQRT, false, l.Component(Fs(code), Fsf(code)); l.Component(Ft(code), Ftf(code)))
VU_OP(SQRT, false, l.Component(Ft(code), Ftf(code)))
VU_OP(MTIR, true, l.IntReg(It(code)); l.Component(Fs(code), Fsf(code)))
VU_OP(MFIR, true, l.Vf(Ft(code)); l.IntReg(Is(code)))
VU_OP(ILWR, true, l.IntReg(It(code)); l.IntReg(Is(code)))
VU_OP(ISWR, true, l.IntReg(It(code)); l.IntReg(Is(code)))
VU_OP(RNEXT, true, l.Int(DisasmVi::R, "R"); l.Vf(Ft(code)))
VU_OP(RGET, true, l.Int(DisasmVi::R, "R"); l.Vf(Ft(code)))
VU_OP(RINIT, true, l.Int(DisasmVi::R, "R"); l.Component(Fs(code), Fsf(code)))
VU_OP(RXOR, true, l.Int(DisasmVi::R, "R"); l.Component(Fs(code), Fsf(code)))
VU_OP(MFP, true, l.Vf(Ft(code)); l.Int(DisasmVi::P, "*RES*"))
VU_OP(XTOP, false, l.IntReg(It(code)))
VU_OP(XITOP, false, l.IntReg(It(code)))
VU_OP(XGKICK, false, l.IntReg(Is(code)))
#define EFU_VECTOR(NAME) VU_OP(NAME, false, l.Vf(Fs(code)))
EFU_VECTOR(ESUM) EFU_VECTOR(ERLENG) EFU_VECTOR(ELENG) EFU_VECTOR(ERSADD) EFU_VECTOR(ESADD)
EFU_VECTOR(EATANxy) EFU_VECTOR(EATANxz)
#define EFU_COMPONENT(NAME) VU_OP(NAME, false, l.Component(Fs(code), Fsf(code)))
EFU_COMPONENT(EEXP) EFU_COMPONENT(EATAN) EFU_COMPONENT(ESIN) EFU_COMPONENT(ERSQRT)
EFU_COMPONENT(ESQRT) EFU_COMPONENT(ERCPR)
VU_OP(WAITQ, false, )
VU_OP(WAITP, false, )
VU_PRINTER(BadOp, "*** Bad OP ***", false, )
    // clang-format on

    // MOVE with both registers 0 is the lower no-operation.
    template <int U>
    const char* vuDisasm_MOVE(u32 code, u32 pc) {
    // Written out by hand because the mnemonic depends on the operands, which VU_OP cannot
    // express.
    VuLine<U> l(code, pc);
    // Both fields must be 0. Vector register 0 is constant, so such a move has no effect; with fs
    // 5 and ft 0 the line still reads MOVE and lists both registers.
    if (Fs(code) == 0 && Ft(code) == 0) {
        l.Mnemonic("NOP", true);
    } else {
        l.Mnemonic("MOVE", true);
        // ft is the destination of a move, so it is printed ahead of fs.
        l.Vf(Ft(code));
        l.Vf(Fs(code));
    }
    return l.Done();
}

#undef VU_OP
#undef VU_PRINTER

// ---- tables ----

namespace {

// Adds <U> to the printer name, so it works only inside a template whose parameter is called U.
#define P(i, name) disasmSlot<VuDisasmPrinter>(i, vuDisasm_##name<U>)

// clang-format off
template <int U>
constexpr std::array<std::array<VuDisasmPrinter, 32>, 4> UpperSubTables() {
    // One table for each of the functions 3C to 3F, in that order, indexed by bits 6-10. The upper
    // word 000002FF ends in 3F and has 11 in bits 6-10, which is NOP in the last table. Swapping
    // two tables would mix up the x, y, z and w forms.
    return {{
        disasmBuildTable<32, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0, ADDAx), P(1, SUBAx), P(2, MADDAx), P(3, MSUBAx),
            P(4, ITOF0), P(5, FTOI0), P(6, MULAx), P(7, MULAq), P(8, ADDAq), P(9, SUBAq),
            P(10, ADDA), P(11, SUBA)}),
        disasmBuildTable<32, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0, ADDAy), P(1, SUBAy), P(2, MADDAy), P(3, MSUBAy),
            P(4, ITOF4), P(5, FTOI4), P(6, MULAy), P(7, ABS), P(8, MADDAq), P(9, MSUBAq),
            P(10, MADDA), P(11, MSUBA)}),
        disasmBuildTable<32, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0, ADDAz), P(1, SUBAz), P(2, MADDAz), P(3, MSUBAz),
            P(4, ITOF12), P(5, FTOI12), P(6, MULAz), P(7, MULAi), P(8, ADDAi), P(9, SUBAi),
            P(10, MULA), P(11, OPMULA)}),
        disasmBuildTable<32, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0, ADDAw), P(1, SUBAw), P(2, MADDAw), P(3, MSUBAw),
            P(4, ITOF15), P(5, FTOI15), P(6, MULAw), P(7, CLIP), P(8, MADDAi), P(9, MSUBAi),
            P(11, NOP)}),
    }};
}

// Laid out like the upper set but filled with other instructions. The lower word 8000033C selects
// table 0, entry 0C, which is MOVE; with both registers 0 it prints as NOP.
template <int U>
constexpr std::array<std::array<VuDisasmPrinter, 32>, 4> LowerSubTables() {
    return {{
        disasmBuildTable<32, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0x0C, MOVE), P(0x0D, LQI), P(0x0E, DIV),
            P(0x0F, MTIR), P(0x10, RNEXT), P(0x19, MFP), P(0x1A, XTOP), P(0x1B, XGKICK),
            P(0x1C, ESADD), P(0x1D, EATANxy), P(0x1E, ESQRT), P(0x1F, ESIN)}),
        disasmBuildTable<32, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0x0C, MR32), P(0x0D, SQI), P(0x0E, SQRT),
            P(0x0F, MFIR), P(0x10, RGET), P(0x1A, XITOP), P(0x1C, ERSADD), P(0x1D, EATANxz),
            P(0x1E, ERSQRT), P(0x1F, EATAN)}),
        disasmBuildTable<32, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0x0D, LQD), P(0x0E, RSQRT), P(0x0F, ILWR),
            P(0x10, RINIT), P(0x1C, ELENG), P(0x1D, ESUM), P(0x1E, ERCPR), P(0x1F, EEXP)}),
        disasmBuildTable<32, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0x0D, SQD), P(0x0E, WAITQ), P(0x0F, ISWR),
            P(0x10, RXOR), P(0x1C, ERLENG), P(0x1E, WAITP)}),
    }};
}
// clang-format on

template <int U>
constexpr std::array<std::array<VuDisasmPrinter, 32>, 4> vuUpperSub = UpperSubTables<U>();
// One constant table set per unit, built from the function above. It has to precede
// vuDisasm_LowerSub, which indexes it.
template <int U>
constexpr std::array<std::array<VuDisasmPrinter, 32>, 4> vuLowerSub = LowerSubTables<U>();

// The sub-dispatchers: same arguments, same buffer.
template <int U, int K> const char* vuDisasm_UpperSub(u32 code, u32 pc) {
    // K was fixed by the parent table entry that led here, so only bits 6-10 are left to decode.
    // The mask keeps the index within the 32 entries.
    return vuUpperSub<U>[K][(code >> 6) & 0x1F](code, pc);
}
// The lower counterpart, with the same field but its own table set; one word means different
// things in the two halves of an instruction pair.
template <int U, int K> const char* vuDisasm_LowerSub(u32 code, u32 pc) {
    return vuLowerSub<U>[K][(code >> 6) & 0x1F](code, pc);
}

// clang-format off
template <int U>
constexpr std::array<VuDisasmPrinter, 64> LowerSpecialTable() {
    // Five integer operations are decided by the low six bits alone. 3C to 3F carry the row number
    // over as the template argument K.
    return disasmBuildTable<64, VuDisasmPrinter>(vuDisasm_BadOp<U>, {P(0x30, IADD), P(0x31, ISUB), P(0x32, IADDI),
        P(0x34, IAND), P(0x35, IOR), disasmSlot<VuDisasmPrinter>(0x3C, vuDisasm_LowerSub<U, 0>),
        disasmSlot<VuDisasmPrinter>(0x3D, vuDisasm_LowerSub<U, 1>), disasmSlot<VuDisasmPrinter>(0x3E, vuDisasm_LowerSub<U, 2>),
        disasmSlot<VuDisasmPrinter>(0x3F, vuDisasm_LowerSub<U, 3>)});
}
// clang-format on

template <int U> constexpr std::array<VuDisasmPrinter, 64> vuLowerSpecial = LowerSpecialTable<U>();

// Second step for lower opcode 40 hex: the low six bits choose an integer operation or one of the
// four sub-tables.
template <int U> const char* vuDisasm_LowerSpecial(u32 code, u32 pc) {
    return vuLowerSpecial<U>[code & 0x3F](code, pc);
}

// clang-format off
template <int U>
constexpr std::array<VuDisasmPrinter, 64> UpperTable() {
    // For 00 to 1B the low two bits of the index are the broadcast component, x to w. A printer
    // placed one slot off would show the wrong component as well as the wrong name.
    return disasmBuildTable<64, VuDisasmPrinter>(vuDisasm_BadOp<U>, {
        P(0x00, ADDx), P(0x01, ADDy), P(0x02, ADDz), P(0x03, ADDw),
        P(0x04, SUBx), P(0x05, SUBy), P(0x06, SUBz), P(0x07, SUBw),
        P(0x08, MADDx), P(0x09, MADDy), P(0x0A, MADDz), P(0x0B, MADDw),
        P(0x0C, MSUBx), P(0x0D, MSUBy), P(0x0E, MSUBz), P(0x0F, MSUBw),
        P(0x10, MAXx), P(0x11, MAXy), P(0x12, MAXz), P(0x13, MAXw),
        P(0x14, MINIx), P(0x15, MINIy), P(0x16, MINIz), P(0x17, MINIw),
        P(0x18, MULx), P(0x19, MULy), P(0x1A, MULz), P(0x1B, MULw),
        P(0x1C, MULq), P(0x1D, MAXi), P(0x1E, MULi), P(0x1F, MINIi),
        P(0x20, ADDq), P(0x21, MADDq), P(0x22, ADDi), P(0x23, MADDi),
        P(0x24, SUBq), P(0x25, MSUBq), P(0x26, SUBi), P(0x27, MSUBi),
        P(0x28, ADD), P(0x29, MADD), P(0x2A, MUL), P(0x2B, MAX),
        P(0x2C, SUB), P(0x2D, MSUB), P(0x2E, OPMSUB), P(0x2F, MINI),
        disasmSlot<VuDisasmPrinter>(0x3C, vuDisasm_UpperSub<U, 0>), disasmSlot<VuDisasmPrinter>(0x3D, vuDisasm_UpperSub<U, 1>),
        disasmSlot<VuDisasmPrinter>(0x3E, vuDisasm_UpperSub<U, 2>), disasmSlot<VuDisasmPrinter>(0x3F, vuDisasm_UpperSub<U, 3>)});
}

// 128 entries, enough for a seven-bit opcode. All but 40 hex lead straight to a printer, and the
// many gaps get the bad-operation printer of the same unit, so its text also lands in the right
// buffer.
template <int U>
constexpr std::array<VuDisasmPrinter, 128> LowerTable() {
    return disasmBuildTable<128, VuDisasmPrinter>(vuDisasm_BadOp<U>, {
        P(0x00, LQ), P(0x01, SQ), P(0x04, ILW), P(0x05, ISW), P(0x08, IADDIU), P(0x09, ISUBIU),
        P(0x10, FCEQ), P(0x11, FCSET), P(0x12, FCAND), P(0x13, FCOR),
        P(0x14, FSEQ), P(0x15, FSSET), P(0x16, FSAND), P(0x17, FSOR),
        P(0x18, FMEQ), P(0x1A, FMAND), P(0x1B, FMOR), P(0x1C, FCGET),
        P(0x20, B), P(0x21, BAL), P(0x24, JR), P(0x25, JALR),
        P(0x28, IBEQ), P(0x29, IBNE), P(0x2C, IBLTZ), P(0x2D, IBGTZ), P(0x2E, IBLEZ),
        P(0x2F, IBGEZ), disasmSlot<VuDisasmPrinter>(0x40, vuDisasm_LowerSpecial<U>)});
}
// clang-format on

#undef P

} // namespace

// Naming the unit here instantiates its printers and sub-tables. The four tables stand last
// because they take the addresses of everything above.
const std::array<VuDisasmPrinter, 64> vu0DisasmUpper = UpperTable<0>();
const std::array<VuDisasmPrinter, 128> vu0DisasmLower = LowerTable<0>();
// Same entries as for unit 0, but instantiated with 1, which selects the other buffer, the wider
// layout and the optional values.
const std::array<VuDisasmPrinter, 64> vu1DisasmUpper = UpperTable<1>();
const std::array<VuDisasmPrinter, 128> vu1DisasmLower = LowerTable<1>();
