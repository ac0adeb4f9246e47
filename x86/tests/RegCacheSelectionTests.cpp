// Which slot each cache hands out: the rotating search, the eviction order when every
// slot is busy, the needed marks, the slots that are never handed out, and what happens
// when nothing may be taken. Only the slot tables are looked at; code is emitted into a
// scratch buffer and not run.

#include "RegCacheTestSupport.h"

#include "ConsoleCapture.h"

#include <algorithm>
#include <set>

namespace {

class XmmSelection : public RegCacheTest {};

TEST_F(XmmSelection, RotatingSearchStartsAfterTheLastSlotFound) {
    // With slots 0 to 3 busy and the start at 2, the search passes 2 and 3, returns 4 and moves
    // the start to 5.
    for (int s = 0; s < 4; ++s)
        hostXmmSlots[s].inUse = 1;
    hostXmmStart = 2;
    EXPECT_EQ(4, _getFreeXMMreg());
    EXPECT_EQ(5u, hostXmmStart);
    // The search finds a slot but doesn't claim it, so the test marks it busy before searching
    // again.
    hostXmmSlots[4].inUse = 1;
    EXPECT_EQ(5, _getFreeXMMreg());
    EXPECT_EQ(6u, hostXmmStart);

    // Wrapping: from 7 the search goes on at 0.
    hostXmmReset();
    // Leaves slot 0 as the one empty slot, which a search from 7 can reach only by wrapping round.
    for (int s = 1; s < 8; ++s)
        hostXmmSlots[s].inUse = 1;
    hostXmmStart = 7;
    EXPECT_EQ(0, _getFreeXMMreg());
    EXPECT_EQ(1u, hostXmmStart);
}

// All eight slots in use; each case describes what they hold and which slot goes.
TEST_F(XmmSelection, EvictionOrderWhenEverySlotIsBusy) {
    struct Slot {
        u8 type, reg, needed;
        // Stamp of the last use: a smaller number means an older slot.
        u16 age;
    };
    struct Case {
        const char* name;
        Slot slots[8];
        u8 usage[8]; // usage byte of the GPR held (by slot)
        int expected;
    };
    const u8 V = HostXmmVf, G = HostXmmGpr, T = HostXmmTemp, F = HostXmmFpr;
    // Usage of a GPR with every reason to stay: live, meant for XMM and marked to be kept. The
    // eviction passes over such a register while a temporary is available.
    const u8 live = RecUsage::LiveMask | RecUsage::InXmm | RecUsage::Keep;
    // Together the cases fix the order: a dead GPR, a GPR not meant for XMM, a temporary, then the
    // lowest age. In the tie case slot 0 has age 1 but is needed, and slots 2 and 4 share age 30,
    // so slot 2 goes.
    const Case cases[] = {
        {"a temporary before the oldest slot (all GPRs live and meant for XMM)",
         {{G, 1, 0, 50},
          {G, 2, 0, 10},
          {G, 3, 0, 60},
          {G, 4, 0, 70},
          {G, 5, 0, 80},
          {G, 6, 0, 90},
          {T, 0, 0, 95},
          {G, 8, 0, 99}},
         {live, live, live, live, live, live, live, live},
         6},
        {"a dead GPR first, before one not meant for XMM",
         {{V, 1, 0, 5},
          {G, 2, 0, 50},
          {V, 3, 0, 5},
          {G, 4, 0, 50},
          {T, 0, 0, 1},
          {V, 6, 0, 5},
          {V, 7, 0, 5},
          {V, 8, 0, 5}},
         {0, RecUsage::LiveMask, 0, 0, 0, 0, 0, 0},
         3},
        {"a GPR not meant for XMM before a temporary",
         {{V, 1, 0, 5},
          {G, 2, 0, 50},
          {T, 0, 0, 1},
          {V, 4, 0, 5},
          {V, 5, 0, 5},
          {V, 6, 0, 5},
          {V, 7, 0, 5},
          {V, 8, 0, 5}},
         {0, RecUsage::LiveMask, 0, 0, 0, 0, 0, 0},
         1},
        {"a needed dead GPR is never taken",
         {{G, 1, 1, 50},
          {V, 2, 0, 40},
          {V, 3, 0, 30},
          {F, 4, 0, 35},
          {V, 5, 1, 1},
          {V, 6, 0, 45},
          {V, 7, 0, 31},
          {V, 8, 0, 32}},
         {0, 0, 0, 0, 0, 0, 0, 0},
         2},
        {"the oldest, first on ties, needed slots skipped",
         {{V, 1, 1, 1},
          {V, 2, 0, 40},
          {F, 3, 0, 30},
          {V, 4, 0, 35},
          {V, 5, 0, 30},
          {V, 6, 0, 45},
          {V, 7, 0, 31},
          {V, 8, 0, 32}},
         {0, 0, 0, 0, 0, 0, 0, 0},
         2},
        // Mended: an age stamped 0xFFFF (the counter wraps) does not lock a slot.
        {"a slot aged 0xFFFF when it is the only one not needed",
         {{V, 1, 1, 1},
          {V, 2, 1, 2},
          {V, 3, 1, 3},
          {V, 4, 1, 4},
          {V, 5, 1, 5},
          {V, 6, 1, 6},
          {V, 7, 1, 7},
          {V, 8, 0, 0xFFFF}},
         {0, 0, 0, 0, 0, 0, 0, 0},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostXmmReset();
        for (int s = 0; s < 8; ++s) {
            // The slots are marked as read only, so the eviction has nothing to write back and the
            // choice alone is tested.
            hostXmmSlots[s] =
                HostXmmSlot{1, c.slots[s].reg, c.slots[s].type, HostMode::Read, c.slots[s].needed,
                            0, c.slots[s].age};
            // The usage table is indexed by guest register, while the case lists its bytes by
            // slot, hence the translation through reg.
            if (c.slots[s].type == G) info.gprUsage[c.slots[s].reg] = c.usage[s];
        }
        EXPECT_EQ(c.expected, _getFreeXMMreg());
        EXPECT_FALSE(hostXmmSlots[c.expected].inUse) << "the slot taken is freed";
        // Register numbers recur between cases, so a usage byte left behind would change the next
        // choice.
        RecInstInfo::Clear(info);
    }
}

// When all eight slots are needed, the search reports -1 and the allocators turn that into an
// exception. The failure has to come before any code is emitted or any slot is altered.
TEST_F(XmmSelection, EveryNeededSlotFailsTheAllocationWithoutEmittingCode) {
    FillXmm(HostXmmVf, 1);
    // Gives each slot an unsaved value, so an eviction started by mistake would show as emitted
    // code or a changed mode.
    for (HostXmmSlot& s : hostXmmSlots)
        s.mode = HostMode::Read | HostMode::Write;
    CapturedConsole console;
    EXPECT_EQ(-1, _getFreeXMMreg());
    EXPECT_TRUE(console.Contains(L"*ORLIX*: XMM Reg Allocation Error in _getFreeXMMreg()!"));
    EXPECT_TRUE(console.AllErrors());

    // Each allocator meets the same full table, so one that altered it would also disturb the
    // checks that follow.
    const std::function<void()> allocations[] = {
        [] { hostXmmAllocTemp(-1, 0); },
        [] { hostXmmAllocFpr(-1, 3, HostMode::Read); },
        [] { hostXmmAllocFpuAcc(HostMode::Write); },
        [] { hostXmmAllocGpr(9, HostMode::Read); },
        [] { hostXmmAllocVf(-1, 20, HostMode::Read); },
        [] { hostXmmAllocVuAcc(-1, HostMode::Read); },
    };
    for (const auto& alloc : allocations) {
        u8* const before = CodeWritePtr;
        EXPECT_THROW(alloc(), Exception::RegisterAllocationFailed);
        EXPECT_EQ(before, CodeWritePtr);
        for (int s = 0; s < 8; ++s)
            EXPECT_EQ(HostMode::Read | HostMode::Write, hostXmmSlots[s].mode) << "slot " << s;
    }
}

// Asks whether a slot can be had cheaply. This is stricter than _getFreeXMMreg, which would still
// evict the oldest of the FPU registers used as filler here.
TEST_F(XmmSelection, HasFreeCountsEmptySlotsAndEvictableGprsThatAreNotNeeded) {
    struct Case {
        const char* name;
        u8 type, needed, usage;
        bool expected;
    } cases[] = {
        {"a VF register", HostXmmVf, 0, 0, false},
        {"a dead GPR", HostXmmGpr, 0, 0, true},
        {"a live GPR without the keep bit", HostXmmGpr, 0, RecUsage::LiveMask, true},
        {"a live GPR with the keep bit", HostXmmGpr, 0, RecUsage::LiveMask | RecUsage::Keep, false},
        {"a needed dead GPR", HostXmmGpr, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven slots keep FPU registers that don't count as free, so the answer depends on slot 3
        // alone.
        FillXmm(HostXmmFpr, 0);
        hostXmmSlots[3].type = c.type;
        hostXmmSlots[3].needed = c.needed;
        hostXmmSlots[3].reg = 12;
        info.gprUsage[12] = c.usage;
        EXPECT_EQ(c.expected, hostXmmHasFree());
    }
    // The last case left the answer false, so emptying this slot is what turns it true.
    hostXmmSlots[3].inUse = 0;
    EXPECT_TRUE(hostXmmHasFree());
}

// At the end of an instruction a register it wrote holds a complete value, so Read is added to
// Write. This is limited to slots marked as needed.
TEST_F(XmmSelection, ClearNeededTurnsWrittenSlotsIntoWrittenAndLoaded) {
    hostXmmAllocFpr(-1, 1, HostMode::Write); // needed, written, not loaded
    hostXmmAllocFpr(-1, 2, HostMode::Read);  // needed, loaded only
    const int idle = hostXmmAllocFpr(-1, 3, HostMode::Write);
    // Without the mark the slot must keep plain Write, since clearing has no ground to call it
    // loaded.
    hostXmmSlots[idle].needed = 0; // written but not used by this instruction
    hostXmmClearNeeded();
    EXPECT_EQ(HostMode::Read | HostMode::Write, hostXmmSlots[0].mode);
    EXPECT_EQ(HostMode::Read, hostXmmSlots[1].mode);
    EXPECT_EQ(HostMode::Write, hostXmmSlots[idle].mode);
    for (const HostXmmSlot& s : hostXmmSlots)
        EXPECT_EQ(0, s.needed);
}

TEST_F(XmmSelection, AllocationsStampAgesAndTheRequestBitIsNeverStored) {
    // Half is a hint for this request. Stored in the slot, it would mix with the Read and Write
    // state that the write-back relies on.
    const int a = hostXmmAllocGpr(5, HostMode::Read | HostMode::Half);
    const int b = hostXmmAllocFpr(-1, 4, HostMode::Read);
    EXPECT_EQ(HostMode::Read, hostXmmSlots[a].mode);
    EXPECT_LT(hostXmmSlots[a].age, hostXmmSlots[b].age);
    // A hit in the check also adds the requested Write bit to the slot, which is why one dirty
    // slot is counted below.
    EXPECT_EQ(b, hostXmmCheck(4, HostXmmFpr, HostMode::Write | HostMode::Half));
    EXPECT_EQ(HostMode::Read | HostMode::Write, hostXmmSlots[b].mode);
    // The flag tells integer contents from single-precision ones: 0 for the GPR slot and 1 for the
    // FPU slot.
    EXPECT_EQ(0, hostXmmSingle[a]);
    EXPECT_EQ(1, hostXmmSingle[b]);
    EXPECT_EQ(1, hostXmmCountDirty());
    EXPECT_EQ(-1, hostXmmCheck(5, HostXmmFpr, HostMode::Read)) << "type is compared";
}

// The routed allocators return -1 for a register that is neither meant for XMM nor cached, so a
// caller has to be ready for no slot.
TEST_F(XmmSelection, RoutedAllocationFollowsTheXmmUsageBit) {
    info.fpuUsage[6] = RecUsage::Read | RecUsage::InXmm;
    EXPECT_GE(hostXmmAllocFprRouted(6), 0);
    EXPECT_EQ(-1, hostXmmAllocFprRouted(7)) << "not meant for XMM and not cached";
    info.gprUsage[8] = RecUsage::Read;
    EXPECT_EQ(-1, hostXmmAllocGprRouted(8, HostMode::Read));
    info.gprUsage[8] |= RecUsage::InXmm;
    const int slot = hostXmmAllocGprRouted(8, HostMode::Read);
    ASSERT_GE(slot, 0);
    // A second request finds the cached copy and returns its slot instead of taking another one.
    EXPECT_EQ(slot, hostXmmAllocGprRouted(8, HostMode::Write));
}

TEST_F(XmmSelection, VfMarksAndSyncsByVu) {
    // The current VU is read at allocation, so VF 4 of each VU gets its own slot although the
    // numbers are equal.
    superVuCurrentRegs = &vuRegs[1];
    const int vu1 = hostXmmAllocVf(-1, 4, HostMode::Read);
    superVuCurrentRegs = &vuRegs[0];
    const int vu0 = hostXmmAllocVf(-1, 4, HostMode::Read | HostMode::Write);
    EXPECT_NE(vu0, vu1);
    EXPECT_EQ(1, hostXmmSlots[vu1].vu);
    hostXmmClearNeeded();
    // Marking goes by register number alone and so reaches the copies of both VUs.
    hostXmmMarkNeededVf(4);
    EXPECT_TRUE(hostXmmSlots[vu0].needed && hostXmmSlots[vu1].needed);
    // The ages follow the slot index and not the order of allocation, so the lower slot has to be
    // found first.
    EXPECT_LT(hostXmmSlots[std::min(vu0, vu1)].age, hostXmmSlots[std::max(vu0, vu1)].age)
        << "stamped in slot order";

    // Mode -1 leaves the cached copy in its slot.
    hostXmmSyncVf0(4, -1);
    EXPECT_TRUE(hostXmmSlots[vu0].inUse);
    hostXmmSyncVf0(4, 2); // written back, then dropped
    EXPECT_FALSE(hostXmmSlots[vu0].inUse);
    EXPECT_TRUE(hostXmmSlots[vu1].inUse) << "VU1's copy is not VU0's register";
}

class MmxSelection : public RegCacheTest {};

TEST_F(MmxSelection, EvictionOrderWhenEverySlotIsBusy) {
    struct Case {
        const char* name;
        // Numbers below 34 are GPRs, HI and LO and have a usage byte; 127 is the temporary.
        u8 numbers[8];
        u8 usage[8];   // usage byte of the GPR, HI or LO held (by slot)
        u8 neededSlot; // 8: none
        int expected;
    };
    const u8 full = RecUsage::LiveMask | RecUsage::Keep;
    // A GPR that is not kept or not read goes first, then any other GPR, HI or LO, then the
    // temporary, then the oldest. When the register in slot 2 is needed, the choice falls through
    // to the temporary in slot 5.
    const Case cases[] = {
        {"the temporary at slot 5", {64, 65, 66, 96, 97, 127, 67, 68}, {}, 8, 5},
        {"a GPR without the keep bit",
         {64, 3, 66, 4, 97, 127, 67, 68},
         {0, full, 0, RecUsage::Read, 0, 0, 0, 0},
         8,
         3},
        {"a GPR not read",
         {64, 3, 66, 4, 97, 127, 67, 68},
         {0, full, 0, RecUsage::Live | RecUsage::Keep, 0, 0, 0, 0},
         8,
         3},
        {"then any GPR, HI or LO before the temporary",
         {64, 65, 32, 96, 97, 127, 67, 68},
         {0, 0, full, 0, 0, 0, 0, 0},
         8,
         2},
        {"a needed GPR is skipped",
         {64, 65, 32, 96, 97, 127, 67, 68},
         {0, 0, 0, 0, 0, 0, 0, 0},
         2,
         5},
        {"the oldest when nothing else qualifies", {64, 65, 66, 96, 97, 98, 67, 68}, {}, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostMmxReset();
        RecInstInfo::Clear(info);
        for (int s = 0; s < 8; ++s) {
            // Ages rise with the slot index, so slot 0 is the oldest. A case that expects another
            // slot therefore shows that its rule outranks age.
            hostMmxSlots[s] =
                HostMmxSlot{1, c.numbers[s], HostMode::Read, static_cast<u8>(s == c.neededSlot),
                            static_cast<u16>(10 + s)};
            if (c.numbers[s] < 34) info.gprUsage[c.numbers[s]] = c.usage[s];
        }
        EXPECT_EQ(c.expected, hostMmxGetFree());
        EXPECT_FALSE(hostMmxSlots[c.expected].inUse);
    }
}

TEST_F(MmxSelection, RotatingSearchAndFailureWhenEverySlotIsNeeded) {
    // All slots are empty here, so the search takes its starting slot 6 and moves the start to 7.
    hostMmxStart = 6;
    EXPECT_EQ(6, hostMmxGetFree());
    EXPECT_EQ(7u, hostMmxStart);
    // The slots are both needed and written: none may be taken, and a wrong eviction would have to
    // emit a store.
    for (HostMmxSlot& s : hostMmxSlots)
        s = HostMmxSlot{1, 3, HostMode::Read | HostMode::Write, 1, 1};
    EXPECT_EQ(-1, hostMmxGetFree());
    EXPECT_FALSE(hostMmxHasFree());
    u8* const before = CodeWritePtr;
    EXPECT_THROW(hostMmxAlloc(HostMmxTemp, 0), Exception::RegisterAllocationFailed);
    EXPECT_EQ(before, CodeWritePtr);
}

class GprSelection : public RegCacheTest {};

TEST_F(GprSelection, EaxEspAndEbpAreNeverHandedOut) {
    struct Case {
        int mode;
        // Registers 0, 4 and 5 are eax, esp and ebp. For byte requests esi and edi drop out as
        // well, which leaves ecx, edx and ebx.
        std::set<int> allowed;
    } cases[] = {
        {0, {1, 2, 3, 6, 7}},
        {HostMode::Byte, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        hostGprReset();
        std::set<int> seen;
        // Forty requests are enough for the rotating search and the evictions to visit each
        // permitted register.
        for (int i = 0; i < 40; ++i) {
            // A mix of temporaries and values; half of them released again.
            const int slot =
                hostGprAlloc(-1, i % 3 ? HostGprIop : HostGprTemp, i % 32, c.mode | HostMode::Read);
            seen.insert(slot);
            // Half of the slots are not freed. If their needed marks stayed, the five usable
            // registers would soon run out and the allocation would throw.
            hostGprClearNeeded();
            if (i % 2) hostGprFree(slot);
        }
        // Equality works both ways: no forbidden register was handed out and no permitted one was
        // left unused.
        EXPECT_EQ(c.allowed, seen);
    }
}

TEST_F(GprSelection, EvictionPrefersATemporaryThenTheOldestAndFailsWhenAllAreNeeded) {
    const int order[] = {1, 2, 3, 6, 7};
    // The ages run down from 50 to 46 in this order, so register 1 is the newest and register 7
    // the oldest.
    for (int i = 0; i < 5; ++i)
        hostGprSlots[order[i]] = HostGprSlot{1, static_cast<u8>(i), HostMode::Read,
                                             0, HostGprIop,         static_cast<u16>(50 - i)};
    EXPECT_EQ(7, hostGprGetFree(0)) << "oldest";
    // The call above freed the slot it chose. Marking it busy fills the table again, so the next
    // call has to evict too.
    hostGprSlots[7].inUse = 1;
    hostGprSlots[2].type = HostGprTemp;
    EXPECT_EQ(2, hostGprGetFree(0)) << "a temporary first";
    hostGprSlots[2].inUse = 1;
    hostGprSlots[2].type = HostGprIop;
    // Registers 6 and 7 are older, at 47 and 46, but have no 8-bit part. Among 1, 2 and 3, with
    // ages 50, 49 and 48, register 3 is the oldest.
    EXPECT_EQ(3, hostGprGetFree(HostMode::Byte)) << "oldest with an 8-bit half";
    hostGprSlots[3].inUse = 1;
    for (int r : order)
        hostGprSlots[r].needed = 1;
    EXPECT_EQ(-1, hostGprGetFree(0));
    u8* const before = CodeWritePtr;
    EXPECT_THROW(hostGprAlloc(-1, HostGprIop, 20, HostMode::Read),
                 Exception::RegisterAllocationFailed);
    // An unchanged write pointer shows that the allocation gave up before emitting a load or a
    // write-back.
    EXPECT_EQ(before, CodeWritePtr);
}

} // namespace
