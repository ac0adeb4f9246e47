#pragma once

// The only view the disassemblers take of a vector unit's registers: VF, the first word of
// each VI slot and ACC, read and never written. Keeping every read here keeps the printers
// independent of the rest of the register block's layout.

#include "VuRegs.h"

#include "Utilities/Dependencies.h"

// unit 0 is VU0, 1 is VU1; n is a register number 0-31.
inline const VuUnitRegs& disasmVuUnit(int unit) {
    return vuRegs[unit];
}
inline float disasmVuVf(int unit, u32 n, u32 component) {
    return disasmVuUnit(unit).VF[n].F[component];
}
inline u32 disasmVuVfBits(int unit, u32 n, u32 component) {
    return disasmVuUnit(unit).VF[n].UL[component];
}
inline u32 disasmVuVi(int unit, u32 n) {
    return disasmVuUnit(unit).VI[n].UL[0];
}
inline float disasmVuViFloat(int unit, u32 n) {
    return disasmVuUnit(unit).VI[n].F[0];
}
inline float disasmVuAcc(int unit, u32 component) {
    return disasmVuUnit(unit).ACC.F[component];
}

// VI slots of the special registers.
namespace DisasmVi {
static const u32 Status = 16;
static const u32 Mac = 17;
static const u32 Clip = 18;
static const u32 R = 20;
static const u32 I = 21;
static const u32 Q = 22;
static const u32 P = 23;
} // namespace DisasmVi
