// Host memory, the performance counter and the operating-system text against the system's
// own reports.

#include "Utilities/HostSystem.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <time.h>

#include <fstream>
#include <string>

TEST(HostSystemTests, PhysicalMemoryMatchesMeminfo) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    u64 kilobytes = 0;
    while (meminfo >> key) {
        if (key == "MemTotal:") {
            meminfo >> kilobytes;
            break;
        }
        meminfo.ignore(1 << 10, '\n');
    }
    ASSERT_NE(0u, kilobytes);
    EXPECT_EQ(kilobytes * 1024, HostPhysicalMemorySize());
}

TEST(HostSystemTests, TickCounterIsMonotonicNanoseconds) {
    InitHostTickFrequency();
    EXPECT_EQ(1000000000u, HostTickFrequency());

    timespec before;
    clock_gettime(CLOCK_MONOTONIC, &before);
    const u64 first = HostTickCount();
    timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
    const u64 second = HostTickCount();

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
    SetFileCompression(L"/nonexistent/folder/x", true);
    std::ifstream file(path.utf8_str().data(), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ("0123456789", contents);
}
