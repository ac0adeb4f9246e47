// The VIFcode operations of both VIFs: register settings, the flushes that wait for the
// VU and the GIF, the VU starts, the micro-program upload and the unknown command.
// DIRECT and DIRECTHL are VifDma.cpp's, UNPACK is VifUnpack.cpp's.

#include "Vif.h"

#include "Dmac.h"
#include "Gif.h"
#include "Gs.h"
#include "System/SysCpuProviders.h"
#include "VifDma.h"
#include "VifUnpack.h"
#include "VuExec.h"
#include "VuRegs.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

namespace {

const u32 GifStatP1q = 1u << 8; // a PATH1 packet waits in the GIF's queue
const u32 GifPathIdle = 5;

u32& VpuStat() {
    return vuRegs[0].VI[VuVi::VpuStat].UL[0];
}

u32 Immediate(u32 unit) {
    return vifCodeImmediate(vifRegs(unit).code);
}

bool Path1Queued() {
    return (eeHwReg32(EeHwAddr::GifStat) & GifStatP1q) != 0;
}

// Charges what is left of the last VU start's time and, when the VU still runs, runs it
// to the end and charges that too.
template <u32 Unit> void ChargeVu() {
    const u32 atStart = vifWordsAtStart;
    const u32 left = vifState[Unit].wordsLeft;
    const u32 vu = vifVuCycles[Unit];
    if (left >= atStart) {
        vifDmaCycles += vu;
    } else {
        // The words moved since the start overlap the VU's run, at half a cycle each.
        const u32 overlap = (atStart - left) / 2;
        if (vu > overlap) vifDmaCycles += vu - overlap;
    }
    vifVuCycles[Unit] = 0;

    const u32 running = Unit ? VuVpuStat::Vu1Running : VuVpuStat::Vu0Running;
    if (!(VpuStat() & running)) return;
    if (Unit == 0 && (vuRegs[0].MicroFlags & 2)) {
        vifState[0].stalled = 1;
        return;
    }
    const u32 before = vuRegs[Unit].Cycle;
    if (Unit) vu1WaitFinish();
    else vu0WaitFinish();
    vifDmaCycles += 2 * (vuRegs[Unit].Cycle - before);
}

// VIF1 waits while a PATH1 packet is queued, except when it starts a VU by MSCAL or MSCNT.
void Path1Check() {
    const u32 cmd = vifCodeCmd(vif1Regs.code);
    if (!Path1Queued() || cmd == VifCmd::Mscal || cmd == VifCmd::Mscnt) return;
    vif1Regs.stat |= VifStat::Vgw;
    vif1.stalled = 1;
    vif1.gifWait = 2;
}

template <u32 Unit> u32 Unknown(int pass, const u32*) {
    VifUnitState& v = vifState[Unit];
    VifRegisters& regs = vifRegs(Unit);
    if (pass == 0) {
        if (!(regs.err & VifErr::Me1)) {
            MainConsole.WriteLine("Vif%d: Unknown VifCmd! [%x]", int(Unit), v.cmd);
            regs.stat |= VifStat::Er1;
            v.stalled = 1;
        }
        v.cmd = 0;
        return 0;
    }
    MainConsole.WriteError("Vif%d bad vifcode! [CMD = %x]", int(Unit), v.cmd);
    // A command byte with no operation (a restored state) must not keep the loop turning
    // on a handler that consumes nothing.
    v.cmd = 0;
    return 0;
}

template <u32 Unit> u32 Nop(int, const u32*) {
    vifState[Unit].cmd = 0;
    return 0;
}

template <u32 Unit> u32 Stcycl(int, const u32*) {
    const u32 imm = Immediate(Unit);
    u32& cycle = vifRegs(Unit).cycle;
    cycle = (cycle & ~0xFFFFu) | (imm & 0xFFFF);
    vifState[Unit].cmd = 0;
    return 0;
}

u32 Offset(int, const u32*) {
    vif1Regs.stat &= ~VifStat::Dbf;
    vif1Regs.ofst = Immediate(1) & 0x3FF;
    vif1Regs.tops = vif1Regs.base;
    vif1.cmd = 0;
    return 0;
}

u32 Base(int, const u32*) {
    vif1Regs.base = Immediate(1) & 0x3FF;
    vif1.cmd = 0;
    return 0;
}

template <u32 Unit> u32 Itop(int, const u32*) {
    vifRegs(Unit).itops = Immediate(Unit) & 0x3FF;
    vifState[Unit].cmd = 0;
    return 0;
}

template <u32 Unit> u32 Stmod(int, const u32*) {
    vifRegs(Unit).mode = Immediate(Unit) & 3;
    vifState[Unit].cmd = 0;
    return 0;
}

template <u32 Unit> u32 Mark(int, const u32*) {
    vifRegs(Unit).mark = Immediate(Unit);
    vifRegs(Unit).stat |= VifStat::Mrk;
    vifState[Unit].cmd = 0;
    return 0;
}

u32 MskPath3(int, const u32*) {
    vifPath3MaskRequest = u8(0x10 | ((Immediate(1) >> 15) & 1));
    vif1.cmd = 0;
    // While the channel runs the request waits for VIF1's next DMA event, unless the code
    // before was a FLUSHA, which already let the GIF drain.
    if (dmaChannel(1).str() && vif1.lastCmd != VifCmd::FlushA) {
        vif1.stalled = 1;
        return 0;
    }
    gifApplyPath3Mask();
    return 0;
}

u32 Vif0FlushE(int, const u32*) {
    ChargeVu<0>();
    vif0.cmd = 0;
    return 0;
}

u32 Vif1Flush(int, const u32*) {
    ChargeVu<1>();
    Path1Check();
    vif1.cmd = 0;
    return 0;
}

u32 FlushA(int, const u32*) {
    ChargeVu<1>();
    Path1Check();
    const u32 path3 = (GifPathStatus >> 8) & 0xF;
    if (Path1Queued() || path3 < GifPathIdle) {
        vif1Regs.stat |= VifStat::Vgw;
        vif1.gifWait = 1;
        vif1.stalled = 1;
    }
    vif1.cmd = 0;
    return 0;
}

// The ITOPS limit of each unit's VU start.
template <u32 Unit> void TakeItops() {
    const u32 limit = Unit ? 0x3FF : 0xFF;
    VifRegisters& regs = vifRegs(Unit);
    if (regs.itops > limit) {
        MainConsole.WriteLine("VIF%d ITOP overrun! %x", int(Unit), regs.itops);
        regs.itops &= limit;
    }
    regs.itop = regs.itops;
}

template <u32 Unit> void EndVuStart(u32 cyclesBefore) {
    vifVuCycles[Unit] += vuRegs[Unit].Cycle - cyclesBefore;
    vifWordsAtStart = vifState[Unit].wordsLeft;
    vifState[Unit].stalled = 1;
    vifState[Unit].cmd = 0;
}

// addr: the program's byte address, or 0xffffffff to go on at TPC.
void Vif0Start(u32 addr) {
    ChargeVu<0>();
    TakeItops<0>();
    const u32 before = vuRegs[0].Cycle;
    vu0ExecMicro(addr);
    EndVuStart<0>(before);
}

void Vif1Start(u32 addr) {
    ChargeVu<1>();
    Path1Check();
    TakeItops<1>();
    vif1Regs.top = vif1Regs.tops & 0x3FF;
    // Double buffering: each start hands the VU the other half.
    if (vif1Regs.stat & VifStat::Dbf) {
        vif1Regs.tops = vif1Regs.base;
        vif1Regs.stat &= ~VifStat::Dbf;
    } else {
        vif1Regs.tops = vif1Regs.base + vif1Regs.ofst;
        vif1Regs.stat |= VifStat::Dbf;
    }
    const u32 before = vuRegs[1].Cycle;
    vu1ExecMicro(addr);
    EndVuStart<1>(before);
}

u32 Vif0Mscal(int, const u32*) {
    Vif0Start(Immediate(0) * 8);
    return 0;
}
u32 Vif0Mscnt(int, const u32*) {
    Vif0Start(0xffffffff);
    return 0;
}
u32 Vif1Mscal(int, const u32*) {
    Vif1Start(Immediate(1) * 8);
    return 0;
}
u32 Vif1Mscnt(int, const u32*) {
    Vif1Start(0xffffffff);
    return 0;
}

template <u32 Unit> u32 Stmask(int pass, const u32* data) {
    VifUnitState& v = vifState[Unit];
    if (pass == 0) {
        v.tagSize = 1;
        return 0;
    }
    vifRegs(Unit).mask = *data;
    v.tagSize = 0;
    v.cmd = 0;
    return 1;
}

template <u32 Unit, bool Row> u32 StRowCol(int pass, const u32* data) {
    VifUnitState& v = vifState[Unit];
    if (pass == 0) {
        v.tagAddr = 0;
        v.tagSize = 4;
        return 0;
    }
    // tagAddr comes from the state (a savestate too): it never indexes past the row.
    const u32 at = std::min<u32>(v.tagAddr, 4);
    const u32 n = std::min(v.wordsLeft, std::min(4 - at, v.tagSize));
    u32* dest = Row ? v.row : v.col;
    std::memcpy(dest + at, data, n * 4);
    v.tagAddr = at + n;
    v.tagSize -= n;
    if (v.tagSize == 0 || v.tagAddr == 4) {
        v.tagSize = 0;
        v.cmd = 0;
    }
    return n;
}

template <u32 Unit> u32 Mpg(int pass, const u32* data) {
    VifUnitState& v = vifState[Unit];
    const u32 memBytes = Unit ? 0x4000 : 0x1000;
    if (pass == 0) {
        const u32 code = vifRegs(Unit).code;
        v.tagAddr = (vifCodeImmediate(code) & (Unit ? 0x7FF : 0x1FF)) * 8;
        const u32 num = vifCodeNum(code);
        v.tagSize = num ? num * 2 : 512;
        return 0;
    }
    const u32 n = std::min(v.wordsLeft, v.tagSize);
    const u32 bytes = n * 4;
    if (v.tagAddr + bytes > memBytes && IsDevelLogEnabled())
        DiagConsole.WriteLine("Vif%d MPG Split Overflow", int(Unit));

    // Words past the end of micro memory wrap to its start; at most 2 KB arrive per call,
    // so the upload is at most two pieces.
    u8* const mem = vuRegs[Unit].MicroMem;
    const u32 addr = v.tagAddr & (memBytes - 1);
    const u32 first = std::min(bytes, memBytes - addr);
    const u32 second = bytes - first;
    const u8* src = reinterpret_cast<const u8*>(data);
    if (std::memcmp(mem + addr, src, first) != 0 || std::memcmp(mem, src + first, second) != 0) {
        VuCpuProvider& provider = vuCurrentProvider(Unit);
        provider.Clear(addr, first);
        if (second) provider.Clear(0, second);
        std::memcpy(mem + addr, src, first);
        std::memcpy(mem, src + first, second);
    }
    v.tagAddr += bytes;
    v.tagSize -= n;
    if (v.tagSize == 0) v.cmd = 0;
    return n;
}

template <u32 Unit> void FillTable(VifCmdOp* table) {
    for (u32 i = 0; i < 128; ++i)
        table[i] = Unknown<Unit>;
    for (u32 i = VifCmd::Unpack; i < 128; ++i)
        if (i != 0x67 && i != 0x77 && i != 0x7B)
            table[i] = Unit ? vif1UnpackHandler : vif0UnpackHandler;
    table[VifCmd::Nop] = Nop<Unit>;
    table[VifCmd::Stcycl] = Stcycl<Unit>;
    table[VifCmd::Itop] = Itop<Unit>;
    table[VifCmd::Stmod] = Stmod<Unit>;
    table[VifCmd::Mark] = Mark<Unit>;
    table[VifCmd::Stmask] = Stmask<Unit>;
    table[VifCmd::Strow] = StRowCol<Unit, true>;
    table[VifCmd::Stcol] = StRowCol<Unit, false>;
    table[VifCmd::Mpg] = Mpg<Unit>;
    if (Unit == 0) {
        table[VifCmd::FlushE] = Vif0FlushE;
        table[VifCmd::Mscal] = Vif0Mscal;
        table[VifCmd::Mscalf] = Vif0Mscal;
        table[VifCmd::Mscnt] = Vif0Mscnt;
        return;
    }
    table[VifCmd::Offset] = Offset;
    table[VifCmd::Base] = Base;
    table[VifCmd::MskPath3] = MskPath3;
    table[VifCmd::FlushE] = Vif1Flush;
    table[VifCmd::Flush] = Vif1Flush;
    table[VifCmd::FlushA] = FlushA;
    table[VifCmd::Mscal] = Vif1Mscal;
    table[VifCmd::Mscalf] = Vif1Mscal;
    table[VifCmd::Mscnt] = Vif1Mscnt;
    table[VifCmd::Direct] = vif1CmdDirect;
    table[VifCmd::DirectHl] = vif1CmdDirect;
}

struct Tables {
    Tables() {
        FillTable<0>(vif0CmdTable);
        FillTable<1>(vif1CmdTable);
    }
};

} // namespace

VifCmdOp vif0CmdTable[128];
VifCmdOp vif1CmdTable[128];
static Tables tablesFilled;
