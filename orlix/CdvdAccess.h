#pragma once

// The disc access layer: the emulated CDVD drive and the PS1 CD-ROM controller reach a disc
// only through the CdvdSourceApi table that CdvdActiveSource points at. Three sources fill
// it: the built-in ISO reader (an image file through isoFile), the CDVD plugin's exports
// (CdvdPluginApi) and a source that reports an empty drive. Above the table this layer
// selects the source, opens and closes the medium (the plugin manager's CDVD open and
// close), starts track reads, detects and caches the disc type and feeds the block dump.
//
// Thread use: no locks. Reads, detection and the dump run on the core thread; the source is
// selected while the core thread is closed or paused. The disc-type cache alone is written
// from another thread (the new-disc notification) and is atomic.

#include "IsoFile.h"
#include "PluginApi.h"
#include "System/Plugins.h"
#include "Utilities/Dependencies.h"

#include <wx/string.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

enum CdvdSourceKind : int {
    CdvdSource_Iso = 0,
    CdvdSource_Plugin = 1,
    CdvdSource_NoDisc = 2,
    CdvdSource_Count = 3,
};

// "Iso", "Plugin", "NoDisc"; null for any other kind.
const wxChar* CdvdSourceName(int kind);

enum CdvdReadMode : s32 {
    CdvdMode_2352 = 0, // the whole raw sector
    CdvdMode_2340 = 1, // from the header on
    CdvdMode_2328 = 2, // from the subheader's end
    CdvdMode_2048 = 3, // user data only
};

// The buffer a CDVDreadSector of mode 0 writes: a raw block as the ISO source lays it out.
static const u32 CdvdSectorBufferBytes = IsoSectorBufferSize;

enum CdvdDiscType : s32 {
    CdvdDisc_None = 0x00,
    CdvdDisc_DetectCd = 0x02,
    CdvdDisc_DetectDvdSingle = 0x03,
    CdvdDisc_DetectDvdDual = 0x04,
    CdvdDisc_Ps1Cd = 0x10,
    CdvdDisc_Ps1CdAudio = 0x11,
    CdvdDisc_Ps2Cd = 0x12,
    CdvdDisc_Ps2CdAudio = 0x13,
    CdvdDisc_Ps2Dvd = 0x14,
    CdvdDisc_AudioCd = 0xFD,
    CdvdDisc_DvdVideo = 0xFE,
    CdvdDisc_Illegal = 0xFF,
};

// Track types of CdvdTD.
static const u8 CdvdTrack_Audio = 0x01;
static const u8 CdvdTrack_Mode1 = 0x41;

// Discs of more sectors than this are DVDs whatever their file system says.
static const u32 CdvdMaxCdSectors = 452849;
// Images of fewer blocks than this cannot hold a second layer.
static const u32 CdvdMinDualLayerBlocks = 2295104;

// --------------------------------------------------------------------------------------
//  The three sources
// --------------------------------------------------------------------------------------
extern const CdvdSourceApi CdvdIsoApi;
extern const CdvdSourceApi CdvdNoDiscApi;

// The image the ISO source reads.
extern isoFile isoImage;

// --------------------------------------------------------------------------------------
//  State of the access layer
// --------------------------------------------------------------------------------------
extern CdvdSourceKind cdvdCurrentSource;
extern wxString cdvdSourceFilenames[CdvdSource_Count];
// The last detected CdvdDiscType; -1 = not detected.
extern std::atomic<s32> cdvdDiscTypeCache;
// The next source selection leaves the tray alone (the first one after start).
extern bool cdvdSkipTrayOpen;
// The sector of the last track read started through cdvdStartTrackRead.
extern u32 cdvdLastReadSector;
// The block dump of every sector read, open while dumping is on.
extern isoFile CdvdBlockDump;

// What the layer needs of the application (still to come) and what tests replace. Each
// entry has a default when null.
struct CdvdAccessSeams {
    // The application's settings folder, which holds "LayerBreakCache.ini". Null: no
    // settings folder; the layer break is searched for but not cached.
    wxString (*GetSettingsFolder)();
    // Where block dumps are created. Null: the process's current working directory.
    wxString (*GetWorkingFolder)();
    // The local time that names a block dump. Null: the host clock.
    std::tm (*LocalTime)();
};
extern CdvdAccessSeams cdvdAccessSeams;

// --------------------------------------------------------------------------------------
//  Operations
// --------------------------------------------------------------------------------------
// Closes the CDVD plugin, opens the virtual tray unless this is the first selection, and
// points CdvdActiveSource at the kind's table (the no-disc one for an unknown kind).
void cdvdSelectSource(int kind);
void cdvdSetIsoFilename(const wxString& path);
const wxString& cdvdSourceFilename(int kind);
CdvdSourceKind cdvdGetSourceType();

// The plugin manager's CDVD open: opens the active source with its file name, detects the
// disc and creates the block dump when dumping is on. False when the source fails; throws
// Exception::CancelEvent when the user cancelled the plugin's own dialog.
bool cdvdOpenMedia();
// The plugin manager's CDVD close.
void cdvdCloseMedia();

s32 cdvdStartTrackRead(u32 sector, s32 mode);
// Copies the last track read into `buffer` and records it in the block dump.
s32 cdvdGetBuffer(u8* buffer);
// Reads a sector straight into `buffer` (CdvdSectorBufferBytes for mode 0) and records it.
s32 cdvdReadSector(u8* buffer, u32 sector, s32 mode);

s32 cdvdGetDiscType();
void cdvdRedetectDiscType();
void cdvdResetDiscType();
s32 cdvdDetectDisc();
// Refines a detected type (0x02, 0x03, 0x04) by the disc's files.
s32 cdvdIdentifyContent(s32 type);
bool CdvdBlockDumpIsOpen();

// A file of the current disc, opened through the disc's ISO 9660 reader (IsoFSFile).
// Reads past the end are short, never errors; device errors throw Exception::BadStream
// or a class derived from it.
class DiscFile {
public:
    virtual ~DiscFile() = default;

    virtual u64 GetSize() const = 0;
    // The next line as 8-bit text without its line end; the line end is "\n", "\r\n" or
    // "\r".
    virtual std::string ReadLine() = 0;
    // True once the read position has reached the file's size.
    virtual bool IsEof() const = 0;
    // Reads up to `bytes` bytes; returns how many were read.
    virtual u32 Read(void* dest, u32 bytes) = 0;
};

// A file of the disc in the active source by its ISO 9660 path ("SYSTEM.CNF;1"), read
// through the block dump as every other read; throws Exception::FileNotFound.
std::unique_ptr<DiscFile> cdvdOpenDiscFile(const wxString& name);

// The CD time of sector + 150.
void cdvdLsnToMsf(u32 lsn, u8& minute, u8& second, u8& frame);
// The same three values in BCD at out[0..2].
void cdvdLsnToMsfBcd(u8* out, u32 lsn);

// The block dump's file name for a source file opened at `when`: its name without folder
// and extension ("Untitled" when empty), " (YYYY-MM-DD hh-mm-ss)", ".dump".
wxString CdvdBlockDumpName(const wxString& sourceFile, const std::tm& when);
