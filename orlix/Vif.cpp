// The VIF units' state, the command loop that runs the VIFcode operations over a block of
// words, the block bookkeeping against the DMA channel, the resets and the savestate.

#include "Vif.h"

#include "Gif.h"
#include "VifDma.h"
#include "VifUnpack.h"
#include "VifUnpackRec.h"
#include "VifUnpackWhole.h"

#include "Dmac.h"
#include "System/SaveState.h"

#include "Utilities/Exceptions.h"

#include <cstring>

VifUnitState vifState[2] = {};
u32 vifDmaCycles = 0;
u32 vifVuCycles[2] = {};
u32 vifWordsAtStart = 0;
u8 vifPath3MaskRequest = 0;
VifPartialBuffer vifPartial[2] = {};

namespace {

// Pass 0 of a VIFcode just read. The flushes and the VU starts wait for the VU, and a wait
// may leave for the core thread (a pause): the VIFcode then counts as unread, so that it
// runs again when the VIF next runs.
template <u32 Unit> __fi void StartCommand(VifCmdOp op, const u32* p) {
    try {
        op(0, p);
    } catch (const Exception::ExitCpuExecute&) {
        vifState[Unit].cmd = 0;
        throw;
    }
}

template <u32 Unit> __fi void CommandLoop(const u32** data) {
    VifUnitState& v = vifState[Unit];
    VifRegisters& regs = vifRegs(Unit);
    VifCmdOp* const table = Unit ? vif1CmdTable : vif0CmdTable;
    const u32* p = *data;

    regs.stat = (regs.stat & ~VifStat::Er1) | VifStat::Vps;
    // The interrupt bit of a VIFcode that an earlier block left unfinished.
    bool irq = (v.cmd & 0x80) != 0;
    while (v.wordsLeft > 0) {
        if (v.stalled) break;
        if (v.cmd == 0) {
            // Between commands the VIFcodes that need no handler go one after another with
            // the count in a register: runs of NOPs without the interrupt bit (the usual
            // padding) and UNPACKs whose data are all here. Neither stalls the VIF or leaves
            // a command open, so only the count and an interrupt end the run.
            u32 left = v.wordsLeft;
            bool interrupted = false;
            for (;;) {
                const u32 code = *p;
                if ((code >> 24) == 0) {
                    // A NOP run leaves only its last code behind in CODE; whole quadwords
                    // of padding go four words at a time.
                    while (left >= 4 && ((p[0] | p[1] | p[2] | p[3]) >> 24) == 0) {
                        p += 4;
                        left -= 4;
                    }
                    while (left != 0 && (*p >> 24) == 0) {
                        ++p;
                        --left;
                    }
                    regs.code = p[-1];
                    v.lastCmd = VifCmd::Nop;
                    irq = false;
                } else if ((code & 0x60000000) == 0x60000000) {
                    // An UNPACK whose data are all here runs whole, without its two passes.
                    const u32 used = vifUnpackWhole<Unit>(p, left);
                    if (used == 0) break;
                    p += used;
                    left -= used;
                    irq = vifCodeIrq(code);
                    if (irq && !(regs.err & VifErr::Mii)) {
                        ++v.irqCount;
                        interrupted = true;
                        break;
                    }
                } else {
                    break;
                }
                if (left == 0) break;
            }
            v.wordsLeft = left;
            if (interrupted || left == 0) break;
            regs.code = *p;
            v.cmd = regs.code >> 24;
            irq = vifCodeIrq(regs.code);
            // NOP, the usual padding between commands, has nothing to run.
            if (v.cmd != VifCmd::Nop) StartCommand<Unit>(table[v.cmd & 0x7F], p);
            ++p;
            --v.wordsLeft;
            v.lastCmd = vifCodeCmd(regs.code);
        } else {
            u32 used = table[v.cmd & 0x7F](1, p);
            // A handler never takes more than the block holds.
            if (used > v.wordsLeft) used = v.wordsLeft;
            p += used;
            v.wordsLeft -= used;
        }
        if (irq && v.cmd == 0 && !(regs.err & VifErr::Mii)) {
            ++v.irqCount;
            break;
        }
    }
    if (v.wordsLeft != 0) v.stalled = 1;
    *data = p;
}

template <u32 Unit> bool TransferWords(const u32* data, u32 n, bool isTag) {
    VifUnitState& v = vifState[Unit];
    const u32 off = v.wordOffset;
    v.wordOffset = 0;
    v.stalled = 0;
    v.reserved2 = 0;
    v.wordsLeft = n;
    vifWordsAtStart = n;

    bool leaving = false;
    try {
        CommandLoop<Unit>(&data);
    } catch (const Exception::ExitCpuExecute&) {
        // The core thread leaves while a VIFcode waits for the VU: the words before it must
        // count as used, or the next transfer would feed them again.
        v.stalled = 1;
        leaving = true;
    }

    // Counted from the start of the quadword the block began in.
    const u32 used = off + n - v.wordsLeft;
    vifDmaCycles += (2 * used) / 4;
    // The VU ran while the VIF moved these words: only the rest of its time is still owed.
    u32& vu = vifVuCycles[Unit];
    if (vu != 0) vu = vifDmaCycles < vu ? vu - vifDmaCycles : 0;
    v.wordOffset = u8(used % 4);

    DmaChannelRegs& channel = dmaChannel(Unit);
    if (!isTag) {
        channel.setQwcCount(channel.qwcCount() - used / 4);
        channel.madr += (used / 4) * 16;
        if (channel.str() && channel.tagId() == DmaTagCnt) channel.tadr = channel.madr;
        if (channel.qwcCount() == 0) {
            v.dmaFlags &= ~VifDmaFlags::InProgress;
            v.stalled = 0;
        }
    } else if (v.wordOffset == 0) {
        v.stalled = 0;
    }

    VifRegisters& regs = vifRegs(Unit);
    if (v.irqCount != 0 && v.cmd == 0 && vifCodeCmd(regs.code) != VifCmd::Mark) {
        regs.stat |= VifStat::Vis;
        v.stalled = 1;
    }
    if (leaving) throw Exception::ExitCpuExecute();
    return !v.stalled;
}

// The register bytes a reset clears: every register slot up to 8 bytes past the last
// one used, all inside the VIF's 1 KB page.
const u32 VifRegisterResetBytes = 392;
static_assert(VifRegisterResetBytes <= 0x400, "a reset stays inside the VIF's register page");

template <u32 Unit> void ResetState() {
    std::memset(&vifState[Unit], 0, sizeof(VifUnitState));
    std::memset(&vifRegs(Unit), 0, VifRegisterResetBytes);
    std::memset(vifPartial[Unit].data, 0, sizeof(vifPartial[Unit].data));
    vifPartial[Unit].bytes = 0;
    vifPartial[Unit].vif = Unit;
    nVifClearBlockCache(int(Unit));
    // DIRECT words gathered before the reset must not reach the GIF after it.
    if (Unit == 1) vifDmaReset();
}

template <u32 Unit> void ClearUnitState() {
    std::memset(&vifState[Unit], 0, sizeof(VifUnitState));
}

// One VIF's part of the savestate, read whole before anything is applied.
struct LoadedUnit {
    VifUnitState state;
    u32 partialBytes;
    u8 partial[VifPartialCapacity];
};

void WriteUnit(StateFreezeBase& s, u32 unit) {
    s.FreezeBytes(&vifState[unit], int(VifUnitStateBytes));
    u32 count = vifPartial[unit].bytes;
    s.Freeze(count);
    s.FreezeBytes(vifPartial[unit].data, int(count));
}

// The most words a VIFcode waits for (DIRECT with IMMEDIATE 0) and an MPG's (NUM 0).
const u32 VifLongestTagWords = 0x40000;
const u32 VifMpgTagWords = 512;

// The loaded values that size a copy or select a wait; null when a running VIF can hold
// them. An MPG copies the words it still expects straight into micro memory: more than
// a VIFcode can ask for would run past the VU reserve.
const wchar_t* BadUnitState(const VifUnitState& v) {
    if (v.tagSize > VifLongestTagWords) return L"a VIFcode expects more words than any can.";
    if ((v.cmd & 0x7F) == VifCmd::Mpg && v.tagSize > VifMpgTagWords)
        return L"an MPG expects more than 512 words.";
    if (v.wordOffset > 3) return L"the word offset lies past a quadword.";
    if (v.dmaMode > 2) return L"the DMA mode is not 0, 1 or 2.";
    if (v.gifWait > 3) return L"the GIF wait is not 0 to 3.";
    return nullptr;
}

void ReadUnit(StateFreezeBase& s, u32 unit, LoadedUnit& out) {
    out.state = vifState[unit]; // keeps the host padding bytes as they are
    s.FreezeBytes(&out.state, int(VifUnitStateBytes));
    if (const wchar_t* why = BadUnitState(out.state))
        s.ThrowLoadError(wxString(unit ? L"VIF1 section: " : L"VIFdma section: ") + why);
    s.Freeze(out.partialBytes);
    // The count comes from the file: it must fit the buffer and be whole words.
    if (out.partialBytes > VifPartialCapacity || out.partialBytes % 4 != 0)
        s.ThrowLoadError(wxString::Format(L"VIF%u unpack buffer holds %u bytes; at most %u in "
                                          L"whole words fit.",
                                          unit, out.partialBytes, VifPartialCapacity));
    // An UNPACK in progress adds its missing words to the buffer: they must fit too.
    const bool unpack = (out.state.cmd & 0x60) == 0x60;
    if (unpack && out.partialBytes + u64(out.state.tagSize) * 4 > VifPartialCapacity)
        s.ThrowLoadError(wxString::Format(L"VIF%u unpack buffer holds %u bytes and expects %u "
                                          L"more words; at most %u bytes fit.",
                                          unit, out.partialBytes, out.state.tagSize,
                                          VifPartialCapacity));
    s.FreezeBytes(out.partial, int(out.partialBytes));
}

void ApplyUnit(u32 unit, const LoadedUnit& in) {
    std::memcpy(&vifState[unit], &in.state, VifUnitStateBytes);
    std::memcpy(vifPartial[unit].data, in.partial, in.partialBytes);
    vifPartial[unit].bytes = in.partialBytes;
}

} // namespace

void vif0CommandLoop(const u32** data) {
    CommandLoop<0>(data);
}
void vif1CommandLoop(const u32** data) {
    CommandLoop<1>(data);
}
bool vif0TransferWords(const u32* data, u32 n, bool isTag) {
    return TransferWords<0>(data, n, isTag);
}
bool vif1TransferWords(const u32* data, u32 n, bool isTag) {
    return TransferWords<1>(data, n, isTag);
}

void vif0ResetState() {
    ResetState<0>();
}
void vif1ResetState() {
    ResetState<1>();
}

void vifClearUnitState(u32 unit) {
    if (unit)
        ClearUnitState<1>();
    else
        ClearUnitState<0>();
}

void vifFreezeDma(StateFreezeBase& state) {
    SaveStateCheckTag(state, "VIFdma");
    if (state.IsWriting()) {
        state.Freeze(vifDmaCycles);
        WriteUnit(state, 0);
        return;
    }
    u32 cycles = 0;
    state.Freeze(cycles);
    static LoadedUnit loaded; // 4 KB: kept off the core thread's stack
    ReadUnit(state, 0, loaded);
    vifDmaCycles = cycles;
    ApplyUnit(0, loaded);
}

void vifFreezeVif1(StateFreezeBase& state) {
    if (state.IsWriting()) {
        WriteUnit(state, 1);
        return;
    }
    static LoadedUnit loaded;
    ReadUnit(state, 1, loaded);
    ApplyUnit(1, loaded);
    // The DIRECT words are not saved: words gathered before the load belong to no packet
    // of the loaded state.
    vif1DirectPartialClear();
}
