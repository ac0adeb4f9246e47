// Host memory of the virtual machine through its whole lifecycle, and the recompiler
// cache reserve committing on real page faults.

#include "System/SysHostMemory.h"

#include "R5900.h"
#include "tests/ConsoleCapture.h"
#include "tests/TestRom.h"

#include "emitter/CpuDetect.h"

#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"
#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Drives SysHostMemory through reserve, commit, reset, decommit and release, and checks the global
// state those calls leave behind: the GuestMemory pointers, VtlbLut and the console log. Tests of
// log text capture the console in a scope of their own, so each sees just the lines of the calls
// under test. The recompiler cache tests write into reserved memory and count the pages that the
// faults commit. The banner tests overwrite the global HostCpu record, log it and put it back.
// Block clears requested during a RAM write fault are collected in g_clearedBlocks, which outlives
// a single round and so has to be emptied before each use.
std::vector<u32> g_clearedBlocks;
// Stands in for the Clear entry of an EeCpuInterface; it keeps the address and ignores the second
// argument.
void RecordClear(u32 addr, u32) {
    g_clearedBlocks.push_back(addr);
}

// A reserve without memory counts as a failure. The end address is exclusive, so a block that ends
// exactly at 0x80000000 still passes.
bool EndsBelowGuestBound(const VtlbHostReserve& reserve) {
    return reserve.GetPtr() &&
           reinterpret_cast<uptr>(reserve.GetPtr()) + reserve.GetSize() <= 0x80000000u;
}

TEST(SysHostMemoryTest, LifecycleLogsOnlyWhatChanges) {
    SysHostMemory mem;
    mem.ReserveAll();
    EXPECT_TRUE(EndsBelowGuestBound(mem.eeMemory));
    EXPECT_TRUE(EndsBelowGuestBound(mem.iopMemory));
    EXPECT_TRUE(EndsBelowGuestBound(mem.vuMemory));
    {
        CapturedConsole log;
        mem.DecommitAll(); // nothing committed: silent
        EXPECT_TRUE(log.Lines().empty());
    }
    mem.CommitAll();
    EXPECT_TRUE(mem.IsAllCommitted());
    EXPECT_EQ(mem.eeMemory.GetPtr(), GuestMemory.eeMem);
    EXPECT_EQ(mem.iopMemory.GetPtr(), GuestMemory.iopMem);
    {
        // With the memory committed and just the table freed, CommitAll has to rebuild the table
        // even though it has nothing to commit. Freeing it before the capture starts keeps this
        // step out of the log being checked.
        VtlbFreeLut();
        CapturedConsole log;
        mem.CommitAll(); // all committed: silent, but the table is there again
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_NE(nullptr, VtlbLut);
    }
    {
        CapturedConsole log;
        mem.DecommitAll();
        EXPECT_EQ(std::vector<wxString>{L"Decommitting host memory for virtual systems..."},
                  log.Lines());
        EXPECT_EQ(Color_Blue, log.Entries()[0].color);
        EXPECT_FALSE(mem.IsAnyCommitted());
        EXPECT_EQ(nullptr, VtlbLut);
        EXPECT_EQ(nullptr, GuestMemory.eeMem);
    }
    // The second round releases what is already released and still expects the message, unlike
    // DecommitAll, which stays silent when nothing is committed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CapturedConsole log;
        mem.ReleaseAll();
        EXPECT_EQ(std::vector<wxString>{L"Releasing host memory maps for virtual systems..."},
                  log.Lines());
    }
}

TEST(SysHostMemoryTest, DevelLogShowsTheSetupSteps) {
    TestRom::ScopedBios bios(TestRom::Image({}));
    SysHostMemory mem;
    SetDevelLogEnabled(true);
    CapturedConsole log;
    mem.ReserveAll();
    // CommitAll is not called here, yet the "Allocating" line is expected below, so the memory has
    // to be committed as part of these two calls.
    mem.ResetAll();
    SetDevelLogEnabled(false);
    for (const wchar_t* line : {L"Mapping host memory for virtual systems...",
                                L"Allocating host memory for virtual systems...",
                                L"Resetting host memory for virtual systems..."}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(log.Contains(line));
        // The colour is compared on matching entries only; a missing line would skip this check,
        // which is why Contains is tested first.
        for (const auto& entry : log.Entries()) {
            if (entry.text == line) {
                EXPECT_EQ(Color_StrongBlue, entry.color);
            }
        }
    }
}

TEST(SysHostMemoryTest, PreferredBaseTakenFallsBackBelowTheBound) {
    // PROT_NONE occupies the address range without making it usable, and MAP_FIXED_NOREPLACE makes
    // the call fail with EEXIST instead of replacing a mapping that is already there.
    void* squatter = mmap(reinterpret_cast<void*>(0x20000000), 0x10000, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // Already taken (AddressSanitizer's shadow lives there on i386) is the case under test too.
    const bool squatting = squatter != MAP_FAILED;
    ASSERT_TRUE(squatting || errno == EEXIST) << std::strerror(errno);
    {
        // The inner scope destroys mem before the squatting range is unmapped, so the preferred
        // base stays taken for the whole life of the reserve.
        SysHostMemory mem;
        mem.ReserveAll();
        EXPECT_NE(reinterpret_cast<u8*>(0x20000000), mem.eeMemory.GetPtr());
        EXPECT_TRUE(EndsBelowGuestBound(mem.eeMemory));
    }
    // When the range was already taken, it belongs to someone else and must stay mapped.
    if (squatting)
        munmap(squatter, 0x10000);
}

TEST(VtlbHostReserveTest, FailuresThrowOutOfMemoryWithTheReserveName) {
    // A block of this size leaves just 0x10000 bytes free below 0x80000000, so it would have to
    // start at or below address 0x10000.
    VtlbHostReserve huge(L"Huge guest memory", 0x7FFF0000); // no such gap below 0x80000000
    try {
        huge.Reserve(0x20000000);
        ADD_FAILURE() << "reserved";
    } catch (Exception::OutOfMemory& ex) {
        EXPECT_EQ(L"Huge guest memory", ex.AllocDescription);
        EXPECT_EQ(L"Vtlb memory could not be reserved.", ex.DiagMsg);
        EXPECT_TRUE(ex.UserMsg.StartsWith(
            L"Your system is too low on virtual resources for Orlix to run.  "));
    }
    try {
        huge.Commit(); // nothing reserved
        ADD_FAILURE() << "committed";
    } catch (Exception::OutOfMemory& ex) {
        EXPECT_EQ(L"Vtlb memory could not be committed.", ex.DiagMsg);
    }
    EXPECT_FALSE(huge.IsCommitted());
}

// After a release and a new reservation (a new page-fault source), writes to protected
// RAM pages must still be handled: the RAM listener is registered with the new source.
TEST(SysHostMemoryTest, RamProtectionSurvivesReleaseAndReserveAgain) {
    TestRom::ScopedBios bios(TestRom::Image({}));
    SysHostMemory mem;
    // A copy of the interpreter's table with one entry replaced, so the shared table stays
    // untouched. The copy is local, so eeCpu must point back to the saved table before the test
    // returns; the loop uses EXPECT checks, which do not leave early.
    EeCpuInterface recording = eeInterpreterInterface;
    recording.Clear = RecordClear;
    EeCpuInterface* saved = eeCpu;
    eeCpu = &recording;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        mem.ReserveAll();
        mem.ResetAll();
        VtlbInit();
        // Guest address 0 maps to the start of eeMem, so the host write at offset 0x100000 hits
        // the guest page at 0x00100000 that is marked protected.
        VtlbMapBlock(GuestMemory.eeMem, 0, EeMemSize::MainRam);
        g_clearedBlocks.clear();
        RamPageMarkProtected(0x00100000);
        *reinterpret_cast<volatile u32*>(GuestMemory.eeMem + 0x100000) = 1;
        // One write must produce exactly one clear, carrying the guest address and not the host
        // one. Reaching this line also shows that the faulting store was allowed to complete.
        EXPECT_EQ(std::vector<u32>{0x00100000}, g_clearedBlocks);
        RamPageProtectionReset();
        mem.ReleaseAll();
    }
    eeCpu = saved;
}

// --------------------------------------------------------------------------------------
//  RecompilerCacheReserve
// --------------------------------------------------------------------------------------

class RecompilerCacheTest : public ::testing::Test {
protected:
    // Commits happen in response to page faults, so the source must exist before a test touches a
    // cache. The caches are locals of the test bodies and are gone by the time TearDown destroys
    // it.
    void SetUp() override { CreatePageFaultSource(); }
    void TearDown() override { DestroyPageFaultSource(); }

    static bool Named(const wchar_t* name) {
        for (const NamedCodeRange& range : NamedCodeRanges::Snapshot())
            if (range.name == name) return true;
        return false;
    }
    // The offset is in bytes from the start of the cache. The volatile store keeps the compiler
    // from dropping a write whose value is not read back, since the fault it causes is what
    // matters.
    static void Touch(RecompilerCacheReserve& cache, uptr offset) {
        *static_cast<volatile u8*>(cache.GetPtr(offset)) = 0xC3;
    }
};

// Covers three orders: no short name at all, a name set before the reservation, and a name set
// after it. A name is listed only while its cache is both named and reserved, and destroying the
// caches at the end of the scope removes it again.
TEST_F(RecompilerCacheTest, ShortNameEntersTheListOnceReserved) {
    {
        RecompilerCacheReserve unnamed(L"Unnamed cache");
        ASSERT_NE(nullptr, unnamed.Reserve(0x100000));
        EXPECT_FALSE(unnamed.IsProfilerRegistered());

        RecompilerCacheReserve cache(L"Test cache");
        cache.SetProfilerName("tcache");
        EXPECT_FALSE(Named(L"tcache")); // not reserved yet
        ASSERT_NE(nullptr, cache.Reserve(0x100000));
        EXPECT_TRUE(Named(L"tcache"));

        RecompilerCacheReserve late(L"Late cache");
        ASSERT_NE(nullptr, late.Reserve(0x100000));
        late.SetProfilerName(L"lcache");
        EXPECT_TRUE(Named(L"lcache"));
        EXPECT_NO_THROW(late.ThrowIfNotOk());
    }
    EXPECT_FALSE(Named(L"tcache"));
    EXPECT_FALSE(Named(L"lcache"));
}

TEST_F(RecompilerCacheTest, UnreservedCacheThrowsOutOfMemory) {
    RecompilerCacheReserve cache(L"Never reserved");
    try {
        // A cache that was never given memory reports this through the exception, which carries
        // the cache's own name as the description.
        cache.ThrowIfNotOk();
        ADD_FAILURE() << "no error";
    } catch (Exception::OutOfMemory& ex) {
        EXPECT_EQ(L"Never reserved", ex.AllocDescription);
        EXPECT_EQ(L"Recompiled code cache could not be mapped.", ex.DiagMsg);
    }
}

TEST_F(RecompilerCacheTest, FirstFaultCommitsTheDefaultSizeInWholeBlocks) {
    RecompilerCacheReserve cache(L"Fault cache", 200 * 1024); // 50 pages: two 128 KB blocks
    ASSERT_NE(nullptr, cache.Reserve(0x100000));
    // 50 pages round up to two blocks of 32, giving 64. Offset 0x30000 lies in block 1
    // (0x20000-0x3FFFF), so blocks 1 and 2 are committed, up to 0x5FFFF. The next two touches hit
    // the first and last byte of that range and add nothing.
    Touch(cache, 0x30000); // in block 1
    EXPECT_EQ(64u, cache.GetCommittedPages());
    Touch(cache, 0x20000); // the blocks committed start at block 1's start
    Touch(cache, 0x5FFFF);
    EXPECT_EQ(64u, cache.GetCommittedPages());
    // The default would again be two blocks, but block 1 is already committed, so the count grows
    // by 32 pages only, from 64 to 96.
    Touch(cache, 0x10000); // block 0: one more block
    EXPECT_EQ(96u, cache.GetCommittedPages());
}

TEST_F(RecompilerCacheTest, FaultInTheLastBlockCommitsThatBlockOnly) {
    RecompilerCacheReserve cache(L"Edge cache", 0x80000); // default 4 blocks
    ASSERT_NE(nullptr, cache.Reserve(0x100000));          // 8 blocks
    // Four blocks from block 7 would run past the end of the reserve, so the commit is cut to the
    // one block that remains: 32 pages.
    Touch(cache, 0xF8000);                                // page 0xF8 of block 7 (pages 0xE0-0xFF)
    EXPECT_EQ(32u, cache.GetCommittedPages());
    Touch(cache, 0xE0000); // the block's first page came with it
    EXPECT_EQ(32u, cache.GetCommittedPages());
}

// --------------------------------------------------------------------------------------
//  Host banner
// --------------------------------------------------------------------------------------

TEST(SysHostBanner, LinesFromTheCpuRecord) {
    const HostCpuInfo saved = HostCpu;
    // Clearing the whole word first leaves just the flags set below, so the expected feature line
    // does not depend on the machine running the test.
    HostCpu.Features1.Word = 0;
    HostCpu.Features1.hasMMX = HostCpu.Features1.hasSSE = HostCpu.Features1.hasSSE2 = 1;
    HostCpu.Features1.hasSSE41 = 1;
    HostCpu.Features2.Word = 0;
    HostCpu.Features2.has3DNow = HostCpu.Features2.hasSSE4a = 1;
    HostCpu.Speed = 2400;
    HostCpu.LogicalCores = 1;
    std::strcpy(HostCpu.BrandName, "Test CPU");

    CapturedConsole log;
    SysLogHostMachineInfo();
    // Restored before the first ASSERT, which could otherwise leave the test with the made-up
    // record still in place.
    HostCpu = saved;

    const std::vector<wxString> lines = log.Lines();
    // Guards the indexing below, which reads fixed entries and one counted from the end.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_TRUE(lines[0].StartsWith(L"ORLIX 0.9.7.r0  - compiled on "));
    EXPECT_EQ(Color_StrongGreen, log.Entries()[0].color);
    EXPECT_EQ(L"Savestate version: 0x9a010000", lines[1]);
    EXPECT_EQ(L"", lines[2]);
    EXPECT_EQ(L"Host Machine Init:", lines[3]);
    EXPECT_NE(wxNOT_FOUND, lines[5].Find(L"CPU name         =  Test CPU\n"));
    // A Speed of 2400 prints as 2.400 ghz, and a single logical core selects the singular
    // "thread".
    EXPECT_NE(wxNOT_FOUND, lines[5].Find(L"CPU speed        =  2.400 ghz (1 logical thread)\n"));
    // The features are one log entry with a line break inside it, the second from the end.
    EXPECT_EQ(L"\tMMX.. SSE.. SSE2.. SSE4.1\n\t3DNOW .. SSE4a ", lines[lines.size() - 2]);
}

TEST(SysHostBanner, ClockIsMeasuredWhenTheRecordHasNone) {
    const HostCpuInfo saved = HostCpu;
    // A zero speed means the record holds no clock. The measured value varies by host, so the
    // checks ask only that the speed line exists and does not read 0.000.
    HostCpu.Speed = 0;
    HostCpu.Features1.hasTSC = 1; // every x86-64 host has one
    CapturedConsole log;
    SysLogHostMachineInfo();
    HostCpu = saved;

    const std::vector<wxString> lines = log.Lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(wxNOT_FOUND, lines[5].Find(L"CPU speed        =  "));
    EXPECT_EQ(wxNOT_FOUND, lines[5].Find(L"CPU speed        =  0.000 ghz")) << lines[5];
}

} // namespace
