// IOP module hooks on the real IOP memory: the import table search and the hook table,
// Kprintf formatted from hostile guest formats, and a synthetic module assembled with
// binutils calling ioman and sysmem through stubs on the interpreter.

#include "ConsoleCapture.h"
#include "GuestHarness.h"
#include "HostTools.h"
#include "IopHostDevice.h"
#include "IopModuleHooks.h"
#include "IopTestMachine.h"
#include "System/Config.h"
#include "System/TraceLog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <vector>

namespace {

// The tests build guest state by hand, with import tables, strings and stack words stored in IOP
// memory and arguments placed in iopRegs, then either call a hook directly or let the interpreter
// run a small module up to its syscall. Results are read back from registers, guest memory and the
// captured console pieces. Guest memory, registers, the console switch and EmuConfig are shared
// state, so table-driven cases that write memory reset the machine before each row, and changed
// settings are put back. A reset wipes guest memory, so strings and tables must be stored after
// it.
void PutString(u32 addr, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        iopMemStore8(addr + (u32)i, (u8)s[i]);
    iopMemStore8(addr + (u32)s.size(), 0);
}

// An import table at `table` naming `module`, its stub for `index` right after the name.
u32 PutImportTable(u32 table, const char* module, u32 index) {
    // The magic word is at +0, the 8-byte name at +12 to +19 and the stub at +20. The words at +4
    // and +8 are not written.
    iopMemStore32(table, IopImportTableMagic);
    for (u32 i = 0; i < 8; ++i)
        iopMemStore8(table + 12 + i, 0);
    // An 8-character name such as "sysmemab" puts its terminator at +20, the first byte of the
    // stub. The stub words must therefore be stored after the name, or the J would be damaged.
    PutString(table + 12, module);
    const u32 stub = table + 20;
    iopMemStore32(stub, 0x08000000 | ((0x7000 >> 2) & 0x03FFFFFF)); // j 0x7000
    // The delay slot is addiu $0, $0, index, which changes no register and only carries the
    // import's number: index 14 gives 0x2400000E.
    iopMemStore32(stub + 4, 0x24000000 | index);
    return stub;
}

class IopHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        savedConsole = SysConsole.iopConsole.Enabled;
        // hlePrintfHook prints only while this source is enabled, so the tests that read its text
        // depend on it.
        SysConsole.iopConsole.Enabled = true;
    }
    void TearDown() override { SysConsole.iopConsole.Enabled = savedConsole; }

    // Joins the pieces in order, so a test compares the whole text however many pieces the hook
    // printed it in.
    static std::wstring Printed() {
        std::wstring all;
        for (const auto& piece : CapturedConsole::Pieces())
            all += piece.text.ToStdWstring();
        return all;
    }

    IopTestMachine machine;
    bool savedConsole = false;
};

TEST_F(IopHooksTest, TheLookupFindsTheTableAndItsRow) {
    // The null rows cover a hooked module with another index, modules without a hook at that
    // index, and names that merely begin with a hooked one. A prefix comparison would wrongly
    // accept "iomanX" and "sysmemab".
    struct Case {
        const char* module;
        u32 index;
        IopModuleHook expected;
    } cases[] = {
        {"sysmem", 14, hlePrintfHook}, {"ioman", 4, hleHostOpen},  {"ioman", 5, hleHostClose},
        {"ioman", 6, hleHostRead},     {"ioman", 7, hleHostWrite}, {"ioman", 8, hleHostSeek},
        {"ioman", 9, nullptr},         {"sysmem", 4, nullptr},     {"loadcore", 6, nullptr},
        {"intrman", 4, nullptr},       {"sifcmd", 17, nullptr},    {"iomanX", 4, nullptr},
        {"sysmemab", 14, nullptr}, // compared over all 8 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.index));
        machine.Reset();
        const u32 stub = PutImportTable(0x8000, c.module, c.index);
        EXPECT_EQ(c.expected, iopModuleHookLookup(stub, c.index));
    }
}

TEST_F(IopHooksTest, TheSearchIsBoundedAndANameOutsideMemoryIsNoHook) {
    // The table start lies further below the J than the search goes.
    PutImportTable(0x10000, "ioman", 4);
    // This J is IopImportSearchBytes + 4 above the magic word, just out of reach. Eight bytes
    // lower the distance is IopImportSearchBytes - 4, and the same table is found, so the pair
    // brackets the limit to within a word or so.
    const u32 farJump = 0x10000 + IopImportSearchBytes + 4;
    EXPECT_EQ(nullptr, iopImportModuleName(farJump));
    EXPECT_NE(nullptr, iopImportModuleName(farJump - 8));

    // A magic word whose name would lie past the end of the SIF window.
    machine.Reset();
    // The name would start at +12, which is 0x1D0000FC, and run to 0x1D000103, but the 256-byte
    // area ends after 0x1D0000FF.
    iopMemStore32(0x1D0000F0, IopImportTableMagic);
    EXPECT_EQ(nullptr, iopModuleHookLookup(0x1D0000F8, 4));
    // Nothing at all below a J at the bottom of memory.
    EXPECT_EQ(nullptr, iopModuleHookLookup(0x100, 4));
}

TEST_F(IopHooksTest, MappedBytesStopAtTheEndOfTheirMemory) {
    // The result is the smaller of the limit and the bytes left in that memory, or 0 where the
    // access is not allowed. From 0x1FFFF0 to the end of RAM at 0x200000 is 0x10 bytes. The
    // 0x100000 row shows that the count runs on across adjoining 64 KB pages and stops only at the
    // end of RAM.
    struct Case {
        u32 addr;
        bool write;
        u32 limit, expected;
    } cases[] = {
        {0x1FFFF0, true, 0x100, 0x10}, // RAM end: the next page is a mirror
        {0x100000, true, 0x200000, 0x100000},
        {0x801FFFFC, false, 64, 4},    // the same through kseg0
        {0x1D0000F0, false, 64, 0x10}, // the 256-byte SIF area
        {0x1D0000F0, true, 64, 0},     // not writable
        {0x1F00FFF8, true, 64, 8},     // the expansion area
        {0x0C000000, false, 64, 0},    // unmapped
        {0x1000, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.addr));
        EXPECT_EQ(c.expected, iopMappedBytes(c.addr, c.write, c.limit));
    }
}

// Format at 0x1000, a text argument at 0x2000, the stack at 0x3000.
TEST_F(IopHooksTest, KprintfFormatsBoundedText) {
    struct Case {
        const char* name;
        std::string format;
        std::vector<u32> args; // r5, r6, r7, then stack words from r29 + 16
        std::wstring expected; // empty: only its length is bounded
        u32 formatAddr = 0x1000;
    };
    const u32 text = 0x2000, unmapped = 0x0C000000;
    // Rows with spare arguments or repeated conversions show what each conversion consumes.
    // "%u%d|%d" with 9 and 10 gives "9|10", so %u neither prints nor takes a word, and %lld takes
    // a single word. In the %c row 0x1B1 is cut to 0xB1, the half-width katakana U+FF71 in
    // Shift-JIS.
    const std::vector<Case> cases = {
        {"d and s", "%d %s\n", {7, text}, L"7 ok\n"},
        {"u takes nothing", "%u%d|%d", {9, 10}, L"9|10"},
        {"f of a word", "%f", {3}, L"3.000000"},
        // Only digits and "." are taken into a conversion: "-" ends it and is dropped.
        {"width, zero, case", "%08X %x %5d|%-3d|", {0xBEEF, 0xab, 42, 1}, L"0000BEEF ab    42|3d|"},
        {"D O p c %%", "%D %O %p %c %%", {0xFFFFFFFF, 8, 0x1234, 0x141}, L"-1 10 00001234 A %"},
        // A pointer is eight hexadecimal digits unless the guest gives its own width.
        {"p of 0 and widths",
         "%p|%4p|%010p|%p",
         {0, 0xAB, 0xAB, 0xDEADBEEF},
         L"00000000|  ab|00000000ab|deadbeef"},
        {"c takes the low 8 bits",
         "%c%c|%3c%c",
         {0x4142, 0xFFFFFF43, 0x144, 0x1B1},
         L"BC|  D\uFF71"},
        // The word converts as an unsigned integer: 0xFFFFFFFF is 4294967295, not -1.
        {"float conversions of a high word",
         "%.1f %.0f %g %e",
         {0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000000},
         L"4294967295.0 2147483648 4.29497e+09 2.147484e+09"},
        {"stack arguments", "%d %d %d %d %d", {1, 2, 3, 4, 5}, L"1 2 3 4 5"},
        {"lld is a word", "%lld", {5, 6}, L"5"},
        {"ls is s", "%ls", {text}, L"ok"},
        {"n writes nothing", "%n|%d", {3}, L"|3"},
        {"precision of s", "%.1s", {text}, L"o"},
        {"s unmapped", "%s", {unmapped}, L"(null)"},
        {"huge width", "%999999d", {1}, L""},
        {"huge precision", "%.999999s%.99999999999d", {text, 1}, L""},
        {"2000 characters", std::string(1000, 'a') + "%900d%900d", {1, 2}, L""},
        {"off the end of RAM", "0123456789abcdef", {}, L"0123456789abcdef", 0x1FFFF0},
        {"trailing percent", "x%", {}, L"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.Reset();
        PutString(text, "ok");
        PutString(c.formatAddr, c.format);
        // The 16 characters fill RAM to its last byte, so PutString's terminator went to 0x200000,
        // the mirror of address 0. Replacing it with 'X' leaves the format unterminated, and a
        // reader that followed the mirror would print the X.
        if (c.formatAddr == 0x1FFFF0) iopMemStore8(0x0, 'X'); // the mirror's next byte
        iopRegs.gpr[4] = c.formatAddr;
        iopRegs.gpr[29] = 0x3000;
        // The first three arguments go in r5 to r7. The fourth, i = 3, goes to 0x3000 + 16,
        // because the 16 bytes below it are the slots for r4 to r7.
        for (size_t i = 0; i < c.args.size(); ++i) {
            if (i < 3)
                iopRegs.gpr[5 + i] = c.args[i];
            else
                iopMemStore32(0x3000 + 4 * (u32)(i + 1), c.args[i]);
        }
        // A marker value: the hook must leave r2 as it was, and must return by setting pc to the
        // address in r31.
        iopRegs.gpr[2] = 0x55;
        iopRegs.gpr[31] = 0x4444;
        CapturedConsole console;
        ASSERT_TRUE(hlePrintfHook());
        EXPECT_EQ(0x4444u, iopRegs.pc);
        EXPECT_EQ(0x55u, iopRegs.gpr[2]);
        const std::wstring out = Printed();
        // The longest row asks for 1000 letters and two 900-wide fields, 2800 characters in all,
        // and must still be cut to 1023.
        EXPECT_LE(out.size(), 1023u);
        if (!c.expected.empty())
            EXPECT_EQ(c.expected, out);
        else
            EXPECT_FALSE(out.empty());
        for (const auto& piece : CapturedConsole::Pieces())
            EXPECT_EQ(Color_Yellow, piece.color);
        EXPECT_TRUE(console.Entries().empty()); // no line end added
    }
}

TEST_F(IopHooksTest, KprintfWithTheSourceOffOnlyStacksItsArguments) {
    SysConsole.iopConsole.Enabled = false;
    PutString(0x1000, "%d");
    iopRegs.gpr[4] = 0x1000;
    iopRegs.gpr[5] = 5;
    iopRegs.gpr[6] = 6;
    iopRegs.gpr[7] = 7;
    iopRegs.gpr[29] = 0x3000;
    iopRegs.gpr[31] = 0x4444;
    CapturedConsole console;
    EXPECT_TRUE(hlePrintfHook());
    EXPECT_TRUE(CapturedConsole::Pieces().empty());
    EXPECT_EQ(0x4444u, iopRegs.pc);
    // The hook stores r4 to r7 in the caller's slots at r29 + 0 to r29 + 12 even when it prints
    // nothing, and still returns to r31.
    const u32 expected[] = {0x1000, 5, 6, 7};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], iopMemLoad32(0x3000 + 4 * i));
}

// ---- a synthetic module on the interpreter ----

const char* ModuleSource = R"(
        .set noreorder
        .text
        .globl __start
__start:
        li      $29, 0x1F0000
        la      $4, escape
        jal     ioman_open
        li      $5, 1
        move    $16, $2
        la      $4, absolute
        jal     ioman_open
        li      $5, 1
        move    $17, $2
        la      $4, inside
        jal     ioman_open
        li      $5, 1
        move    $18, $2
        move    $4, $18
        la      $5, buffer
        jal     ioman_read
        li      $6, 64
        move    $19, $2
        move    $4, $18
        jal     ioman_close
        nop
        move    $20, $2
        la      $4, device
        jal     ioman_open
        li      $5, 1
        move    $23, $2
        la      $4, format
        li      $5, 7
        la      $6, ok
        jal     sysmem_kprintf
        nop
        j       1f                  # a stub marker outside any table
        addiu   $0, $0, 14
        li      $21, 0xBAD
1:      li      $22, 1
        syscall
        nop

        .align  4
ioman_table:
        .word   0x41E00000, 0, 0x101
        .ascii  "ioman\0\0\0"
ioman_open:
        j       module_code
        addiu   $0, $0, 4
ioman_close:
        j       module_code
        addiu   $0, $0, 5
ioman_read:
        j       module_code
        addiu   $0, $0, 6
        .word   0, 0
sysmem_table:
        .word   0x41E00000, 0, 0x101
        .ascii  "sysmem\0\0"
sysmem_kprintf:
        j       module_code
        addiu   $0, $0, 14
        .word   0, 0

module_code:                         # the called module's own code: not taken over
        jr      $31
        li      $2, -999

        .data
escape:   .asciz "host:../../etc/passwd"
absolute: .asciz "host:/etc/passwd"
inside:   .asciz "host0:data/file.bin"
device:   .asciz "cdrom0:foo"
format:   .asciz "%d %s\n"
ok:       .asciz "ok"
        .align 4
buffer:   .space 64
)";

// Under noreorder the instruction after each jal runs before the callee, so the flags in $5 and
// the length in $6 are set in time. Each result is moved from $2 to its own register, since the
// next call overwrites $2, and the checks read those registers after the syscall.
TEST_F(IopHooksTest, AModuleCallsThroughItsStubsOnTheInterpreter) {
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string src = dir / "module.S", obj = dir / "module.o", elf = dir / "module.elf";
    ASSERT_TRUE(HostTools::WriteFile(src, ModuleSource, std::strlen(ModuleSource)));
    ASSERT_TRUE(HostTools::RunAll({
        "mipsel-linux-gnu-as -march=r3000 -mabi=32 -o '" + obj + "' '" + src + "'",
        "mipsel-linux-gnu-ld -Ttext=0x10000 -Tdata=0x20000 -e __start -o '" + elf + "' '" + obj +
            "'",
    }));
    // These 17 bytes include a newline, control bytes and 0xFF, so text conversion would show. The
    // module asks for 64, so the read must also report a short count.
    const std::string content = "byte for byte\n\x01\x02\xFF";
    ASSERT_EQ(0, system(("mkdir -p '" + dir / "root/data" + "'").c_str()));
    ASSERT_TRUE(HostTools::WriteFile(dir / "root/data/file.bin", content.data(), content.size()));
    std::vector<unsigned char> file;
    ASSERT_TRUE(HostTools::ReadFile(elf, file));
    // The linker decides where buffer lies after the strings in .data, so its address is taken
    // from the symbol table.
    const u32 buffer = GuestHarness::SymbolAddress(
        HostTools::Run("mipsel-linux-gnu-nm '" + elf + "'").output, "buffer");
    ASSERT_NE(0u, buffer);

    machine.Reset();
    const bool savedHostFs = EmuConfig.HostFs;
    EmuConfig.HostFs = true;
    // The host root becomes the directory of this path. boot.elf itself is never created, and
    // "host0:data/file.bin" then names root/data/file.bin.
    hleHostSetRootFromElf(dir / "root/boot.elf");
    std::string error;
    ASSERT_TRUE(machine.LoadElf(std::vector<u8>(file.begin(), file.end()), error)) << error;
    CapturedConsole console;
    const bool reached = IopTestMachine::RunToSyscall(100000);
    // Restored before the assertion below, which leaves the test at once if the syscall was not
    // reached.
    EmuConfig.HostFs = savedHostFs;
    ASSERT_TRUE(reached);

    EXPECT_EQ((u32)HostError::Access, iopRegs.gpr[16]); // ../../etc/passwd
    EXPECT_EQ((u32)HostError::Access, iopRegs.gpr[17]); // /etc/passwd
    // The first handle is still free here, so the two refused opens before it did not use one up.
    EXPECT_EQ(HostHandleBase, iopRegs.gpr[18]);
    ASSERT_EQ(content.size(), iopRegs.gpr[19]);
    for (size_t i = 0; i < content.size(); ++i)
        EXPECT_EQ((u8)content[i], iopMemLoad8(buffer + (u32)i)) << i;
    EXPECT_EQ(0u, iopRegs.gpr[20]);        // closed
    // For a device that is not the host the open hook stands aside, the stub's J is executed, and
    // module_code returns -999.
    EXPECT_EQ((u32)-999, iopRegs.gpr[23]); // cdrom0: ran the module's own code
    EXPECT_EQ(0u, iopRegs.gpr[21]);        // the marker J jumped
    EXPECT_EQ(1u, iopRegs.gpr[22]);
    EXPECT_EQ(L"7 ok\n", Printed());
    // The module closed its one handle, so none is left open for later tests.
    EXPECT_EQ(0u, hleHostOpenCount());
}

} // namespace
