// BIOS image loading. The image holds a ROM directory: a run of 16-byte entries (name in
// bytes 0-9, file size in bytes 12-15) starting at the entry named "RESET"; the files it
// names lie one after another from the start of the image, each rounded up to 16 bytes.
// The "ROMVER" file starts with 14 ASCII bytes: major, minor, zone, kind, yyyymmdd.

#include "BiosTools.h"

#include "MemoryTypes.h"
#include "System/Config.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StreamWrappers.h"

#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <cstdlib>
#include <limits>

// Loads the configured BIOS into the EE ROM area, and can test whether some other file is a BIOS
// at all. LoadBiosImage copies the image into guest memory, sums it into BiosChecksum, parses the
// ROM directory from that copy to fill BiosVersion and BiosDescription, then looks for the further
// ROM modules beside it. IsBiosFile runs the same parser straight over a file and leaves these
// globals alone. Problems in a stream travel as Exception::BadStream, which LoadBiosImage rethrows
// as BiosLoadFailed and IsBiosFile turns into false.
u32 BiosChecksum = 0;
u32 BiosVersion = 0;
wxString BiosDescription;

static const u32 BiosRomDirEntrySize = 16;
// Bounds the search for "RESET": 0x80000 entries of 16 bytes are 8 MB.
static const u32 BiosRomDirMaxEntries = 0x80000;
// Applied by IsBiosFile only; LoadBiosImage accepts any file that is not empty.
static const wxFileOffset BiosMinFileSize = 0x80000;

namespace {

// Filled directly from the stream, so the layout must match the file. A name that uses all 10
// bytes has no terminating zero.
struct RomDirEntry {
    char name[10];
    u16 extInfoSize;
    u32 fileSize;
};
static_assert(sizeof(RomDirEntry) == BiosRomDirEntrySize, "ROM directory entries are 16 bytes");

const wxChar* const BiosInvalidUserMsg =
    L"The selected BIOS file is not a valid PS2 BIOS.  Please re-configure.";

struct ZoneName {
    char letter;
    const wxChar* text;
};
const ZoneName BiosZones[] = {
    {'A', L"USA"},   {'C', L"China"}, {'E', L"Europe"}, {'H', L"HK"},
    {'J', L"Japan"}, {'P', L"Free"},  {'T', L"T10K"},   {'X', L"Test"},
};

// Goes through unsigned char so that a byte of 0x80 or above does not sign-extend into a huge
// wxChar.
wxChar Widen(char c) {
    return static_cast<wxChar>(static_cast<unsigned char>(c));
}

// A letter missing from the table is shown as itself.
wxString BiosZoneText(char letter) {
    for (const ZoneName& zone : BiosZones)
        if (zone.letter == letter) return zone.text;
    return wxString(Widen(letter));
}

wxString BiosKindText(char letter) {
    if (letter == 'C') return L"Console";
    if (letter == 'D') return L"Devel";
    return wxString();
}

// A two-character number whose base follows its prefix, as the console's tools wrote them
// (a leading 0 reads as octal, so "01" is 1 and "60" is 60).
u32 BiosVersionPart(const char* digits) {
    // strtol needs a terminator, and in the record the next field follows these two characters
    // directly.
    char text[3] = {digits[0], digits[1], 0};
    return static_cast<u32>(std::strtol(text, nullptr, 0));
}

struct BiosVersionRecord {
    u32 version;
    wxString description;
    wxString zone;
};

BiosVersionRecord DescribeRomVer(const char romver[14]) {
    BiosVersionRecord rec;
    rec.zone = BiosZoneText(romver[4]);
    // Major goes above the low byte, minor into it: "0160" gives (1 << 8) | 60 = 0x13C, which the
    // console title splits again into 1 and 60.
    rec.version = (BiosVersionPart(romver) << 8) | BiosVersionPart(romver + 2);
    const wxString major = wxString() << Widen(romver[0]) << Widen(romver[1]);
    const wxString minor = wxString() << Widen(romver[2]) << Widen(romver[3]);
    // The date is turned round from yyyymmdd to dd/mm/yyyy: "0160EC20010704" becomes "Europe
    // v01.60(04/07/2001)  Console".
    rec.description = wxString::Format(
        L"%-7s v%s.%s(%c%c/%c%c/%c%c%c%c)  %s", rec.zone, major, minor, Widen(romver[12]),
        Widen(romver[13]), Widen(romver[10]), Widen(romver[11]), Widen(romver[6]), Widen(romver[7]),
        Widen(romver[8]), Widen(romver[9]), BiosKindText(romver[5]));
    return rec;
}

// strncmp stops after 10 bytes, so an unterminated entry name is not overrun; the length test
// rejects a longer name that agrees only in its first 10.
bool EntryNameIs(const RomDirEntry& entry, const char* name) {
    return std::strncmp(entry.name, name, sizeof(entry.name)) == 0 &&
           std::strlen(name) <= sizeof(entry.name);
}

void ThrowBiosCheckFailed(const InputStreamWrapper& stream, const wxChar* diag) {
    throw Exception::BadStream(stream.GetStreamName())
        .SetDiagMsg(diag)
        .SetUserMsg(BiosInvalidUserMsg);
}

// A failed seek leaves the position where it was: reading on would take directory bytes
// for the version record, so a file offset past the stream's end is its end.
void SeekOrThrow(InputStreamWrapper& stream, u64 offset) {
    // The range is tested before the cast, which could otherwise make a huge offset negative.
    if (offset > static_cast<u64>(std::numeric_limits<wxFileOffset>::max()) ||
        stream.Seek(static_cast<wxFileOffset>(offset)) == wxInvalidOffset)
        throw Exception::EndOfStream().SetStreamName(stream.GetStreamName());
}

} // namespace

// Reads in 16-byte steps from the stream's current position, so the directory must start at a
// multiple of 16 from there. The outputs are set as soon as ROMVER is read, so an exception later
// in the walk leaves them already changed.
void ParseBiosRomDirectory(InputStreamWrapper& stream, u32& version, wxString& description,
                           wxString& zone) {
    RomDirEntry entry;
    u32 searched = 0;
    // Leaves the loop with the RESET entry still in `entry`: it is the first file, at offset 0,
    // and the walk below must count its size too.
    do {
        if (searched++ >= BiosRomDirMaxEntries)
            ThrowBiosCheckFailed(stream,
                                 L"BIOS version check failed: 'RESET' tag could not be found.");
        stream.Read(entry);
    } while (std::strncmp(entry.name, "RESET", 5) != 0);

    // 64-bit: directory sizes come from the file and may add up past 4 GB.
    u64 offset = 0;
    bool foundRomVer = false;
    while (entry.name[0] != 0) {
        if (EntryNameIs(entry, "ROMVER")) {
            char romver[14];
            // The position just after the ROMVER entry, restored once the record is read so that
            // the walk resumes at the next entry.
            const wxFileOffset dirPos = stream.Tell();
            SeekOrThrow(stream, offset);
            stream.Read(romver, sizeof(romver));
            SeekOrThrow(stream, static_cast<u64>(dirPos));

            const BiosVersionRecord rec = DescribeRomVer(romver);
            MainConsole.WriteLine(L"Bios Found: " + rec.description);
            description = rec.description;
            version = rec.version;
            zone = rec.zone;
            foundRomVer = true;
        }
        // Widened before the 15 is added, so a size near 4 GB cannot wrap to 0. A 14-byte file
        // advances the offset by 16, a 33-byte file by 48. The walk goes on after ROMVER because
        // the total is needed below.
        offset += (static_cast<u64>(entry.fileSize) + 15) & ~static_cast<u64>(15);
        stream.Read(entry);
    }

    if (!foundRomVer)
        ThrowBiosCheckFailed(stream,
                             L"BIOS version check failed: 'ROMDIR' tag could not be found.");

    // `entry` is now the nameless one that ended the walk. With a size of 0 there, an offset of
    // 4096 expects 4080 bytes; a stream of 2040 then adds " 50%" to the description. Signed
    // arithmetic keeps a small offset from wrapping.
    const s64 expected = static_cast<s64>(offset) + (entry.fileSize % 16) - 16;
    const s64 length = stream.Length();
    if (length < expected)
        description += wxString::Format(L" %d%%", static_cast<int>(length * 100 / expected));
}

void ReadBiosDescription(InputStreamWrapper& stream, u32& version, wxString& description) {
    wxString zone;
    ParseBiosRomDirectory(stream, version, description, zone);
}

// Continues from the current BiosChecksum, so the caller must clear it first for a fresh sum.
// Reads the full EeMemSize::Rom bytes, zero padding included.
void ComputeBiosChecksum(const u8* romArea) {
    const u32* words = reinterpret_cast<const u32*>(romArea);
    u32 sum = BiosChecksum;
    for (u32 i = 0; i < EeMemSize::Rom / 4; ++i)
        sum ^= words[i];
    BiosChecksum = sum;
}

// Opens a file for binary reading, named by its path; the stream errors name the file.
static std::unique_ptr<InputStreamWrapper> OpenBinaryFile(const wxString& path) {
    ScopedWxLogMute quiet; // the failure is reported through the exception
    auto* file = new wxFFileInputStream(path, L"rb");
    if (!file->IsOk()) {
        delete file;
        throw Exception::FileNotFound(path).SetDiagMsg(
            L"The file could not be opened for reading.");
    }
    return std::make_unique<InputStreamWrapper>(path, file);
}

// Missing, empty and unmeasurable files all give 0, which callers take as "no file".
static wxFileOffset ExistingFileSize(const wxString& path) {
    if (!wxFileName::FileExists(path)) return 0;
    const wxULongLong size = wxFileName::GetSize(path);
    return size == wxInvalidSize ? 0 : static_cast<wxFileOffset>(size.GetValue());
}

// Reads at most `limit` bytes of the file into `dest`; the rest of the area is zeroed so
// that no byte of an earlier image survives into the checksum or the guest's view.
static void ReadFileIntoArea(const wxString& path, wxFileOffset fileSize, u8* dest, u32 limit) {
    // The minimum is taken in the wide type, so a file over 4 GB is clamped to the limit and not
    // truncated first.
    const u32 bytes = static_cast<u32>(std::min<wxFileOffset>(fileSize, limit));
    std::unique_ptr<InputStreamWrapper> stream = OpenBinaryFile(path);
    stream->Read(dest, bytes);
    std::memset(dest + bytes, 0, limit - bytes);
}

// Tries the module name appended to the full BIOS name, then in place of its extension: "x.bin"
// leads to "x.bin.<module>", then "x.<module>". A missing module leaves its area untouched, and
// neither that nor a BadStream stops the BIOS load.
bool LoadBiosModule(const wxString& biosPath, const EeRomArea& area, u8* eeBlock) {
    const wxString module = wxString::FromUTF8(area.module);
    wxString path = biosPath + L"." + module;
    wxFileOffset size = ExistingFileSize(path);
    if (size == 0) {
        wxFileName replaced(biosPath);
        replaced.SetExt(module);
        path = replaced.GetFullPath();
        size = ExistingFileSize(path);
    }
    if (size == 0) {
        MainConsole.WriteLineColored(Color_Gray,
                                     L"BIOS " + module + L" module not found, skipping...");
        return false;
    }

    try {
        ReadFileIntoArea(path, size, eeBlock + area.offset, area.size);
        return true;
    } catch (Exception::BadStream& ex) {
        MainConsole.WriteWarning(L"BIOS Warning: " + module +
                                 L" could not be read (permission denied?)");
        MainConsole.WriteLine(L"Details: " + ex.FormatDiagnosticMessage());
        MainConsole.WriteLine(
            wxString::Format(L"File size: %llu", static_cast<unsigned long long>(size)));
        return false;
    }
}

// Checks only that a file name is configured; the caller finds out whether the file exists.
static wxString ConfiguredBiosPath() {
    const wxFileName& path = EmuConfig.BiosPath;
    if (!path.IsOk() || path.GetFullName().IsEmpty())
        throw Exception::FileNotFound(path.GetFullPath())
            .SetDiagMsg(L"BIOS has not been configured, or the configuration has been corrupted.")
            .SetUserMsg(
                L"The PS2 BIOS could not be loaded.  The BIOS has not been configured, or the "
                L"configuration has been corrupted.  Please re-configure.");
    return path.GetFullPath();
}

static void LoadBiosImageOrThrow() {
    const wxString path = ConfiguredBiosPath();
    const wxFileOffset size = ExistingFileSize(path);
    if (size == 0)
        throw Exception::FileNotFound(path)
            .SetDiagMsg(L"Configured BIOS file does not exist, or has a file size of zero.")
            .SetUserMsg(L"The configured BIOS file does not exist.  Please re-configure.");

    u8* eeBlock = GuestMemory.eeMem;
    if (!eeBlock)
        throw Exception::RuntimeError().SetDiagMsg(
            L"The BIOS cannot be loaded before EE memory is committed.");
    u8* rom = eeBlock + EeRomAreas[EeRomBios].offset;

    BiosChecksum = 0;
    ReadFileIntoArea(path, size, rom, EeRomAreas[EeRomBios].size);
    ComputeBiosChecksum(rom);

    // Parses the guest copy, so the stream's length is the whole ROM area even when the file was
    // shorter.
    InputStreamWrapper romStream(path, new wxMemoryInputStream(rom, EeRomAreas[EeRomBios].size));
    wxString zone;
    ParseBiosRomDirectory(romStream, BiosVersion, BiosDescription, zone);

    MainConsole.SetTitle(
        wxString::Format(L"Running BIOS (%s v%u.%u)", zone, BiosVersion >> 8, BiosVersion & 0xFF));

    // Comes after the checksum and version, which therefore depend on the main image alone.
    for (int area = EeRom1; area < EeRomAreaCount; ++area)
        LoadBiosModule(path, EeRomAreas[area], eeBlock);
}

void LoadBiosImage() {
    try {
        LoadBiosImageOrThrow();
    } catch (Exception::BadStream& ex) {
        throw Exception::BiosLoadFailed(ex.StreamName)
            .SetDiagMsg(ex.DiagMsg)
            .SetUserMsg(ex.UserMsg);
    }
}

// Files under 512 KB are turned down without being opened. Use `description` only when the result
// is true, since a parse that fails late may already have filled it.
bool IsBiosFile(const wxString& filename, wxString& description) {
    const wxFileOffset size = ExistingFileSize(filename);
    if (size < BiosMinFileSize) return false;
    try {
        std::unique_ptr<InputStreamWrapper> stream = OpenBinaryFile(filename);
        u32 version = 0;
        ReadBiosDescription(*stream, version, description);
        return true;
    } catch (Exception::BadStream&) {
        return false;
    }
}
