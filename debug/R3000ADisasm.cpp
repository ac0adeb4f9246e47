// IOP instruction lines: the head "pc word:", the name in seven columns and a comma, then
// per operand a blank and the element (value and name, immediate, target) and a comma.

#include "R3000ADisasm.h"

#include "DisasmLine.h"
#include "DisasmNames.h"

#include "IopCore.h"

char iopDisasmLine[1024];

namespace {

u32 Rs(u32 c) {
    return (c >> 21) & 0x1F;
}
u32 Rt(u32 c) {
    return (c >> 16) & 0x1F;
}
u32 Rd(u32 c) {
    return (c >> 11) & 0x1F;
}
u32 Sa(u32 c) {
    return (c >> 6) & 0x1F;
}
u32 Imm(u32 c) {
    return c & 0xFFFF;
}
// The offset counts words from the delay slot at pc + 4. It is sign-extended before the shift and
// the sum wraps as u32: an offset of 0xFFFF at pc 0x1000 gives 0x1004 + 0xFFFFFFFC = 0x1000.
u32 BranchTarget(u32 c, u32 pc) {
    return pc + 4 + ((u32)(s32)(s16)(c & 0xFFFF) << 2);
}
// The 26-bit field supplies bits 2-27 and pc the top four: field 0x400 at pc 0x80002000 gives
// 0x80001000.
u32 JumpTarget(u32 c, u32 pc) {
    return (pc & 0xF0000000) | ((c & 0x03FFFFFF) << 2);
}

// The head and the name; the line is then extended by the element appenders.
DisasmLine Begin(u32 code, u32 pc, const char* name) {
    // DisasmLine holds a pointer, a size and a length but no text, so the copy returned here goes
    // on writing into iopDisasmLine behind the head.
    DisasmLine line(iopDisasmLine, sizeof(iopDisasmLine));
    line.Append("%8.8lx %8.8lx:", (unsigned long)pc, (unsigned long)code);
    // Seven columns is a minimum: "LB" gets five blanks, while "*** Bad OP ***" is printed whole
    // and moves the comma to the right.
    line.Append(" %-7s,", name);
    return line;
}

// The value is the one held while the line is built, so a destination register shows its old
// content if the instruction has not run yet.
void Reg(DisasmLine& line, u32 value, const char* name) {
    line.Append(" %8.8lx (%s),", (unsigned long)value, name);
}
void Gpr(DisasmLine& line, u32 n) {
    Reg(line, iopRegs.gpr[n], iopGprNames[n]);
}
void Cop0(DisasmLine& line, u32 n) {
    Reg(line, iopRegs.cp0[n], iopCop0Names[n]);
}
// Imm does not sign-extend, so the field 0xFFFF prints as "ffff (65535)".
void Immediate(DisasmLine& line, u32 code) {
    line.Append(" %4.4lx (%ld),", (unsigned long)Imm(code), (long)Imm(code));
}
void ShiftAmount(DisasmLine& line, u32 code) {
    line.Append(" %2.2lx (%ld),", (unsigned long)Sa(code), (long)Sa(code));
}
// Prints the offset, then the base register's value and name, as in "0010 (80001000 (sp))". The
// two are not added, so no effective address appears.
void Memory(DisasmLine& line, u32 code) {
    line.Append(" %4.4lx (%8.8lx (%s)),", (unsigned long)Imm(code),
                (unsigned long)iopRegs.gpr[Rs(code)], iopGprNames[Rs(code)]);
}
void Target(DisasmLine& line, u32 target) {
    line.Append(" %8.8lx,", (unsigned long)target);
}

} // namespace

// Defines one printer. #NAME turns the mnemonic into the printed string, and the other arguments
// are the statements that append the operands, in printing order. They may be left out, as in
// IOP(NOP), which leaves an empty statement; the cast to void marks line as used for such bodies.
#define IOP(NAME, ...)                                                                             \
    static const char* iopDisasm_##NAME(u32 code, u32 pc) {                                        \
        DisasmLine line = Begin(code, pc, #NAME);                                                  \
        (void)line;                                                                                \
        __VA_ARGS__;                                                                               \
        return iopDisasmLine;                                                                      \
    }

// clang-format off
#define THREE(NAME) IOP(NAME, Gpr(line, Rd(code)); Gpr(line, Rs(code)); Gpr(line, Rt(code)))
// The destination comes first, then the sources. The shifts below print rt, the value shifted,
// before their count, and JAL adds register 31 because it receives the return address.
THREE(ADD) THREE(ADDU) THREE(SUB) THREE(SUBU) THREE(AND) THREE(OR) THREE(XOR) THREE(NOR)
THREE(SLT) THREE(SLTU)
#undef THREE
#define IMMEDIATE(NAME) IOP(NAME, Gpr(line, Rt(code)); Gpr(line, Rs(code)); Immediate(line, code))
IMMEDIATE(ADDI) IMMEDIATE(ADDIU) IMMEDIATE(SLTI) IMMEDIATE(SLTIU) IMMEDIATE(ANDI) IMMEDIATE(ORI)
IMMEDIATE(XORI)
#undef IMMEDIATE
IOP(LUI, Gpr(line, Rt(code)); Immediate(line, code))
#define SHIFT(NAME) IOP(NAME, Gpr(line, Rd(code)); Gpr(line, Rt(code)); ShiftAmount(line, code))
SHIFT(SLL) SHIFT(SRL) SHIFT(SRA)
#undef SHIFT
#define SHIFTV(NAME) IOP(NAME, Gpr(line, Rd(code)); Gpr(line, Rt(code)); Gpr(line, Rs(code)))
SHIFTV(SLLV) SHIFTV(SRLV) SHIFTV(SRAV)
#undef SHIFTV
#define MULDIV(NAME) IOP(NAME, Gpr(line, Rs(code)); Gpr(line, Rt(code)))
MULDIV(MULT) MULDIV(MULTU) MULDIV(DIV) MULDIV(DIVU)
#undef MULDIV
IOP(MFHI, Gpr(line, Rd(code)); Reg(line, iopRegs.hi, "hi"))
IOP(MFLO, Gpr(line, Rd(code)); Reg(line, iopRegs.lo, "lo"))
IOP(MTHI, Reg(line, iopRegs.hi, "hi"); Gpr(line, Rs(code)))
IOP(MTLO, Reg(line, iopRegs.lo, "lo"); Gpr(line, Rs(code)))
#define MEM(NAME) IOP(NAME, Gpr(line, Rt(code)); Memory(line, code))
MEM(LB) MEM(LBU) MEM(LH) MEM(LHU) MEM(LW) MEM(LWL) MEM(LWR) MEM(SB) MEM(SH) MEM(SW) MEM(SWL)
MEM(SWR) MEM(LWC2) MEM(SWC2)
#undef MEM
IOP(BEQ, Gpr(line, Rs(code)); Gpr(line, Rt(code)); Target(line, BranchTarget(code, pc)))
IOP(BNE, Gpr(line, Rs(code)); Gpr(line, Rt(code)); Target(line, BranchTarget(code, pc)))
#define BRANCH1(NAME) IOP(NAME, Gpr(line, Rs(code)); Target(line, BranchTarget(code, pc)))
BRANCH1(BLEZ) BRANCH1(BGTZ) BRANCH1(BLTZ) BRANCH1(BGEZ) BRANCH1(BLTZAL) BRANCH1(BGEZAL)
#undef BRANCH1
IOP(J, Target(line, JumpTarget(code, pc)))
IOP(JAL, Target(line, JumpTarget(code, pc)); Gpr(line, 31))
IOP(JR, Gpr(line, Rs(code)))
IOP(JALR, Gpr(line, Rs(code)); Gpr(line, Rd(code)))
IOP(MFC0, Gpr(line, Rt(code)); Cop0(line, Rd(code)))
IOP(CFC0, Gpr(line, Rt(code)); Cop0(line, Rd(code)))
IOP(MTC0, Cop0(line, Rd(code)); Gpr(line, Rt(code)))
IOP(CTC0, Cop0(line, Rd(code)); Gpr(line, Rt(code)))
IOP(MFC2, Gpr(line, Rt(code)))
IOP(CFC2, Gpr(line, Rt(code)))
IOP(MTC2) IOP(CTC2) IOP(SYSCALL) IOP(BREAK) IOP(RFE) IOP(NOP)
IOP(RTPS) IOP(NCLIP) IOP(OP) IOP(DPCS) IOP(INTPL) IOP(MVMVA) IOP(NCDS) IOP(CDP) IOP(NCDT)
IOP(NCCS) IOP(CC) IOP(NCS) IOP(NCT) IOP(SQR) IOP(DCPL) IOP(DPCT) IOP(AVSZ3) IOP(AVSZ4)
IOP(RTPT) IOP(GPF) IOP(GPL) IOP(NCCT)
// clang-format on

#undef IOP

    // The word 0 is the no-operation; every other word of that slot is a shift.
    static const char* iopDisasm_SLL_NOP(u32 code, u32 pc) {
    // The whole word is tested, not just the destination: 0x00000040 shifts r0 by 1 and still
    // prints as SLL.
    return code == 0 ? iopDisasm_NOP(code, pc) : iopDisasm_SLL(code, pc);
}

const char* iopDisasm_BadOp(u32 code, u32 pc) {
    // The returned DisasmLine can be dropped because the text is already in the buffer.
    Begin(code, pc, "*** Bad OP ***");
    return iopDisasmLine;
}

// Second dispatch step, after the main table has chosen by bits 26-31. The mask keeps the index
// inside the 64 entries, and unassigned ones hold iopDisasm_BadOp, so every word finds a printer.
const char* iopDisasm_SPECIAL(u32 code, u32 pc) {
    return iopDisasmSpecialTable[code & 0x3F](code, pc);
}
const char* iopDisasm_REGIMM(u32 code, u32 pc) {
    return iopDisasmRegimmTable[Rt(code)](code, pc);
}
// Only rs is looked at, so a word with rs 16 prints as RFE whatever its low bits are.
const char* iopDisasm_COP0(u32 code, u32 pc) {
    return iopDisasmCop0Table[Rs(code)](code, pc);
}
// Function 0 is the group of register moves and leads on to a third table, indexed by rs. The word
// 0x48000000 takes main entry 18, entry 0 here and move entry 0, and prints MFC2.
const char* iopDisasm_COP2(u32 code, u32 pc) {
    return iopDisasmCop2Table[code & 0x3F](code, pc);
}
const char* iopDisasm_COP2_MOVE(u32 code, u32 pc) {
    return iopDisasmCop2MoveTable[Rs(code)](code, pc);
}

// Short forms that keep the grids below readable by position: B fills an encoding without an
// instruction, and P(ADD) pastes to iopDisasm_ADD.
#define B iopDisasm_BadOp
#define P(name) iopDisasm_##name

// clang-format off
const IopDisasmPrinter iopDisasmMainTable[64] = {
    P(SPECIAL), P(REGIMM), P(J), P(JAL), P(BEQ), P(BNE), P(BLEZ), P(BGTZ),
    P(ADDI), P(ADDIU), P(SLTI), P(SLTIU), P(ANDI), P(ORI), P(XORI), P(LUI),
    P(COP0), B, P(COP2), B, B, B, B, B,
    B, B, B, B, B, B, B, B,
    P(LB), P(LH), P(LWL), P(LW), P(LBU), P(LHU), P(LWR), B,
    P(SB), P(SH), P(SWL), P(SW), B, B, P(SWR), B,
    B, B, P(LWC2), B, B, B, B, B,
    B, B, P(SWC2), B, B, B, B, B};

// With eight entries a row, the upper three bits of the function code give the row and the lower
// three the column: ADDU, 0x21, is row 4, column 1, both counted from 0.
const IopDisasmPrinter iopDisasmSpecialTable[64] = {
    P(SLL_NOP), B, P(SRL), P(SRA), P(SLLV), B, P(SRLV), P(SRAV),
    P(JR), P(JALR), B, B, P(SYSCALL), P(BREAK), B, B,
    P(MFHI), P(MTHI), P(MFLO), P(MTLO), B, B, B, B,
    P(MULT), P(MULTU), P(DIV), P(DIVU), B, B, B, B,
    P(ADD), P(ADDU), P(SUB), P(SUBU), P(AND), P(OR), P(XOR), P(NOR),
    B, B, P(SLT), P(SLTU), B, B, B, B,
    B, B, B, B, B, B, B, B,
    B, B, B, B, B, B, B, B};

const IopDisasmPrinter iopDisasmRegimmTable[32] = {
    P(BLTZ), P(BGEZ), B, B, B, B, B, B, B, B, B, B, B, B, B, B,
    P(BLTZAL), P(BGEZAL), B, B, B, B, B, B, B, B, B, B, B, B, B, B};

const IopDisasmPrinter iopDisasmCop0Table[32] = {
    P(MFC0), B, P(CFC0), B, P(MTC0), B, P(CTC0), B, B, B, B, B, B, B, B, B,
    P(RFE), B, B, B, B, B, B, B, B, B, B, B, B, B, B, B};

const IopDisasmPrinter iopDisasmCop2Table[64] = {
    P(COP2_MOVE), P(RTPS), B, B, B, B, P(NCLIP), B,
    B, B, B, B, P(OP), B, B, B,
    P(DPCS), P(INTPL), P(MVMVA), P(NCDS), P(CDP), B, P(NCDT), B,
    B, B, B, P(NCCS), P(CC), B, P(NCS), B,
    P(NCT), B, B, B, B, B, B, B,
    P(SQR), P(DCPL), P(DPCT), B, B, P(AVSZ3), P(AVSZ4), B,
    P(RTPT), B, B, B, B, B, B, B,
    B, B, B, B, B, P(GPF), P(GPL), P(NCCT)};

const IopDisasmPrinter iopDisasmCop2MoveTable[32] = {
    P(MFC2), B, P(CFC2), B, P(MTC2), B, P(CTC2), B, B, B, B, B, B, B, B, B,
    B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B};
// clang-format on

#undef P
#undef B
