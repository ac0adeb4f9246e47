#pragma once

// The EE's external interrupt lines. Devices raise an INTC bit (INTC_STAT) or a DMAC
// status bit (DMAC_STAT) at any time; whether the EE can take the interrupt now is
// decided here, and when it can, the next event test is pulled forward so that it
// delivers the interrupt within a few cycles. The IOP-side routines raise IOP interrupts
// for plugin events and reach the EE's INTC through the SBUS line.
//
// Thread use: core thread only (plugins call the IOP routines from their own entry
// points, which the core thread calls).

#include "Utilities/Dependencies.h"

#include "HwRegs.h"

// Whether DMAC_STAT asks for the DMAC interrupt: a channel or stall/MFIFO status bit
// (0-15) whose mask bit (16-31) is set, or the bus error bit 15, which has no mask.
static __fi bool hwDmacStatPending(u32 stat) {
    return ((stat & 0xFFFF) & (stat >> 16)) != 0 || (stat & 0x8000) != 0;
}

// INTC interrupt numbers raised by the EE core.
enum EeIntcLine : u32 {
    IntcGs = 0,
    IntcSbus = 1,
    IntcVblankStart = 2,
    IntcVblankEnd = 3,
    IntcIpu = 8,
    IntcTimer0 = 9, // counters 0-3: lines 9-12
};

// Raises INTC interrupt n (0-31).
void hwIntcRaise(u32 n);
// Tests the INTC interrupt condition (after an INTC_MASK write) and schedules its delivery.
void hwIntcTestIrq();
// Tests the DMAC interrupt condition and schedules its delivery.
void hwDmacTestIrq();
// The MFIFO ring has run empty.
void hwDmacMfifoEmpty();

// --------------------------------------------------------------------------------------
//  IOP side
// --------------------------------------------------------------------------------------

// The plugins' interrupt handlers (from "USBirqHandler" and "DEV9irqHandler"), filled by
// the plugin manager when it opens the plugin; null lets every interrupt through.
struct IopIntcServices {
    s32 (*usbIrqHandler)();
    s32 (*dev9IrqHandler)();
};

extern IopIntcServices iopIntc;

static const u32 IopEventDev9 = 20;
static const u32 IopEventUsb = 21;

void iopIntcRaise(u32 n);
// The plugins' interrupt callbacks.
void Spu2InterruptFire();
void FwInterruptFire();
// Run when IOP event 21 (USB) or 20 (DEV9) falls due.
void UsbInterruptFire();
void Dev9InterruptFire();
// Handed to the USB and DEV9 plugins: ask for an interrupt after `delay` IOP cycles
// (iopScheduleEvent with event 21 or 20).
void UsbIrqSchedule(int delay);
void Dev9IrqSchedule(int delay);
