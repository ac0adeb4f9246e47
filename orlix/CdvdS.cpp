// The drive's S-commands: requests to its system controller for the real-time clock, the
// tray, the sub-channel data, the console's non-volatile memory (NVM) and fixed
// identification answers. They complete inside the register write; IOP code polls the
// status register and reads the results byte by byte. The NVM and the controller's four
// identification bytes (MEC) stand in files beside the configured BIOS image, opened and
// closed on every access; where the NVM keeps its fields depends on the BIOS version.

#include "Cdvd.h"

#include "CdvdAccess.h"
#include "Counters.h"
#include "System/BiosTools.h"
#include "System/Config.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <wx/filename.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

// Carries out one command at a time: cdvdSCommand has RunSCommand read the parameter bytes and
// fill the result bytes, then sets the result count and empties the parameter queue. Memory
// commands go through the field functions, which add an offset chosen by BIOS version, down to
// NvmAccess. Commands 0x40 to 0x43 form a session: 0x40 sets mode, area and block count, 0x41 and
// 0x42 move 16-byte blocks, and 0x43 ends it. The clock is held in binary, set from the host time
// or by command, advanced by cdvdClockTick and exchanged with commands in BCD.
time_t (*cdvdHostTime)() = nullptr;

namespace {

// Must stay in ascending order of minimum BIOS version, with an entry for version 0 first: the
// lookup keeps the last entry that fits and falls back to the first.
const NvmLayout NvmLayouts[] = {
    {0x000, 0x280, 0x300, 0x200, 0x1C8, 0x1C0, 0x1A0, 0x180, 0x198},
    {0x146, 0x270, 0x2B0, 0x200, 0x1C8, 0x1E0, 0x1B0, 0x180, 0x198},
};

const u32 NvmBytes = 1024;
// Commands 0x0A and 0x0B address the memory in 16-bit words, so their valid addresses are 0 to
// 511.
const u32 NvmWords = NvmBytes / 2;
const u8 MecDefaults[4] = {0x03, 0x06, 0x02, 0x00};

// The tray state reported by the last S-command 0x05; not part of the savestate.
u8 lastReportedTray = 0;

u8 FromBcd(u8 b) {
    // 0x59 gives 9 + 5 * 10 = 59. Digits are not checked: 0xFF gives 165, so callers reduce the
    // value where the range matters.
    return u8((b & 0x0F) + (b >> 4) * 10);
}
u8 ToBcd(u8 v) {
    // 59 gives 5 * 16 + 9 = 0x59; two digits hold values up to 99.
    return u8((v / 10) * 16 + v % 10);
}

wxString CompanionPath(const wxChar* ext) {
    // Only the extension changes, so BIOS images with different base names keep separate memory
    // files.
    wxFileName name(EmuConfig.BiosPath);
    name.SetExt(ext);
    return name.GetFullPath();
}

// Closes the file on every way out of a function, exceptions included.
struct ScopedFile {
    std::FILE* f = nullptr;
    ~ScopedFile() {
        if (f) std::fclose(f);
    }
};

std::FILE* OpenCompanion(const wxChar* ext, const char* missingLine, const u8* defaults, u32 size) {
    const wxString path = CompanionPath(ext);
    const wxCharBuffer name = path.fn_str();
    // "r+b" opens for reading and writing without truncating, and fails when the file does not
    // exist.
    std::FILE* f = std::fopen(name.data(), "r+b");
    if (f) return f;
    // Only a file that is not there is created: one that exists but cannot be opened keeps
    // its contents.
    if (errno == ENOENT) {
        MainConsole.WriteWarning(missingLine);
        // The "x" makes creation fail if the file has appeared since the first attempt, instead of
        // emptying it.
        f = std::fopen(name.data(), "w+bx");
        // The position is left behind the defaults just written, so users must seek before they
        // read.
        if (f && std::fwrite(defaults, 1, size, f) == size && std::fflush(f) == 0) return f;
        if (f) std::fclose(f);
    }
    // Every failure ends here, so callers never get a null file.
    throw Exception::CannotCreateStream(path);
}

void NvmAccess(void* buffer, u32 offset, u32 bytes, bool write) {
    ScopedFile file;
    file.f = cdvdOpenNvmFile();
    // When the seek fails, nothing is transferred and the buffer stays as it was.
    if (std::fseek(file.f, long(offset), SEEK_SET) != 0) return;
    if (write) {
        // Flushed here because a full disk may show only when the buffered bytes go out, and
        // ScopedFile ignores the result of fclose.
        if (std::fwrite(buffer, 1, bytes, file.f) != bytes || std::fflush(file.f) != 0)
            MainConsole.WriteError(L"NVM file: could not write %u bytes at 0x%x.", bytes, offset);
    } else {
        // A short read leaves the rest of the destination as it was.
        (void)std::fread(buffer, 1, bytes, file.f);
    }
}

u32 FieldOffset(NvmField field) {
    const NvmLayout& l = cdvdNvmLayoutForBios();
    switch (field) {
    case NvmField_Config0:
        return l.configOffset0;
    case NvmField_Config1:
        return l.configOffset1;
    case NvmField_Config2:
        return l.configOffset2;
    case NvmField_MechaId:
        return l.mechaIdOffset;
    case NvmField_Id:
        return l.idOffset;
    case NvmField_IndexedId:
        return l.indexedIdOffset;
    case NvmField_RegionParams:
        return l.regionParamsOffset;
    default:
        return l.extraIdOffset;
    }
}

// The configuration area open for blocks: its field and its block limit.
struct ConfigArea {
    NvmField field;
    // Counted in blocks of 16 bytes: 4, 2 and 7 blocks are 64, 32 and 112 bytes.
    u32 limit;
};
ConfigArea OpenArea() {
    switch (cdvd.cfgArea) {
    case 0:
        return {NvmField_Config0, 4};
    case 1:
        return {NvmField_Config1, 2};
    case 2:
        return {NvmField_Config2, 7};
    default:
        return {NvmField_Config1, 0xFFFFFFFFu};
    }
}

u8 DaysInMonth(u8 month, u8 year) {
    // Indexed by month number. The zeros at 0 and 13, which a clock write can produce, end such a
    // month at the next midnight, and the clock goes on with month 1.
    static const u8 days[14] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
    // Years count from 2000, and every fourth year from 2000 to 2099 is a leap year, so no century
    // rule is needed.
    if (month == 2 && year % 4 == 0) return 29;
    // Only a clock write produces such a month; it ends like any long month.
    if (month > 13) return 31;
    return days[month];
}

// The seven parameter bytes just before paramPos: second, minute, hour, an ignored byte, day,
// month, year, in BCD.
void ClockWrite() {
    // With fewer than seven bytes written they would come from below the parameter buffer.
    if (cdvd.paramPos < 7) return;
    // Counted back from the write position: after exactly seven bytes this is params[0], after
    // more it is the last seven.
    const u8* p = cdvd.params + cdvd.paramPos - 7;
    CdvdClock& c = cdvd.clock;
    c.second = FromBcd(p[0]);
    c.minute = u8(FromBcd(p[1]) % 60);
    c.hour = u8(FromBcd(p[2]) % 24);
    c.day = FromBcd(p[4]);
    // The top bit of the month byte is ignored: 0x92 gives 2 + 1 * 10 = 12.
    c.month = u8((p[5] & 0x0F) + ((p[5] >> 4) & 7) * 10);
    c.year = FromBcd(p[6]);
    c.zero = 0;
}

void RegionParams(u8* r) {
    // The order matters: this fills r[1] to r[4], and the field read then overwrites r[3] and
    // r[4]. The first byte is therefore saved before r[1] is replaced by the mask. r[0] keeps the
    // zero cdvdSCommand put there.
    cdvdMecRead(r + 1);
    const u8 mec0 = r[1];
    cdvdNvmReadField(r + 3, 0, 8, NvmField_RegionParams);
    // The field has eight bytes and no terminator, so the log line needs a copy that has one.
    char text[9];
    std::memcpy(text, r + 3, 8);
    text[8] = 0;
    MainConsole.WriteLine("REGION PARAMS = %s %s", cdvdRegionName(mec0), text);
    r[2] = 0;
    std::memset(r + 11, 0, 4);
    // One bit per region: 3 gives 0x08. The remainder keeps the shift within 32 bits, and values
    // of 8 to 31 leave no bit in the byte.
    r[1] = u8(1u << (mec0 % 32));
}

// S-command 0x03: the drive controller's own sub-commands; returns the result count.
u8 MechaCommand() {
    u8* r = cdvd.results;
    const u8* p = cdvd.params;
    switch (p[0]) {
    case 0x00:
        cdvdMecRead(r);
        return 4;
    case 0x44:
        cdvdNvmWriteField(p + 1, 0, 8, NvmField_MechaId);
        r[0] = 0;
        return 1;
    case 0x45:
        cdvdNvmReadField(r + 1, 0, 8, NvmField_MechaId);
        r[0] = 0;
        return 9;
    case 0xFD: {
        static const u8 answer[6] = {0x00, 0x04, 0x12, 0x10, 0x01, 0x30};
        std::memcpy(r, answer, sizeof(answer));
        return 6;
    }
    default:
        r[0] = 0x80;
        MainConsole.WriteLine("*Unknown Mecacon Command param[0]=%02X", unsigned(p[0]));
        return 1;
    }
}

u32 NvmWordAddress() {
    // High byte first: parameters 0x01, 0x20 give word 288. The result can reach 65535, so callers
    // check it against NvmWords.
    return u32(cdvd.params[0]) * 256 + cdvd.params[1];
}

// Runs one S-command; returns its result count.
u8 RunSCommand(u8 code) {
    u8* r = cdvd.results;
    u8* p = cdvd.params;
    switch (code) {
    case 0x02: {
        // Zeroed so that a source that fails without writing still yields defined bytes behind the
        // status.
        CdvdSubQ q = {};
        const CdvdSourceApi* source = CdvdActiveSource ? CdvdActiveSource : &CdvdNoDiscApi;
        const s32 result = source->readSubQ ? source->readSubQ(cdvd.curSector, &q) : -1;
        std::memcpy(r + 1, &q, sizeof(q));
        r[0] = result == -1 ? 0x80 : u8(result);
        return 11;
    }
    case 0x03:
        return MechaCommand();
    case 0x05:
        // Reports a change since the last query, not the tray's state: after the tray opens, the
        // first query gives 1 and the next 0.
        r[0] = cdvdTrayOpenFlag != lastReportedTray ? 1 : 0;
        lastReportedTray = cdvdTrayOpenFlag;
        return 1;
    case 0x06:
        if (p[0] == 0)
            cdvdOpenTray();
        else
            cdvdCloseTray();
        r[0] = 0;
        return 1;
    case 0x08: {
        const CdvdClock& c = cdvd.clock;
        // From index 1 on, the bytes stand in the order ClockWrite takes them, so an answer
        // without its status byte can be written back.
        const u8 clock[8] = {0, ToBcd(c.second), ToBcd(c.minute), ToBcd(c.hour),
                             0, ToBcd(c.day),    ToBcd(c.month),  ToBcd(c.year)};
        std::memcpy(r, clock, sizeof(clock));
        return 8;
    }
    case 0x09:
        ClockWrite();
        r[0] = 0;
        return 1;
    case 0x0A: {
        const u32 a = NvmWordAddress();
        if (a >= NvmWords) {
            r[0] = 0xFF;
            return 1;
        }
        cdvdNvmReadAt(r + 1, 2 * a, 2);
        // The file holds the two bytes of a word in the opposite order to the command's; the write
        // command swaps them too, so words survive a round trip.
        std::swap(r[1], r[2]);
        r[0] = 0;
        return 3;
    }
    case 0x0B: {
        const u32 a = NvmWordAddress();
        if (a >= NvmWords) {
            r[0] = 0xFF;
            return 1;
        }
        // Swapping inside the parameter buffer does no harm, as cdvdSCommand discards the
        // parameters afterwards.
        std::swap(p[2], p[3]);
        cdvdNvmWriteAt(p + 2, 2 * a, 2);
        r[0] = 0;
        return 1;
    }
    case 0x0F:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x24:
    case 0x29:
    case 0x31:
        // These commands are acknowledged with status 0 and change nothing.
        r[0] = 0;
        return 1;
    case 0x12:
        cdvdNvmReadField(r + 1, 0, 8, NvmField_Id);
        r[0] = 0;
        return 9;
    case 0x13:
        cdvdNvmWriteField(p + 1, 0, 8, NvmField_Id);
        r[0] = 0;
        return 1;
    case 0x15:
        r[0] = 5;
        return 1;
    case 0x17:
        // p[0] is a plain byte offset into the field, not the number of an eight-byte record.
        cdvdNvmReadField(r + 1, p[0], 8, NvmField_IndexedId);
        r[0] = 0;
        return 9;
    case 0x18:
        cdvdNvmWriteField(p + 1, p[0], 8, NvmField_IndexedId);
        r[0] = 0;
        return 1;
    case 0x1A:
        r[0] = 1;
        return 1;
    case 0x1E: {
        static const u8 answer[5] = {0x00, 0x14, 0x00, 0x00, 0x00};
        std::memcpy(r, answer, sizeof(answer));
        return 5;
    }
    case 0x20: {
        static const u8 answer[3] = {0x00, 0x01, 0x00};
        std::memcpy(r, answer, sizeof(answer));
        return 3;
    }
    case 0x22:
        std::memset(r, 0, 10);
        return 10;
    case 0x32:
        r[0] = 0;
        return 2;
    case 0x36:
        RegionParams(r);
        return 15;
    case 0x37:
        cdvdNvmReadField(r + 1, 0, 8, NvmField_ExtraId);
        r[0] = 0;
        return 9;
    case 0x38:
        cdvdNvmWriteField(p, 0, 8, NvmField_ExtraId);
        r[0] = 0;
        return 1;
    case 0x3E:
        cdvdNvmWriteField(p + 2, 0, 8, NvmField_RegionParams);
        r[0] = 0;
        return 1;
    case 0x40:
        // Mode 0 lets 0x41 read and mode 1 lets 0x42 write; the block index restarts at 0 for each
        // session.
        cdvd.cfgMode = p[0];
        cdvd.cfgArea = p[1];
        cdvd.cfgBlockCount = p[2];
        cdvd.cfgBlockIndex = 0;
        r[0] = 0;
        return 1;
    case 0x41:
        cdvdConfigReadBlock(r);
        return 16;
    case 0x42:
        cdvdConfigWriteBlock(p);
        r[0] = 0;
        return 1;
    case 0x43:
        // With a block count of 0 neither block command transfers anything until 0x40 opens a new
        // session.
        cdvd.cfgArea = cdvd.cfgMode = cdvd.cfgBlockCount = cdvd.cfgBlockIndex = 0;
        r[0] = 0;
        return 1;
    default:
        MainConsole.WriteLine("SCMD Unknown %x", unsigned(code));
        r[0] = 0;
        return 1;
    }
}

} // namespace

const char* cdvdRegionName(u8 mec0) {
    static const char* const names[8] = {"Japan", "USA",    "Europe", "Oceania",
                                         "Asia",  "Russia", "China",  "Mexico"};
    return mec0 < 8 ? names[mec0] : "Unknown";
}

std::FILE* cdvdOpenNvmFile() {
    static const u8 blank[NvmBytes] = {};
    return OpenCompanion(L"nvm", "NVM File Not Found, Creating Blank File", blank, NvmBytes);
}

std::FILE* cdvdOpenMecFile() {
    return OpenCompanion(L"mec", "MEC File Not Found, creating substitute...", MecDefaults,
                         sizeof(MecDefaults));
}

const NvmLayout& cdvdNvmLayoutForBios() {
    const NvmLayout* active = &NvmLayouts[0];
    // Version 0x120 keeps the first entry; 0x146 and above take the second.
    for (const NvmLayout& layout : NvmLayouts)
        if (layout.minBiosVersion <= BiosVersion) active = &layout;
    return *active;
}

void cdvdNvmReadAt(u8* buffer, u32 offset, u32 bytes) {
    NvmAccess(buffer, offset, bytes, false);
}

void cdvdNvmWriteAt(const u8* buffer, u32 offset, u32 bytes) {
    // The cast is sound because NvmAccess only reads from the buffer when `write` is true.
    NvmAccess(const_cast<u8*>(buffer), offset, bytes, true);
}

void cdvdNvmReadField(u8* buffer, u32 offset, u32 bytes, NvmField field) {
    cdvdNvmReadAt(buffer, FieldOffset(field) + offset, bytes);
}

void cdvdNvmWriteField(const u8* buffer, u32 offset, u32 bytes, NvmField field) {
    cdvdNvmWriteAt(buffer, FieldOffset(field) + offset, bytes);
}

void cdvdMecRead(u8* buffer) {
    ScopedFile file;
    file.f = cdvdOpenMecFile();
    // A file just created stands at its end after the defaults were written; without this the read
    // would return nothing.
    std::rewind(file.f);
    (void)std::fread(buffer, 1, 4, file.f);
}

s32 cdvdConfigWriteBlock(const u8* block) {
    // A write in another mode, or beyond the announced number of blocks, returns 1 and touches
    // nothing.
    if (cdvd.cfgMode != 1 || cdvd.cfgBlockIndex >= cdvd.cfgBlockCount) return 1;
    const ConfigArea area = OpenArea();
    // Blocks beyond the area are accepted but dropped, and the index stays. With area 0 opened for
    // 6 blocks, blocks 0 to 3 are stored at offsets 0 to 48 and the last two are discarded.
    if (cdvd.cfgBlockIndex >= area.limit) return 0;
    cdvdNvmWriteField(block, 16u * cdvd.cfgBlockIndex, 16, area.field);
    ++cdvd.cfgBlockIndex;
    return 0;
}

s32 cdvdConfigReadBlock(u8* block) {
    if (cdvd.cfgMode != 0) {
        block[0] = 0x80;
        std::memset(block + 1, 0, 15);
        return 1;
    }
    if (cdvd.cfgBlockIndex >= cdvd.cfgBlockCount) return 1;
    const ConfigArea area = OpenArea();
    if (cdvd.cfgBlockIndex >= area.limit) {
        // Past the area's end the caller gets zeros rather than bytes of a neighbouring field.
        std::memset(block, 0, 16);
        return 0;
    }
    cdvdNvmReadField(block, 16u * cdvd.cfgBlockIndex, 16, area.field);
    ++cdvd.cfgBlockIndex;
    return 0;
}

void cdvdSCommand(u8 code) {
    cdvd.sCmdCode = code;
    // Cleared before the command runs, because 0x36 does not set its first byte itself.
    cdvd.results[0] = 0;
    const u8 count = RunSCommand(code);
    cdvd.sCmdState &= u8(~0x40);
    cdvd.resultCount = count;
    cdvd.resultPos = 0;
    // Reset only after the command has run: ClockWrite finds its bytes through paramPos.
    cdvd.paramCount = 0;
    cdvd.paramPos = 0;
}

void cdvdClockTick() {
    // 50 or 60 calls make a second, depending on the region mode.
    if (++cdvd.clockTicks < (eeCounters.gsRegionMode ? 50 : 60)) return;
    cdvd.clockTicks = 0;
    CdvdClock& c = cdvd.clock;
    // Compared before the second advances. If the tray opened in second 10, the boundary ending it
    // still sees 10; the next sees 11 and closes the tray, so it stays open for between one and
    // two seconds.
    if (cdvd.driveStatus == CdvdStatus::TrayOpen && c.second != cdvdTrayOpenSecond) cdvdCloseTray();
    if (++c.second < 60) return;
    c.second = 0;
    if (++c.minute < 60) return;
    c.minute = 0;
    if (++c.hour < 24) return;
    c.hour = 0;
    // Each field carries into the next only when it overflows. The day is compared after the
    // increment, so in a 30-day month day 30 stands and 31 becomes 1.
    if (++c.day <= DaysInMonth(c.month, c.year)) return;
    c.day = 1;
    if (++c.month <= 12) return;
    c.month = 1;
    if (++c.year == 100) c.year = 0;
}

void cdvdSetClockFromHost(time_t t) {
    std::tm local = {}, japan = {};
    localtime_r(&t, &local);
    // The console's clock keeps Japan's time (UTC+9) for the hour and the date.
    const time_t shifted = t + 32400;
    // Nine hours are added and the result is split as UTC, which keeps the host's time zone out of
    // it: 20:00 UTC on 31 December becomes 05:00 on 1 January.
    gmtime_r(&shifted, &japan);
    CdvdClock& c = cdvd.clock;
    c.second = u8(local.tm_sec);
    c.minute = u8(local.tm_min);
    c.hour = u8(japan.tm_hour);
    c.day = u8(japan.tm_mday);
    c.month = u8(japan.tm_mon + 1);
    // Stored as years since 2000: a tm_year of 124 gives 24.
    c.year = u8(japan.tm_year + 1900 - 2000);
    // Drops the part of a second already counted, so the first second after setting has its full
    // number of ticks.
    cdvd.clockTicks = 0;
}
