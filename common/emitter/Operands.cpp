// The operand model: the write position, register names, immediates and the composition and
// normalisation of addresses.

#include "x86types.h"

#include "Utilities/Assertions.h"

u8* CodeWritePtr = nullptr;

const char* const xRegisterNames[40] = {
    "al",   "cl",   "dl",  "bl",  "ah",   "ch",   "dh",   "bh",   "ax",   "cx",
    "dx",   "bx",   "sp",  "bp",  "si",   "di",   "eax",  "ecx",  "edx",  "ebx",
    "esp",  "ebp",  "esi", "edi", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
    "xmm6", "xmm7", "mm0", "mm1", "mm2",  "mm3",  "mm4",  "mm5",  "mm6",  "mm7",
};

const char* xGetRegName(const xRegOperand& reg) {
    if (reg.Id < 0 || reg.Id > 7) return "(none)";
    switch (reg.GetOperandSize()) {
    case xWidth8:
        return xRegisterNames[reg.Id];
    case xWidth16:
        return xRegisterNames[8 + reg.Id];
    case xWidth32:
        return xRegisterNames[16 + reg.Id];
    case xWidthSSE:
        return xRegisterNames[24 + reg.Id];
    case xWidthMMX:
        return xRegisterNames[32 + reg.Id];
    default:
        return "(none)";
    }
}

void xEmitImmOfWidth(const xOperandWidth& width, s32 imm) {
    switch (width.GetOperandSize()) {
    case 1:
        xWrite8((u8)imm);
        break;
    case 2:
        xEmitU16((u16)imm);
        break;
    case 4:
        xWrite32((u32)imm);
        break;
    case 8:
        xWrite32((u32)imm);
        xWrite32(imm < 0 ? 0xFFFFFFFFu : 0);
        break;
    default:
        pxAssertDebug(false, L"xEmitImmOfWidth: no immediate of this width");
    }
}

xAddressExpr& xAddressExpr::AddReg(const xRegister32& reg) {
    if (reg.IsEmpty()) return *this;
    if (reg == Index) {
        Factor = (Factor == 0 ? 1 : Factor) + 1;
    } else if (reg == Base) {
        Base = xEmptyReg;
        Index = reg;
        Factor = 2;
    } else if (Base.IsEmpty()) {
        Base = reg;
    } else {
        Index = reg;
    }
    return *this;
}

void xIndirectOperand::Normalize() {
    // ESP can't be a SIB index. Beside another base at multiplier 1 the two swap, so that
    // (esp + 8) + ecx and ecx + esp both address what they say instead of dropping ECX.
    if (Index == esp && !Base.IsEmpty() && Base != esp && Scale <= 1) {
        Index = Base;
        Base = esp;
        Scale = 0;
        return;
    }
    if (Index == esp) {
        // ESP * n and ESP + ESP have no encoding: the SIB byte would silently address [esp].
        // (Base ESP with multiplier 0 is the normal form itself, normalised again.)
        if (Base.IsEmpty() ? Scale > 1 : Scale != 0)
            throw Exception::InvalidOperand(
                L"ESP cannot be scaled or added to itself in an address.");
        // [esp + disp] is held as base ESP, index ESP ("none").
        Base = esp;
        Scale = 0;
        return;
    }
    if (Index.IsEmpty()) {
        Index = Base;
        Scale = 0;
        if (Base != esp) Base = xEmptyReg;
        return;
    }
    switch (Scale) {
    case 0:
        break;
    case 1:
        Scale = 0;
        break;
    case 2:
        Scale = 1;
        break;
    case 4:
        Scale = 2;
        break;
    case 8:
        Scale = 3;
        break;
    case 3:
    case 5:
    case 9:
        // index * (2^n + 1) = index + index * 2^n: the index takes the base slot too, so a
        // base of its own would be lost.
        if (!Base.IsEmpty())
            throw Exception::InvalidOperand(
                L"A multiplier of 3, 5 or 9 leaves no room for a base register.");
        Base = Index;
        Scale = Scale == 3 ? 1 : Scale == 5 ? 2 : 3;
        break;
    default:
        throw Exception::InvalidOperand(
            wxString::Format(L"An address multiplier of %d has no x86 encoding.", (int)Scale));
    }
}
