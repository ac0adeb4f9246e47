// ModRM/SIB encoding and the LEA replacement.

#include "AddressEncoding.h"
#include "IntegerForms.h"

namespace {
// 0: no displacement, 1: 8-bit, 2: 32-bit.
int DisplacementClass(s32 disp) {
    return disp == 0 ? 0 : xIsS8(disp) ? 1 : 2;
}

// The class passed in can be higher than DisplacementClass gave: a plain [ebp] arrives as class 1
// with value 0 and writes one zero byte.
void WriteDisplacement(int dispClass, s32 disp) {
    if (dispClass == 1)
        xWrite8((u8)disp);
    else if (dispClass == 2)
        xWrite32((u32)disp);
}
} // namespace

void xEncodeModRmSib(const xIndirectOperand& mem, int reg) {
    int dispClass = DisplacementClass(mem.Displacement);
    if (!mem.NeedsSib()) {
        // No register at all is an absolute address. Its four displacement bytes follow even when
        // the value is 0, because mod 0 with rm 5 makes the CPU read them.
        if (mem.Index.IsEmpty()) {
            xWriteModRm(0, reg, 5);
            xWrite32((u32)mem.Displacement);
            return;
        }
        // mod 0 with rm 5 means [disp32]: EBP always carries a displacement.
        if (mem.Index == ebp && dispClass == 0) dispClass = 1;
        xWriteModRm(dispClass, reg, mem.Index.Id);
        WriteDisplacement(dispClass, mem.Displacement);
        return;
    }
    // Under mod 0, SIB base 5 means no base plus a 32-bit displacement, so four bytes follow even
    // for zero: [eax*4] with reg 0 gives 04 85 00 00 00 00.
    if (mem.Base.IsEmpty()) {
        xWriteModRm(0, reg, 4);
        xWriteModRm(mem.Scale, mem.Index.Id, 5);
        xWrite32((u32)mem.Displacement);
        return;
    }
    // Without the forced zero byte, [ebp+eax] would be read as the no-base form above.
    if (mem.Base == ebp && dispClass == 0) dispClass = 1;
    xWriteModRm(dispClass, reg, 4);
    xWriteModRm(mem.Scale, mem.Index.Id, mem.Base.Id);
    WriteDisplacement(dispClass, mem.Displacement);
}

namespace {
void AddDisplacement(const xRegister32& dest, s32 disp) {
    if (disp != 0) xAluRegImm(xADD, dest, disp);
}

void EmitLea(const xRegister32& dest, const xIndirectOperand& mem) {
    xWrite8(0x8D);
    xEncodeRegMem(dest, mem);
}
} // namespace

void xLeaOptimized(const xRegister32& dest, const xIndirectOperand& mem) {
    if (mem.Index.IsEmpty()) {
        xMovRegImm(dest, mem.Displacement);
    } else if (mem.Base.IsEmpty() && mem.Scale == 0) {
        xMovRegReg(dest, mem.Index);
        AddDisplacement(dest, mem.Displacement);
    } else if (mem.Base.IsEmpty()) {
        if (mem.Displacement == 0) {
            xMovRegReg(dest, mem.Index);
            // Scale is the power of two, so it serves directly as the shift count: index*4 has
            // Scale 2.
            xShiftRegImm(xSHL, dest, (u8)mem.Scale);
        } else {
            EmitLea(dest, mem); // no base: always the 7-byte disp32 form
        }
    } else if (mem.Scale == 0 && mem.Index == esp) {
        xMovRegReg(dest, esp);
        AddDisplacement(dest, mem.Displacement);
    } else if (mem.Scale == 0 && mem.Displacement == 0) {
        // dest already holds the index here, and copying the base into it first would destroy that
        // value. If dest is the base instead, the move below emits nothing and one ADD remains.
        if (dest == mem.Index) {
            xAluRegReg(xADD, dest, mem.Base);
        } else {
            xMovRegReg(dest, mem.Base);
            xAluRegReg(xADD, dest, mem.Index);
        }
    } else {
        EmitLea(dest, mem);
    }
}
