#pragma once

// The emitter's operand model: register operands, address expressions, memory operands,
// the named host registers and the single global write position.
//
// Operands are small value objects passed by copy. There is one operand class per role
// (register, memory) carrying its width in bytes; the width alone drives the encoders:
// 2 selects the 0x66 prefix, 1 the byte form of an opcode, any other width the full form.

#include "Utilities/Dependencies.h"
#include "Utilities/Exceptions.h"

// Where the next instruction is written. Every emit writes here and advances it; nothing
// checks it against the end of a buffer: each code generator sets it into its own cache
// and keeps its own headroom. Core thread only (and the start-up CPU detection).
extern u8* CodeWritePtr;

// Operand widths in bytes, as GetOperandSize reports them.
enum xWidthKind : s32 {
    xWidthUntyped = 0, // memory operands whose opcode fixes the size (SIMD moves, LEA, FXSAVE)
    xWidth8 = 1,
    xWidth16 = 2,
    xWidth32 = 4,
    xWidthMMX = 8,
    xWidthSSE = 16,
};

class xOperandWidth {
public:
    constexpr explicit xOperandWidth(s32 width) : m_width(width) {}
    constexpr s32 GetOperandSize() const { return m_width; }
    // True when the 0x66 operand-size prefix precedes the opcode.
    constexpr bool NeedsPrefix16() const { return m_width == 2; }
    // The w bit: 0 for the byte form of an opcode, 1 for the full form.
    constexpr int WBit() const { return m_width == 1 ? 0 : 1; }

protected:
    s32 m_width;
};

// A register operand. Id is the x86 encoding number 0-7; -1 means "no register"; a
// default-constructed operand holds -2 until it is assigned.
class xRegOperand : public xOperandWidth {
public:
    s32 Id;

    constexpr xRegOperand() : xOperandWidth(xWidth32), Id(-2) {}
    constexpr xRegOperand(s32 width, s32 id) : xOperandWidth(width), Id(id) {}

    constexpr bool IsEmpty() const { return Id < 0; }
    constexpr bool operator==(const xRegOperand& o) const {
        return Id == o.Id && m_width == o.m_width;
    }
    constexpr bool operator!=(const xRegOperand& o) const { return !(*this == o); }
};

// Typed register kinds: the forms that need one kind take it, so a wrong kind fails to compile.
template <s32 Width> class xRegisterOf : public xRegOperand {
public:
    constexpr xRegisterOf() : xRegOperand(Width, -2) {}
    constexpr explicit xRegisterOf(s32 id) : xRegOperand(Width, id) {}
};

typedef xRegisterOf<xWidth8> xRegister8;
typedef xRegisterOf<xWidth16> xRegister16;
typedef xRegisterOf<xWidth32> xRegister32;
typedef xRegisterOf<xWidthMMX> xRegisterMMX;
typedef xRegisterOf<xWidthSSE> xRegisterSSE;

inline constexpr xRegister32 xEmptyReg{-1};

// The 40 named host registers (x86 encoding numbers).
inline constexpr xRegister8 al{0}, cl{1}, dl{2}, bl{3}, ah{4}, ch{5}, dh{6}, bh{7};
inline constexpr xRegister16 ax{0}, cx{1}, dx{2}, bx{3}, sp{4}, bp{5}, si{6}, di{7};
inline constexpr xRegister32 eax{0}, ecx{1}, edx{2}, ebx{3}, esp{4}, ebp{5}, esi{6}, edi{7};
inline constexpr xRegisterMMX mm0{0}, mm1{1}, mm2{2}, mm3{3}, mm4{4}, mm5{5}, mm6{6}, mm7{7};
inline constexpr xRegisterSSE xmm0{0}, xmm1{1}, xmm2{2}, xmm3{3}, xmm4{4}, xmm5{5}, xmm6{6},
    xmm7{7};

// Register names in the order 8-bit, 16-bit, 32-bit, XMM, MMX, each group by number.
extern const char* const xRegisterNames[40];
// The name of a register operand ("eax", "xmm3"...), or "(none)" for an empty or invalid one.
const char* xGetRegName(const xRegOperand& reg);

// An address composed by a code generator before it becomes a memory operand.
// Factor 0 is the plain-register form (the index slot holds the only register); otherwise
// the index multiplier, one of 1, 2, 3, 4, 5, 8, 9.
struct xAddressExpr {
    xRegister32 Base;
    xRegister32 Index;
    s32 Factor;
    s32 Displacement;

    constexpr xAddressExpr() : Base(-1), Index(-1), Factor(0), Displacement(0) {}
    constexpr xAddressExpr(const xRegister32& base, const xRegister32& index, s32 factor, s32 disp)
        : Base(base), Index(index), Factor(factor), Displacement(disp) {}

    // Adds a register: R + R doubles the multiplier; see the address-encoding notes.
    xAddressExpr& AddReg(const xRegister32& reg);
    xAddressExpr& Add(s32 disp) {
        Displacement += disp;
        return *this;
    }
};

// Address-expression builders.
inline xAddressExpr xAddr(const void* ptr) {
    return xAddressExpr(xEmptyReg, xEmptyReg, 0, (s32)(uptr)ptr);
}
inline xAddressExpr xAddr(const xRegister32& reg, s32 disp = 0) {
    return xAddressExpr(xEmptyReg, reg, 0, disp);
}
inline xAddressExpr xAddr(const xRegister32& base, const xRegister32& index, s32 factor, s32 disp) {
    return xAddressExpr(base, index, factor, disp);
}
inline xAddressExpr operator+(const xRegister32& reg, s32 disp) {
    return xAddr(reg, disp);
}
inline xAddressExpr operator-(const xRegister32& reg, s32 disp) {
    return xAddr(reg, -disp);
}
inline xAddressExpr operator+(const xRegister32& reg, const void* disp) {
    return xAddr(reg, (s32)(uptr)disp);
}
inline xAddressExpr operator*(const xRegister32& reg, s32 factor) {
    return xAddressExpr(xEmptyReg, reg, factor, 0);
}
inline xAddressExpr operator+(const xRegister32& a, const xRegister32& b) {
    return xAddressExpr(a, b, 1, 0);
}
inline xAddressExpr operator+(xAddressExpr e, const xRegister32& reg) {
    return e.AddReg(reg);
}
inline xAddressExpr operator+(const xRegister32& reg, xAddressExpr e) {
    return e.AddReg(reg);
}
inline xAddressExpr operator+(xAddressExpr e, s32 disp) {
    return e.Add(disp);
}
inline xAddressExpr operator-(xAddressExpr e, s32 disp) {
    return e.Add(-disp);
}
inline xAddressExpr operator+(xAddressExpr e, const void* disp) {
    return e.Add((s32)(uptr)disp);
}

namespace Exception {
// An operand the emitter has no encoding for (ESP scaled, a multiplier of 6, an immediate
// given a memory operand of no integer width). Emitting anything would address or store
// something else, so nothing is written; like a short jump out of range, the recompiler
// catches this and discards the block.
class InvalidOperand : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(InvalidOperand)

public:
    explicit InvalidOperand(const wxString& diag) { DiagMsg = diag; }
};
} // namespace Exception

// A memory operand. Before Normalize the scale holds the multiplier as in xAddressExpr;
// after it, the SIB scale exponent 0-3. With no register the displacement is the address.
class xIndirectOperand : public xOperandWidth {
public:
    xRegister32 Base;
    xRegister32 Index;
    s32 Scale;
    s32 Displacement;

    constexpr xIndirectOperand(s32 width, const xRegister32& base, const xRegister32& index,
                               s32 scale, s32 disp)
        : xOperandWidth(width), Base(base), Index(index), Scale(scale), Displacement(disp) {}
    // An absolute [disp32] operand: already normal.
    constexpr xIndirectOperand(s32 width, const void* ptr)
        : xOperandWidth(width), Base(-1), Index(-1), Scale(0), Displacement((s32)(uptr)ptr) {}
    // From an address expression, normalised.
    xIndirectOperand(s32 width, const xAddressExpr& e)
        : xIndirectOperand(width, e.Base, e.Index, e.Factor, e.Displacement) {
        Normalize();
    }

    // Rewrites the operand into an encodable shape (absolute, plain register or SIB). Throws
    // Exception::InvalidOperand for a shape x86 cannot encode.
    void Normalize();

    bool IsAbsolute() const { return Base.IsEmpty() && Index.IsEmpty(); }
    // Index present and (scale non-zero or base present).
    bool NeedsSib() const { return !Index.IsEmpty() && (Scale != 0 || !Base.IsEmpty()); }

    // The same address with another operand's width.
    xIndirectOperand WithWidthOf(const xOperandWidth& w) const {
        return xIndirectOperand(w.GetOperandSize(), Base, Index, Scale, Displacement);
    }
    // Back to an expression. The SIB exponent goes back to its multiplier: taken as the
    // factor unchanged, [eax * 4] would come back as [eax * 2] once normalised again.
    xAddressExpr ToAddressExpr() const {
        return xAddressExpr(Base, Index, Scale == 0 ? 0 : 1 << Scale, Displacement);
    }

    // [m + 4] addresses the next 32-bit word (the upper half of a 64-bit guest value).
    xIndirectOperand operator+(s32 disp) const {
        xIndirectOperand r(*this);
        r.Displacement += disp;
        return r;
    }
    xIndirectOperand operator-(s32 disp) const { return *this + (-disp); }
};

// Memory-operand builders: ptr32[eax + ecx * 4 + 8], ptr128[&table], ptr8[esi].
template <s32 Width> struct xIndirectBuilder {
    xIndirectOperand operator[](const xAddressExpr& e) const { return xIndirectOperand(Width, e); }
    xIndirectOperand operator[](const xRegister32& r) const {
        return xIndirectOperand(Width, xAddr(r));
    }
    xIndirectOperand operator[](const void* p) const { return xIndirectOperand(Width, p); }
    xIndirectOperand operator[](uptr p) const { return xIndirectOperand(Width, (const void*)p); }
};

inline constexpr xIndirectBuilder<xWidthUntyped> ptr{};
inline constexpr xIndirectBuilder<xWidth8> ptr8{};
inline constexpr xIndirectBuilder<xWidth16> ptr16{};
inline constexpr xIndirectBuilder<xWidth32> ptr32{};
inline constexpr xIndirectBuilder<xWidthMMX> ptr64{};
inline constexpr xIndirectBuilder<xWidthSSE> ptr128{};

// All four fields given, then normalised (untyped).
inline xIndirectOperand xMakeIndirect(s32 factor, s32 disp, const xRegister32& base,
                                      const xRegister32& index) {
    return xIndirectOperand(xWidthUntyped, xAddressExpr(base, index, factor, disp));
}

// Raw writers: write at CodeWritePtr and advance it.
__fi void xWrite8(u8 val) {
    *CodeWritePtr++ = val;
}
__fi void xEmitU16(u16 val) {
    std::memcpy(CodeWritePtr, &val, 2);
    CodeWritePtr += 2;
}
__fi void xWrite32(u32 val) {
    std::memcpy(CodeWritePtr, &val, 4);
    CodeWritePtr += 4;
}

// True when the value equals its low byte sign-extended (-128 to 127): the one test for
// every choice of a short immediate or an 8-bit displacement.
constexpr bool xIsS8(s32 val) {
    return val == (s32)(s8)val;
}

// An immediate sized by an operand: 1, 2 or 4 bytes; width 8 writes the value and then its
// sign extension (eight bytes). Other widths are caller errors.
void xEmitImmOfWidth(const xOperandWidth& width, s32 imm);

// An opcode whose low byte is 0x38 or 0x3A is a three-byte opcode: the low byte is the map
// (0x0F 0x38 or 0x0F 0x3A), the high byte the opcode; otherwise the low byte follows 0x0F.
constexpr bool xIsThreeByteOpcode(u16 opcode) {
    return (opcode & 0xFF) == 0x38 || (opcode & 0xFF) == 0x3A;
}

// The opcode descriptor that drives the generic SSE and MMX forms.
struct SimdOpcodeDesc {
    u8 Prefix;  // 0, 0x66, 0xF3 or 0xF2
    u8 Aligned; // 128-bit move objects only: always use the aligned move
    u16 Opcode;

    constexpr bool IsEmpty() const { return Opcode == 0; }
};
static_assert(sizeof(SimdOpcodeDesc) == 4, "SimdOpcodeDesc is a four-byte record");

// A three-byte opcode in descriptor form: map 0x38 or 0x3A, then the opcode byte.
constexpr u16 xOpcode3(u8 map, u8 op) {
    return (u16)(map | (op << 8));
}
