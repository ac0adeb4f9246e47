#pragma once

// A whole machine for savestate tests: the three guest reserves committed and reset with a
// test BIOS, and recording doubles for the blocks of units that are built elsewhere. The
// doubles' layouts are written out here from the format, independently of the stream's
// own table, so that a wrong size in either shows up as a failing round trip.

#include "COP0.h"
#include "Counters.h"
#include "FPU.h"
#include "HwRegs.h"
#include "IopCore.h"
#include "R5900.h"
#include "R5900Exceptions.h"
#include "System/SaveState.h"
#include "System/SysHostMemory.h"

#include "tests/TestRom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace StateTest {

// One double's block: bytes before its tag, the tag, bytes after, then (for counted
// blocks) a count and that many bytes of a buffer of `capacity`.
struct DoubleLayout {
    u32 before;
    const char* tag;
    u32 after;
    u32 capacity; // 0: not counted
};

inline const DoubleLayout& LayoutOf(int id) {
    static const DoubleLayout layouts[StateSection_Count] = {
        {4, nullptr, 0, 0},                               // IOP next event cycle
        {8192 + 1 + 4, "GIFpath", 144, 0},                // GS registers, GIF paths
        {0, "VIFdma", 4 + 120, 4096},                     // VIF0
        {120, nullptr, 0, 4096},                          // VIF1
        {2 * 560, nullptr, 0, 0},                         // SIF0, SIF1
        {0, "IPU", 288 + 48 + 32 + 2 + 4 + 3028 + 32, 0}, // IPU
        {4 + 20, nullptr, 0, 0},                          // IPU DMA
        {0, "GIFdma", 4 + 4 + 1 + 4, 256},                // GIF DMA
        {0, "SPRdma", 1 + 1 + 4, 0},                      // SPR DMA
        {256, nullptr, 0, 0},                             // IOP SIF registers
        {0, "iopCounters", 320 + 8, 0},                   // IOP counters
        {0, "sio", 320 + 128, 0},                         // SIO
        {8628, nullptr, 0, 0},                            // SIO2
        {39348, nullptr, 0, 0},                           // CD-ROM
        {0, "cdvd", 65756, 0},                            // CDVD
    };
    return layouts[id];
}

struct DoubleState {
    std::vector<u8> fixed; // before + after
    u32 count = 0;
    std::vector<u8> buffer; // capacity
    int calls = 0;
};

inline std::array<DoubleState, StateSection_Count>& Doubles() {
    static std::array<DoubleState, StateSection_Count> doubles;
    return doubles;
}

template <int Id> void FreezeDouble(StateFreezeBase& state) {
    const DoubleLayout& layout = LayoutOf(Id);
    DoubleState& d = Doubles()[Id];
    ++d.calls;
    state.FreezeBytes(d.fixed.data(), int(layout.before));
    if (layout.tag) SaveStateCheckTag(state, layout.tag);
    state.FreezeBytes(d.fixed.data() + layout.before, int(layout.after));
    if (layout.capacity) state.FreezeCountedBytes(d.count, d.buffer.data(), layout.capacity);
}

template <int Id> void RegisterDoublesFrom() {
    if constexpr (Id < StateSection_Count) {
        SaveStateRegisterSection(StateSectionId(Id), &FreezeDouble<Id>);
        RegisterDoublesFrom<Id + 1>();
    }
}

// Fills every double with a pattern of its own (seeded), counts at their capacity / 2.
inline void FillDoubles(u8 seed) {
    for (int id = 0; id < StateSection_Count; ++id) {
        const DoubleLayout& layout = LayoutOf(id);
        DoubleState& d = Doubles()[id];
        d.fixed.resize(layout.before + layout.after);
        for (size_t i = 0; i < d.fixed.size(); ++i)
            d.fixed[i] = u8(seed + id * 7 + i);
        d.buffer.assign(layout.capacity, 0);
        d.count = layout.capacity / 2;
        for (u32 i = 0; i < d.count; ++i)
            d.buffer[i] = u8(seed ^ (i * 3));
        d.calls = 0;
    }
}

inline void RegisterDoubles() {
    FillDoubles(1);
    RegisterDoublesFrom<0>();
}

inline void UnregisterDoubles() {
    for (int id = 0; id < StateSection_Count; ++id)
        SaveStateRegisterSection(StateSectionId(id), nullptr);
}

// The machine, shared by the tests of a program: reserving 40 MB per test is slow under
// the memory checkers.
class Machine {
public:
    static Machine& Get() {
        static Machine machine;
        return machine;
    }

    SysHostMemory memory;
    std::unique_ptr<TestRom::ScopedBios> bios;

    // Guest memory and registers filled with a pattern of the seed.
    void Scramble(u32 seed) {
        u32 x = seed * 2654435761u + 1;
        auto next = [&x] { return x = x * 1664525u + 1013904223u; };
        auto fill = [&](void* p, size_t n) {
            u8* b = static_cast<u8*>(p);
            for (size_t i = 0; i < n; i += 4) {
                const u32 v = next();
                std::memcpy(b + i, &v, std::min<size_t>(4, n - i));
            }
        };
        // Main RAM only sparsely: every 4 KB page gets a few words.
        for (u32 page = 0; page < EeMemSize::MainRam; page += 0x1000)
            fill(GuestMemory.eeMem + page + (next() & 0xFF0), 16);
        fill(GuestMemory.eeMem + EeMemOffset::Scratch, EeMemSize::Scratch);
        fill(&eeHwRegs, sizeof(eeHwRegs));
        fill(GuestMemory.iopMem, 0x1000);
        for (auto& vu : vuRegs) {
            fill(vu.MicroMem, 0x1000);
            fill(vu.DataMem, 0x1000);
            fill(vu.VF, sizeof(vu.VF));
        }
        fill(&eeRegs, sizeof(eeRegs));
        fill(&iopRegs, sizeof(iopRegs));
        fill(&fpuRegs, sizeof(fpuRegs));
        fill(eeDeci2Buffer, sizeof(eeDeci2Buffer));
        rcntInit(); // counters as a running machine holds them (rates match their modes)
        eeLastPerfCycle[0] = next();
        eeLastCountCycle = next();
        // TLB entries as TLB writes leave them, outside every mapped range.
        for (u32 i = 0; i < EeTlbEntries; ++i)
            eeTlb[i] = eeTlbMakeEntry(0, 0, 0, 0);
    }

private:
    Machine() {
        bios.reset(new TestRom::ScopedBios(TestRom::Image({0, 0, 0, 0}))); // one nop at reset
        memory.ReserveAll();
        memory.ResetAll();
    }
};

} // namespace StateTest
