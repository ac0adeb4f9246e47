// The SIO: the IOP's serial port to the two controller ports. A start byte picks the device
// (0x01 pad, 0x21 multitap, 0x61 an answer without data, 0x81 memory card); the following
// bytes are its command and data, and the reply byte at each position is kept in a 256-byte
// buffer for the read that follows the write. Pads are the PAD plugin's, cards the
// memory-card component's; the multitap is emulated here. Every interrupt is raised at once.

#include "Sio.h"

#include "IopMem.h"
#include "System/Config.h"
#include "System/Plugins.h"
#include "System/SaveState.h"

#include "Utilities/Exceptions.h"

#include <cstring>

SioState sio;
u32 mcdEjectCountdown[2];

namespace {

const u32 Recv1Present = 0x1100;
const u32 Recv1Absent = 0x1D100;
const u32 LastPos = sizeof(sio.buf) - 1;
// A card transfer carries its length, its data and four bytes around them in the buffer.
const u32 MaxCardData = sizeof(sio.buf) - 6;
const u32 PageBytes = 528;

// Per port: the multitap's last pad / card slot byte was above 3, so no device answers
// there. Kept beside the saved block, whose slots stay 0 to 3.
bool noPadSlot[2];
bool noMcdSlot[2];

enum : u32 { McdIdle = 0, McdSelected = 1, McdCommandData = 99 };
enum : u32 { PadIdle = 0, PadSelected = 1, PadPolling = 2, PadNone = 3 };
enum : u32 {
    MtapIdle = 0,
    MtapSelected = 1,
    MtapCounting = 2,
    MtapPadSlot = 0x21,
    MtapMcdSlot = 0x22
};

__fi u32 Port() {
    return (sio.ctrl >> 13) & 1;
}
__fi bool Selected() {
    return (sio.ctrl & 2) != 0;
}

void RaiseInterrupt() {
    sio.stat |= 0x200;
    iopHwReg32(IopHwAddr::IStat) |= 1u << 7;
}

// Every step that moves through the reply stops at the buffer's last byte: a command that
// takes any number of bytes, or a loaded position, must not read or write past it.
__fi void Advance() {
    if (sio.parp < LastPos) ++sio.parp;
}

// Positions derived from bufCount (bufCount - 1 with a bufCount of 0) lie outside the
// buffer; such a store is dropped.
__fi void Put(u32 pos, u8 value) {
    if (pos <= LastPos) sio.buf[pos] = value;
}

void Fill() {
    std::memset(sio.buf, 0xFF, sizeof(sio.buf));
}

// The acknowledge byte before the terminator, at the end of the current reply.
void AckAtEnd() {
    Put(sio.bufCount - 1, 0x2B);
    Put(sio.bufCount, sio.terminator);
}

void SetRecv1(u32 v) {
    sio2.recv1 = v;
}

// ---- cards ----

struct Card {
    u32 port;
    u32 slot;
    bool reachable; // false: the multitap chose a slot that does not exist
};

Card CurrentCard() {
    const u32 p = Port();
    return {p, sio.activeMcdSlot[p], !noMcdSlot[p]};
}

// The component's entries take 32-bit offsets: an address above that reaches no card.
u64 CardAddress() {
    return u64(sio.sector) * PageBytes + sio.sectorOffset;
}

void CardRead(u8* dest, u32 n) {
    std::memset(dest, 0, n);
    const Card c = CurrentCard();
    const u64 addr = CardAddress();
    if (c.reachable && addr <= 0xFFFFFFFFu)
        GetCorePlugins().McdRead(c.port, c.slot, dest, u32(addr), int(n));
}

void CardWrite(const u8* src, u32 n) {
    const Card c = CurrentCard();
    const u64 addr = CardAddress();
    if (c.reachable && addr <= 0xFFFFFFFFu)
        GetCorePlugins().McdSave(c.port, c.slot, src, u32(addr), int(n));
}

void CardErase() {
    const Card c = CurrentCard();
    const u64 addr = u64(sio.sector & ~15u) * PageBytes;
    if (c.reachable && addr <= 0xFFFFFFFFu)
        GetCorePlugins().McdEraseBlock(c.port, c.slot, u32(addr));
}

void CardInfoReply() {
    McdSizeInfo info = {512, 16, 0x4000};
    const Card c = CurrentCard();
    if (c.reachable) GetCorePlugins().McdGetSizeInfo(c.port, c.slot, info);
    u8 bytes[8];
    std::memcpy(bytes, &info.pageSize, 2);
    std::memcpy(bytes + 2, &info.eraseBlockPages, 2);
    std::memcpy(bytes + 4, &info.pageCount, 4);
    u8 x = 0;
    for (u8 b : bytes)
        x ^= b;
    Fill();
    sio.buf[2] = 0x2B;
    std::memcpy(&sio.buf[3], bytes, 8);
    sio.buf[11] = x;
    sio.buf[12] = sio.terminator;
}

// ---- start bytes ----

void StartPad(u32 p) {
    sio.bufCount = 4;
    sio.padState = PadSelected;
    SetRecv1(Recv1Present);
    if (Selected()) {
        const u32 slot = sio.activePadSlot[p];
        const bool present =
            !noPadSlot[p] && PADstartPoll &&
            ((PADsetSlot && PADsetSlot(u8(p + 1), u8(slot + 1)) != 0) || slot == 0);
        if (present) {
            sio.buf[0] = PADstartPoll(int32_t(p + 1));
        } else {
            SetRecv1(Recv1Absent);
            sio.padState = PadNone;
        }
    }
    RaiseInterrupt();
}

void ResetTapSlots(u32 p) {
    sio.activePadSlot[p] = 0;
    sio.activeMcdSlot[p] = 0;
    noPadSlot[p] = false;
    noMcdSlot[p] = false;
}

void StartMultitap(u32 p) {
    sio.mtapState = MtapSelected;
    SetRecv1(Recv1Absent);
    if (Selected()) {
        if (!EmuConfig.MultitapEnabled(p)) {
            ResetTapSlots(p);
        } else {
            sio.bufCount = 3;
            sio.buf[0] = 0xFF;
            sio.buf[1] = 0x80;
            sio.buf[2] = 0x5A;
            SetRecv1(Recv1Present);
        }
    }
    RaiseInterrupt();
}

void StartCard(u32 p) {
    sio.buf[0] = 0xFF;
    sio.buf[1] = 0xFF;
    sio.buf[2] = 0x5A;
    sio.buf[3] = 0x5D;
    sio.bufCount = 8;
    sio.mcdState = McdSelected;
    sio.rdwr = 0;
    const u32 s = sio.activeMcdSlot[p];
    if (noMcdSlot[p]) {
        SetRecv1(Recv1Absent);
    } else if (s == 0 && mcdEjectCountdown[p] != 0) {
        --mcdEjectCountdown[p];
        SetRecv1(Recv1Absent);
    } else {
        SetRecv1(GetCorePlugins().McdIsPresent(p, s) ? Recv1Present : Recv1Absent);
    }
    RaiseInterrupt();
}

void sioStartCommand(u8 b) {
    if (b != 0x01 && b != 0x21 && b != 0x61 && b != 0x81) return;
    sio.stat = (sio.stat & ~4) | 2;
    sio.parp = 0;
    sio.packetSize = 1;
    sio.dmaBlockStart = 0;
    const u32 p = Port();
    switch (b) {
    case 0x01:
        StartPad(p);
        break;
    case 0x21:
        StartMultitap(p);
        break;
    case 0x61:
        SetRecv1(Recv1Present);
        RaiseInterrupt();
        break;
    case 0x81:
        StartCard(p);
        break;
    }
}

// ---- pads ----

void PadByte(u8 b) {
    switch (sio.padState) {
    case PadSelected: {
        RaiseInterrupt();
        if (!(b & 0x40)) {
            sio.padState = PadIdle;
            return;
        }
        sio.padState = PadPolling;
        sio.parp = 1;
        if (Selected()) {
            ++sio.packetSize;
            sio.buf[1] = PADpoll ? PADpoll(b) : 0;
        }
        const u32 words = sio.buf[1] & 0x0F;
        sio.bufCount = words ? 2 * words + 2 : 0x22;
        break;
    }
    case PadPolling:
        Advance();
        if (Selected()) {
            ++sio.packetSize;
            sio.buf[sio.parp] = PADpoll ? PADpoll(b) : 0;
        }
        if (sio.parp == sio.bufCount)
            sio.padState = PadIdle;
        else
            RaiseInterrupt();
        break;
    case PadNone:
        Advance();
        if (sio.parp == sio.bufCount)
            sio.padState = PadIdle;
        else
            RaiseInterrupt();
        break;
    }
}

// ---- the multitap ----

void MultitapByte(u8 b) {
    const u32 p = Port();
    switch (sio.mtapState) {
    case MtapSelected:
        ++sio.packetSize;
        RaiseInterrupt();
        sio.parp = 1;
        if (b == 0x12 || b == 0x13) {
            sio.buf[3] = 4;
            sio.mtapState = MtapCounting;
            sio.bufCount = 5;
        } else if (b == 0x21 || b == 0x22) {
            sio.bufCount = 6;
            sio.mtapState = b;
        }
        Put(sio.bufCount - 1, 0);
        Put(sio.bufCount, 0);
        break;
    case MtapPadSlot:
    case MtapMcdSlot: {
        ++sio.packetSize;
        Advance();
        const bool pad = sio.mtapState == MtapPadSlot;
        sio.mtapState = MtapCounting;
        if (Selected() && EmuConfig.MultitapEnabled(p)) {
            // The slot becomes a card index and a PAD slot: a byte above 3 names no device,
            // and is never stored where it would index past the four slots.
            const bool exists = b <= 3;
            u8& slot = pad ? sio.activePadSlot[p] : sio.activeMcdSlot[p];
            bool& none = pad ? noPadSlot[p] : noMcdSlot[p];
            slot = exists ? b : 0;
            none = !exists;
        }
        RaiseInterrupt();
        break;
    }
    case MtapCounting:
        Advance();
        ++sio.packetSize;
        if (sio.parp >= sio.bufCount) sio.mtapState = MtapIdle;
        RaiseInterrupt();
        break;
    }
}

// ---- cards ----

void CardCommandByte(u8 b) {
    ++sio.packetSize;
    RaiseInterrupt();
    if (sio.rdwr != 0) {
        Advance();
        return;
    }
    sio.parp = 1;
    switch (b) {
    case 0x11:
    case 0x12:
        sio.bufCount = 8;
        sio.mcdState = McdCommandData;
        Fill();
        sio.buf[2] = 0x2B;
        sio.buf[3] = sio.terminator;
        sio2.recv3 = 0x8C;
        break;
    case 0x21:
    case 0x22:
    case 0x23:
        sio.bufCount = 8;
        sio.mcdState = McdCommandData;
        sio.sector = 0;
        sio.sectorOffset = 0;
        Fill();
        sio.buf[7] = 0x2B;
        sio.buf[8] = sio.terminator;
        sio2.recv3 = 0x8C;
        break;
    case 0x24:
    case 0x25:
        break;
    case 0x26:
        sio.bufCount = 12;
        sio.mcdState = McdCommandData;
        CardInfoReply();
        sio2.recv3 = 0x83;
        break;
    case 0x27:
    case 0x28:
    case 0xBF:
        sio.bufCount = 4;
        sio.mcdState = McdCommandData;
        Fill();
        sio.buf[3] = 0x2B;
        sio.buf[4] = sio.terminator;
        sio2.recv3 = 0x8B;
        break;
    case 0x42:
    case 0x43:
    case 0x82:
        sio.bufCount = 133;
        sio.mcdState = McdCommandData;
        Fill();
        sio.buf[132] = 0x2B;
        sio.buf[133] = sio.terminator;
        break;
    case 0x52:
    case 0x57:
        sio.rdwr = b == 0x52 ? 1 : 2;
        Fill();
        AckAtEnd();
        break;
    case 0x81:
        sio.bufCount = 8;
        sio.mcdState = McdCommandData;
        Fill();
        sio.buf[2] = 0x2B;
        sio.buf[3] = sio.terminator;
        if (sio.mcdCommand == 0x42) SetRecv1(0x1600);
        if (sio.mcdCommand == 0x43) SetRecv1(0x1700);
        sio2.recv3 = 0x8C;
        break;
    default:
        sio.mcdState = McdIdle;
        Fill();
        AckAtEnd();
        break;
    }
    sio.mcdCommand = b;
}

// The length byte of a data transfer: the reply holds it with 5 bytes more, so at most
// MaxCardData bytes fit; a longer length is clamped instead of running past the buffer.
u32 CardDataLength(u8 b) {
    return b > MaxCardData ? MaxCardData : b;
}

void CardWriteData(u8 b) {
    if (sio.parp == 2) {
        const u32 n = CardDataLength(b);
        sio.bufCount = n + 5;
        Fill();
        AckAtEnd();
        return;
    }
    const u32 n = sio.bufCount - 5;
    if (sio.parp > 2 && sio.parp < sio.bufCount - 2) {
        sio.buf[sio.parp] = b;
    } else if (sio.parp == sio.bufCount - 2) {
        u8 x = 0;
        for (u32 i = 0; i < n; ++i)
            x ^= sio.buf[3 + i];
        if (b == x) {
            CardWrite(&sio.buf[3], n);
            sio.buf[sio.bufCount - 1] = b;
            sio.sectorOffset += n;
        }
    }
}

void CardReadData(u8 b) {
    if (sio.parp != 2) return;
    const u32 n = CardDataLength(b);
    sio.bufCount = n + 5;
    sio.buf[3] = 0x2B;
    CardRead(&sio.buf[4], n);
    sio.sectorOffset += n;
    u8 x = 0;
    for (u32 i = 0; i < n; ++i)
        x ^= sio.buf[4 + i];
    sio.buf[sio.bufCount - 1] = x;
    sio.buf[sio.bufCount] = sio.terminator;
}

void CardDataByte(u8 b) {
    ++sio.packetSize;
    Advance();
    const u32 k = sio.parp;
    switch (sio.mcdCommand) {
    case 0x21:
    case 0x22:
    case 0x23:
        if (k >= 2 && k <= 5) sio.sector |= u32(b) << (8 * (k - 2));
        break;
    case 0x27:
        if (k == 2) {
            sio.terminator = b;
            sio.buf[4] = b;
        }
        break;
    case 0x28:
        if (k == 2) {
            sio.buf[2] = 0x2B;
            sio.buf[3] = sio.terminator;
            sio.buf[4] = 0x55;
        }
        break;
    case 0x42:
        // A bufCount below 5 (a loaded state) has no data positions.
        if (sio.bufCount >= 5 || k == 2) CardWriteData(b);
        break;
    case 0x43:
        CardReadData(b);
        break;
    case 0x82:
        if (k == 2) {
            sio.buf[2] = 0x2B;
            sio.buf[3] = sio.terminator;
            CardErase();
        }
        break;
    default:
        break;
    }
    if (sio.parp >= sio.bufCount) sio.mcdState = McdIdle;
}

bool ValidLoadedState(const SioState& s) {
    const bool mcd =
        s.mcdState == McdIdle || s.mcdState == McdSelected || s.mcdState == McdCommandData;
    const bool mtap = s.mtapState == MtapIdle || s.mtapState == MtapSelected ||
                      s.mtapState == MtapCounting || s.mtapState == MtapPadSlot ||
                      s.mtapState == MtapMcdSlot;
    const bool slots = s.activePadSlot[0] <= 3 && s.activePadSlot[1] <= 3 &&
                       s.activeMcdSlot[0] <= 3 && s.activeMcdSlot[1] <= 3;
    return s.bufCount <= LastPos && s.parp <= LastPos && mcd && mtap && s.padState <= PadNone &&
           s.rdwr <= 2 && slots;
}

} // namespace

void sioDataWrite8(u8 b, bool fromDma) {
    if (sio.padState == PadSelected || sio.padState == PadPolling || sio.padState == PadNone) {
        PadByte(b);
    } else if (sio.mcdState == McdSelected) {
        CardCommandByte(b);
    } else if (sio.mcdState == McdCommandData) {
        CardDataByte(b);
    } else if (sio.mtapState == MtapSelected || sio.mtapState == MtapCounting ||
               sio.mtapState == MtapPadSlot || sio.mtapState == MtapMcdSlot) {
        MultitapByte(b);
    } else if (!fromDma || sio.dmaBlockStart == 1) {
        sioStartCommand(b);
    }
}

u8 sioDataRead8() {
    if (!(sio.stat & 2)) return 0xFF;
    const u8 v = sio.buf[sio.parp];
    if (sio.parp == sio.bufCount) {
        sio.stat = (sio.stat & ~2) | 4;
        if (sio.padState == PadPolling) sio.padState = PadIdle;
    }
    return v;
}

void sioCtrlWrite16(u16 value) {
    sio.ctrl = value & ~0x10;
    if (value & 0x10) sio.stat &= ~0x200;
    if ((sio.ctrl & 0x40) || sio.ctrl == 0) {
        sio.mtapState = MtapIdle;
        sio.padState = PadIdle;
        sio.mcdState = McdIdle;
        sio.parp = 0;
        sio.stat = 5;
    }
}

void sioReset() {
    std::memset(&sio, 0, sizeof(sio));
    std::memset(mcdEjectCountdown, 0, sizeof(mcdEjectCountdown));
    std::memset(noPadSlot, 0, sizeof(noPadSlot));
    std::memset(noMcdSlot, 0, sizeof(noMcdSlot));
    sio.stat = 5;
    sio.packetSize = 0;
    sio.terminator = 0x55;
}

u16 sioRead16(u32 addr) {
    switch (addr) {
    case 0x1F801044:
        return sio.stat;
    case 0x1F801048:
        return sio.mode;
    case 0x1F80104A:
        return sio.ctrl;
    case 0x1F80104E:
        return sio.baud;
    }
    return 0;
}

void sioWrite16(u32 addr, u16 value) {
    switch (addr) {
    case 0x1F801048:
        sio.mode = value;
        break;
    case 0x1F80104A:
        sio.ctrl = value;
        break;
    case 0x1F80104E:
        sio.baud = value;
        break;
    }
}

void StateFreezeBase::FreezeSio() {
    SaveStateCheckTag(*this, "sio");
    SioState block;
    u64 checksums[2][8] = {};
    static_assert(sizeof(checksums) == 128, "sio: the cards' checksum record");
    if (IsWriting()) {
        block = sio;
        for (u32 p = 0; p < 2; ++p)
            checksums[p][0] = GetCorePlugins().McdGetCRC(p, 0);
    }
    FreezeBytes(&block, sizeof(block));
    FreezeBytes(checksums, sizeof(checksums));
    if (IsWriting()) return;
    // Positions index the reply buffer and states pick the next step: each is checked
    // before the block replaces the running one.
    if (!ValidLoadedState(block))
        ThrowLoadError(L"sio section: a buffer position, device state or slot out of range");
    sio = block;
    std::memset(noPadSlot, 0, sizeof(noPadSlot));
    std::memset(noMcdSlot, 0, sizeof(noMcdSlot));
    if (!EmuConfig.McdEnableEjection) return;
    for (u32 p = 0; p < 2; ++p) {
        if (GetCorePlugins().McdGetCRC(p, 0) != checksums[p][0])
            mcdEjectCountdown[p] = McdEjectSelections;
    }
}
