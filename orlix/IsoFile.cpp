#include "IsoFile.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringFormat.h"

#include <wx/filename.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace {

struct IsoLayout {
    u32 blockSize;
    s32 offset;
    s32 blockOffset;
};

// Tried in this order; in every row the user data of a mode-1 or mode-2 form-1 sector lands
// at byte 24 of the buffer. 307200 is a lead-in of 150 blocks of 2048 bytes.
const IsoLayout kLayouts[] = {
    {2048, 0, 24},     {2336, 0, 16},     {2352, 0, 0},   {2448, 0, 0},  {2048, 307200, 24},
    {2352, 307200, 0}, {2448, 307200, 0}, {2048, -8, 24}, {2352, -8, 0}, {2448, -8, 0},
};

const u32 kBdv2HeaderSize = 16;
// More records than this are more than twice the sectors of the largest disc.
const u64 kMaxDumpRecords = 1u << 23;
const u64 kIndexRunBytes = 1u << 20;

u8 ToBcd(u32 value) {
    return static_cast<u8>((value / 10) * 16 + value % 10);
}

u32 ReadLe32(const u8* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<u32>(bytes[3]) << 24);
}

// Reads exactly `size` bytes at `position` of the file without moving its stream, failing as
// the stream's own reads do: the errno exception for the file, or the end of the stream.
void ReadAt(int fd, const wxString& name, s64 position, u8* dest, u32 size) {
    u32 got = 0;
    while (got < size) {
        const ssize_t n = pread64(fd, dest + got, size - got, position + got);
        if (n > 0) {
            got += static_cast<u32>(n);
            continue;
        }
        if (n == 0) throw Exception::EndOfStream().SetStreamName(name);
        const int err = errno;
        if (err == EINTR) continue;
        std::unique_ptr<Exception::BaseException> ex(Exception::StreamErrorFromErrno(err, name));
        ex->DiagMsg = L"cannot read from file: " + ex->DiagMsg;
        ex->Rethrow();
    }
}

} // namespace

const wxChar* IsoImageTypeName(s32 type) {
    switch (type) {
    case ISOTYPE_CD:
        return L"CD";
    case ISOTYPE_DVD:
        return L"DVD";
    case ISOTYPE_AUDIO:
        return L"Audio CD";
    default:
        return L"illegal media";
    }
}

void ThrowFileOpenError(const wxChar* mode, const wxString& path, int err) {
    std::unique_ptr<Exception::BaseException> ex(Exception::StreamErrorFromErrno(err, path));
    ex->DiagMsg = wxString::Format(L"Unable to open the file for %s: %s", mode, ex->DiagMsg);
    ex->Rethrow();
    __builtin_unreachable();
}

isoFile::isoFile() = default;

isoFile::~isoFile() {
    Close();
}

void isoFile::ClearFormat() {
    type = ISOTYPE_ILLEGAL;
    flags = 0;
    offset = 0;
    blockOffset = 0;
    blockSize = 0;
    blocks = 0;
    dumpIndex.clear();
    dumpIndex.shrink_to_fit();
    dumpIndexCount = 0;
}

void isoFile::Close() {
    for (IsoFilePart& part : parts) {
        part.handle.reset();
        part.filename.clear();
        part.firstBlock = 0;
        part.lastBlock = 0;
        part.position = -1;
        part.lastReadEnd = -1;
        part.fd = -1;
    }
    partCount = 0;
    ClearFormat();
}

void isoFile::OpenPart(u32 index, const wxString& path) {
    std::unique_ptr<wxFFileInputStream> file;
    int err;
    {
        ScopedWxLogMute quiet; // the failure is reported through the exception
        errno = 0;
        file.reset(new wxFFileInputStream(path, L"rb"));
        err = errno;
    }
    if (!file->IsOk()) ThrowFileOpenError(L"reading", path, err);
    IsoFilePart& part = parts[index];
    part.filename = path;
    part.fd = fileno(file->GetFile()->fp());
    part.handle.reset(new InputStreamWrapper(path, file.release()));
    part.position = -1;
    part.lastReadEnd = -1;
}

void isoFile::Open(const wxString& path) {
    Close();
    filename = path;
    OpenPart(0, path);
    partCount = 1;
    parts[0].firstBlock = 0;

    if (!DetectImageType(true))
        throw Exception::BadStream(wxString())
            .SetDiagMsg(LookupTranslation(
                L"ISO mounting failed: ORLIX is unable to identify the ISO image type."))
            .SetUserMsg(L"Unrecognized ISO image file format");

    if (!(flags & ISOFLAGS_BLOCKDUMP_V2)) {
        const u64 count = static_cast<u64>(parts[0].handle->Length()) / blockSize;
        // Block numbers are 32-bit; a larger file cannot be addressed without wrapping.
        if (count > 0xFFFFFFFFull)
            throw Exception::BadStream(path).SetDiagMsg(L"The image holds too many blocks.");
        blocks = static_cast<u32>(count);
        parts[0].lastBlock = blocks - 1;
        FindParts();
        if (partCount > 1)
            MainConsole.WriteLineColored(
                Color_Blue, L"isoFile: multi-part ISO detected.  %u parts found.", partCount);
    }

    MainConsole.WriteLineColored(Color_StrongBlue, L"isoFile open ok: %s", path.wc_str());
    ScopedConsoleIndent indent;
    MainConsole.WriteLine(L"Image type  = %s", IsoImageTypeName(type));
    MainConsole.WriteLine(L"Fileparts   = %u", partCount);
    if (IsDevelLogEnabled()) {
        DiagConsole.WriteLine(L"blocks      = %u", blocks);
        DiagConsole.WriteLine(L"offset      = %d", offset);
        DiagConsole.WriteLine(L"blocksize   = %u", blockSize);
        DiagConsole.WriteLine(L"blockoffset = %d", blockOffset);
    }
}

bool isoFile::TryOpen(const wxString& path) {
    Close();
    OpenPart(0, path);
    partCount = 1;
    parts[0].firstBlock = 0;
    return DetectImageType(false);
}

bool isoFile::DetectImageType(bool readIndex) {
    type = ISOTYPE_ILLEGAL;
    InputStreamWrapper& input = *parts[0].handle;
    parts[0].position = -1; // the header is read straight from the stream
    const s64 length = input.Length();

    // A file too short for the magic is no image rather than a read error.
    if (length >= 4) {
        u8 header[kBdv2HeaderSize];
        input.Seek(0);
        input.Read(header, 4);
        if (std::memcmp(header, "BDV2", 4) == 0) {
            flags = ISOFLAGS_BLOCKDUMP_V2;
            input.Read(header + 4, kBdv2HeaderSize - 4);
            const u32 size = ReadLe32(header + 4);
            const u32 count = ReadLe32(header + 8);
            const s32 offs = static_cast<s32>(ReadLe32(header + 12));
            // A block placed outside the readers' sector buffers would be written past them.
            if (size == 0 || offs < 0 || static_cast<u64>(offs) + size > IsoSectorBufferSize)
                throw Exception::BadStream(input.GetStreamName())
                    .SetDiagMsg(wxString::Format(
                        L"Bad block dump header: block size %u at block offset %d.", size, offs));
            blockSize = size;
            blocks = count;
            blockOffset = offs;
            if (!readIndex) return true;
            BuildDumpIndex();
            return ProbeCd001();
        }
    }

    if (length < 32768) return false;

    blocks = 16; // block 16 passes the range check
    for (const IsoLayout& layout : kLayouts)
        if (TryLayout(layout.blockSize, layout.offset, layout.blockOffset)) return true;

    blockSize = 2448;
    offset = 0;
    blockOffset = 0;
    type = ISOTYPE_AUDIO;
    return true;
}

bool isoFile::TryLayout(u32 size, s32 offs, s32 blockOffs) {
    blockSize = size;
    offset = offs;
    blockOffset = blockOffs;
    return ProbeCd001();
}

bool isoFile::ProbeCd001() {
    u8 buffer[IsoSectorBufferSize] = {};
    ReadBlockChecked(buffer, 16);
    if (std::memcmp(buffer + 25, "CD001", 5) != 0) return false;
    const u32 rootLength = buffer[190] | (buffer[191] << 8);
    type = rootLength == 2048 ? ISOTYPE_CD : ISOTYPE_DVD;
    return true;
}

void isoFile::FindParts() {
    const wxFileName name(filename);
    const wxString ext = name.GetExt();
    if (ext.IsEmpty()) return;

    const wxChar c = wxTolower(ext[0]);
    const u32 start = (ext.length() == 3 && ext.Mid(1) == L"00") ? 1 : 0;

    for (u32 i = start; i < MaxParts && partCount < MaxParts; ++i) {
        wxFileName candidate(name);
        candidate.SetExt(wxString::Format(L"%c%02u", c, i));
        const wxString path = candidate.GetFullPath();
        if (!candidate.FileExists()) break;

        if (partCount == 1 && IsDevelLogEnabled())
            DiagConsole.WriteLineColored(Color_Blue, L"isoFile: multi-part %s detected...",
                                         ext.Upper().wc_str());

        IsoFilePart& part = parts[partCount];
        OpenPart(partCount, path);
        const u64 count = static_cast<u64>(part.handle->Length()) / blockSize;
        if (count > 0xFFFFFFFFull - blocks)
            throw Exception::BadStream(path).SetDiagMsg(L"The image holds too many blocks.");
        part.firstBlock = blocks;
        part.lastBlock = blocks + static_cast<u32>(count) - 1;
        blocks += static_cast<u32>(count);
        if (IsDevelLogEnabled())
            DiagConsole.WriteLineColored(Color_Blue, L"\tblocks %u - %u in: %s", part.firstBlock,
                                         part.lastBlock, path.wc_str());
        ++partCount;
    }
}

void isoFile::BuildDumpIndex() {
    InputStreamWrapper& input = *parts[0].handle;
    parts[0].position = -1; // the records are read straight from the stream
    const s64 length = input.Length();
    const u64 stride = static_cast<u64>(blockSize) + 4;
    const u64 count = length > kBdv2HeaderSize ? (length - kBdv2HeaderSize) / stride : 0;
    // A crafted length would otherwise take an index larger than the address space.
    if (count > kMaxDumpRecords)
        throw Exception::BadStream(input.GetStreamName())
            .SetDiagMsg(wxString::Format(L"The block dump holds too many records (%llu).",
                                         static_cast<unsigned long long>(count)));

    dumpIndex.clear();
    dumpIndex.reserve(static_cast<size_t>(count));
    // The records are read in runs of whole records: one seek per record would refill the
    // stream's buffer for every 4 bytes taken, many seconds for a DVD's worth.
    const u64 perRun = std::max<u64>(1, kIndexRunBytes / stride);
    std::vector<u8> run(static_cast<size_t>(std::min(perRun, std::max<u64>(count, 1)) * stride));
    input.Seek(kBdv2HeaderSize);
    for (u64 first = 0; first < count; first += perRun) {
        const u64 n = std::min(perRun, count - first);
        input.Read(run.data(), static_cast<size_t>(n * stride));
        for (u64 i = 0; i < n; ++i)
            dumpIndex.emplace_back(ReadLe32(&run[static_cast<size_t>(i * stride)]),
                                   static_cast<u32>(first + i));
    }
    dumpIndexCount = static_cast<s32>(count);
    // Stable, so that the first record of a sector stays ahead of its repeats.
    std::stable_sort(dumpIndex.begin(), dumpIndex.end(),
                     [](const std::pair<u32, u32>& a, const std::pair<u32, u32>& b) {
                         return a.first < b.first;
                     });
    dumpIndex.erase(std::unique(dumpIndex.begin(), dumpIndex.end(),
                                [](const std::pair<u32, u32>& a, const std::pair<u32, u32>& b) {
                                    return a.first == b.first;
                                }),
                    dumpIndex.end());
}

void isoFile::ReadBlockChecked(u8* buffer, u32 sector) {
    if (sector > blocks) {
        MainConsole.WriteError(L"isoFile error: Block index is past the end of file! (%u > %u).",
                               sector, blocks);
        return;
    }

    if (flags & ISOFLAGS_BLOCKDUMP_V2)
        ReadDumpBlock(buffer, sector);
    else
        ReadPartBlock(sector, buffer);

    if (type == ISOTYPE_CD) {
        const u32 lsn = sector + 150;
        buffer[12] = ToBcd(lsn / 4500);
        buffer[13] = ToBcd((lsn / 75) % 60);
        buffer[14] = ToBcd(lsn % 75);
        buffer[15] = 2;
    }
}

void isoFile::ReadPartBlock(u32 sector, u8* buffer) {
    u32 index = 0;
    while (index + 1 < partCount && parts[index].lastBlock < sector)
        ++index;
    IsoFilePart& part = parts[index];

    std::memset(buffer, 0, blockOffset);
    const s64 position =
        static_cast<s64>(sector - part.firstBlock) * blockSize + static_cast<s64>(offset);
    ReadFromPart(part, position, buffer + blockOffset, blockSize);
}

void isoFile::ReadFromPart(IsoFilePart& part, s64 position, u8* dest, u32 size) {
    // An image missing its first bytes puts block 0 before the file's start: what exists
    // is read and the missing bytes are zeros, never a seek to a negative position.
    // Sector 0 passes the range check of a closed image, whose parts have no stream.
    if (!part.handle)
        throw Exception::BadStream(filename).SetDiagMsg(L"The disc image is not open.");
    if (position < 0) {
        const u32 missing = static_cast<u32>(std::min<s64>(-position, size));
        std::memset(dest, 0, missing);
        dest += missing;
        size -= missing;
        position = 0;
        if (size == 0) return;
    }
    // A seek drops the stream's buffer and costs the toolkit a length probe of the file:
    // a block that follows on from the last one is read on from the stream, and a jump is a
    // positional read that leaves the stream where it stands. The stream is moved only when
    // a run starts after a jump, so that the rest of the run is read on from its buffer.
    const s64 end = position + size;
    const s64 lastEnd = part.lastReadEnd;
    part.lastReadEnd = -1; // a failed read follows on from nothing
    if (position == part.position || position == lastEnd)
        ReadFromStream(part, position, dest, size);
    else
        ReadAt(part.fd, part.handle->GetStreamName(), position, dest, size);
    part.lastReadEnd = end;
}

void isoFile::ReadFromStream(IsoFilePart& part, s64 position, u8* dest, u32 size) {
    if (part.position != position) part.handle->Seek(static_cast<wxFileOffset>(position));
    // A short read or an error leaves the stream anywhere: the next read must seek.
    part.position = -1;
    part.handle->Read(dest, size);
    part.position = position + size;
}

void isoFile::ReadDumpBlock(u8* buffer, u32 sector) {
    std::memset(buffer, 0, blockOffset);
    const auto found = std::lower_bound(
        dumpIndex.begin(), dumpIndex.end(), sector,
        [](const std::pair<u32, u32>& entry, u32 key) { return entry.first < key; });
    if (found == dumpIndex.end() || found->first != sector) {
        MainConsole.WriteLine(L"Block %u not found in dump", sector);
        return;
    }
    const s64 position =
        kBdv2HeaderSize + 4 + static_cast<s64>(found->second) * (static_cast<s64>(blockSize) + 4);
    ReadFromPart(parts[0], position, buffer + blockOffset, blockSize);
}

void isoFile::CreateBlockDump(const wxString& path) {
    Close();
    filename = path;
    flags = ISOFLAGS_BLOCKDUMP_OUT;
    offset = 0;
    blockOffset = 24;
    blockSize = 2048;

    std::unique_ptr<wxFFileOutputStream> file;
    int err;
    {
        ScopedWxLogMute quiet;
        outFile.reset();
        errno = 0;
        file.reset(new wxFFileOutputStream(path, L"wb"));
        err = errno;
    }
    if (!file->IsOk()) ThrowFileOpenError(L"writing", path, err);
    outFile.reset(new OutputStreamWrapper(path, file.release()));
    MainConsole.WriteLine(L"isoFile create ok: %s ", path.wc_str());
}

void isoFile::WriteDumpHeader(u32 size, u32 count) {
    blockSize = size;
    blocks = count;
    blockOffset = 0;
    MainConsole.WriteLine(L"blockoffset = %d", blockOffset);
    MainConsole.WriteLine(L"blocksize   = %u", blockSize);
    MainConsole.WriteLine(L"blocks\t     = %u", blocks);
}

namespace BlockDump {

void WriteSector(isoFile& dump, u32 sector, const u8* buffer) {
    const s64 position = static_cast<s64>(dump.offset) + static_cast<s64>(sector) * dump.blockSize;
    if (dump.outFile) dump.outFile->Seek(static_cast<wxFileOffset>(position));
    Write(dump, buffer + dump.blockOffset, dump.blockSize);
}

void Write(isoFile& dump, const void* bytes, size_t size) {
    wxOutputStream* stream = dump.outFile ? dump.outFile->GetStream() : nullptr;
    const wxString& name = dump.outFile ? dump.outFile->GetStreamName() : dump.filename;
    if (!stream)
        throw Exception::BadStream(name).SetDiagMsg(
            wxString::Format(L"An error occurred while writing %u bytes to file", (u32)size));
    if (size == 0) return;

    errno = 0;
    stream->Write(bytes, size);
    const int err = errno;
    if (stream->GetLastError() != wxSTREAM_WRITE_ERROR && stream->LastWrite() == size) return;

    if (err == 0)
        throw Exception::BadStream(name).SetDiagMsg(
            wxString::Format(L"An error occurred while writing %u bytes to file", (u32)size));
    std::unique_ptr<Exception::BaseException> ex(Exception::StreamErrorFromErrno(err, name));
    ex->DiagMsg = wxString::Format(L"An error occurred while writing %u bytes to file: %s",
                                   (u32)size, ex->DiagMsg);
    ex->Rethrow();
}

} // namespace BlockDump
