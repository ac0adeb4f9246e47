// Guest exception entry: how an interrupt, trap, SYSCALL, BREAK, overflow or TLB miss
// changes COP0 and moves pc to its vector. What pc holds on entry decides EPC: traps,
// SYSCALL and BREAK step back to the instruction itself before entering, the overflow
// exception does not, and interrupts are entered between instructions.

#include "R5900Exceptions.h"

#include "R5900.h"

#include "Utilities/Console.h"

namespace {

const u32 CauseBd = 0x80000000;
const u32 ResetVector = 0xBFC00000;
const u32 BootVectorBase = 0xBFC00200;
const u32 KernelVectorBase = 0x80000000;
const u32 GeneralOffset = 0x180;
const u32 InterruptOffset = 0x200;
const u32 TlbRefillOffset = 0x000;

u32 VectorOffset(u32 code) {
    const u32 excCode = (code >> 2) & 0x1F;
    if (excCode == 0) return InterruptOffset;
    if (excCode == 2 || excCode == 3) return TlbRefillOffset;
    return GeneralOffset;
}

} // namespace

void eeEnterException(u32 code) {
    EeCop0Regs& c = eeRegs.CP0;
    const bool delaySlot = eeRegs.branch != 0;
    // A delay slot that raised an exception must not go on to its branch target.
    eeRegs.branch = 0;
    c.n.Cause = code;

    if (c.n.Status & EeStatus::ERL) {
        MainConsole.WriteError("*ORLIX* FIX ME: Level 2 cpuException");
        eeRegs.pc = ResetVector;
        MainConsole.WriteWarning("Reset request");
        return;
    }

    u32 offset = GeneralOffset;
    if ((c.n.Status & EeStatus::EXL) == 0) {
        c.n.Status |= EeStatus::EXL;
        if (delaySlot) {
            MainConsole.WriteWarning("branch delay!!");
            c.n.Cause |= CauseBd;
            c.n.EPC = eeRegs.pc - 4;
        } else {
            c.n.Cause &= ~CauseBd;
            c.n.EPC = eeRegs.pc;
        }
        offset = VectorOffset(code);
    }
    eeRegs.pc = ((c.n.Status & EeStatus::BEV) ? BootVectorBase : KernelVectorBase) + offset;
}

void cpuTlbMiss(u32 address, u32 code, u32 delaySlot) {
    EeCop0Regs& c = eeRegs.CP0;
    MainConsole.WriteError("cpuTlbMiss pc:%x, cycl:%x, addr: %x, status=%x, code=%x", eeRegs.pc,
                           eeRegs.cycle, address, c.n.Status, code);
    if (delaySlot) MainConsole.WriteWarning("branch delay!!");

    c.n.Context = (c.n.Context & ~0x7FFFF0u) | ((address >> 9) & 0x7FFFF0);
    c.n.BadVAddr = address;
    c.n.EntryHi = (address & ~0x1FFFu) | (c.n.EntryHi & 0x1FFF);
    c.n.Cause = code;
    if ((c.n.Status & EeStatus::EXL) == 0) c.n.EPC = eeRegs.pc - 4;
    // IE, not EXL, chooses the vector here; BEV is not consulted.
    eeRegs.pc = (c.n.Status & EeStatus::IE) ? KernelVectorBase + GeneralOffset : KernelVectorBase;
    c.n.Status |= EeStatus::EXL;
}
