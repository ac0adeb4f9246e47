// The MMX and SSE instruction forms.

#include "SimdForms.h"

// Encodes MMX and SSE instructions byte by byte at the shared write position. Each form emits in
// the order the processor requires: optional prefix, 0x0F, opcode, ModRM with any address bytes,
// then any immediate. Descriptors supply the prefix and opcode, and most of the named forms only
// choose a descriptor or an immediate and pass it to a generic form. The table here expands the
// opcode list into one row per entry, pairing each descriptor with its name and mnemonic.
const SimdOpcodeTableEntry xSimdOpcodeTable[] = {
#define ORLIX_SIMD_ROW(id, mnemonic, prefix, opcode, imm) {#id, mnemonic, {prefix, 0, opcode}, imm},
    ORLIX_SIMD_OPCODES(ORLIX_SIMD_ROW)
#undef ORLIX_SIMD_ROW
};
const u32 xSimdOpcodeTableSize = ArraySize(xSimdOpcodeTable);

namespace {
// 0x0F, then the map byte and the opcode byte of a three-byte opcode, or the opcode byte.
void WriteOpcode(u16 opcode) {
    xWrite8(0x0F);
    xWrite8((u8)opcode);
    // A three-byte opcode keeps its map byte in the low half, so xOpcode3(0x38, 0x25) comes out as
    // 0F 38 25.
    if (xIsThreeByteOpcode(opcode)) xWrite8((u8)(opcode >> 8));
}

void WriteDesc(const SimdOpcodeDesc& desc) {
    // The prefix selects the instruction variant and has to precede 0x0F; 0 means that there is
    // none.
    if (desc.Prefix) xWrite8(desc.Prefix);
    WriteOpcode(desc.Opcode);
}

void Write660F(u8 opcode) {
    WriteDesc({0x66, 0, opcode});
}

// The aligned opcode is taken on the object's word, or for a constant 16-byte aligned
// address; a register-based address is never assumed aligned.
bool UseAlignedMove(const SimdOpcodeDesc& move, const xIndirectOperand& mem) {
    return move.Aligned || (mem.IsAbsolute() && (mem.Displacement & 15) == 0);
}

// A MOVUPS load from the constant address 0x1000 uses 0x28, while one from 0x1008 uses 0x10. A
// descriptor marked Aligned takes the aligned opcode whatever the address, and the processor then
// faults if the address is not a multiple of 16.
void WriteMove(const SimdOpcodeDesc& move, u8 alignedOp, u8 unalignedOp, int reg,
               const xIndirectOperand& mem) {
    WriteDesc({move.Prefix, 0, UseAlignedMove(move, mem) ? alignedOp : unalignedOp});
    xEncodeModRmSib(mem, reg);
}
} // namespace

void xSimdOpRegReg(const SimdOpcodeDesc& desc, const xRegOperand& to, const xRegOperand& from) {
    WriteDesc(desc);
    xEncodeModRmRegReg(to.Id, from.Id);
}

void xSimdOpRegMem(const SimdOpcodeDesc& desc, const xRegOperand& to, const xIndirectOperand& mem) {
    WriteDesc(desc);
    xEncodeRegMem(to, mem);
}

void xSimdOpRegRegImm(const SimdOpcodeDesc& desc, const xRegOperand& to, const xRegOperand& from,
                      u8 imm) {
    xSimdOpRegReg(desc, to, from);
    xWrite8(imm);
}

void xMmxOpRegReg(const SimdOpcodeDesc& desc, const xRegisterMMX& to, const xRegisterMMX& from) {
    // The prefix is left out because 0x66 would make the same opcode work on XMM registers.
    WriteOpcode(desc.Opcode);
    xEncodeModRmRegReg(to.Id, from.Id);
}

void xMmxOpRegMem(const SimdOpcodeDesc& desc, const xRegisterMMX& to, const xIndirectOperand& mem) {
    WriteOpcode(desc.Opcode);
    xEncodeRegMem(to, mem);
}

void xSseOpRegReg(u16 opcode, const xRegisterSSE& to, const xRegisterSSE& from) {
    WriteOpcode(opcode);
    xEncodeModRmRegReg(to.Id, from.Id);
}

void xSseOpRegMem(u16 opcode, const xRegisterSSE& to, const xIndirectOperand& mem) {
    WriteOpcode(opcode);
    xEncodeRegMem(to, mem);
}

void xSseStoreOpMem(u16 opcode, const xIndirectOperand& mem, const xRegisterSSE& from) {
    // The addition reaches the opcode only in two-byte forms; with a three-byte opcode it would
    // alter the map byte.
    WriteOpcode((u16)(opcode + 1));
    // The register goes in the ModRM reg field even though it is the source here; the opcode alone
    // sets the direction.
    xEncodeRegMem(from, mem);
}

void xMovapsRegReg(const SimdOpcodeDesc& desc, const xRegisterSSE& to, const xRegisterSSE& from) {
    if (to == from) return;
    // Only the descriptor's prefix is used. Alignment does not matter between registers, so
    // xMOVUPS also ends up as 0x28.
    xSimdOpRegReg({desc.Prefix, 0, 0x28}, to, from);
}

void xMovpsLoad(const SimdOpcodeDesc& move, const xRegisterSSE& to, const xIndirectOperand& mem) {
    WriteMove(move, 0x28, 0x10, to.Id, mem);
}

void xMovpsStore(const SimdOpcodeDesc& move, const xIndirectOperand& mem,
                 const xRegisterSSE& from) {
    WriteMove(move, 0x29, 0x11, from.Id, mem);
}

void xMmxShiftImm(const xImplSimd_ShiftRec& rec, const xRegisterMMX& reg, u8 imm) {
    xWrite8(0x0F);
    xWrite8((u8)rec.ImmOpcode);
    // The reg field carries the digit that extends the opcode, and the register shifted in place
    // sits in r/m. For xPSRL.D this gives 0F 72 with digit 2.
    xEncodeModRmRegReg(rec.Digit, reg.Id);
    xWrite8(imm);
}

void xXmmShiftImm(const xImplSimd_ShiftRec& rec, const xRegisterSSE& reg, u8 imm) {
    Write660F((u8)rec.ImmOpcode);
    xEncodeModRmRegReg(rec.Digit, reg.Id);
    xWrite8(imm);
}

void xXmmByteShiftImm(const xImplSimd_Shift& family, const xRegisterSSE& reg, u8 imm) {
    Write660F(0x73);
    // The digit becomes 3 for xPSRL and 7 for xPSLL, and the count is in bytes, not bits. The
    // family needs a filled Q record; that of xPSRA is empty.
    xEncodeModRmRegReg(family.Q.Digit + 1, reg.Id);
    xWrite8(imm);
}

void xPmovsxdqRegReg(const xRegisterSSE& to, const xRegisterSSE& from) {
    xSimdOpRegReg({0x66, 0, xOpcode3(0x38, 0x25)}, to, from);
}

void xPmovExtendBdMem(const xImplSimd_PMove& op, const xRegisterSSE& to,
                      const xIndirectOperand& mem) {
    // The opcode byte is the high half, so 0x100 raises it by one: xPMOVSX goes from 0x20 to 0x21,
    // byte to doubleword.
    xSimdOpRegMem({0x66, 0, (u16)(op.Opcode + 0x100)}, to, mem);
}

void xPmovExtendWdMem(const xImplSimd_PMove& op, const xRegisterSSE& to,
                      const xIndirectOperand& mem) {
    // Three steps up from the byte-to-word member: 0x20 becomes 0x23, word to doubleword.
    xSimdOpRegMem({0x66, 0, (u16)(op.Opcode + 0x300)}, to, mem);
}

void xPextrw(const xRegister32& to, const xRegisterSSE& from, u8 imm) {
    Write660F(0xC5);
    // The general register is the reg field and the XMM register is r/m; xPinsrw has them the
    // other way round.
    xEncodeModRmRegReg(to.Id, from.Id);
    xWrite8(imm);
}

void xPinsrw(const xRegisterSSE& to, const xRegister32& from, u8 imm) {
    Write660F(0xC4);
    xEncodeModRmRegReg(to.Id, from.Id);
    xWrite8(imm);
}

void xSimdOp66RegRegImm0(u16 opcode, const xRegOperand& to, const xRegOperand& from) {
    xSimdOpRegRegImm({0x66, 0, opcode}, to, from, 0);
}

void xCmpeqssRegReg(const xRegisterSSE& to, const xRegisterSSE& from) {
    // Predicate 0 is "equal": the low lane becomes all ones or all zeros, and a NaN on either side
    // gives zeros.
    xSimdOpRegRegImm(xOp::CMPSS, to, from, 0);
}

void xCmppsRegReg(const xImplSimd_CmpPredicate& pred, const xRegisterSSE& to,
                  const xRegisterSSE& from) {
    xSimdOpRegRegImm(xOp::CMPPS, to, from, pred.Pred);
}

void xCmppsRegMem(const xImplSimd_CmpPredicate& pred, const xRegisterSSE& to,
                  const xIndirectOperand& mem) {
    xSimdOpRegMem(xOp::CMPPS, to, mem);
    // The immediate has to follow the address bytes, so it cannot be written before xSimdOpRegMem
    // returns.
    xWrite8(pred.Pred);
}

void xPshufwSwapHalves(const xRegisterMMX& to, const xRegisterMMX& from) {
    // 0x4E is 01 00 11 10 in binary, which picks source words 2, 3, 0, 1 from the lowest lane up.
    xSimdOpRegRegImm(xOp::PSHUFW, to, from, 0x4E);
}

void xShufpsRegReg(const xRegisterSSE& to, const xRegisterSSE& from, u8 imm) {
    xSimdOpRegRegImm({0, 0, 0xC6}, to, from, imm);
}

void xShufpsRegMem(const xRegisterSSE& to, const xIndirectOperand& mem, u8 imm) {
    xSimdOpRegMem({0, 0, 0xC6}, to, mem);
    xWrite8(imm);
}

void xAddsdByIndex(int to, int from) {
    // Changes only the low double of the destination; the upper half is kept.
    xSimdOpRegReg(xOp::ADDSD, xRegisterSSE(to), xRegisterSSE(from));
}
void xSubsdByIndex(int to, int from) {
    xSimdOpRegReg(xOp::SUBSD, xRegisterSSE(to), xRegisterSSE(from));
}
void xMinssByIndex(int to, int from) {
    xSimdOpRegReg(xOp::MINSS, xRegisterSSE(to), xRegisterSSE(from));
}
void xMaxssByIndex(int to, int from) {
    xSimdOpRegReg(xOp::MAXSS, xRegisterSSE(to), xRegisterSSE(from));
}

xScalarOpByIndex* const xAddSubSdByIndex[2] = {xAddsdByIndex, xSubsdByIndex};
xScalarOpByIndex* const xMaxMinSsByIndex[2] = {xMaxssByIndex, xMinssByIndex};
xScalarOpByIndex* const xMaxMinSsByIndex2[2] = {xMaxssByIndex, xMinssByIndex};

void xEmms() {
    // The low byte is stored first, so the constant reads reversed: the instruction is 0F 77.
    xEmitU16(0x770F);
}
void xFemms() {
    xEmitU16(0x0E0F);
}
