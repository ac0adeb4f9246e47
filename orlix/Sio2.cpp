// SIO2: the command-list front end of the controller and memory-card port. Software writes
// up to 16 command words (port, length), pushes the command bytes in by IOP DMA channel 11
// or the FIFO, and takes the replies out by channel 12 or the FIFO. For every byte SIO2
// selects the current command's port on the SIO, hands it the byte and keeps the SIO's
// reply byte. DMA transfers run at once; only their end interrupts wait on IOP events.

#include "Sio.h"

#include "IopCore.h"
#include "IopDma.h"
#include "IopHw.h"
#include "IopMem.h"
#include "System/SaveState.h"

#include "Utilities/Console.h"

#include <cstring>

Sio2State sio2;

namespace {

const u32 Busy = 1u << 24;
const u32 InChcr = 0x01000201;
const u32 OutChcr = 0x41000200;
const u32 CommandWords = 16;

namespace Reg {
const u32 Send3 = 0x1F808200;
const u32 Send12 = 0x1F808240;
const u32 Ctrl = 0x1F808268;
const u32 Recv1 = 0x1F80826C;
const u32 Recv3 = 0x1F808274;
const u32 R8278 = 0x1F808278;
const u32 R827C = 0x1F80827C;
const u32 Intr = 0x1F808280;
} // namespace Reg

__fi u32& ChannelReg(u32 c, u32 offset) {
    return iopHwReg32(iopDmaChannelBase(c) + offset);
}

// The plain register block, for the addresses of the range that hold no SIO2 register.
u32 BlockRead(u32 addr) {
    u32 v;
    std::memcpy(&v, &IopHwRegBlock[addr & 0xFFFF], 4);
    return v;
}
void BlockWrite(u32 addr, u32 v) {
    std::memcpy(&IopHwRegBlock[addr & 0xFFFF], &v, 4);
}

// The register a 32-bit access at addr names, or null.
u32* Register(u32 addr) {
    if (addr & 3) return nullptr;
    if (addr >= Reg::Send3 && addr < Reg::Send3 + 4 * CommandWords)
        return &sio2.send3[(addr - Reg::Send3) / 4];
    if (addr >= Reg::Send12 && addr < Reg::Send12 + 0x20) {
        const u32 i = (addr - Reg::Send12) / 8;
        return (addr & 4) ? &sio2.send2[i] : &sio2.send1[i];
    }
    switch (addr) {
    case Reg::R8278:
        return &sio2.reg8278;
    case Reg::R827C:
        return &sio2.reg827C;
    case Reg::Intr:
        return &sio2.intr;
    }
    return nullptr;
}

// The next reply byte; `overrun` tells a read past the received bytes. A read at the end of
// a full buffer is one too: buf has no byte there.
u8 NextReply(bool& overrun) {
    overrun = sio2.recvIndex > sio2.sendSize || sio2.recvIndex >= Sio2BufferSize;
    if (overrun) {
        MainConsole.WriteError("*ORLIX*: buffer overrun");
        return 0;
    }
    return sio2.buf[sio2.recvIndex++];
}

void Complete(u32 channel) {
    ChannelReg(channel, 8) &= ~Busy;
    iopDma2EndIrq(channel - 7);
}

bool ValidLoadedState(const Sio2State& s) {
    return s.sendSize <= Sio2BufferSize && s.recvIndex <= Sio2BufferSize &&
           s.cmdPort <= CommandWords;
}

} // namespace

void sio2CtrlWrite(u32 value) {
    sio2.ctrl = value;
    if (value & 1) {
        iopHwReg32(IopHwAddr::IStat) |= 1u << 17;
        iopIntcCheckPending();
        sio2.ctrl &= ~1u;
        sio2.recvIndex = 0;
        return;
    }
    sio2.sendSize = 0;
    sio2.cmdPort = 0;
    sio2.cmdLength = 0;
    sioCtrlWrite16(0x40);
}

void sio2SerialWrite(u8 b, bool fromDma) {
    // The list has 16 words: past them no new command starts, instead of reading the
    // state that follows the list.
    const u32 w = sio2.cmdPort < CommandWords ? sio2.send3[sio2.cmdPort] : 0;
    if (w != 0 && sio2.cmdLength == 0) {
        sio2.cmdLength = (w >> 8) & 0x1FF;
        sioCtrlWrite16(u16(((w & 1) << 13) | 2));
        ++sio2.cmdPort;
    }
    if (sio2.cmdLength != 0) --sio2.cmdLength;
    sioDataWrite8(b, fromDma);
    if (sio2.sendSize >= Sio2BufferSize) {
        if (fromDma)
            MainConsole.WriteLine("*ORLIX*: sendSize >= %d", (int)Sio2BufferSize);
        else
            MainConsole.WriteWarning("*ORLIX*: sendSize >= %d", (int)Sio2BufferSize);
        return;
    }
    sio2.buf[sio2.sendSize++] = sioDataRead8();
}

u8 sio2FifoRead() {
    bool overrun;
    return NextReply(overrun);
}

u32 sio2Recv3Read() {
    const u32 v = sio2.recv3;
    if (v == 0x8C || v == 0x8B || v == 0x83) {
        sio.packetSize = v;
        sio2.recv3 = 0;
        return v;
    }
    return sio.packetSize << 16;
}

u32 sio2Read32(u32 addr) {
    if (u32* r = Register(addr)) return *r;
    switch (addr) {
    case Reg::Ctrl:
        return sio2.ctrl;
    case Reg::Recv1:
        return sio2.recv1;
    case Reg::Recv3:
        return sio2Recv3Read();
    }
    return BlockRead(addr);
}

void sio2Write32(u32 addr, u32 value) {
    if (u32* r = Register(addr)) {
        *r = value;
        return;
    }
    if (addr == Reg::Ctrl) return sio2CtrlWrite(value);
    BlockWrite(addr, value); // RECV1, RECV3 and the rest: storage without effect
}

void sio2DmaInStart(u32 madr, u32 bcr, u32 chcr) {
    if (chcr != InChcr) return;
    const u32 bs = bcr & 0xFFFF, ba = bcr >> 16;
    bool full = false;
    for (u32 block = 0; block < ba && !full; ++block) {
        sio.dmaBlockStart = 1;
        for (u32 i = 0; i < bs * 4; ++i) {
            sio2SerialWrite(iopMemLoad8(madr), true);
            ++madr;
            if (sio2.sendSize >= Sio2BufferSize) {
                full = true;
                break;
            }
        }
    }
    ChannelReg(11, 0) = madr;
    iopScheduleEvent(IopEventSio2In, s32((bs * ba) / 4));
}

void sio2DmaOutStart(u32 madr, u32 bcr, u32 chcr) {
    if (chcr != OutChcr) return;
    const u32 bs = bcr & 0xFFFF, ba = bcr >> 16;
    sio2.recvIndex = 0;
    // Up to 2^34 bytes: counted in 64 bits, and ended by the first read past the replies,
    // so an empty buffer costs one overrun instead of billions.
    for (u64 n = u64(bs) * ba * 4; n > 0; --n) {
        bool overrun;
        iopMemStore8(madr, NextReply(overrun));
        ++madr;
        if (overrun || sio2.recvIndex == sio2.sendSize) break;
    }
    ChannelReg(12, 0) = madr;
    iopScheduleEvent(IopEventSio2Out, s32(bs * ba));
}

void sio2DmaInDone() {
    Complete(11);
}

void sio2DmaOutDone() {
    Complete(12);
}

void StateFreezeBase::FreezeSio2() {
    Sio2State block;
    if (IsWriting()) block = sio2;
    FreezeBytes(&block, sizeof(block));
    if (IsWriting()) return;
    // The counts index the receive buffer and the command list.
    if (!ValidLoadedState(block))
        ThrowLoadError(L"sio2 section: a buffer count or command index out of range");
    sio2 = block;
}
