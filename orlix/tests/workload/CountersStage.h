#pragma once

// The counters stage (guest/counters.s): two EE counters with compare interrupts through
// INTC, and the COP0 timer. The expected values follow the counters' rules: clock select 0
// counts every 2 EE cycles (the bus clock), 1 every 32, 2 every 512; the target test sets
// MODE bit 10 and raises INTC line 9 + n once the count reaches the target, entered as an
// interrupt with Cause 0x400; the timer is entered with Cause 0x8000 while Compare <= Count
// < Compare + 1000 and IM7 is set, whatever IE and EIE say, with the line
// "timr intr: <Count>, <Compare>".

#include "Workload.h"

#include <algorithm>
#include <cstdio>

namespace CountersStage {

const u32 ResultOffset = 0;
const u32 ResultBytes = 0x40;
const u32 TimingOffset = 0x100;

struct Counter {
    u32 index;
    u32 mode; // as the stage starts it: clock select, counting, target interrupt
    u32 target;
};
// As guest/counters.s starts them, counter 1 first.
const Counter kCounters[] = {{1, 0x181, 0x100}, {0, 0x180, 0x2000}};
const u32 TimerCompare = 20000;

inline u32 CyclesPerCount(u32 mode) {
    static const u32 rates[] = {2, 32, 512};
    return rates[mode & 3];
}
// The EE cycles from a counter's start to its target.
inline u32 CyclesToTarget(const Counter& c) {
    return c.target * CyclesPerCount(c.mode);
}

// The counters in the order their interrupts come.
inline std::vector<Counter> InterruptOrder() {
    std::vector<Counter> order(std::begin(kCounters), std::end(kCounters));
    std::stable_sort(order.begin(), order.end(), [](const Counter& a, const Counter& b) {
        return CyclesToTarget(a) < CyclesToTarget(b);
    });
    return order;
}

inline std::vector<u8> Expected(const Workload::Inputs&) {
    using Workload::PutWord;
    std::vector<u8> r(ResultBytes, 0);
    const std::vector<Counter> order = InterruptOrder();
    PutWord(r, 0x00, u32(order.size()));
    for (size_t k = 0; k < order.size(); ++k) {
        const u32 at = 0x10 + 0x10 * u32(k);
        PutWord(r, at, order[k].index);
        PutWord(r, at + 4, 1u << (9 + order[k].index)); // INTC line 9 + n
        PutWord(r, at + 8, order[k].mode | 0x400);      // target reached
        PutWord(r, at + 12, 0x400);                     // the INTC line of Cause
    }
    PutWord(r, 0x30, 1);
    PutWord(r, 0x34, 0x8000);
    // Writing 1 to bit 10 clears the flag; bits 0-9 come from the value (all 0).
    PutWord(r, 0x38, 0);
    PutWord(r, 0x3C, 0);
    return r;
}

// Cycles by which an interrupt may follow its raise: the raise asks for an event test
// within 4 cycles, the stage's wait loop takes a branch every few instructions, and the
// interrupt is entered at the event test that finds it pending.
const u32 EntrySlack = 64;
// MFC0 Count adds 1 when no cycle passed since the last read.
const u32 CountSlack = 4;

inline void CheckRun(const Workload::Inputs&, const Workload::Result& r) {
    const u32 base = Workload::WindowCounters + TimingOffset;
    auto word = [&](u32 offset) { return Workload::GetWord(r.eeRam, base + offset); };
    const u32 start[2] = {word(4), word(0)}; // by counter number
    const std::vector<Counter> order = InterruptOrder();
    for (size_t k = 0; k < order.size(); ++k) {
        const Counter& c = order[k];
        SCOPED_TRACE("counter " + std::to_string(c.index));
        const u32 at = 8 + 12 * u32(k);
        const u32 entry = word(at) - start[c.index];
        const u32 count = word(at + 4);
        const u32 after = word(at + 8) - start[c.index];
        EXPECT_GE(entry + CountSlack, CyclesToTarget(c));
        EXPECT_LE(entry, CyclesToTarget(c) + EntrySlack);
        // The count read in the handler is the cycles since the start, in counts.
        const u32 rate = CyclesPerCount(c.mode);
        EXPECT_GE(count, c.target);
        EXPECT_LE(count * rate, after + CountSlack);
        EXPECT_GT((count + 1) * rate + CountSlack, after);
    }
    const u32 timerEntry = word(0x20);
    EXPECT_EQ(TimerCompare, word(0x24));
    EXPECT_GE(timerEntry, TimerCompare);
    EXPECT_LT(timerEntry, TimerCompare + 1000);

    // The timer's line, with the Count it was entered at.
    unsigned logged = 0, compare = 0;
    int lines = 0;
    for (const std::string& line : r.log)
        if (std::sscanf(line.c_str(), "timr intr: %x, %x", &logged, &compare) == 2) ++lines;
    EXPECT_EQ(1, lines);
    EXPECT_EQ(TimerCompare, compare);
    EXPECT_LE(logged, timerEntry);
    EXPECT_GE(logged + CountSlack, timerEntry);
}

inline Workload::Stage Stage() {
    Workload::Stage s{
        "counters", Workload::WindowCounters, ResultOffset, ResultBytes, nullptr, Expected,
        nullptr};
    s.CheckRun = CheckRun;
    return s;
}

} // namespace CountersStage
