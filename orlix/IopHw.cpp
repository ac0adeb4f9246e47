// The IOP's hardware registers of page 0x1F80. Each handler decides which device an
// address belongs to; what is not claimed is plain storage in IopHwRegBlock, in the
// access's own width.

#include "IopHw.h"

#include "CdRom.h"
#include "Cdvd.h"
#include "EeSysServices.h"
#include "IopCore.h"
#include "IopCounters.h"
#include "IopDma.h"
#include "IopMem.h"
#include "Sio.h"
#include "System/Plugins.h"
#include "System/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "Utilities/StringHelpers.h"

#include <cstring>

namespace {

// ---- the block ----

template <typename T> __fi T Block(u32 addr) {
    // The low 16 address bits are the offset into the block: 0x1F801070 reads from offset 0x1070.
    // Copying with memcpy lets one byte array serve all three access widths without alignment or
    // aliasing trouble.
    T v;
    std::memcpy(&v, &IopHwRegBlock[addr & 0xFFFF], sizeof(T));
    return v;
}
template <typename T> __fi void SetBlock(u32 addr, T v) {
    // A plain store with no side effects. Handlers whose device reads its registers back from the
    // block must store first and call the device afterwards.
    std::memcpy(&IopHwRegBlock[addr & 0xFFFF], &v, sizeof(T));
}

__fi bool In(u32 addr, u32 first, u32 last) {
    return addr >= first && addr <= last;
}

namespace Reg {
const u32 SioData = 0x1F801040;
const u32 SioStat = 0x1F801044;
const u32 SioMode = 0x1F801048;
const u32 SioCtrl = 0x1F80104A;
const u32 SioBaud = 0x1F80104E;
const u32 IStat = 0x1F801070;
const u32 IMask = 0x1F801074;
const u32 ICtrl = 0x1F801078;
const u32 Dma4Madr = 0x1F8010C0;
const u32 Dma7Madr = 0x1F801500;
const u32 Dev9Rev = 0x1F80146E;
const u32 StdOut = 0x1F80380C;
const u32 Sio2FifoIn = 0x1F808260;
const u32 Sio2FifoOut = 0x1F808264;
const u32 Sio2Recv2 = 0x1F808270;
} // namespace Reg

// The channel whose CHCR sits at addr, or -1: only the channels with a start operation.
int ChcrChannel(u32 addr) {
    // These are the channels Start in IopDma.cpp has a case for. A CHCR write of channels 0, 1, 2
    // or 5 matches nothing here and ends as plain storage.
    static const u32 Channels[] = {3, 4, 6, 7, 8, 9, 10, 11, 12};
    for (u32 c : Channels)
        if (addr == iopDmaChannelBase(c) + 8) return (int)c;
    return -1;
}

// ---- SIO ----

template <typename T> T SioDataRead() {
    T v = 0;
    // One device read per byte of the access, lowest byte first: a halfword read that receives
    // 0x41 and then 0x5A gives 0x5A41. The cast to T comes before the shift so that, for a word,
    // shifting by 24 happens in u32 and not in a signed int.
    for (u32 i = 0; i < sizeof(T); ++i)
        v |= T(sioDataRead8()) << (8 * i);
    return v;
}

template <typename T> void SioDataWrite(T v) {
    // The mirror of SioDataRead: 0x5A41 sends 0x41 first, then 0x5A, each as a separate byte to
    // the SIO.
    for (u32 i = 0; i < sizeof(T); ++i)
        sioDataWrite8(u8(v >> (8 * i)), false);
}

// ---- DICR / DICR2 ----

// Bits 0-23 take the written value; a 1 in bits 24-31 acknowledges that flag.
void WriteDicr(u32 base, u32 addr, u32 v, u32 width) {
    u32& dicr = iopHwReg32(base);
    if (width == 4) {
        // With channel 3's enable bit 19 and flag bit 27 set, DICR is 0x08080000. Writing
        // 0x08080000 gives 0x00080000, so the flag is acknowledged and the enable stays; writing
        // 0x00080000 leaves the flag set.
        dicr = (v & 0x00FFFFFF) | (dicr & 0xFF000000 & ~v);
    } else if (addr == base) {
        // The low half holds no flags, so it is simply replaced and the upper half, pending flags
        // included, is kept.
        dicr = (dicr & 0xFFFF0000) | (v & 0xFFFF);
    } else {
        // Moving the halfword to its place in the word lets the same acknowledge rule apply:
        // 0x0808 becomes 0x08080000, which sets enable bit 19 and clears flag bit 27.
        const u32 high = v << 16;
        dicr = (dicr & 0x0000FFFF) | (high & 0x00FF0000) | (dicr & 0xFF000000 & ~high);
    }
}

// ---- counters ----

__fi bool Counter16(u32 addr) {
    return In(addr, 0x1F801100, 0x1F80112F);
}
__fi bool Counter32(u32 addr) {
    return In(addr, 0x1F801480, 0x1F8014AF);
}

// The counter registers' read; `handled` is false for the offsets that are plain storage.
u32 CounterRead(u32 addr, u32 width, bool& handled) {
    handled = true;
    const u32 off = addr & 0xF;
    if (Counter16(addr)) {
        // Bits 4-7 of the address number the counter: 0x1F801120 is counter 2.
        const u32 i = (addr >> 4) & 0xF;
        switch (off) {
        case 0:
            return iopCounterReadCount16(i) & 0xFFFF;
        case 4:
            return iopCounterReadMode(i);
        case 8:
            return (u32)iopCounterReadTarget(i) & (width == 2 ? 0xFFFF : 0xFFFFFFFF);
        }
    } else {
        // The 32-bit counters continue the numbering at 3: 0x1F801490 has 9 in bits 4-7, and 9 - 5
        // is counter 4.
        const u32 i = ((addr >> 4) & 0xF) - 5;
        const u32 mask = width == 2 ? 0xFFFF : 0xFFFFFFFF;
        switch (off) {
        case 0:
            return iopCounterReadCount32(i) & mask;
        case 2:
            // The upper half of the count, for a halfword read: a count of 0x00012345 gives 0x0001
            // here and 0x2345 at offset 0.
            return iopCounterReadCount32(i) >> 16;
        case 4:
            return iopCounterReadMode(i);
        case 8:
            return (u32)iopCounterReadTarget(i) & mask;
        case 0xA:
            return (u32)(iopCounterReadTarget(i) >> 16) & mask;
        }
    }
    // Reached when the offset matched no case, for example 0xC; Page1Read then returns the block's
    // bytes.
    handled = false;
    return 0;
}

bool CounterWrite(u32 addr, u32 v) {
    const u32 off = addr & 0xF;
    if (Counter16(addr)) {
        const u32 i = (addr >> 4) & 0xF;
        switch (off) {
        case 0:
            iopCounterWriteCount16(i, v);
            return true;
        case 4:
            iopCounterWriteMode(i, v);
            return true;
        case 8:
            iopCounterWriteTarget16(i, v);
            return true;
        }
    } else {
        const u32 i = ((addr >> 4) & 0xF) - 5;
        switch (off) {
        case 0:
            iopCounterWriteCount32(i, v);
            return true;
        case 2:
            iopCounterWriteCount32(i, v << 16);
            return true;
        case 4:
            iopCounterWriteMode(i, v);
            return true;
        case 8:
            iopCounterWriteTarget32(i, v);
            return true;
        case 0xA:
            iopCounterWriteTarget32(i, v << 16);
            return true;
        }
    }
    // Tells Page1Write that no counter register was hit, so that it goes on and stores the value
    // in the block.
    return false;
}

// ---- page 1, 16 and 32 bits ----

// Dispatched by 16-byte group: polling loops read I_STAT and the counters at the rate
// of the IOP's own loads, so a register finds its device in one jump.
template <typename T> T Page1Read(u32 addr) {
    const u32 width = sizeof(T);
    switch ((addr >> 4) & 0xFF) {
    case 0x04: // SIO
        if (addr == Reg::SioData) return SioDataRead<T>();
        if (addr == Reg::SioStat || addr == Reg::SioCtrl || addr == Reg::SioBaud)
            return sioRead16(addr);
        if (addr == Reg::SioMode) {
            const u32 mode = sioRead16(addr);
            // A word read at the mode register spans the control register two bytes above it, so
            // the two are joined: mode 0x000D and control 0x1003 read as 0x1003000D.
            return width == 2 ? T(mode) : T(mode | (u32(sioRead16(Reg::SioCtrl)) << 16));
        }
        break;
    case 0x07: // interrupt controller
        if (addr == Reg::ICtrl || addr == Reg::ICtrl + 2) {
            // Reading I_CTRL turns the interrupt line off.
            const T v = Block<T>(addr);
            // The whole word is cleared even when only one half was read, which is why the value
            // is taken first. A second read gives 0 until the register is written again.
            iopHwReg32(Reg::ICtrl) = 0;
            return v;
        }
        break;
    case 0x0C: // DMA4
    case 0x50: // DMA7
        // The plugin's own address replaces the stored MADR when it offers one; its core 0 belongs
        // to DMA4 and core 1 to DMA7. Without the plugin call the last written value is read.
        if ((addr == Reg::Dma4Madr || addr == Reg::Dma7Madr) && SPU2ReadMemAddr)
            return T(SPU2ReadMemAddr(addr == Reg::Dma4Madr ? 0 : 1));
        break;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x48:
    case 0x49:
    case 0x4A: {
        bool handled;
        const u32 v = CounterRead(addr, width, handled);
        if (handled) return T(v);
        break;
    }
    case 0x46: // DEV9
        if (addr == Reg::Dev9Rev && DEV9read16) return T(DEV9read16(addr));
        break;
    default:
        if (In(addr, 0x1F801600, 0x1F8016FF)) {
            if (width == 2) return USBread16 ? USBread16(addr) : 0;
            return T(USBread32 ? USBread32(addr) : 0);
        }
        // Only halfword reads reach the SPU2 plugin. A word read falls through to the block, where
        // Page1Write stores nothing for this range.
        if (width == 2 && In(addr, 0x1F801C00, 0x1F801DFF) && SPU2read)
            return T(SPU2read(addr));
        break;
    }
    // Unclaimed registers end here, and so do the SPU2 and DEV9 ones when the plugin's function
    // pointer is null. USB differs: it reads 0 without a plugin.
    return Block<T>(addr);
}

template <typename T> void Page1Write(u32 addr, T v) {
    const u32 width = sizeof(T);
    if (addr == Reg::SioData) return SioDataWrite<T>(v);
    if (addr == Reg::SioStat) return; // the status is the SIO's own
    if (addr == Reg::SioMode) {
        sioWrite16(Reg::SioMode, u16(v));
        if (width == 4) sioWrite16(Reg::SioCtrl, u16(u32(v) >> 16));
        return;
    }
    if (addr == Reg::SioCtrl || addr == Reg::SioBaud) return sioWrite16(addr, u16(v));
    // Software can clear status bits but not set them, since the written value is ANDed in: with
    // 0x9 pending, writing 0xFFFFFFF7 drops bit 3 and leaves 0x1. A halfword write touches only
    // its own half.
    if (addr == Reg::IStat || addr == Reg::IStat + 2) return SetBlock<T>(addr, Block<T>(addr) & v);
    if (In(addr, Reg::IMask, Reg::ICtrl + 3)) {
        // The mask or control value has to be in the block before the check, because enabling a
        // source can make an interrupt that is already flagged in I_STAT due at once.
        SetBlock<T>(addr, v);
        iopIntcCheckPending();
        return;
    }
    if (addr == Reg::Dma4Madr || addr == Reg::Dma7Madr) {
        if (SPU2WriteMemAddr) SPU2WriteMemAddr(addr == Reg::Dma4Madr ? 0 : 1, u32(v));
        // The block needs the address too: Start in IopDma.cpp takes MADR from there when the
        // channel is started.
        return SetBlock<T>(addr, v);
    }
    const int channel = ChcrChannel(addr);
    if (channel >= 0) {
        // iopDmaChcrWritten tests the busy bit in the block, not the value passed here, so the
        // store must come first.
        SetBlock<T>(addr, v);
        iopDmaChcrWritten((u32)channel);
        return;
    }
    if (addr == IopDmaAddr::Dicr || addr == IopDmaAddr::Dicr + 2)
        return WriteDicr(IopDmaAddr::Dicr, addr, v, width);
    if (addr == IopDmaAddr::Dicr2 || addr == IopDmaAddr::Dicr2 + 2)
        return WriteDicr(IopDmaAddr::Dicr2, addr, v, width);
    // CounterWrite returning false, as for offset 0xC, lets the write run on to the plain store at
    // the end.
    if ((Counter16(addr) || Counter32(addr)) && CounterWrite(addr, v)) return;
    if (addr == Reg::Dev9Rev) {
        if (DEV9write16) DEV9write16(addr, u16(v));
        // Stored with or without the plugin, so that a read with no DEV9read16 to answer it
        // returns the written value.
        return SetBlock<T>(addr, v);
    }
    if (In(addr, 0x1F801600, 0x1F8016FF)) {
        if (width == 2 && USBwrite16) USBwrite16(addr, u16(v));
        if (width == 4 && USBwrite32) USBwrite32(addr, u32(v));
        return;
    }
    if (In(addr, 0x1F801C00, 0x1F801DFF)) {
        if (width == 2 && SPU2write) SPU2write(addr, u16(v));
        return; // 32-bit writes to the SPU registers are dropped
    }
    SetBlock<T>(addr, v);
}

// ---- the console port ----

struct ConsolePort {
    // At most 1023 bytes of text and the closing zero.
    char line[1024];
    u32 length = 0;
    // Set by a carriage return, so that a line feed following it does not print an empty line.
    bool carriageReturn = false;
};
ConsolePort consolePort;

void ConsolePortByte(u8 byte) {
    ConsolePort& p = consolePort;
    if (byte == '\r') {
        // A carriage return ends the line by itself. For "A", CR, LF the text "A\n" is printed at
        // the CR, and the LF then adds nothing.
        p.line[p.length++] = '\n';
        p.carriageReturn = true;
    } else if (byte == '\n' && p.carriageReturn) {
        // the line feed of a CR LF pair
    } else {
        p.line[p.length++] = char(byte);
        p.carriageReturn = false;
    }
    // A line that reaches 1023 bytes is printed in pieces, which keeps the terminator below inside
    // the array at index 1023. The test for a length above 0 is needed because a dropped line feed
    // can arrive with the buffer empty, and the index would then be -1.
    if (p.length >= 1023 || (p.length > 0 && p.line[p.length - 1] == '\n')) {
        p.line[p.length] = 0;
        ScopedConsoleColor color(Color_Yellow);
        MainConsole.WriteText(ShiftJisToWxStringN(p.line, p.length));
        p.length = 0;
    }
}

} // namespace

// ---- page 1 ----

u8 iopHwRead8_Page1(u32 addr) {
    if (addr == Reg::SioData) return SioDataRead<u8>();
    if (addr == Reg::Dev9Rev && DEV9read8) return DEV9read8(addr);
    if (In(addr, 0x1F801600, 0x1F8016FF)) return USBread8 ? USBread8(addr) : 0;
    // The CD-ROM's four registers are one byte wide, and the low two address bits select one:
    // 0x1F801803 is register 3.
    if (In(addr, 0x1F801800, 0x1F801803)) return cdromRead8(addr & 3);
    const u8 v = Block<u8>(addr);
    // Counters are served only to 16 and 32-bit reads. A byte read gets whatever the block holds,
    // not the running count, so the development log points it out.
    if (IsDevelLogEnabled()) {
        if (Counter16(addr))
            DiagConsole.WriteWarning("HwRead8 from Counter16 [ignored] @ 0x%08x = 0x%02x", addr, v);
        else if (In(addr, 0x1F801480, 0x1F80149F))
            DiagConsole.WriteWarning("HwRead8 from Counter32 [ignored] @ 0x%08x = 0x%02x", addr, v);
    }
    return v;
}

u16 iopHwRead16_Page1(u32 addr) {
    return Page1Read<u16>(addr);
}

u32 iopHwRead32_Page1(u32 addr) {
    return Page1Read<u32>(addr);
}

void iopHwWrite8_Page1(u32 addr, u8 value) {
    if (addr == Reg::SioData) return SioDataWrite<u8>(value);
    if (addr == Reg::Dev9Rev) {
        if (DEV9write8) DEV9write8(addr, value);
        return;
    }
    if (In(addr, 0x1F801600, 0x1F8016FF)) {
        if (USBwrite8) USBwrite8(addr, value);
        return;
    }
    if (In(addr, 0x1F801800, 0x1F801803)) return cdromWrite8(addr & 3, value);
    SetBlock<u8>(addr, value);
}

void iopHwWrite16_Page1(u32 addr, u16 value) {
    Page1Write<u16>(addr, value);
}

void iopHwWrite32_Page1(u32 addr, u32 value) {
    Page1Write<u32>(addr, value);
}

// ---- page 3 ----

u8 iopHwRead8_Page3(u32 addr) {
    // This address answers byte reads with a constant, whatever was stored there; the wider reads
    // return the block's contents.
    return addr == 0x1F803100 ? 0x10 : Block<u8>(addr);
}
u16 iopHwRead16_Page3(u32 addr) {
    return Block<u16>(addr);
}
u32 iopHwRead32_Page3(u32 addr) {
    return Block<u32>(addr);
}

void iopHwWrite8_Page3(u32 addr, u8 value) {
    // The byte is collected for printing only while the IOP console is active, but it is stored
    // either way.
    if (addr == Reg::StdOut && SysConsole.iopConsole.IsActive()) ConsolePortByte(value);
    SetBlock<u8>(addr, value);
}
void iopHwWrite16_Page3(u32 addr, u16 value) {
    SetBlock<u16>(addr, value);
}
void iopHwWrite32_Page3(u32 addr, u32 value) {
    SetBlock<u16>(addr, u16(value));
}

// ---- page 8 ----

namespace {

__fi bool Unassigned8(u32 addr) {
    return In(addr, 0x1F808281, 0x1F8083FF) || In(addr, 0x1F808551, 0x1F808FFF);
}
__fi bool Sio2Register(u32 addr) {
    // The two FIFO ports are left out because they are served by the byte handlers, and the third
    // register because its word read is a constant. Word writes to all three therefore end in the
    // block.
    return In(addr, 0x1F808200, 0x1F808283) && addr != Reg::Sio2FifoIn &&
           addr != Reg::Sio2FifoOut && addr != Reg::Sio2Recv2;
}

} // namespace

u8 iopHwRead8_Page8(u32 addr) {
    // Only a byte read takes data from the FIFO; wider reads of the same address see the block.
    if (addr == Reg::Sio2FifoOut) return sio2FifoRead();
    return Block<u8>(addr);
}
u16 iopHwRead16_Page8(u32 addr) {
    return Block<u16>(addr);
}
u32 iopHwRead32_Page8(u32 addr) {
    // Tested before the block is consulted, so a word written to this register is stored but never
    // read back here.
    if (addr == Reg::Sio2Recv2) return 0xF;
    if (Sio2Register(addr)) return sio2Read32(addr);
    if (In(addr, 0x1F808400, 0x1F808550)) return FWread32 ? FWread32(addr) : 0;
    return Block<u32>(addr);
}

void iopHwWrite8_Page8(u32 addr, u8 value) {
    // The byte goes to the SIO2 and is not kept in the block.
    if (addr == Reg::Sio2FifoIn) return sio2SerialWrite(value, false);
    SetBlock<u8>(addr, value);
}
void iopHwWrite16_Page8(u32 addr, u16 value) {
    SetBlock<u16>(addr, value);
}
void iopHwWrite32_Page8(u32 addr, u32 value) {
    if (Sio2Register(addr)) return sio2Write32(addr, value);
    if (In(addr, 0x1F808400, 0x1F808550)) {
        if (FWwrite32) FWwrite32(addr, value);
        return;
    }
    // Only word writes are dropped: at 0x1F808300 a byte or halfword write is still stored. The
    // SIO2 test above comes first and so wins where the two ranges overlap, at
    // 0x1F808281-0x1F808283.
    if (Unassigned8(addr)) return; // no register: the write is dropped
    SetBlock<u32>(addr, value);
}

// ---- the other pages ----

u8 iopHwRead8_Generic(u32 addr) {
    // These pages have no device behind them here: all widths share the same bytes, so a word
    // written can be read back in parts.
    return Block<u8>(addr);
}
u16 iopHwRead16_Generic(u32 addr) {
    return Block<u16>(addr);
}
u32 iopHwRead32_Generic(u32 addr) {
    return Block<u32>(addr);
}
void iopHwWrite8_Generic(u32 addr, u8 value) {
    SetBlock<u8>(addr, value);
}
void iopHwWrite16_Generic(u32 addr, u16 value) {
    SetBlock<u16>(addr, value);
}
void iopHwWrite32_Generic(u32 addr, u32 value) {
    SetBlock<u32>(addr, value);
}

// The block is cleared before the units are reset, so register values a unit's reset may set are
// not wiped. Zeroed CHCR and DPCR registers also leave every DMA channel idle and disabled. A
// partly collected console line is not touched.
void iopHwReset() {
    std::memset(IopHwRegBlock, 0, IopHwRegBlockSize);
    cdromReset();
    cdvdResetDrive();
    iopCountersReset();
    sioReset();
}
