// The PS1 CD-ROM controller. A command byte sets the busy bit and schedules event 17; the
// event answers (response bytes and an interrupt type) and may leave a continuation code
// that runs a fixed delay after the software's acknowledge. A read command's first answer
// starts a track read in the disc access layer and schedules event 18, which fetches the
// sector into the sector buffer, announces it and starts the next one a sector time
// later. The data is taken from the buffer by register 2 or DMA channel 3.

#include "CdRom.h"

#include "CdvdAccess.h"
#include "IopCore.h"
#include "IopDma.h"
#include "IopHw.h"
#include "IopMem.h"
#include "R5900.h"
#include "System/SaveState.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

// Emulates the controller as a state block that register accesses change and two timed events
// advance. A register write mostly records what was asked and schedules an event; the event fills
// the response FIFO and sets the interrupt type. A nonzero type holds both events back until the
// software acknowledges it or writes a new command, which keeps answers from overwriting each
// other. Register 2 and DMA share one read position in the sector buffer, so either can go on
// where the other stopped. The whole block is saved as raw bytes, so its layout is also the
// savestate format.
CdromState cdromState;
// Kept outside the state block, so cdromFreeze does not save it; cdromReset restores the default.
u32 sectorReadTime = CdromSectorReadTime;

namespace {

CdromState& cd = cdromState;

const u8 IndexBit = 0x01;
const u8 BusyBit = 0x80;
const u32 IrqLine = 1u << 2;
// Marks a code as already answered. The acknowledge turns it into 0, which schedules nothing.
const u8 NoCode = 0xFF;
// Stands in for both read commands between the command write and the command event.
const u8 ReadStartCode = 0xFA;
const s32 RetryDelay = 2048;
const s32 CommandDelay = 2048;
const s32 PauseDelay = 0x40000;

// ---- helpers ----

__fi bool IndexSet() {
    return cd.indexStatus & IndexBit;
}

// 0x59 gives 59. The digits are not checked, so 0x1F gives 25.
u8 FromBcd(u8 b) {
    return u8((b >> 4) * 10 + (b & 15));
}
u8 ToBcd(int n) {
    return u8(((n / 10) << 4) + n % 10);
}

void RaiseLine() {
    iopHwReg32(IopHwAddr::IStat) |= IrqLine;
    // Looks for the interrupt at once, so a newly raised line need not wait for another check.
    iopIntcCheckPending();
}

void Reply(u8 s) {
    cd.resultCount = 1;
    cd.resultPos = 0;
    cd.resultReady = 1;
    cd.results[0] = s;
}

// The count is not checked here; callers pass at most 8, the limit that cdromFreeze also enforces.
void ReplyBytes(const u8* bytes, u8 count) {
    std::memcpy(cd.results, bytes, count);
    cd.resultCount = count;
    cd.resultPos = 0;
    cd.resultReady = 1;
}

s32 SectorTime() {
    // Bit 7 of the mode selects double speed, which halves the time per sector.
    return s32(cd.readMode & 0x80 ? sectorReadTime / 2 : sectorReadTime);
}

void StopReads() {
    if (!cd.readingMode) return;
    cd.readingMode = 0;
    // Cancels the read event already scheduled, which would otherwise still be pending when a new
    // read begins.
    iopRegs.eventPending &= ~(1u << IopEventCdromRead);
}

void StopAudio() {
    if (!cd.audioPlaying) return;
    // Takes back the playing bit that the Play answer sets in the drive status.
    cd.driveStatus &= ~0x80;
    cd.audioPlaying = 0;
}

// Only records the follow-up; its delay starts when cdromRequestWrite sees the acknowledge. It
// must run after cdromCommandEvent has stored NoCode, which would otherwise wipe it out.
void Continue(u8 code) {
    cd.pendingCode = code;
    cd.pendingDelay = CommandDelay;
}

// The position is binary minute, second and frame, with 75 frames to a second: 2:59:74 is followed
// by 3:00:00.
void AdvancePlayPos() {
    u8* p = cd.playPos;
    if (++p[2] < 75) return;
    p[2] = 0;
    if (++p[1] < 60) return;
    p[1] = 0;
    ++p[0];
}

// ---- the sector fetch ----

void WaitForSource(u32 tries) {
    // Gives up the time slice for the first 31 tries, then sleeps, so a short wait stays quick and
    // a long one does not keep a host core busy.
    if (tries < 32)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The source's copy of the last track read. A source that stays "not ready" (-2) is asked
// again, with the core thread's stop and pause checks between tries, and taken as failed
// after a bounded wait: an endless spin would hang the core thread for good.
s32 FetchSector() {
    // The source writes its whole block (up to a raw sector with subchannel data) here,
    // never straight into the shared buffer.
    u8 block[CdvdSectorBufferBytes] = {};
    s32 result = cdvdGetBuffer(block);
    for (u32 tries = 1; result == -2; ++tries) {
        if (tries >= CdromSourceBusyTries) {
            MainConsole.WriteError("CD-ROM: the disc source was not ready with sector %u after "
                                   "%u tries; the read failed.",
                                   cdvdLastReadSector, tries);
            return -1;
        }
        // This call may leave by an exception for a stop or pause; cdromReadEvent catches it,
        // reschedules itself and passes it on.
        if (eeCpu && eeCpu->CheckExecutionState) eeCpu->CheckExecutionState();
        WaitForSource(tries);
        result = cdvdGetBuffer(block);
    }
    // On failure the shared buffer is not touched here; cdromReadEvent clears it in its error
    // branch.
    if (result != -1) {
        // The reported size is limited to the local block, and a negative one counts as 0.
        const s32 size = std::min<s32>(std::max<s32>(cdvdLastReadBlockSize, 0), sizeof(block));
        cdromSectorBufferStore(block, u32(size));
    }
    return result;
}

// ---- command answers ----

void GetlocP() {
    const u8* p = cd.lastReadPos;
    // The relative second keeps the sign of the difference: no borrow from the minute.
    const int relative = FromBcd(p[1]) - 2;
    // Two constants, then the relative and the absolute position in BCD. A last read at 03:12:40
    // answers 1, 1, 03:10:40, 03:12:40.
    const u8 bytes[8] = {1, 1, p[0], ToBcd(relative), p[2], p[0], p[1], p[2]};
    ReplyBytes(bytes, 8);
}

bool GetTN() {
    cd.driveStatus |= 2;
    CdvdTN tn = {cd.trackCount[0], cd.trackCount[1]};
    const bool ok =
        CdvdActiveSource && CdvdActiveSource->getTN && CdvdActiveSource->getTN(&tn) != -1;
    // On failure the counts from the last successful query remain and are sent again, with the
    // error bit set in the reply.
    if (ok) {
        cd.trackCount[0] = tn.strack;
        cd.trackCount[1] = tn.etrack;
    }
    const u8 bytes[3] = {cd.driveStatus, ToBcd(cd.trackCount[0] % 100),
                         ToBcd(cd.trackCount[1] % 100)};
    ReplyBytes(bytes, 3);
    // Sets the error bit in the reply only, so later answers do not inherit it from the drive
    // status.
    if (!ok) cd.results[0] |= 1;
    return ok;
}

bool GetTD() {
    cd.driveStatus |= 2;
    const u8 track = FromBcd(cd.params[0]);
    CdvdTD td = {};
    const bool ok =
        CdvdActiveSource && CdvdActiveSource->getTD && CdvdActiveSource->getTD(track, &td) != -1;
    cd.resultCount = 4;
    cd.resultPos = 0;
    cd.resultReady = 1;
    if (!ok) {
        cd.results[0] = cd.driveStatus | 1;
        return false;
    }
    // Disc time starts 150 frames (two seconds) before sector 0, and a minute has 4500 frames.
    // Sector 10000 becomes 10150, which is 2 minutes, 15 seconds and 25 frames.
    const u32 x = td.lsn + 150;
    cd.trackStart[0] = ToBcd(int(x / 4500 % 100));
    cd.trackStart[1] = ToBcd(int(x % 4500 / 75));
    cd.trackStart[2] = ToBcd(int(x % 75));
    cd.results[0] = cd.driveStatus;
    cd.results[1] = cd.trackStart[2];
    cd.results[2] = cd.trackStart[1];
    cd.results[3] = cd.trackStart[0];
    return true;
}

void Test() {
    static const u8 version[4] = {0x98, 0x06, 0x10, 0xC3};
    switch (cd.params[0]) {
    case 0x20:
        ReplyBytes(version, 4);
        break;
    case 0x22:
        ReplyBytes(reinterpret_cast<const u8*>("for Euro"), 8);
        break;
    case 0x23:
    case 0x24:
        ReplyBytes(reinterpret_cast<const u8*>("CXD2940Q"), 8);
        break;
    default:
        break;
    }
}

// The answer of one event code: false when the code raises no interrupt.
bool Answer(u8 code) {
    switch (code) {
    case CdlSync:
    case CdlSetloc:
    case CdlMute:
    case CdlDemute:
    case CdlSetfilter:
    case CdlSetmode:
        cd.driveStatus |= 2;
        Reply(cd.driveStatus);
        cd.irqType = 3;
        return true;
    case CdlNop:
        Reply(cd.driveStatus);
        cd.irqType = 3;
        return true;
    case CdlPlay:
        // The reply is built before the playing bit is set, so the software sees the status from
        // before the command.
        Reply(cd.driveStatus);
        cd.driveStatus |= 0x82;
        cd.irqType = 3;
        return true;
    case CdlForward:
    case CdlBackward:
    case CdlStandby:
    case 0x35:
    case 0x36:
    case 0x3E:
        cd.driveStatus |= 2;
        Reply(cd.driveStatus);
        cd.irqType = 2;
        return true;
    case CdlStop:
        cd.driveStatus &= ~2;
        Reply(cd.driveStatus);
        cd.irqType = 2;
        return true;
    case CdlPause:
        Reply(cd.driveStatus);
        // Pause is answered twice: now, and again after the acknowledge, when code 0x29 clears the
        // reading bit.
        Continue(0x29);
        cd.irqType = 3;
        return true;
    case 0x29:
        cd.driveStatus = (cd.driveStatus & ~0x20) | 2;
        Reply(cd.driveStatus);
        cd.irqType = 2;
        return true;
    case CdlInit:
        Reply(2);
        cd.driveStatus = 2;
        Continue(0x2A);
        cd.irqType = 3;
        return true;
    case 0x2A:
        Reply(cd.driveStatus);
        cd.irqType = 2;
        return true;
    case CdlGetmode: {
        cd.driveStatus |= 2;
        const u8 bytes[6] = {
            cd.driveStatus, u8(cd.readMode), u8(cd.fileFilter), u8(cd.channelFilter), 0, 0};
        ReplyBytes(bytes, 6);
        cd.irqType = 3;
        return true;
    }
    case CdlGetlocL: {
        u8 bytes[8];
        // The buffer begins with the sector header, as the tracks are read in 2340-byte mode
        // without the sync bytes, so these are the header and the start of the subheader.
        cdromSectorBufferLoad(bytes, 0, 8);
        ReplyBytes(bytes, 8);
        cd.irqType = 3;
        return true;
    }
    case CdlGetlocP:
        GetlocP();
        cd.irqType = 3;
        return true;
    case CdlGetTN:
        cd.irqType = GetTN() ? 3 : 5;
        return true;
    case CdlGetTD:
        cd.irqType = GetTD() ? 3 : 5;
        return true;
    case CdlSeekL:
    case CdlSeekP:
    case CdlID:
    case CDlReadToc:
        cd.driveStatus |= 2;
        Reply(cd.driveStatus);
        // Each of these commands has its own completion code, answered after the first interrupt
        // is acknowledged.
        Continue(code == CdlSeekL ? 0x35 : code == CdlSeekP ? 0x36 : code == CdlID ? 0x3A : 0x3E);
        cd.irqType = 3;
        return true;
    case CdlTest:
        Test();
        cd.irqType = 3;
        return true;
    case 0x3A: {
        const u8 bytes[8] = {0x00, 0x80, 0x00, 0x00, 'O', 'R', 'L', 'X'};
        ReplyBytes(bytes, 8);
        cd.irqType = 2;
        return true;
    }
    case CdlReset:
        Reply(2);
        cd.driveStatus = 2;
        cd.irqType = 3;
        return true;
    case ReadStartCode:
        // Reading was stopped before the event came, so there is neither an answer nor a track
        // read.
        if (!cd.readingMode) return false;
        cd.driveStatus |= 2;
        Reply(cd.driveStatus);
        // The read must be started before its event is scheduled, because the event looks at the
        // start's result and then fetches the data.
        cdromReadTrack();
        iopScheduleEvent(IopEventCdromRead, SectorTime());
        cd.irqType = 3;
        return true;
    case NoCode:
        return false;
    default:
        cd.irqType = 2;
        return true;
    }
}

} // namespace

// ---- the sector buffer ----

u32 cdromSectorBufferStore(const u8* data, u32 bytes) {
    const u32 n = data ? std::min(bytes, CdromSectorBufferSize) : 0;
    if (n) std::memcpy(cd.sectorBuffer, data, n);
    // Clears the rest so that no bytes of an earlier sector remain; a null source clears the whole
    // buffer.
    std::memset(cd.sectorBuffer + n, 0, CdromSectorBufferSize - n);
    return n;
}

u32 cdromSectorBufferLoad(u8* out, u32 offset, u32 bytes) {
    // Tests the offset first, since the unsigned subtraction would wrap for one past the end. What
    // the buffer cannot supply is filled with zeros and left out of the returned count.
    const u32 left = offset < CdromSectorBufferSize ? CdromSectorBufferSize - offset : 0;
    const u32 n = std::min(bytes, left);
    if (n) std::memcpy(out, cd.sectorBuffer + offset, n);
    if (bytes > n) std::memset(out + n, 0, bytes - n);
    return n;
}

// ---- registers ----

u8 cdromStatusRead() {
    // Bit 5 follows the response FIFO and bit 6 the data request, while the index and busy bits
    // are kept. Index 1 with busy set, no response and a data request reads as 0xD9.
    u8 v = u8((cd.indexStatus & ~0x20) | (cd.resultReady ? 0x20 : 0));
    if (cd.dataRequest)
        v |= 0x58;
    else
        v = u8((v & ~0x40) | 0x18);
    cd.indexStatus = v;
    return v;
}

void cdromIndexWrite(u8 value) {
    cd.indexStatus = u8((cd.indexStatus & 0xFC) | value);
    // Selecting index 0 also empties the parameter FIFO and drops an unread response, so
    // parameters have to be written after it.
    if (value == 0) {
        cd.paramCount = cd.paramPos = 0;
        cd.resultReady = 0;
    }
}

u8 cdromResponseRead() {
    if (!cd.resultReady || !IndexSet()) return 0;
    // A position at the count (a loaded block may hold one) must not read past the FIFO.
    if (cd.resultPos >= cd.resultCount || cd.resultPos >= sizeof(cd.results)) {
        cd.resultReady = 0;
        return 0;
    }
    const u8 v = cd.results[cd.resultPos++];
    // Taking the last byte clears the ready flag, and with it bit 5 of the next status read.
    if (cd.resultPos >= cd.resultCount) cd.resultReady = 0;
    return v;
}

u8 cdromDataRead() {
    if (cd.dataState == 0) return 0;
    // Past the end of the buffer there is no data: reads give 0 and the position stays.
    if (cd.sectorReadPos >= CdromSectorBufferSize) return 0;
    return cd.sectorBuffer[cd.sectorReadPos++];
}

void cdromParamWrite(u8 value) {
    if (IndexSet()) {
        // With the index bit set, 7 is a reset of both FIFOs and the index; another value becomes
        // the interrupt mask.
        if (value == 7) {
            cd.paramPos = cd.paramCount = 0;
            cd.resultReady = 0;
            cd.indexStatus = 0;
        } else {
            cd.irqMask = value;
        }
        return;
    }
    // Bytes beyond the FIFO's capacity are dropped.
    if (cd.paramCount >= sizeof(cd.params)) return;
    cd.params[cd.paramCount++] = value;
    cd.paramPos = cd.paramCount;
}

u8 cdromInterruptRead() {
    if (!cd.irqType) return 0;
    // With the index bit set, type 3 reads as 0xE3.
    return IndexSet() ? u8(cd.irqType | 0xE0) : 0xFF;
}

void cdromRequestWrite(u8 value) {
    if (IndexSet()) {
        if (value != 7) return;
        // The acknowledge frees the interrupt type, which lets a waiting event answer on its next
        // try, and starts the delay of a recorded continuation.
        cd.irqType = 0;
        if (cd.pendingCode == NoCode)
            cd.pendingCode = 0;
        else if (cd.pendingCode != 0)
            iopScheduleEvent(IopEventCdromCommand, s32(cd.pendingDelay));
        return;
    }
    // Accepted once per sector: cdromReadEvent sets the state to 0 when a new sector is in the
    // buffer.
    if (value != 0x80 || cd.dataState != 0) return;
    cd.dataState = 1;
    // Modes 0x00 and 0x10 want user data only, so the read starts after the 4-byte header and
    // 8-byte subheader; with bit 5 set it starts at the header.
    cd.sectorReadPos = (cd.readMode & 0x30) <= 0x10 ? 12 : 0;
}

void cdromCommandWrite() {
    s32 delay = CommandDelay;
    u8 code = cd.command;
    switch (cd.command) {
    case CdlSetloc:
        StopReads();
        for (u32 i = 0; i < 3; ++i)
            cd.playPos[i] = FromBcd(cd.params[i]);
        cd.playPos[3] = 0;
        // A target of 0:00:00 is replaced by the position of the last seek.
        if (!cd.playPos[0] && !cd.playPos[1] && !cd.playPos[2])
            std::memcpy(cd.playPos, cd.seekPos, sizeof(cd.playPos));
        break;
    case CdlPlay:
        cd.audioPlaying = 1;
        break;
    case CdlReadN:
    case CdlReadS:
        // Cancels a running read first, so its pending event cannot act for the new one.
        StopReads();
        cd.readingMode = cd.command == CdlReadS ? 2 : 1;
        // Neither 0 nor 1: data requests are refused until the first sector of this read has
        // arrived.
        cd.dataState = 0xFF;
        code = ReadStartCode;
        break;
    case CdlStandby:
    case CdlStop:
    case CdlInit:
    case CdlReset:
        StopAudio();
        StopReads();
        break;
    case CdlPause:
        StopAudio();
        StopReads();
        delay = PauseDelay;
        break;
    case CdlSetfilter:
        cd.fileFilter = cd.params[0];
        cd.channelFilter = cd.params[1];
        break;
    case CdlSetmode:
        cd.readMode = cd.params[0];
        break;
    case CdlSeekL:
    case CdlSeekP:
        std::memcpy(cd.seekPos, cd.playPos, sizeof(cd.seekPos));
        break;
    case Cdl18:
    case 0x17:
    case 0x18:
    case 0x1D:
        // These codes are ignored: the busy bit stays as it was and no event is scheduled.
        return;
    default:
        if (cd.command > CDlReadToc) return;
        break;
    }
    cd.pendingCode = code;
    cd.indexStatus |= BusyBit;
    // Drops an interrupt not yet acknowledged; otherwise the command event would keep postponing
    // itself.
    cd.irqType = 0;
    iopScheduleEvent(IopEventCdromCommand, delay);
}

u8 cdromRead8(u32 reg) {
    switch (reg & 3) {
    case 0:
        return cdromStatusRead();
    case 1:
        return cdromResponseRead();
    case 2:
        return cdromDataRead();
    default:
        return cdromInterruptRead();
    }
}

void cdromWrite8(u32 reg, u8 value) {
    switch (reg & 3) {
    case 0:
        cdromIndexWrite(value);
        break;
    case 1:
        cd.command = value;
        // Happens for either index, while the command itself runs only with the index bit clear.
        cd.dataRequest = 0;
        if (!IndexSet()) cdromCommandWrite();
        break;
    case 2:
        cdromParamWrite(value);
        break;
    default:
        cdromRequestWrite(value);
        break;
    }
}

// ---- events ----

void cdromCommandEvent() {
    if (cd.irqType) {
        // The previous answer has not been acknowledged, so this one waits and tries again 2048
        // cycles later.
        iopScheduleEvent(IopEventCdromCommand, RetryDelay);
        return;
    }
    cd.indexStatus &= ~BusyBit;
    const u8 code = cd.pendingCode;
    // Must come before Answer, which may store a continuation code in the same field.
    cd.pendingCode = NoCode;
    // With a mask of 0x18 the line stays low, but the interrupt type is set and can still be
    // polled.
    if (Answer(code) && cd.irqMask != 0x18) RaiseLine();
}

void cdromReadTrack() {
    for (u32 i = 0; i < 3; ++i)
        cd.lastReadPos[i] = ToBcd(cd.playPos[i] % 100);
    // Undoes the two-second offset: 2:15:25 is (2 * 60 + 15 - 2) * 75 + 25 = sector 10000.
    const u32 sector = (u32(cd.playPos[0]) * 60 + cd.playPos[1] - 2) * 75 + cd.playPos[2];
    cd.readResult = cdvdStartTrackRead(sector, CdvdMode_2340);
}

void cdromReadEvent() {
    if (!cd.readingMode) return;
    // Holding back here also protects the buffer: the next sector does not replace this one until
    // its interrupt is acknowledged.
    if (cd.irqType) {
        iopScheduleEvent(IopEventCdromRead, RetryDelay);
        return;
    }
    // Only a read that started well is fetched; a start that returned -1 goes straight to the
    // error branch.
    if (cd.readResult == 0) {
        try {
            cd.readResult = FetchSector();
        } catch (...) {
            // The core thread leaves for a stop or pause: the sector is fetched again
            // when it comes back.
            iopScheduleEvent(IopEventCdromRead, RetryDelay);
            throw;
        }
    }
    cd.driveStatus |= 0x22;
    Reply(cd.driveStatus);
    cd.dataRequest = 1;

    if (cd.readResult == -1) {
        cdromSectorBufferStore(nullptr, 0);
        cd.results[0] |= 1;
        cd.irqType = 5;
        // The play position has not moved, so the same sector is tried again.
        cdromReadTrack();
        iopScheduleEvent(IopEventCdromRead, SectorTime());
        return;
    }
    cd.irqType = 1;
    // Must precede cdromReadTrack, which takes the next sector's address from this position.
    AdvancePlayPos();
    cd.dataState = 0;
    // Byte 6 is the subheader's submode, and its bit 7 marks the end of a file. With auto-pause on
    // (mode bit 1) no further sector is started; the acknowledge schedules the pause answer
    // instead.
    if ((cd.sectorBuffer[6] & 0x80) && (cd.readMode & 2)) {
        RaiseLine();
        cd.pendingCode = CdlPause;
        cd.pendingDelay = CommandDelay;
        return;
    }
    cdromReadTrack();
    iopScheduleEvent(IopEventCdromRead, SectorTime());
    RaiseLine();
}

// ---- DMA ----

void cdromDmaStart(u32 madr, u32 bcr, u32 chcr) {
    if (chcr == 0x41000200) return;
    if (chcr == 0x11000000 || chcr == 0x11400100) {
        if (cd.dataState == 0) return;
        // Only what is left of the sector is copied, and never past the end of IOP RAM:
        // BCR alone may ask for up to 256 KB.
        const u32 dest = madr & (IopRamSize - 1);
        const u32 left =
            cd.sectorReadPos < CdromSectorBufferSize ? CdromSectorBufferSize - cd.sectorReadPos : 0;
        // BCR counts words: 0x200 asks for 2048 bytes, cut down if the sector or the RAM ends
        // sooner.
        const u32 bytes = std::min({(bcr & 0xFFFF) * 4, left, IopRamSize - dest});
        if (u8* ram = iopRamPointer(dest)) {
            cdromSectorBufferLoad(ram, cd.sectorReadPos, bytes);
            // Code translated from the overwritten RAM must go. The length is in words, rounded up
            // so that a partial last word is covered.
            if (bytes && iopCpu) iopCpu->Clear(dest, (bytes + 3) / 4);
        }
        // A further transfer or a read of register 2 goes on from here.
        cd.sectorReadPos += bytes;
    }
    // Clears the channel's start bit before the end interrupt, so a handler finds the transfer
    // finished.
    iopHwReg32(iopDmaChannelBase(3) + 8) &= ~(1u << 24);
    iopDmaEndIrq(3);
}

// ---- reset and savestate ----

void cdromReset() {
    std::memset(&cd, 0, sizeof(cd));
    // The filters start at 1, not at the 0 that the clearing above left.
    cd.fileFilter = cd.channelFilter = 1;
    sectorReadTime = CdromSectorReadTime;
}

void cdromFreeze(StateFreezeBase& state) {
    if (state.IsWriting()) {
        state.FreezeBytes(&cd, sizeof(cd));
        return;
    }
    // Loads into a separate block, so a stream that is refused leaves the running state as it was.
    std::unique_ptr<CdromState> loaded(new CdromState);
    state.FreezeBytes(loaded.get(), sizeof(CdromState));
    // The positions and counts index the block's own buffers: one from the stream that
    // lies outside them would read or write past them.
    const CdromState& s = *loaded;
    // A position equal to the size is valid: it means the sector has been read to its end, and the
    // readers stop there.
    if (s.sectorReadPos > CdromSectorBufferSize)
        state.ThrowLoadError(wxString::Format(
            L"cdrom section: sector read position %u lies past the %u-byte sector buffer.",
            s.sectorReadPos, CdromSectorBufferSize));
    // 8 is allowed for the same reason, as a full or completely read FIFO holds it.
    if (s.resultPos > 8 || s.resultCount > 8 || s.paramPos > 8 || s.paramCount > 8)
        state.ThrowLoadError(wxString::Format(
            L"cdrom section: FIFO counts out of range (results %u of %u, parameters %u of %u).",
            s.resultPos, s.resultCount, s.paramPos, s.paramCount));
    std::memcpy(&cd, loaded.get(), sizeof(cd));
}
