// Keeping compiled EE code in step with guest writes to it.
//
// A block compiled from a RAM page write-protects the page; the first write faults, and the
// memory system's listener makes the page writable (manual mode) and clears its blocks.
// Blocks compiled from a manual page start with a prologue that compares their words with
// the words they were compiled from, and count the instructions they run: when the page's
// counter overflows its code has stopped changing often, so the page is cleared and
// protected again. A page that came back four times keeps its prologues without counting.
// Finishing a block also checks the older blocks it overlaps against the words saved when
// they were compiled (the RAM copy), for changes no fault saw.
//
// eeRecClearRange also runs inside the SIGSEGV handler (the fault listener): there it does
// not allocate, log or throw; its error line waits in a counter until the next compile or
// the end of the execution writes it.

#include "iR5900.h"

#include "Memory.h"
#include "System/TraceLog.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

u8 eeRecPageClearCount[EeRecRamPages];
u16 eeRecManualCounter[EeRecRamPages];
u8* eeRecDiscardBlockAndExit;
u8* eeRecResetPageAndExit;

namespace {

const u32 ManualCountLimit = 3;     // clear count up to which manual blocks are counted
const u32 UncountedStart = 0x81FC0; // a guest start whose manual blocks are never counted
// A block never reaches further than a page and its last branch's delay slot: a block that
// starts this far below an address cannot overlap it.
const u32 BlockReach = 0x1004;

volatile u32 s_pendingClearFailures;

bool IsBeingCompiled(const RecBlockRecord& b) {
    return eeRecState.slot && eeRecSlot(b.startpc) == eeRecState.slot;
}

u32 EndOf(const RecBlockRecord& b) {
    return b.startpc + 4 * b.x86size;
}

// Blocks other than the one being compiled that still overlap [a, e) after a clear: the
// walk stops at the first block below the range, and an older longer block may reach past
// it. Each such block is cut off from execution (its slot and the links to it go to the
// compile stub) and a reset is requested, so that no stale code runs again.
void CheckNothingLeft(u32 a, u32 e) {
    RecBlockIndex& index = eeRecBlocks;
    for (int i = index.FindLast(e - 4); i >= 0; --i) {
        const RecBlockRecord& b = index.blocks[i];
        if (b.startpc + BlockReach <= a) break;
        if (b.startpc >= e || EndOf(b) <= a || IsBeingCompiled(b)) continue;
        *eeRecSlot(b.startpc) = (uptr)eeCompileAndDispatch;
        index.UnlinkTo(b.startpc);
        eeRecRequestResetFlag();
        s_pendingClearFailures = s_pendingClearFailures + 1;
    }
    if (!RamPageFaultHandlerActive()) eeRecWritePendingLog();
}

// The table commits its blocks on first touch, each filled with the compile stub; a slot
// of a block not yet committed already reads as the stub, and touching it here could fault
// inside the fault handler. So only committed blocks are written.
void FillWithCompileStub(u32 from, u32 to) {
    const uptr base = (uptr)eeRecLutReserve->GetPtr();
    const uptr blockBytes = eeRecLutReserve->GetBlockSizeInPages() * __pagesize;
    uptr* slot = eeRecSlot(from);
    uptr* const end = slot + (to - from) / 4;
    while (slot < end) {
        const uptr block = ((uptr)slot - base) / blockBytes;
        uptr* const stop = std::min(end, reinterpret_cast<uptr*>(base + (block + 1) * blockBytes));
        if (eeRecLutReserve->IsBlockCommitted(block)) {
            while (slot < stop)
                *slot++ = (uptr)eeCompileAndDispatch;
        }
        slot = stop;
    }
}

void __fastcall DiscardBlock(u32 start, u32 count) {
    if (SysConsole.eeRecPerf.IsActive())
        SysConsole.eeRecPerf.WriteLine("Clearing Manual Block @ 0x%08X  [size=%d]", start,
                                       4 * count);
    eeRecClearRange(start, count);
}

void __fastcall ResetPage(u32 start, u32) {
    eeRecClearRange(start & ~0xFFFu, 1024);
    ++eeRecPageClearCount[(start >> 12) & (EeRecRamPages - 1)];
    RamPageMarkProtected(start);
}

} // namespace

void eeRecWritePendingLog() {
    for (u32 n = s_pendingClearFailures; n; --n)
        MainConsole.WriteError("Impossible block clearing failure");
    s_pendingClearFailures = 0;
}

void eeRecClearRange(u32 addr, u32 words) {
    // Entered from generated code that may be using the MMX registers.
    __asm__ volatile("emms");
    if (!eeRecLutReserve || !words || !eeRecHasTable(addr)) return;
    // The highest compiled address is kept without the segment bits: the test takes the
    // physical form too, or a kseg0 or kseg1 caller would always find it "above".
    const u32 a = eeRecPhysical(addr);
    if (a >= eeRecHighestCompiled()) return;
    const u32 e = a + 4 * words;

    RecBlockIndex& index = eeRecBlocks;
    int i = index.FindLast(e - 4);
    if (i < 0 || index.blocks[i].startpc > e - 4) return;

    u32 lower = 0xFFFFFFFF, upper = 0;
    const u32 next =
        (size_t)(i + 1) < index.blocks.size() ? index.blocks[i + 1].startpc : 0xFFFFFFFF;
    for (; i >= 0; --i) {
        const RecBlockRecord b = index.blocks[i];
        if (IsBeingCompiled(b)) continue;
        const u32 be = EndOf(b);
        if (be <= a) {
            lower = std::min(lower, be);
            break;
        }
        lower = std::min(lower, b.startpc);
        upper = std::max(upper, be);
        *eeRecSlot(b.startpc) = (uptr)eeCompileInBlock;
        // The links stay recorded: compiling the start anew re-points them at the new code.
        index.Remove(i);
    }
    upper = std::min(upper, next);

    CheckNothingLeft(a, e);

    // From the end of the block below the range to the start of the one above it.
    if (upper > lower) FillWithCompileStub(lower, upper);
}

void eeRecGuardBlock(u32 start, u32 phys, u32 words) {
    const int mode = RamPageQueryMode(phys);
    if (mode < 0) return;
    const u32 page = phys >> 12;
    if (mode == 0) {
        RamPageMarkProtected(phys);
        eeRecManualCounter[page] = 0;
        return;
    }

    xMovRegImm(ecx, (s32)phys);
    xMovRegImm(edx, (s32)words);
    for (u32 i = 0; i < words; ++i) {
        const u32* host = eeRecHostWord(start + 4 * i);
        xCmpMemImm(ptr32[host], (s32)*host);
        xJccTo(xcc_NE, eeRecDiscardBlockAndExit);
    }
    const u32 clears = eeRecPageClearCount[page];
    const bool perf = SysConsole.eeRecPerf.IsActive();
    if (start != UncountedStart && clears <= ManualCountLimit) {
        xAluMemImm(xADD, ptr16[&eeRecManualCounter[page]], (s32)words);
        xJccTo(xcc_B, eeRecResetPageAndExit);
        if (perf)
            SysConsole.eeRecPerf.WriteLine("Manual block @ %08X : size =%3d  page/offs = "
                                           "0x%05X/0x%03X  inpgsz = %d  clearcnt = %d",
                                           start, words, page, phys & 0xFFF, 4 * words, clears);
    } else if (perf) {
        SysConsole.eeRecPerf.WriteLine("Uncounted Manual block @ 0x%08X : size =%3d page/offs = "
                                       "0x%05X/0x%03X  inpgsz = %d",
                                       start, words, page, phys & 0xFFF, 4 * words);
    }
}

void eeRecCheckOverlaps(u32 start, u32 phys, u32 words) {
    const u32 s = phys, f = phys + 4 * words;
    const u8* ram = GuestMemory.eeMem;
    u8* copy = static_cast<u8*>(eeRecRamCopyReserve->GetPtr());
    RecBlockIndex& index = eeRecBlocks;
    for (int i = index.FindLast(f - 4); i >= 0; --i) {
        const RecBlockRecord& b = index.blocks[i];
        if (IsBeingCompiled(b) || b.startpc >= f) continue;
        if (EndOf(b) <= s) break;
        if (std::memcmp(ram + b.startpc, copy + b.startpc, 4 * b.x86size) != 0) {
            eeRecClearRange(start, words);
            break;
        }
    }
    std::memcpy(copy + s, ram + s, f - s);
}

void eeRecGenClearThunks() {
    // Entered by a jump from a prologue, at the stack depth of a block; they leave
    // execution, so that the next run dispatches to the same PC and compiles it afresh.
    eeRecDiscardBlockAndExit = CodeWritePtr;
    xCallRel32((const void*)&xGuardedFastcall<&DiscardBlock>::Call);
    xJmpTo(eeExitCode);

    eeRecResetPageAndExit = CodeWritePtr;
    xCallRel32((const void*)&xGuardedFastcall<&ResetPage>::Call);
    xJmpTo(eeExitCode);
}
