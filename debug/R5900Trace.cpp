// Trace lines of R5900 instructions: "(code) MNEMONIC\t" followed by one element per
// operand, each the live value of what the operand names and the name in parentheses,
// each closed by a comma with nothing between elements.

#include "R5900Trace.h"

#include "DisasmNames.h"
#include "DisasmSymbols.h"
#include "DisasmTable.h"
#include "DisasmVuRegs.h"

#include "FPU.h"
#include "R5900.h"

#include "Utilities/StringFormat.h"

namespace {

// Turns one R5900 instruction word into a line of text that shows its operands with the register
// contents of the moment. A call enters at eeTraceOpcodeTable and passes through up to three
// sub-dispatchers, each of which picks its next table with another field of the same word, until a
// printer is reached. The printer starts the line through Head, which empties the string; the
// element helpers after it only append, so Head has to come first. Values are read from eeRegs,
// fpuRegs and the accessors for VU unit 0. Branch targets are computed from eeRegs.pc, which must
// hold the address of the traced instruction.
const char* const componentNames[4] = {"x", "y", "z", "w"};

// ---- fields ----

u32 Rs(u32 c) {
    // In the MIPS layout rs sits in bits 21-25, rt in bits 16-20 and rd in bits 11-15, so the word
    // 00851021 yields rs 4, rt 5 and rd 2. These helpers return register numbers, not contents.
    return EeField::Rs(c);
}
u32 Rt(u32 c) {
    return EeField::Rt(c);
}
u32 Rd(u32 c) {
    return EeField::Rd(c);
}
// FPU and VU operations: ft bits 16-20, fs bits 11-15, fd bits 6-10.
u32 Ft(u32 c) {
    // ft is read with the rt accessor because both occupy the same bits: the FPU word 46020800
    // gives ft 2.
    return EeField::Rt(c);
}
u32 Fs(u32 c) {
    // fs lies where integer instructions keep rd, yet it is a source: 46020800 gives fs 1.
    return EeField::Rd(c);
}
u32 Fd(u32 c) {
    // fd shares its bits with the shift amount. Here they are a register number, in Shift they are
    // a count, so the two helpers are not interchangeable in meaning.
    return EeField::Sa(c);
}

// ---- line head ----

void Head(std::string& out, u32 code, const char* mnemonic) {
    // The string may still hold the line of an earlier call, and everything after this point
    // appends.
    out.clear();
    // Gives a usual line its space in one allocation. It is no limit: a line with three VU vectors
    // grows past it.
    out.reserve(96);
    // The mnemonic is padded to seven characters but not cut. ADDU gets three blanks before the
    // tab, while VCALLMSR, with eight letters, pushes the tab one column on.
    StdStringAppendFormat(out, "(%8.8x) %-7s\t", code, mnemonic);
}

// ---- operand elements ----

const u128& Gpr(u32 f) {
    // A reference to the live register, taken without a range check. f must be below 32, which
    // holds for a number from a 5-bit field.
    return eeRegs.GPR.r[f];
}
// Prints the low 64 bits as two words, the more significant first, so a register holding 1 reads
// 00000000_00000001. A destination operand shows what the register holds at the time of the call,
// not the result the instruction is going to produce.
void G64(std::string& out, u32 f) {
    StdStringAppendFormat(out, "%8.8x_%8.8x (%s),", Gpr(f)._u32[1], Gpr(f)._u32[0],
                          eeTraceGprNames[f]);
}
// The quadword form, for instructions that work on all 128 bits, such as LQ, SQ and POR. Word 3
// goes first so that the text reads as one long hexadecimal number.
void G128(std::string& out, u32 f) {
    StdStringAppendFormat(out, "%8.8x_%8.8x_%8.8x_%8.8x (%s),", Gpr(f)._u32[3], Gpr(f)._u32[2],
                          Gpr(f)._u32[1], Gpr(f)._u32[0], eeTraceGprNames[f]);
}
// Words 3 and 2 only. PEXTUH and PEXTUW take their source elements from the upper half, so that
// half is what their lines show; PEXTLH and PEXTLW use G64 for the lower one.
void G64hi(std::string& out, u32 f) {
    StdStringAppendFormat(out, "%8.8x_%8.8x (%s),", Gpr(f)._u32[3], Gpr(f)._u32[2],
                          eeTraceGprNames[f]);
}
// Low word only, for operands of which the instruction uses 32 bits, such as both sources of ADDU
// or the count register of DSLLV. Whatever the upper words hold does not appear in the line.
void G32(std::string& out, u32 f) {
    StdStringAppendFormat(out, "%8.8x (%s),", Gpr(f)._u32[0], eeTraceGprNames[f]);
}
// Shows words 1 and 0 of HI. The upper half, which belongs to the second multiply and divide
// pipeline, is not printed here, and Lo64 treats LO in the same way.
void Hi64(std::string& out) {
    StdStringAppendFormat(out, "%8.8x_%8.8x (%s),", eeRegs.HI._u32[1], eeRegs.HI._u32[0],
                          eeTraceMiscNames[EeTraceMisc::Hi]);
}
void Lo64(std::string& out) {
    StdStringAppendFormat(out, "%8.8x_%8.8x (%s),", eeRegs.LO._u32[1], eeRegs.LO._u32[0],
                          eeTraceMiscNames[EeTraceMisc::Lo]);
}
// Both forms come from ImmU, not from the Imm that BranchTarget uses, so hexadecimal and decimal
// show the same number: a field of 0010 prints as "0010 (16),".
void Imm16(std::string& out, u32 code) {
    StdStringAppendFormat(out, "%4.4x (%d),", EeField::ImmU(code), EeField::ImmU(code));
}
void Shift(std::string& out, u32 code, u32 add) {
    // The instructions ending in 32 encode only the part of the count above 32, so their printers
    // pass 32 as add. DSLL32 with a field of 4 shifts by 36 and prints "24 (36),".
    const u32 sa = EeField::Sa(code) + add;
    StdStringAppendFormat(out, "%2.2x (%d),", sa, sa);
}
// Offset and base are shown side by side and not added up. For the LW word 8FA40010 the element is
// 0010 followed by the low word and the name of register 29; the reader forms the address from the
// two.
void Offset(std::string& out, u32 code) {
    StdStringAppendFormat(out, "%4.4x (%8.8x (%s)),", EeField::ImmU(code), Gpr(Rs(code))._u32[0],
                          eeTraceGprNames[Rs(code)]);
}
// The offset counts instructions from the one after the branch, hence the 4 and the shift by two.
// With pc 00100000 an Imm of 3 gives 00100010, and an Imm of -1 gives 00100000, the branch itself.
// The cast to u32 comes before the shift so that a negative offset is shifted and added as an
// unsigned number that wraps.
u32 BranchTarget(u32 code) {
    return eeRegs.pc + 4 + ((u32)EeField::Imm(code) << 2);
}
// The target field holds a word index within a 256 MB region, and the top four bits are taken from
// pc. With pc 80001000 a field of 40000 hex becomes 00100000 after the shift, and the target is
// 80100000.
u32 JumpTarget(u32 code) {
    return (eeRegs.pc & 0xF0000000) | (EeField::Target(code) << 2);
}
void Address(std::string& out, u32 address) {
    StdStringAppendFormat(out, "%8.8x,", address);
}
// The sa register is a piece of processor state used by MFSA and MTSA, unrelated to the sa field
// that Shift decodes. It is printed bare, without a name in parentheses.
void SaReg(std::string& out) {
    StdStringAppendFormat(out, "%8.8x,", eeRegs.sa);
}
// The mask lets bits 6-29 through, but bits 26-29 belong to the opcode, which is 0 for every word
// that reaches SYSCALL. What is left is the 20-bit code field: the word 0000010C prints 00000004.
void SysCode(std::string& out, u32 code) {
    StdStringAppendFormat(out, "%8.8x,", (code >> 6) & 0xFFFFFF);
}
// The register is shown as a float whatever its bits mean. After CVTWs it holds an integer, so an
// integer 1 prints as 0.000000. The name is found at Fpr + f, which requires the 32 FPU names to
// be consecutive in the table.
void F(std::string& out, u32 f) {
    StdStringAppendFormat(out, "%f (%s),", (double)fpuRegs.fpr[f].f,
                          eeTraceMiscNames[EeTraceMisc::Fpr + f]);
}
// The accumulator has no number in the instruction word, so its label is fixed. MADDs and MSUBs
// list it after fd as a source; the ADDAs group lists it first, as the destination.
void FAcc(std::string& out) {
    StdStringAppendFormat(out, "%f (ACC),", (double)fpuRegs.ACC.f);
}
// f is the whole 5-bit fs field, so both fprc and the names that start at Fcr are indexed with
// numbers from 0 to 31.
void Fcr(std::string& out, u32 f) {
    StdStringAppendFormat(out, "%8.8x (%s),", fpuRegs.fprc[f],
                          eeTraceMiscNames[EeTraceMisc::Fcr + f]);
}
// For MFC0 and MTC0 the rd field names the COP0 register and rt the general one. Their printers
// swap the two elements so that the destination comes first in both lines.
void C0r(std::string& out, u32 f) {
    StdStringAppendFormat(out, "%8.8x (%s),", eeRegs.CP0.r[f],
                          eeTraceMiscNames[EeTraceMisc::Cop0 + f]);
}
// Components are numbered 0 to 3 for x, y, z and w, but the line starts with w, just as G128
// starts with the highest word. The leading 0 in the accessor calls selects VU0, the unit that
// COP2 instructions operate on.
void Vf(std::string& out, u32 f) {
    StdStringAppendFormat(out, "w=%f z=%f y=%f x=%f (%s),", (double)disasmVuVf(0, f, 3),
                          (double)disasmVuVf(0, f, 2), (double)disasmVuVf(0, f, 1),
                          (double)disasmVuVf(0, f, 0), vuVfNames[f]);
}
// ACC goes through an accessor of its own because it is not one of the 32 numbered vector
// registers. The component order is that of Vf.
void VAcc(std::string& out) {
    StdStringAppendFormat(out, "w=%f z=%f y=%f x=%f (ACC),", (double)disasmVuAcc(0, 3),
                          (double)disasmVuAcc(0, 2), (double)disasmVuAcc(0, 1),
                          (double)disasmVuAcc(0, 0));
}
// Shows just the one component that a broadcast multiplies with. VMADDy passes 1, so the element
// starts with "y=" and gives the y value of ft. VADDx and its neighbours print all four components
// of ft through Vf instead.
void VfComponent(std::string& out, u32 f, u32 component) {
    StdStringAppendFormat(out, "%s=%f (%s),", componentNames[component],
                          (double)disasmVuVf(0, f, component), vuVfNames[f]);
}
// CFC2 and CTC2 pass the full five bits of rd. Numbers 0-15 are the integer registers, and those
// from 16 up reach the VU control registers.
void Vi(std::string& out, u32 f) {
    StdStringAppendFormat(out, "%8.8x (%s),", disasmVuVi(0, f), vuViNames[f]);
}
void VuFloat(std::string& out, u32 slot, const char* name) {
    StdStringAppendFormat(out, "%f (%s),", (double)disasmVuViFloat(0, slot), name);
}
void SqrtSource(std::string& out, u32 code) {
    // ftf, bits 23-24, picks the single component of ft that VSQRT reads. In the word 4B0203BD it
    // is 2 and ft is 2, so the line shows the z value of vector register 2.
    const u32 ftf = (code >> 23) & 3;
    StdStringAppendFormat(out, "Q %s=%f (%s),", componentNames[ftf],
                          (double)disasmVuVf(0, Ft(code), ftf), vuVfNames[Ft(code)]);
}

} // namespace

// One printer per mnemonic: the head, then the operand elements in print order.
#define TRACE(NAME, ...)                                                                           \
    static void eeTrace_##NAME(std::string& out, u32 code) {                                       \
        Head(out, code, #NAME);                                                                    \
        __VA_ARGS__;                                                                               \
    }

// clang-format off
#define LOAD_STORE(NAME) TRACE(NAME, G64(out, Rt(code)); Offset(out, code))
// Loads and stores share one layout, rt first and the memory operand second, so a store lists its
// source first. rt is shown with 64 bits even for LB or SW; the 128-bit and coprocessor transfers
// have printers of their own below.
LOAD_STORE(LB) LOAD_STORE(LBU) LOAD_STORE(LH) LOAD_STORE(LHU) LOAD_STORE(LW) LOAD_STORE(LWL)
LOAD_STORE(LWR) LOAD_STORE(LWU) LOAD_STORE(LD) LOAD_STORE(LDL) LOAD_STORE(LDR) LOAD_STORE(SB)
LOAD_STORE(SH) LOAD_STORE(SW) LOAD_STORE(SWL) LOAD_STORE(SWR) LOAD_STORE(SD) LOAD_STORE(SDL)
LOAD_STORE(SDR)
#undef LOAD_STORE
TRACE(LQ, G128(out, Rt(code)); Offset(out, code))
TRACE(SQ, G128(out, Rt(code)); Offset(out, code))
TRACE(LQC2, Vf(out, Ft(code)); Offset(out, code))
TRACE(SQC2, Vf(out, Ft(code)); Offset(out, code))
TRACE(LWC1, F(out, Ft(code)); Offset(out, code))
TRACE(SWC1, F(out, Ft(code)); Offset(out, code))

TRACE(ADDI, G64(out, Rt(code)); G32(out, Rs(code)); Imm16(out, code))
TRACE(ADDIU, G64(out, Rt(code)); G32(out, Rs(code)); Imm16(out, code))
#define IMM64(NAME) TRACE(NAME, G64(out, Rt(code)); G64(out, Rs(code)); Imm16(out, code))
IMM64(DADDI) IMM64(DADDIU) IMM64(SLTI) IMM64(SLTIU) IMM64(ANDI) IMM64(ORI) IMM64(XORI)
#undef IMM64
TRACE(LUI, G64(out, Rt(code)); Imm16(out, code))

#define ALU32(NAME) TRACE(NAME, G64(out, Rd(code)); G32(out, Rs(code)); G32(out, Rt(code)))
ALU32(ADD) ALU32(ADDU) ALU32(SUB) ALU32(SUBU)
#undef ALU32
#define ALU64(NAME) TRACE(NAME, G64(out, Rd(code)); G64(out, Rs(code)); G64(out, Rt(code)))
ALU64(DADD) ALU64(DADDU) ALU64(DSUB) ALU64(DSUBU) ALU64(AND) ALU64(OR) ALU64(XOR) ALU64(NOR)
ALU64(SLT) ALU64(SLTU) ALU64(MOVZ) ALU64(MOVN)
#undef ALU64

TRACE(SLL, G64(out, Rd(code)); G32(out, Rt(code)); Shift(out, code, 0))
TRACE(SRL, G64(out, Rd(code)); G32(out, Rt(code)); Shift(out, code, 0))
TRACE(SRA, G64(out, Rd(code)); G32(out, Rt(code)); Shift(out, code, 0))
TRACE(NOP)
#define SHIFT64(NAME, ADD) TRACE(NAME, G64(out, Rd(code)); G64(out, Rt(code)); Shift(out, code, ADD))
SHIFT64(DSLL, 0) SHIFT64(DSRL, 0) SHIFT64(DSRA, 0)
SHIFT64(DSLL32, 32) SHIFT64(DSRL32, 32) SHIFT64(DSRA32, 32)
#undef SHIFT64
TRACE(SLLV, G64(out, Rd(code)); G32(out, Rt(code)); G32(out, Rs(code)))
TRACE(SRLV, G64(out, Rd(code)); G32(out, Rt(code)); G32(out, Rs(code)))
TRACE(SRAV, G64(out, Rd(code)); G32(out, Rt(code)); G32(out, Rs(code)))
TRACE(DSLLV, G64(out, Rd(code)); G64(out, Rt(code)); G32(out, Rs(code)))
TRACE(DSRLV, G64(out, Rd(code)); G64(out, Rt(code)); G32(out, Rs(code)))
TRACE(DSRAV, G64(out, Rd(code)); G64(out, Rt(code)); G32(out, Rs(code)))

TRACE(MULT, G32(out, Rs(code)); G32(out, Rt(code)); G32(out, Rd(code)))
TRACE(MULTU, G32(out, Rs(code)); G32(out, Rt(code)); G32(out, Rd(code)))
TRACE(DIV, G32(out, Rs(code)); G32(out, Rt(code)))
TRACE(DIVU, G32(out, Rs(code)); G32(out, Rt(code)))
TRACE(MFHI, G64(out, Rd(code)); Hi64(out))
TRACE(MFLO, G64(out, Rd(code)); Lo64(out))
TRACE(MTHI, Hi64(out); G64(out, Rs(code)))
TRACE(MTLO, Lo64(out); G64(out, Rs(code)))
TRACE(MFSA, G64(out, Rd(code)); SaReg(out))
TRACE(MTSA, G64(out, Rs(code)); SaReg(out))

#define REG_IMM(NAME) TRACE(NAME, G64(out, Rs(code)); Imm16(out, code))
REG_IMM(MTSAB) REG_IMM(MTSAH) REG_IMM(TGEI) REG_IMM(TGEIU) REG_IMM(TLTI) REG_IMM(TLTIU)
REG_IMM(TEQI) REG_IMM(TNEI)
#undef REG_IMM
#define TRAP(NAME) TRACE(NAME, G64(out, Rs(code)); G64(out, Rt(code)))
TRAP(TGE) TRAP(TGEU) TRAP(TLT) TRAP(TLTU) TRAP(TEQ) TRAP(TNE)
#undef TRAP

#define BRANCH2(NAME) TRACE(NAME, G64(out, Rs(code)); G64(out, Rt(code)); Address(out, BranchTarget(code)))
BRANCH2(BEQ) BRANCH2(BNE) BRANCH2(BEQL) BRANCH2(BNEL)
#undef BRANCH2
#define BRANCH1(NAME) TRACE(NAME, G64(out, Rs(code)); Address(out, BranchTarget(code)))
BRANCH1(BLEZ) BRANCH1(BGTZ) BRANCH1(BLEZL) BRANCH1(BGTZL) BRANCH1(BLTZ) BRANCH1(BGEZ)
BRANCH1(BLTZL) BRANCH1(BGEZL) BRANCH1(BLTZAL) BRANCH1(BGEZAL) BRANCH1(BLTZALL) BRANCH1(BGEZALL)
#undef BRANCH1
#define BRANCH0(NAME) TRACE(NAME, Address(out, BranchTarget(code)))
BRANCH0(BC0F) BRANCH0(BC0T) BRANCH0(BC0FL) BRANCH0(BC0TL)
#undef BRANCH0

TRACE(J, Address(out, JumpTarget(code)); disasmAppendSymbolName(out, JumpTarget(code)))
TRACE(JAL, Address(out, JumpTarget(code));
      StdStringAppendFormat(out, "%8.8x (%s),", Gpr(31)._u32[0], "ra");
      disasmAppendSymbolName(out, JumpTarget(code)))
TRACE(JR, G32(out, Rs(code)); disasmAppendSymbolName(out, Gpr(Rs(code))._u32[0]))
TRACE(JALR, G32(out, Rs(code)); G32(out, Rd(code));
      disasmAppendSymbolName(out, Gpr(Rs(code))._u32[0]))
TRACE(SYSCALL, SysCode(out, code))

TRACE(MFC0, G32(out, Rt(code)); C0r(out, Rd(code)))
TRACE(MTC0, C0r(out, Rd(code)); G32(out, Rt(code)))
TRACE(MFC1, G64(out, Rt(code)); F(out, Fs(code)))
TRACE(MTC1, F(out, Fs(code)); G64(out, Rt(code)))
TRACE(CFC1, G64(out, Rt(code)); Fcr(out, Fs(code)))
TRACE(CTC1, Fcr(out, Fs(code)); G64(out, Rt(code)))

#define FPU3(NAME) TRACE(NAME, F(out, Fd(code)); F(out, Fs(code)); F(out, Ft(code)))
FPU3(ADDs) FPU3(SUBs) FPU3(MULs) FPU3(DIVs) FPU3(MAXs) FPU3(MINs) FPU3(RSQRTs)
#undef FPU3
#define FPU2(NAME) TRACE(NAME, F(out, Fd(code)); F(out, Fs(code)))
FPU2(ABSs) FPU2(MOVs) FPU2(NEGs) FPU2(CVTWs) FPU2(CVTSw)
#undef FPU2
TRACE(SQRTs, F(out, Fd(code)); F(out, Ft(code)))
#define FPUACC(NAME) TRACE(NAME, FAcc(out); F(out, Fs(code)); F(out, Ft(code)))
FPUACC(ADDAs) FPUACC(SUBAs) FPUACC(MULAs) FPUACC(MADDAs) FPUACC(MSUBAs)
#undef FPUACC
TRACE(MADDs, F(out, Fd(code)); FAcc(out); F(out, Fs(code)); F(out, Ft(code)))
TRACE(MSUBs, F(out, Fd(code)); FAcc(out); F(out, Fs(code)); F(out, Ft(code)))
#define FPUCMP(NAME) TRACE(NAME, F(out, Fs(code)); F(out, Ft(code)))
FPUCMP(CFs) FPUCMP(CEQs) FPUCMP(CLTs) FPUCMP(CLEs)
#undef FPUCMP

#define MMI3REGS(NAME) TRACE(NAME, G128(out, Rd(code)); G128(out, Rs(code)); G128(out, Rt(code)))
MMI3REGS(POR) MMI3REGS(PNOR) MMI3REGS(PAND) MMI3REGS(PXOR) MMI3REGS(PCPYLD)
#undef MMI3REGS
TRACE(PCPYUD, G128(out, Rd(code)); G128(out, Rt(code)); G128(out, Rs(code)))
TRACE(PCPYH, G128(out, Rd(code)); G128(out, Rt(code)))
TRACE(PEXTLH, G128(out, Rd(code)); G64(out, Rs(code)); G64(out, Rt(code)))
TRACE(PEXTLW, G128(out, Rd(code)); G64(out, Rs(code)); G64(out, Rt(code)))
TRACE(PEXTUH, G128(out, Rd(code)); G64hi(out, Rs(code)); G64hi(out, Rt(code)))
TRACE(PEXTUW, G128(out, Rd(code)); G64hi(out, Rs(code)); G64hi(out, Rt(code)))

TRACE(CFC2, G32(out, Rt(code)); Vi(out, Rd(code)))
TRACE(CTC2, Vi(out, Rd(code)); G32(out, Rt(code)))
#define VU3(NAME) TRACE(NAME, Vf(out, Fd(code)); Vf(out, Fs(code)); Vf(out, Ft(code)))
VU3(VADDx) VU3(VADDy) VU3(VADDz) VU3(VADDw) VU3(VSUBx) VU3(VSUBy) VU3(VSUBz) VU3(VSUBw)
#undef VU3
TRACE(VADDi, Vf(out, Fd(code)); Vf(out, Fs(code)); VuFloat(out, DisasmVi::I, "I"))
TRACE(VADDq, Vf(out, Fd(code)); Vf(out, Fs(code)); VuFloat(out, DisasmVi::Q, "Q"))
#define VMADD(NAME, C) TRACE(NAME, Vf(out, Fd(code)); VAcc(out); Vf(out, Fs(code)); VfComponent(out, Ft(code), C))
VMADD(VMADDx, 0) VMADD(VMADDy, 1) VMADD(VMADDz, 2) VMADD(VMADDw, 3)
#undef VMADD
#define VMADDA(NAME, C) TRACE(NAME, VAcc(out); Vf(out, Fs(code)); VfComponent(out, Ft(code), C))
VMADDA(VMADDAx, 0) VMADDA(VMADDAy, 1) VMADDA(VMADDAz, 2) VMADDA(VMADDAw, 3) VMADDA(VMULAx, 0)
#undef VMADDA
TRACE(VMOVE, Vf(out, Ft(code)); Vf(out, Fs(code)))
TRACE(VSQRT, SqrtSource(out, code))

// Mnemonic only.
TRACE(BREAK) TRACE(SYNC) TRACE(PREF) TRACE(TLBR) TRACE(TLBWI) TRACE(TLBWR) TRACE(TLBP)
TRACE(ERET) TRACE(EI) TRACE(DI) TRACE(BC1F) TRACE(BC1T) TRACE(BC1FL) TRACE(BC1TL)
TRACE(BC2F) TRACE(BC2T) TRACE(BC2FL) TRACE(BC2TL) TRACE(QMFC2) TRACE(QMTC2)
TRACE(MULT1) TRACE(MULTU1)
// Valid MMI instructions, named rather than reported as bad operations.
TRACE(MADD) TRACE(MADDU) TRACE(MADD1) TRACE(MADDU1) TRACE(PLZCW) TRACE(MFHI1) TRACE(MTHI1)
TRACE(MFLO1) TRACE(MTLO1) TRACE(DIV1) TRACE(DIVU1) TRACE(PMFHL) TRACE(PMTHL) TRACE(PSLLH)
TRACE(PSRLH) TRACE(PSRAH) TRACE(PSLLW) TRACE(PSRLW) TRACE(PSRAW)
TRACE(PADDW) TRACE(PSUBW) TRACE(PCGTW) TRACE(PMAXW) TRACE(PADDH) TRACE(PSUBH) TRACE(PCGTH)
TRACE(PMAXH) TRACE(PADDB) TRACE(PSUBB) TRACE(PCGTB) TRACE(PADDSW) TRACE(PSUBSW) TRACE(PPACW)
TRACE(PADDSH) TRACE(PSUBSH) TRACE(PPACH) TRACE(PADDSB) TRACE(PSUBSB) TRACE(PEXTLB)
TRACE(PPACB) TRACE(PEXT5) TRACE(PPAC5)
TRACE(PABSW) TRACE(PCEQW) TRACE(PMINW) TRACE(PADSBH) TRACE(PABSH) TRACE(PCEQH) TRACE(PMINH)
TRACE(PCEQB) TRACE(PADDUW) TRACE(PSUBUW) TRACE(PADDUH) TRACE(PSUBUH) TRACE(PADDUB)
TRACE(PSUBUB) TRACE(PEXTUB) TRACE(QFSRV)
TRACE(PMADDW) TRACE(PSLLVW) TRACE(PSRLVW) TRACE(PMSUBW) TRACE(PMFHI) TRACE(PMFLO) TRACE(PINTH)
TRACE(PMULTW) TRACE(PDIVW) TRACE(PMADDH) TRACE(PHMADH) TRACE(PMSUBH) TRACE(PHMSBH)
TRACE(PEXEH) TRACE(PREVH) TRACE(PMULTH) TRACE(PDIVBW) TRACE(PEXEW) TRACE(PROT3W)
TRACE(PMADDUW) TRACE(PSRAVW) TRACE(PMTHI) TRACE(PMTLO) TRACE(PINTEH) TRACE(PMULTUW)
TRACE(PDIVUW) TRACE(PEXCH) TRACE(PEXCW)
TRACE(VMSUBx) TRACE(VMSUBy) TRACE(VMSUBz) TRACE(VMSUBw) TRACE(VMAXx) TRACE(VMAXy)
TRACE(VMAXz) TRACE(VMAXw) TRACE(VMINIx) TRACE(VMINIy) TRACE(VMINIz) TRACE(VMINIw)
TRACE(VMULx) TRACE(VMULy) TRACE(VMULz) TRACE(VMULw) TRACE(VMULq) TRACE(VMAXi) TRACE(VMULi)
TRACE(VMINIi) TRACE(VMADDq) TRACE(VMADDi) TRACE(VSUBq) TRACE(VMSUBq) TRACE(VSUBi)
TRACE(VMSUBi) TRACE(VADD) TRACE(VMADD) TRACE(VMUL) TRACE(VMAX) TRACE(VSUB) TRACE(VMSUB)
TRACE(VOPMSUB) TRACE(VMINI) TRACE(VIADD) TRACE(VISUB) TRACE(VIADDI) TRACE(VIAND) TRACE(VIOR)
TRACE(VCALLMS) TRACE(VCALLMSR)
TRACE(VADDAx) TRACE(VADDAy) TRACE(VADDAz) TRACE(VADDAw) TRACE(VSUBAx) TRACE(VSUBAy)
TRACE(VSUBAz) TRACE(VSUBAw) TRACE(VMSUBAx) TRACE(VMSUBAy) TRACE(VMSUBAz) TRACE(VMSUBAw)
TRACE(VITOF0) TRACE(VITOF4) TRACE(VITOF12) TRACE(VITOF15) TRACE(VFTOI0) TRACE(VFTOI4)
TRACE(VFTOI12) TRACE(VFTOI15) TRACE(VMULAy) TRACE(VMULAz) TRACE(VMULAw) TRACE(VADDAq)
TRACE(VMADDAq) TRACE(VADDAi) TRACE(VMADDAi) TRACE(VADDA) TRACE(VMADDA) TRACE(VMULA)
TRACE(VMR32) TRACE(VDIV) TRACE(VRSQRT) TRACE(VWAITQ) TRACE(VRNEXT) TRACE(VRGET) TRACE(VRINIT)
TRACE(VRXOR)
// clang-format on

#undef TRACE

    // CACHE shows its operation field after the mnemonic, in place of the usual tab.
    static void eeTrace_CACHE(std::string& out, u32 code) {
    // This printer bypasses Head, because Head would add the tab, so it has to empty the string
    // itself. Without that the line would be appended to the previous one.
    out.clear();
    out.reserve(96);
    // The rt field is the cache operation here and not a register, so its number is printed
    // directly in hexadecimal and no register is looked up.
    StdStringAppendFormat(out, "(%8.8x) %-7s, %x,", code, "CACHE", Rt(code));
    Offset(out, code);
}

// The word 0 is the no-operation; every other word of that slot is a shift.
static void eeTrace_SLL_NOP(std::string& out, u32 code) {
    // The table entry is chosen by the low six bits alone, so all shifts with function 0 arrive
    // here and the whole word has to be compared. 00021080, for example, shifts register 2 left by
    // 2 and goes to the SLL printer.
    if (code == 0)
        eeTrace_NOP(out, code);
    else
        eeTrace_SLL(out, code);
}

// Serves as the filler handed to every table below, so a call through a slot that has no printer
// still replaces the old line and does not go through a null pointer. The text is longer than the
// seven padded columns and is printed whole.
void eeTrace_Unknown(std::string& out, u32 code) {
    Head(out, code, "*** Bad OP ***");
}

// ---- tables ----

namespace {

// Pastes the common prefix onto the name, so printers and sub-dispatchers can stand in the same
// table; they have the same signature. The sub-dispatchers are defined after the tables, and their
// declarations in the header make it possible to take their addresses here.
#define T(i, name) disasmSlot<EeTracePrinter>(i, eeTrace_##name)

// clang-format off
constexpr std::array<EeTracePrinter, 64> specialTable = disasmBuildTable<64, EeTracePrinter>(eeTrace_Unknown, {
    T(0, SLL_NOP), T(2, SRL), T(3, SRA), T(4, SLLV), T(6, SRLV), T(7, SRAV), T(8, JR),
    T(9, JALR), T(10, MOVZ), T(11, MOVN), T(12, SYSCALL), T(13, BREAK), T(15, SYNC),
    T(16, MFHI), T(17, MTHI), T(18, MFLO), T(19, MTLO), T(20, DSLLV), T(22, DSRLV),
    T(23, DSRAV), T(24, MULT), T(25, MULTU), T(26, DIV), T(27, DIVU), T(32, ADD), T(33, ADDU),
    T(34, SUB), T(35, SUBU), T(36, AND), T(37, OR), T(38, XOR), T(39, NOR), T(40, MFSA),
    T(41, MTSA), T(42, SLT), T(43, SLTU), T(44, DADD), T(45, DADDU), T(46, DSUB),
    // Function 47 is DSUBU (it has been printed "DSDBU").
    T(47, DSUBU), T(48, TGE), T(49, TGEU), T(50, TLT), T(51, TLTU), T(52, TEQ), T(54, TNE),
    T(56, DSLL), T(58, DSRL), T(59, DSRA), T(60, DSLL32), T(62, DSRL32), T(63, DSRA32)});

// Indexed by bits 16-20, the rt field, which in these words selects the operation. Entries 16-19
// are the linking forms of 0-3.
constexpr std::array<EeTracePrinter, 32> regimmTable = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, BLTZ), T(1, BGEZ), T(2, BLTZL), T(3, BGEZL), T(8, TGEI), T(9, TGEIU), T(10, TLTI),
    T(11, TLTIU), T(12, TEQI), T(14, TNEI), T(16, BLTZAL), T(17, BGEZAL), T(18, BLTZALL),
    T(19, BGEZALL), T(24, MTSAB), T(25, MTSAH)});

// Indexed by bits 21-25. Two entries lead on: 8 to the branches, which are told apart by rt, and
// 16 to the operations told apart by the function field.
constexpr std::array<EeTracePrinter, 32> cop0Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, MFC0), T(4, MTC0), T(8, BC0), T(16, C0)});
// Bit 0 of the index is the condition, false or true, and bit 1 marks the likely forms. bc1Table
// and bc2Table follow the same pattern.
constexpr std::array<EeTracePrinter, 32> bc0Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, BC0F), T(1, BC0T), T(2, BC0FL), T(3, BC0TL)});
// Indexed by the six function bits. The instructions have no register operands, so their printers
// consist of the head alone.
constexpr std::array<EeTracePrinter, 64> c0Table = disasmBuildTable<64, EeTracePrinter>(eeTrace_Unknown, {
    T(1, TLBR), T(2, TLBWI), T(6, TLBWR), T(8, TLBP), T(24, ERET), T(56, EI), T(57, DI)});

// Indexed by bits 21-25: the values up to 6 move data between register files, 8 is the branch
// group, and 16 and 20 are the operand formats single and word.
constexpr std::array<EeTracePrinter, 32> cop1Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, MFC1), T(2, CFC1), T(4, MTC1), T(6, CTC1), T(8, BC1), T(16, COP1_S), T(20, COP1_W)});
constexpr std::array<EeTracePrinter, 32> bc1Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, BC1F), T(1, BC1T), T(2, BC1FL), T(3, BC1TL)});
// Indexed by the function bits once the format is known to be single. An FPU instruction added
// here also needs a printer above, as T refers to it by name.
constexpr std::array<EeTracePrinter, 64> cop1STable = disasmBuildTable<64, EeTracePrinter>(eeTrace_Unknown, {
    T(0, ADDs), T(1, SUBs), T(2, MULs), T(3, DIVs), T(4, SQRTs), T(5, ABSs), T(6, MOVs),
    T(7, NEGs), T(22, RSQRTs), T(24, ADDAs), T(25, SUBAs), T(26, MULAs), T(28, MADDs),
    T(29, MSUBs), T(30, MADDAs), T(31, MSUBAs), T(36, CVTWs), T(40, MAXs), T(41, MINs),
    T(48, CFs), T(50, CEQs), T(52, CLTs), T(54, CLEs)});
// Kept apart from cop1STable because the same function number means something else in another
// format. Entry 32 converts a word to single.
constexpr std::array<EeTracePrinter, 64> cop1WTable = disasmBuildTable<64, EeTracePrinter>(eeTrace_Unknown, {T(32, CVTSw)});

// Bit 25 marks a vector operation, and the four bits below it are the component mask. The index
// therefore runs from 16 to 31 with the mask, and all sixteen entries must lead to the same
// dispatcher; with one left out, instructions with that mask would print as bad.
constexpr std::array<EeTracePrinter, 32> cop2Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(1, QMFC2), T(2, CFC2), T(5, QMTC2), T(6, CTC2), T(8, BC2),
    T(16, COP2_SPECIAL1), T(17, COP2_SPECIAL1), T(18, COP2_SPECIAL1), T(19, COP2_SPECIAL1),
    T(20, COP2_SPECIAL1), T(21, COP2_SPECIAL1), T(22, COP2_SPECIAL1), T(23, COP2_SPECIAL1),
    T(24, COP2_SPECIAL1), T(25, COP2_SPECIAL1), T(26, COP2_SPECIAL1), T(27, COP2_SPECIAL1),
    T(28, COP2_SPECIAL1), T(29, COP2_SPECIAL1), T(30, COP2_SPECIAL1), T(31, COP2_SPECIAL1)});
constexpr std::array<EeTracePrinter, 32> bc2Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, BC2F), T(1, BC2T), T(2, BC2FL), T(3, BC2TL)});
// Functions 60-63 all lead to special2Table. Their low two bits are not lost: the next dispatcher
// reads them again as part of its index.
constexpr std::array<EeTracePrinter, 64> special1Table = disasmBuildTable<64, EeTracePrinter>(eeTrace_Unknown, {
    T(0, VADDx), T(1, VADDy), T(2, VADDz), T(3, VADDw), T(4, VSUBx), T(5, VSUBy), T(6, VSUBz),
    T(7, VSUBw), T(8, VMADDx), T(9, VMADDy), T(10, VMADDz), T(11, VMADDw), T(12, VMSUBx),
    T(13, VMSUBy), T(14, VMSUBz), T(15, VMSUBw), T(16, VMAXx), T(17, VMAXy), T(18, VMAXz),
    T(19, VMAXw), T(20, VMINIx), T(21, VMINIy), T(22, VMINIz), T(23, VMINIw), T(24, VMULx),
    T(25, VMULy), T(26, VMULz), T(27, VMULw), T(28, VMULq), T(29, VMAXi), T(30, VMULi),
    T(31, VMINIi), T(32, VADDq), T(33, VMADDq), T(34, VADDi), T(35, VMADDi), T(36, VSUBq),
    T(37, VMSUBq), T(38, VSUBi), T(39, VMSUBi), T(40, VADD), T(41, VMADD), T(42, VMUL),
    T(43, VMAX), T(44, VSUB), T(45, VMSUB), T(46, VOPMSUB), T(47, VMINI), T(48, VIADD),
    T(49, VISUB), T(50, VIADDI), T(52, VIAND), T(53, VIOR), T(56, VCALLMS), T(57, VCALLMSR),
    T(60, COP2_SPECIAL2), T(61, COP2_SPECIAL2), T(62, COP2_SPECIAL2), T(63, COP2_SPECIAL2)});
// 128 entries, since the index joins the five bits 6-10 with the two lowest bits. Each group of
// four shares bits 6-10, so VSQRT at 57 is the value 14 with low bits 1.
constexpr std::array<EeTracePrinter, 128> special2Table = disasmBuildTable<128, EeTracePrinter>(eeTrace_Unknown, {
    T(0, VADDAx), T(1, VADDAy), T(2, VADDAz), T(3, VADDAw), T(4, VSUBAx), T(5, VSUBAy),
    T(6, VSUBAz), T(7, VSUBAw), T(8, VMADDAx), T(9, VMADDAy), T(10, VMADDAz), T(11, VMADDAw),
    T(12, VMSUBAx), T(13, VMSUBAy), T(14, VMSUBAz), T(15, VMSUBAw), T(16, VITOF0),
    T(17, VITOF4), T(18, VITOF12), T(19, VITOF15), T(20, VFTOI0), T(21, VFTOI4),
    T(22, VFTOI12), T(23, VFTOI15), T(24, VMULAx), T(25, VMULAy), T(26, VMULAz),
    T(27, VMULAw), T(32, VADDAq), T(33, VMADDAq), T(34, VADDAi), T(35, VMADDAi), T(40, VADDA),
    T(41, VMADDA), T(42, VMULA), T(48, VMOVE), T(49, VMR32), T(56, VDIV), T(57, VSQRT),
    T(58, VRSQRT), T(59, VWAITQ), T(64, VRNEXT), T(65, VRGET), T(66, VRINIT), T(67, VRXOR)});

// The multiply-adds, pipeline-1 moves and divides, PLZCW, PMFHL, PMTHL and the immediate
// shifts are instructions like the others: they are named, not reported as bad.
constexpr std::array<EeTracePrinter, 64> mmiTable = disasmBuildTable<64, EeTracePrinter>(eeTrace_Unknown, {
    T(0, MADD), T(1, MADDU), T(4, PLZCW), T(8, MMI0), T(9, MMI2), T(16, MFHI1), T(17, MTHI1),
    T(18, MFLO1), T(19, MTLO1), T(24, MULT1), T(25, MULTU1), T(26, DIV1), T(27, DIVU1),
    T(32, MADD1), T(33, MADDU1), T(40, MMI1), T(41, MMI3), T(48, PMFHL), T(49, PMTHL),
    T(52, PSLLH), T(54, PSRLH), T(55, PSRAH), T(60, PSLLW), T(62, PSRLW), T(63, PSRAW)});
// Functions 30 and 31 are PEXT5 and PPAC5 (they have been printed "PEXTS" and "PPACS").
constexpr std::array<EeTracePrinter, 32> mmi0Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, PADDW), T(1, PSUBW), T(2, PCGTW), T(3, PMAXW), T(4, PADDH), T(5, PSUBH), T(6, PCGTH),
    T(7, PMAXH), T(8, PADDB), T(9, PSUBB), T(10, PCGTB), T(16, PADDSW), T(17, PSUBSW),
    T(18, PEXTLW), T(19, PPACW), T(20, PADDSH), T(21, PSUBSH), T(22, PEXTLH), T(23, PPACH),
    T(24, PADDSB), T(25, PSUBSB), T(26, PEXTLB), T(27, PPACB), T(30, PEXT5), T(31, PPAC5)});
// Used for MMI function 40 and indexed by bits 6-10. The upper-half unpacks PEXTUW and PEXTUH
// stand here at 18 and 22, the positions of their lower-half counterparts in mmi0Table.
constexpr std::array<EeTracePrinter, 32> mmi1Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(1, PABSW), T(2, PCEQW), T(3, PMINW), T(4, PADSBH), T(5, PABSH), T(6, PCEQH), T(7, PMINH),
    T(10, PCEQB), T(16, PADDUW), T(17, PSUBUW), T(18, PEXTUW), T(20, PADDUH), T(21, PSUBUH),
    T(22, PEXTUH), T(24, PADDUB), T(25, PSUBUB), T(26, PEXTUB), T(27, QFSRV)});
// Used for MMI function 9 and indexed by bits 6-10, which are a shift count only in other groups.
constexpr std::array<EeTracePrinter, 32> mmi2Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, PMADDW), T(2, PSLLVW), T(3, PSRLVW), T(4, PMSUBW), T(8, PMFHI), T(9, PMFLO),
    T(10, PINTH), T(12, PMULTW), T(13, PDIVW), T(14, PCPYLD), T(16, PMADDH), T(17, PHMADH),
    T(18, PAND), T(19, PXOR), T(20, PMSUBH), T(21, PHMSBH), T(26, PEXEH), T(27, PREVH),
    T(28, PMULTH), T(29, PDIVBW), T(30, PEXEW), T(31, PROT3W)});
// Used for MMI function 41 with the same index. PCPYUD at 14 mirrors PCPYLD in mmi2Table, but its
// printer lists rt before rs.
constexpr std::array<EeTracePrinter, 32> mmi3Table = disasmBuildTable<32, EeTracePrinter>(eeTrace_Unknown, {
    T(0, PMADDUW), T(3, PSRAVW), T(8, PMTHI), T(9, PMTLO), T(10, PINTEH), T(12, PMULTUW),
    T(13, PDIVUW), T(14, PCPYUD), T(18, POR), T(19, PNOR), T(26, PEXCH), T(27, PCPYH),
    T(30, PEXCW)});
// clang-format on

} // namespace

// clang-format off
const std::array<EeTracePrinter, 64> eeTraceOpcodeTable = disasmBuildTable<64, EeTracePrinter>(eeTrace_Unknown, {
    T(0, SPECIAL), T(1, REGIMM), T(2, J), T(3, JAL), T(4, BEQ), T(5, BNE), T(6, BLEZ),
    T(7, BGTZ), T(8, ADDI), T(9, ADDIU), T(10, SLTI), T(11, SLTIU), T(12, ANDI), T(13, ORI),
    T(14, XORI), T(15, LUI), T(16, COP0), T(17, COP1), T(18, COP2), T(20, BEQL), T(21, BNEL),
    T(22, BLEZL), T(23, BGTZL), T(24, DADDI), T(25, DADDIU), T(26, LDL), T(27, LDR), T(28, MMI),
    T(30, LQ), T(31, SQ), T(32, LB), T(33, LH), T(34, LWL), T(35, LW), T(36, LBU), T(37, LHU),
    T(38, LWR), T(39, LWU), T(40, SB), T(41, SH), T(42, SWL), T(43, SW), T(44, SDL), T(45, SDR),
    T(46, SWR), T(47, CACHE), T(49, LWC1), T(51, PREF), T(54, LQC2), T(55, LD), T(57, SWC1),
    T(62, SQC2), T(63, SD)});
// clang-format on

#undef T

// ---- sub-dispatchers ----

void eeTrace_SPECIAL(std::string& out, u32 code) {
    // The function field tells the instructions of opcode 0 apart: 00851021 ends in 21 hex, entry
    // 33, which is ADDU. The mask also keeps the index below 64, and that matters because
    // operator[] of std::array does no checking.
    specialTable[code & 0x3F](out, code);
}
// 04110003 has 17 in bits 16-20 and reaches BGEZAL, whose offset of 3 then goes through
// BranchTarget.
void eeTrace_REGIMM(std::string& out, u32 code) {
    regimmTable[(code >> 16) & 0x1F](out, code);
}
// 42000018, for example, has 16 in bits 21-25 and goes on to eeTrace_C0, where the low six bits,
// 24, select ERET.
void eeTrace_COP0(std::string& out, u32 code) {
    cop0Table[(code >> 21) & 0x1F](out, code);
}
void eeTrace_BC0(std::string& out, u32 code) {
    bc0Table[(code >> 16) & 0x1F](out, code);
}
// Called for the value 16 only, so words with 17-31 in bits 21-25 do not get here but end in the
// filler of cop0Table.
void eeTrace_C0(std::string& out, u32 code) {
    c0Table[code & 0x3F](out, code);
}
// 46020800 has format 16 and is passed to eeTrace_COP1_S; function 0 there gives ADDs with
// registers 0, 1 and 2.
void eeTrace_COP1(std::string& out, u32 code) {
    cop1Table[(code >> 21) & 0x1F](out, code);
}
void eeTrace_BC1(std::string& out, u32 code) {
    bc1Table[(code >> 16) & 0x1F](out, code);
}
void eeTrace_COP1_S(std::string& out, u32 code) {
    cop1STable[code & 0x3F](out, code);
}
void eeTrace_COP1_W(std::string& out, u32 code) {
    cop1WTable[code & 0x3F](out, code);
}
// The word 4B0203BD shows the longest path. Bits 21-25 hold 24, bit 25 plus a mask, which leads to
// eeTrace_COP2_SPECIAL1.
void eeTrace_COP2(std::string& out, u32 code) {
    cop2Table[(code >> 21) & 0x1F](out, code);
}
void eeTrace_BC2(std::string& out, u32 code) {
    bc2Table[(code >> 16) & 0x1F](out, code);
}
// For 4B0203BD the low six bits are 61, one of the four entries that forward once more.
void eeTrace_COP2_SPECIAL1(std::string& out, u32 code) {
    special1Table[code & 0x3F](out, code);
}
// The factor 4 makes room for the two low bits. 4B0203BD has 14 in bits 6-10 and 1 at the bottom,
// so the index is 14 * 4 + 1 = 57, VSQRT. The largest possible index is 127, the last entry of the
// table.
void eeTrace_COP2_SPECIAL2(std::string& out, u32 code) {
    special2Table[((code >> 6) & 0x1F) * 4 + (code & 0x03)](out, code);
}
// 70851389 has function 9 and goes to eeTrace_MMI2, which finds 14 in bits 6-10 and prints PCPYLD
// with registers 2, 4 and 5.
void eeTrace_MMI(std::string& out, u32 code) {
    mmiTable[code & 0x3F](out, code);
}
// The four numbered MMI groups use the same field, bits 6-10, on different tables. A five-bit mask
// fits their 32 entries.
void eeTrace_MMI0(std::string& out, u32 code) {
    mmi0Table[(code >> 6) & 0x1F](out, code);
}
void eeTrace_MMI1(std::string& out, u32 code) {
    mmi1Table[(code >> 6) & 0x1F](out, code);
}
void eeTrace_MMI2(std::string& out, u32 code) {
    mmi2Table[(code >> 6) & 0x1F](out, code);
}
void eeTrace_MMI3(std::string& out, u32 code) {
    mmi3Table[(code >> 6) & 0x1F](out, code);
}
