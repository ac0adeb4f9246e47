// ISO 9660: the volume descriptors from sector 16 on (type 1 primary, 2 supplementary,
// 255 terminator), each directory a run of records of L bytes (L in the first byte) that
// never cross a sector boundary; a zero byte where a record would start pads the rest of
// the sector.

#include "IsoFS.h"

#include "CdvdAccess.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

const u32 FirstDescriptorSector = 16;
const u32 MaxDescriptors = 64;
const size_t RootRecordOffset = 156;
const size_t MinRecordLength = 34;
const size_t RecordNameOffset = 33;
const u32 MaxDirectoryLength = 1024 * 1024;

// The reader's block count; a negative one means no sectors.
u32 BlockCountOf(const SectorReader& reader) {
    const s32 blocks = reader.GetBlockCount();
    return blocks > 0 ? u32(blocks) : 0;
}

u32 ReadLe32(const u8* bytes) {
    return u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
}

// The bytes as characters of their own value, up to the first 0.
wxString ByteText(const u8* bytes, size_t count) {
    wxString text;
    for (size_t i = 0; i < count && bytes[i] != 0; ++i)
        text += wxChar(bytes[i]);
    return text;
}

} // namespace

// --------------------------------------------------------------------------------------
//  IsoFSCdvdReader
// --------------------------------------------------------------------------------------
s32 IsoFSCdvdReader::GetBlockCount() const {
    CdvdTD td = {};
    const CdvdSourceApi* source = CdvdActiveSource;
    if (!source || !source->getTD || source->getTD(0, &td) < 0) return 0;
    return s32(td.lsn);
}

bool IsoFSCdvdReader::ReadSector(u8* buffer, u32 sector) {
    return cdvdReadSector(buffer, sector, CdvdMode_2048) >= 0;
}

// --------------------------------------------------------------------------------------
//  IsoDirectoryEntry
// --------------------------------------------------------------------------------------
IsoDirectoryEntry::IsoDirectoryEntry(const u8* record, size_t size) {
    year = s32(record[18]) + 1900;
    month = record[19];
    day = record[20];
    hour = record[21];
    minute = record[22];
    second = record[23];
    gmtOffset = record[24];
    extent = ReadLe32(record + 2);
    length = ReadLe32(record + 10);
    flags = record[25];

    // A caller that did not check the identifier against the record gets it cut short
    // rather than bytes from beyond the record.
    const size_t nameLength =
        std::min(size_t(record[32]), size > RecordNameOffset ? size - RecordNameOffset : 0);
    const u8* chars = record + 33;
    if (nameLength == 0) {
        name.clear();
    } else if (nameLength == 1) {
        if (chars[0] == 0)
            name = L".";
        else if (chars[0] == 1)
            name = L"..";
        else
            name = wxChar(chars[0]);
    } else {
        name.clear();
        for (size_t i = 0; i < nameLength; ++i)
            name += wxChar(chars[i]);
    }
}

// --------------------------------------------------------------------------------------
//  IsoFSDirectory
// --------------------------------------------------------------------------------------
IsoFSDirectory::IsoFSDirectory(SectorReader& reader) : m_reader(reader) {
    m_fsType = 1;
    bool havePrimary = false;
    IsoDirectoryEntry root;
    u8 sector[IsoSectorSize];

    // The scan stops at a failed read, at the end of the image and after 64 descriptors:
    // an image without a terminator neither hangs the scan nor feeds it stale bytes.
    const u32 blocks = BlockCountOf(reader);
    for (u32 i = FirstDescriptorSector; i < blocks && i < FirstDescriptorSector + MaxDescriptors;
         ++i) {
        if (!reader.ReadSector(sector, i)) {
            MainConsole.WriteError(
                L"(IsoFS) Could not read the partition descriptor at block 0x%x.", i);
            break;
        }
        if (std::memcmp(sector + 1, "CD001", 5) != 0) {
            MainConsole.WriteError(
                L"(IsoFS) Invalid partition descriptor encountered at block 0x%x: '%s'", i,
                ByteText(sector + 1, 5).wc_str());
            break;
        }
        const u8 type = sector[0];
        if (type == 0) {
            MainConsole.WriteLineColored(Color_Green, L"(IsoFS) Block 0x%x: Boot partition info.",
                                         i);
        } else if (type == 1) {
            MainConsole.WriteLine(L"(IsoFS) Block 0x%x: Primary partition info.", i);
            root = IsoDirectoryEntry(sector + RootRecordOffset, IsoSectorSize - RootRecordOffset);
            havePrimary = true;
        } else if (type == 2) {
            MainConsole.WriteLineColored(Color_Green,
                                         L"(IsoFS) Block 0x%x: Extended partition info.", i);
            m_fsType = 2;
        } else if (type == 255) {
            break;
        } else {
            MainConsole.WriteError(
                L"(IsoFS) Unknown partition type ID=%d, encountered at block 0x%x", int(type), i);
        }
    }

    if (!havePrimary)
        throw Exception::FileNotFound(L"IsoFileSystem")
            .SetDiagMsg(L"IsoFS could not find the root directory on the ISO image.");

    if (IsDevelLogEnabled())
        DiagConsole.WriteLine(L"(IsoFS) Filesystem is %s", FsName(m_fsType).wc_str());
    Init(root);
}

IsoFSDirectory::IsoFSDirectory(SectorReader& reader, const IsoDirectoryEntry& entry)
    : m_reader(reader) {
    Init(entry);
}

wxString IsoFSDirectory::FsName(int code) {
    switch (code) {
    case 1:
        return L"ISO9660";
    case 2:
        return L"Joliet";
    }
    return wxString::Format(L"Unrecognized Code (0x%x)", code);
}

void IsoFSDirectory::Init(const IsoDirectoryEntry& directoryEntry) {
    m_files.clear();
    // A crafted length would have the whole image read as one directory.
    if (directoryEntry.length > MaxDirectoryLength)
        throw Exception::BadStream(directoryEntry.name)
            .SetDiagMsg(wxString::Format(
                L"IsoFS refused the directory at sector 0x%x: %u bytes is over the 1 MB limit.",
                directoryEntry.extent, directoryEntry.length));

    IsoFSFile dataStream(m_reader, directoryEntry);
    const u32 length = directoryEntry.length;
    u8 record[256];
    while (dataStream.GetPosition() < length) {
        const u32 at = dataStream.GetPosition();
        const u32 left = length - at;
        record[0] = dataStream.ReadByte();
        const u32 recordLength = record[0];
        if (recordLength == 0) {
            // Records never cross a sector: a zero pads the rest of this sector and the
            // records go on in the next one, which must not be lost.
            dataStream.Seek((at / IsoSectorSize + 1) * IsoSectorSize);
            continue;
        }
        // A record is parsed only when it lies wholly inside the directory and holds its
        // identifier; anything else ends the directory rather than reading beyond it.
        if (recordLength < MinRecordLength || recordLength > left) {
            MainConsole.WriteError(L"(IsoFS) Invalid directory record of %u bytes at byte %u of "
                                   L"the directory at sector 0x%x (%u bytes left).",
                                   recordLength, at, directoryEntry.extent, left);
            break;
        }
        dataStream.Read(record + 1, s32(recordLength) - 1);
        if (RecordNameOffset + record[32] > recordLength) {
            MainConsole.WriteError(L"(IsoFS) Invalid directory record at byte %u of the "
                                   L"directory at sector 0x%x: its name of %u bytes runs past "
                                   L"its %u bytes.",
                                   at, directoryEntry.extent, u32(record[32]), recordLength);
            break;
        }
        m_files.push_back(IsoDirectoryEntry(record, recordLength));
    }
}

int IsoFSDirectory::IndexOf(const wxString& name) const {
    for (size_t i = 0; i < m_files.size(); ++i)
        if (m_files[i].name == name) return int(i);
    throw Exception::FileNotFound(name);
}

const IsoDirectoryEntry& IsoFSDirectory::GetEntry(const wxString& name) const {
    return EntryAt(IndexOf(name));
}

const IsoDirectoryEntry& IsoFSDirectory::EntryAt(int index) const {
    return m_files.at(size_t(index));
}

IsoDirectoryEntry IsoFSDirectory::FindFile(const wxString& path) const {
    // DOS path rules: a device or drive part ends at the first ":"; both separators split.
    wxString rest = path;
    const int colon = rest.Find(L':');
    if (colon != wxNOT_FOUND) rest = rest.Mid(size_t(colon) + 1);

    std::vector<wxString> folders;
    wxString component;
    for (wxChar c : rest) {
        if (c == L'\\' || c == L'/') {
            if (!component.empty()) folders.push_back(component);
            component.clear();
        } else {
            component += c;
        }
    }
    const wxString fileName = component;

    const IsoFSDirectory* dir = this;
    std::unique_ptr<IsoFSDirectory> current;
    IsoDirectoryEntry folderEntry;
    for (const wxString& folder : folders) {
        folderEntry = dir->GetEntry(folder);
        if (!folderEntry.IsDir()) throw Exception::FileNotFound(path);
        current.reset(new IsoFSDirectory(m_reader, folderEntry));
        dir = current.get();
    }

    if (!fileName.empty()) return dir->GetEntry(fileName);
    return folderEntry;
}

// --------------------------------------------------------------------------------------
//  IsoFSFile
// --------------------------------------------------------------------------------------
IsoFSFile::IsoFSFile(SectorReader& reader, const IsoDirectoryEntry& entry)
    : m_reader(reader), m_fileEntry(entry) {
    Reset();
}

IsoFSFile::IsoFSFile(const IsoFSDirectory& dir, const wxString& path)
    : m_reader(dir.GetReader()), m_fileEntry(dir.FindFile(path)) {
    Reset();
}

IsoFSFile::IsoFSFile(SectorReader& reader, const wxString& path)
    : m_reader(reader), m_fileEntry(IsoFSDirectory(reader).FindFile(path)) {
    Reset();
}

void IsoFSFile::LoadSector(u32 sector) {
    // A sector beyond the image or a failed read is an error: the buffer would otherwise
    // hand out whatever the previous sector left in it.
    const u32 blocks = BlockCountOf(m_reader);
    if (sector >= blocks || !m_reader.ReadSector(m_sectorBuffer, sector))
        throw Exception::BadStream(m_fileEntry.name)
            .SetDiagMsg(wxString::Format(
                L"IsoFS could not read sector 0x%x (the image has 0x%x sectors).", sector, blocks));
}

void IsoFSFile::Reset() {
    m_currentSector = m_fileEntry.extent;
    m_curOffset = 0;
    m_sectorOffset = 0;
    m_maxOffset = m_fileEntry.length;
    if (m_maxOffset != 0) LoadSector(m_currentSector);
}

void IsoFSFile::NextSectorIfNeeded() {
    if (m_sectorOffset >= s32(IsoSectorSize)) {
        ++m_currentSector;
        LoadSector(m_currentSector);
        m_sectorOffset -= s32(IsoSectorSize);
    }
}

u8 IsoFSFile::ReadByte() {
    if (m_curOffset >= m_maxOffset) throw Exception::EndOfStream(m_fileEntry.name);
    NextSectorIfNeeded();
    ++m_curOffset;
    return m_sectorBuffer[m_sectorOffset++];
}

s32 IsoFSFile::Read(void* dest, s32 count) {
    if (count <= 0 || m_curOffset >= m_maxOffset) return 0;
    const u32 wanted = std::min(u32(count), m_maxOffset - m_curOffset);
    u8* out = static_cast<u8*>(dest);
    u32 done = 0;
    // Sectors are loaded only while the file's own bytes are wanted: a read at the end never
    // touches the sector after the file.
    while (done < wanted) {
        NextSectorIfNeeded();
        const u32 piece = std::min(IsoSectorSize - u32(m_sectorOffset), wanted - done);
        std::memcpy(out + done, m_sectorBuffer + m_sectorOffset, piece);
        m_sectorOffset += s32(piece);
        m_curOffset += piece;
        done += piece;
    }
    return s32(done);
}

std::string IsoFSFile::ReadLine() {
    std::string line;
    line.reserve(512);
    while (m_curOffset < m_maxOffset) {
        const u8 b = ReadByte();
        if (b == 0 || b == '\n' || b == '\r') break;
        line += char(b);
    }
    return line;
}

void IsoFSFile::Seek(u32 position) {
    position = std::min(position, m_maxOffset);
    if (position == 0) {
        Reset();
        return;
    }
    m_curOffset = position;
    if (position % IsoSectorSize == 0) {
        // At a sector's end: the next read loads the following sector, if it needs one.
        m_currentSector = m_fileEntry.extent + position / IsoSectorSize - 1;
        m_sectorOffset = s32(IsoSectorSize);
    } else {
        m_currentSector = m_fileEntry.extent + position / IsoSectorSize;
        m_sectorOffset = s32(position % IsoSectorSize);
        LoadSector(m_currentSector);
    }
}
