#pragma once

// Disc image files: a disc image on the host's file system read as numbered blocks,
// whatever its layout (plain 2048-byte ISO, raw CD sectors of 2336, 2352 or 2448 bytes, a
// 150-sector lead-in, 8 bytes missing at the start, up to 8 part files, or an indexed
// "BDV2" dump holding only some of a disc's sectors). Each block lands at a fixed position
// of the caller's sector buffer, so that 2048-byte user data always starts at byte 24.
// Opened for writing, the same class is the block dump of every sector read.
//
// One thread at a time uses an instance. File offsets are 64-bit throughout: DVD images
// pass 4 GB on this 32-bit build.

#include "Utilities/Dependencies.h"
#include "Utilities/StreamWrappers.h"

#include <wx/string.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

// The largest sector a reader of this unit hands in: the ISO source's raw-sector buffer.
static const u32 IsoSectorBufferSize = 2448;

enum IsoImageType : s32 {
    ISOTYPE_ILLEGAL = 0,
    ISOTYPE_CD = 1,
    ISOTYPE_DVD = 2,
    ISOTYPE_AUDIO = 3,
};

enum IsoImageFlags : s32 {
    ISOFLAGS_BLOCKDUMP_V2 = 0x0004,  // indexed block dump ("BDV2")
    ISOFLAGS_BLOCKDUMP_OUT = 0x0020, // a dump created for writing (plain layout, no header)
};

// "CD", "DVD", "Audio CD"; "illegal media" for any other value.
const wxChar* IsoImageTypeName(s32 type);

struct IsoFilePart {
    u32 firstBlock = 0;
    u32 lastBlock = 0; // inclusive
    wxString filename;
    std::unique_ptr<InputStreamWrapper> handle;
    // Where the stream stands after the last block read through it; -1 when unknown (not
    // read yet, used directly, or a read that failed part-way).
    s64 position = -1;
    // Where the last block read from this part ended, by either road; -1 after a failure.
    s64 lastReadEnd = -1;
    // The stream's file descriptor, for positional reads that leave the stream alone.
    int fd = -1;
};

class isoFile {
    DeclareNoncopyableObject(isoFile);

public:
    static const u32 MaxParts = 8;

    wxString filename;
    u32 partCount = 0;
    IsoFilePart parts[MaxParts];

    s32 type = ISOTYPE_ILLEGAL;
    s32 flags = 0;
    s32 offset = 0;      // byte position of block 0 in the first file; may be negative
    s32 blockOffset = 0; // where a block's bytes start inside the caller's sector buffer
    u32 blockSize = 0;   // bytes per block in the file
    u32 blocks = 0;

    // Records of an indexed dump: (sector, record number) sorted by sector, one per sector,
    // the first record of a sector in file order winning.
    std::vector<std::pair<u32, u32>> dumpIndex;
    s32 dumpIndexCount = 0; // records in the file, duplicates included

    std::unique_ptr<OutputStreamWrapper> outFile; // the block dump's output file

    isoFile();
    virtual ~isoFile();

    // Closes the input streams and clears the format; the output stream stays open.
    void Close();

    // Opens an image with full detection, the search for further parts and the log lines;
    // throws a stream exception when the file cannot be opened or is not an image.
    void Open(const wxString& path);
    // Opens only the file itself and detects its type without reading a dump's index; false
    // when it is not an image. Throws when the file cannot be opened.
    bool TryOpen(const wxString& path);

    bool DetectImageType(bool readIndex);

    // Reads one block into `buffer` (at least blockOffset + blockSize bytes): zeros before
    // blockOffset, the block's bytes from there, the CD header at 12 to 15 on CD images.
    // A sector past the end is logged and leaves the buffer unchanged.
    void ReadBlockChecked(u8* buffer, u32 sector);

    // The writing side.
    void CreateBlockDump(const wxString& path);
    void WriteDumpHeader(u32 blockSize, u32 blocks);

protected:
    void ClearFormat();
    bool TryLayout(u32 size, s32 offs, s32 blockOffs);
    bool ProbeCd001();
    void FindParts();
    void BuildDumpIndex();
    void ReadPartBlock(u32 sector, u8* buffer);
    void ReadDumpBlock(u8* buffer, u32 sector);
    void ReadFromPart(IsoFilePart& part, s64 position, u8* dest, u32 size);
    void ReadFromStream(IsoFilePart& part, s64 position, u8* dest, u32 size);
    void OpenPart(u32 index, const wxString& path);
};

namespace BlockDump {
// Writes the delivered sector buffer's block to its place in the dump: byte
// offset + sector * blockSize of the file.
void WriteSector(isoFile& dump, u32 sector, const u8* buffer);
// Writes bytes to the dump's output file; a write error throws a stream exception.
void Write(isoFile& dump, const void* bytes, size_t size);
} // namespace BlockDump

// Throws the stream exception matching errno for `path` with the diagnostic text
// "Unable to open the file for <mode>: <its own text>". The error number is taken at the
// call, before anything else can change it.
[[noreturn]] void ThrowFileOpenError(const wxChar* mode, const wxString& path, int err = errno);
