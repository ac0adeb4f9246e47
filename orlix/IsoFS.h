#pragma once

// The disc's ISO 9660 file system, read by the host side (disc identification, the boot
// file, ELFs on the disc): volume descriptors from sector 16 on, one directory's records
// in memory at a time, files read sequentially through a one-sector buffer. Sectors come
// from a SectorReader: the active disc source, or an image file in tests.
//
// A disc is outside input: a crafted record, length or extent ends in an error line or an
// Exception::BadStream naming the sector, never in an overrun, a hang or stale bytes.
//
// Thread use: none of its own; an object is built, used and destroyed by one thread.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

#include <string>
#include <vector>

static const u32 IsoSectorSize = 2048;

// A source of 2048-byte sectors. The slot order (block count, read, destructor) is the
// table a source implements.
class SectorReader {
public:
    virtual s32 GetBlockCount() const = 0;
    // Fills the 2048-byte buffer; false when the sector could not be read.
    virtual bool ReadSector(u8* buffer, u32 sector) = 0;
    virtual ~SectorReader() = default;
};

// Sectors of the active disc source, read in mode 3 (2048 bytes of user data) and recorded
// in the block dump as every other read is.
class IsoFSCdvdReader : public SectorReader {
public:
    // The start sector that the source gives for track 0 (the disc's size).
    s32 GetBlockCount() const override;
    bool ReadSector(u8* buffer, u32 sector) override;
};

// One parsed directory record.
struct IsoDirectoryEntry {
    s32 year = 0;
    u8 month = 0, day = 0, hour = 0, minute = 0, second = 0;
    u8 gmtOffset = 0;
    u32 extent = 0; // first sector of the file or directory
    u32 length = 0; // data length in bytes
    s32 flags = 0;  // bit 1: directory
    // The identifier, one character per byte, the version suffix (";1") kept.
    wxString name;

    IsoDirectoryEntry() = default;
    // Parses a record of `size` bytes (size >= 33 + the identifier's length).
    IsoDirectoryEntry(const u8* record, size_t size);

    bool IsDir() const { return (flags & 2) != 0; }
};

class IsoFSDirectory {
public:
    // The root directory from the volume descriptors; throws Exception::FileNotFound
    // ("IsoFileSystem") when there is no primary volume descriptor.
    explicit IsoFSDirectory(SectorReader& reader);
    // The directory an entry describes.
    IsoFSDirectory(SectorReader& reader, const IsoDirectoryEntry& entry);
    virtual ~IsoFSDirectory() = default;

    // "ISO9660" (1), "Joliet" (2), else "Unrecognized Code (0x%x)".
    static wxString FsName(int code);
    int GetFsType() const { return m_fsType; }
    SectorReader& GetReader() const { return m_reader; }

    // Exact, case-sensitive match; throws Exception::FileNotFound with the name.
    int IndexOf(const wxString& name) const;
    const IsoDirectoryEntry& GetEntry(const wxString& name) const;
    const IsoDirectoryEntry& EntryAt(int index) const;
    size_t GetCount() const { return m_files.size(); }
    const std::vector<IsoDirectoryEntry>& Entries() const { return m_files; }

    // Looks up a path of this directory: "\" and "/" separate folders, a device part up to
    // the first ":" ("cdrom0:") is dropped. Throws Exception::FileNotFound.
    IsoDirectoryEntry FindFile(const wxString& path) const;

protected:
    void Init(const IsoDirectoryEntry& directoryEntry);

    SectorReader& m_reader;
    std::vector<IsoDirectoryEntry> m_files;
    int m_fsType = 1;
};

class IsoFSFile {
public:
    IsoFSFile(SectorReader& reader, const IsoDirectoryEntry& entry);
    IsoFSFile(const IsoFSDirectory& dir, const wxString& path);
    IsoFSFile(SectorReader& reader, const wxString& path);
    virtual ~IsoFSFile() = default;

    // Up to `count` bytes; fewer only at the end of the file.
    s32 Read(void* dest, s32 count);
    // Throws Exception::EndOfStream at the end of the file.
    u8 ReadByte();
    // Bytes up to a 0, "\n" or "\r" (not stored) or the end of the file.
    std::string ReadLine();
    // Moves the read position (clamped to the length).
    void Seek(u32 position);
    u32 GetPosition() const { return m_curOffset; }
    bool IsEof() const { return m_curOffset == m_maxOffset; }
    u32 GetLength() const { return m_fileEntry.length; }
    const IsoDirectoryEntry& GetEntry() const { return m_fileEntry; }

protected:
    void Reset();
    void NextSectorIfNeeded();
    void LoadSector(u32 sector);

    SectorReader& m_reader;
    IsoDirectoryEntry m_fileEntry;
    u32 m_curOffset = 0; // bytes consumed
    u32 m_maxOffset = 0; // the file's length
    u32 m_currentSector = 0;
    u8 m_sectorBuffer[IsoSectorSize];
    s32 m_sectorOffset = 0; // next byte in the buffer
};
