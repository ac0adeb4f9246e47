// The CDVD drive: its registers, the N-commands, the read pipeline with its timing model,
// the two IOP events, the tray and the savestate block. A read arms event 19 with the seek
// time; the first event ends the seek and every later one fetches a sector from the active
// disc source into the shared sector buffer and delivers it into IOP RAM at channel 3's
// MADR, until the count is done and the drive interrupts (I_STAT bit 2, EE interrupt 1).

#include "Cdvd.h"

#include "CdRom.h"
#include "CdvdBootInfo.h"
#include "CdvdAccess.h"
#include "Hw.h"
#include "IopCore.h"
#include "IopDma.h"
#include "IopHw.h"
#include "IopMem.h"
#include "R3000A.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/SaveState.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <immintrin.h>

// The state that registers, commands and events share. A register store fills params and then runs
// a command; the command sets pendingAction or the read fields and arms an event; the event
// handlers move curSector, readyState and driveStatus on. cdvdFreeze saves the struct as raw
// bytes, so its layout is the savestate format.
CdvdDriveState cdvd;
// The two tray variables sit outside cdvd, so neither the memset in cdvdResetDrive nor the block
// in cdvdFreeze covers them.
u8 cdvdTrayOpenFlag = 0;
u8 cdvdTrayOpenSecond = 0;

namespace {

const u32 ChcrBusy = 1u << 24;
const u32 IStatCdvd = 1u << 2;
const u32 EeIntcCdvd = 1;
const u32 Ps1ModeRegister = 0x1F801450;

// Delays in IOP cycles at 36,864,000 per second: spin-up takes 1/3 s, a stop 1/6 s, a fast seek 30
// ms and a full seek 100 ms.
const s32 SpinUpCycles = 12288000;
const s32 StopCycles = 6144000;
const s32 BreakCycles = 64;
const s32 FastSeekCycles = 1105920;
const s32 FullSeekCycles = 3686400;
const s32 FastCdvdCycles = 3000;

// The largest block a read delivers (CD audio mode 4).
const u32 MaxBlockSize = 2368;
const u32 TocBytes = 2048;
// How long a source may keep answering "not ready" before its sector counts as failed.
const u32 FetchWaitLimitMs = 2000;

// These three return references to the live channel registers, so cdvdDeliverSector can advance
// MADR and BCR by assigning to the call.
u32& Madr() {
    return iopHwReg32(iopDmaChannelBase(CdvdDmaChannel));
}
u32& Bcr() {
    return iopHwReg32(iopDmaChannelBase(CdvdDmaChannel) + 4);
}
u32& Chcr() {
    return iopHwReg32(iopDmaChannelBase(CdvdDmaChannel) + 8);
}

void EndDma() {
    Chcr() &= ~ChcrBusy;
    iopDmaEndIrq(CdvdDmaChannel);
}

// Joins four parameter bytes, lowest first. cdvdNCommand rewinds the write position but leaves the
// bytes, so a command sent with fewer parameters reads what earlier writes left there.
u32 Param32(u32 at) {
    const u8* p = cdvd.params + at;
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// Two decimal digits in one byte: 59 becomes 5 * 16 + 9 = 0x59. Values above 99 do not fit.
u8 ToBcd(u32 v) {
    return u8((v / 10) * 16 + v % 10);
}

// The interrupt of the event handlers: the IOP event test takes it afterwards.
void EventIrq() {
    // Unlike cdvdRaiseIrq, this neither checks for pending interrupts nor pulls the next event
    // closer, because it already runs inside the event test.
    cdvd.irqReason |= 2;
    iopHwReg32(IopHwAddr::IStat) |= IStatCdvd;
    hwIntcRaise(EeIntcCdvd);
}

// Copies into IOP RAM at addr & 0x1FFFFF, wrapping at the end of RAM, and drops recompiled
// code over what was written.
void WriteRam(u32 addr, const u8* src, u32 bytes) {
    u8* ram = iopRamPointer(0);
    if (!ram || bytes == 0) return;
    // For example, 2048 bytes at 0x1FFC00 split into 1024 up to the end of RAM and 1024 from
    // offset 0.
    const u32 at = addr & (IopRamSize - 1);
    const u32 first = std::min(bytes, IopRamSize - at);
    std::memcpy(ram + at, src, first);
    // Clear gets its length in 32-bit words, hence the division by 4.
    iopCpu->Clear(addr, first / 4);
    if (first < bytes) {
        std::memcpy(ram, src + first, bytes - first);
        // The wrapped part is cleared at the start of the same RAM mirror: an addr of 0x801FFC00
        // gives 0x80000000.
        iopCpu->Clear(addr & ~(IopRamSize - 1), (bytes - first) / 4);
    }
}

void ReadRam(u32 addr, u8* dest, u32 bytes) {
    u8* ram = iopRamPointer(0);
    // Without RAM the caller still gets defined bytes, all zero.
    if (!ram) {
        std::memset(dest, 0, bytes);
        return;
    }
    const u32 at = addr & (IopRamSize - 1);
    const u32 first = std::min(bytes, IopRamSize - at);
    std::memcpy(dest, ram + at, first);
    if (first < bytes) std::memcpy(dest + first, ram, bytes - first);
}

// Never null, but single entries of the table can be, so callers test an entry before they call
// it.
const CdvdSourceApi* Source() {
    return CdvdActiveSource ? CdvdActiveSource : &CdvdNoDiscApi;
}

// Between tries the core thread may have been asked to pause, close or reset; the EE
// implementation's check leaves execution for it.
void CheckExecutionState() {
    if (eeCpu && eeCpu->CheckExecutionState) eeCpu->CheckExecutionState();
}

// The sector of the last track read, from the source into the shared sector buffer.
s32 FetchSector() {
    // The sector lands in a local array first, so a failed or unfinished fetch leaves the shared
    // buffer as it was.
    u8 sector[CdvdSectorBufferBytes] = {};
    s32 result = cdvdGetBuffer(sector);
    if (result == -2) {
        // A source that never becomes ready would hold the core thread for good: past the
        // limit the sector counts as failed and takes the retry path.
        const auto start = std::chrono::steady_clock::now();
        // The limit is measured in host time, not IOP cycles, because the emulated clock stands
        // still while this loop runs.
        const auto limit = std::chrono::milliseconds(FetchWaitLimitMs);
        while (result == -2) {
            if (std::chrono::steady_clock::now() - start >= limit) {
                MainConsole.WriteError("CDVD: the disc source did not deliver sector 0x%08x "
                                       "in time; the sector counts as failed.",
                                       cdvdLastReadSector);
                return -1;
            }
            CheckExecutionState();
            std::this_thread::yield();
            _mm_pause();
            result = cdvdGetBuffer(sector);
        }
    }
    // Only a result of 0 publishes the sector. Other results go back to cdvdReadEvent, which
    // retries on -1.
    if (result == 0) cdromSectorBufferStore(sector, CdvdSectorBufferBytes);
    return result;
}

// Builds the 12 bytes that precede the data of a 2064-byte block: 0x20 with the layer in bit 0, a
// 24-bit sector number with its high byte first, then eight zeros. Sector 0 on a single layer
// gives 20 03 00 00.
void DvdHeader(u8* header) {
    s32 layout = 0;
    u32 layer1Start = 0;
    const CdvdSourceApi* source = Source();
    // If the source lacks this entry, layout stays 0 and the disc counts as single-layer.
    if (source->getDualInfo) source->getDualInfo(&layout, &layer1Start);
    u32 a = cdvd.curSector;
    u8 layer = 0;
    // In this layout the numbering starts again at 0x30000 on the second layer: with layer1Start
    // 2,000,000, sector 2,000,005 becomes 0x30005.
    if (layout == 1 && a >= layer1Start) {
        layer = 1;
        a = a - layer1Start + 0x30000;
    } else if (layout == 2 && a >= layer1Start) {
        layer = 1;
        a = ~(layer1Start + 0x2FFFF);
    } else {
        a += 0x30000;
    }
    std::memset(header, 0, 12);
    header[0] = u8(0x20 | layer);
    header[1] = u8(a >> 16);
    header[2] = u8(a >> 8);
    header[3] = u8(a);
}

// Decodes the parameters of a read: bytes 0-3 start sector, 4-7 sector count, 8 retry limit, 9
// spindle value, 10 block format. It then starts the seek and the first track read; the sectors
// themselves arrive through cdvdReadEvent.
void StartRead(u8 code) {
    cdvd.targetSector = Param32(0);
    cdvd.sectorsLeft = s32(Param32(4));
    // A parameter of 0 means 256 retries, not none.
    cdvd.retryLimit = cdvd.params[8] ? cdvd.params[8] : 256;
    cdvd.spindleParam = cdvd.params[9];
    s32 medium = CdvdMedium_Cd;
    const char* name = "DvdRead";
    switch (code) {
    case 0x06:
        name = "CdRead";
        cdvd.speed = 24;
        switch (cdvd.params[10]) {
        case 1:
            cdvd.trackMode = 2;
            cdvd.blockSize = 2328;
            break;
        case 2:
            cdvd.trackMode = 1;
            cdvd.blockSize = 2340;
            break;
        default:
            cdvd.trackMode = 3;
            cdvd.blockSize = 2048;
            break;
        }
        break;
    case 0x07:
    case 0x0E: {
        name = "CdAudioRead";
        static const s32 speeds[5] = {24, 1, 2, 4, 12};
        // Parameter 9 picks the speed: 3 gives 4x and 4 gives 12x; values from 5 up fall back to
        // 24x.
        cdvd.speed = cdvd.params[9] < 5 ? speeds[cdvd.params[9]] : 24;
        switch (cdvd.params[10]) {
        case 0:
        case 2:
            cdvd.trackMode = 0;
            cdvd.blockSize = 2352;
            break;
        case 1:
            cdvd.trackMode = 4;
            cdvd.blockSize = 2368;
            break;
        default:
            // Other format values keep the track mode and block size of the previous read.
            break;
        }
        break;
    }
    default: // 0x08
        cdvd.speed = 4;
        cdvd.trackMode = 3;
        // 2064 is a 12-byte header, 2048 data bytes and 4 trailing bytes. The source is asked only
        // for the data; cdvdDeliverSector adds the rest.
        cdvd.blockSize = 2064;
        medium = CdvdMedium_Dvd;
        break;
    }
    if (EmuConfig.CdvdVerboseReads)
        MainConsole.WriteLine("%s: Reading Sector %d(%d Blocks of Size %d) at Speed=%dx", name,
                              int(cdvd.targetSector), int(cdvd.sectorsLeft), int(cdvd.blockSize),
                              int(cdvd.speed));
    // The order matters: the sector time needs blockSize and speed set above, and cdvdBeginSeek
    // multiplies that time for short seeks.
    cdvd.sectorTime = cdvdSectorTime(medium);
    cdvdScheduleEvent(cdvdBeginSeek(cdvd.targetSector, medium));
    cdvd.trackResult = cdvdStartTrackRead(cdvd.targetSector, cdvd.trackMode);
    // Set last, because cdvdBeginSeek clears it. cdvdFreeze relies on it to know that a loaded
    // state has a track read to start again.
    cdvd.readActive = 1;
}

// The table of contents goes straight into IOP RAM at MADR; the bytes the source leaves
// alone keep what RAM held.
void GetToc() {
    if (IsDevelLogEnabled())
        DiagConsole.WriteLine("CDGetToc Param[0]=%d, Param[1]=%d", int(cdvd.params[0]),
                              int(cdvd.params[1]));
    const u32 madr = Madr();
    u8 toc[TocBytes];
    // Reading RAM first is what preserves the bytes the source does not touch, since all 2048 are
    // written back below.
    ReadRam(madr, toc, TocBytes);
    const CdvdSourceApi* source = Source();
    if (source->getTOC) source->getTOC(toc);
    // A MADR near the end of RAM wraps, as the DecSet does, instead of running past RAM.
    WriteRam(madr, toc, TocBytes);
    // No event is involved: the command is finished, interrupt included, before the register store
    // returns.
    cdvdRaiseIrq();
    EndDma();
}

void Break() {
    // A break takes effect only while readyState is 0, and a second one does not restart the delay
    // of the first.
    if (cdvd.readyState != 0 || cdvd.pendingAction == CdvdAction_Break) return;
    // Cancels both drive events so that no old seek or sector fires after the break. This has to
    // precede cdvdScheduleAction, which arms one of the two again.
    iopRegs.eventPending &= ~((1u << IopEventCdvdAction) | (1u << IopEventCdvdRead));
    cdvd.pendingAction = CdvdAction_Break;
    cdvdScheduleAction(BreakCycles);
    cdvd.seekDone = 0;
    cdvd.readActive = 0;
    cdvd.driveStatus = CdvdStatus::Stopped;
}

void Ps1ModeSwitch(u8 value) {
    if (value == 0xFE)
        MainConsole.WriteWarning("*ORLIX*: go PS1 mode DISC SPEED = FAST");
    else
        MainConsole.WriteWarning("*ORLIX*: go PS1 mode DISC SPEED = %dX", int(value));
    // The cycle count and slice variables are carried across iopCpuReset so that IOP time does not
    // jump for the running slice and the scheduled events.
    const u32 cycle = iopRegs.cycle;
    // The reset runs inside the store that asked for it: the slice goes on as it was.
    const s32 budget = iopSliceBudget, sliceBreak = iopSliceBreak;
    iopCpuReset();
    // The store may sit in a branch delay slot: the branch must not replace the reset pc.
    iopInDelaySlot = false;
    iopHwReg32(Ps1ModeRegister) = 8;
    iopHwReg32(IopHwAddr::ICtrl) = 1;
    iopRegs.cycle = cycle;
    iopSliceBudget = budget;
    iopSliceBreak = sliceBreak;
}

void AddParam(u8 value) {
    // Surplus bytes are dropped, so paramPos can reach the array size but not pass it.
    if (cdvd.paramPos >= sizeof(cdvd.params)) return;
    cdvd.params[cdvd.paramPos++] = value;
    ++cdvd.paramCount;
}

// Bit 0x40 of sCmdState means no result is left. With resultCount 2, the first read returns
// results[0], the second returns results[1] and sets the bit, and further reads return 0.
u8 NextResult() {
    if ((cdvd.sCmdState & 0x40) || cdvd.resultPos >= cdvd.resultCount) return 0;
    const u8 value = cdvd.results[cdvd.resultPos++];
    if (cdvd.resultPos >= cdvd.resultCount) cdvd.sCmdState |= 0x40;
    return value;
}

u8 DiscTypeRegister() {
    return u8(cdvdQueryDiscType());
}

bool KnownBlockSize(s32 size) {
    switch (size) {
    case 2048:
    case 2064:
    case 2328:
    case 2340:
    case 2352:
    case 2368:
        return true;
    default:
        return false;
    }
}

// A loaded block is outside input: each field that indexes or divides is checked.
const char* InvalidField(const CdvdDriveState& s) {
    // The speed is a divisor in cdvdSectorTime, so zero would trap there.
    if (s.speed <= 0) return "speed";
    // cdvdDeliverSector copies this many bytes into a stack array of MaxBlockSize, so a larger
    // value would overrun it.
    if (!KnownBlockSize(s.blockSize)) return "blockSize";
    if (s.trackMode < 0 || s.trackMode > 4) return "trackMode";
    if (s.pendingAction > CdvdAction_Break) return "pendingAction";
    // A position equal to the size is valid: it is a full array, and AddParam tests for it before
    // it writes.
    if (s.paramPos > sizeof(s.params)) return "paramPos";
    if (s.resultCount > sizeof(s.results)) return "resultCount";
    if (s.resultPos > sizeof(s.results)) return "resultPos";
    return nullptr;
}

} // namespace

// --------------------------------------------------------------------------------------
//  Registers
// --------------------------------------------------------------------------------------
u8 cdvdRegRead8(u8 reg) {
    switch (reg) {
    case 0x04:
        return cdvd.nCmdCode;
    case 0x05:
        return cdvd.readyState;
    case 0x06:
        return cdvd.errorState;
    case 0x07:
        return 0;
    case 0x08:
        // The interrupt-reason register: writes clear its bits, so reads show them.
        return cdvd.irqReason;
    case 0x0A:
        return cdvd.driveStatus;
    case 0x0B:
        return cdvdTrayOpenFlag;
    case 0x0C:
        // 4500 sectors make a minute (60 * 75). Sector 10000 reads as minute 0x02 here and as
        // frame 0x25 from register 0x0E.
        return ToBcd(u8(cdvd.curSector / 4500));
    case 0x0D:
        return ToBcd((cdvd.curSector / 75) % 60 + 2);
    case 0x0E:
        return ToBcd(cdvd.curSector % 75);
    case 0x0F:
        return DiscTypeRegister();
    case 0x13:
        return 4;
    case 0x15:
        return 1;
    case 0x16:
        return cdvd.sCmdCode;
    case 0x17:
        return cdvd.sCmdState;
    case 0x18:
        // This read has a side effect: it consumes one result byte.
        return NextResult();
    case 0x3A:
        MainConsole.WriteLine("DecSet Read: %02X", unsigned(cdvd.decSetByte));
        return cdvd.decSetByte;
    default:
        MainConsole.WriteError("IOP Unknown 8bit read from addr 0x1f4020%x", unsigned(reg));
        return 0;
    }
}

void cdvdRegWrite8(u8 reg, u8 value) {
    switch (reg) {
    case 0x04:
        // The command runs inside this store, so its parameters must already have been written
        // through register 0x05.
        cdvdNCommand(value);
        break;
    case 0x05:
    case 0x17:
        AddParam(value);
        break;
    case 0x06:
        cdvd.howToByte = value;
        break;
    case 0x07:
        Break();
        break;
    case 0x08:
        // Bits written as 1 are cleared: writing 0x02 removes the completion bit that cdvdRaiseIrq
        // and EventIrq set. I_STAT is not touched.
        cdvd.irqReason &= u8(~value);
        break;
    case 0x0A:
        break;
    case 0x0F:
        if (IsDevelLogEnabled()) DiagConsole.WriteLine("*ORLIX*: CDVD TYPE %x", unsigned(value));
        break;
    case 0x14:
        Ps1ModeSwitch(value);
        break;
    case 0x16:
        cdvdSCommand(value);
        break;
    case 0x18:
        MainConsole.WriteLine("*ORLIX* SDATAOUT");
        break;
    case 0x3A:
        cdvd.decSetByte = value;
        MainConsole.WriteLine("DecSet Write: %02X", unsigned(value));
        break;
    default:
        MainConsole.WriteWarning("IOP Unknown 8bit write to addr 0x1f4020%x = 0x%x", unsigned(reg),
                                 unsigned(value));
        break;
    }
}

// --------------------------------------------------------------------------------------
//  N-commands
// --------------------------------------------------------------------------------------
void cdvdNCommand(u8 code) {
    cdvd.nCmdCode = code;
    // Cleared before the switch, so that the bit set by a command that finishes at once survives.
    cdvd.irqReason = 0;
    cdvd.driveStatus = CdvdStatus::Stopped;
    switch (code) {
    case 0x00:
    case 0x01:
    case 0x04:
        cdvdRaiseIrq();
        break;
    case 0x02:
        if (IsDevelLogEnabled()) DiagConsole.WriteWarning("CdStandby : %d", 2);
        // pendingAction must be set before cdvdScheduleAction, which runs the action immediately
        // when the delay is 0.
        cdvd.pendingAction = CdvdAction_Standby;
        cdvd.sectorTime = cdvdSectorTime(CdvdMedium_Dvd);
        cdvdScheduleAction(cdvdBeginSeek(0, CdvdMedium_Dvd));
        break;
    case 0x03:
        if (IsDevelLogEnabled()) DiagConsole.WriteWarning("CdStop : %d", 3);
        cdvd.pendingAction = CdvdAction_Stop;
        cdvdScheduleAction(StopCycles);
        break;
    case 0x05:
        cdvd.pendingAction = CdvdAction_Seek;
        cdvd.sectorTime = cdvdSectorTime(CdvdMedium_Dvd);
        cdvdScheduleAction(cdvdBeginSeek(Param32(0), CdvdMedium_Dvd));
        break;
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x0E:
        StartRead(code);
        break;
    case 0x09:
        GetToc();
        break;
    case 0x0F:
        MainConsole.WriteWarning("sceCdChgSpdlCtrl(%d)", int(cdvd.params[0]));
        cdvdRaiseIrq();
        break;
    default:
        MainConsole.WriteWarning("NCMD Unknown %x", unsigned(code));
        cdvdRaiseIrq();
        break;
    }
    // Rewound only after the switch, because the commands read their parameters there. The next
    // command's first byte then lands at index 0 again.
    cdvd.paramCount = 0;
    cdvd.paramPos = 0;
}

// --------------------------------------------------------------------------------------
//  Timing
// --------------------------------------------------------------------------------------
s32 cdvdSectorTime(s32 medium) {
    const s64 rate = medium == CdvdMedium_Dvd ? 1638400 : 307200;
    return s32(s64(cdvd.blockSize) * 36864000 / (rate * cdvd.speed));
}

// Marks the drive busy and returns the seek's delay in cycles for the caller to schedule.
// curSector stays at the old position until an event ends the seek. On a spinning DVD with a
// sector time of 11610, a distance of 5 costs 58050 cycles, 1000 the fast seek and 20000 the full
// seek.
s32 cdvdBeginSeek(u32 target, s32 medium) {
    cdvd.targetSector = target;
    u32 distance = target - cdvd.curSector;
    // The unsigned difference is negated when its sign bit is set, so seeks in both directions
    // cost the same.
    if (s32(distance) < 0) distance = 0u - distance;
    cdvd.readyState = 0;
    cdvd.readActive = 0;
    cdvd.seekDone = 0;
    cdvd.driveStatus = CdvdStatus::Stopped;
    // From standstill the spin-up time replaces the seek time whatever the distance. Returning
    // here leaves seekDone at 0, so even a read of the current sector first gets a seek-ending
    // event.
    if (!cdvd.spinning) {
        cdvd.spinning = 1;
        return SpinUpCycles;
    }
    const bool dvd = medium == CdvdMedium_Dvd;
    if (distance < (dvd ? 16u : 8u)) {
        if (distance) return cdvd.sectorTime * s32(distance);
        // The head is already there: the first read event fetches the sector.
        cdvd.driveStatus = CdvdStatus::Spinning;
        cdvd.seekDone = 1;
        // cdvdReadEvent normally clears this when it ends the seek, a step that seekDone = 1
        // skips.
        cdvd.retryCount = 0;
        return cdvd.sectorTime;
    }
    return distance < (dvd ? 14764u : 4371u) ? FastSeekCycles : FullSeekCycles;
}

// With fastCDVD on, each delay of the read event becomes 3000 cycles: seeks, sectors, retries and
// waits for DMA alike. Delays from cdvdScheduleAction are not shortened.
void cdvdScheduleEvent(s32 delay) {
    iopScheduleEvent(IopEventCdvdRead, EmuConfig.Speedhacks.fastCDVD ? FastCdvdCycles : delay);
}

void cdvdScheduleAction(s32 delay) {
    if (delay == 0) {
        cdvdRunAction();
        return;
    }
    iopScheduleEvent(IopEventCdvdAction, delay);
}

// The interrupt for commands that finish inside a register store. No event test is running there,
// so it checks for pending interrupts itself and brings the next test near.
void cdvdRaiseIrq() {
    cdvd.irqReason |= 2;
    iopHwReg32(IopHwAddr::IStat) |= IStatCdvd;
    iopIntcCheckPending();
    hwIntcRaise(EeIntcCdvd);
    // The signed difference stays right when the cycle counter wraps. At cycle 1000, a next event
    // at 5000 moves to 1020, while one at 1010 stays.
    if (s32(u32(iopNextEventCycle) - iopRegs.cycle) > 20)
        iopNextEventCycle = s32(iopRegs.cycle + 20);
}

// --------------------------------------------------------------------------------------
//  Events
// --------------------------------------------------------------------------------------
void cdvdRunAction() {
    switch (cdvd.pendingAction) {
    case CdvdAction_Standby:
        if (IsDevelLogEnabled()) DiagConsole.WriteWarning("CDVD Standby Call");
        [[fallthrough]];
    case CdvdAction_Seek:
        cdvd.spinning = 1;
        cdvd.readyState = CdvdReady::Done;
        cdvd.curSector = cdvd.targetSector;
        cdvd.driveStatus = CdvdStatus::Spinning;
        break;
    case CdvdAction_Stop:
        cdvd.spinning = 0;
        cdvd.readyState = CdvdReady::Done;
        cdvd.curSector = 0;
        cdvd.driveStatus = CdvdStatus::Stopped;
        break;
    case CdvdAction_Break:
        if (IsDevelLogEnabled()) DiagConsole.WriteWarning("CDVD Break Call");
        cdvd.readActive = 0;
        cdvd.seekDone = 0;
        cdvd.trackResult = 0;
        cdvd.nCmdCode = 0;
        cdvd.readyState = CdvdReady::Idle;
        cdvd.driveStatus = CdvdStatus::Stopped;
        break;
    default:
        break;
    }
    EventIrq();
    cdvd.pendingAction = CdvdAction_None;
}

// One step of a read per event: end the seek, or fetch the current sector, deliver it and start
// the next. Each path that continues arms the event again. In trackResult, 0 means the track read
// was started or its sector fetched, and -1 means failure.
void cdvdReadEvent() {
    cdvd.readyState = 0;
    if (!cdvd.seekDone) {
        cdvd.readActive = 1;
        cdvd.seekDone = 1;
        cdvd.curSector = cdvd.targetSector;
        cdvd.spinning = 1;
        cdvd.retryCount = 0;
        cdvd.driveStatus = CdvdStatus::Spinning;
        // The seek's end fetches nothing; the first sector follows one sector time later.
        cdvdScheduleEvent(cdvd.sectorTime);
        return;
    }
    // Skipped when the track read could not even be started, so that failure goes straight to the
    // retry path.
    if (cdvd.trackResult == 0) cdvd.trackResult = FetchSector();
    if (cdvd.trackResult == -1) {
        // With a limit of 256, failures 1 to 256 restart the track read and the 257th gives up.
        if (++cdvd.retryCount <= cdvd.retryLimit) {
            cdvd.trackResult = cdvdStartTrackRead(cdvd.curSector, cdvd.trackMode);
            cdvdScheduleEvent(cdvd.sectorTime);
            return;
        }
        MainConsole.WriteError("CDVD READ ERROR, sector = 0x%08x", cdvd.curSector);
        return;
    }
    cdvd.readActive = 0;
    // The channel has no room for a whole block yet. Neither curSector nor sectorsLeft has moved,
    // so the event a quarter of a sector time later fetches and offers the same sector again.
    if (cdvdDeliverSector() == -1) {
        cdvdScheduleEvent(s32(u32(cdvd.sectorTime) >> 2));
        return;
    }
    ++cdvd.curSector;
    // The test follows the delivery, so a count of 3 ends after three sectors and a count of 0
    // still delivers one.
    if (--cdvd.sectorsLeft <= 0) {
        EventIrq();
        EndDma();
        cdvd.readyState = CdvdReady::Idle;
        return;
    }
    cdvd.retryCount = 0;
    cdvd.readActive = 1;
    // The next sector is requested a full sector time before it is fetched, which gives the source
    // time to prepare it.
    cdvd.trackResult = cdvdStartTrackRead(cdvd.curSector, cdvd.trackMode);
    cdvdScheduleEvent(cdvd.sectorTime);
}

// Rotates each delivered byte right, in place in RAM, when bit 1 of decSetByte is set; bits 4-6
// hold the distance. With 0x12 the distance is 1 and 0x81 becomes 0xC0.
void cdvdDecSetApply(u32 bytes, u32 addr) {
    if (!(cdvd.decSetByte & 2)) return;
    u8* ram = iopRamPointer(0);
    if (!ram) return;
    const u32 shift = (cdvd.decSetByte >> 4) & 7;
    for (u32 i = 0; i < bytes; ++i) {
        u8& b = ram[(addr + i) & (IopRamSize - 1)];
        // The mask turns the left shift for distance 0 into 0 as well, so the byte stays
        // unchanged.
        b = u8((b >> shift) | (b << ((8 - shift) & 7)));
    }
}

// Copies one block from the shared buffer to RAM and advances the channel registers. It returns
// -1, with no data moved, when BCR describes less than one whole block.
s32 cdvdDeliverSector() {
    const u32 bcr = Bcr();
    const u32 blockWords = bcr & 0xFFFF, blocks = bcr >> 16;
    const u32 size = u32(cdvd.blockSize);
    // The product can exceed 32 bits, hence u64. A zero block length or count also ends here, so
    // the division for the new BCR never sees blockWords 0.
    if (u64(blockWords) * blocks * 4 < size) {
        // A channel still marked busy has used up its transfer, so it is completed with its
        // interrupt and software can start another.
        if (Chcr() & ChcrBusy) EndDma();
        return -1;
    }

    u8 block[MaxBlockSize];
    if (size == 2064) {
        DvdHeader(block);
        cdromSectorBufferLoad(block + 12, 0, 2048);
        std::memset(block + 12 + 2048, 0, 4);
    } else {
        // Audio blocks are longer than the sector buffer: what lies past it reads as zeros.
        cdromSectorBufferLoad(block, 0, size);
    }

    const u32 madr = Madr();
    // A MADR near the end of RAM wraps instead of writing past it.
    WriteRam(madr, block, size);
    // Comes after WriteRam because it works on the bytes already in RAM.
    if (cdvd.decSetByte) cdvdDecSetApply(size, madr);

    Madr() = madr + size;
    // Takes off the blocks this sector used. With 129 blocks of 12 words, a 2064-byte sector uses
    // 2064 / 48 = 43, so the count runs 86, 43, 0 over three sectors.
    Bcr() = (blocks - size / (4 * blockWords)) << 16 | blockWords;
    return 0;
}

// --------------------------------------------------------------------------------------
//  Tray, reset, savestate
// --------------------------------------------------------------------------------------
s32 cdvdOpenTray() {
    MainConsole.WriteWarning("Open virtual disk tray");
    // Keeps the drive clock's second at the moment of opening.
    cdvdTrayOpenSecond = cdvd.clock.second;
    cdvd.driveStatus = CdvdStatus::TrayOpen;
    cdvdTrayOpenFlag = 1;
    cdvd.readyState = 0;
    return 0;
}

s32 cdvdCloseTray() {
    MainConsole.WriteWarning("Close virtual disk tray");
    cdvd.driveStatus = CdvdStatus::Spinning;
    cdvd.readyState = CdvdReady::Done;
    cdvdTrayOpenFlag = 0;
    return 0;
}

void cdvdResetDrive() {
    std::memset(&cdvd, 0, sizeof(cdvd));
    cdvd.discType = 0;
    cdvd.spinning = 0;
    // There are no result bytes yet, so NextResult returns 0.
    cdvd.sCmdState = 0x40;
    cdvd.readyState = CdvdReady::Idle;
    // Speed and block size must not stay 0: cdvdSectorTime divides by the speed, and InvalidField
    // rejects both zeros. The sector time below is what cdvdSectorTime gives for these two values
    // on DVD.
    cdvd.speed = 4;
    cdvd.blockSize = 2064;
    cdvd.pendingAction = CdvdAction_None;
    cdvd.sectorTime = 11610;
    // A host-time hook, when set, replaces the system time as the source of the drive's clock.
    cdvdSetClockFromHost(cdvdHostTime ? cdvdHostTime() : time(nullptr));
}

void cdvdFreeze(StateFreezeBase& state) {
    SaveStateCheckTag(state, "cdvd");
    if (!state.IsReading()) {
        state.FreezeBytes(&cdvd, int(sizeof(cdvd)));
        return;
    }
    // Loaded into a separate copy, so a block that fails the checks leaves the running drive
    // unchanged.
    std::unique_ptr<CdvdDriveState> loaded(new CdvdDriveState);
    state.FreezeBytes(loaded.get(), int(sizeof(CdvdDriveState)));
    // A machine saved without the drive wrote its block as zeros: it loads as a drive just
    // reset, not as one whose speed and block size are 0.
    const u8* bytes = reinterpret_cast<const u8*>(loaded.get());
    if (std::all_of(bytes, bytes + sizeof(CdvdDriveState), [](u8 b) { return b == 0; })) {
        cdvdResetDrive();
        return;
    }
    if (const char* field = InvalidField(*loaded))
        state.ThrowLoadError(wxString::Format(L"Savestate block 'cdvd' holds an invalid %s.",
                                              wxString::FromUTF8(field)));
    cdvd = *loaded;
    // The source's own progress is not in the block, so a read under way is requested again.
    // Before the seek has ended, curSector still holds the old position, so the target is used
    // instead.
    if (cdvd.readActive)
        cdvd.trackResult =
            cdvdStartTrackRead(cdvd.seekDone ? cdvd.curSector : cdvd.targetSector, cdvd.trackMode);
}
