// The moves between the register caches' host registers and the guest homes.

#include "HostRegHomes.h"

#include "Utilities/Console.h"

// Emits the single host instructions that move values between XMM, MMX and general registers and
// memory, and raises the error for an allocation that finds no slot. Each emitter takes plain slot
// numbers and only produces code, so the move happens when that code runs. None of them reads or
// updates the slot tables; the caches keep those in step themselves.
void hostAllocationFailed(const char* cache) {
    throw Exception::RegisterAllocationFailed(
        wxString::Format(L"%s register allocation: every register is needed by the instruction "
                         L"being compiled.",
                         wxString::FromUTF8(cache)));
}

// MOVAPS faults unless home is 16-byte aligned.
void hostEmitXmmLoad128(int xmm, void* home) {
    xMovpsLoad(xMOVAPS, hostXmm(xmm), ptr[home]);
}
void hostEmitXmmStore128(void* home, int xmm) {
    xMovpsStore(xMOVAPS, ptr[home], hostXmm(xmm));
}
// The load also clears the upper three lanes of the register.
void hostEmitMovssLoad(int xmm, void* home) {
    xSimdOpRegMem(xOp::MOVSS_LOAD, hostXmm(xmm), ptr32[home]);
}
void hostEmitMovssStore(void* home, int xmm) {
    xSimdOpRegMem(xOp::MOVSS_STORE, hostXmm(xmm), ptr32[home]);
}
void hostEmitPxorXmm(int xmm) {
    xSimdOpRegReg(xOp::PXOR, hostXmm(xmm), hostXmm(xmm));
}
void hostEmitMovdRegFromXmm(int reg, int xmm) {
    // 66 0F 7E /r: MOVD r/m32, xmm (the XMM register in the reg field).
    xSimdOpRegReg(xOp::MOVD_STORE, hostXmm(xmm), xRegister32(reg));
}
void hostEmitMovdRegFromMm(int reg, int mm) {
    // 0F 7E /r: MOVD r/m32, mm.
    xWrite8(0x0F);
    xWrite8(0x7E);
    // The 7E form stores from the reg field, so mm goes there and the general register in r/m.
    xEncodeModRmRegReg(mm, reg);
}

// The dword form zeroes the upper half of the MMX register.
void hostEmitMmLoad(int mm, void* home, bool dword) {
    xMmxOpRegMem({0, 0, static_cast<u16>(dword ? 0x6E : 0x6F)}, hostMm(mm), ptr[home]);
}
void hostEmitMmStore(void* home, int mm, bool dword) {
    xMmxOpRegMem({0, 0, static_cast<u16>(dword ? 0x7E : 0x7F)}, hostMm(mm), ptr[home]);
}
void hostEmitMmLoadMem(int mm, const xIndirectOperand& mem) {
    xMmxOpRegMem({0, 0, 0x6F}, hostMm(mm), mem);
}
void hostEmitMmStoreMem(const xIndirectOperand& mem, int mm) {
    xMmxOpRegMem({0, 0, 0x7F}, hostMm(mm), mem);
}
void hostEmitPxorMm(int mm) {
    xMmxOpRegReg(xOp::PXOR, hostMm(mm), hostMm(mm));
}
