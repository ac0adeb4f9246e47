// The host: device on the real IOP memory with a temporary folder as its root: paths
// confined beneath the root (symlinks included), the handle table and its errors, counts
// clamped to guest memory, when the device is served, and the root taken from the ELF.

#include "ConsoleCapture.h"
#include "EeReset.h"
#include "EeSysServices.h"
#include "HostTools.h"
#include "IopHostDevice.h"
#include "IopModuleHooks.h"
#include "IopTestMachine.h"
#include "System/Config.h"
#include "System/TraceLog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const u32 PathAddr = 0x1000, BufferAddr = 0x2000, ReturnAddr = 0x4444;

size_t OpenDescriptorCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

std::vector<std::pair<u32, u32>> clears;
void RecordClear(u32 addr, u32 words) {
    clears.emplace_back(addr, words);
}

class IopHostDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        ASSERT_TRUE(dir.ok());
        savedHostFs = EmuConfig.HostFs;
        EmuConfig.HostFs = true;
        eeGameStarted = false;
        // root/ holds the files; outside/ is a neighbour the guest must never reach.
        ASSERT_EQ(0, system(("mkdir -p '" + dir / "root/data" + "' '" + dir / "root/a" + "' '" +
                             dir / "outside" + "'")
                                .c_str()));
        Write("root/data/file.bin", "inside");
        Write("root/x", "root x");
        Write("outside/secret", "secret");
        ASSERT_EQ(0, symlink((dir / "outside").c_str(), (dir / "root/link").c_str()));
        ASSERT_EQ(0, symlink("../outside/secret", (dir / "root/filelink").c_str()));
        hleHostSetRootFromElf(dir / "root/boot.elf");
    }
    void TearDown() override {
        hleHostCloseAll();
        EmuConfig.HostFs = savedHostFs;
        eeSysServices.GetBootElfPath = nullptr;
        eeGameStarted = false;
    }

    void Write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(HostTools::WriteFile(dir / name, text.data(), text.size()));
    }

    // Runs a hook with r4-r6; true when it took the call (r2 in `result`).
    static bool Call(bool (*hook)(), u32 r4, u32 r5, u32 r6, s32& result) {
        iopRegs.gpr[4] = r4;
        iopRegs.gpr[5] = r5;
        iopRegs.gpr[6] = r6;
        iopRegs.gpr[2] = 0x12345;
        iopRegs.gpr[31] = ReturnAddr;
        iopRegs.pc = 0x9990;
        const bool taken = hook();
        EXPECT_EQ(taken ? ReturnAddr : 0x9990u, iopRegs.pc);
        result = (s32)iopRegs.gpr[2];
        return taken;
    }
    static bool Open(const std::string& path, u32 flags, s32& result) {
        for (size_t i = 0; i <= path.size(); ++i)
            iopMemStore8(PathAddr + (u32)i, i < path.size() ? (u8)path[i] : 0);
        return Call(hleHostOpen, PathAddr, flags, 0, result);
    }
    static std::string ReadAll(s32 handle) {
        s32 n = 0;
        EXPECT_TRUE(Call(hleHostRead, (u32)handle, BufferAddr, 256, n));
        std::string text;
        for (s32 i = 0; i < n; ++i)
            text += (char)iopMemLoad8(BufferAddr + (u32)i);
        return text;
    }

    IopTestMachine machine;
    HostTools::TempDir dir;
    bool savedHostFs = false;
};

const char* const NotTaken = "(not taken)";

TEST_F(IopHostDeviceTest, GuestPathsStayBeneathTheRoot) {
    struct Case {
        const char* path;
        const char* content; // what the open reads, or NotTaken
        s32 error;           // when content is null
    } cases[] = {
        {"host:data/file.bin", "inside", 0},
        {"host0:/usr/local/x", "root x", 0},
        {"host12:./a/../x", "root x", 0},
        {"host:a\\..\\x", "root x", 0},
        {"host:C:\\x", nullptr, HostError::Access},
        {"host:/etc/passwd", nullptr, HostError::Access},
        {"host:\\etc\\passwd", nullptr, HostError::Access},
        {"host:../../etc/passwd", nullptr, HostError::Access},
        {"host:a/../../x", nullptr, HostError::Access},
        {"host:a\\..\\..\\x", nullptr, HostError::Access},
        {"host:/usr/local/../outside/secret", nullptr, HostError::Access},
        {"host:link/secret", nullptr, HostError::Access}, // a folder symlink out
        {"host:filelink", nullptr, HostError::Access},    // a file symlink out
        {"host:data/missing", nullptr, HostError::NoEntry},
        {"cdrom0:foo", NotTaken, 0},
        {"hostx:data/file.bin", NotTaken, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        s32 result = 0;
        const bool taken = Open(c.path, 1, result);
        if (c.content == NotTaken) {
            EXPECT_FALSE(taken);
            continue;
        }
        ASSERT_TRUE(taken);
        if (c.content) {
            ASSERT_GE(result, (s32)HostHandleBase);
            EXPECT_EQ(c.content, ReadAll(result));
            s32 closed = -1;
            EXPECT_TRUE(Call(hleHostClose, (u32)result, 0, 0, closed));
            EXPECT_EQ(0, closed);
        } else {
            EXPECT_EQ(c.error, result);
        }
    }
    EXPECT_EQ(0u, hleHostOpenCount());
}

// The fast boot names the booted ELF by its whole path: whole paths inside the root open the
// file beneath it; a whole path that leaves it, by "..", a link or a neighbour folder whose
// name begins like the root's, is refused as any other.
TEST_F(IopHostDeviceTest, AWholePathInsideTheRootOpensTheFileBeneathIt) {
    const std::string root = dir / "root/";
    struct Case {
        std::string path;
        const char* content; // null: refused
    } cases[] = {
        {"host:" + root + "data/file.bin", "inside"},
        {"host0:" + root + "x", "root x"},
        {"host:" + root + "../outside/secret", nullptr},
        {"host:" + root + "link/secret", nullptr},
        {"host:" + dir / "outside/secret", nullptr},
        {"host:" + dir / "rootx", nullptr},
        {"host:" + root, nullptr},
    };
    Write("rootx", "neighbour");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        s32 result = 0;
        ASSERT_TRUE(Open(c.path, 1, result));
        if (!c.content) {
            EXPECT_GT(0, result);
            continue;
        }
        ASSERT_GE(result, (s32)HostHandleBase);
        EXPECT_EQ(c.content, ReadAll(result));
        s32 closed = -1;
        EXPECT_TRUE(Call(hleHostClose, (u32)result, 0, 0, closed));
    }
    EXPECT_EQ(0u, hleHostOpenCount());
}

TEST_F(IopHostDeviceTest, TheRealPathCheckAlsoRefusesSymlinksOut) {
    // The form taken on kernels without openat2.
    const std::string root = dir / "root";
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "real path check" : "openat2");
        EXPECT_EQ(HostError::Access, hleHostOpenBeneath(root, "link/secret", O_RDONLY, fallback));
        EXPECT_EQ(HostError::Access, hleHostOpenBeneath(root, "filelink", O_RDONLY, fallback));
        // Creating through a link must not make a file outside either.
        EXPECT_EQ(HostError::Access,
                  hleHostOpenBeneath(root, "link/new", O_WRONLY | O_CREAT, fallback));
        const s32 fd = hleHostOpenBeneath(root, "data/file.bin", O_RDONLY, fallback);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        EXPECT_EQ(HostError::IsDirectory, hleHostOpenBeneath(root, "data", O_RDONLY, fallback));
    }
    EXPECT_NE(0, access((dir / "outside/new").c_str(), F_OK));
}

TEST_F(IopHostDeviceTest, WithoutARootNothingIsTaken) {
    hleHostSetRootFromElf(std::string(1100, 'd') + "/boot.elf"); // too long a folder
    EXPECT_TRUE(hleHostRoot().empty());
    s32 result = 0;
    EXPECT_FALSE(Open("host:data/file.bin", 1, result));
}

TEST_F(IopHostDeviceTest, HandleErrors) {
    s32 result = 0;
    std::vector<s32> handles;
    for (u32 i = 0; i < HostHandleCount; ++i) {
        ASSERT_TRUE(Open("host:x", 1, result));
        ASSERT_EQ((s32)(HostHandleBase + i), result);
        handles.push_back(result);
    }
    ASSERT_TRUE(Open("host:x", 1, result));
    EXPECT_EQ(HostError::TooManyFiles, result);
    // A freed entry is taken again.
    ASSERT_TRUE(Call(hleHostClose, HostHandleBase + 7, 0, 0, result));
    ASSERT_TRUE(Open("host:x", 1, result));
    EXPECT_EQ((s32)HostHandleBase + 7, result);
    hleHostCloseAll();
    EXPECT_EQ(0u, hleHostOpenCount());

    ASSERT_TRUE(Open("host:missing", 1, result));
    EXPECT_EQ(HostError::NoEntry, result);
    ASSERT_TRUE(Open("host:data", 1, result));
    EXPECT_EQ(HostError::IsDirectory, result);
    ASSERT_TRUE(Open("host:x", 1, result));
    const s32 handle = result;
    ASSERT_TRUE(Call(hleHostSeek, (u32)handle, 0, 3, result));
    EXPECT_EQ(HostError::Io, result);
    ASSERT_TRUE(Call(hleHostSeek, (u32)handle, 2, 0, result));
    EXPECT_EQ(2, result);
    EXPECT_EQ("ot x", ReadAll(handle));
    ASSERT_TRUE(Call(hleHostSeek, (u32)handle, 0, 2, result));
    EXPECT_EQ(6, result);

    // Handles outside the table or not open run the module's own code.
    for (u32 bad : {0u, 255u, 256u + 1, 512u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(Call(hleHostClose, bad, 0, 0, result)) << bad;
        EXPECT_FALSE(Call(hleHostRead, bad, BufferAddr, 4, result)) << bad;
        EXPECT_FALSE(Call(hleHostSeek, bad, 0, 0, result)) << bad;
    }
    // A buffer in an unmapped page is not taken either.
    EXPECT_FALSE(Call(hleHostRead, (u32)handle, 0x0C000000, 4, result));
    EXPECT_FALSE(Call(hleHostWrite, (u32)handle, 0x0C000000, 4, result));
}

TEST_F(IopHostDeviceTest, CreatedFilesAreWrittenWith0644) {
    s32 handle = 0;
    ASSERT_TRUE(Open("host:new.txt", 0x200 | 0x400 | 2, handle));
    ASSERT_GE(handle, (s32)HostHandleBase);
    const std::string text = "written";
    for (size_t i = 0; i < text.size(); ++i)
        iopMemStore8(BufferAddr + (u32)i, (u8)text[i]);
    s32 n = 0;
    ASSERT_TRUE(Call(hleHostWrite, (u32)handle, BufferAddr, (u32)text.size(), n));
    EXPECT_EQ((s32)text.size(), n);
    hleHostCloseAll();
    struct stat st;
    ASSERT_EQ(0, stat((dir / "root/new.txt").c_str(), &st));
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0644u & ~mask, st.st_mode & 0777u);
    std::vector<unsigned char> back;
    ASSERT_TRUE(HostTools::ReadFile(dir / "root/new.txt", back));
    EXPECT_EQ(text, std::string(back.begin(), back.end()));
}

// ioman's flags on a file that holds "root x": the access mode, 0x100 append, 0x400
// truncate; 0x200 alone creates nothing here, the file is there.
TEST_F(IopHostDeviceTest, OpenFlagsAppendAndTruncate) {
    const struct {
        const char* name;
        u32 flags;
        const char* after; // the file after writing "ab" at the start
    } cases[] = {
        {"write-only", 2, "abot x"},
        {"read-write", 3, "abot x"},
        {"append", 0x100 | 2, "root xab"},
        {"truncate", 0x400 | 2, "ab"},
        {"create keeps the contents", 0x200 | 2, "abot x"},
        {"append and truncate", 0x500 | 2, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("root/x", "root x");
        s32 handle = 0, n = 0;
        ASSERT_TRUE(Open("host:x", c.flags, handle));
        ASSERT_GE(handle, (s32)HostHandleBase);
        iopMemStore8(BufferAddr, 'a');
        iopMemStore8(BufferAddr + 1, 'b');
        ASSERT_TRUE(Call(hleHostWrite, (u32)handle, BufferAddr, 2, n));
        EXPECT_EQ(2, n);
        hleHostCloseAll();
        std::vector<unsigned char> back;
        ASSERT_TRUE(HostTools::ReadFile(dir / "root/x", back));
        EXPECT_EQ(std::string(c.after), std::string(back.begin(), back.end()));
    }
}

TEST_F(IopHostDeviceTest, AReadIsClearedAndCountsStopAtTheMemoryEnd) {
    const IopCpuInterface recording = [] {
        IopCpuInterface cpu = iopInterpreterCpu;
        cpu.Clear = RecordClear;
        return cpu;
    }();
    iopCpu = &recording;
    clears.clear();
    Write("root/big", std::string(64, 'b'));

    s32 handle = 0, n = 0;
    ASSERT_TRUE(Open("host:big", 1, handle));
    clears.clear(); // the stores of the path
    // Cleared as a store there would clear: by physical address, whatever the segment.
    const struct {
        u32 addr;
        std::pair<u32, u32> clear;
    } reads[] = {
        {0x1001, {0x1000, 3}},     // bytes 0x1001-0x100A
        {0x80001001, {0x1000, 3}}, // kseg0
        {0xA0001002, {0x1000, 3}}, // kseg1, bytes 0x1002-0x100B
        {0x00201001, {0x201000, 3}},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(testing::Message() << std::hex << c.addr);
        clears.clear();
        ASSERT_TRUE(Call(hleHostRead, (u32)handle, c.addr, 10, n));
        EXPECT_EQ(10, n);
        ASSERT_EQ(1u, clears.size());
        EXPECT_EQ(c.clear, clears[0]);
    }

    // 16 bytes left before the RAM end; the next page is RAM's mirror, not more memory.
    iopMemStore8(0, 'z');
    ASSERT_TRUE(Call(hleHostRead, (u32)handle, 0x801FFFF0, 0x7FFFFFFF, n));
    EXPECT_EQ(16, n);
    EXPECT_EQ('z', iopMemLoad8(0));
    s32 out = 0;
    ASSERT_TRUE(Open("host:written", 0x200 | 2, out));
    ASSERT_TRUE(Call(hleHostWrite, (u32)out, 0x1FFFF8, 100, n));
    EXPECT_EQ(8, n);
    struct stat st;
    ASSERT_EQ(0, stat((dir / "root/written").c_str(), &st));
    EXPECT_EQ(8, st.st_size);

    // Handle 1: always taken, the guest's count is the result, printed only with the
    // source on and only as far as the memory goes.
    const bool savedConsole = SysConsole.iopConsole.Enabled;
    SysConsole.iopConsole.Enabled = false;
    {
        CapturedConsole console;
        ASSERT_TRUE(Call(hleHostWrite, 1, BufferAddr, 5, n));
        EXPECT_EQ(5, n);
        EXPECT_TRUE(CapturedConsole::Pieces().empty());
    }
    SysConsole.iopConsole.Enabled = true;
    {
        CapturedConsole console;
        const std::string text = "stdout";
        for (size_t i = 0; i < text.size(); ++i)
            iopMemStore8(0x1FFFFA + (u32)i, (u8)text[i]);
        ASSERT_TRUE(Call(hleHostWrite, 1, 0x1FFFFA, 1000, n));
        EXPECT_EQ(1000, n);
        ASSERT_EQ(1u, CapturedConsole::Pieces().size());
        EXPECT_EQ(L"stdout", CapturedConsole::Pieces()[0].text);
        EXPECT_EQ(Color_Yellow, CapturedConsole::Pieces()[0].color);
        ASSERT_TRUE(Call(hleHostWrite, 1, 0x0C000000, 5, n));
        EXPECT_EQ(5, n) << "an unmapped buffer prints nothing and still answers the count";
        EXPECT_EQ(1u, CapturedConsole::Pieces().size());
    }
    SysConsole.iopConsole.Enabled = savedConsole;
    iopCpu = &iopInterpreterCpu;
}

TEST_F(IopHostDeviceTest, AnIopResetClosesEveryHostFile) {
    const size_t before = OpenDescriptorCount();
    s32 result = 0;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Open("host:x", 1, result));
    EXPECT_EQ(before + 5, OpenDescriptorCount());
    iopCpuReset();
    EXPECT_EQ(0u, hleHostOpenCount());
    EXPECT_EQ(before, OpenDescriptorCount());

    // The core thread's clean-up closes them the same way.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Open("host:x", 1, result));
    hleHostCloseAll();
    EXPECT_EQ(before, OpenDescriptorCount());
}

wxString UsersElf() {
    return L"/games/mine.elf";
}

TEST_F(IopHostDeviceTest, WhenTheDeviceIsServed) {
    struct Case {
        bool hostFs, started, usersElf, served;
    } cases[] = {
        {true, false, false, true},   {true, true, false, true},  {true, false, true, true},
        {true, true, true, true},     {false, false, true, true}, {false, true, true, false},
        {false, false, false, false}, // a disc boot before its entry point
        {false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hostFs) + std::to_string(c.started) +
                     std::to_string(c.usersElf));
        EmuConfig.HostFs = c.hostFs;
        eeGameStarted = c.started;
        eeSysServices.GetBootElfPath = c.usersElf ? UsersElf : nullptr;
        s32 result = 0;
        EXPECT_EQ(c.served, Open("host:x", 1, result));
        hleHostCloseAll();
    }
}

TEST(IopHostRootTest, TheRootIsTheElfsFolder) {
    struct Case {
        std::string elf, root, line;
    };
    char cwd[1001];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    const Case cases[] = {
        {"C:\\games\\disc/boot.elf", "C:\\games\\disc/",
         "HLE Host: Set 'host:' root path to: C:\\games\\disc/\n"},
        {"/g/a\\b\\boot.elf", "/g/a\\b\\", "HLE Host: Set 'host:' root path to: /g/a\\b\\\n"},
        {"boot.elf", std::string(cwd) + "/host/", "HLE Notice: ELF does not have a path.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elf);
        CapturedConsole console;
        hleHostSetRootFromElf(c.elf);
        EXPECT_EQ(c.root, hleHostRoot());
        EXPECT_TRUE(console.Contains(wxString::FromUTF8(c.line.c_str()))) << console.Lines().size();
    }
}

} // namespace
