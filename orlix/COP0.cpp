// COP0: the timer, performance counters, interrupt enables and the TLB. Count is never
// advanced per instruction: it is brought up to date from the cycle counter when read
// and at every event test.

#include "COP0.h"

#include "EeEventSeams.h"
#include "Hw.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "R5900Exceptions.h"
#include "R5900Internal.h"
#include "R5900OpCodeTables.h"
#include "Vtlb.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

// Emulates the EE's system coprocessor for the interpreter: timer, counters, Status handling and
// TLB. Timer and counters share one scheme, in which a register goes with the cycle at which it
// was last brought up to date, the difference is added on demand, and a write moves the stamp too.
// A TLB write goes through one path that removes the old entry's pages, derives the new entry's
// fields and installs its pages, so the table and the memory map stay in step. Changes that may
// let an interrupt through ask for an early event test, because interrupts are not looked for
// after each instruction.
EeTlbEntry eeTlb[EeTlbEntries];
u32 eeLastCountCycle = 0;
// One stamp per counter, since a write to one counter must not disturb the cycles still owed to
// the other.
u32 eeLastPerfCycle[2] = {0, 0};

namespace {

using namespace EeGpr;

const s32 StatusChangeDelay = 4;
const u32 TimerInterruptCode = 0x8000;
const u32 TimerWindow = 1000;
// Bits outside this mask read as 0 through MFC0; the stored Status keeps them.
const u32 StatusReadMask = 0xF0C79C1F;
const u32 CauseBranchDelay = 0x80000000;
const u32 TlbIndexMiss = 0x80000000;
const u32 ScratchpadVpn = 0x70000000;
const u32 EntryLoValid = 1u << 1;

EeCop0Regs& Cp0() {
    return eeRegs.CP0;
}

// Cycles elapsed since `last`, at least 1, so that two reads in a row always differ.
u32 ElapsedAtLeastOne(u32 last) {
    // The unsigned subtraction stays right when the cycle counter wraps: cycle 5 with a stamp of
    // 0xFFFFFFFE gives 7.
    const u32 d = eeRegs.cycle - last;
    return d == 0 ? 1 : d;
}

// ---- performance counters ----

struct PerfCounterSel {
    u32 enableMask; // PCCR bits that make the counter count
    u32 eventShift; // PCCR position of its 5-bit event
};
const PerfCounterSel PerfCounters[2] = {{0xF, 5}, {1u << 14, 15}};

u32 PerfEvent(u32 pccr, int n) {
    return (pccr >> PerfCounters[n].eventShift) & 0x1F;
}

// The event numbers treated as advancing once per cycle. A counter that selects another event
// stands still.
bool CountsCycles(u32 event) {
    return (event >= 1 && event <= 3) || (event >= 12 && event <= 15);
}

u32& PerfCount(int n) {
    return n == 0 ? eeRegs.PERF.n.pcr0 : eeRegs.PERF.n.pcr1;
}

// Adds the elapsed cycles under the given PCCR value, passed in so that a caller decides which
// selection those cycles belong to.
void PerfUpdateWith(u32 pccr) {
    for (int n = 0; n < 2; ++n) {
        if ((pccr & PerfCounters[n].enableMask) == 0 || !CountsCycles(PerfEvent(pccr, n))) continue;
        PerfCount(n) += ElapsedAtLeastOne(eeLastPerfCycle[n]);
        eeLastPerfCycle[n] = eeRegs.cycle;
    }
}

void WritePccr(u32 value) {
    // The cycles up to now ran under the old selection, so they must be added before PCCR changes.
    PerfUpdateWith(eeRegs.PERF.n.pccr);
    eeRegs.PERF.n.pccr = value;
    eeCop0CheckPerfEvents();
}

// The PERF selector: the low 6 bits of MFPS/MTPS/MFPC/MTPC.
enum PerfSelect { PerfSelPccr = 0, PerfSelPcr0 = 1, PerfSelPcr1 = 3 };

void ReadPerf(const EeDecodedOp& op, u32 rt) {
    u32 value;
    switch (op.code & 0x3F) {
    case PerfSelPccr:
        value = eeRegs.PERF.n.pccr;
        break;
    case PerfSelPcr0:
        // The counter is only as recent as its last update, so it is brought up to date before the
        // read. PCCR needs no such step, and an unknown selector leaves rt as it was.
        eePerfUpdate();
        value = eeRegs.PERF.n.pcr0;
        break;
    case PerfSelPcr1:
        eePerfUpdate();
        value = eeRegs.PERF.n.pcr1;
        break;
    default:
        return;
    }
    SetSx32(rt, value);
}

void WritePerf(const EeDecodedOp& op, u32 value) {
    switch (op.code & 0x3F) {
    case PerfSelPccr:
        WritePccr(value);
        break;
    case PerfSelPcr0:
        eeRegs.PERF.n.pcr0 = value;
        // Restarts the count from the written value; with the old stamp, cycles from before the
        // write would be added to it.
        eeLastPerfCycle[0] = eeRegs.cycle;
        break;
    case PerfSelPcr1:
        eeRegs.PERF.n.pcr1 = value;
        eeLastPerfCycle[1] = eeRegs.cycle;
        break;
    default:
        break;
    }
}

// Zero-extends, unlike SetSx32: 0x80000000 becomes 0x0000000080000000.
void SetZx32(u32 reg, u32 value) {
    Set64(reg, value);
}

// ---- TLB ----

bool Valid(u32 entryLo) {
    return (entryLo & EntryLoValid) != 0;
}

// Number of 4 KB pages in each half of the pair: Mask 0 gives 1 page, Mask 3 gives 4 pages (16
// KB).
u32 PairPages(const EeTlbEntry& e) {
    return e.Mask + 1;
}

// Calls fn(vaddr, paddr) for every 4 KB page of the entry's valid even and odd pages.
template <typename Fn> void ForEachValidPage(const EeTlbEntry& e, Fn fn) {
    const u32 pages = PairPages(e);
    // The odd half follows the even one directly: with VPN2 0x00400000 and Mask 3 it starts at
    // 0x00404000.
    const u32 oddStart = e.VPN2 + pages * VtlbPageSize;
    for (u32 i = 0; i < pages; ++i) {
        if (Valid(e.EntryLo0)) fn(e.VPN2 + i * VtlbPageSize, e.PFN0 + i * VtlbPageSize);
    }
    for (u32 i = 0; i < pages; ++i) {
        if (Valid(e.EntryLo1)) fn(oddStart + i * VtlbPageSize, e.PFN1 + i * VtlbPageSize);
    }
}

// Map and unmap ask the same question, so removing an entry takes away exactly what
// installing it put in: a scratchpad entry maps only the scratchpad (main-memory pages over
// it would hide it and outlive the entry), and an entry at the scratchpad's address maps
// nothing (unmapping its pages would tear out another entry's scratchpad).
bool MapsMainMemory(const EeTlbEntry& e) {
    return e.S == 0 && e.VPN2 != ScratchpadVpn;
}

void ClearCodeOfPage(u32 vaddr) {
    // The length is given in 32-bit instruction words, so a 4 KB page is 1024. Code translated
    // from this address would otherwise still run after the page changed.
    eeCpu->Clear(vaddr, VtlbPageSize / 4);
}

u8* ScratchpadHost() {
    return EeMemArea(EeMemOffset::Scratch);
}

void LogMapping(u32 i, const EeTlbEntry& e) {
    if (!IsDevelLogEnabled()) return;
    DiagConsole.WriteLine("MAP TLB %d: 0x%08X-> [0x%08X 0x%08X] S=0x%08X G=%d ASID=%d Mask=0x%03X",
                          (int)i, e.VPN2, e.PFN0, e.PFN1, e.S, (int)e.G, (int)e.ASID, e.Mask);
}

EeTlbEntry MakeEntry(u32 pageMask, u32 entryHi, u32 entryLo0, u32 entryLo1) {
    EeTlbEntry e;
    e.PageMask = pageMask;
    e.EntryHi = entryHi;
    e.EntryLo0 = entryLo0;
    e.EntryLo1 = entryLo1;
    // Takes bits 13-24 of PageMask: 0x6000 gives Mask 3, which is 16 KB pages.
    e.Mask = (pageMask >> 13) & 0xFFF;
    e.nMask = ~e.Mask & 0xFFF;
    // An entry is global only when both halves have their G bit set.
    e.G = entryLo0 & entryLo1 & 1;
    e.ASID = entryHi & 0xFFF;
    // Clears the low 13 bits and the bits the page size covers, so the address is aligned to the
    // whole even and odd pair.
    e.VPN2 = (~e.Mask << 13) & entryHi;
    // The frame number starts at bit 6 and addresses start at bit 12, hence the second shift. With
    // Mask 0, 0x00040017 loses its flag bits to give 0x00040000 and becomes physical address
    // 0x01000000. The scratchpad flag in bit 31 is shifted out.
    e.PFN0 = ((~e.Mask << 6) & entryLo0) << 6;
    e.PFN1 = ((~e.Mask << 6) & entryLo1) << 6;
    e.S = entryLo0 & 0x80000000;
    return e;
}

// Whether an entry maps the page of `entryHi` in its address space.
bool TlbMatches(const EeTlbEntry& e, u32 entryHi) {
    // Ignores the offset and the bit that picks the even or odd page, so one entry matches its
    // whole pair: with Mask 0 and VPN2 0x00400000, that is 0x00400000 to 0x00401FFF. The valid
    // bits play no part.
    const u32 vpnMask = ~((e.Mask << 13) | 0x1FFF);
    if ((e.VPN2 & vpnMask) != (entryHi & vpnMask)) return false;
    return e.G != 0 || (e.ASID & 0xFF) == (entryHi & 0xFF);
}

void TlbWriteFromCop0(u32 index) {
    const EeCop0Regs& c = Cp0();
    eeTlbWriteEntry(index, c.n.PageMask, c.n.EntryHi, c.n.EntryLo0, c.n.EntryLo1);
}

// EI and DI are allowed with EDI set, in an exception or error level, or in kernel mode.
bool MayChangeEie() {
    const u32 s = Cp0().n.Status;
    return (s & EeStatus::EDI) || (s & (EeStatus::EXL | EeStatus::ERL)) || (s & EeStatus::KSU) == 0;
}

} // namespace

// --------------------------------------------------------------------------------------
//  Public operations
// --------------------------------------------------------------------------------------

bool eeInterruptsEnabled() {
    const u32 s = eeRegs.CP0.n.Status;
    return (s & EeStatus::EIE) && (s & EeStatus::IE) && !(s & (EeStatus::EXL | EeStatus::ERL));
}

void eeWriteCop0Status(u32 value) {
    eeRegs.CP0.n.Status = value;
    // The new value may enable an interrupt that is already waiting; without an early test it
    // would wait for whatever event comes next.
    eeSetNextEventDelta(StatusChangeDelay);
}

int eeCop0Condition() {
    const u32 pcr = eeHwReg32(EeHwAddr::DmacPcr), stat = eeHwReg32(EeHwAddr::DmacStat);
    // A channel not selected in PCR counts as done. With PCR 0x003 and STAT 0x001 bit 1 is missing
    // and the result is 0; with STAT 0x003, or with no channel selected, it is 1.
    return ((~pcr | stat) & 0x3FF) == 0x3FF ? 1 : 0;
}

void eePerfUpdate() {
    PerfUpdateWith(eeRegs.PERF.n.pccr);
}

void eeCop0CheckPerfEvents() {
    for (int n = 0; n < 2; ++n) {
        const u32 event = PerfEvent(eeRegs.PERF.n.pccr, n);
        if (event >= 7 && event <= 10)
            MainConsole.WriteWarning("PERF/PCR%d Unsupported Update Event Mode = 0x%x", n, event);
    }
}

void eeTimerTest() {
    EeCop0Regs& c = Cp0();
    // Adds the exact difference, possibly 0, unlike a read by MFC0. It comes before the mask test
    // so that Count keeps running while the timer interrupt is masked.
    c.n.Count += eeRegs.cycle - eeLastCountCycle;
    eeLastCountCycle = eeRegs.cycle;
    if ((c.n.Status & EeStatus::IM7) == 0) return;
    // Count moves in jumps from one event test to the next and may step over Compare, so equality
    // would miss it. A Compare of 5000 is accepted while Count is 5000 to 5999.
    if (c.n.Compare <= c.n.Count && c.n.Count < c.n.Compare + TimerWindow) {
        MainConsole.WriteLineColored(Color_Magenta, "timr intr: %x, %x", c.n.Count, c.n.Compare);
        eeRaiseGuestException(TimerInterruptCode);
    }
}

void eeTlbMapEntry(u32 index) {
    if (index >= EeTlbEntries) return;
    const EeTlbEntry& e = eeTlb[index];
    LogMapping(index, e);
    if (e.S) {
        // Without a host buffer for the scratchpad there is nothing to map, and the entry stays in
        // the table only.
        if (u8* scratch = ScratchpadHost()) VtlbVMapBuffer(e.VPN2, scratch);
    }
    if (!MapsMainMemory(e)) return;
    ForEachValidPage(e, [](u32 vaddr, u32 paddr) {
        VtlbVMap(vaddr, paddr, VtlbPageSize);
        ClearCodeOfPage(vaddr);
    });
}

void eeTlbUnmapEntry(u32 index) {
    if (index >= EeTlbEntries) return;
    // The pages to remove are worked out from the stored entry, so this must run before
    // eeTlb[index] is overwritten.
    const EeTlbEntry& e = eeTlb[index];
    if (e.S) {
        VtlbVMapUnmap(e.VPN2, EeMemSize::Scratch);
        return;
    }
    if (!MapsMainMemory(e)) return;
    ForEachValidPage(e, [](u32 vaddr, u32) {
        VtlbVMapUnmap(vaddr, VtlbPageSize);
        ClearCodeOfPage(vaddr);
    });
}

EeTlbEntry eeTlbMakeEntry(u32 pageMask, u32 entryHi, u32 entryLo0, u32 entryLo1) {
    // Builds the value only; neither the table nor the memory map changes.
    return MakeEntry(pageMask, entryHi, entryLo0, entryLo1);
}

void eeTlbWriteEntry(u32 index, u32 pageMask, u32 entryHi, u32 entryLo0, u32 entryLo1) {
    // The index comes from a 6-bit field, which can reach 63, while the table ends at 47; larger
    // values are ignored.
    if (index >= EeTlbEntries) return;
    eeTlbUnmapEntry(index);
    eeTlb[index] = MakeEntry(pageMask, entryHi, entryLo0, entryLo1);
    eeTlbMapEntry(index);
}

// --------------------------------------------------------------------------------------
//  Interpreter handlers
// --------------------------------------------------------------------------------------

void __fastcall eeInterpOp_MFC0(const EeDecodedOp& op) {
    const u32 rt = RtNum(op), rd = RdNum(op);
    // A read into register 0 has no effect, except for Count, whose read also advances the
    // register and its stamp.
    if (rd != Cop0Count && rt == 0) return;
    EeCop0Regs& c = Cp0();
    switch (rd) {
    case Cop0Count:
        c.n.Count += ElapsedAtLeastOne(eeLastCountCycle);
        eeLastCountCycle = eeRegs.cycle;
        SetZx32(rt, c.n.Count);
        break;
    case Cop0Status:
        SetSx32(rt, c.n.Status & StatusReadMask);
        break;
    case 24:
        MainConsole.WriteLine("MFC0 Breakpoint debug Registers code = %x", op.code & 0x3FF);
        break;
    case 25:
        ReadPerf(op, rt);
        break;
    default:
        SetZx32(rt, c.r[rd]);
        break;
    }
}

void __fastcall eeInterpOp_MTC0(const EeDecodedOp& op) {
    const u32 value = RtU32(op), rd = RdNum(op);
    EeCop0Regs& c = Cp0();
    switch (rd) {
    case Cop0Count:
        // Moves the stamp along with the value, so that cycles from before the write are not added
        // to the new Count.
        eeLastCountCycle = eeRegs.cycle;
        c.n.Count = value;
        break;
    case Cop0Status:
        // Goes through the shared writer so that the event test is requested as well.
        eeWriteCop0Status(value);
        break;
    case 24:
        MainConsole.WriteLine("MTC0 Breakpoint debug Registers code = %x", op.code & 0x3FF);
        break;
    case 25:
        WritePerf(op, value);
        break;
    default:
        c.r[rd] = value;
        break;
    }
}

void __fastcall eeInterpOp_TLBR(const EeDecodedOp& op) {
    const u32 i = Cp0().n.Index & 0x3F;
    if (i >= EeTlbEntries) return;
    const EeTlbEntry& e = eeTlb[i];
    EeCop0Regs& c = Cp0();
    const u32 g = (e.EntryHi >> 12) & 1;
    c.n.PageMask = e.PageMask;
    // Leaves the page-pair address and the 8-bit ASID: with PageMask 0, 0x00401305 reads back as
    // 0x00400005.
    c.n.EntryHi = e.EntryHi & ~(e.PageMask | 0x1F00);
    c.n.EntryLo0 = (e.EntryLo0 & ~1u) | g;
    c.n.EntryLo1 = (e.EntryLo1 & ~1u) | g;
}

void __fastcall eeInterpOp_TLBWI(const EeDecodedOp& op) {
    TlbWriteFromCop0(Cp0().n.Index & 0x3F);
}
void __fastcall eeInterpOp_TLBWR(const EeDecodedOp& op) {
    TlbWriteFromCop0(Cp0().n.Random & 0x3F);
}

void __fastcall eeInterpOp_TLBP(const EeDecodedOp& op) {
    const u32 entryHi = Cp0().n.EntryHi;
    for (u32 i = 0; i < EeTlbEntries; ++i) {
        // The lowest matching index wins when several entries match.
        if (TlbMatches(eeTlb[i], entryHi)) {
            Cp0().n.Index = i;
            return;
        }
    }
    // The low six bits of this value are 0, so a TLBWI straight after a miss would write entry 0
    // unless the guest tests bit 31 first.
    Cp0().n.Index = TlbIndexMiss;
}

void __fastcall eeInterpOp_ERET(const EeDecodedOp& op) {
    EeCop0Regs& c = Cp0();
    // The error level goes first and only one level is left per ERET, so an exception level
    // beneath it stays set for a second one.
    if (c.n.Status & EeStatus::ERL) {
        eeRegs.pc = c.n.ErrorEPC;
        c.n.Status &= ~EeStatus::ERL;
    } else {
        eeRegs.pc = c.n.EPC;
        c.n.Status &= ~EeStatus::EXL;
    }
    // Leaving the level may unblock an interrupt that was held back.
    eeSetNextEventDelta(StatusChangeDelay);
}

void __fastcall eeInterpOp_EI(const EeDecodedOp& op) {
    if (!MayChangeEie()) return;
    Cp0().n.Status |= EeStatus::EIE;
    eeSetNextEventDelta(StatusChangeDelay);
}

void __fastcall eeInterpOp_DI(const EeDecodedOp& op) {
    // Needs no event test: clearing the enable can only hold interrupts back.
    if (MayChangeEie()) Cp0().n.Status &= ~EeStatus::EIE;
}
