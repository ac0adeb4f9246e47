// INTC and DMAC interrupt raising. An interrupt is never entered here: this only pulls
// the next event test forward, which takes it (eeEventTest), so that an interrupt raised
// in the middle of a block is seen within a few cycles and always between instructions.

#include "Hw.h"

#include "COP0.h"
#include "IopCore.h"
#include "IopMem.h"
#include "R5900.h"

#include "Utilities/Console.h"

IopIntcServices iopIntc = {};

namespace {

const s32 InterruptTestDelay = 4;

bool LineEnabled(u32 im) {
    return (eeRegs.CP0.n.Status & im) != 0 && eeInterruptsEnabled();
}

void ScheduleInterruptTest() {
    eeSetNextEventDelta(InterruptTestDelay);
    // Inside the event test the IOP may be running its slice: make it return at once so
    // the EE sees the interrupt without waiting for the slice to end.
    if (eeEventTestActive) iopBreakBlock();
}

const u32 FifoCountBits = 0x1F000000; // bits 24-28 of VIF1_STAT and GIF_STAT

} // namespace

void hwIntcRaise(u32 n) {
    const u32 mask = 1u << (n & 31);
    eeHwReg32(EeHwAddr::IntcStat) |= mask;
    if ((eeHwReg32(EeHwAddr::IntcMask) & mask) == 0) return;
    hwIntcTestIrq();
}

void hwIntcTestIrq() {
    if (LineEnabled(EeStatus::IM2) &&
        (eeHwReg32(EeHwAddr::IntcStat) & eeHwReg32(EeHwAddr::IntcMask)) != 0)
        ScheduleInterruptTest();
}

void hwDmacTestIrq() {
    if (!LineEnabled(EeStatus::IM3)) return;
    if (hwDmacStatPending(eeHwReg32(EeHwAddr::DmacStat))) ScheduleInterruptTest();
}

void hwDmacMfifoEmpty() {
    u32& stat = eeHwReg32(EeHwAddr::DmacStat);
    stat |= 0x4000;
    if (stat & (1u << 30)) hwDmacTestIrq();
    switch ((eeHwReg32(EeHwAddr::DmacCtrl) >> 2) & 3) {
    case 2:
        eeHwReg32(EeHwAddr::Vif1Stat) &= ~FifoCountBits;
        break;
    case 3:
        eeHwReg32(EeHwAddr::GifStat) &= ~FifoCountBits;
        break;
    default:
        break;
    }
}

// --------------------------------------------------------------------------------------
//  IOP side
// --------------------------------------------------------------------------------------

namespace {

const u32 IStatSpu2 = 9;
const u32 IStatDev9 = 13;
const u32 IStatUsb = 22;
const u32 IStatFw = 24;

// I_STAT bit, the IOP's pending check, then the EE's SBUS line.
void RaiseIopAndSbus(u32 iStatBit) {
    iopIntcRaise(iStatBit);
    hwIntcRaise(IntcSbus);
}

// A missing handler, or one that returns 1, lets the interrupt through.
void PluginInterruptFire(s32 (*handler)(), u32 iStatBit) {
    if (handler == nullptr || handler() == 1) RaiseIopAndSbus(iStatBit);
}

} // namespace

void iopIntcRaise(u32 n) {
    iopHwReg32(IopHwAddr::IStat) |= 1u << (n & 31);
    iopIntcCheckPending();
}

void Spu2InterruptFire() {
    RaiseIopAndSbus(IStatSpu2);
}
void FwInterruptFire() {
    RaiseIopAndSbus(IStatFw);
}
void UsbInterruptFire() {
    PluginInterruptFire(iopIntc.usbIrqHandler, IStatUsb);
}
void Dev9InterruptFire() {
    PluginInterruptFire(iopIntc.dev9IrqHandler, IStatDev9);
}
void UsbIrqSchedule(int delay) {
    iopScheduleEvent(IopEventUsb, delay);
}
void Dev9IrqSchedule(int delay) {
    iopScheduleEvent(IopEventDev9, delay);
}
