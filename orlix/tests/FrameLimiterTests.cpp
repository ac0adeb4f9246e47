// The frame limiter against a hand-driven clock: how long it sleeps, and that it
// resynchronises rather than racing to catch up.

#include "FrameLimiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

u64 g_now = 0;
std::vector<int> g_sleeps;

class FrameLimiterTest : public ::testing::Test {
protected:
    static const u64 Frequency = 1000000; // 1 tick = 1 microsecond
    static const u64 Ticks = 16683;       // one field

    void SetUp() override {
        m_clock = frameLimiterClock;
        frameLimiterClock = {[] { return g_now; }, [] { return Frequency; },
                             [](int ms) { g_sleeps.push_back(ms); }};
        g_sleeps.clear();
        g_now = 10000000;
        frameLimiter.ticksPerFrame = Ticks;
        FrameLimiterReset();
    }
    void TearDown() override { frameLimiterClock = m_clock; }

private:
    FrameLimiterClock m_clock;
};

struct LimiterCase {
    const char* name;
    s64 offset; // now relative to the field's due time, in ticks
    std::vector<int> expectSleeps;
    s64 expectLastFromDue; // frameLimiter.last relative to the due time
};

TEST_F(FrameLimiterTest, SleepsUntilTheFieldIsDueAndNeverCatchesUp) {
    const LimiterCase cases[] = {
        {"10 ms early", -10000, {10}, 0},
        {"4.5 ms early", -4500, {1}, 0},
        {"3 ms early", -3000, {1}, 0},
        {"2.9 ms early: no sleep", -2900, {}, 0},
        {"on time", 0, {}, 0},
        {"one field late", (s64)Ticks, {}, 0},
        {"eight fields late still counts on", 8 * (s64)Ticks, {}, 0},
        {"more than eight late resynchronises",
         8 * (s64)Ticks + 1,
         {},
         8 * (s64)Ticks + 1 - (s64)Ticks},
    };
    for (const LimiterCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_sleeps.clear();
        const u64 due = frameLimiter.last + Ticks;
        g_now = due + c.offset;
        FrameLimiterWait();
        EXPECT_EQ(g_sleeps, c.expectSleeps);
        EXPECT_EQ((s64)(frameLimiter.last - due), c.expectLastFromDue);
    }
}

// Ticks per field: the scaled rate is cut to whole hundredths of a frame per second before
// the division, and the division itself is cut too (values worked out apart, in exact
// arithmetic with the cuts made by hand).
TEST(FrameLimiterTicks, ScaledRateAndTicksAreCutNotRounded) {
    const struct {
        u32 frameRate; // hundredths of a frame per second
        s32 scalar;    // percent
        u64 frequency;
        u64 scaledRate;
        u64 ticks;
    } cases[] = {
        {2997, 150, 1000000, 4495, 11123},        // 4495.5 cut; 11123.47 cut
        {2997, 101, 1000000000, 3026, 16523463},  // 3026.97 cut
        {2500, 33, 1000000, 825, 60606},          // 60606.06 cut
        {5000, 199, 3579545, 9950, 17987},        // 17987.66 cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameRate << " at " << c.scalar << "%");
        EXPECT_EQ(c.scaledRate, FrameLimiterScaledRate(c.frameRate, c.scalar));
        EXPECT_EQ(c.ticks, FrameLimiterTicksFor(c.frameRate, c.scalar, c.frequency));
    }
}

TEST_F(FrameLimiterTest, ResetStartsFromNow) {
    g_now = 123456789;
    FrameLimiterReset();
    EXPECT_EQ(frameLimiter.last, 123456789u);
}

} // namespace
