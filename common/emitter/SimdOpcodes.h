/*
 * Keeps the SIMD instruction encodings as an X-macro list: ORLIX_SIMD_OPCODES applies the macro
 * passed to it to each row, so the rows yield nothing until they are expanded. The header expands
 * the list once, into one constant per row inside xOp, and declares an array type that can also
 * carry a row's texts and imm8 flag. A row's identifier becomes a variable name and must be
 * unique, while its mnemonic may repeat. Rows sharing an opcode byte differ by mandatory prefix:
 * 0x58 is ADDPS without one, ADDPD with 0x66, ADDSS with 0xF3 and ADDSD with 0xF2.
 */
#pragma once

// The SIMD opcode descriptors, each listed once. The SIMD forms take them, and the group-1
// objects of the integer forms carry the packed and scalar members of their family, so
// this table sits below both.

#include "x86types.h"

// clang-format off
// Every descriptor, once: identifier, mnemonic, mandatory prefix, opcode (xOpcode3 for
// the 0x0F 0x38 / 0x0F 0x3A maps) and whether the instruction takes an imm8.
#define ORLIX_SIMD_OPCODES(X)                                                              \
    /* logic */                                                                            \
    X(ANDPS, "andps", 0x00, 0x54, 0) X(ANDPD, "andpd", 0x66, 0x54, 0)                      \
    X(ORPS, "orps", 0x00, 0x56, 0) X(ORPD, "orpd", 0x66, 0x56, 0)                          \
    X(XORPS, "xorps", 0x00, 0x57, 0) X(XORPD, "xorpd", 0x66, 0x57, 0)                      \
    X(ANDNPS, "andnps", 0x00, 0x55, 0) X(ANDNPD, "andnpd", 0x66, 0x55, 0)                  \
    /* arithmetic */                                                                       \
    X(ADDPS, "addps", 0x00, 0x58, 0) X(ADDPD, "addpd", 0x66, 0x58, 0)                      \
    X(ADDSS, "addss", 0xF3, 0x58, 0) X(ADDSD, "addsd", 0xF2, 0x58, 0)                      \
    X(SUBPS, "subps", 0x00, 0x5C, 0) X(SUBPD, "subpd", 0x66, 0x5C, 0)                      \
    X(SUBSS, "subss", 0xF3, 0x5C, 0) X(SUBSD, "subsd", 0xF2, 0x5C, 0)                      \
    X(MULPS, "mulps", 0x00, 0x59, 0) X(MULPD, "mulpd", 0x66, 0x59, 0)                      \
    X(MULSS, "mulss", 0xF3, 0x59, 0) X(MULSD, "mulsd", 0xF2, 0x59, 0)                      \
    X(DIVPS, "divps", 0x00, 0x5E, 0) X(DIVPD, "divpd", 0x66, 0x5E, 0)                      \
    X(DIVSS, "divss", 0xF3, 0x5E, 0) X(DIVSD, "divsd", 0xF2, 0x5E, 0)                      \
    X(MINPS, "minps", 0x00, 0x5D, 0) X(MINPD, "minpd", 0x66, 0x5D, 0)                      \
    X(MINSS, "minss", 0xF3, 0x5D, 0) X(MINSD, "minsd", 0xF2, 0x5D, 0)                      \
    X(MAXPS, "maxps", 0x00, 0x5F, 0) X(MAXPD, "maxpd", 0x66, 0x5F, 0)                      \
    X(MAXSS, "maxss", 0xF3, 0x5F, 0) X(MAXSD, "maxsd", 0xF2, 0x5F, 0)                      \
    X(CMPPS, "cmpps", 0x00, 0xC2, 1) X(CMPPD, "cmppd", 0x66, 0xC2, 1)                      \
    X(CMPSS, "cmpss", 0xF3, 0xC2, 1) X(CMPSD, "cmpsd", 0xF2, 0xC2, 1)                      \
    X(SQRTPS, "sqrtps", 0x00, 0x51, 0) X(SQRTSS, "sqrtss", 0xF3, 0x51, 0)                  \
    X(SQRTSD, "sqrtsd", 0xF2, 0x51, 0)                                                     \
    X(RSQRTPS, "rsqrtps", 0x00, 0x52, 0) X(RSQRTSS, "rsqrtss", 0xF3, 0x52, 0)              \
    X(RCPPS, "rcpps", 0x00, 0x53, 0) X(RCPSS, "rcpss", 0xF3, 0x53, 0)                      \
    X(COMISS, "comiss", 0x00, 0x2F, 0) X(COMISD, "comisd", 0x66, 0x2F, 0)                  \
    X(UCOMISS, "ucomiss", 0x00, 0x2E, 0) X(UCOMISD, "ucomisd", 0x66, 0x2E, 0)              \
    /* integer logic and test */                                                           \
    X(PAND, "pand", 0x66, 0xDB, 0) X(PANDN, "pandn", 0x66, 0xDF, 0)                        \
    X(POR, "por", 0x66, 0xEB, 0) X(PXOR, "pxor", 0x66, 0xEF, 0)                            \
    X(PTEST, "ptest", 0x66, xOpcode3(0x38, 0x17), 0)                                       \
    /* dot product, blend, rounding */                                                     \
    X(DPPS, "dpps", 0x66, xOpcode3(0x3A, 0x40), 1) X(DPPD, "dppd", 0x66, xOpcode3(0x3A, 0x41), 1) \
    X(BLENDPS, "blendps", 0x66, xOpcode3(0x3A, 0x0C), 1)                                   \
    X(BLENDPD, "blendpd", 0x66, xOpcode3(0x3A, 0x0D), 1)                                   \
    X(BLENDVPS, "blendvps", 0x66, xOpcode3(0x38, 0x14), 0)                                 \
    X(BLENDVPD, "blendvpd", 0x66, xOpcode3(0x38, 0x15), 0)                                 \
    X(ROUNDPS, "roundps", 0x66, xOpcode3(0x3A, 0x08), 1)                                   \
    X(ROUNDPD, "roundpd", 0x66, xOpcode3(0x3A, 0x09), 1)                                   \
    X(ROUNDSS, "roundss", 0x66, xOpcode3(0x3A, 0x0A), 1)                                   \
    X(ROUNDSD, "roundsd", 0x66, xOpcode3(0x3A, 0x0B), 1)                                   \
    /* horizontal add, duplicate moves */                                                  \
    X(HADDPS, "haddps", 0xF2, 0x7C, 0) X(HADDPD, "haddpd", 0x66, 0x7C, 0)                  \
    X(MOVSLDUP, "movsldup", 0xF3, 0x12, 0) X(MOVSHDUP, "movshdup", 0xF3, 0x16, 0)          \
    /* packed add and subtract */                                                          \
    X(PADDB, "paddb", 0x66, 0xFC, 0) X(PADDW, "paddw", 0x66, 0xFD, 0)                      \
    X(PADDD, "paddd", 0x66, 0xFE, 0) X(PADDQ, "paddq", 0x66, 0xD4, 0)                      \
    X(PADDSB, "paddsb", 0x66, 0xEC, 0) X(PADDSW, "paddsw", 0x66, 0xED, 0)                  \
    X(PADDUSB, "paddusb", 0x66, 0xDC, 0) X(PADDUSW, "paddusw", 0x66, 0xDD, 0)              \
    X(PSUBB, "psubb", 0x66, 0xF8, 0) X(PSUBW, "psubw", 0x66, 0xF9, 0)                      \
    X(PSUBD, "psubd", 0x66, 0xFA, 0) X(PSUBQ, "psubq", 0x66, 0xFB, 0)                      \
    X(PSUBSB, "psubsb", 0x66, 0xE8, 0) X(PSUBSW, "psubsw", 0x66, 0xE9, 0)                  \
    X(PSUBUSB, "psubusb", 0x66, 0xD8, 0) X(PSUBUSW, "psubusw", 0x66, 0xD9, 0)              \
    /* packed multiply */                                                                  \
    X(PMULLW, "pmullw", 0x66, 0xD5, 0) X(PMULHW, "pmulhw", 0x66, 0xE5, 0)                  \
    X(PMULHUW, "pmulhuw", 0x66, 0xE4, 0) X(PMULUDQ, "pmuludq", 0x66, 0xF4, 0)              \
    X(PMADDWD, "pmaddwd", 0x66, 0xF5, 0)                                                   \
    X(PMULHRSW, "pmulhrsw", 0x66, xOpcode3(0x38, 0x0B), 0)                                 \
    X(PMULLD, "pmulld", 0x66, xOpcode3(0x38, 0x40), 0)                                     \
    X(PMULDQ, "pmuldq", 0x66, xOpcode3(0x38, 0x28), 0)                                     \
    /* absolute value and sign */                                                          \
    X(PABSB, "pabsb", 0x66, xOpcode3(0x38, 0x1C), 0) X(PABSW, "pabsw", 0x66, xOpcode3(0x38, 0x1D), 0) \
    X(PABSD, "pabsd", 0x66, xOpcode3(0x38, 0x1E), 0)                                       \
    X(PSIGNB, "psignb", 0x66, xOpcode3(0x38, 0x08), 0)                                     \
    X(PSIGNW, "psignw", 0x66, xOpcode3(0x38, 0x09), 0)                                     \
    X(PSIGND, "psignd", 0x66, xOpcode3(0x38, 0x0A), 0)                                     \
    /* packed compare */                                                                   \
    X(PCMPEQB, "pcmpeqb", 0x66, 0x74, 0) X(PCMPEQW, "pcmpeqw", 0x66, 0x75, 0)              \
    X(PCMPEQD, "pcmpeqd", 0x66, 0x76, 0) X(PCMPGTB, "pcmpgtb", 0x66, 0x64, 0)              \
    X(PCMPGTW, "pcmpgtw", 0x66, 0x65, 0) X(PCMPGTD, "pcmpgtd", 0x66, 0x66, 0)              \
    /* packed minimum and maximum */                                                       \
    X(PMINUB, "pminub", 0x66, 0xDA, 0) X(PMINSW, "pminsw", 0x66, 0xEA, 0)                  \
    X(PMINSB, "pminsb", 0x66, xOpcode3(0x38, 0x38), 0)                                     \
    X(PMINSD, "pminsd", 0x66, xOpcode3(0x38, 0x39), 0)                                     \
    X(PMINUW, "pminuw", 0x66, xOpcode3(0x38, 0x3A), 0)                                     \
    X(PMINUD, "pminud", 0x66, xOpcode3(0x38, 0x3B), 0)                                     \
    X(PMAXUB, "pmaxub", 0x66, 0xDE, 0) X(PMAXSW, "pmaxsw", 0x66, 0xEE, 0)                  \
    X(PMAXSB, "pmaxsb", 0x66, xOpcode3(0x38, 0x3C), 0)                                     \
    X(PMAXSD, "pmaxsd", 0x66, xOpcode3(0x38, 0x3D), 0)                                     \
    X(PMAXUW, "pmaxuw", 0x66, xOpcode3(0x38, 0x3E), 0)                                     \
    X(PMAXUD, "pmaxud", 0x66, xOpcode3(0x38, 0x3F), 0)                                     \
    /* shuffles (PSHUFW is the MMX form) */                                                \
    X(PSHUFW, "pshufw", 0x00, 0x70, 1) X(PSHUFD, "pshufd", 0x66, 0x70, 1)                  \
    X(PSHUFLW, "pshuflw", 0xF2, 0x70, 1) X(PSHUFHW, "pshufhw", 0xF3, 0x70, 1)              \
    X(PSHUFB, "pshufb", 0x66, xOpcode3(0x38, 0x00), 0)                                     \
    /* unpack and pack */                                                                  \
    X(PUNPCKLBW, "punpcklbw", 0x66, 0x60, 0) X(PUNPCKLWD, "punpcklwd", 0x66, 0x61, 0)      \
    X(PUNPCKLDQ, "punpckldq", 0x66, 0x62, 0) X(PUNPCKLQDQ, "punpcklqdq", 0x66, 0x6C, 0)    \
    X(PUNPCKHBW, "punpckhbw", 0x66, 0x68, 0) X(PUNPCKHWD, "punpckhwd", 0x66, 0x69, 0)      \
    X(PUNPCKHDQ, "punpckhdq", 0x66, 0x6A, 0) X(PUNPCKHQDQ, "punpckhqdq", 0x66, 0x6D, 0)    \
    X(PACKSSWB, "packsswb", 0x66, 0x63, 0) X(PACKSSDW, "packssdw", 0x66, 0x6B, 0)          \
    X(PACKUSWB, "packuswb", 0x66, 0x67, 0)                                                 \
    X(PACKUSDW, "packusdw", 0x66, xOpcode3(0x38, 0x2B), 0)                                 \
    X(UNPCKHPS, "unpckhps", 0x00, 0x15, 0) X(UNPCKHPD, "unpckhpd", 0x66, 0x15, 0)          \
    X(UNPCKLPS, "unpcklps", 0x00, 0x14, 0) X(UNPCKLPD, "unpcklpd", 0x66, 0x14, 0)          \
    /* moves of the register caches (load: register <- memory; store: memory <- register) */ \
    X(MOVSS_LOAD, "movss", 0xF3, 0x10, 0) X(MOVSS_STORE, "movss", 0xF3, 0x11, 0)           \
    X(MOVQ_LOAD, "movq", 0xF3, 0x7E, 0) X(MOVQ_STORE, "movq", 0x66, 0xD6, 0)               \
    X(MOVD_LOAD, "movd", 0x66, 0x6E, 0) X(MOVD_STORE, "movd", 0x66, 0x7E, 0)               \
    X(MOVDQA_LOAD, "movdqa", 0x66, 0x6F, 0) X(MOVDQA_STORE, "movdqa", 0x66, 0x7F, 0)
// clang-format on

// One constant descriptor per row: xOp::ADDPS, xOp::PSHUFB ...
namespace xOp {
// Turns one row into one definition: the ADDPD row becomes inline constexpr SimdOpcodeDesc
// ADDPD{0x66, 0, 0x58}. The initialiser is positional, so it depends on the field order of
// SimdOpcodeDesc, and the middle field is 0 for every row. The mnemonic and the imm flag are
// dropped here, so nothing in an xOp constant says that CMPPS needs a trailing byte; whoever emits
// it has to know. The rows stand side by side without separators, which is why the semicolon
// belongs to the macro. With inline, all source files including the header share one object per
// name.
#define ORLIX_SIMD_DECLARE(id, mnemonic, prefix, opcode, imm)                                      \
    inline constexpr SimdOpcodeDesc id{prefix, 0, opcode};
// A repeated identifier stops the build here as a redefinition. Identifiers are ordinary macro
// arguments, so a macro of the same name defined before this point would be substituted into the
// row first. The helper is undefined straight afterwards, while the list macro stays defined and
// can be expanded again with a different X. Opcodes built by xOpcode3 have to be constant
// expressions, because each result initialises a constexpr object.
ORLIX_SIMD_OPCODES(ORLIX_SIMD_DECLARE)
#undef ORLIX_SIMD_DECLARE
} // namespace xOp

// The descriptor table as data (names, disassembler checks).
struct SimdOpcodeTableEntry {
    // Tells apart rows that the mnemonic cannot: in the list, MOVQ_LOAD and MOVQ_STORE are two
    // identifiers for the one mnemonic "movq", with different prefixes and opcodes.
    const char* Id;
    // Not usable as a lookup key: "movss", "movq", "movd" and "movdqa" each occur twice in the
    // list, once for the load and once for the store direction. The list spells mnemonics in lower
    // case without operands.
    const char* Mnemonic;
    // Has the same type as the xOp constants, so an entry can be used wherever one of those is
    // accepted. In the list a prefix of 0x00 marks an instruction without a mandatory prefix, such
    // as ANDPS, and does not mean that a zero byte belongs to the encoding.
    SimdOpcodeDesc Desc;
    // Carries what the xOp constants leave out. An instruction with an imm8 ends one byte after
    // its ModRM operand, so code that builds samples for a disassembler must append that byte, or
    // the decoder takes the first byte of the next instruction instead. CMPPS, PSHUFD and ROUNDSS
    // are marked 1 in the list; BLENDVPS is 0 because its mask is implicitly XMM0.
    u8 TakesImm8;
};
// Declared without a bound, so sizeof and range-based for do not work on it from this header; a
// loop needs the separate size. The extern also matters at the definition: a namespace-scope const
// has internal linkage unless a declaration such as this one is visible there.
extern const SimdOpcodeTableEntry xSimdOpcodeTable[];
// Its value is not visible here, so it cannot serve as an array bound or in a static_assert in
// code that only includes this header.
extern const u32 xSimdOpcodeTableSize;
