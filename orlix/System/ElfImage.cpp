// ELF loading and the disc's boot file.

#include "ElfImage.h"

#include "CdvdAccess.h"
#include "System/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StreamWrappers.h"
#include "Utilities/StringHelpers.h"

#include <wx/wfstream.h>

#include <algorithm>
#include <cstring>

namespace {

// Both tables are walked with these sizes, whatever entry size the file's own header states.
const u16 StandardSectionHeaderSize = sizeof(ElfSectionHeader);
const u16 StandardProgramHeaderSize = sizeof(ElfProgramHeader);

// Never returns. The diagnostic text tells the cases apart, while the user sees the same
// translated message for each of them.
[[noreturn]] void ThrowBadElfSize(const wxString& name, const wxChar* diag) {
    wxString user =
        LookupTranslation(L"Cannot load ELF binary image.  The file may be corrupt or incomplete.");
    user += L"\n\n";
    user += LookupTranslation(L"If loading from an ISO image, this error may be caused by an "
                              L"unsupported ISO image type or bug in ORLIX ISO image support.");
    throw Exception::BadStream(name).SetDiagMsg(diag).SetUserMsg(user);
}

// Runs before any buffer is allocated, since the size is later cast to narrower types. A caller
// reports a missing file as -1, which has to be tested before the general case of zero or less to
// get its own message.
void CheckElfSize(const wxString& name, s64 size) {
    // The limit is what a 32-bit process can hold in one buffer; the text says so.
    if (size > ElfMaxFileSize) ThrowBadElfSize(name, L"Illegal ELF file size: 256MB or larger!");
    if (size == -1) ThrowBadElfSize(name, L"ELF file does not exist!");
    if (size <= 0) ThrowBadElfSize(name, L"Unexpected end of ELF file.");
}

// Returns nullptr for a type without a name here, and DumpHeader then prints the number in hex.
const wxChar* ElfTypeName(u16 type) {
    switch (type) {
    case 0:
        return L"no file type";
    case 1:
        return L"relocatable";
    case 2:
        return L"executable";
    default:
        return nullptr;
    }
}

// Follows the same nullptr rule as ElfTypeName; the numbering has a gap at 6, which falls into the
// default case.
const wxChar* ElfMachineName(u16 machine) {
    switch (machine) {
    case 1:
        return L"AT&T WE 32100";
    case 2:
        return L"SPARC";
    case 3:
        return L"Intel 80386";
    case 4:
        return L"Motorola 68000";
    case 5:
        return L"Motorola 88000";
    case 7:
        return L"Intel 80860";
    case 8:
        return L"mips_rs3000";
    default:
        return nullptr;
    }
}

} // namespace

// The header starts zeroed, which ParseHeader relies on for short files. The order of the steps is
// fixed: check the size, fill m_data, then parse it.
ElfImage::ElfImage(const wxString& srcfile, s64 fileSize)
    : m_data(L"ELF headers"), m_header(), m_filename(srcfile) {
    CheckElfSize(m_filename, fileSize);
    ReadHostFile(fileSize);
    ParseHeader();
}

// Takes the image from an open disc file; the FromDisc tag selects this overload. The file is read
// in a single call from its current position.
ElfImage::ElfImage(FromDisc, DiscFile& file, const wxString& name, s64 fileSize)
    : m_data(L"ELF headers"), m_header(), m_filename(name) {
    CheckElfSize(m_filename, fileSize);
    m_data.ExactAlloc(static_cast<int>(fileSize));
    // Fewer bytes than announced means a truncated file, so construction fails before the header
    // is parsed.
    if (file.Read(m_data.GetPtr(), static_cast<u32>(fileSize)) != static_cast<u32>(fileSize))
        throw Exception::EndOfStream(m_filename);
    ParseHeader();
}

ElfImage::~ElfImage() = default;

// The caller owns the returned image. Failures arrive as exceptions from the constructor, not as a
// null pointer.
std::unique_ptr<ElfImage> ElfImage::ElfImageFromDisc(DiscFile& file, const wxString& name,
                                                     s64 fileSize) {
    return std::unique_ptr<ElfImage>(new ElfImage(FromDisc(), file, name, fileSize));
}

// Reads exactly the size the caller gave and does not measure the file again.
void ElfImage::ReadHostFile(s64 fileSize) {
    std::unique_ptr<wxFFileInputStream> file;
    {
        ScopedWxLogMute quiet; // the failure is reported through the exception
        file.reset(new wxFFileInputStream(m_filename, L"rb"));
    }
    if (!file->IsOk())
        throw Exception::FileNotFound(m_filename)
            .SetDiagMsg(L"The file could not be opened for reading.");
    // release() gives up the unique_ptr's hold on the stream, so from here on this function no
    // longer deletes it through that pointer.
    InputStreamWrapper stream(m_filename, file.release());
    m_data.ExactAlloc(static_cast<int>(fileSize));
    stream.Read(m_data.GetPtr(), static_cast<size_t>(fileSize));
}

// Despite its name this is a plain XOR of the image's 32-bit words, so the order of the words does
// not matter and two equal words cancel out. Up to three trailing bytes are left out: a 10-byte
// image counts as two words.
u32 ElfImage::ComputeCrc() const {
    const u8* bytes = m_data.GetPtr();
    const u32 words = GetSize() / 4;
    u32 crc = 0;
    for (u32 i = 0; i < words; ++i) {
        u32 word;
        // Copied instead of read through a cast pointer, which avoids any alignment or aliasing
        // assumption about the buffer.
        std::memcpy(&word, bytes + i * 4, 4);
        crc ^= word;
    }
    return crc;
}

// 64-bit: offset and count come from the file and may add up past 4 GB.
bool ElfImage::TableFits(u32 offset, u32 count, u32 entrySize) const {
    // With offset 0xFFFFFFF0, one entry and a size of 32, the sum is 0x100000010 and is refused;
    // in 32 bits it would wrap to 0x10 and seem to fit.
    return static_cast<u64>(offset) + static_cast<u64>(count) * entrySize <= GetSize();
}

// The tables are read as arrays of standard-size entries; one that does not lie wholly
// inside the image would be read past its end, so it counts as absent.
bool ElfImage::CheckTable(const char* kind, u32 offset, u32 count, u32 entrySize) const {
    // An image without such a table is normal, so this case is not logged.
    if (count == 0) return false;
    if (TableFits(offset, count, entrySize)) return true;
    MainConsole.WriteError("(ELF) %s header table lies outside the file (offset 0x%08X, %u "
                           "entries); ignored",
                           kind, offset, count);
    return false;
}

void ElfImage::ParseHeader() {
    MainConsole.WriteLine("Initializing Elf: %d bytes", static_cast<int>(GetSize()));

    // A file shorter than the header keeps the missing fields at 0 instead of reading
    // past the image.
    std::memcpy(&m_header, m_data.GetPtr(), std::min<u32>(GetSize(), sizeof(m_header)));
    if (GetSize() < sizeof(m_header))
        MainConsole.WriteError("(ELF) File is shorter than the ELF header (%u bytes)", GetSize());

    // These two flags are what GetProgramHeader and GetSectionHeader rely on later, so they must
    // be set after the header is copied. If the file ends before a count field, that count is
    // still 0 and the table is absent.
    m_hasProgramHeaders =
        CheckTable("Program", m_header.e_phoff, m_header.e_phnum, StandardProgramHeaderSize);
    m_hasSectionHeaders =
        CheckTable("Section", m_header.e_shoff, m_header.e_shnum, StandardSectionHeaderSize);

    // With no entries the stated entry size has no meaning, so it is compared only when the count
    // is not zero. A mismatch is reported but does not stop loading.
    if (m_header.e_shnum != 0 && m_header.e_shentsize != StandardSectionHeaderSize)
        MainConsole.WriteError("(ELF) Size of section headers is not standard");
    if (m_header.e_phnum != 0 && m_header.e_phentsize != StandardProgramHeaderSize)
        MainConsole.WriteError("(ELF) Size of program headers is not standard");

    // The dump only logs, so it is skipped entirely while the ELF log source is inactive.
    if (SysConsole.ELF.IsActive()) DumpHeader();
}

void ElfImage::DumpHeader() const {
    const ConsoleLogSource& log = SysConsole.ELF;
    const ElfHeader& h = m_header;

    if (const wxChar* type = ElfTypeName(h.e_type))
        log.WriteLineWide(L"type:      %s", type);
    else
        log.WriteLine("type:      unknown = %x", h.e_type);
    if (const wxChar* machine = ElfMachineName(h.e_machine))
        log.WriteLineWide(L"machine:  %s", machine);
    else
        log.WriteLine("machine:  unknown = %x", h.e_machine);

    log.WriteLine("version:   %d", static_cast<int>(h.e_version));
    log.WriteLine("entry:\t    %08x", h.e_entry);
    log.WriteLine("flags:     %08x", h.e_flags);
    log.WriteLine("eh size:   %08x", h.e_ehsize);
    log.WriteLine("ph off:    %08x", h.e_phoff);
    log.WriteLine("ph entsiz: %08x", h.e_phentsize);
    log.WriteLine("ph num:    %08x", h.e_phnum);
    log.WriteLine("sh off:    %08x", h.e_shoff);
    log.WriteLine("sh entsiz: %08x", h.e_shentsize);
    log.WriteLine("sh num:    %08x", h.e_shnum);
    log.WriteLine("sh strndx: %08x", h.e_shstrndx);
    log.WriteLine("%s", "");
}

// Returns false and leaves dest untouched when the table is absent or the index is too high. No
// further bounds check is needed, because ParseHeader has tested the whole table against the image
// size.
bool ElfImage::GetProgramHeader(u32 index, ElfProgramHeader& dest) const {
    if (!m_hasProgramHeaders || index >= m_header.e_phnum) return false;
    // The table offset comes from the file and need not be aligned, hence the byte copy into dest.
    std::memcpy(&dest, GetData() + m_header.e_phoff + index * sizeof(dest), sizeof(dest));
    return true;
}

// Works like GetProgramHeader, over the section table and its own flag.
bool ElfImage::GetSectionHeader(u32 index, ElfSectionHeader& dest) const {
    if (!m_hasSectionHeaders || index >= m_header.e_shnum) return false;
    std::memcpy(&dest, GetData() + m_header.e_shoff + index * sizeof(dest), sizeof(dest));
    return true;
}

// An entry size of 1 makes the file size count as bytes. The pointer leads into this object's
// buffer, so it must not outlive the image; nullptr means that the segment runs past the end of
// the file.
const u8* ElfImage::GetSegmentData(const ElfProgramHeader& header) const {
    if (!TableFits(header.p_offset, header.p_filesz, 1)) return nullptr;
    return GetData() + header.p_offset;
}

// --------------------------------------------------------------------------------------
//  GetElfName
// --------------------------------------------------------------------------------------

namespace {

// Collects what the lines of SYSTEM.CNF reveal; bootName stays empty until a boot line is met.
struct SystemCnfScan {
    wxString bootName;
    int result = ElfDisc_None;
};

// Handles one line and changes scan only for a boot entry. Name and disc type are set together, so
// if several boot lines occur the last one decides both.
void ScanSystemCnfLine(const wxString& line, SystemCnfScan& scan) {
    wxString key, value;
    if (!ParseKeyValueLine(line, key, value)) return;
    // Blank lines are passed over without the warning that a key lacking a value gets below.
    if (key.empty() && value.empty()) return;
    if (value.empty()) {
        MainConsole.WriteWarning("(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:");
        MainConsole.WithExtraIndent(1).WriteLine(line);
        return;
    }
    // Keys must match exactly, including case. BOOT2 marks a PS2 disc and BOOT a PS1 disc; VMODE
    // and VER are only logged.
    if (key == L"BOOT2") {
        scan.bootName = value;
        MainConsole.WriteLineColored(Color_StrongBlue,
                                     L"(SYSTEM.CNF) Detected PS2 Disc = " + value);
        scan.result = ElfDisc_Ps2;
    } else if (key == L"BOOT") {
        scan.bootName = value;
        MainConsole.WriteLineColored(Color_StrongBlue,
                                     L"(SYSTEM.CNF) Detected PSX/PSone Disc = " + value);
        scan.result = ElfDisc_Ps1;
    } else if (key == L"VMODE") {
        MainConsole.WriteLineColored(Color_Blue, L"(SYSTEM.CNF) Disc region type = " + value);
    } else if (key == L"VER") {
        MainConsole.WriteLineColored(Color_Blue, L"(SYSTEM.CNF) Software version = " + value);
    }
}

} // namespace

// Returns one of the ElfDisc_ codes and writes name only when a boot entry was found, so on
// ElfDisc_None the caller's string is unchanged.
int GetElfName(wxString& name) {
    try {
        std::unique_ptr<DiscFile> file;
        try {
            file = cdvdOpenDiscFile(L"SYSTEM.CNF;1");
        } catch (Exception::FileNotFound&) {
            // A disc without SYSTEM.CNF is an expected case and is answered quietly, unlike the
            // stream errors logged by the outer handler.
            return ElfDisc_None;
        }
        if (!file || file->GetSize() == 0) return ElfDisc_None;

        SystemCnfScan scan;
        while (!file->IsEof())
            ScanSystemCnfLine(FromUTF8(file->ReadLine().c_str()), scan);

        // The file exists but has no boot entry, so it does not describe a bootable game disc.
        if (scan.bootName.empty()) {
            MainConsole.WriteError("(GetElfName) Disc image is *not* a Playstation or PS2 game!");
            return ElfDisc_None;
        }
        name = scan.bootName;
        return scan.result;
    } catch (Exception::BadStream& ex) {
        // A read error part way through drops whatever was scanned so far, because name is
        // assigned only after the last line. Exceptions of unrelated types pass on to the caller.
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
        return ElfDisc_None;
    }
}
