// The integer instruction forms.

#include "IntegerForms.h"

namespace {
// 0x66 comes first (before 0x0F too) for 16-bit operands, and only then.
__fi void Prefix16(const xOperandWidth& w) {
    if (w.NeedsPrefix16()) xWrite8(0x66);
}

// An immediate (or a shift count) is sized by its memory operand: an untyped, 64- or
// 128-bit operand has no such form, and writing one would drop the immediate or store a
// width nobody asked for. Checked before the first byte is written.
void RequireIntegerWidth(const xIndirectOperand& mem) {
    const s32 size = mem.GetOperandSize();
    if (size != xWidth8 && size != xWidth16 && size != xWidth32)
        throw Exception::InvalidOperand(wxString::Format(
            L"An immediate form needs an 8-, 16- or 32-bit memory operand, not one of %d bytes.",
            (int)size));
}

// op + w for byte/full opcode pairs.
__fi u8 ByWidth(u8 opcode, const xOperandWidth& w) {
    // The lowest opcode bit selects the operand size: 0x80 stays 0x80 for 8-bit operands and
    // becomes 0x81 for 16- and 32-bit ones.
    return (u8)(opcode + w.WBit());
}

// The logic mode numbers of xLogic*: 0 AND, 1 OR, 2 XOR, 3 OR.
const xImplGroup1* LogicOp(int mode) {
    static const xImplGroup1* const ops[4] = {&xAND, &xOR, &xXOR, &xOR};
    // An unknown mode gives null, and the xLogic* functions then emit nothing and report no error.
    return mode >= 0 && mode < 4 ? ops[mode] : nullptr;
}

// 0x0F-map instruction with a register-direct ModRM.
void Write0FRegReg(u8 opcode, int reg, int rm) {
    xWrite8(0x0F);
    xWrite8(opcode);
    xEncodeModRmRegReg(reg, rm);
}

void Write0FRegMem(u8 opcode, int reg, const xIndirectOperand& mem) {
    xWrite8(0x0F);
    xWrite8(opcode);
    xEncodeModRmSib(mem, reg);
}
} // namespace

// Tries the encodings from shortest to longest. ADD ecx, 5 becomes 83 C1 05, because the CPU
// sign-extends the byte; ADD ecx, 1000 needs 81 C1 E8 03 00 00. An 8-bit register skips the 0x83
// form, since its immediate is one byte anyway.
void xAluRegImm(const xImplGroup1& op, const xRegOperand& reg, s32 imm) {
    Prefix16(reg);
    if (reg.WBit() && xIsS8(imm)) {
        xWrite8(0x83);
        xEncodeModRmRegReg(op.Op, reg.Id);
        xWrite8((u8)imm);
    } else if (reg.Id == 0) {
        // The accumulator has its own opcode without a ModRM byte: ADD eax, 1000 is 05 E8 03 00
        // 00, one byte less than the general form.
        xWrite8(ByWidth(op.Op * 8 + 4, reg));
        xEmitImmOfWidth(reg, imm);
    } else {
        xWrite8(ByWidth(0x80, reg));
        xEncodeModRmRegReg(op.Op, reg.Id);
        xEmitImmOfWidth(reg, imm);
    }
}

// The destination goes into the rm field and the source into reg. Prefix and opcode size come from
// dst alone, so src must have the same width.
void xAluRegReg(const xImplGroup1& op, const xRegOperand& dst, const xRegOperand& src) {
    Prefix16(dst);
    xWrite8(ByWidth(op.Op * 8, dst));
    xEncodeModRmRegReg(src.Id, dst.Id);
}

void xAluRegMem(const xImplGroup1& op, const xRegOperand& reg, const xIndirectOperand& mem) {
    Prefix16(reg);
    // Adding 2 sets the direction bit, which makes the reg field the destination; xAluMemReg
    // leaves it clear to write to memory.
    xWrite8(ByWidth(op.Op * 8 + 2, reg));
    xEncodeRegMem(reg, mem);
}

void xAluMemReg(const xImplGroup1& op, const xIndirectOperand& mem, const xRegOperand& reg) {
    Prefix16(reg);
    xWrite8(ByWidth(op.Op * 8, reg));
    xEncodeRegMem(reg, mem);
}

void xAluMemImm(const xImplGroup1& op, const xIndirectOperand& mem, s32 imm) {
    RequireIntegerWidth(mem);
    if (mem.GetOperandSize() == 1) {
        xWrite8(0x80);
        xEncodeModRmSib(mem, op.Op);
        xWrite8((u8)imm);
        return;
    }
    Prefix16(mem);
    // The 0x83 form sign-extends its byte to the operand width, so -1 is stored as FF. Otherwise
    // the immediate takes the full operand width, two bytes for a 16-bit operand.
    bool shortImm = xIsS8(imm);
    xWrite8(shortImm ? 0x83 : 0x81);
    xEncodeModRmSib(mem, op.Op);
    if (shortImm)
        xWrite8((u8)imm);
    else
        xEmitImmOfWidth(mem, imm);
}

// Has a fixed length of five bytes with the immediate in the last four, whatever its value;
// xAluRegImm would shorten a small one.
void xAluEaxImm32(const xImplGroup1& op, s32 imm) {
    xWrite8((u8)(op.Op * 8 + 5));
    xWrite32((u32)imm);
}

void xLogicRegImm(int mode, const xRegOperand& reg, s32 imm) {
    if (const xImplGroup1* op = LogicOp(mode)) xAluRegImm(*op, reg, imm);
}
void xLogicRegMem(int mode, const xRegOperand& reg, const xIndirectOperand& mem) {
    if (const xImplGroup1* op = LogicOp(mode)) xAluRegMem(*op, reg, mem);
}
void xLogicMemReg(int mode, const xIndirectOperand& mem, const xRegOperand& reg) {
    if (const xImplGroup1* op = LogicOp(mode)) xAluMemReg(*op, mem, reg);
}
void xLogicMemImm(int mode, const xIndirectOperand& mem, s32 imm) {
    if (const xImplGroup1* op = LogicOp(mode)) xAluMemImm(*op, mem, imm);
}

void xShiftRegImm(const xImplShift& op, const xRegOperand& reg, u8 count) {
    // Emitting nothing matches the CPU, where a shift by zero changes neither the operand nor the
    // flags.
    if (count == 0) return;
    Prefix16(reg);
    // A shift by one has its own opcode and no count byte: SHL eax, 1 is D1 E0, while SHL eax, 3
    // is C1 E0 03.
    xWrite8(ByWidth(count == 1 ? 0xD0 : 0xC0, reg));
    xEncodeModRmRegReg(op.Op, reg.Id);
    if (count != 1) xWrite8(count);
}

void xShiftRegCl(const xImplShift& op, const xRegOperand& reg) {
    Prefix16(reg);
    xWrite8(ByWidth(0xD2, reg));
    xEncodeModRmRegReg(op.Op, reg.Id);
}

void xShiftMemImm(const xImplShift& op, const xIndirectOperand& mem, u8 count) {
    // Runs before the zero test, so an operand of unsuitable width throws even when the count
    // would emit nothing.
    RequireIntegerWidth(mem);
    if (count == 0) return;
    Prefix16(mem);
    xWrite8(ByWidth(count == 1 ? 0xD0 : 0xC0, mem));
    xEncodeModRmSib(mem, op.Op);
    if (count != 1) xWrite8(count);
}

// Shifts the memory operand left by one and fills its lowest bit with the top bit of reg. The
// operand size comes from reg, not from mem.
void xShldMemRegImm1(const xIndirectOperand& mem, const xRegOperand& reg) {
    Prefix16(reg);
    Write0FRegMem(0xA4, reg.Id, mem);
    xWrite8(1);
}

void xGroup3Reg(const xImplGroup3& op, const xRegOperand& reg) {
    Prefix16(reg);
    xWrite8(ByWidth(0xF6, reg));
    xEncodeModRmRegReg(op.Op, reg.Id);
}

void xGroup3Mem(const xImplGroup3& op, const xIndirectOperand& mem) {
    Prefix16(mem);
    xWrite8(ByWidth(0xF6, mem));
    xEncodeModRmSib(mem, op.Op);
}

// The wider forms hold the register number in a one-byte opcode, so DEC edx is 4A. These opcodes
// exist only in 32-bit code; in 64-bit mode the same bytes are REX prefixes.
void xIncDecReg(const xImplIncDec& op, const xRegOperand& reg) {
    if (reg.GetOperandSize() == 1) {
        xWrite8(0xFE);
        xEncodeModRmRegReg(op.IsDec, reg.Id);
        return;
    }
    Prefix16(reg);
    xWrite8((u8)((op.IsDec ? 0x48 : 0x40) + reg.Id));
}

// TEST has no sign-extended byte form, so the immediate takes the full operand width: TEST ecx, 1
// is F7 C1 01 00 00 00. The accumulator again saves the ModRM byte.
void xTestRegImm(const xRegOperand& reg, s32 imm) {
    Prefix16(reg);
    if (reg.Id == 0) {
        xWrite8(ByWidth(0xA8, reg));
    } else {
        xWrite8(ByWidth(0xF6, reg));
        xEncodeModRmRegReg(0, reg.Id);
    }
    xEmitImmOfWidth(reg, imm);
}

void xTestMemImm(const xIndirectOperand& mem, s32 imm) {
    RequireIntegerWidth(mem);
    Prefix16(mem);
    xWrite8(ByWidth(0xF6, mem));
    xEncodeModRmSib(mem, 0);
    xEmitImmOfWidth(mem, imm);
}

void xTestRegReg(const xRegister32& a, const xRegister32& b) {
    xWrite8(0x85);
    xEncodeModRmRegReg(a.Id, b.Id);
}

// For a zero source the CPU sets ZF and leaves no defined result in dst, so generated code must
// test for that case.
void xBsrRegReg(const xRegister32& dst, const xRegister32& src) {
    Write0FRegReg(0xBD, dst.Id, src.Id);
}

void xMovRegImm(const xRegOperand& reg, s32 imm) {
    // XOR is shorter than MOV with a zero immediate but overwrites the flags, while the nonzero
    // path keeps them. Do not emit this between a compare and its conditional jump if imm can be
    // 0.
    if (imm == 0) {
        xAluRegReg(xXOR, reg, reg);
        return;
    }
    Prefix16(reg);
    xWrite8((u8)((reg.GetOperandSize() == 1 ? 0xB0 : 0xB8) + reg.Id));
    xEmitImmOfWidth(reg, imm);
}

void xMovRegReg(const xRegister32& dst, const xRegister32& src) {
    if (dst == src) return;
    xWrite8(0x89);
    xEncodeModRmRegReg(src.Id, dst.Id);
}

void xMovRegRegAny(const xRegOperand& dst, const xRegOperand& src) {
    if (dst == src) return;
    Prefix16(dst);
    xWrite8(ByWidth(0x88, dst));
    xEncodeModRmRegReg(src.Id, dst.Id);
}

// Unlike xMovRegImm, a zero is written as an ordinary immediate, so the flags survive for every
// value.
void xMovMemImm(const xIndirectOperand& mem, s32 imm) {
    RequireIntegerWidth(mem);
    Prefix16(mem);
    xWrite8(ByWidth(0xC6, mem));
    xEncodeModRmSib(mem, 0);
    xEmitImmOfWidth(mem, imm);
}

namespace {
// MOV between a register and memory: the five-byte moffs form (opcode moffsOp) when the
// register is the accumulator and the address absolute, else opcode modrmOp with ModRM.
void WriteMovRegMem(u8 moffsOp, u8 modrmOp, const xRegOperand& reg, const xIndirectOperand& mem) {
    Prefix16(reg);
    // The moffs form has no ModRM byte: loading eax from an absolute address takes A1 and four
    // address bytes, against six bytes for 8B 05 and the address.
    if (reg.Id == 0 && mem.IsAbsolute()) {
        xWrite8(ByWidth(moffsOp, reg));
        xWrite32((u32)mem.Displacement);
        return;
    }
    xWrite8(ByWidth(modrmOp, reg));
    xEncodeRegMem(reg, mem);
}
} // namespace

void xMovRegToMem(const xIndirectOperand& mem, const xRegOperand& reg) {
    WriteMovRegMem(0xA2, 0x88, reg, mem);
}

void xMovMemToReg(const xRegOperand& reg, const xIndirectOperand& mem) {
    WriteMovRegMem(0xA0, 0x8A, reg, mem);
}

void xMovExtendReg16(const xImplMovExtend& op, const xRegister32& dst, const xRegister16& src) {
    // IsSigned counts as 0 or 1 here: 0xB7 zero-extends and 0xBF sign-extends.
    Write0FRegReg((u8)(0xB7 + 8 * op.IsSigned), dst.Id, src.Id);
}

void xMovExtendReg8(const xImplMovExtend& op, const xRegOperand& dst, const xRegister8& src) {
    // The prefix follows the destination, since the opcode already fixes the source at one byte:
    // zero-extending cl into ax is 66 0F B6 C1.
    Prefix16(dst);
    Write0FRegReg((u8)(0xB6 + 8 * op.IsSigned), dst.Id, src.Id);
}

void xMovExtendMem16(const xImplMovExtend& op, const xRegister32& dst,
                     const xIndirectOperand& mem) {
    Write0FRegMem((u8)(0xB7 + 8 * op.IsSigned), dst.Id, mem);
}

void xMovExtendMem8(const xImplMovExtend& op, const xRegOperand& dst, const xIndirectOperand& mem) {
    Prefix16(dst);
    Write0FRegMem((u8)(0xB6 + 8 * op.IsSigned), dst.Id, mem);
}

// Writes only the 8-bit register; the other bits of the full register keep their old value, so
// clear or extend it before using all 32 bits.
void xSetccReg(xCondition cc, const xRegister8& reg) {
    Write0FRegReg((u8)(0x90 | cc), 0, reg.Id);
}

// The CPU reads the memory operand even when the condition is false, so the address must be
// readable either way.
void xCmovccRegMem(xCondition cc, const xRegister32& reg, const xIndirectOperand& mem) {
    Write0FRegMem((u8)(0x40 | cc), reg.Id, mem);
}

void xCmoveRegReg(const xRegister32& dst, const xRegister32& src) {
    Write0FRegReg(0x44, dst.Id, src.Id);
}

// Overwrites eax and, through SAR, the flags, so neither may hold a value still needed. CWDE
// widens AX so that the 32-bit store writes FFFFFFFF or 0.
void xStoreSignFlagMask(const xIndirectOperand& mem) {
    xWrite8(0x9F);              // LAHF: SF lands in bit 15 of AX
    xShiftRegImm(xSAR, ax, 15); // AX = SF ? -1 : 0
    xWrite8(0x98);              // CWDE
    xMovRegToMem(mem, eax);
}

// The register number is part of the opcode, so one byte suffices: PUSH ebp is 55 and POP ebp is
// 5D.
void xPushReg(const xRegister32& reg) {
    xWrite8((u8)(0x50 + reg.Id));
}
void xPopReg(const xRegister32& reg) {
    xWrite8((u8)(0x58 + reg.Id));
}
void xRet() {
    xWrite8(0xC3);
}
