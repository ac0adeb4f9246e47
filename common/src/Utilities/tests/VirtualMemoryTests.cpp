// Reserves, commits and page faults against the real kernel: the mappings are read back
// from /proc/self/maps and faults are raised by plain C++ loads and stores.

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks how address ranges move between unmapped, reserved without access, committed and
// write-protected, and how a memory fault becomes a commit. A plain VmReserve is committed as a
// whole by a call, while block reserves commit on first touch: the fault is offered to the
// listeners in the order they were created, and the one owning the address opens the block so that
// the access can be repeated. The fixture creates the page fault source before each of its tests.
// Log text is caught only while a ScopedLogCapture lives, so the capture must exist before the
// call being checked.
const uptr GuestBound = 0x80000000u;
// The expected page counts assume 4 KB pages: 4097 bytes, for example, must round up to two of
// them.
const uptr Page = 4096;

// ---- /proc/self/maps --------------------------------------------------------------

struct Mapping {
    uptr start = 0;
    uptr end = 0;
    std::string perms;  // "rw-p" ...
};

// The mapping that holds the address; start == end when none does.
Mapping MappingAt(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const unsigned long long addr = reinterpret_cast<uptr>(address);
    while (std::getline(maps, line)) {
        unsigned long long start, end;
        char perms[8] = {};
        // The width of 7 leaves room for the terminator in the 8-byte buffer. A line that does not
        // parse as a range with permissions is skipped.
        if (sscanf(line.c_str(), "%llx-%llx %7s", &start, &end, perms) != 3)
            continue;
        // The comparison is done in 64 bits before narrowing, so a mapping that ends at
        // 0x100000000 still contains its last addresses. Such an end is returned as 0 because it
        // does not fit in 32 bits.
        if (addr >= start && addr < end)
            return Mapping{uptr(start), end > 0xFFFFFFFFull ? 0 : uptr(end), perms};
    }
    return Mapping{};
}

// Gives an empty string for an unmapped address, so a comparison with "---p" also proves that the
// range is still reserved.
std::string PermsAt(const void* address) { return MappingAt(address).perms; }

// A free range surrounded by unmapped space, so that a mapping placed inside it does not
// merge with a neighbour in the kernel's list.
uptr FreeRangeWithMargin(uptr bytes) {
    const uptr margin = 1024 * 1024;
    // Reserves the range plus 1 MB on each side, gives it all back and returns the address 1 MB
    // in; for two pages that is a probe of 0x202000 bytes. The address is known to be free only at
    // that moment, so tests that need it exactly compare the base they get with it.
    void* probe = HostMemory::ReserveBelow(bytes + 2 * margin, GuestBound);
    EXPECT_NE(probe, nullptr);
    HostMemory::Release(probe, bytes + 2 * margin);
    return reinterpret_cast<uptr>(probe) + margin;
}

// ---- log capture ------------------------------------------------------------------

std::mutex g_logLock;
// Guarded by g_logLock and emptied whenever a ScopedLogCapture starts.
std::vector<std::string> g_logLines;

void CaptureLine(const wxString& text) {
    std::lock_guard<std::mutex> locker(g_logLock);
    g_logLines.push_back(text.ToStdString());
}
void CaptureNothing(const wxString&) {}
void CaptureNoColor(ConsoleColor) {}
void CaptureNoNewline() {}

// Three slots share CaptureLine, so text written through any of them becomes an entry of its own;
// colours, newlines and the text of the CaptureNothing slot are dropped.
const ConsoleWriterTable CaptureWriter = {CaptureLine,    CaptureLine,       CaptureNoColor, CaptureLine,
                                          CaptureNoNewline, CaptureNothing, 0};

// Captures must not be nested: an inner one would clear the lines of the outer one and, on
// leaving, end its capture too.
class ScopedLogCapture {
public:
    ScopedLogCapture() {
        std::lock_guard<std::mutex> locker(g_logLock);
        g_logLines.clear();
        InstallConsoleWriter(CaptureWriter);
    }
    // Goes back to DebuggerWriter whatever was installed before. The captured lines stay until the
    // next capture clears them.
    ~ScopedLogCapture() { InstallConsoleWriter(DebuggerWriter); }

    // Counts lines, not occurrences: a line that holds the text twice adds one.
    int CountContaining(const std::string& text) const {
        std::lock_guard<std::mutex> locker(g_logLock);
        int count = 0;
        for (const std::string& line : g_logLines)
            count += line.find(text) != std::string::npos;
        return count;
    }
    // Returns a copy made under the lock, so the caller can read it while other lines are still
    // being added.
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> locker(g_logLock);
        return g_logLines;
    }
};

// Leaves the source switched off at the end of the scope, even if it was on before.
class ScopedDevelLog {
public:
    ScopedDevelLog() { SetDevelLogEnabled(true); }
    ~ScopedDevelLog() { SetDevelLogEnabled(false); }
};

class VirtualMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In this style the child process of a death test runs the test binary again up to the
        // death statement, so it passes through SetUp and has its own page fault source.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        CreatePageFaultSource();
    }
};

// A block reserve as the recompiler caches use it, with blocks of 16 pages.
class TestBlockReserve : public BlockCommitReserve {
public:
    explicit TestBlockReserve(uptr bytes, uptr blockPages = 16) : BlockCommitReserve(L"TestReserve") {
        // The block size is set before the range is reserved, an order kept throughout these
        // tests. With the default of 16 pages, a reserve of 64 pages has 4 blocks.
        SetBlockSize(blockPages * Page);
        // A failure is only recorded here, because the ASSERT macros cannot be used in a
        // constructor.
        EXPECT_NE(Reserve(bytes, 0, GuestBound), nullptr);
    }
};

// ---- protection modes ---------------------------------------------------------------

TEST(PageProtectionModeTest, TextsAndHostBits) {
    // The flags are read, write and execute, in that order. Host access is granted only together
    // with read: write alone and execute alone keep their own text but map to PROT_NONE.
    struct Row {
        PageProtectionMode mode;
        const char* text;
        int prot;
    } rows[] = {
        {PageAccess_None(), "NoAccess", PROT_NONE},
        {PageAccess_ReadOnly(), "ReadOnly", PROT_READ},
        {PageAccess_ReadWrite(), "ReadWrite", PROT_READ | PROT_WRITE},
        {PageProtectionMode(false, true, false), "WriteOnly", PROT_NONE},
        {PageProtectionMode(false, false, true), "ExecOnly", PROT_NONE},
        {PageProtectionMode(true, false, true), "ReadExec", PROT_READ | PROT_EXEC},
        {PageProtectionMode(true, true, true), "ReadWriteExec", PROT_READ | PROT_WRITE | PROT_EXEC},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.mode.ToString().ToStdString(), row.text);
        EXPECT_EQ(row.mode.ToHostProt(), row.prot) << row.text;
    }
}

// ---- reserving ------------------------------------------------------------------------

TEST_F(VirtualMemoryTest, ReserveRoundsUpToWholePagesOnce) {
    const uptr where = FreeRangeWithMargin(2 * Page);
    VmReserve reserve(L"Pages", 0, PageAccess_ReadWrite());
    // One byte more than a page takes a second page, so the mapping has to end at where + 8192.
    void* base = reserve.Reserve(4097, where, GuestBound);
    ASSERT_EQ(base, reinterpret_cast<void*>(where));
    EXPECT_EQ(reserve.GetReservedPages(), 2u);

    Mapping mapping = MappingAt(base);
    EXPECT_EQ(mapping.start, where);
    EXPECT_EQ(mapping.end, where + 2 * Page);
    // The reserve's read-write mode has no effect yet; until something is committed the pages give
    // no access.
    EXPECT_EQ(mapping.perms, "---p");

    // Already reserved: the same base, and no second mapping.
    EXPECT_EQ(reserve.Reserve(64 * Page, 0, 0), base);
    // The second call asked for 64 pages, so an unchanged end shows that its size was ignored.
    EXPECT_EQ(MappingAt(base).end, where + 2 * Page);

    reserve.Release();
    EXPECT_FALSE(reserve.IsOk());
    EXPECT_EQ(MappingAt(base).start, MappingAt(base).end) << "the range is given back";
}

TEST_F(VirtualMemoryTest, ReserveWithoutSizeOrDefaultFails) {
    VmReserve reserve(L"Empty");
    // A size of 0 stands for the default size given to the constructor, and this reserve has none.
    EXPECT_EQ(reserve.Reserve(0, 0, GuestBound), nullptr);
    EXPECT_FALSE(reserve.Commit());
    reserve.Reset();  // nothing reserved: nothing to do
    reserve.ForbidModification();
    reserve.AllowModification();
}

TEST_F(VirtualMemoryTest, TakenPreferredBaseFallsBackBelowTheBound) {
    const uptr where = FreeRangeWithMargin(16 * Page);
    // MAP_FIXED_NOREPLACE fails when the range is taken, where MAP_FIXED would silently replace
    // what is there.
    void* other = mmap(reinterpret_cast<void*>(where), Page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(other, reinterpret_cast<void*>(where));
    *static_cast<u32*>(other) = 0x12345678;

    ScopedLogCapture log;
    ScopedDevelLog devel;
    VmReserve reserve(L"Fallback");
    // Only the first of the 16 preferred pages is taken, yet the whole range has to move.
    void* base = reserve.Reserve(16 * Page, where, GuestBound);
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base, other);
    EXPECT_LE(reinterpret_cast<uptr>(base) + 16 * Page, GuestBound);
    EXPECT_EQ(*static_cast<u32*>(other), 0x12345678u) << "the other mapping is left alone";
    EXPECT_EQ(log.CountContaining("Fallback: host memory @ "), 1);
    EXPECT_EQ(log.CountContaining("is unavailable; attempting to map elsewhere..."), 1);
    munmap(other, Page);
}

TEST_F(VirtualMemoryTest, UpperBoundIsKept) {
    // Preferred range crossing the bound: moved below it.
    const uptr bound = FreeRangeWithMargin(64 * Page) + 64 * Page;
    VmReserve crossing(L"Crossing");
    // The preferred range runs from 8 pages below the bound to 8 pages above it. The upper half
    // lies in the free margin, so the kernel would accept it, and only the reserve's own check of
    // the bound can turn it down.
    void* base = crossing.Reserve(16 * Page, bound - 8 * Page, bound);
    ASSERT_NE(base, nullptr);
    EXPECT_LE(reinterpret_cast<uptr>(base) + 16 * Page, bound);

    // Without a preferred base the kernel's top-down choice would lie above 2 GB.
    VmReserve anywhere(L"Anywhere");
    base = anywhere.Reserve(256 * Page, 0, GuestBound);
    ASSERT_NE(base, nullptr);
    EXPECT_LE(reinterpret_cast<uptr>(base) + 256 * Page, GuestBound);

    // No room at all below the bound.
    VmReserve impossible(L"Impossible");
    // The bound of 0x20000 leaves 128 KB of addresses for a request of 1 MB, and a preferred base
    // of 0x10000 leaves just 64 KB. Both calls must fail without leaving the reserve marked as
    // valid.
    EXPECT_EQ(impossible.Reserve(1024 * 1024, 0, 0x20000), nullptr);
    EXPECT_EQ(impossible.Reserve(1024 * 1024, 0x10000, 0x20000), nullptr);
    EXPECT_FALSE(impossible.IsOk());
}

TEST_F(VirtualMemoryTest, MappingLineNamesTheSize) {
    struct Row {
        uptr bytes;
        const char* size;
    } rows[] = {{4097, "[8kb]"}, {2 * 1024 * 1024, "[2mb]"}};
    // The size in the line is that of the rounded range: 4097 bytes show as 8kb. A new capture for
    // each row keeps the expected count at 1.
    for (const Row& row : rows) {
        ScopedLogCapture log;
        ScopedDevelLog devel;
        VmReserve reserve(L"Sized");
        ASSERT_NE(reserve.Reserve(row.bytes, 0, GuestBound), nullptr);
        char expected[128];
        // The name is padded to 32 columns and both addresses have eight hex digits, so the text
        // matches only if the layout is kept as well as the values.
        snprintf(expected, sizeof(expected), "%-32s @ 0x%08X -> 0x%08X %s", "Sized",
                 unsigned(uptr(reserve.GetPtr())), unsigned(uptr(reserve.GetPtrEnd())), row.size);
        EXPECT_EQ(log.CountContaining(expected), 1) << expected;
    }
    // Without the "Devel" log source nothing is written.
    ScopedLogCapture log;
    VmReserve quiet(L"Quiet");
    ASSERT_NE(quiet.Reserve(Page, 0, GuestBound), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

// ---- committing and protection ----------------------------------------------------------

TEST_F(VirtualMemoryTest, CommitResetAndRecommitReadsZero) {
    VmReserve reserve(L"Whole", 8 * Page, PageAccess_ReadWrite());
    u8* base = static_cast<u8*>(reserve.Reserve(0, GuestBound));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(reserve.Commit());
    EXPECT_EQ(reserve.GetCommittedPages(), 8u);
    EXPECT_EQ(PermsAt(base), "rw-p");
    // Fills the pages with a non-zero pattern, so that contents surviving the reset would show up
    // in the reads below.
    memset(base, 0xA5, 8 * Page);

    reserve.Reset();
    EXPECT_EQ(reserve.GetCommittedPages(), 0u);
    // The range stays mapped after a reset and only loses its access, so the addresses remain with
    // the reserve.
    EXPECT_EQ(PermsAt(base), "---p");

    ASSERT_TRUE(reserve.Commit());
    // A step of 511 does not divide the page size, so the samples fall at shifting offsets: 65
    // reads over 32768 bytes, several in each page.
    for (uptr i = 0; i < 8 * Page; i += 511)
        ASSERT_EQ(base[i], 0) << "offset " << i;
}

TEST_F(VirtualMemoryTest, ForbidAndAllowModification) {
    VmReserve reserve(L"Guarded", 4 * Page, PageAccess_ReadWrite());
    u8* base = static_cast<u8*>(reserve.Reserve(0, GuestBound));
    ASSERT_TRUE(reserve.Commit());
    reserve.ForbidModification();
    EXPECT_FALSE(reserve.IsModificationAllowed());
    EXPECT_EQ(PermsAt(base), "r--p");
    reserve.AllowModification();
    EXPECT_EQ(PermsAt(base), "rw-p");
    // Sets the access of the pages directly, unlike the forbid and allow pair, and must not
    // overwrite the mode the reserve was created with.
    reserve.SetPageAccess(PageAccess_None());
    EXPECT_EQ(PermsAt(base), "---p");
    EXPECT_EQ(reserve.GetProtectionMode(), PageAccess_ReadWrite()) << "the reserve's mode stays";
}

TEST_F(VirtualMemoryTest, FailedProtectionIsLoggedOncePerReserve) {
    VmReserve reserve(L"Broken", 4 * Page, PageAccess_ReadWrite());
    u8* base = static_cast<u8*>(reserve.Reserve(0, GuestBound));
    ASSERT_TRUE(reserve.Commit());
    // A hole in the range makes every protection change of it fail.
    munmap(base + Page, Page);

    // The running count below goes 1, 2, 3: one line for the three changes through the reserve,
    // one for the direct host call and one for the reset.
    ScopedLogCapture log;
    reserve.ForbidModification();
    reserve.AllowModification();
    reserve.SetPageAccess(PageAccess_ReadOnly());
    EXPECT_EQ(log.CountContaining("VirtualProtect failed @ "), 1);
    EXPECT_EQ(log.CountContaining("(mode=ReadOnly)"), 1);

    // The plain host call logs every failure and reports it.
    EXPECT_FALSE(HostMemory::Protect(base, 4 * Page, PageAccess_ReadWrite()));
    EXPECT_EQ(log.CountContaining("VirtualProtect failed @ "), 2);
    EXPECT_TRUE(HostMemory::Protect(base, 0, PageAccess_ReadWrite())) << "empty range";

    // Decommitting meets the hole as well: pages left accessible are reported too.
    reserve.Reset();
    // The reset is reported although this reserve has already logged a failed protection change,
    // because pages meant to be closed are still accessible.
    EXPECT_EQ(log.CountContaining("VirtualProtect failed @ "), 3);
    EXPECT_EQ(log.CountContaining("(mode=NoAccess)"), 1);
}

uptr g_oomBytes = 0;
int g_oomCalls = 0;
// Records the request but frees nothing, so the second attempt is bound to fail as well.
void RecordOutOfMemory(uptr bytes) {
    g_oomBytes = bytes;
    ++g_oomCalls;
}

TEST_F(VirtualMemoryTest, CommitRetriesOnceThroughTheOutOfMemoryHandler) {
    // An unmapped range is refused with ENOMEM, as an exhausted commit charge is.
    const uptr where = FreeRangeWithMargin(4 * Page);
    g_oomCalls = 0;
    EXPECT_FALSE(HostMemory::Commit(reinterpret_cast<void*>(where), 3 * Page, PageAccess_ReadWrite()));
    EXPECT_EQ(g_oomCalls, 0) << "no handler installed";

    HostMemory::SetOutOfMemoryHandler(RecordOutOfMemory);
    // The first attempt fails, the handler is told of 12288 bytes, and the second attempt fails
    // too. A call count of 1 shows that the commit then gives up instead of looping.
    EXPECT_FALSE(HostMemory::Commit(reinterpret_cast<void*>(where), 3 * Page, PageAccess_ReadWrite()));
    // Removed at once, since the handler is shared by the whole process and would otherwise be
    // called by later commits.
    HostMemory::SetOutOfMemoryHandler(nullptr);
    EXPECT_EQ(g_oomCalls, 1);
    EXPECT_EQ(g_oomBytes, 3 * Page);
}

TEST_F(VirtualMemoryTest, ResizeInPlace) {
    const uptr where = FreeRangeWithMargin(16 * Page);
    VmReserve reserve(L"Resized", 0, PageAccess_ReadWrite());
    ASSERT_EQ(reserve.Reserve(4 * Page, where, GuestBound), reinterpret_cast<void*>(where));
    ASSERT_TRUE(reserve.Commit());
    // Growing in place needs free addresses right after the range, which the 16 pages set aside
    // above provide.
    ASSERT_TRUE(reserve.TryResize(8 * Page));
    EXPECT_EQ(reserve.GetReservedPages(), 8u);
    EXPECT_EQ(reserve.GetCommittedPages(), 8u) << "a whole-range commit covers the new pages";
    reserve.GetPtr(7 * Page)[0] = 1;  // would crash if the grown pages were not committed
    EXPECT_FALSE(reserve.TryResize(2 * Page)) << "shrinking below the committed size";

    // With nothing committed any more, the same shrink that was refused above is allowed, and the
    // cut pages go back to the kernel.
    reserve.Reset();
    ASSERT_TRUE(reserve.TryResize(2 * Page));
    EXPECT_EQ(MappingAt(reinterpret_cast<void*>(where)).end, where + 2 * Page);
}

// A reserve that commits its whole range on every fault, as the recompiler caches do after
// their pages were protected: the committed total then counts pages twice.
class RecommittingReserve : public BaseVmReserveListener {
public:
    RecommittingReserve() : BaseVmReserveListener(L"Recommitting", 0, PageAccess_ReadWrite()) {}

protected:
    // Ignores which page faulted and commits block 0 alone, which is the whole range only when the
    // block size equals the reserve size.
    void DoCommitAndProtect(uptr) override { CommitBlocks(0, 1); }
    void OnCommittedBlock(void*) override {}
};

TEST_F(VirtualMemoryTest, ProtectionChangesStayOnCommittedPagesOfTheRange) {
    // 48 pages in blocks of 16, and a writable neighbour right after the range.
    const uptr where = FreeRangeWithMargin(64 * Page);
    u8* neighbour = static_cast<u8*>(mmap(reinterpret_cast<void*>(where + 48 * Page), Page,
                                          PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0));
    ASSERT_EQ(neighbour, reinterpret_cast<u8*>(where + 48 * Page));

    BlockCommitReserve blocks(L"Blocks");
    blocks.SetBlockSize(16 * Page);
    ASSERT_EQ(blocks.Reserve(48 * Page, where, GuestBound), reinterpret_cast<void*>(where));
    u8* base = static_cast<u8*>(blocks.GetPtr());
    base[0] = 1;  // block 0
    blocks.Reset();
    base[32 * Page] = 2;  // block 2; the running total is now 32 pages
    // The total still includes the 16 pages of block 0 after the reset, and block 2 adds 16 more.
    // A protection change that took this total as a length from the base would open pages 0 to 31
    // and miss block 2, which starts at page 32.
    ASSERT_EQ(blocks.GetCommittedPages(), 32u);

    struct Row {
        void (VmReserve::*change)();
        const char* committed;
    } rows[] = {{&VmReserve::ForbidModification, "r--p"}, {&VmReserve::AllowModification, "rw-p"}};
    // The order of the rows matters: the second one shows that write access returns after the
    // first has removed it.
    for (const Row& row : rows) {
        (blocks.*row.change)();
        EXPECT_EQ(PermsAt(base + 32 * Page), row.committed);
        EXPECT_EQ(PermsAt(base), "---p") << "a reset block still faults";
        EXPECT_EQ(PermsAt(base + 16 * Page), "---p") << "a block never committed still faults";
        EXPECT_EQ(PermsAt(neighbour), "rw-p") << "the neighbouring mapping is not touched";
    }
    // The next reserve asks for the same base, so this one has to give it up first.
    blocks.Release();

    // A whole-range reserve whose pages were committed twice by faults.
    RecommittingReserve whole;
    ASSERT_EQ(whole.SetBlockSize(48 * Page), 48 * Page);
    ASSERT_EQ(whole.Reserve(48 * Page, where, GuestBound), reinterpret_cast<void*>(where));
    static_cast<volatile u8*>(whole.GetPtr())[0] = 1;
    // Taking all access away makes the next store fault again, which commits the same 48 pages a
    // second time and brings the total to 96.
    whole.SetPageAccess(PageAccess_None());
    static_cast<volatile u8*>(whole.GetPtr())[0] = 2;
    ASSERT_EQ(whole.GetCommittedPages(), 96u);
    // A length of 96 pages would run past the 48 reserved ones into the neighbour, so the change
    // has to stop at the end of the range.
    whole.ForbidModification();
    EXPECT_EQ(PermsAt(whole.GetPtr(47 * Page)), "r--p");
    EXPECT_EQ(PermsAt(neighbour), "rw-p") << "the neighbouring mapping is not touched";
    munmap(neighbour, Page);
}

// ---- page faults ------------------------------------------------------------------------

TEST_F(VirtualMemoryTest, FaultCommitsExactlyTheTouchedBlock) {
    TestBlockReserve reserve(64 * Page);
    u8* base = static_cast<u8*>(reserve.GetPtr());
    ASSERT_EQ(reserve.GetBlockCount(), 4u);

    // A plain store into block 1 (pages 16-31): the fault commits that block and the
    // store lands.
    volatile u32* target = reinterpret_cast<volatile u32*>(base + 20 * Page + 8);
    *target = 0xC0FFEE;
    // The store was repeated after the commit, so its value must be there. Page 20 divided by 16
    // gives block 1, and only its 16 pages may count as committed.
    EXPECT_EQ(*target, 0xC0FFEEu);
    EXPECT_EQ(reserve.GetCommittedPages(), 16u);
    for (uptr block = 0; block < 4; ++block)
        EXPECT_EQ(reserve.IsBlockCommitted(block), block == 1) << "block " << block;

    Mapping mapping = MappingAt(base + 16 * Page);
    // The kernel lists neighbouring pages with different permissions as separate mappings, so the
    // bounds of this entry are exactly those of the committed block.
    EXPECT_EQ(mapping.start, uptr(base) + 16 * Page);
    EXPECT_EQ(mapping.end, uptr(base) + 32 * Page);
    EXPECT_EQ(mapping.perms, "rw-p");
    EXPECT_EQ(PermsAt(base + 15 * Page), "---p");
    EXPECT_EQ(PermsAt(base + 32 * Page), "---p") << "the neighbour still faults";

    // The neighbour commits on its own touch (a load this time).
    EXPECT_EQ(*reinterpret_cast<volatile u8*>(base + 32 * Page), 0);
    EXPECT_TRUE(reserve.IsBlockCommitted(2));
    EXPECT_EQ(reserve.GetCommittedPages(), 32u);
}

TEST_F(VirtualMemoryTest, ResetDecommitsBlocksAndTheyComeBackZeroed) {
    TestBlockReserve reserve(32 * Page);
    u8* base = static_cast<u8*>(reserve.GetPtr());
    // A single fill crosses both blocks, so it is interrupted by a fault in each and has to
    // continue after both.
    memset(base, 0x5A, 32 * Page);  // faults in both blocks
    ASSERT_TRUE(reserve.IsBlockCommitted(0) && reserve.IsBlockCommitted(1));

    reserve.Reset();
    EXPECT_FALSE(reserve.IsBlockCommitted(0));
    EXPECT_FALSE(reserve.IsBlockCommitted(1));
    EXPECT_EQ(PermsAt(base), "---p");
    EXPECT_EQ(PermsAt(base + 16 * Page), "---p");

    EXPECT_EQ(*reinterpret_cast<volatile u8*>(base + 16 * Page + 3), 0) << "recommitted memory reads zero";
    EXPECT_TRUE(reserve.IsBlockCommitted(1));
    EXPECT_FALSE(reserve.IsBlockCommitted(0));
}

TEST_F(VirtualMemoryTest, PartialLastBlockStopsAtTheRangeEnd) {
    // 20 pages in blocks of 16: the second block has only 4 pages, and the page after the
    // range belongs to someone else.
    const uptr where = FreeRangeWithMargin(21 * Page);
    // The neighbour is mapped without access, so a commit that ran on for a full 16 pages would
    // show as a change of its permissions.
    void* neighbour = mmap(reinterpret_cast<void*>(where + 20 * Page), Page, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(neighbour, reinterpret_cast<void*>(where + 20 * Page));

    BlockCommitReserve reserve(L"Partial");
    reserve.SetBlockSize(16 * Page);
    ASSERT_EQ(reserve.Reserve(20 * Page, where, GuestBound), reinterpret_cast<void*>(where));
    // Page 19 falls in block 1, which here covers only pages 16 to 19, hence the 4 committed
    // pages.
    reserve.GetPtr(19 * Page)[0] = 7;
    EXPECT_TRUE(reserve.IsBlockCommitted(1));
    EXPECT_EQ(reserve.GetCommittedPages(), 4u);
    EXPECT_EQ(PermsAt(neighbour), "---p") << "the neighbouring mapping keeps its protection";
    munmap(neighbour, Page);
}

TEST_F(VirtualMemoryTest, BlockReserveResizeKeepsTheBlockMapInStep) {
    const uptr where = FreeRangeWithMargin(64 * Page);
    BlockCommitReserve reserve(L"ResizedBlocks");
    reserve.SetBlockSize(16 * Page);
    ASSERT_EQ(reserve.Reserve(32 * Page, where, GuestBound), reinterpret_cast<void*>(where));
    ASSERT_EQ(reserve.GetBlockCount(), 2u);
    reserve.GetPtr(17 * Page)[0] = 1;  // commits block 1
    ASSERT_TRUE(reserve.IsBlockCommitted(1));

    // Grown by a block and a half: the partial block counts, and the new blocks start
    // uncommitted and commit on their first touch.
    ASSERT_TRUE(reserve.TryResize(56 * Page));
    // 56 pages make three and a half blocks, which count as 4. Page 55, touched below, belongs to
    // the last one, pages 48 to 55.
    EXPECT_EQ(reserve.GetBlockCount(), 4u);
    EXPECT_TRUE(reserve.IsBlockCommitted(1));
    EXPECT_FALSE(reserve.IsBlockCommitted(2));
    EXPECT_FALSE(reserve.IsBlockCommitted(3));
    reserve.GetPtr(55 * Page)[0] = 2;
    EXPECT_TRUE(reserve.IsBlockCommitted(3));

    // 40 pages would keep blocks 0 to 2 and cut off block 3, which is in use.
    EXPECT_FALSE(reserve.TryResize(40 * Page)) << "block 3 is committed";
    reserve.Reset();
    ASSERT_TRUE(reserve.TryResize(16 * Page));
    EXPECT_EQ(reserve.GetBlockCount(), 1u);
    EXPECT_FALSE(reserve.IsBlockCommitted(1)) << "blocks past the end are gone";
}

TEST_F(VirtualMemoryTest, FaultsOutsideTheRangeAreNotTheReserves) {
    TestBlockReserve reserve(32 * Page);
    const uptr base = uptr(reserve.GetPtr());
    struct Row {
        uptr addr;
        bool handled;
    } rows[] = {
        {base, true},
        {base + 32 * Page - 1, true},
        {base + 32 * Page, false},  // one past the end
        {base - 1, false},
    };
    // Calls the filter directly instead of raising a fault, so that an address nobody owns gives
    // false rather than ending the process.
    for (const Row& row : rows)
        EXPECT_EQ(PageFaultExceptionFilter(row.addr), row.handled) << std::hex << row.addr;
}

TEST_F(VirtualMemoryTest, FaultOnAnotherThreadWithItsOwnSignalStack) {
    TestBlockReserve reserve(32 * Page);
    bool hadAltStack = false;
    std::thread worker([&] {
        // An alternate signal stack belongs to a single thread and is not inherited by a new one,
        // so the worker has to install its own.
        InstallPageFaultSignalStack();
        stack_t stack = {};
        // With no new stack given, this call only reads the current setting.
        sigaltstack(nullptr, &stack);
        hadAltStack = (stack.ss_flags & SS_DISABLE) == 0;
        static_cast<u8*>(reserve.GetPtr())[17 * Page] = 9;
    });
    // Joining first makes the worker's flag and its store visible to the checks below.
    worker.join();
    EXPECT_TRUE(hadAltStack);
    EXPECT_TRUE(reserve.IsBlockCommitted(1));
    EXPECT_EQ(static_cast<u8*>(reserve.GetPtr())[17 * Page], 9);
}

// ---- listener order and errors ----------------------------------------------------------

class RecordingListener : public EventListener_PageFault {
public:
    RecordingListener(std::vector<int>& calls, int id, bool handles, bool throws = false)
        : m_calls(calls), m_id(id), m_handles(handles), m_throws(throws) {}

protected:
    void OnPageFaultEvent(const PageFaultInfo& info, bool& handled) override {
        // Real faults raised while this listener exists are left to the others and are not
        // recorded.
        if (info.addr != FakeAddress)
            return;
        // Recorded before the throw, so a listener that fails still appears in the order of calls.
        m_calls.push_back(m_id);
        if (m_throws)
            throw Exception::OutOfMemory(L"Listener").SetDiagMsg(L"no memory for the fault");
        handled = m_handles;
    }

public:
    // Lies above GuestBound, so no reserve made here below that bound can claim it.
    static const uptr FakeAddress = 0xFFFFF123;

private:
    // Held by reference, so the vector must be created before the listener and outlive it.
    std::vector<int>& m_calls;
    int m_id;
    bool m_handles;
    bool m_throws;
};

TEST_F(VirtualMemoryTest, ListenersAreAskedInOrderUntilOneHandles) {
    struct Row {
        bool firstHandles, firstThrows, secondHandles;
        std::vector<int> calls;
        bool handled;
        int errorLines;
    } rows[] = {
        {true, false, true, {1}, true, 0},       // the second is not asked
        {false, false, true, {1, 2}, true, 0},
        {false, false, false, {1, 2}, false, 0},
        {false, true, true, {1}, false, 1},      // an error ends the dispatch, unhandled
    };
    for (const Row& row : rows) {
        std::vector<int> calls;
        // Creating a listener registers it, so the order of these two declarations is the order in
        // which they are asked.
        RecordingListener first(calls, 1, row.firstHandles, row.firstThrows);
        RecordingListener second(calls, 2, row.secondHandles);
        ScopedLogCapture log;
        EXPECT_EQ(PageFaultExceptionFilter(RecordingListener::FakeAddress), row.handled);
        EXPECT_EQ(calls, row.calls);
        // In the last row the second listener would have handled the fault, but the error of the
        // first ends the search, and the result is false with one line logged.
        EXPECT_EQ(log.CountContaining("could not be handled: "), row.errorLines);
        EXPECT_EQ(log.CountContaining("no memory for the fault"), row.errorLines);
    }
}

TEST_F(VirtualMemoryTest, RemovedListenerIsNotCalled) {
    std::vector<int> calls;
    PageFaultSource& source = *GetPageFaultSource();
    // Taken as a baseline, so the test does not depend on how many listeners exist already.
    const int before = source.GetListenerCount();
    {
        RecordingListener temporary(calls, 1, true);
        EXPECT_EQ(source.GetListenerCount(), before + 1);
    }
    // Leaving the block destroyed the listener, which must also take it off the list; otherwise
    // the call below would reach a dead object.
    EXPECT_EQ(source.GetListenerCount(), before);
    EXPECT_FALSE(PageFaultExceptionFilter(RecordingListener::FakeAddress));
    EXPECT_TRUE(calls.empty());
}

// ---- fatal faults -----------------------------------------------------------------------

TEST_F(VirtualMemoryTest, WriteToForbiddenReserveEndsInTheAssertion) {
    // The statement runs in a child process whose error output must match the pattern. No block
    // has been committed, so the store to byte 5 faults, and with writes forbidden it must end in
    // the assertion instead of committing block 0.
    EXPECT_DEATH(
        {
            TestBlockReserve reserve(32 * Page);
            reserve.ForbidModification();
            static_cast<volatile u8*>(reserve.GetPtr())[5] = 1;
        },
        "Memory Protection Fault @ 0x[0-9A-F]{8} \\(TestReserve\\)\nModification of this reserve has "
        "been disabled \\(m_allow_writes == false\\)\\.");
}

TEST_F(VirtualMemoryTest, UnhandledFaultCrashesAsWithoutTheHandler) {
    // The page belongs to no reserve, so no listener claims the fault and the process must die of
    // SIGSEGV itself. If the write were retried without end, the alarm would kill the child with
    // SIGALRM, which fails the check instead of hanging the run.
    EXPECT_EXIT(
        {
            alarm(10); // a handler wrongly claiming the fault would retry the write for ever
            void* plain = mmap(nullptr, Page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile u8*>(plain) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
