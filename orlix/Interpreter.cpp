// The EE interpreter: fetch, decode through the opcode tables (remembered per code
// address), execute; branch delay slots; and its instance of EeCpuInterface. Instruction costs are
// summed in eighths of a cycle and folded into the cycle counter once per taken branch, so that
// costs such as 9/8 need no division per instruction.

#include "R5900.h"

#include "EeEventSeams.h"
#include "EeReset.h"
#include "R5900Exceptions.h"
#include "R5900OpCodeTables.h"
#include "Vtlb.h"

#include "Utilities/Exceptions.h"

namespace {

// Fetch: the page of the last fetch is kept aside with its memory-map entry (the memory
// map empties it whenever a virtual page changes), so the common case is one compare and
// one read. A page change, a misaligned pc and pages served by handlers take the full way.
__noinline u32 FetchCodeFromMap(u32 pc) {
    // A jump to an address that is not a word address would fetch across a page end;
    // it is reported as the address error of a load instead.
    if (unlikely(pc & 3)) throw R5900Exception::AddressError(pc, false);
    const u32 page = pc & ~VtlbPageMask;
    const u32 entry = VtlbLut[pc >> VtlbPageBits];
    // Direct-mapped pages (RAM, scratchpad, ROM) are read in place, as the memory map's
    // own 32-bit read would; only they are kept aside.
    if (VtlbIsHostAddress(page + entry) && VtlbIsHostAddress(page + VtlbPageMask + entry)) {
        VtlbFetchPage = {page, entry};
        return *reinterpret_cast<const u32*>(pc + entry);
    }
    return VtlbRead32(pc);
}

__fi u32 FetchCode(u32 pc) {
    // Keeping bits 0-1 in the compare sends a misaligned pc the full way: a page address
    // has them clear.
    if (likely((pc & (~VtlbPageMask | 3)) == VtlbFetchPage.page))
        return *reinterpret_cast<const u32*>(pc + VtlbFetchPage.entry);
    return FetchCodeFromMap(pc);
}

// Decode memo: the decoded word (handler, cost and operand fields) last executed at each
// code address (its low pc bits). An entry is used only when its word equals the word just
// fetched, so it can never go stale: code rewritten by a store, a page remapped by the
// TLB or a Clear all show as a different word, and a collision only costs a decode. That
// is why the interpreter needs no invalidation from Clear or the code-page protection.
const u32 DecodeCacheEntries = 1u << 13;
const u32 IndexBits = (DecodeCacheEntries - 1) << 2; // the word-address bits of pc used

struct DecodeCache {
    EeDecodedOp entries[DecodeCacheEntries];

    // Every entry starts as the decode of word 0 (SLL), so that an untouched entry
    // matches only the word it really holds.
    DecodeCache() {
        const EeDecodedOp nop = eeDecodeOp(0);
        for (EeDecodedOp& e : entries)
            e = nop;
    }

    __fi const EeDecodedOp& Lookup(u32 pc, u32 code) {
        // The masked word address times eight is the byte offset of a 32-byte entry: one
        // AND and an address scale, where an index would take two shifts more.
        EeDecodedOp& e =
            *reinterpret_cast<EeDecodedOp*>(reinterpret_cast<uptr>(entries) + (pc & IndexBits) * 8);
        if (unlikely(e.code != code)) Refill(e, code);
        return e;
    }

    static __noinline void Refill(EeDecodedOp& e, u32 code) { e = eeDecodeOp(code); }
};

DecodeCache decodeCache;

// Inlined into the execution loops: a call per guest instruction less.
__fi void ExecOne() {
    const u32 pc = eeRegs.pc;
    const u32 code = FetchCode(pc);
    // The handlers read the decoded entry, but the word stays in the register file: guest
    // exceptions copy it, and the COP2 operations and the disassembler read it there.
    eeRegs.code = code;
    const EeDecodedOp& op = decodeCache.Lookup(pc, code);
    eeOpCycleAccum += op.cycles;
    eeRegs.pc = pc + 4;
    // The handler gets the memo's own entry. A branch's handler hands over to the delay
    // slot last and reads its entry no more, so delay slots that refill it do no harm.
    op.interpret(op);
}

} // namespace

void eeInterpExecOne() {
    ExecOne();
}

void eeFoldOpCycles() {
    eeRegs.cycle += eeOpCycleAccum >> 3;
    eeOpCycleAccum &= 7;
}

namespace {

// A taken branch in a delay slot does not run its own delay slot inside the outer one: it
// leaves its target here and the outer branch's loop runs that delay slot next. Guest code
// made of nothing but branches would otherwise nest one host frame per word and exhaust
// the host stack.
struct DelaySlotChain {
    bool running = false;     // a delay slot is executing
    bool nestedTaken = false; // cleared by the loop that takes it
    bool nestedFolds = false; // the nested branch folds and runs the event test
    u32 nestedTarget = 0;
    u32 owed = 0; // folds and event tests the nested branches of the chain owe
};
DelaySlotChain chain;

__fi void FoldAndTest() {
    eeFoldOpCycles();
    eeEventTest();
}

// The event test may leave execution by throwing: the count is taken first.
__noinline void FoldAndTestOwed() {
    u32 n = chain.owed;
    chain.owed = 0;
    for (; n; --n)
        FoldAndTest();
}

__fi void EndChain() {
    chain.running = false;
    chain.nestedTaken = false;
    eeRegs.branch = 0;
}

// A host exception thrown out of a delay slot abandons the chain with the event tests its
// branches owed, and must not leave `branch` set: the next guest exception would then be
// entered as a delay slot's, with a wrong EPC.
__noinline void AbandonChain() {
    EndChain();
    chain.owed = 0;
}

__fi void ExecDelaySlot() {
    eeRegs.branch = 1;
    try {
        ExecOne();
    } catch (...) {
        AbandonChain();
        throw;
    }
}

// A guest exception entered in the delay slot clears branch: pc then stays at its vector
// instead of going to the target.
__fi void EndChainAt(u32 target) {
    if (eeRegs.branch != 0) eeRegs.pc = target;
    EndChain();
}

// The delay slot held a taken branch: the delay slots of the chain one after another, the
// last branch's target, then the folds and event tests the nested branches owe, as when
// each branch completes inside the one before.
__noinline void RunNestedDelaySlots() {
    u32 target;
    do {
        chain.nestedTaken = false;
        target = chain.nestedTarget;
        chain.owed += chain.nestedFolds;
        ExecDelaySlot();
    } while (chain.nestedTaken);
    EndChainAt(target);
    FoldAndTestOwed();
}

__fi void RunDelaySlots(u32 target) {
    chain.running = true;
    ExecDelaySlot();
    if (unlikely(chain.nestedTaken)) return RunNestedDelaySlots();
    EndChainAt(target);
}

__fi bool DeferToEnclosingDelaySlot(u32 target, bool folds) {
    if (likely(!chain.running)) return false;
    chain.nestedTaken = true;
    chain.nestedTarget = target;
    chain.nestedFolds = folds;
    return true;
}

} // namespace

bool eeInterpRunDelaySlot(u32 target, bool foldsAfter) {
    if (DeferToEnclosingDelaySlot(target, foldsAfter)) return false;
    RunDelaySlots(target);
    return true;
}

void __fastcall eeInterpDoBranch(u32 target) {
    const bool folds = eeInterpOwnsTime();
    if (DeferToEnclosingDelaySlot(target, folds)) return;
    RunDelaySlots(target);
    if (folds) FoldAndTest();
}

namespace {

void intReserve() {}
void intShutdown() {}
void intReset() {
    eeRegs.branch = 0;
}
void intStep() {
    eeInterpExecOne();
}

void intCheckExecutionState() {
    if (eeSeams.MustLeaveExecution && eeSeams.MustLeaveExecution())
        throw Exception::ExitCpuExecute();
}

// Runs instructions until pc equals stop; the test follows each instruction, so a run
// that starts at stop goes on until pc comes back to it.
void ExecuteUntil(u32 stop) {
    do {
        ExecOne();
    } while (eeRegs.pc != stop);
}

void ExecuteStages() {
    if (eeFastBootPending) {
        ExecuteUntil(EeFastBootStopPc);
        eeFastBootHook();
    }
    if (ElfEntry == ElfEntryUnknown) {
        for (;;)
            ExecOne();
    }
    ExecuteUntil(ElfEntry);
    eeGameStartHook();
}

void intExecute() {
    try {
        ExecuteStages();
    } catch (Exception::ExitCpuExecute&) {
    }
}

void intThrowException(const Exception::BaseException& ex) {
    ex.Rethrow();
}
void intThrowCpuException(const BaseR5900Exception& ex) {
    ex.Rethrow();
}

// The interpreter holds no compiled code, and its decode memo checks every entry against
// the word fetched, so there is nothing to discard.
void intClear(u32 addr, u32 size) {}
unsigned intGetCacheReserve() {
    return 0;
}
void intSetCacheReserve(unsigned megabytes) {}

} // namespace

EeCpuInterface eeInterpreterInterface = {
    intReserve,         intShutdown,
    intReset,           intStep,
    intExecute,         intCheckExecutionState,
    intThrowException,  intThrowCpuException,
    intClear,           intGetCacheReserve,
    intSetCacheReserve,
};

EeCpuInterface* eeCpu = &eeInterpreterInterface;
