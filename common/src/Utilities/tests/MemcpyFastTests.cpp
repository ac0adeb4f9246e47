// The fast copy, compare and zero routines against memcpy and memcmp.

#include "Utilities/Assertions.h"
#include "Utilities/MemcpyFast.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const size_t GuardBytes = 64;
const u8 GuardValue = 0xE5;

// A source pattern that never repeats with a period that divides a block size.
std::vector<u8> Pattern(size_t count, u32 seed) {
    std::vector<u8> bytes(count);
    u32 state = seed;
    for (u8& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = u8(state >> 16);
    }
    return bytes;
}

// A buffer with guard bytes on both sides of the area a routine may write.
struct GuardedBuffer {
    std::vector<u8> storage;
    size_t offset;
    size_t count;

    GuardedBuffer(size_t count_, size_t offset_)
        : storage(GuardBytes + 16 + count_ + GuardBytes, GuardValue), offset(offset_),
          count(count_) {}

    // 16-byte aligned base plus the offset.
    u8* Area() {
        const uptr base = (uptr(storage.data()) + GuardBytes + 15) & ~uptr(15);
        return reinterpret_cast<u8*>(base) + offset;
    }

    // Every byte outside [Area(), Area() + count) still holds the guard value.
    bool GuardsIntact() {
        const u8* begin = Area();
        const u8* end = begin + count;
        for (const u8* p = storage.data(); p < storage.data() + storage.size(); ++p) {
            if ((p < begin || p >= end) && *p != GuardValue) return false;
        }
        return true;
    }
};

const size_t CopySizes[] = {0,    1,    3,    4,     7,     63,    64,    65,    127,
                            2047, 2048, 2049, 32768, 32769, 65536, 65537, 100003};

} // namespace

TEST(MemcpyFastTests, CopiesExactlyAtEveryDestinationOffset) {
    for (size_t count : CopySizes) {
        const std::vector<u8> source = Pattern(count + 8, u32(count));
        for (size_t destOffset = 0; destOffset < 8; ++destOffset) {
            for (size_t srcOffset : {0u, 3u}) {
                GuardedBuffer dest(count, destOffset);
                FastMemcpy(dest.Area(), source.data() + srcOffset, count);
                ASSERT_EQ(0, memcmp(dest.Area(), source.data() + srcOffset, count))
                    << "count " << count << " dest offset " << destOffset << " src offset "
                    << srcOffset;
                ASSERT_TRUE(dest.GuardsIntact()) << "count " << count << " dest offset "
                                                 << destOffset << " src offset " << srcOffset;
            }
        }
    }
}

TEST(MemcpyFastTests, EqualAgreesWithMemcmp) {
    for (size_t count = 8; count <= 1032; count += 8) {
        const std::vector<u8> a = Pattern(count, u32(count) * 31);
        ASSERT_EQ(0u, FastMemEqual(a.data(), a.data(), count));
        std::vector<u8> b = a;
        ASSERT_EQ(0u, FastMemEqual(a.data(), b.data(), count)) << count;
        // A difference at the first byte, the last byte, and at each 8-byte boundary nearby.
        for (size_t at : {size_t(0), count / 2, count - 8, count - 1}) {
            b[at] ^= 0x01;
            ASSERT_EQ(memcmp(a.data(), b.data(), count) != 0 ? 1u : 0u,
                      FastMemEqual(a.data(), b.data(), count))
                << "count " << count << " at " << at;
            b[at] ^= 0x01;
        }
    }
}

TEST(MemcpyFastTests, EqualEdgeCases) {
    u8 a[64], b[64];
    memset(a, 0x3C, sizeof(a));
    memcpy(b, a, sizeof(b));
    EXPECT_EQ(0u, FastMemEqual(a, b, 64));
    EXPECT_EQ(0u, FastMemEqual(a, b, 0));
    b[39] = 0;
    EXPECT_EQ(1u, FastMemEqual(a, b, 40));
    EXPECT_EQ(0u, FastMemEqual(a, b, 32)); // the difference lies past the compared bytes
    // Unaligned blocks compare the same way.
    EXPECT_EQ(1u, FastMemEqual(a + 1, b + 1, 48));
}

TEST(MemcpyFastTests, ZeroFillsExactlyAndReturnsEnd) {
    for (size_t count : {0u, 16u, 32u, 112u, 128u, 144u, 256u, 1040u, 4096u + 48u}) {
        GuardedBuffer dest(count, 0);
        memset(dest.Area(), 0x77, count);
        void* end = MemZeroSse(count, dest.Area());
        EXPECT_EQ(dest.Area() + count, end) << count;
        const std::vector<u8> zeros(count, 0);
        // An empty vector's data() may be null, which memcmp must not be given.
        EXPECT_TRUE(count == 0 || memcmp(dest.Area(), zeros.data(), count) == 0) << count;
        EXPECT_TRUE(dest.GuardsIntact()) << count;
    }
}

TEST(MemcpyFastTests, ZeroTypedFormCoversObject) {
    struct alignas(16) Block {
        u32 words[12];
    } block;
    memset(&block, 0xFF, sizeof(block));
    MemZeroSse(block);
    for (u32 word : block.words)
        EXPECT_EQ(0u, word);
}

namespace {

int g_reports = 0;

bool CountingHandler(const AssertionOrigin&, const wxChar*) {
    ++g_reports;
    return false;
}

} // namespace

TEST(MemcpyFastTests, SizeRulesAreCheckedInDebugBuilds) {
    if (!IsDebugBuild)
        GTEST_SKIP() << "the size and alignment rules are checked in debug builds only";
    AssertionHandler = CountingHandler;
    alignas(16) u8 a[64] = {}, b[64] = {};
    struct Case {
        const char* what;
        std::function<void()> call;
        int reports;
    } cases[] = {
        {"equal, multiple of 8", [&] { FastMemEqual(a, b, 16); }, 0},
        {"equal, 12 bytes", [&] { FastMemEqual(a, b, 12); }, 1},
        {"zero, aligned", [&] { MemZeroSse(32, a); }, 0},
        {"zero, 20 bytes", [&] { MemZeroSse(20, a); }, 1},
        {"zero, misaligned", [&] { MemZeroSse(16, a + 4); }, 1},
    };
    for (const Case& c : cases) {
        g_reports = 0;
        c.call();
        EXPECT_EQ(c.reports, g_reports) << c.what;
    }
    AssertionHandler = nullptr;
}
