#pragma once

// Game executables: an ELF read whole into memory, its header checked and described, and
// the 32-bit XOR CRC of the file that names the game in savestate, patch and cheat file
// names. On a disc the ELF to boot is named by the "BOOT2" line of "SYSTEM.CNF;1", which
// GetElfName reads.
//
// The file is outside input: every table and segment is reached through the checked
// accessors below, which never read past the image.

#include "Utilities/Dependencies.h"
#include "Utilities/SafeArray.h"

#include <wx/string.h>

#include <memory>

class DiscFile;

// ELF32 little-endian records as they lie in the file.
struct ElfHeader {
    u8 e_ident[16];
    u16 e_type;
    u16 e_machine;
    u32 e_version;
    u32 e_entry;
    u32 e_phoff;
    u32 e_shoff;
    u32 e_flags;
    u16 e_ehsize;
    u16 e_phentsize;
    u16 e_phnum;
    u16 e_shentsize;
    u16 e_shnum;
    u16 e_shstrndx;
};
static_assert(sizeof(ElfHeader) == 52, "ELF32 header is 52 bytes");

struct ElfProgramHeader {
    u32 p_type;
    u32 p_offset;
    u32 p_vaddr;
    u32 p_paddr;
    u32 p_filesz;
    u32 p_memsz;
    u32 p_flags;
    u32 p_align;
};
static_assert(sizeof(ElfProgramHeader) == 32, "ELF32 program header is 32 bytes");

struct ElfSectionHeader {
    u32 sh_name;
    u32 sh_type;
    u32 sh_flags;
    u32 sh_addr;
    u32 sh_offset;
    u32 sh_size;
    u32 sh_link;
    u32 sh_info;
    u32 sh_addralign;
    u32 sh_entsize;
};
static_assert(sizeof(ElfSectionHeader) == 40, "ELF32 section header is 40 bytes");

// The largest ELF accepted: a bigger buffer cannot be had in this 32-bit process.
static const s64 ElfMaxFileSize = 0x0FFFFFFF;

class ElfImage {
public:
    // Checks the size, reads the host file whole and parses its header. fileSize is the
    // host's answer for the file (-1 when it does not exist). Throws Exception::BadStream
    // for a size out of range, Exception::FileNotFound when the file cannot be opened and
    // Exception::EndOfStream when it holds fewer bytes.
    ElfImage(const wxString& srcfile, s64 fileSize);
    virtual ~ElfImage();

    // The same from a file of the disc; the name is used in errors.
    static std::unique_ptr<ElfImage> ElfImageFromDisc(DiscFile& file, const wxString& name,
                                                      s64 fileSize);

    // XOR of the image's whole 32-bit little-endian words; 0 below 4 bytes.
    u32 ComputeCrc() const;

    const wxString& GetName() const { return m_filename; }
    u32 GetSize() const { return static_cast<u32>(m_data.GetSize()); }
    const u8* GetData() const { return m_data.GetPtr(); }

    // The header; fields a file too short to hold them lacks read as 0.
    const ElfHeader& GetHeader() const { return m_header; }

    // Whether the table exists: a non-zero count and the whole table inside the image.
    bool HasProgramHeaders() const { return m_hasProgramHeaders; }
    bool HasSectionHeaders() const { return m_hasSectionHeaders; }
    // Copies entry `index` of the table; false when there is no such entry.
    bool GetProgramHeader(u32 index, ElfProgramHeader& dest) const;
    bool GetSectionHeader(u32 index, ElfSectionHeader& dest) const;
    // The segment's file bytes (p_filesz of them at p_offset); null when they do not lie
    // inside the image.
    const u8* GetSegmentData(const ElfProgramHeader& header) const;

private:
    struct FromDisc {};
    ElfImage(FromDisc, DiscFile& file, const wxString& name, s64 fileSize);

    void ReadHostFile(s64 fileSize);
    void ParseHeader();
    bool TableFits(u32 offset, u32 count, u32 entrySize) const;
    bool CheckTable(const char* kind, u32 offset, u32 count, u32 entrySize) const;
    void DumpHeader() const;

    SafeArray<u8> m_data;
    ElfHeader m_header;
    bool m_hasProgramHeaders = false;
    bool m_hasSectionHeaders = false;
    wxString m_filename;
};

// What GetElfName found.
enum ElfDiscType {
    ElfDisc_None = 0, // no boot file (or SYSTEM.CNF could not be read)
    ElfDisc_Ps1 = 1,  // "BOOT" line
    ElfDisc_Ps2 = 2,  // "BOOT2" line
};

// Reads "SYSTEM.CNF;1" of the current disc and puts the boot file's name into `name`.
// Never throws; errors are logged and give ElfDisc_None.
int GetElfName(wxString& name);
