// The printers of the R5900 opcode records. A printer reads the instruction word once,
// looks its register names up and appends the text in one formatting call. Printers of
// one operand class share one function; each record's printer names its mnemonic.

#include "R5900Disasm.h"

#include "DisasmNames.h"
#include "DisasmSymbols.h"

#include "R5900.h"
#include "R5900OpCodeTables.h"

#include "Utilities/StringFormat.h"

// Branch and jump targets are computed from this address, which the printers here only read. It
// must hold the address of the word in eeRegs.code before such a printer runs, or the printed
// target is off by the difference.
u32 eeDisasmPc = 0;

// Indexed by the sa field of PMFHL and PMTHL. HiLoVariant checks sa against the literal 5, so a
// change in the number of names has to be made there too.
const char* const eeDisasmHiLoVariantNames[5] = {"lw", "uw", "slw", "lh", "sh"};

// Prints the address with or without a symbol: a target of 0x00100000 gives "0x00100000" alone, or
// "main 0x00100000" when a record named main has exactly that address. An address inside a
// function but past its start finds no name.
void eeDisasmAppendTarget(u32 target, std::string& output) {
    if (const char* name = disasmSymbolName(target)) {
        output += name;
        output += ' ';
    }
    StdStringAppendFormat(output, "0x%08X", target);
}

// The offset counts words from the delay slot at eeDisasmPc + 4. It becomes u32 before the shift,
// so the sum wraps modulo 2^32: an Imm of -1 at 0x1000 gives 0x1004 + 0xFFFFFFFC = 0x1000.
void eeDisasmAppendBranchTarget(std::string& output) {
    eeDisasmAppendTarget(eeDisasmPc + 4 + ((u32)EeField::Imm(eeRegs.code) << 2), output);
}

// A jump replaces the low 28 bits of the address and keeps the top four of eeDisasmPc: a target
// field of 0x40000 at 0x00200008 gives 0x00100000.
void eeDisasmAppendJumpTarget(std::string& output) {
    eeDisasmAppendTarget((eeDisasmPc & 0xF0000000) | (EeField::Target(eeRegs.code) << 2), output);
}

namespace {

// The register helpers return pointers into constant tables, so the names need no copying or
// freeing. They rely on EeField to give 0-31, as the tables have no bounds check. The unnamed
// namespace is needed: R3000ADisasm.cpp has helpers with the same names and parameters but another
// return type, and the two sets would clash at link time if they were external.
const char* Rs(u32 code) {
    return eeAsmGprNames[EeField::Rs(code)];
}
const char* Rt(u32 code) {
    return eeAsmGprNames[EeField::Rt(code)];
}
const char* Rd(u32 code) {
    return eeAsmGprNames[EeField::Rd(code)];
}
// FPU operations: fd is the sa field, fs the rd field, ft the rt field.
const char* Fd(u32 code) {
    return eeAsmFprNames[EeField::Sa(code)];
}
const char* Fs(u32 code) {
    return eeAsmFprNames[EeField::Rd(code)];
}
const char* Ft(u32 code) {
    return eeAsmFprNames[EeField::Rt(code)];
}

// ---- operand classes ----

void ThreeRegs(std::string& out, const char* m) {
    // The usual layout is the mnemonic, a tab and the operands with the destination first. The
    // word 0x00851020 has rs 4, rt 5 and rd 2 and prints as "add", a tab and "v0, a0, a1". Like
    // the other classes, this one adds to the end of out and leaves the text before it alone.
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s, %s", m, Rd(c), Rs(c), Rt(c));
}
// Here rt is the value shifted and rs holds the count, so they swap places compared with
// ThreeRegs. A variable shift put in the wrong class would still compile and print its two sources
// the wrong way round.
void ShiftByReg(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s, %s", m, Rd(c), Rt(c), Rs(c));
}
// The sa field is printed as it is encoded. For the forms ending in 32 the real shift is 32 more:
// dsll32 with sa 4 prints 0x04 and shifts by 36.
void ShiftByConst(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s, 0x%02X", m, Rd(c), Rt(c), EeField::Sa(c));
}
// Differs from ShiftByConst only in padding the mnemonic to eight columns before the tab, so
// "psraw" is followed by three blanks. The padding is part of the output text.
void MmiShiftByConst(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%-8s\t%s, %s, 0x%02X", m, Rd(c), Rt(c), EeField::Sa(c));
}
// For instructions that name no general destination: the divisions leave their results in HI and
// LO, and the traps only compare the two registers.
void SourcePair(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Rs(c), Rt(c));
}
// For operations with a single source in rt; the rs field is not shown. DestAndRs is the
// counterpart for a source in rs.
void DestAndRt(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Rd(c), Rt(c));
}
void DestAndRs(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Rd(c), Rs(c));
}
// The source is implied by the mnemonic, such as HI for mfhi, so only rd is printed. SourceOnly
// mirrors this for the moves in the other direction, and also serves jr, whose one operand is the
// address register.
void DestOnly(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s\t%s", m, Rd(eeRegs.code));
}
void SourceOnly(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s\t%s", m, Rs(eeRegs.code));
}
// In this format rt is the destination, so it is printed before rs. The immediate is shown in hex
// with at least four digits and no sign, also for the instructions that treat it as signed.
void Immediate(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s, 0x%04X", m, Rt(c), Rs(c), EeField::ImmU(c));
}
// Prints no rt, because in these encodings that field selects the instruction and is not a
// register.
void RegImmediate(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, 0x%04X", m, Rs(c), EeField::ImmU(c));
}
// TGEIU and TLTIU have always been printed without the blank after the comma.
void RegImmediateTight(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s,0x%04X", m, Rs(c), EeField::ImmU(c));
}
// The rt field numbers a register of the file that rtNames stands for, while the base in rs is a
// general register in every case. With rt 8, lw prints "t0", lwc1 "f08" and lqc2 "vf08". rtNames
// must point to 32 names.
void LoadStoreWith(std::string& out, const char* m, const char* const* rtNames) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, 0x%04X(%s)", m, rtNames[EeField::Rt(c)], EeField::ImmU(c),
                          Rs(c));
}
void LoadStore(std::string& out, const char* m) {
    LoadStoreWith(out, m, eeAsmGprNames);
}
void LoadStoreFpu(std::string& out, const char* m) {
    LoadStoreWith(out, m, eeAsmFprNames);
}
void LoadStoreVu(std::string& out, const char* m) {
    LoadStoreWith(out, m, eeAsmVfNames);
}
// The text is built in two steps: the registers with a trailing comma and blank, then the target.
// The second step reads eeRegs.code again for the offset, so the word must not change in between.
void BranchTwo(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s, ", m, Rs(c), Rt(c));
    eeDisasmAppendBranchTarget(out);
}
// Only rs is compared, against zero, so rt is left out; in forms such as bltz and bgez it selects
// the instruction.
void BranchOne(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s\t%s, ", m, Rs(eeRegs.code));
    eeDisasmAppendBranchTarget(out);
}
// The condition tested belongs to the coprocessor and is named by the mnemonic, so the target is
// the only operand.
void CopBranch(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s\t", m);
    eeDisasmAppendBranchTarget(out);
}
void Jump(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s\t", m);
    eeDisasmAppendJumpTarget(out);
}
// The general register comes first for both directions, so mfc0 and mtc0 differ only in the
// mnemonic: with rt 2 and rd 12 both print "v0, Status". FpuMove and FpuControlMove keep the same
// order.
void Cop0Move(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Rt(c), eeAsmCop0Names[EeField::Rd(c)]);
}
void FpuMove(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Rt(c), Fs(c));
}
// The rd field numbers a control register here, so it goes through eeAsmFcrNames and not through
// Fs: rd 31 prints "fcr31", where FpuMove would print "f31".
void FpuControlMove(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Rt(c), eeAsmFcrNames[EeField::Rd(c)]);
}
void FpuThree(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s, %s", m, Fd(c), Fs(c), Ft(c));
}
// For instructions that write no numbered register: the forms ending in "a" put their result in
// the accumulator, and the compares set the condition flag. No fd is printed for either.
void FpuSourcePair(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Fs(c), Ft(c));
}
void FpuTwo(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Fd(c), Fs(c));
}
// The square root takes its operand from ft, not from fs as the FpuTwo instructions do, so it
// needs a class of its own.
void FpuDestAndFt(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, Fd(c), Ft(c));
}
// The variant names cover sa 0-4; the other sa values have no name, so their number
// stands in its place instead of a read past the table.
void HiLoVariant(std::string& out, const char* m, const char* reg) {
    // With register v0, sa 3 gives "pmfhl.lh" and sa 7 gives "pmfhl.7", each followed by a blank,
    // a tab and "v0". The caller passes the register because the two instructions use different
    // fields for it.
    const u32 sa = EeField::Sa(eeRegs.code);
    if (sa < 5)
        StdStringAppendFormat(out, "%s.%s \t%s", m, eeDisasmHiLoVariantNames[sa], reg);
    else
        StdStringAppendFormat(out, "%s.%u \t%s", m, sa, reg);
}
// Takes the complete output instead of a mnemonic, but has the same parameters as the operand
// classes, so EE_DISASM can use it too. The text is appended as it stands and no field of the word
// is decoded.
void Text(std::string& out, const char* text) {
    out += text;
}

} // namespace

// Defines one printer with external linkage: eeDisasm_NAME hands its output string and the literal
// text to the class function cls. The classes with operands pass that text as a %s argument and
// never as the format. Choosing the wrong cls compiles as well, since they share one signature, so
// the operand order has to be checked against the instruction. Printers whose choice depends on
// field values are written out after the list.
#define EE_DISASM(cls, NAME, text)                                                                 \
    void eeDisasm_##NAME(std::string& output) {                                                    \
        cls(output, text);                                                                         \
    }

// clang-format off
EE_DISASM(ThreeRegs, ADD, "add") EE_DISASM(ThreeRegs, ADDU, "addu")
EE_DISASM(ThreeRegs, SUB, "sub") EE_DISASM(ThreeRegs, SUBU, "subu")
EE_DISASM(ThreeRegs, AND, "and") EE_DISASM(ThreeRegs, OR, "or")
EE_DISASM(ThreeRegs, XOR, "xor") EE_DISASM(ThreeRegs, NOR, "nor")
EE_DISASM(ThreeRegs, SLT, "slt") EE_DISASM(ThreeRegs, SLTU, "sltu")
EE_DISASM(ThreeRegs, DADD, "dadd") EE_DISASM(ThreeRegs, DADDU, "daddu")
EE_DISASM(ThreeRegs, DSUB, "dsub") EE_DISASM(ThreeRegs, DSUBU, "dsubu")
EE_DISASM(ThreeRegs, MOVZ, "movz") EE_DISASM(ThreeRegs, MOVN, "movn")
EE_DISASM(ThreeRegs, MULT, "mult") EE_DISASM(ThreeRegs, MULTU, "multu")
EE_DISASM(ThreeRegs, MULT1, "mult1") EE_DISASM(ThreeRegs, MULTU1, "multu1")
EE_DISASM(ThreeRegs, MADD, "madd") EE_DISASM(ThreeRegs, MADDU, "maddu")
EE_DISASM(ThreeRegs, MADD1, "madd1") EE_DISASM(ThreeRegs, MADDU1, "maddu1")
EE_DISASM(ThreeRegs, PADDB, "paddb") EE_DISASM(ThreeRegs, PADDH, "paddh")
EE_DISASM(ThreeRegs, PADDW, "paddw") EE_DISASM(ThreeRegs, PADDSB, "paddsb")
EE_DISASM(ThreeRegs, PADDSH, "paddsh") EE_DISASM(ThreeRegs, PADDSW, "paddsw")
EE_DISASM(ThreeRegs, PADDUB, "paddub") EE_DISASM(ThreeRegs, PADDUH, "padduh")
EE_DISASM(ThreeRegs, PADDUW, "padduw") EE_DISASM(ThreeRegs, PSUBB, "psubb")
EE_DISASM(ThreeRegs, PSUBH, "psubh") EE_DISASM(ThreeRegs, PSUBW, "psubw")
EE_DISASM(ThreeRegs, PSUBSB, "psubsb") EE_DISASM(ThreeRegs, PSUBSH, "psubsh")
EE_DISASM(ThreeRegs, PSUBSW, "psubsw") EE_DISASM(ThreeRegs, PSUBUB, "psubub")
EE_DISASM(ThreeRegs, PSUBUH, "psubuh") EE_DISASM(ThreeRegs, PSUBUW, "psubuw")
EE_DISASM(ThreeRegs, PCGTB, "pcgtb") EE_DISASM(ThreeRegs, PCGTH, "pcgth")
EE_DISASM(ThreeRegs, PCGTW, "pcgtw") EE_DISASM(ThreeRegs, PCEQB, "pceqb")
EE_DISASM(ThreeRegs, PCEQH, "pceqh") EE_DISASM(ThreeRegs, PCEQW, "pceqw")
EE_DISASM(ThreeRegs, PMAXH, "pmaxh") EE_DISASM(ThreeRegs, PMAXW, "pmaxw")
EE_DISASM(ThreeRegs, PMINH, "pminh") EE_DISASM(ThreeRegs, PMINW, "pminw")
EE_DISASM(ThreeRegs, PADSBH, "padsbh") EE_DISASM(ThreeRegs, PEXTLB, "pextlb")
EE_DISASM(ThreeRegs, PEXTLH, "pextlh") EE_DISASM(ThreeRegs, PEXTLW, "pextlw")
EE_DISASM(ThreeRegs, PEXTUB, "pextub") EE_DISASM(ThreeRegs, PEXTUH, "pextuh")
EE_DISASM(ThreeRegs, PEXTUW, "pextuw") EE_DISASM(ThreeRegs, PPACB, "ppacb")
EE_DISASM(ThreeRegs, PPACH, "ppach") EE_DISASM(ThreeRegs, PPACW, "ppacw")
EE_DISASM(ThreeRegs, PINTH, "pinth") EE_DISASM(ThreeRegs, PINTEH, "pinteh")
EE_DISASM(ThreeRegs, PCPYLD, "pcpyld") EE_DISASM(ThreeRegs, PCPYUD, "pcpyud")
EE_DISASM(ThreeRegs, PAND, "pand") EE_DISASM(ThreeRegs, POR, "por")
EE_DISASM(ThreeRegs, PXOR, "pxor") EE_DISASM(ThreeRegs, PNOR, "pnor")
EE_DISASM(ThreeRegs, PMADDH, "pmaddh") EE_DISASM(ThreeRegs, PMADDW, "pmaddw")
EE_DISASM(ThreeRegs, PMSUBH, "pmsubh") EE_DISASM(ThreeRegs, PMSUBW, "pmsubw")
EE_DISASM(ThreeRegs, PHMADH, "phmadh") EE_DISASM(ThreeRegs, PHMSBH, "phmsbh")
EE_DISASM(ThreeRegs, PMULTH, "pmulth") EE_DISASM(ThreeRegs, PMULTW, "pmultw")
EE_DISASM(ThreeRegs, PMULTUW, "pmultuw") EE_DISASM(ThreeRegs, QFSRV, "qfsrv")
// PMADDUW takes rd, rs, rt like PMADDW, and the variable word shifts take the shift count
// from rs like the other shifts: operands in the order the instructions use them.
EE_DISASM(ThreeRegs, PMADDUW, "pmadduw")
EE_DISASM(ShiftByReg, PSLLVW, "psllvw") EE_DISASM(ShiftByReg, PSRLVW, "psrlvw")

EE_DISASM(ShiftByReg, SLLV, "sllv") EE_DISASM(ShiftByReg, SRLV, "srlv")
EE_DISASM(ShiftByReg, SRAV, "srav") EE_DISASM(ShiftByReg, DSLLV, "dsllv")
EE_DISASM(ShiftByReg, DSRLV, "dsrlv") EE_DISASM(ShiftByReg, DSRAV, "dsrav")
EE_DISASM(ShiftByReg, PSRAVW, "psravw")

EE_DISASM(ShiftByConst, SRL, "srl") EE_DISASM(ShiftByConst, SRA, "sra")
EE_DISASM(ShiftByConst, DSLL, "dsll") EE_DISASM(ShiftByConst, DSRL, "dsrl")
EE_DISASM(ShiftByConst, DSRA, "dsra") EE_DISASM(ShiftByConst, DSLL32, "dsll32")
EE_DISASM(ShiftByConst, DSRL32, "dsrl32") EE_DISASM(ShiftByConst, DSRA32, "dsra32")

EE_DISASM(MmiShiftByConst, PSRAW, "psraw") EE_DISASM(MmiShiftByConst, PSRLW, "psrlw")
EE_DISASM(MmiShiftByConst, PSLLW, "psllw") EE_DISASM(MmiShiftByConst, PSRAH, "psrah")
EE_DISASM(MmiShiftByConst, PSRLH, "psrlh") EE_DISASM(MmiShiftByConst, PSLLH, "psllh")

EE_DISASM(SourcePair, DIV, "div") EE_DISASM(SourcePair, DIVU, "divu")
EE_DISASM(SourcePair, DIV1, "div1") EE_DISASM(SourcePair, DIVU1, "divu1")
EE_DISASM(SourcePair, PDIVW, "pdivw") EE_DISASM(SourcePair, PDIVUW, "pdivuw")
EE_DISASM(SourcePair, PDIVBW, "pdivbw") EE_DISASM(SourcePair, TEQ, "teq")
EE_DISASM(SourcePair, TNE, "tne") EE_DISASM(SourcePair, TGE, "tge")
EE_DISASM(SourcePair, TGEU, "tgeu") EE_DISASM(SourcePair, TLT, "tlt")
EE_DISASM(SourcePair, TLTU, "tltu")

EE_DISASM(DestAndRt, PEXCW, "pexcw") EE_DISASM(DestAndRt, PEXCH, "pexch")
EE_DISASM(DestAndRt, PCPYH, "pcpyh") EE_DISASM(DestAndRt, PEXEW, "pexew")
EE_DISASM(DestAndRt, PROT3W, "prot3w") EE_DISASM(DestAndRt, PREVH, "prevh")
EE_DISASM(DestAndRt, PEXEH, "pexeh") EE_DISASM(DestAndRt, PPAC5, "ppac5")
EE_DISASM(DestAndRt, PEXT5, "pext5") EE_DISASM(DestAndRt, PABSH, "pabsh")
EE_DISASM(DestAndRt, PABSW, "pabsw")

EE_DISASM(DestAndRs, PLZCW, "plzcw")

EE_DISASM(DestOnly, MFHI, "mfhi") EE_DISASM(DestOnly, MFLO, "mflo")
EE_DISASM(DestOnly, MFHI1, "mfhi1") EE_DISASM(DestOnly, MFLO1, "mflo1")
EE_DISASM(DestOnly, PMFHI, "pmfhi") EE_DISASM(DestOnly, PMFLO, "pmflo")
EE_DISASM(DestOnly, MFSA, "mfsa")

EE_DISASM(SourceOnly, MTHI, "mthi") EE_DISASM(SourceOnly, MTLO, "mtlo")
EE_DISASM(SourceOnly, MTHI1, "mthi1") EE_DISASM(SourceOnly, MTLO1, "mtlo1")
EE_DISASM(SourceOnly, PMTHI, "pmthi") EE_DISASM(SourceOnly, PMTLO, "pmtlo")
EE_DISASM(SourceOnly, MTSA, "mtsa") EE_DISASM(SourceOnly, JR, "jr")

EE_DISASM(Immediate, ADDIU, "addiu") EE_DISASM(Immediate, ADDI, "addi")
EE_DISASM(Immediate, SLTI, "slti") EE_DISASM(Immediate, SLTIU, "sltiu")
EE_DISASM(Immediate, ANDI, "andi") EE_DISASM(Immediate, ORI, "ori")
EE_DISASM(Immediate, XORI, "xori") EE_DISASM(Immediate, DADDI, "daddi")
EE_DISASM(Immediate, DADDIU, "daddiu")

EE_DISASM(RegImmediate, TGEI, "tgei") EE_DISASM(RegImmediate, TLTI, "tlti")
EE_DISASM(RegImmediate, TEQI, "teqi") EE_DISASM(RegImmediate, TNEI, "tnei")
EE_DISASM(RegImmediate, MTSAB, "mtsab") EE_DISASM(RegImmediate, MTSAH, "mtsah")
EE_DISASM(RegImmediateTight, TGEIU, "tgeiu") EE_DISASM(RegImmediateTight, TLTIU, "tltiu")

EE_DISASM(LoadStore, LW, "lw") EE_DISASM(LoadStore, LB, "lb")
EE_DISASM(LoadStore, LBU, "lbu") EE_DISASM(LoadStore, LH, "lh")
EE_DISASM(LoadStore, LHU, "lhu") EE_DISASM(LoadStore, LWU, "lwu")
EE_DISASM(LoadStore, LWL, "lwl") EE_DISASM(LoadStore, LWR, "lwr")
EE_DISASM(LoadStore, LD, "ld") EE_DISASM(LoadStore, LDL, "ldl")
EE_DISASM(LoadStore, LDR, "ldr") EE_DISASM(LoadStore, LQ, "lq")
EE_DISASM(LoadStore, SB, "sb") EE_DISASM(LoadStore, SH, "sh")
EE_DISASM(LoadStore, SW, "sw") EE_DISASM(LoadStore, SWL, "swl")
EE_DISASM(LoadStore, SWR, "swr") EE_DISASM(LoadStore, SD, "sd")
EE_DISASM(LoadStore, SDL, "sdl") EE_DISASM(LoadStore, SDR, "sdr")
EE_DISASM(LoadStore, SQ, "sq")
EE_DISASM(LoadStoreFpu, LWC1, "lwc1") EE_DISASM(LoadStoreFpu, SWC1, "swc1")
EE_DISASM(LoadStoreVu, LQC2, "lqc2") EE_DISASM(LoadStoreVu, SQC2, "sqc2")

EE_DISASM(BranchTwo, BEQ, "beq") EE_DISASM(BranchTwo, BNE, "bne")
EE_DISASM(BranchTwo, BEQL, "beql") EE_DISASM(BranchTwo, BNEL, "bnel")

EE_DISASM(BranchOne, BGEZ, "bgez") EE_DISASM(BranchOne, BLEZ, "blez")
EE_DISASM(BranchOne, BGTZ, "bgtz") EE_DISASM(BranchOne, BLEZL, "blezl")
EE_DISASM(BranchOne, BGTZL, "bgtzl") EE_DISASM(BranchOne, BLTZ, "bltz")
EE_DISASM(BranchOne, BLTZL, "bltzl") EE_DISASM(BranchOne, BGEZL, "bgezl")
EE_DISASM(BranchOne, BLTZAL, "bltzal") EE_DISASM(BranchOne, BGEZAL, "bgezal")
EE_DISASM(BranchOne, BLTZALL, "bltzall") EE_DISASM(BranchOne, BGEZALL, "bgezall")

EE_DISASM(CopBranch, BC0F, "bc0f") EE_DISASM(CopBranch, BC0T, "bc0t")
EE_DISASM(CopBranch, BC0FL, "bc0fl") EE_DISASM(CopBranch, BC0TL, "bc0tl")
EE_DISASM(CopBranch, BC1F, "bc1f") EE_DISASM(CopBranch, BC1T, "bc1t")
EE_DISASM(CopBranch, BC1FL, "bc1fl") EE_DISASM(CopBranch, BC1TL, "bc1tl")

EE_DISASM(Jump, J, "j") EE_DISASM(Jump, JAL, "jal")

EE_DISASM(Cop0Move, MFC0, "mfc0") EE_DISASM(Cop0Move, MTC0, "mtc0")
EE_DISASM(FpuMove, MFC1, "mfc1") EE_DISASM(FpuMove, MTC1, "mtc1")
EE_DISASM(FpuControlMove, CFC1, "cfc1") EE_DISASM(FpuControlMove, CTC1, "ctc1")

EE_DISASM(FpuThree, ADD_S, "add.s") EE_DISASM(FpuThree, SUB_S, "sub.s")
EE_DISASM(FpuThree, MUL_S, "mul.s") EE_DISASM(FpuThree, DIV_S, "div.s")
EE_DISASM(FpuThree, MADD_S, "madd.s") EE_DISASM(FpuThree, MSUB_S, "msub.s")
EE_DISASM(FpuThree, MAX_S, "max.s") EE_DISASM(FpuThree, MIN_S, "min.s")
EE_DISASM(FpuThree, RSQRT_S, "rsqrt.s")

EE_DISASM(FpuSourcePair, ADDA_S, "adda.s") EE_DISASM(FpuSourcePair, SUBA_S, "suba.s")
EE_DISASM(FpuSourcePair, MULA_S, "mula.s") EE_DISASM(FpuSourcePair, MADDA_S, "madda.s")
EE_DISASM(FpuSourcePair, MSUBA_S, "msuba.s") EE_DISASM(FpuSourcePair, C_F, "c.f.s")
EE_DISASM(FpuSourcePair, C_EQ, "c.eq.s") EE_DISASM(FpuSourcePair, C_LT, "c.lt.s")
EE_DISASM(FpuSourcePair, C_LE, "c.le.s")

EE_DISASM(FpuTwo, MOV_S, "mov.s") EE_DISASM(FpuTwo, ABS_S, "abs.s")
EE_DISASM(FpuTwo, NEG_S, "neg.s") EE_DISASM(FpuTwo, CVT_S, "cvt.s.w")
EE_DISASM(FpuTwo, CVT_W, "cvt.w.s")
EE_DISASM(FpuDestAndFt, SQRT_S, "sqrt.s")

EE_DISASM(Text, EI, "ei") EE_DISASM(Text, DI, "di")
EE_DISASM(Text, ERET, "eret") EE_DISASM(Text, TLBP, "tlbp")
EE_DISASM(Text, TLBWR, "tlbwr") EE_DISASM(Text, TLBWI, "tlbwi")
EE_DISASM(Text, TLBR, "tlbr") EE_DISASM(Text, SYNC, "SYNC")
EE_DISASM(Text, CACHE, "cache   ---") EE_DISASM(Text, BREAK, "break   ---")
EE_DISASM(Text, SYSCALL, "syscall ---") EE_DISASM(Text, PREF, "pref ---")
EE_DISASM(Text, Unknown, "?????") EE_DISASM(Text, MMI_Unknown, "MMI ??")
EE_DISASM(Text, COP0_Unknown, "COP0 ??") EE_DISASM(Text, COP1_Unknown, "FPU ??")
// clang-format on

#undef EE_DISASM

                                                                                                                                                                                                                                                                                                        void eeDisasm_SLL(
                                                                                                                                                                                                                                                                                                            std::string&
                                                                                                                                                                                                                                                                                                                output) {
    // Only the all-zero word, which encodes sll zero, zero, 0, prints as "nop". Another shift into
    // the zero register keeps its full form: 0x00000040 prints "sll" with "zero, zero, 0x01".
    if (eeRegs.code == 0)
        output += "nop";
    else
        ShiftByConst(output, "sll");
}

void eeDisasm_JALR(std::string& output) {
    const u32 c = eeRegs.code;
    // Register 31 is the usual link register, so it is left out: rs 25 with rd 31 prints just
    // "t9". With rd 2 the link goes elsewhere and both are shown, "v0, t9".
    if (EeField::Rd(c) == 31)
        StdStringAppendFormat(output, "jalr\t%s", Rs(c));
    else
        StdStringAppendFormat(output, "jalr\t%s, %s", Rd(c), Rs(c));
}

// There is no source register to print, so the Immediate class does not fit. The field is shown
// unshifted: 0x0012 stands for the loaded value 0x00120000.
void eeDisasm_LUI(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "lui\t%s, 0x%04X", Rt(c), EeField::ImmU(c));
}

// Reads HI and LO into a general register, so the register shown is the destination, rd.
void eeDisasm_PMFHL(std::string& output) {
    HiLoVariant(output, "pmfhl", Rd(eeRegs.code));
}

// Writes HI and LO from a general register, so the register shown is the source, rs; passing rd as
// in PMFHL would name a field that is not the operand.
void eeDisasm_PMTHL(std::string& output) {
    HiLoVariant(output, "pmthl", Rs(eeRegs.code));
}
