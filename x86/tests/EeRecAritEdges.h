/*
 * Pairs single instruction words with operand values and the 64-bit result each must leave. The
 * word is the source of truth for the registers: a test decodes its rs and rt fields, puts the
 * row's values there, runs the compiled word and compares the register named by dst. When both
 * fields name one register, the rs value is the one that counts, so rt has to be written before
 * rs. In immediate forms the rt field is the destination, and the row's rt value is an unused 0.
 */
#pragma once

// Edge cases of the integer ALU instructions with their results: rs and rt values (when the
// field is not r0), the destination register and its expected 64-bit value. ADD, ADDI and
// the in-place ADDI rows overflow: the recompiler wraps, the interpreter would trap.

#include "EeTestMachine.h"

namespace EeRecAritEdges {

using namespace EeAsm;

// Builds a register-form word with a zero shift amount. The arguments follow the field order rs,
// rt, rd, not assembly order: Sp(47, 0, 4, 4) is DSUBU r4, r0, r4, where the destination comes
// last.
inline u32 Sp(u32 funct, u32 rs, u32 rt, u32 rd) {
    return R(funct, rs, rt, rd, 0);
}

// A row stands alone: it relies on no other row and on no register beyond those its word names.
struct EdgeRow {
    const char* name;
    u32 word;
    u64 rs, rt; // values of the rs and rt fields' registers (ignored for r0)
    // Has to agree with the word: the rd field for register forms, the rt field for immediate
    // forms. The result is read from here, not decoded again.
    int dst;
    // All 64 bits are compared, so the result of a 32-bit operation is written here with its sign
    // extension.
    u64 expected;
};

// The values sit where the two 32-bit halves interact. DADDU r4, r4, r4 on 0x80000001 gives a low
// word of 2 and carries 1 into the high word: 0x0000000100000002. ADDIU r4, r4, 0 leaves the low
// word alone but must still copy bit 31 upwards. SLTIU sign-extends its immediate and then
// compares unsigned, so 0xFFFF stands for 0xFFFFFFFFFFFFFFFF and 0xFFFFFFFFFFFFFFFE is below it.
// SLT compares low words unsigned once the high words are equal, so 1 is less than 0xFFFFFFFF.
inline const EdgeRow kEdgeRows[] = {
    {"ADDIU r4, r4, 0 on 0x80000000", I(9, 4, 4, 0), 0x0000000080000000ull, 0, 4,
     0xFFFFFFFF80000000ull},
    {"ADDIU r5, r0, 0x8000", I(9, 0, 5, 0x8000), 0, 0, 5, 0xFFFFFFFFFFFF8000ull},
    {"ADDI wraps", I(8, 6, 5, 1), 0x7FFFFFFF, 0, 5, 0xFFFFFFFF80000000ull},
    {"ADDI in place wraps", I(8, 6, 6, 1), 0x7FFFFFFF, 0, 6, 0xFFFFFFFF80000000ull},
    {"ADDIU in place, negative", I(9, 6, 6, 0xFFFF), 0x1234567800000000ull, 0, 6,
     0xFFFFFFFFFFFFFFFFull},
    {"DADDIU carries", I(25, 6, 5, 1), 0x00000000FFFFFFFFull, 0, 5, 0x0000000100000000ull},
    {"DADDIU in place carries", I(25, 6, 6, 1), 0x00000000FFFFFFFFull, 0, 6, 0x0000000100000000ull},
    {"DADDI in place borrows", I(24, 6, 6, 0xFFFF), 0x0000000100000000ull, 0, 6,
     0x00000000FFFFFFFFull},
    {"DADDIU 0 copies", I(25, 6, 5, 0), 0x8000000000000001ull, 0, 5, 0x8000000000000001ull},
    {"SLTIU 0xFFFF below", I(11, 6, 5, 0xFFFF), 0xFFFFFFFFFFFFFFFEull, 0, 5, 1},
    {"SLTIU 0xFFFF equal", I(11, 6, 5, 0xFFFF), 0xFFFFFFFFFFFFFFFFull, 0, 5, 0},
    {"SLTIU high word decides", I(11, 6, 5, 1), 0x0000000100000000ull, 0, 5, 0},
    {"SLTI -1 on 0x80000000_00000000", I(10, 6, 5, 0xFFFF), 0x8000000000000000ull, 0, 5, 1},
    {"SLTI low word unsigned", I(10, 6, 5, 0x7FFF), 0x0000000080000000ull, 0, 5, 0},
    {"SLTI in place", I(10, 6, 6, 2), 1, 0, 6, 1},
    {"ORI 0 copies", I(13, 6, 5, 0), 0xFFFFFFFF00000001ull, 0, 5, 0xFFFFFFFF00000001ull},
    {"ANDI 0 zeroes", I(12, 6, 5, 0), 0xFFFFFFFFFFFFFFFFull, 0, 5, 0},
    {"ANDI clears the high word", I(12, 6, 6, 0x8001), 0xFFFFFFFFFFFFFFFFull, 0, 6, 0x8001},
    {"XORI keeps the high word", I(14, 6, 5, 0xFFFF), 0x8000000000000000ull, 0, 5,
     0x800000000000FFFFull},
    {"ORI in place", I(13, 6, 6, 0x8000), 0x1234567800000001ull, 0, 6, 0x1234567800008001ull},
    {"ADDU r2, r0, r3 sign-extends", Sp(33, 0, 3, 2), 0, 0x0000000080000000ull, 2,
     0xFFFFFFFF80000000ull},
    {"ADDU r3, r3, r0 rewrites the high word", Sp(33, 3, 0, 3), 0x1234567880000000ull, 0, 3,
     0xFFFFFFFF80000000ull},
    {"ADD wraps", Sp(32, 5, 6, 4), 0x7FFFFFFF, 1, 4, 0xFFFFFFFF80000000ull},
    {"ADDU rs = rt", Sp(33, 5, 5, 4), 0x40000000, 0, 4, 0xFFFFFFFF80000000ull},
    {"SUBU r5, r6, r6", Sp(35, 6, 6, 5), 0x1234, 0, 5, 0},
    {"DSUBU r5, r6, r6", Sp(47, 6, 6, 5), 0x1234, 0, 5, 0},
    {"XOR r5, r6, r6", Sp(38, 6, 6, 5), 0x1234, 0, 5, 0},
    {"SUBU constant minus", Sp(35, 5, 6, 4), 0, 1, 4, 0xFFFFFFFFFFFFFFFFull},
    {"SUBU in place minus 0", Sp(35, 4, 0, 4), 0x0000000180000000ull, 0, 4, 0xFFFFFFFF80000000ull},
    {"DADDU r4, r4, r4", Sp(45, 4, 4, 4), 0x0000000080000001ull, 0, 4, 0x0000000100000002ull},
    {"DADDU rd = rt", Sp(45, 5, 4, 4), 0xFFFFFFFF, 1, 4, 0x0000000100000000ull},
    {"DADDU rs = rt", Sp(45, 5, 5, 4), 0x80000000, 0, 4, 0x0000000100000000ull},
    {"DADDU three registers", Sp(45, 5, 6, 4), 0x00000001FFFFFFFFull, 1, 4, 0x0000000200000000ull},
    {"DSUBU r4, r0, r4", Sp(47, 0, 4, 4), 0, 0x0000000100000000ull, 4, 0xFFFFFFFF00000000ull},
    {"DSUBU r4, r0, r4 on 1", Sp(47, 0, 4, 4), 0, 1, 4, 0xFFFFFFFFFFFFFFFFull},
    {"DSUBU rd = rs borrows", Sp(47, 4, 5, 4), 0x0000000100000000ull, 1, 4, 0x00000000FFFFFFFFull},
    {"DSUBU rd = rt", Sp(47, 5, 4, 4), 5, 7, 4, 0xFFFFFFFFFFFFFFFEull},
    {"OR with 0xFFFFFFFF_00000000", Sp(37, 5, 6, 4), 0x0000000012345678ull, 0xFFFFFFFF00000000ull,
     4, 0xFFFFFFFF12345678ull},
    {"OR rd = rt", Sp(37, 5, 4, 4), 0x00000000F0F0F0F0ull, 0x0F0F0F0F00000000ull, 4,
     0x0F0F0F0FF0F0F0F0ull},
    {"AND with 0", Sp(36, 5, 6, 4), 0xFFFFFFFFFFFFFFFFull, 0, 4, 0},
    {"AND with all ones", Sp(36, 5, 6, 4), 0x8000000000000001ull, 0xFFFFFFFFFFFFFFFFull, 4,
     0x8000000000000001ull},
    {"AND in place", Sp(36, 4, 5, 4), 0xFF00FF00FF00FF00ull, 0x0FF00FF00FF00FF0ull, 4,
     0x0F000F000F000F00ull},
    {"AND rd = rs = rt", Sp(36, 4, 4, 4), 0x123456789ull, 0, 4, 0x123456789ull},
    {"XOR in place", Sp(38, 5, 4, 4), 0xFFFFFFFF00000000ull, 0xFFFFFFFFFFFFFFFFull, 4,
     0x00000000FFFFFFFFull},
    {"NOR rd = rs = rt", Sp(39, 4, 4, 4), 0x00000000FFFFFFFFull, 0, 4, 0xFFFFFFFF00000000ull},
    {"NOR three registers", Sp(39, 5, 6, 4), 0x0000000000000001ull, 0x8000000000000000ull, 4,
     0x7FFFFFFFFFFFFFFEull},
    {"NOR with 0", Sp(39, 5, 0, 4), 0x00000000FFFFFFFFull, 0, 4, 0xFFFFFFFF00000000ull},
    {"NOR in place with rt", Sp(39, 5, 4, 4), 0xF0, 0x0F, 4, 0xFFFFFFFFFFFFFF00ull},
    {"SLT all ones < 0", Sp(42, 5, 6, 4), 0xFFFFFFFFFFFFFFFFull, 0, 4, 1},
    {"SLTU all ones < 0", Sp(43, 5, 6, 4), 0xFFFFFFFFFFFFFFFFull, 0, 4, 0},
    {"SLT equal", Sp(42, 5, 6, 4), 0x8000000000000000ull, 0x8000000000000000ull, 4, 0},
    {"SLTU equal", Sp(43, 5, 6, 4), 0x80000000, 0x80000000, 4, 0},
    {"SLT low words unsigned", Sp(42, 5, 6, 4), 1, 0x00000000FFFFFFFFull, 4, 1},
    {"SLT low words unsigned, reversed", Sp(42, 5, 6, 4), 0x00000000FFFFFFFFull, 1, 4, 0},
    {"SLT high words signed", Sp(42, 5, 6, 4), 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 4, 1},
    {"SLTU high words unsigned", Sp(43, 5, 6, 4), 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 4,
     1},
    {"SLTU high word greater", Sp(43, 5, 6, 4), 0x0000000100000000ull, 0x00000000FFFFFFFFull, 4, 0},
    {"SLT rd = rs", Sp(42, 4, 5, 4), 0xFFFFFFFF80000000ull, 0xFFFFFFFF80000001ull, 4, 1},
};

} // namespace EeRecAritEdges
