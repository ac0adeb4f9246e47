#pragma once

// The EE (R5900) core as the rest of the machine sees it: the register file, the table of
// functions through which the core thread drives one EE implementation (interpreter or
// recompiler), and the scheduling of the event test through which every other emulated
// unit gets its time.
//
// Thread use: everything here belongs to the core thread; nothing takes a lock.

#include "Utilities/Dependencies.h"

#include <cstddef>

namespace Exception {
class BaseException;
}
class BaseR5900Exception;

// --------------------------------------------------------------------------------------
//  Register file
// --------------------------------------------------------------------------------------

// The 32 general-purpose registers, 128 bits each. The integer instructions use the low
// 64 bits; the multimedia instructions all 128. GPR 0 is never written and stays 0.
union EeGprRegs {
    struct {
        u128 zero, at, v0, v1, a0, a1, a2, a3;
        u128 t0, t1, t2, t3, t4, t5, t6, t7;
        u128 s0, s1, s2, s3, s4, s5, s6, s7;
        u128 t8, t9, k0, k1, gp, sp, s8, ra;
    } n;
    u128 r[32];
};
static_assert(sizeof(EeGprRegs) == 512, "32 registers of 16 bytes");

// COP0 register numbers; the unnamed ones are plain storage.
enum EeCop0Reg : u32 {
    Cop0Index = 0,
    Cop0Random = 1,
    Cop0EntryLo0 = 2,
    Cop0EntryLo1 = 3,
    Cop0Context = 4,
    Cop0PageMask = 5,
    Cop0Wired = 6,
    Cop0BadVAddr = 8,
    Cop0Count = 9,
    Cop0EntryHi = 10,
    Cop0Compare = 11,
    Cop0Status = 12,
    Cop0Cause = 13,
    Cop0EPC = 14,
    Cop0PRId = 15,
    Cop0Config = 16,
    Cop0ErrorEPC = 30,
};

union EeCop0Regs {
    struct {
        u32 Index, Random, EntryLo0, EntryLo1, Context, PageMask, Wired, Reserved7;
        u32 BadVAddr, Count, EntryHi, Compare, Status, Cause, EPC, PRId;
        u32 Config, Reserved17[13], ErrorEPC, Reserved31;
    } n;
    u32 r[32];
};
static_assert(sizeof(EeCop0Regs) == 128, "32 COP0 words");
static_assert(offsetof(EeCop0Regs, n.Status) == Cop0Status * 4, "COP0 Status by number");
static_assert(offsetof(EeCop0Regs, n.Config) == Cop0Config * 4, "COP0 Config by number");
static_assert(offsetof(EeCop0Regs, n.ErrorEPC) == Cop0ErrorEPC * 4, "COP0 ErrorEPC by number");

// COP0 Status bits the event test and the exception entry read.
namespace EeStatus {
static const u32 IE = 1u << 0;
static const u32 EXL = 1u << 1;
static const u32 ERL = 1u << 2;
static const u32 EIE = 1u << 16;
static const u32 BEV = 1u << 22;
} // namespace EeStatus

// The performance counter registers.
union EePerfRegs {
    struct {
        u32 pccr, pcr0, pcr1, reserved;
    } n;
    u32 r[4];
};
static_assert(sizeof(EePerfRegs) == 16, "four performance words");

// The EE register file. Saved as one 984-byte block ("cpuRegs" savestate section),
// copied into every BaseR5900Exception, addressed field by field from recompiled code:
// the layout below is fixed.
struct EeCoreRegs {
    EeGprRegs GPR;
    u128 HI; // low 64 bits: HI; high 64 bits: HI1
    u128 LO; // low 64 bits: LO; high 64 bits: LO1
    EeCop0Regs CP0;
    u32 sa;          // QFSRV shift amount, in bytes
    u32 IsDelaySlot; // reported by BaseR5900Exception::IsDelaySlot; the interpreter uses `branch`
    u32 pc;          // address of the next instruction to fetch
    u32 code;        // the instruction word being executed
    EePerfRegs PERF;
    s32 eCycle[32]; // per scheduled event: its delay in cycles
    u32 sCycle[32]; // per scheduled event: the cycle at which it was scheduled
    u32 cycle;      // EE cycle counter; wraps, compare only by differences
    u32 interrupt;  // one bit per scheduled event (EeEventId)
    u32 branch;     // non-zero while the delay slot of a taken branch executes
    u32 reserved[3];
};

static_assert(sizeof(EeCoreRegs) == 984, "the cpuRegs savestate block is 984 bytes");
static_assert(offsetof(EeCoreRegs, GPR) == 0, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, HI) == 512, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, LO) == 528, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, CP0) == 544, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, sa) == 672, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, IsDelaySlot) == 676, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, pc) == 680, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, code) == 684, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, PERF) == 688, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, eCycle) == 704, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, sCycle) == 832, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, cycle) == 960, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, interrupt) == 964, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, branch) == 968, "EeCoreRegs layout");
static_assert(offsetof(EeCoreRegs, reserved) == 972, "EeCoreRegs layout");

// The EE register file (16-byte aligned so that SSE code may move whole registers).
extern EeCoreRegs eeRegs;

// Instruction fields of the word in eeRegs.code.
namespace EeField {
static __fi u32 Rs(u32 code) {
    return (code >> 21) & 0x1F;
}
static __fi u32 Rt(u32 code) {
    return (code >> 16) & 0x1F;
}
static __fi u32 Rd(u32 code) {
    return (code >> 11) & 0x1F;
}
static __fi u32 Sa(u32 code) {
    return (code >> 6) & 0x1F;
}
static __fi u32 Funct(u32 code) {
    return code & 0x3F;
}
static __fi u32 Opcode(u32 code) {
    return code >> 26;
}
static __fi s32 Imm(u32 code) {
    return (s16)(code & 0xFFFF);
}
static __fi u32 ImmU(u32 code) {
    return code & 0xFFFF;
}
static __fi u32 Target(u32 code) {
    return code & 0x03FFFFFF;
}
} // namespace EeField

// One instruction word decoded once for the interpreter: its leaf's handler and cost, and
// its operand fields. Handlers take it in a register instead of cutting the fields out of
// eeRegs.code again. GPR operands are byte offsets into eeRegs.GPR (number x 16), so that
// a handler reaches a register without a shift; offset 0 is register 0.
struct EeDecodedOp;
typedef void(__fastcall* EeInterpOpHandler)(const EeDecodedOp& op);

struct EeDecodedOp {
    u32 code;                    // the instruction word
    u32 cycles;                  // the leaf's cost, in eighths of a cycle
    EeInterpOpHandler interpret; // the leaf's handler
    s32 imm;                     // bits 0-15, sign-extended
    u16 rs, rt, rd;              // bits 21-25, 16-20, 11-15, as byte offsets into eeRegs.GPR
    u8 sa;                       // bits 6-10
    u8 padding[9];               // 32 bytes, so that an entry's offset is a word address x 8
};
static_assert(sizeof(EeDecodedOp) == 32, "decoded instructions are 32 bytes");

// The operand fields of a word; the handler and cost are left empty (the opcode tables'
// eeDecodeOp fills them).
__fi EeDecodedOp eeDecodeOperands(u32 code) {
    EeDecodedOp op{};
    op.code = code;
    op.imm = EeField::Imm(code);
    op.rs = (u16)(EeField::Rs(code) * sizeof(u128));
    op.rt = (u16)(EeField::Rt(code) * sizeof(u128));
    op.rd = (u16)(EeField::Rd(code) * sizeof(u128));
    op.sa = (u8)EeField::Sa(code);
    return op;
}

// --------------------------------------------------------------------------------------
//  EE implementations
// --------------------------------------------------------------------------------------

// The eleven functions of one EE implementation, in this order (recompiled code and the
// provider pack index nothing by position, but the order is part of the interface).
struct EeCpuInterface {
    void (*Reserve)();
    void (*Shutdown)();
    void (*Reset)();
    void (*Step)();
    void (*Execute)();
    // Throws Exception::ExitCpuExecute when the core thread must leave execution.
    void (*CheckExecutionState)();
    // Re-throw the exception with its exact type.
    void (*ThrowException)(const Exception::BaseException& ex);
    void (*ThrowCpuException)(const BaseR5900Exception& ex);
    // Discards code compiled from the guest range (address, size in 32-bit words).
    void (*Clear)(u32 addr, u32 size);
    // Code-cache size in MB.
    unsigned (*GetCacheReserve)();
    void (*SetCacheReserve)(unsigned megabytes);
};

extern EeCpuInterface eeInterpreterInterface;
// The active EE implementation, chosen by the CPU provider pack. Starts at the
// interpreter so that a Clear from the memory map never goes through a null table.
extern EeCpuInterface* eeCpu;

// --------------------------------------------------------------------------------------
//  Interpreter machinery (shared with the branch handlers and the recompiler's fallbacks)
// --------------------------------------------------------------------------------------

// Whether the interpreter keeps the machine's time: the branch handlers fold the cycle
// eighths and run the event test only then. Another CPU that calls them (the recompiler's
// fallback) counts the cycles and runs the event test itself.
__fi bool eeInterpOwnsTime() {
    return eeCpu == &eeInterpreterInterface;
}

// Fetch, decode and execute the instruction at pc.
void eeInterpExecOne();
// Execute the delay slot of a taken branch, continue at target, fold the cycle
// eighths and run the event test.
void __fastcall eeInterpDoBranch(u32 target);
// Delay slot and target only (steps 1-3 of a taken branch): the COP0/COP1 condition
// branches do these themselves and the rest only under the interpreter. False when the
// branch sits in a delay slot: the enclosing branch then runs this one's delay slot after
// it returns, and its fold and event test when `foldsAfter`.
bool eeInterpRunDelaySlot(u32 target, bool foldsAfter);
// A coprocessor condition branch (COP0, COP1, COP2) at pc + offset: taken, the delay slot
// and target, then the fold and event test only under the interpreter; a likely form not
// taken skips its delay slot.
void eeInterpCopBranch(bool taken, bool likely);
// cycle += eeOpCycleAccum / 8; the remainder stays in eeOpCycleAccum.
void eeFoldOpCycles();

// --------------------------------------------------------------------------------------
//  Event test and scheduling
// --------------------------------------------------------------------------------------

// Scheduled-event numbers: bit n of eeRegs.interrupt, slot n of eCycle and sCycle.
enum EeEventId : u32 {
    EeEventVif0 = 0,
    EeEventVif1 = 1,
    EeEventGif = 2,
    EeEventIpu0 = 3, // from the IPU
    EeEventIpu1 = 4, // to the IPU
    EeEventSif0 = 5,
    EeEventSif1 = 6,
    EeEventSpr0 = 8, // from the scratchpad
    EeEventSpr1 = 9, // to the scratchpad
    EeEventVif1Mfifo = 10,
    EeEventGifMfifo = 11,
    EeEventCount = 32,
};

extern u32 eeOpCycleAccum;     // eighths of a cycle executed since the last fold
extern s32 eeNextEventCycle;   // the cycle at which the next event test is due
extern bool eeEventTestActive; // true while eeEventTest runs
// The IOP's slice bookkeeping (one copy, shared with the IOP core):
extern s32 iopOwedEeCycles;    // EE cycles the IOP has still to run (negative: ahead)
extern u32 iopLastSyncEeCycle; // EE cycle at the last IOP synchronisation
extern bool iopRunPending;     // the IOP must run at the next event test
// The EE clock runs eight times as fast as the IOP's.
static const s32 EeCyclesPerIopCycle = 8;

// Take interrupts, run counters, DMA events, the IOP and VU0; set eeNextEventCycle.
void eeEventTest();
// Ask for event n after delay cycles.
void eeScheduleEvent(u32 n, s32 delay);
// Runs the unit's handler of channel event n as the event test runs it when it comes due,
// scheduled or not (a loaded machine's pending work). False: no channel owns event n.
bool eeRunDmaEvent(u32 n);
// Pull the next event test forward to at most delta cycles from now.
void eeSetNextEventDelta(s32 delta);
// EE cycles until an IOP event iopCycles away, less what the IOP still owes, bounded by the
// longest wait of the event test either way.
s32 eeCyclesToIopEvent(s32 iopCycles, s32 owedEeCycles);
// Pull the next event test forward to at most delta cycles after start (a wrapping cycle
// count): the one comparison behind every way of bringing the next test closer.
__fi void eeLimitNextEvent(u32 start, s32 delta) {
    if ((s32)((u32)eeNextEventCycle - start) > delta) eeNextEventCycle = (s32)(start + (u32)delta);
}

// The event test's bound on the time between two tests when nothing is scheduled.
static const s32 EeEventTestMaxDelta = 3072;
