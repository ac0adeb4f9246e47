#pragma once

// The CDVD drive controller as the IOP sees it: 8-bit registers on page 0x1F40 through which
// IOP code issues N-commands (seek, read, stop, table of contents) and S-commands (clock,
// NVM, tray, identification), reads results and is interrupted when a command or a read
// completes. Sectors come from the active disc source (CdvdAccess.h) through the shared
// sector buffer and go straight into IOP RAM at IOP DMA channel 3's MADR. Time is IOP
// cycles: reads complete through IOP event 19, drive actions through event 5. The clock is
// kept in the drive record and advances once per EE vsync.
//
// Thread use: core thread only, inside the IOP's execution and the EE's vsync start.

#include "Utilities/Dependencies.h"

#include <cstddef>
#include <cstdio>
#include <ctime>

class StateFreezeBase;

// The real-time clock: plain binary values (the S-commands convert to and from BCD).
struct CdvdClock {
    u8 reserved;
    u8 second; // 0-59
    u8 minute; // 0-59
    u8 hour;   // 0-23
    u8 zero;
    u8 day;   // 1-31
    u8 month; // 1-12
    u8 year;  // years since 2000
};
static_assert(sizeof(CdvdClock) == 8, "the clock is 8 bytes");

// The drive record. Its layout is the savestate format: every byte is saved and restored,
// the reserved ones included.
struct CdvdDriveState {
    u8 nCmdCode;
    u8 readyState; // 0x4E idle, 0x40 after a seek or stop, 0 busy or tray open
    u8 errorState;
    u8 irqReason;   // bit 1 set by every drive interrupt
    u8 driveStatus; // 0 stopped, 1 tray open, 10 spinning or reading
    u8 discType;
    u8 sCmdCode;
    u8 sCmdState; // bit 6: the result buffer is empty
    u8 reserved8;
    u8 howToByte;
    u8 params[32]; // shared by N- and S-commands
    u8 results[32];
    u8 paramCount;
    u8 paramPos;
    u8 resultCount;
    u8 resultPos;
    u8 cfgBlockIndex;
    u8 cfgArea;
    u8 cfgMode; // 1 write, 0 read
    u8 cfgBlockCount;
    u8 reserved82[2];
    s32 clockTicks;
    CdvdClock clock;
    u32 curSector;
    s32 sectorsLeft;
    s32 seekDone;
    s32 readActive;
    s32 trackMode; // 0-4
    s32 blockSize; // bytes delivered per sector
    s32 speed;
    s32 retryLimit;
    s32 retryCount;
    s32 trackResult;
    s32 spindleParam;
    u8 reserved140[17];
    u8 decSetByte;
    u8 reserved158[65740 - 158];
    u8 pendingAction; // CdvdAction
    u8 reserved65741[3];
    u32 targetSector;
    s32 sectorTime;
    u8 spinning;
    u8 reserved65753[3];
};

static_assert(sizeof(CdvdDriveState) == 65756, "the drive record is 65,756 bytes");
static_assert(offsetof(CdvdDriveState, nCmdCode) == 0, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, readyState) == 1, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, errorState) == 2, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, irqReason) == 3, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, driveStatus) == 4, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, discType) == 5, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, sCmdCode) == 6, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, sCmdState) == 7, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, howToByte) == 9, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, params) == 10, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, results) == 42, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, paramCount) == 74, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, paramPos) == 75, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, resultCount) == 76, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, resultPos) == 77, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, cfgBlockIndex) == 78, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, cfgArea) == 79, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, cfgMode) == 80, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, cfgBlockCount) == 81, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, clockTicks) == 84, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, clock) == 88, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, curSector) == 96, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, sectorsLeft) == 100, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, seekDone) == 104, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, readActive) == 108, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, trackMode) == 112, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, blockSize) == 116, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, speed) == 120, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, retryLimit) == 124, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, retryCount) == 128, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, trackResult) == 132, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, spindleParam) == 136, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, decSetByte) == 157, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, pendingAction) == 65740, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, targetSector) == 65744, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, sectorTime) == 65748, "CdvdDriveState layout");
static_assert(offsetof(CdvdDriveState, spinning) == 65752, "CdvdDriveState layout");

extern CdvdDriveState cdvd;

enum CdvdAction : u8 {
    CdvdAction_None = 0,
    CdvdAction_Seek = 1,
    CdvdAction_Standby = 2,
    CdvdAction_Stop = 3,
    CdvdAction_Break = 4,
};

enum CdvdMedium : s32 {
    CdvdMedium_Cd = 0,
    CdvdMedium_Dvd = 1,
};

namespace CdvdReady {
static const u8 Idle = 0x4E;
static const u8 Done = 0x40;
} // namespace CdvdReady

namespace CdvdStatus {
static const u8 Stopped = 0;
static const u8 TrayOpen = 1;
static const u8 Spinning = 10;
} // namespace CdvdStatus

static const u32 CdvdDmaChannel = 3;

// Outside the record: the tray (1 open, 0 closed) and the clock second at which it opened.
extern u8 cdvdTrayOpenFlag;
extern u8 cdvdTrayOpenSecond;

// ---- registers ----
u8 cdvdRegRead8(u8 reg);
void cdvdRegWrite8(u8 reg, u8 value);

// ---- N-commands, reads and timing ----
void cdvdNCommand(u8 code);
void cdvdResetDrive();
void cdvdReadEvent(); // IOP event 19
void cdvdRunAction(); // IOP event 5
void cdvdScheduleEvent(s32 delay);
// Delay 0 completes the action at once.
void cdvdScheduleAction(s32 delay);
s32 cdvdBeginSeek(u32 target, s32 medium);
s32 cdvdSectorTime(s32 medium);
// 0 delivered, -1 too little room on channel 3.
s32 cdvdDeliverSector();
// Rotates `bytes` bytes of IOP RAM from addr (wrapping at 2 MB) as decSetByte asks.
void cdvdDecSetApply(u32 bytes, u32 addr);
void cdvdRaiseIrq();
s32 cdvdOpenTray();
s32 cdvdCloseTray();
void cdvdFreeze(StateFreezeBase& state);

// ---- S-commands, clock, NVM and MEC ----
void cdvdSCommand(u8 code);
void cdvdClockTick();
// Sets the clock from the host's time t (seconds since the epoch).
void cdvdSetClockFromHost(time_t t);

// The host-time seam of the reset clock; null: time(nullptr).
extern time_t (*cdvdHostTime)();

struct NvmLayout {
    u32 minBiosVersion;
    u32 configOffset0;
    u32 configOffset1;
    u32 configOffset2;
    u32 mechaIdOffset;
    u32 idOffset;
    u32 indexedIdOffset;
    u32 regionParamsOffset;
    u32 extraIdOffset;
};

enum NvmField : int {
    NvmField_Config0,
    NvmField_Config1,
    NvmField_Config2,
    NvmField_MechaId,
    NvmField_Id,
    NvmField_IndexedId,
    NvmField_RegionParams,
    NvmField_ExtraId,
};

const NvmLayout& cdvdNvmLayoutForBios();
// The NVM and MEC files beside the configured BIOS, open for reading and writing (the caller
// closes them); a missing one is created with its defaults. Throws
// Exception::CannotCreateStream when the file can be neither opened nor created.
std::FILE* cdvdOpenNvmFile();
std::FILE* cdvdOpenMecFile();
void cdvdNvmReadAt(u8* buffer, u32 offset, u32 bytes);
void cdvdNvmWriteAt(const u8* buffer, u32 offset, u32 bytes);
void cdvdNvmReadField(u8* buffer, u32 offset, u32 bytes, NvmField field);
void cdvdNvmWriteField(const u8* buffer, u32 offset, u32 bytes, NvmField field);
void cdvdMecRead(u8* buffer);
s32 cdvdConfigWriteBlock(const u8* block);
s32 cdvdConfigReadBlock(u8* block);

// The region name of a first MEC byte ("Unknown" past the table).
const char* cdvdRegionName(u8 mec0);
