// The disc access layer above the source table, and the no-disc source.

#include "CdvdAccess.h"

#include "Cdvd.h"
#include "CdvdBootInfo.h"
#include "IsoFS.h"
#include "System/Config.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include <algorithm>
#include <cstring>
#include <memory>

// Passes disc requests to whichever source table is active and adds what the sources have in
// common: a cached disc type, an optional dump of delivered sectors and access to files on the
// disc. Selecting a source only switches the table; opening media then opens the source, fills the
// type cache and starts a dump if enabled, and closing media undoes all three. Detection first
// separates CD from DVD by tracks and size, then looks into the file system for the kind of
// content. A null table pointer is treated as the no-disc source, whose reads fail.
const CdvdSourceApi* CdvdActiveSource = &CdvdNoDiscApi;
// cdvdGetBuffer is told no size, so the size of the last started read is kept here to place its
// bytes in the dump.
s32 cdvdLastReadBlockSize = 2048;

CdvdSourceKind cdvdCurrentSource = CdvdSource_NoDisc;
wxString cdvdSourceFilenames[CdvdSource_Count];
// Negative means not known yet; cdvdGetDiscType then runs a detection. A detection that itself
// ends in -1 is therefore repeated at the next query.
std::atomic<s32> cdvdDiscTypeCache{-1};
// One-shot: cdvdSelectSource clears it on each call, so only the selection after it is set leaves
// the tray alone. It starts true for the first one.
bool cdvdSkipTrayOpen = true;
u32 cdvdLastReadSector = 0;
isoFile CdvdBlockDump;
CdvdAccessSeams cdvdAccessSeams = {};

namespace {

u8 detectionBuffer[CdvdSectorBufferBytes];

const CdvdSourceApi& ActiveSource() {
    return CdvdActiveSource ? *CdvdActiveSource : CdvdNoDiscApi;
}

// Where the delivered bytes of a read start inside a raw block: the windows the ISO source
// cuts (2352 from 0, 2340 from the header at 12, 2328 and 2048 from 24).
u32 WindowOffsetOf(s32 deliveredBytes) {
    switch (deliveredBytes) {
    case 2340:
        return 12;
    case 2328:
    case 2048:
        return 24;
    default:
        return 0;
    }
}

// Records a delivered sector in the block dump. The dump's blocks are whole raw sectors
// (2448 bytes) for CDs and user data (2048) for DVDs: the delivered bytes are placed where
// a raw sector holds them, the rest of the block zero, so the dump reads back as an image.
void RecordSector(u32 sector, const u8* data, s32 deliveredBytes) {
    if (!CdvdBlockDumpIsOpen()) return;
    u8 block[CdvdSectorBufferBytes] = {};
    const u32 at = WindowOffsetOf(deliveredBytes);
    // A negative count must become 0 before the cast, or it would turn into a huge unsigned
    // number. The cap is the room left after the offset, so 2048 bytes placed at 24 end before
    // byte 2072.
    const u32 bytes = std::min<u32>(u32(std::max<s32>(deliveredBytes, 0)), sizeof(block) - at);
    std::memcpy(block + at, data, bytes);
    // A DVD dump keeps the user data only: it starts at 24 of the raw block.
    const u8* start = CdvdBlockDump.blockSize == 2048 ? block + 24 : block;
    // The pointer is moved back by blockOffset so that the wanted data lies exactly blockOffset
    // bytes after the address passed.
    BlockDump::WriteSector(CdvdBlockDump, sector, start - CdvdBlockDump.blockOffset);
}

// Mode is an index: 0 gives 2352, 1 gives 2340, 2 gives 2328 and 3 gives 2048. Modes outside 0-3
// count as 2048.
s32 DeliveredBytesOf(s32 mode) {
    static const s32 bytes[] = {2352, 2340, 2328, 2048};
    return mode >= 0 && mode < 4 ? bytes[mode] : 2048;
}

wxString WorkingFolder() {
    return cdvdAccessSeams.GetWorkingFolder ? cdvdAccessSeams.GetWorkingFolder() : wxGetCwd();
}

std::tm LocalTimeNow() {
    if (cdvdAccessSeams.LocalTime) return cdvdAccessSeams.LocalTime();
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    return local;
}

bool DumpBlocksEnabled() {
    return EmuConfig.CdvdDumpBlocks;
}

// Closes the dump's file too, so that a finished dump is whole on disk while the program
// runs on.
void CloseDump() {
    CdvdBlockDump.Close();
    CdvdBlockDump.outFile.reset();
}

void CreateDump(s32 type) {
    const std::tm when = LocalTimeNow();
    const wxString name = CdvdBlockDumpName(cdvdSourceFilename(cdvdCurrentSource), when);
    const wxString path = wxFileName(WorkingFolder(), name).GetFullPath();

    // Track 0 stands for the whole disc, and its lsn is the sector count written to the dump
    // header.
    CdvdTD size = {};
    ActiveSource().getTD(0, &size);
    CdvdBlockDump.CreateBlockDump(path);
    // A dump that cannot be created is dropped quietly; cdvdOpenMedia still reports the medium as
    // open.
    if (!CdvdBlockDumpIsOpen()) return;
    const bool dvd = type == CdvdDisc_DetectDvdSingle || type == CdvdDisc_DetectDvdDual ||
                     type == CdvdDisc_Ps2Dvd || type == CdvdDisc_DvdVideo;
    CdvdBlockDump.WriteDumpHeader(dvd ? 2048 : 2448, size.lsn);
}

// True when the file exists on the disc; only a missing file is "no".
bool DiscHasFile(const IsoFSDirectory& root, const wxString& path) {
    // Constructing the file object does the lookup, so nothing has to be read. Exceptions other
    // than FileNotFound reach the caller.
    try {
        IsoFSFile file(root, path);
        return true;
    } catch (Exception::FileNotFound&) {
        return false;
    }
}

// SYSTEM.CNF is text of a few hundred bytes; a crafted size must not become an allocation.
const u32 MaxSystemCnfBytes = 64 * 1024;

} // namespace

// --------------------------------------------------------------------------------------
//  The no-disc source
// --------------------------------------------------------------------------------------
namespace {
void VOXA_CALLBACK NODISCclose() {}
// Succeeds, because an empty drive is a valid state: cdvdOpenMedia returns false only for -1.
s32 VOXA_CALLBACK NODISCopen(const char*) {
    return 0;
}
s32 VOXA_CALLBACK NODISCreadTrack(u32, s32) {
    return -1;
}
u8* VOXA_CALLBACK NODISCgetBuffer() {
    return nullptr;
}
s32 VOXA_CALLBACK NODISCreadSubQ(u32, CdvdSubQ*) {
    return -1;
}
s32 VOXA_CALLBACK NODISCgetTN(CdvdTN*) {
    return -1;
}
s32 VOXA_CALLBACK NODISCgetTD(u8, CdvdTD*) {
    return -1;
}
s32 VOXA_CALLBACK NODISCgetTOC(void*) {
    return -1;
}
s32 VOXA_CALLBACK NODISCgetDiskType() {
    return CdvdDisc_None;
}
s32 VOXA_CALLBACK NODISCgetTrayStatus() {
    return 0;
}
s32 VOXA_CALLBACK NODISCctrlTrayOpen() {
    return 0;
}
s32 VOXA_CALLBACK NODISCctrlTrayClose() {
    return 0;
}
void VOXA_CALLBACK NODISCnewDiskCB(PluginCallback) {}
s32 VOXA_CALLBACK NODISCreadSector(u8*, u32, s32) {
    return -1;
}
s32 VOXA_CALLBACK NODISCgetBuffer2(u8*) {
    return -1;
}
s32 VOXA_CALLBACK NODISCgetDualInfo(s32*, u32*) {
    return -1;
}
} // namespace

// The entries are matched by position with the members of CdvdSourceApi. Several share a
// signature, such as the two tray controls, so swapping them would still compile.
const CdvdSourceApi CdvdNoDiscApi = {
    NODISCclose,       NODISCopen,          NODISCreadTrack,    NODISCgetBuffer,
    NODISCreadSubQ,    NODISCgetTN,         NODISCgetTD,        NODISCgetTOC,
    NODISCgetDiskType, NODISCgetTrayStatus, NODISCctrlTrayOpen, NODISCctrlTrayClose,
    NODISCnewDiskCB,   NODISCreadSector,    NODISCgetBuffer2,   NODISCgetDualInfo,
};

// --------------------------------------------------------------------------------------
//  Source selection and the medium
// --------------------------------------------------------------------------------------
const wxChar* CdvdSourceName(int kind) {
    switch (kind) {
    case CdvdSource_Iso:
        return L"Iso";
    case CdvdSource_Plugin:
        return L"Plugin";
    case CdvdSource_NoDisc:
        return L"NoDisc";
    default:
        // Null marks a number that is no source kind, so check the result before printing it.
        return nullptr;
    }
}

// Leaves the disc type cache alone and does not open the new source: cdvdCloseMedia or
// cdvdResetDiscType must empty the cache, or the old disc's type is still reported.
void cdvdSelectSource(int kind) {
    GetCorePlugins().ClosePlugin(PluginId_CDVD);

    if (!cdvdSkipTrayOpen) cdvdOpenTray();
    cdvdSkipTrayOpen = false;
    cdvdCurrentSource = CdvdSourceKind(kind);

    switch (kind) {
    case CdvdSource_Iso:
        CdvdActiveSource = &CdvdIsoApi;
        break;
    case CdvdSource_Plugin:
        CdvdActiveSource = &CdvdPluginApi;
        break;
    default:
        CdvdActiveSource = &CdvdNoDiscApi;
        break;
    }
}

void cdvdSetIsoFilename(const wxString& path) {
    cdvdSourceFilenames[CdvdSource_Iso] = path;
}

const wxString& cdvdSourceFilename(int kind) {
    static const wxString none;
    // Both branches yield an object that lives as long as the program, so the reference stays
    // valid, though a later cdvdSetIsoFilename changes the text behind it.
    return kind >= 0 && kind < CdvdSource_Count ? cdvdSourceFilenames[kind] : none;
}

CdvdSourceKind cdvdGetSourceType() {
    return cdvdCurrentSource;
}

// Folder and extension are dropped: "games/disc.iso" on 5 January 2024 at 03:04:05 gives "disc
// (2024-01-05 03-04-05).dump". tm_year counts from 1900 and tm_mon from 0, hence the additions.
// Hyphens stand in for colons, which some file systems forbid in names.
wxString CdvdBlockDumpName(const wxString& sourceFile, const std::tm& when) {
    wxString name = wxFileName(sourceFile).GetName();
    if (name.IsEmpty()) name = L"Untitled";
    name += wxString::Format(L" (%04d-%02d-%02d %02d-%02d-%02d)", when.tm_year + 1900,
                             when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return name + L".dump";
}

bool cdvdOpenMedia() {
    const CdvdSourceApi& source = ActiveSource();
    // Registered before the open, so the callback is already in place when the source starts up.
    if (source.newDiskCB) source.newDiskCB(cdvdOnNewDisc);

    const wxString& name = cdvdSourceFilename(cdvdCurrentSource);
    // Holds the converted name in a local, because the pointer given to open must stay valid
    // during that call.
    const wxCharBuffer utf8 = ToUTF8(name);
    // An unset name is passed as null rather than as an empty string. Of the results, -1 is
    // failure, 1 is a cancelled dialog and anything else counts as open.
    const s32 result = source.open ? source.open(name.IsEmpty() ? nullptr : utf8.data()) : -1;
    if (result == -1) return false;
    if (result == 1) throw Exception::CancelEvent(L"User canceled the CDVD plugin's open dialog.");

    // The type has to be known before the dump is created, since it decides the dump's block size.
    // Sectors read during this detection therefore do not enter the new dump.
    const s32 type = cdvdGetDiscType();
    if (!DumpBlocksEnabled() || type == CdvdDisc_None) {
        CloseDump();
        return true;
    }
    CreateDump(type);
    return true;
}

void cdvdCloseMedia() {
    CloseDump();
    if (CdvdActiveSource && CdvdActiveSource->close) CdvdActiveSource->close();
    cdvdDiscTypeCache = -1;
}

bool CdvdBlockDumpIsOpen() {
    // A stream that is no longer OK counts as closed too, which makes RecordSector skip further
    // sectors.
    return CdvdBlockDump.outFile && CdvdBlockDump.outFile->GetStream() &&
           CdvdBlockDump.outFile->GetStream()->IsOk();
}

// --------------------------------------------------------------------------------------
//  Reads
// --------------------------------------------------------------------------------------
s32 cdvdStartTrackRead(u32 sector, s32 mode) {
    // Sector and size are noted before the request, as cdvdGetBuffer needs both when the data is
    // collected. A mode outside 0-3 leaves the previous size in place but is still passed on.
    cdvdLastReadSector = sector;
    if (mode >= 0 && mode < 4) cdvdLastReadBlockSize = DeliveredBytesOf(mode);
    const CdvdSourceApi& source = ActiveSource();
    return source.readTrack ? source.readTrack(sector, mode) : -1;
}

s32 cdvdGetBuffer(u8* buffer) {
    const CdvdSourceApi& source = ActiveSource();
    const s32 result = source.getBuffer2 ? source.getBuffer2(buffer) : -1;
    if (result == 0) RecordSector(cdvdLastReadSector, buffer, cdvdLastReadBlockSize);
    return result;
}

// Leaves cdvdLastReadSector and cdvdLastReadBlockSize untouched, so a direct read between
// cdvdStartTrackRead and cdvdGetBuffer does not mislabel the pending sector.
s32 cdvdReadSector(u8* buffer, u32 sector, s32 mode) {
    const CdvdSourceApi& source = ActiveSource();
    const s32 result = source.readSector ? source.readSector(buffer, sector, mode) : -1;
    if (result == 0) RecordSector(sector, buffer, DeliveredBytesOf(mode));
    return result;
}

// --------------------------------------------------------------------------------------
//  Disc type
// --------------------------------------------------------------------------------------
s32 cdvdGetDiscType() {
    // The atomic is read once, so the value tested is the value returned even if another thread
    // resets the cache in between.
    const s32 cached = cdvdDiscTypeCache;
    if (cached >= 0) return cached;
    cdvdRedetectDiscType();
    return cdvdDiscTypeCache;
}

void cdvdRedetectDiscType() {
    const CdvdSourceApi& source = ActiveSource();
    const bool trayOpen = source.getTrayStatus && source.getTrayStatus() == 1;
    const bool noDisc = !source.getDiskType || source.getDiskType() == 0;
    // cdvdDetectDisc runs only with the tray closed and a disc present; otherwise no sector is
    // read.
    cdvdDiscTypeCache = trayOpen || noDisc ? s32(CdvdDisc_None) : cdvdDetectDisc();
}

void cdvdResetDiscType() {
    cdvdDiscTypeCache = -1;
}

s32 cdvdDetectDisc() {
    const CdvdSourceApi& source = ActiveSource();
    s32 result = -1;
    CdvdTN tracks = {};
    source.getTN(&tracks);
    const int first = tracks.strack, last = tracks.etrack;

    bool dvd = false;
    // More than one track can only be a CD, so the size and root directory checks are needed for
    // single-track discs alone.
    if (first != last) {
        result = CdvdDisc_DetectCd;
    } else {
        CdvdTD size = {};
        source.getTD(0, &size);
        if (size.lsn > CdvdMaxCdSectors) {
            dvd = true;
        } else if (cdvdReadSector(detectionBuffer, 16, CdvdMode_2048) == 0) {
            // The low half of the root directory's data length: a CD's root fits one sector.
            const u32 rootLength = u32(detectionBuffer[166]) | u32(detectionBuffer[167]) << 8;
            // Sector 16 holds the ISO 9660 volume descriptor. Bytes 0x00 and 0x08 give 0x0800, or
            // 2048, hence a CD; 0x00 and 0x10 give 4096, hence a DVD. If the sector cannot be
            // read, result stays -1.
            if (rootLength == 2048)
                result = CdvdDisc_DetectCd;
            else
                dvd = true;
        }
    }
    if (dvd) {
        result = CdvdDisc_DetectDvdSingle;
        s32 dualType = 0;
        u32 layer1Start = 0;
        // The table's contract answers 0 on success, the plugin default 1: both are >= 0.
        if (source.getDualInfo && source.getDualInfo(&dualType, &layer1Start) >= 0 && dualType > 0)
            result = CdvdDisc_DetectDvdDual;
    }

    switch (result) {
    case CdvdDisc_DetectCd:
        MainConsole.WriteLine(L" * CDVD Disk Open: CD, %d tracks (%d to %d):", last - first + 1,
                              first, last);
        break;
    case CdvdDisc_DetectDvdSingle:
        MainConsole.WriteLine(L" * CDVD Disk Open: DVD, Single layer or unknown:");
        break;
    case CdvdDisc_DetectDvdDual:
        MainConsole.WriteLine(L" * CDVD Disk Open: DVD, Double layer:");
        break;
    default:
        break;
    }

    int audioTracks = 0, dataTracks = 0;
    for (int t = first; t <= last; ++t) {
        CdvdTD track = {}, next = {};
        source.getTD(u8(t), &track);
        // A track ends where the next begins, and the last one ends at the disc's end, which track
        // 0 gives. With starts 0 and 15000 and an end of 20000, the lengths are 15000 and 5000.
        source.getTD(t == last ? 0 : u8(t + 1), &next);
        const s32 sectors = s32(next.lsn - track.lsn);
        if (track.type == CdvdTrack_Audio) {
            MainConsole.WriteLine(L" * * Track %d: Audio (%d sectors)", t, sectors);
            ++audioTracks;
        } else {
            MainConsole.WriteLine(L" * * Track %d: Data (Mode %d) (%d sectors)", t,
                                  track.type == CdvdTrack_Mode1 ? 1 : 2, sectors);
            ++dataTracks;
        }
    }

    // Discs without data tracks skip the file system lookup. It must precede the audio step, which
    // refines its answer: a PS2 CD with audio tracks becomes Ps2CdAudio, while a disc not
    // identified as a PS1 or PS2 CD becomes AudioCd.
    if (dataTracks > 0) result = cdvdIdentifyContent(result);
    if (audioTracks > 0) {
        if (result == CdvdDisc_Ps1Cd)
            result = CdvdDisc_Ps1CdAudio;
        else if (result == CdvdDisc_Ps2Cd)
            result = CdvdDisc_Ps2CdAudio;
        else
            result = CdvdDisc_AudioCd;
    }
    return result;
}

s32 cdvdIdentifyContent(s32 type) {
    IsoFSCdvdReader reader;
    IsoFSDirectory root(reader);

    // Only a missing SYSTEM.CNF leads on to the checks below; other exceptions leave the function.
    try {
        IsoFSFile file(root, L"SYSTEM.CNF;1");
        const u32 size = std::min(file.GetLength(), MaxSystemCnfBytes);
        // The extra byte holds the terminating zero that strstr relies on. A failed read puts it
        // at index 0, giving an empty text and so Illegal.
        std::unique_ptr<char[]> text(new char[size + 1]);
        const s32 got = file.Read(text.get(), s32(size));
        text[std::max(got, 0)] = 0;
        // The text ends at its first zero, as the boot loader reads it.
        if (std::strstr(text.get(), "BOOT2"))
            return type == CdvdDisc_DetectCd ? CdvdDisc_Ps2Cd : CdvdDisc_Ps2Dvd;
        // Must come after the BOOT2 test, because "BOOT2" also contains "BOOT".
        if (std::strstr(text.get(), "BOOT")) return CdvdDisc_Ps1Cd;
        return CdvdDisc_Illegal;
    } catch (Exception::FileNotFound&) {
    }

    if (DiscHasFile(root, L"PSX.EXE;1")) return CdvdDisc_Ps1Cd;
    if (DiscHasFile(root, L"VIDEO_TS/VIDEO_TS.IFO;1")) return CdvdDisc_DvdVideo;
    return CdvdDisc_Illegal;
}

// --------------------------------------------------------------------------------------
//  CD time
// --------------------------------------------------------------------------------------
void cdvdLsnToMsf(u32 lsn, u8& minute, u8& second, u8& frame) {
    // Disc time starts 150 frames, two seconds, before sector 0, at 75 frames a second and 4500 a
    // minute. Sector 0 is 00:02:00, and sector 4350 gives 4500, or 01:00:00.
    const u32 n = lsn + 150;
    minute = u8(n / 4500);
    second = u8((n / 75) % 60);
    frame = u8(n % 75);
}

// Writes minute, second and frame in that order, one decimal digit per half byte: 59 becomes 5 *
// 16 + 9, which is 0x59.
void cdvdLsnToMsfBcd(u8* out, u32 lsn) {
    u8 msf[3];
    cdvdLsnToMsf(lsn, msf[0], msf[1], msf[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = u8((msf[i] / 10) * 16 + msf[i] % 10);
}

// --------------------------------------------------------------------------------------
//  Files of the disc for the host side
// --------------------------------------------------------------------------------------
namespace {

// Reads a disc file as bytes or as lines. Finding a lone "\r" takes one byte too many from the
// file; that byte waits in m_pushedBack, and Read, ReadLine and IsEof all have to count it as
// unread.
class CdvdDiscFile final : public DiscFile {
public:
    explicit CdvdDiscFile(const wxString& name) : m_file(m_reader, name) {}

    u64 GetSize() const override { return m_file.GetLength(); }
    bool IsEof() const override { return m_pushedBack < 0 && m_file.IsEof(); }
    u32 Read(void* dest, u32 bytes) override {
        u8* out = static_cast<u8*>(dest);
        u32 done = 0;
        // The waiting byte goes out first to keep the file order. A request for 0 bytes must not
        // consume it.
        if (bytes > 0 && m_pushedBack >= 0) {
            out[done++] = u8(m_pushedBack);
            m_pushedBack = -1;
        }
        // The file's Read takes a signed count, so larger requests are cut and return fewer bytes
        // than asked.
        const u32 rest = std::min<u32>(bytes - done, 0x7FFFFFFF);
        return done + u32(std::max<s32>(m_file.Read(out + done, s32(rest)), 0));
    }
    // "a\r\nb\rc" yields "a", "b" and "c". An empty line and the end of the file both give an
    // empty string, so callers test IsEof first to tell them apart.
    std::string ReadLine() override {
        std::string line;
        while (!IsEof()) {
            const u8 b = NextByte();
            if (b == '\n') break;
            if (b == '\r') {
                // The "\n" of a "\r\n" pair ends the same line; any other byte starts the next.
                if (!m_file.IsEof()) {
                    const u8 next = m_file.ReadByte();
                    if (next != '\n') m_pushedBack = next;
                }
                break;
            }
            line += char(b);
        }
        return line;
    }

private:
    u8 NextByte() {
        if (m_pushedBack < 0) return m_file.ReadByte();
        const u8 b = u8(m_pushedBack);
        m_pushedBack = -1;
        return b;
    }

    // Declared before m_file, which is built on it: members are constructed in this order and
    // destroyed in reverse.
    IsoFSCdvdReader m_reader;
    IsoFSFile m_file;
    // An int, so that -1 can mean "none" beside all byte values 0-255.
    int m_pushedBack = -1;
};

} // namespace

// The caller owns the result. A name missing from the disc shows up as Exception::FileNotFound,
// not as a null pointer.
std::unique_ptr<DiscFile> cdvdOpenDiscFile(const wxString& name) {
    return std::unique_ptr<DiscFile>(new CdvdDiscFile(name));
}
