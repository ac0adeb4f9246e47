// ELF images against the mipsel toolchain: executables are built at test time, the header
// dump and the program headers are held against mipsel-linux-gnu-readelf, the CRC against
// an XOR computed by python3 over the file, and a segment's bytes against objcopy. Crafted
// headers are the real executable with fields overwritten. The disc side is reached
// through an in-memory disc file plugged into the disc seam.

#include "System/ElfImage.h"

#include "CdvdAccess.h"
#include "System/TraceLog.h"
#include "tests/ConsoleCapture.h"
#include "tests/HostTools.h"
#include "tests/IsoImageSupport.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A small program with text, initialised data and zeroed data: two loadable segments.
// Assembled and linked rather than compiled: Debian's MIPS cross compiler cannot be
// installed beside the i386 multilib compiler that builds the project.
const char GuestSource[] = ".set noreorder\n"
                           ".text\n"
                           ".globl __start\n"
                           "__start:\n"
                           "    lui $8, %hi(data)\n"
                           "1:  lw $9, %lo(data)($8)\n"
                           "    addiu $9, $9, 1\n"
                           "    sw $9, %lo(data)($8)\n"
                           "    lw $10, %lo(data + 8)($8)\n"
                           "    lui $11, %hi(bss)\n"
                           "    sw $10, %lo(bss + 4)($11)\n"
                           "    b 1b\n"
                           "    nop\n"
                           ".data\n"
                           "data: .word 0x11223344, 0x55667788, 3, 4\n"
                           ".bss\n"
                           "bss: .space 32\n";

// Builds the executable once per test program; empty when the toolchain failed.
const std::string& GuestElfPath() {
    // Static, so the directory lasts as long as the path that later tests are handed.
    static HostTools::TempDir dir;
    static std::string path;
    static bool built = false;
    if (!built) {
        // Set before the build is tried: a failing toolchain is reported once, and later callers
        // get the empty path, which they assert against.
        built = true;
        const std::string src = dir / "game.S";
        // The size less one leaves the literal's terminating zero out of the source file.
        if (HostTools::WriteFile(src, GuestSource, sizeof(GuestSource) - 1)) {
            const std::string obj = dir / "game.o";
            const std::string out = dir / "game.elf";
            // The && runs the linker only after the assembler succeeded, so one status covers both
            // steps and r.output holds the messages of whichever failed.
            const HostTools::Result r = HostTools::Run(
                "mipsel-linux-gnu-as -march=r5900 -o '" + obj + "' '" + src +
                "' && mipsel-linux-gnu-ld -static -e __start -o '" + out + "' '" + obj + "'");
            if (r.status == 0)
                path = out;
            else
                ADD_FAILURE() << "mipsel-linux-gnu-as/ld failed:\n" << r.output;
        }
    }
    return path;
}

wxString Wide(const std::string& s) {
    return wxString::FromUTF8(s.c_str());
}

s64 HostSize(const std::string& path) {
    // A file whose size cannot be had becomes -1, the size ElfImage reports as a file that does
    // not exist.
    const wxULongLong size = wxFileName::GetSize(Wide(path));
    return size == wxInvalidSize ? -1 : static_cast<s64>(size.GetValue());
}

std::vector<u8> ReadBytes(const std::string& path) {
    std::vector<u8> bytes;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void. After a failure the caller goes on with whatever was read.
    EXPECT_TRUE(HostTools::ReadFile(path, bytes)) << path;
    return bytes;
}

// The value after "label:" on readelf's line of that label.
std::string ReadelfField(const std::string& output, const std::string& label) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The first line holding the label wins. This matters for "Version", which readelf -h
        // prints twice, first as "1 (current)" and later in hexadecimal.
        const size_t at = line.find(label + ":");
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + label.size() + 1);
        // Strips the padding before the value. A value of blanks alone gives npos here, and the
        // erase then empties it.
        value.erase(0, value.find_first_not_of(' '));
        return value;
    }
    return std::string();
}

u32 Number(const std::string& text) {
    // Base 0 reads "0x400000" as hexadecimal and "52 (bytes)" as decimal. Parsing stops at the
    // first character that is no digit, so readelf's units and flag names after the number do no
    // harm.
    return static_cast<u32>(std::strtoul(text.c_str(), nullptr, 0));
}

// The dump's value of a "name: value" line, as the number it shows in hexadecimal.
u32 DumpHex(const std::vector<wxString>& lines, const wxString& prefix) {
    for (const wxString& line : lines)
        if (line.StartsWith(prefix))
            return static_cast<u32>(
                std::strtoul(line.Mid(prefix.length()).utf8_str(), nullptr, 16));
    // A missing line is recorded as a failure, and the value returned merely lets the caller's
    // comparison go on.
    ADD_FAILURE() << "no dump line " << prefix;
    return 0xDEADBEEF;
}

// Turns on the console source that the header dump is written to. The destructor switches it off
// instead of restoring the earlier state, so these scopes must not be nested.
class ElfLogScope {
public:
    ElfLogScope() { SysConsole.ELF.Enabled = true; }
    ~ElfLogScope() { SysConsole.ELF.Enabled = false; }
};

TEST(ElfImageTest, HeaderDumpAgreesWithReadelf) {
    const std::string& path = GuestElfPath();
    ASSERT_FALSE(path.empty());
    const HostTools::Result readelf = HostTools::Run("mipsel-linux-gnu-readelf -h '" + path + "'");
    ASSERT_EQ(readelf.status, 0) << readelf.output;

    // The dump is written while ElfImage is constructed, so both the log source and the capture
    // have to be in place before the image is.
    ElfLogScope log;
    CapturedConsole console;
    ElfImage elf(Wide(path), HostSize(path));
    const std::vector<wxString> lines = console.Lines();

    // Fatal, because the checks below index the lines up to 14.
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[0], wxString::Format(L"Initializing Elf: %d bytes", (int)HostSize(path)));
    EXPECT_EQ(ReadelfField(readelf.output, "Type"), "EXEC (Executable file)");
    EXPECT_EQ(lines[1], L"type:      executable");
    EXPECT_EQ(ReadelfField(readelf.output, "Machine"), "MIPS R3000");
    EXPECT_EQ(lines[2], L"machine:  mips_rs3000");
    EXPECT_EQ(lines[3], wxString::Format(L"version:   %d",
                                         (int)Number(ReadelfField(readelf.output, "Version"))));
    // The eleven characters are "entry:", a tab and four spaces. The number after them is compared
    // in the loop below.
    EXPECT_EQ(lines[4].Left(11), L"entry:\t    ");

    const struct {
        const wchar_t* dump;
        const char* readelf;
    } fields[] = {
        {L"entry:\t    ", "Entry point address"},
        {L"flags:     ", "Flags"},
        {L"eh size:   ", "Size of this header"},
        {L"ph off:    ", "Start of program headers"},
        {L"ph entsiz: ", "Size of program headers"},
        {L"ph num:    ", "Number of program headers"},
        {L"sh off:    ", "Start of section headers"},
        {L"sh entsiz: ", "Size of section headers"},
        {L"sh num:    ", "Number of section headers"},
        {L"sh strndx: ", "Section header string table index"},
    };
    // The dump shows these fields in hexadecimal while readelf prints sizes and counts in decimal,
    // so the two are compared as numbers: a header size of 34 in the dump equals readelf's 52.
    for (const auto& field : fields)
        EXPECT_EQ(DumpHex(lines, field.dump), Number(ReadelfField(readelf.output, field.readelf)))
            << field.readelf;
    EXPECT_EQ(lines[14], wxString()) << "the dump ends with an empty line";
    EXPECT_EQ(elf.GetHeader().e_entry, Number(ReadelfField(readelf.output, "Entry point address")));
}

TEST(ElfImageTest, ProgramHeadersAndSegmentsAgreeWithReadelfAndObjcopy) {
    const std::string& path = GuestElfPath();
    ASSERT_FALSE(path.empty());
    const HostTools::Result readelf =
        HostTools::Run("mipsel-linux-gnu-readelf -l -W '" + path + "'");
    ASSERT_EQ(readelf.status, 0) << readelf.output;

    CapturedConsole console;
    ElfImage elf(Wide(path), HostSize(path));
    ASSERT_TRUE(elf.HasProgramHeaders());

    unsigned count = 0, offset = 0;
    // readelf's own sentence gives the count and offset of the table. Both conversions must
    // succeed, hence the 2, or the comparisons below would run on the initial zeros.
    const size_t at = readelf.output.find("There are ");
    ASSERT_NE(at, std::string::npos) << readelf.output;
    ASSERT_EQ(std::sscanf(readelf.output.c_str() + at,
                          "There are %u program headers, starting at offset %u", &count, &offset),
              2);
    EXPECT_EQ(elf.GetHeader().e_phnum, count);
    EXPECT_EQ(elf.GetHeader().e_phoff, offset);

    // Rows: type, offset, virtual and physical address, file and memory size, flags (which
    // may hold blanks), alignment.
    const std::map<std::string, u32> types = {{"NULL", 0},
                                              {"LOAD", 1},
                                              {"NOTE", 4},
                                              {"GNU_STACK", 0x6474E551},
                                              {"REGINFO", 0x70000000},
                                              {"ABIFLAGS", 0x70000003}};
    std::istringstream rows(readelf.output);
    std::string line;
    u32 index = 0;
    while (std::getline(rows, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;)
            f.push_back(field);
        // Keeps the table rows and skips headings and the section mapping: a row has at least
        // eight fields, a known type and a hexadecimal offset. A row of a type not in the map is
        // skipped too, and the count after the loop then fails.
        if (f.size() < 8 || !types.count(f[0]) || f[1].compare(0, 2, "0x") != 0) continue;
        ElfProgramHeader ph;
        ASSERT_TRUE(elf.GetProgramHeader(index, ph)) << index;
        EXPECT_EQ(ph.p_type, types.at(f[0])) << line;
        EXPECT_EQ(ph.p_offset, Number(f[1])) << line;
        EXPECT_EQ(ph.p_vaddr, Number(f[2])) << line;
        EXPECT_EQ(ph.p_paddr, Number(f[3])) << line;
        EXPECT_EQ(ph.p_filesz, Number(f[4])) << line;
        EXPECT_EQ(ph.p_memsz, Number(f[5])) << line;
        // Taken from the back because the flags column may split: "RW" leaves eight fields, while
        // "R E" makes nine and moves the alignment along.
        EXPECT_EQ(ph.p_align, Number(f.back())) << line;
        ++index;
    }
    EXPECT_EQ(index, elf.GetHeader().e_phnum) << "every readelf row was matched";
    ElfProgramHeader beyond;
    // The index now equals the number of headers, one past the last valid one, and the accessor
    // has to refuse it.
    EXPECT_FALSE(elf.GetProgramHeader(index, beyond));

    // The writable LOAD segment holds exactly .data, as objcopy extracts it.
    HostTools::TempDir dir;
    const HostTools::Result objcopy = HostTools::Run(
        "mipsel-linux-gnu-objcopy -O binary -j .data '" + path + "' '" + (dir / "data.bin") + "'");
    ASSERT_EQ(objcopy.status, 0) << objcopy.output;
    const std::vector<u8> expected = ReadBytes(dir / "data.bin");
    // The four words of .data, four bytes each.
    ASSERT_EQ(expected.size(), 16u);
    bool found = false;
    for (u32 i = 0; i < elf.GetHeader().e_phnum; ++i) {
        ElfProgramHeader ph;
        ASSERT_TRUE(elf.GetProgramHeader(i, ph));
        if (ph.p_type != 1 || !(ph.p_flags & 2)) continue; // writable LOAD
        const u8* bytes = elf.GetSegmentData(ph);
        ASSERT_NE(bytes, nullptr);
        // The 32 bytes of .bss take up memory but no room in the file, so they count in p_memsz
        // and not in p_filesz, which stays at the 16 bytes of .data.
        ASSERT_EQ(ph.p_filesz, expected.size());
        EXPECT_EQ(std::memcmp(bytes, expected.data(), expected.size()), 0);
        found = true;
    }
    // Without this the loop would pass when no segment is both loadable and writable.
    EXPECT_TRUE(found);

    ElfSectionHeader sh;
    EXPECT_TRUE(elf.GetSectionHeader(elf.GetHeader().e_shstrndx, sh));
    EXPECT_EQ(sh.sh_type, 3u) << "the section-name table is a string table";
}

TEST(ElfImageTest, CrcIsTheXorOfWholeWords) {
    HostTools::TempDir dir;
    const std::string& elfPath = GuestElfPath();
    ASSERT_FALSE(elfPath.empty());
    const std::vector<u8> elfBytes = ReadBytes(elfPath);

    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    // The raw cases have no ELF header and must still load, as the CRC covers the file's bytes
    // whatever they mean. Little-endian words are combined: the six bytes give 0x12345678 and drop
    // FF EE, three bytes give 0, and the two words give 0x80000001 ^ 3 = 0x80000002.
    const Case cases[] = {
        {"the executable", elfBytes},
        {"six bytes count their first word", {0x78, 0x56, 0x34, 0x12, 0xFF, 0xEE}},
        {"three bytes hold no word", {1, 2, 3}},
        {"two words", {1, 0, 0, 0x80, 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "f.bin";
        ASSERT_TRUE(HostTools::WriteFile(path, c.bytes.data(), c.bytes.size()));
        // The script is an independent reckoning of the same value: it unpacks len // 4
        // little-endian words, cuts off the remaining bytes and prints the XOR in decimal, which
        // Number reads back.
        const HostTools::Result py = HostTools::Run(
            "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); n=len(d)//4; "
            "x=0\nfor w in struct.unpack('<%dI'%n, d[:n*4]): x^=w\nprint(x)\" '" +
            path + "'");
        ASSERT_EQ(py.status, 0) << py.output;

        CapturedConsole console;
        ElfImage elf(Wide(path), static_cast<s64>(c.bytes.size()));
        EXPECT_EQ(elf.ComputeCrc(), Number(py.output)) << c.name;
    }
}

// ---- crafted headers -------------------------------------------------------------------

enum CraftedField {
    // The values are the byte offsets of the fields in a 32-bit ELF header. Put uses them directly
    // as indices into the image, so they must match the file format.
    Phoff = 28,
    Shoff = 32,
    Phentsize = 42,
    Phnum = 44,
    Shentsize = 46,
    Shnum = 48
};

// One way of damaging the real executable and what must come of it. The two flags are separate
// because a bad table of one kind must not cost the image the other kind.
struct Crafted {
    const char* name;
    std::vector<std::pair<CraftedField, u32>> fields; // fields overwritten in the executable
    const wchar_t* line;                              // the error line expected, or null
    bool programHeaders;                              // the table is kept
    bool sectionHeaders;
};

void Put(std::vector<u8>& image, CraftedField field, u32 value) {
    // The two table offsets are 4-byte fields; entry sizes and counts are 2-byte ones. Writing 4
    // bytes to a count would also overwrite the field behind it.
    const size_t width = (field == Phoff || field == Shoff) ? 4 : 2;
    // Copies the first `width` bytes of the value, which on a little-endian host are its low ones,
    // in the byte order the mipsel file uses.
    std::memcpy(&image[field], &value, width);
}

TEST(ElfImageTest, CraftedHeadersNeverReadOutsideTheImage) {
    const std::string& elfPath = GuestElfPath();
    ASSERT_FALSE(elfPath.empty());
    const std::vector<u8> original = ReadBytes(elfPath);
    const u32 size = static_cast<u32>(original.size());
    // The program header table moved so that its 32-byte entries end exactly at the end.
    const u32 programHeaders = original[44] | (original[45] << 8);
    // The boundary cases need at least one entry: with none, the table would occupy no bytes and
    // no offset would be rejected.
    ASSERT_GT(programHeaders, 0u);
    // The highest offset at which the table still fits. With three headers it is size - 96: the
    // last entry then ends on the file's last byte, and lastFit + 1 pushes one byte outside.
    const u32 lastFit = size - programHeaders * 32;

    // These are matched as the start of a line, so the message may go on after them.
    const wchar_t* const phOut = L"(ELF) Program header table lies outside the file";
    const wchar_t* const shOut = L"(ELF) Section header table lies outside the file";
    // A table outside the file is dropped with one error. A wrong entry size is reported but the
    // table is kept, and a count of 0 means no table and no error, whatever the offset or entry
    // size. The wrapping case needs a sum wider than 32 bits: 0xFFFFFFF0 plus one 32-byte entry
    // would come out as 0x10 and look valid. A count of 0xFFFF asks for 65535 * 32 = 2097120 bytes
    // of program headers.
    const Crafted cases[] = {
        {"unchanged", {}, nullptr, true, true},
        {"phoff past the end", {{Phoff, size + 16}}, phOut, false, true},
        {"table one byte past the end", {{Phoff, lastFit + 1}}, phOut, false, true},
        {"table ending at the end", {{Phoff, lastFit}}, nullptr, true, true},
        {"offset wrapping in 32 bits", {{Phoff, 0xFFFFFFF0}}, phOut, false, true},
        {"huge program header count", {{Phnum, 0xFFFF}}, phOut, false, true},
        {"huge section header count", {{Shnum, 0xFFFF}}, shOut, true, false},
        {"shoff past the end", {{Shoff, 0xFFFFFF00}}, shOut, true, false},
        {"program entry size 56",
         {{Phentsize, 56}},
         L"(ELF) Size of program headers is not standard",
         true,
         true},
        {"section entry size 0",
         {{Shentsize, 0}},
         L"(ELF) Size of section headers is not standard",
         true,
         true},
        {"no program headers, any offset", {{Phnum, 0}, {Phoff, 0xFFFFFFFF}}, nullptr, false, true},
        {"no section headers, any entry size",
         {{Shnum, 0}, {Shentsize, 7}, {Shoff, 0x7FFFFFFF}},
         nullptr,
         true,
         false},
    };

    HostTools::TempDir dir;
    for (const Crafted& c : cases) {
        // Each case starts again from the intact executable, so damage does not add up from one
        // case to the next.
        std::vector<u8> image = original;
        for (const auto& field : c.fields)
            Put(image, field.first, field.second);
        const std::string path = dir / "crafted.elf";
        ASSERT_TRUE(HostTools::WriteFile(path, image.data(), image.size()));

        CapturedConsole console;
        ElfImage elf(Wide(path), static_cast<s64>(image.size()));
        // Errors are told apart by their colour. Counting them, besides looking for the text,
        // shows that one bad table is reported once and brings no further error with it.
        int errors = 0;
        for (const CapturedConsole::Line& line : console.Entries())
            if (line.color == Color_StrongRed) ++errors;
        if (c.line) {
            bool seen = false;
            for (const wxString& line : console.Lines())
                seen |= line.StartsWith(c.line);
            EXPECT_TRUE(seen) << c.name;
            EXPECT_EQ(errors, 1) << c.name;
        } else {
            EXPECT_EQ(errors, 0) << c.name;
        }
        EXPECT_EQ(elf.HasProgramHeaders(), c.programHeaders) << c.name;
        EXPECT_EQ(elf.HasSectionHeaders(), c.sectionHeaders) << c.name;

        // Every entry the accessors hand out lies inside the image.
        ElfProgramHeader ph;
        // The accessor's refusal ends the loop, at once for a dropped table. In the case where the
        // table is moved to the file's end, the entries are whatever bytes lie there, so their
        // segments may point anywhere; GetSegmentData must then give null or a range inside the
        // image.
        for (u32 i = 0; elf.GetProgramHeader(i, ph); ++i) {
            if (const u8* data = elf.GetSegmentData(ph)) {
                EXPECT_GE(data, elf.GetData());
                EXPECT_LE(data + ph.p_filesz, elf.GetData() + elf.GetSize()) << c.name;
            }
        }
        ElfSectionHeader sh;
        u32 sections = 0;
        while (elf.GetSectionHeader(sections, sh))
            ++sections;
        // Walking until the accessor refuses must yield the header's own count, or nothing at all
        // when the table was dropped, even though the crafted count was 0xFFFF.
        EXPECT_EQ(sections, c.sectionHeaders ? elf.GetHeader().e_shnum : 0u) << c.name;
    }
}

TEST(ElfImageTest, SegmentOutsideTheImageHasNoData) {
    const std::string& elfPath = GuestElfPath();
    ASSERT_FALSE(elfPath.empty());
    CapturedConsole console;
    ElfImage elf(Wide(elfPath), HostSize(elfPath));
    // A real header serves as the carrier; the loop replaces its offset and file size, the two
    // values that decide the range.
    ElfProgramHeader ph;
    ASSERT_TRUE(elf.GetProgramHeader(0, ph));

    // The range may touch the end: offset 0 with the full size fits, and so does an empty segment
    // at the very end. One byte more does not. Two cases would pass a check done in 32 bits:
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, and 4 + 0xFFFFFFFF wraps to 3.
    const struct {
        u32 offset, filesz;
        bool inside;
    } cases[] = {
        {0, elf.GetSize(), true},      {0, elf.GetSize() + 1, false}, {elf.GetSize(), 0, true},
        {elf.GetSize() - 4, 8, false}, {0xFFFFFFF0, 0x20, false}, // wraps in 32 bits
        {4, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases) {
        ph.p_offset = c.offset;
        ph.p_filesz = c.filesz;
        // A null pointer stands for "outside", so the empty segment at the end has to yield a
        // pointer that is not null.
        EXPECT_EQ(elf.GetSegmentData(ph) != nullptr, c.inside) << c.offset << "+" << c.filesz;
    }
}

TEST(ElfImageTest, FileShorterThanTheHeaderLoadsWithEmptyFields) {
    HostTools::TempDir dir;
    // The magic number and two more bytes, far short of the 52 bytes of a 32-bit ELF header.
    const u8 bytes[] = {0x7F, 'E', 'L', 'F', 1, 1};
    const std::string path = dir / "short.elf";
    ASSERT_TRUE(HostTools::WriteFile(path, bytes, sizeof(bytes)));

    CapturedConsole console;
    ElfImage elf(Wide(path), sizeof(bytes));
    // A short file is reported on the console and does not throw, unlike the size errors tested
    // below.
    EXPECT_TRUE(console.Contains(L"(ELF) File is shorter than the ELF header (6 bytes)"));
    // Fields the file does not reach read as zero. With a header count of 0 there is no table to
    // look for, so nothing past the six bytes is used.
    EXPECT_EQ(elf.GetHeader().e_phnum, 0);
    EXPECT_EQ(elf.GetHeader().e_entry, 0u);
    EXPECT_FALSE(elf.HasProgramHeaders());
    // The one whole word, 7F 45 4C 46, read as little-endian. The two bytes after it are left out.
    EXPECT_EQ(elf.ComputeCrc(), 0x464C457Fu);
}

// ---- sizes and files -------------------------------------------------------------------

TEST(ElfImageTest, SizeChecksAndReadErrors) {
    HostTools::TempDir dir;
    const std::string path = dir / "small.elf";
    // The remaining 60 bytes are zero, so the file covers a whole header whose counts are 0 and
    // loads without any tables.
    const u8 bytes[64] = {0x7F, 'E', 'L', 'F'};
    ASSERT_TRUE(HostTools::WriteFile(path, bytes, sizeof(bytes)));

    // The size passed in is judged before the file is opened: the missing file with size -1 gives
    // BadStream here, but FileNotFound below once its size is plausible. 0x10000000 is exactly 256
    // MB, the smallest size refused as too large. 0x100000040 cut to 32 bits would be 64, the true
    // size of the file, so the check has to be made on the 64-bit value.
    const struct {
        const char* name;
        std::string path;
        s64 size;
        const wchar_t* diag; // BadStream text; null for the other errors
    } cases[] = {
        {"missing file's size", dir / "none.elf", -1, L"ELF file does not exist!"},
        {"zero size", path, 0, L"Unexpected end of ELF file."},
        {"other negative size", path, -2, L"Unexpected end of ELF file."},
        {"256 MB", path, 0x10000000, L"Illegal ELF file size: 256MB or larger!"},
        {"larger than 4 GB", path, 0x100000040ll, L"Illegal ELF file size: 256MB or larger!"},
    };
    for (const auto& c : cases) {
        try {
            ElfImage elf(Wide(c.path), c.size);
            // Reached when the constructor did not throw, which is a failure in each of these
            // cases.
            ADD_FAILURE() << c.name << ": loaded";
        } catch (Exception::BadStream& ex) {
            EXPECT_EQ(ex.DiagMsg, c.diag) << c.name;
            EXPECT_EQ(ex.StreamName, Wide(c.path)) << c.name;
            EXPECT_TRUE(ex.UserMsg.StartsWith(
                L"Cannot load ELF binary image.  The file may be corrupt or incomplete.\n\nIf "
                L"loading from an ISO image"))
                << c.name;
        }
    }

    // Sizes that pass the checks leave the errors to the reading: a missing file, then one byte
    // more than the 64 the file holds. The exact size loads.
    EXPECT_THROW(ElfImage(Wide(dir / "none.elf"), 64), Exception::FileNotFound);
    EXPECT_THROW(ElfImage(Wide(path), 65), Exception::EndOfStream);
    CapturedConsole console;
    EXPECT_NO_THROW(ElfImage(Wide(path), 64));
}

// ---- the disc side ---------------------------------------------------------------------

// A disc file held in memory; optionally failing once `failAt` bytes have been read.
class MemoryDiscFile : public DiscFile {
public:
    // The default limit is a position that no data can reach, so reads do not fail unless a limit
    // is given.
    explicit MemoryDiscFile(std::string data, size_t failAt = std::string::npos)
        : m_data(std::move(data)), m_failAt(failAt) {}

    u64 GetSize() const override { return m_data.size(); }
    bool IsEof() const override { return m_pos >= m_data.size(); }
    // Returns a line without its terminator, which may be LF, CR or CR LF. At the end of the data
    // it returns an empty string, so a caller needs IsEof to tell that from a blank line.
    std::string ReadLine() override {
        CheckFailure();
        std::string line;
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos++];
            if (c == '\n') break;
            if (c == '\r') {
                // Takes CR LF as one terminator; otherwise the LF would come back as an extra
                // empty line.
                if (m_pos < m_data.size() && m_data[m_pos] == '\n') ++m_pos;
                break;
            }
            line += c;
        }
        return line;
    }
    u32 Read(void* dest, u32 bytes) override {
        CheckFailure();
        // Clamps the request to what is left and returns the shorter count, from which the caller
        // can tell that the data ran out. m_pos does not pass the end, so the subtraction cannot
        // wrap.
        const u32 n = static_cast<u32>(std::min<size_t>(bytes, m_data.size() - m_pos));
        std::memcpy(dest, m_data.data() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    void CheckFailure() const {
        // Looked at once, when a read begins: a read starting before the limit completes even if
        // it runs across it, and the next one throws.
        if (m_pos >= m_failAt)
            throw Exception::BadStream(L"cdrom0:SYSTEM.CNF;1").SetDiagMsg(L"sector read error");
    }

    std::string m_data;
    size_t m_failAt;
    size_t m_pos = 0;
};

// A disc made by genisoimage holding SYSTEM.CNF with `text` (no such file when not
// `present`), opened as the current disc through the disc access layer. `cutAfter` > 0
// then ends the image file that many bytes into SYSTEM.CNF's extent, so that the reads
// past it fail.
class DiscScope {
public:
    explicit DiscScope(const std::string& text, bool present = true, size_t cutAfter = 0) {
        // The disc layer's state is global, so what an earlier user left open is closed before
        // this disc is set up.
        Close();
        // Each early return leaves m_ok false, which is why the tests assert ok() before they use
        // the disc.
        if (!HostTools::Require("genisoimage") || !m_dir.ok()) return;
        IsoImage::Tree tree(m_dir);
        // Without SYSTEM.CNF another file is added, so the disc is a valid one that merely lacks
        // the boot file.
        if (!(present ? tree.AddText("SYSTEM.CNF", text) : tree.AddText("README.TXT", "x"))) return;
        const std::string image = m_dir / "disc.iso";
        if (!tree.Make(image)) return;
        // The file name and the source have to be set before opening, which uses both.
        cdvdSetIsoFilename(wxString::FromUTF8(image.c_str()));
        cdvdSelectSource(CdvdSource_Iso);
        m_ok = cdvdOpenMedia();
        // The image is cut after it was opened, so opening sees a complete disc and the damage
        // shows up in later reads.
        if (m_ok && cutAfter) {
            IsoImage::Patch patch(image);
            const size_t record = patch.FindRecord(IsoImage::Patch::RootRecord(), "SYSTEM.CNF;1");
            // A record position of 0 means SYSTEM.CNF was not found. The little-endian number 2
            // bytes into an ISO 9660 directory record is the extent's first sector; times the
            // sector size, plus cutAfter, it gives the new file length. An extent at sector 24 cut
            // after one sector leaves 25 sectors.
            m_ok = record != 0 &&
                   truncate(image.c_str(),
                            off_t(patch.Le32(record + 2)) * IsoSectorSize + off_t(cutAfter)) == 0;
        }
    }
    // The body runs before the members are destroyed, so the disc is closed while its image's
    // directory still exists.
    ~DiscScope() { Close(); }
    bool ok() const { return m_ok; }

private:
    // Puts the disc layer back to having no disc and forgets the cached disc type, so that the
    // next test does not see this one's.
    static void Close() {
        cdvdCloseMedia();
        cdvdSkipTrayOpen = true;
        cdvdSelectSource(CdvdSource_NoDisc);
        cdvdSkipTrayOpen = true;
        cdvdDiscTypeCache = -1;
    }

    HostTools::TempDir m_dir;
    bool m_ok = false;
};

// What GetElfName wrote, without the disc reader's own "(IsoFS)" lines of every opening.
std::vector<CapturedConsole::Line> BootEntries(const CapturedConsole& console) {
    std::vector<CapturedConsole::Line> entries;
    // Lines are dropped by their prefix, which lets the tests compare GetElfName's output exactly
    // and in order.
    for (const CapturedConsole::Line& line : console.Entries())
        if (!line.text.StartsWith(L"(IsoFS)")) entries.push_back(line);
    return entries;
}
std::vector<wxString> BootLines(const CapturedConsole& console) {
    std::vector<wxString> lines;
    for (const CapturedConsole::Line& line : BootEntries(console))
        lines.push_back(line.text);
    return lines;
}

TEST(ElfImageTest, FromDiscReadsThroughTheDiscFile) {
    const std::string& elfPath = GuestElfPath();
    ASSERT_FALSE(elfPath.empty());
    const std::vector<u8> bytes = ReadBytes(elfPath);
    // Built from a range and not from a C string, because the executable contains zero bytes.
    const std::string data(bytes.begin(), bytes.end());

    CapturedConsole console;
    MemoryDiscFile file(data);
    std::unique_ptr<ElfImage> elf =
        ElfImage::ElfImageFromDisc(file, L"cdrom0:\\GAME_000.00;1", static_cast<s64>(data.size()));
    ElfImage host(Wide(elfPath), HostSize(elfPath));
    // The same file loaded from the host is the reference: both ways must give the same contents.
    EXPECT_EQ(elf->ComputeCrc(), host.ComputeCrc());
    EXPECT_EQ(elf->GetHeader().e_entry, host.GetHeader().e_entry);
    EXPECT_EQ(elf->GetName(), L"cdrom0:\\GAME_000.00;1");

    // The file holds 100 bytes while 200 are announced, so the short count from Read has to end in
    // EndOfStream and not in a partly filled image.
    MemoryDiscFile shortFile(data.substr(0, 100));
    EXPECT_THROW(ElfImage::ElfImageFromDisc(shortFile, L"cdrom0:\\X;1", 200),
                 Exception::EndOfStream);
    MemoryDiscFile any(data);
    // The size is checked for disc files as well: 0 is refused although the file has data.
    EXPECT_THROW(ElfImage::ElfImageFromDisc(any, L"cdrom0:\\X;1", 0), Exception::BadStream);
}

// One SYSTEM.CNF and what GetElfName makes of it: result 2 for a BOOT2 line, 1 for a BOOT line, 0
// for neither.
struct CnfCase {
    const char* name;
    const char* text;
    int result;
    const wchar_t* bootName;           // expected when result is not 0
    std::vector<const wchar_t*> lines; // the console lines, in order
};

TEST(GetElfNameTest, SystemCnfLines) {
    const wchar_t* const notAGame = L"(GetElfName) Disc image is *not* a Playstation or PS2 game!";
    // The cases fix these rules: keys are case-sensitive, spaces around keys and values are
    // dropped, and the last boot line decides although each is logged. Lines starting with --, //
    // or ; are comments. Unknown and empty keys are passed over in silence, while a word without
    // "=" is reported in two lines, the second repeating it.
    const CnfCase cases[] = {
        {"BOOT2 with version and VMODE",
         "BOOT2 = cdrom0:\\GAME_000.00;1\nVMODE = NTSC\n",
         2,
         L"cdrom0:\\GAME_000.00;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\GAME_000.00;1",
          L"(SYSTEM.CNF) Disc region type = NTSC"}},
        {"BOOT2 without version",
         "BOOT2 = cdrom0:\\SLUS_123.45\r\nVER = 1.00\r\n",
         2,
         L"cdrom0:\\SLUS_123.45",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\SLUS_123.45",
          L"(SYSTEM.CNF) Software version = 1.00"}},
        {"spaces and no spaces",
         "  BOOT2=cdrom0:\\A.B;1   \n",
         2,
         L"cdrom0:\\A.B;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\A.B;1"}},
        {"lower-case key", "boot2 = cdrom0:\\A.B;1\n", 0, nullptr, {notAGame}},
        {"PS1 disc",
         "BOOT = cdrom:\\PSX.EXE;1\n",
         1,
         L"cdrom:\\PSX.EXE;1",
         {L"(SYSTEM.CNF) Detected PSX/PSone Disc = cdrom:\\PSX.EXE;1"}},
        {"later boot line decides",
         "BOOT2 = cdrom0:\\A;1\nBOOT = cdrom:\\B;1",
         1,
         L"cdrom:\\B;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\A;1",
          L"(SYSTEM.CNF) Detected PSX/PSone Disc = cdrom:\\B;1"}},
        {"missing boot line",
         "VMODE = PAL\n",
         0,
         nullptr,
         {L"(SYSTEM.CNF) Disc region type = PAL", notAGame}},
        {"word BOOT2 alone",
         "BOOT2\n",
         0,
         nullptr,
         {L"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:", L"\tBOOT2", notAGame}},
        {"comments and blank lines",
         "-- a\n// b\n; c\n\n   \nBOOT2 = cdrom0:\\C;1\n",
         2,
         L"cdrom0:\\C;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\C;1"}},
        {"empty key, other keys",
         "= x\nHDDUNITPOWER = NICHDD\nBOOT2 = cdrom0:\\D;1",
         2,
         L"cdrom0:\\D;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\D;1"}},
        {"UTF-8 text",
         "BOOT2 = cdrom0:\\\xC3\xA9;1\n",
         2,
         L"cdrom0:\\\u00E9;1",
         {L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\\u00E9;1"}},
    };
    for (const CnfCase& c : cases) {
        // The disc is opened before the capture begins, so the console holds what GetElfName
        // caused and not the opening done here.
        DiscScope disc(c.text);
        ASSERT_TRUE(disc.ok()) << c.name;
        CapturedConsole console;
        // A marker value: when the result is 0, the caller's string must come back untouched
        // rather than emptied.
        wxString name = L"unchanged";
        EXPECT_EQ(GetElfName(name), c.result) << c.name;
        EXPECT_EQ(name, c.result ? wxString(c.bootName) : wxString(L"unchanged")) << c.name;
        std::vector<wxString> expected(c.lines.begin(), c.lines.end());
        EXPECT_EQ(BootLines(console), expected) << c.name;
    }
}

TEST(GetElfNameTest, ColoursOfTheBootLines) {
    DiscScope disc("BOOT2 = cdrom0:\\A;1\nVMODE = NTSC\nBOOT2\n");
    ASSERT_TRUE(disc.ok());
    CapturedConsole console;
    wxString name;
    GetElfName(name);
    const std::vector<CapturedConsole::Line> entries = BootEntries(console);
    // Three lines of input give four entries, since the malformed "BOOT2" takes a warning and a
    // second line repeating the text.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].color, Color_StrongBlue);
    EXPECT_EQ(entries[1].color, Color_Blue);
    EXPECT_EQ(entries[2].color, Color_StrongOrange);
}

TEST(GetElfNameTest, NoDiscNoFileAndStreamErrors) {
    wxString name;
    {
        // No DiscScope is alive in this block, so GetElfName finds no disc.
        CapturedConsole console;
        EXPECT_EQ(GetElfName(name), 0);
        EXPECT_TRUE(console.Lines().empty()) << "no disc is silent";
    }
    {
        DiscScope disc("", false);
        ASSERT_TRUE(disc.ok());
        CapturedConsole console;
        EXPECT_EQ(GetElfName(name), 0);
        EXPECT_TRUE(BootLines(console).empty()) << "a disc without SYSTEM.CNF is silent";
    }
    {
        // An empty file is treated like a missing one. A file that has lines but no boot line does
        // get the "not a game" message, as the table above shows.
        DiscScope disc("");
        ASSERT_TRUE(disc.ok());
        CapturedConsole console;
        EXPECT_EQ(GetElfName(name), 0);
        EXPECT_TRUE(BootLines(console).empty()) << "an empty SYSTEM.CNF is silent";
    }
    {
        // The read fails after the boot line was found: the result is still 0.
        const std::string cnf = "BOOT2 = cdrom0:\\A;1\nVMODE = NTSC\n";
        // After the two settings comes one comment line three sectors long, so the file reaches
        // into a fourth sector while the image ends after the first. Both settings are read from
        // that first sector, and the failure comes while the comment line is being read.
        DiscScope disc(cnf + std::string(3 * IsoSectorSize, ';') + "\n", true, IsoSectorSize);
        ASSERT_TRUE(disc.ok());
        CapturedConsole console;
        EXPECT_EQ(GetElfName(name), 0);
        const std::vector<CapturedConsole::Line> entries = BootEntries(console);
        // The two lines logged before the failure stay, followed by one error. Its wording is left
        // open; it must have text and the error colour.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].text, L"(SYSTEM.CNF) Detected PS2 Disc = cdrom0:\\A;1");
        EXPECT_EQ(entries[1].text, L"(SYSTEM.CNF) Disc region type = NTSC");
        EXPECT_FALSE(entries[2].text.IsEmpty());
        EXPECT_EQ(entries[2].color, Color_StrongRed);
    }
    // The string was passed to each call above and is still empty, even after the last one had
    // found a boot line: a failed read must not hand out a name.
    EXPECT_TRUE(name.empty());
}

} // namespace
