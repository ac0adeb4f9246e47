// Host memory, the performance counter and the operating-system text against the system's
// own reports.

#include "Utilities/HostSystem.h"

#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <time.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

// Compares the host queries with what Linux itself reports through /proc/meminfo, the monotonic
// clock and uname, and checks that file compression calls leave a file's contents alone. The last
// test covers the notice for a failed compression handle: it installs a console writer made of
// static recording functions, sets errno, makes the call and reads back the recorded lines and
// colours. The recorder's lists are shared by the whole program, so each row clears them first,
// and the writer is replaced at the end.
TEST(HostSystemTests, PhysicalMemoryMatchesMeminfo) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    u64 kilobytes = 0;
    while (meminfo >> key) {
        if (key == "MemTotal:") {
            meminfo >> kilobytes;
            break;
        }
        // Drops the rest of the line, so that the next word read is again a key and not a value or
        // unit.
        meminfo.ignore(1 << 10, '\n');
    }
    // Still zero if the file could not be opened or the key was not found, which would make the
    // comparison below meaningless.
    ASSERT_NE(0u, kilobytes);
    EXPECT_EQ(kilobytes * 1024, HostPhysicalMemorySize());
}

TEST(HostSystemTests, TickCounterIsMonotonicNanoseconds) {
    InitHostTickFrequency();
    EXPECT_EQ(1000000000u, HostTickFrequency());

    timespec before;
    clock_gettime(CLOCK_MONOTONIC, &before);
    // Read after the reference time, so it can never be smaller if both use the same clock. The
    // one-second upper bound then rules out a counter with another starting point.
    const u64 first = HostTickCount();
    timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
    const u64 second = HostTickCount();

    // The seconds are widened to 64 bits before multiplying; five seconds in nanoseconds would
    // already overflow 32 bits.
    const u64 beforeNs = u64(before.tv_sec) * 1000000000ull + u64(before.tv_nsec);
    EXPECT_GE(first, beforeNs);
    EXPECT_LT(first - beforeNs, 1000000000ull);
    EXPECT_GE(second - first, 2000000ull);
}

TEST(HostSystemTests, VersionTextNamesKernel) {
    utsname name;
    ASSERT_EQ(0, uname(&name));
    const wxString text = GetOSVersionString();
    EXPECT_TRUE(
        text.StartsWith(wxString::FromUTF8(name.sysname) + L" " + wxString::FromUTF8(name.release)))
        << text;
    EXPECT_TRUE(text.EndsWith(wxString::FromUTF8(name.machine))) << text;
}

TEST(HostSystemTests, FileCompressionChangesNothing) {
    const wxString path = wxString::FromUTF8(testing::TempDir().c_str()) + L"compress.bin";
    {
        std::ofstream file(path.utf8_str().data(), std::ios::binary);
        file << "0123456789";
    }
    SetFileCompression(path, true);
    SetFileCompression(path, false);
    // A path that does not exist must simply be tolerated; the test passes if the call returns.
    SetFileCompression(L"/nonexistent/folder/x", true);
    std::ifstream file(path.utf8_str().data(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ("0123456789", contents);
}

namespace {

// Records the lines and colour changes that reach the installed writer.
struct NoticeRecorder {
    // Being a local static, the list is built on first use. The writer table holds plain functions
    // without an object, so the records have to live in static storage.
    static std::vector<wxString>& Lines() {
        static std::vector<wxString> lines;
        return lines;
    }
    static std::vector<int>& Colors() {
        static std::vector<int> colors;
        return colors;
    }
    static void Line(const wxString& text) { Lines().push_back(text); }
    static void Color(ConsoleColor color) { Colors().push_back(color); }
    static void Ignore(const wxString&) {}
    static void NoNewline() {}
};

const ConsoleWriterTable NoticeWriter = {NoticeRecorder::Ignore,
                                         NoticeRecorder::Line,
                                         NoticeRecorder::Color,
                                         NoticeRecorder::Ignore,
                                         NoticeRecorder::NoNewline,
                                         NoticeRecorder::Ignore,
                                         0};

} // namespace

TEST(HostSystemTests, CompressHandleFailureLogsTheStreamErrorOfErrno) {
    struct Row {
        int handle;
        int error;
        bool reported;
        const wchar_t* line;
    };
    // Only the handle -1 counts as a failure. The last two rows set errno as well, to show that a
    // leftover error code alone reports nothing.
    const Row rows[] = {
        {-1, ENOENT, true, L"NTFS Compress Notice: File not found.\nPath: /mc/Mcd001.ps2"},
        {-1, EACCES, true,
         L"NTFS Compress Notice: Permission denied to file.\nPath: /mc/Mcd001.ps2"},
        {-1, EIO, true,
         L"NTFS Compress Notice: Path: /mc/Mcd001.ps2\nGeneral file/stream error [errno: 5]"},
        {0, ENOENT, false, nullptr},
        {7, EACCES, false, nullptr},
    };
    InstallConsoleWriter(NoticeWriter);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "handle " << row.handle << " errno " << row.error);
        NoticeRecorder::Lines().clear();
        NoticeRecorder::Colors().clear();
        // Set directly before the call, because the tracing and clearing above may change errno
        // themselves.
        errno = row.error;
        EXPECT_EQ(row.reported, ReportCompressHandleFailure(L"/mc/Mcd001.ps2", row.handle));
        if (row.reported) {
            ASSERT_EQ(1u, NoticeRecorder::Lines().size());
            EXPECT_EQ(wxString(row.line), NoticeRecorder::Lines()[0]);
            // Written in colour 8, then the thread's colour again.
            EXPECT_EQ((std::vector<int>{Color_Yellow, Color_Default}), NoticeRecorder::Colors());
        } else {
            EXPECT_TRUE(NoticeRecorder::Lines().empty());
            EXPECT_TRUE(NoticeRecorder::Colors().empty());
        }
    }
    // Takes the recorder out again, so that console output of later tests does not end up in its
    // lists.
    InstallConsoleWriter(DebuggerWriter);
}
