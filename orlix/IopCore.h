#pragma once

// The IOP core shared by its CPU implementations: the register file, exception entry,
// the interrupt-controller model, the event schedule through which every IOP device
// completes delayed work, the event test, the slice bookkeeping with the EE, and reset.
//
// The IOP has no thread of its own: it runs in slices on the core thread inside the EE
// event test, which hands the current IopCpuInterface the EE cycles it is owed. One IOP
// cycle is 8 EE cycles. Every cycle comparison is a signed difference of wrapping 32-bit
// counts.

#include "Utilities/Dependencies.h"

#include <cstddef>

// The register file. The layout is fixed: the savestate writes the record whole and
// recompiled code addresses its fields directly. The system core reads pc and cycle (the
// trace prefix of the IOP sources), the disassembler the registers.
struct IopCoreRegs {
    u32 gpr[32];        // r0-r31; r0 stays 0 because no instruction writes it
    u32 hi;             // high result of multiply, remainder of divide
    u32 lo;             // low result of multiply, quotient of divide
    u32 cp0[32];        // COP0 registers (12 SR, 13 Cause, 14 EPC, 15 PRId used)
    u32 cp2Data[32];    // COP2 data registers: present, never used
    u32 cp2Control[32]; // COP2 control registers: present, never used
    u32 pc;             // address of the next instruction
    u32 code;           // opcode word of the instruction being executed
    u32 cycle;          // IOP cycle counter; wraps
    u32 eventPending;   // bit n set: IOP event n is scheduled
    u32 eventStart[32]; // entry n: cycle at the time event n was scheduled
    s32 eventDelta[32]; // entry n: IOP cycles after eventStart[n] at which event n falls due
};

static_assert(sizeof(IopCoreRegs) == 792, "the IOP register block is 792 bytes");
static_assert(offsetof(IopCoreRegs, gpr) == 0, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, hi) == 128, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, lo) == 132, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, cp0) == 136, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, cp2Data) == 264, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, cp2Control) == 392, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, pc) == 520, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, code) == 524, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, cycle) == 528, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, eventPending) == 532, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, eventStart) == 536, "IopCoreRegs layout");
static_assert(offsetof(IopCoreRegs, eventDelta) == 664, "IopCoreRegs layout");

extern IopCoreRegs iopRegs;

namespace IopCop0 {
static const u32 Sr = 12;
static const u32 Cause = 13;
static const u32 Epc = 14;
static const u32 PrId = 15;
} // namespace IopCop0

namespace IopSr {
static const u32 IsC = 1u << 16; // cache isolated: RAM writes are dropped
static const u32 Bev = 1u << 22; // boot exception vectors
static const u32 ResetValue = 0x10900000;
} // namespace IopSr

static const u32 IopResetVector = 0xBFC00000;
static const u32 IopPrIdValue = 0x1F;

// Exception codes as they stand in Cause bits 2-6.
namespace IopExcCode {
static const u32 Interrupt = 0x00;
static const u32 Syscall = 0x20;
static const u32 Break = 0x24;
} // namespace IopExcCode

// Event numbers: bit n of eventPending.
enum IopEventId : u32 {
    IopEventCdvdAction = 5,
    IopEventSif0 = 9,
    IopEventSif1 = 10,
    IopEventSio2In = 11,
    IopEventSio2Out = 12,
    IopEventCdromCommand = 17,
    IopEventCdromRead = 18,
    IopEventCdvdRead = 19,
    IopEventDev9Irq = 20,
    IopEventUsbIrq = 21,
};

// ---- schedule and slice state ----
extern s32 iopNextEventCycle;       // IOP cycle of the next event test; saved in "Cycles"
extern s32 iopSliceBudget;          // EE cycles left in the running slice; <= 0 outside one
extern s32 iopSliceBreak;           // EE cycles the EE took back from the running slice
extern bool iopEventDispatchActive; // true while iopEventTest runs due events
// Counts iopCpuReset calls: code that called out learns from it that the IOP was reset.
extern u32 iopResetCount;
// iopOwedEeCycles, iopLastSyncEeCycle and iopRunPending are the EE event test's (R5900.h).

// ---- the CPU implementations' table ----
struct IopCpuInterface {
    void (*Reserve)();
    void (*Reset)();
    void (*Execute)();
    // Runs one slice with the EE cycles owed; returns what is left (negative: ran ahead).
    s32 (*ExecuteBlock)(s32 eeCyclesOwed);
    // Forgets any translation of `words` 32-bit words from the guest address.
    void (*Clear)(u32 addr, u32 words);
    void (*Shutdown)();
    u32 (*GetCacheSizeMB)();
    void (*SetCacheSizeMB)(u32 mb);
};

extern const IopCpuInterface iopInterpreterCpu;
// The implementation in use; the system core's provider selection changes it between
// slices.
extern const IopCpuInterface* iopCpu;

// ---- operations ----
// Cause code (already in Cause bits 2-6 form) and whether the excepting instruction is
// in a branch delay slot; pc holds that instruction's address (an interrupt: the next).
void iopEnterException(u32 code, bool inDelaySlot);
// After an I_STAT bit was raised or I_MASK / I_CTRL written: brings the next IOP event
// test close enough to take the interrupt. Takes nothing itself.
void iopIntcCheckPending();
// Event n falls due delta IOP cycles from now; re-arms it when already pending.
void iopScheduleEvent(u32 n, s32 delta);
// Runs the counters and due events, then takes a pending interrupt (the EE event test has
// no interrupt step of its own for the IOP: a second one in the same slice would find
// interrupts already disabled).
void iopEventTest();
// What the EE event test runs of the IOP: the current IOP CPU for the EE cycles it owes,
// returning what is left (negative: ran beyond); the IOP's next event cycle minus its
// cycle, in IOP cycles; and, when the IOP's run budget is positive, moving it to the
// break count so that a running block returns at once.
s32 iopExecuteOwed(s32 owed);
s32 iopCyclesToNextEvent();
void iopBreakBlock();
// Whether the interrupt line is taken: I_CTRL on, I_STAT & I_MASK, (SR & 0xFE01) >= 0x401.
bool iopInterruptWanted();
void iopCpuReset();
