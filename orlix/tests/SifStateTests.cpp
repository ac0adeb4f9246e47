// The "SIFdma" savestate section: its layout, a transfer saved in the middle that goes on
// after the load exactly as the unsaved one, and damaged sections.

// No header here may bring in Memory.h: it declares a namespace under the name of the
// stream's class.
#include "Dmac.h"
#include "IopCore.h"
#include "IopMem.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "Sif.h"
#include "SifState.h"

#include "StateSectionSupport.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const u32 IopLast = 0x80000000;

class SifStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        iopRam.assign(IopMainRamSize, 0);
        savedIopMem = GuestMemory.iopMem;
        GuestMemory.iopMem = iopRam.data();
        sifResetAll();
        ch9Madr = ch9Tadr = ch10Madr = 0;
        std::memset(&iopRegs, 0, sizeof(iopRegs));
    }
    void TearDown() override {
        GuestMemory.iopMem = savedIopMem;
        sifResetAll();
    }

    static std::vector<u8> Save() { return SaveSection(FreezeSifDma); }
    static void Load(const std::vector<u8>& bytes) { LoadSection(FreezeSifDma, bytes); }
    static std::vector<u8> StateBytes() {
        std::vector<u8> out(2 * sizeof(SifChannelState));
        std::memcpy(out.data(), &Sif0State, sizeof(SifChannelState));
        std::memcpy(out.data() + sizeof(SifChannelState), &Sif1State, sizeof(SifChannelState));
        return out;
    }
    static void PutIop(u32 addr, std::initializer_list<u32> words) {
        std::memcpy(iopRam.data() + addr, words.begin(), 4 * words.size());
    }
    // What the EE side of SIF1 would have pushed: words into the SIF1 FIFO.
    static void Push(std::initializer_list<u32> words) {
        ASSERT_TRUE(SifFifoWrite(Sif1State.fifo, words.begin(), static_cast<u32>(words.size())));
    }
    // Everything a continued transfer leaves behind.
    struct Outcome {
        std::vector<u8> state;
        std::vector<u8> iop;
        std::vector<std::pair<u32, s32>> events;
        u32 regs[3];
        bool operator==(const Outcome& o) const {
            return state == o.state && iop == o.iop && events == o.events &&
                   std::memcmp(regs, o.regs, sizeof(regs)) == 0;
        }
    };
    static Outcome Observe() {
        return {StateBytes(), iopRam, Events(), {ch9Madr, ch9Tadr, ch10Madr}};
    }
    // The SIF events the IOP holds, with the IOP cycles after which each falls due.
    static std::vector<std::pair<u32, s32>> Events() {
        std::vector<std::pair<u32, s32>> events;
        for (u32 n : {u32(IopEventSif0), u32(IopEventSif1)})
            if (iopRegs.eventPending & (1u << n)) events.push_back({n, iopRegs.eventDelta[n]});
        return events;
    }

    static inline std::vector<u8> iopRam;
    static inline u8* savedIopMem = nullptr;
    // The IOP's channel registers the SIF steps.
    static inline u32& ch9Madr = iopHwReg32(0x1F801520);
    static inline u32& ch9Tadr = iopHwReg32(0x1F80152C);
    static inline u32& ch10Madr = iopHwReg32(0x1F801530);
};

TEST_F(SifStateTest, SectionLayout) {
    Sif0State.fifo.data[3] = 0x11223344;
    Sif0State.fifo.readPos = 2;
    Sif0State.fifo.writePos = 9;
    Sif0State.fifo.size = 7;
    Sif0State.ee.busy = true;
    Sif0State.ee.cycles = 0x55;
    Sif1State.iop.end = true;
    Sif1State.iop.counter = 0x66;
    Sif1State.iop.data[3] = 0x77;
    const std::vector<u8> bytes = Save();
    ASSERT_EQ(560u + 560, bytes.size());
    auto word = [&](size_t at) {
        u32 w;
        std::memcpy(&w, bytes.data() + at, 4);
        return w;
    };
    const size_t s0 = 0, s1 = 560;
    EXPECT_EQ(0x11223344u, word(s0 + 12));
    EXPECT_EQ(2u, word(s0 + 0x200));
    EXPECT_EQ(9u, word(s0 + 0x204));
    EXPECT_EQ(7u, word(s0 + 0x208));
    EXPECT_EQ(0x00000100u, word(s0 + 0x20C)); // end 0, busy 1, padding zero
    EXPECT_EQ(0x55u, word(s0 + 0x210));
    EXPECT_EQ(0x00000001u, word(s1 + 0x214));
    EXPECT_EQ(0x66u, word(s1 + 0x21C));
    EXPECT_EQ(0x77u, word(s1 + 0x22C));
}

TEST_F(SifStateTest, ATransferSavedMidwayGoesOnAfterTheLoadAsTheUnsavedOne) {
    // SIF0: the IOP side has filled the ring from a 200-word block and waits for the EE.
    PutIop(0x1000, {0x10000 | IopLast, 200, 50 | (DmaTagEnd << 28), 0x2000});
    for (u32 i = 0; i < 200; ++i)
        PutIop(0x10000 + 4 * i, {0xA0000000 + i});
    ch9Tadr = 0x1000;
    sif0IopStart();
    ASSERT_EQ(128, Sif0State.fifo.size);
    // SIF1: one IOP block of 10 words, 6 of them arrived so far.
    Push({0x30000 | IopLast, 10, 0, 0, 1, 2, 3, 4, 5, 6});
    sif1IopStart();
    ASSERT_TRUE(Sif1State.iop.busy);
    ASSERT_EQ(4, Sif1State.iop.counter);

    const std::vector<u8> saved = Save();
    const std::vector<u8> ramAtSave = iopRam;
    const u32 regsAtSave[3] = {ch9Madr, ch9Tadr, ch10Madr};

    // What follows the save: the EE takes 64 SIF0 words, SIF1 gets its last 4 words.
    auto goOn = [] {
        u32 sink[64];
        ASSERT_TRUE(SifFifoRead(Sif0State.fifo, sink, 64));
        sif0Transfer();
        Push({7, 8, 9, 10});
        sif1Transfer();
    };
    goOn();
    const Outcome unsaved = Observe();

    sifResetAll();
    iopRam = ramAtSave;
    ch9Madr = regsAtSave[0];
    ch9Tadr = regsAtSave[1];
    ch10Madr = regsAtSave[2];
    iopRegs.eventPending = 0;
    Load(saved);
    goOn();
    EXPECT_TRUE(unsaved == Observe());
    EXPECT_EQ((std::vector<std::pair<u32, s32>>{{IopEventSif1, 2}}), Events());
}

struct DamageCase {
    const char* name;
    size_t offset; // in the section
    std::vector<u8> bytes;
};

TEST_F(SifStateTest, DamagedSectionsAreRejectedAndChangeNothing) {
    const size_t s0 = 0, s1 = 560;
    auto le = [](s32 v) {
        std::vector<u8> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    const DamageCase cases[] = {
        {"SIF0 ee.busy 2", s0 + 0x20D, {2}},
        {"SIF1 iop.end 0xFF", s1 + 0x214, {0xFF}},
        {"SIF0 readPos 128", s0 + 0x200, le(128)},
        {"SIF1 writePos -1", s1 + 0x204, le(-1)},
        {"SIF0 size 129", s0 + 0x208, le(129)},
        {"SIF1 size -4", s1 + 0x208, le(-4)},
        {"SIF0 size not matching its positions", s0 + 0x208, le(5)},
    };
    Sif0State.fifo = {};
    Sif0State.fifo.readPos = 120;
    Sif0State.fifo.writePos = 4; // 12 words waiting across the wrap
    Sif0State.fifo.size = 12;
    const std::vector<u8> good = Save();
    Load(good);                   // the saved form itself loads
    Sif1State.ee.cycles = 0x1234; // a value the failed loads must keep
    const std::vector<u8> before = StateBytes();
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bad = good;
        std::memcpy(bad.data() + c.offset, c.bytes.data(), c.bytes.size());
        EXPECT_THROW(Load(bad), Exception::SaveStateLoadError);
        EXPECT_EQ(before, StateBytes());
    }
    SCOPED_TRACE("short section");
    EXPECT_THROW(Load(std::vector<u8>(good.begin(), good.end() - 1)),
                 Exception::SaveStateLoadError);
    EXPECT_EQ(before, StateBytes());
}

} // namespace
