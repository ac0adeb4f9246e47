// The GS privileged registers through the EE memory map's real handlers, at every width:
// the CSR commands and the held signal, IMR, the region from SMODE1, BUSDIR, and the
// addresses that fold onto the registers without their behaviour.

#include "Gs.h"

#include "Hw.h"
#include "HwRegs.h"
#include "MemoryMap.h"
#include "System/Config.h"
#include "System/SysHostMemory.h"

#include "ConsoleCapture.h"
#include "GsRingPackets.h"
#include "VmMemorySuite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The region values (the counters' header cannot share a unit with the plugin manager's).
const u32 GsRegionNtsc = 0, GsRegionPal = 1;

// The ring's write position when the case began: what the GS unit posted since then is
// read back from the ring (its thread is not started here).
u32 ringStart = 0;

// Reads only back to ringStart, so a case sees its own packets and not those of its setup or of
// earlier cases. Each entry is "command:first argument", which lets a comparison with a whole list
// also prove that nothing else was posted.
std::vector<std::string> Posted() {
    return RingCommandsSince(ringStart);
}
std::vector<std::string> Posts(u32 command) {
    std::vector<std::string> found;
    // The colon closes the number: a search for command 1 must not also match "16:0".
    const std::string prefix = std::to_string(command) + ":";
    for (const std::string& p : Posted())
        if (p.rfind(prefix, 0) == 0) found.push_back(p);
    return found;
}

// Reads the register storage directly by byte offset, past the memory map's handlers, so a check
// sees what a write really left there.
u32 Reg(u32 offset) {
    u32 v;
    std::memcpy(&v, GsPrivRegs + offset, 4);
    return v;
}
// Plants a state without running any write rule: event bits set this way raise no interrupt line
// and post nothing.
void SetReg(u32 offset, u32 v) {
    std::memcpy(GsPrivRegs + offset, &v, 4);
}

// A write of the given width through the memory map (kernel segment 1, uncached).
void Write(int width, u32 address, u32 value) {
    // The table gives physical addresses; 0x12001000 becomes 0xB2001000 here.
    const u32 va = 0xA0000000 | address;
    switch (width) {
    case 8:
        // Only the low byte survives, so 0x200 would arrive as 0. The byte-wide RESET case
        // therefore writes 0x02 to the next address instead.
        VtlbWrite8(va, u8(value));
        break;
    case 16:
        VtlbWrite16(va, u16(value));
        break;
    case 32:
        VtlbWrite32(va, value);
        break;
    case 64: {
        // The 64-bit and 128-bit writes take a pointer, so the value needs a local; its upper word
        // is zero.
        const u64 v = value;
        VtlbWrite64(va, &v);
        break;
    }
    default: {
        u128 v = u128::From32(value);
        VtlbWrite128(va, &v);
        break;
    }
    }
}

// Bit 0 of INTC_STAT is the GS cause. SetUp zeroes the hardware registers, so a set bit was raised
// during the current case.
bool GsLineRaised() {
    return (eeHwReg32(EeHwAddr::IntcStat) & 1) != 0;
}

class GsRegsTest : public VmMemorySuite<VmSuiteReset::AtSuiteStart> {
protected:
    // Runs before each test and again for every row and width of the table, with no TearDown
    // between them, so it must itself undo what an earlier row left in the registers, the held
    // signal, the export pointer and the region.
    void SetUp() override {
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        gsClearRegs();
        SetReg(GsRegOffset::Csr, GsCsrResetValue);
        SetReg(GsRegOffset::Imr, GsImrResetValue);
        GsSignalPending = false;
        GsPendingSignalId = GsPendingSignalMask = 0;
        GSgifSoftReset = nullptr; // a GS plugin without the soft-reset export
        gsSetRegionMode(GsRegionNtsc);
        // Taken last, because going back to NTSC after a PAL row can itself post to the ring, and
        // such a packet would spoil the exact lists the cases compare.
        ringStart = GetMtgs().GetWritePos();
    }
    // The region and the export pointer are globals that outlive the fixture, so later tests in
    // the same process must find the defaults.
    void TearDown() override {
        gsSetRegionMode(GsRegionNtsc);
        GSgifSoftReset = nullptr;
    }
};

// One row: setup runs on freshly reset registers, value is written once to address, then check
// looks at the outcome. The whole sequence repeats for each entry in widths, and a width left out
// is simply not tested by that row.
struct RegCase {
    const char* name;
    std::vector<int> widths;
    std::function<void()> setup;
    u32 address, value;
    std::function<void()> check;
};

} // namespace

TEST_F(GsRegsTest, WritesFollowTheRegisterRulesAtEveryWidth) {
    const RegCase cases[] = {
        {"RESET without the soft reset posts one reset",
         {16, 32, 64, 128},
         [] {},
         0x12001000,
         0x200,
         [] {
             // Command 6 is the plugin's reset with argument 0; the whole-list comparison also
             // rules out a second packet.
             EXPECT_EQ(std::vector<std::string>{"6:0"}, Posted());
             EXPECT_EQ(GsCsrResetValue, Reg(GsRegOffset::Csr));
             EXPECT_EQ(GsImrResetValue, Reg(GsRegOffset::Imr));
         }},
        {"RESET with the soft reset resets each path",
         {32, 64, 128},
         [] {
             GSgifSoftReset = RingTestGifSoftReset;
             // Stale path state, so that the values checked below can only come from the reset.
             GifPathStatus = 0x123;
             gifPaths[1].nloop = 7;
             gifPaths[1].tag._u32[0] = 0;
         },
         0x12001000,
         0x200,
         [] {
             // One soft-reset packet per GIF path, each with a single path bit: 1, 2 and 4.
             EXPECT_EQ((std::vector<std::string>{"7:1", "7:2", "7:4"}), Posted());
             EXPECT_EQ(0x555u, GifPathStatus);
             EXPECT_EQ(0u, gifPaths[1].nloop);
             // Bit 15 of a GIF tag is EOP; together with a loop count of 0 it marks the path as
             // having finished its packet.
             EXPECT_EQ(0x8000u, gifPaths[1].tag._u32[0]);
         }},
        {"RESET through the CSR's second byte",
         {8},
         [] { GsSignalPending = true; },
         0x12001001,
         0x02,
         [] {
             // Bit 1 of the second byte is bit 9 of the register, the same 0x200 as in the wider
             // writes.
             EXPECT_EQ(std::vector<std::string>{"6:0"}, Posted());
             EXPECT_FALSE(GsSignalPending);
         }},
        {"writing 0 changes nothing",
         {8, 16, 32, 64, 128},
         [] { SetReg(GsRegOffset::Csr, GsCsrResetValue | 0x1F); },
         0x12001000,
         0,
         [] { EXPECT_EQ(GsCsrResetValue | 0x1F, Reg(GsRegOffset::Csr)); }},
        {"writing 0x1F clears the event bits and SIGNAL",
         {8, 16, 32, 64, 128},
         [] { SetReg(GsRegOffset::Csr, GsCsrResetValue | 0x1F); },
         0x12001000,
         0x1F,
         [] { EXPECT_EQ(GsCsrResetValue, Reg(GsRegOffset::Csr)); }},
        {"the CSR's upper bytes ignore writes",
         {8},
         [] {},
         0x12001003,
         0xFF,
         [] { EXPECT_EQ(GsCsrResetValue, Reg(GsRegOffset::Csr)); }},
        {"a 16-bit write to the CSR's upper half is ignored",
         {16},
         [] {},
         0x12001002,
         0xFFFF,
         [] { EXPECT_EQ(GsCsrResetValue, Reg(GsRegOffset::Csr)); }},
        {"acknowledging a held signal applies its masked id",
         {32, 64, 128},
         [] {
             SetReg(GsRegOffset::Csr, GsCsrResetValue | 1);
             SetReg(GsRegOffset::Imr, 0x6000); // SIGMSK clear
             SetReg(GsRegOffset::Siglblid, 0xABCD0000);
             GsSignalPending = true;
             GsPendingSignalId = 0x12345678;
             GsPendingSignalMask = 0x0000FFFF;
         },
         0x12001000,
         1,
         [] {
             // Only the bits in the mask are replaced: 0xABCD0000 keeps its upper half and takes
             // 0x5678 from the held id 0x12345678.
             EXPECT_EQ(0xABCD5678u, Reg(GsRegOffset::Siglblid));
             // SIGNAL still reads 1 after being acknowledged, because the held signal takes the
             // place of the first one at once.
             EXPECT_EQ(1u, Reg(GsRegOffset::Csr) & 1);
             EXPECT_FALSE(GsSignalPending);
             EXPECT_TRUE(GsLineRaised());
         }},
        {"unmasking a set event raises the GS line",
         {16, 32, 64, 128},
         [] { SetReg(GsRegOffset::Csr, GsCsrResetValue | 8); },
         0x12001010,
         0,
         [] {
             // The value written was 0, yet bits 13 and 14 read back as ones: the rule forces
             // them.
             EXPECT_EQ(0x6000u, Reg(GsRegOffset::Imr));
             EXPECT_TRUE(GsLineRaised());
         }},
        {"unmasking a held signal sets SIGNAL and keeps it held",
         {32, 64},
         [] { GsSignalPending = true; },
         0x12001010,
         0x0E00,
         [] {
             // 0x0E00 leaves bit 8, SIGNAL's mask, clear and keeps bits 9 to 11 masked, so the
             // line can only come from the held signal.
             EXPECT_EQ(1u, Reg(GsRegOffset::Csr) & 1);
             EXPECT_TRUE(GsSignalPending);
             EXPECT_TRUE(GsLineRaised());
         }},
        {"IMR bytes are stored without the rule",
         {8},
         [] {},
         0x12001011,
         0x00,
         [] { EXPECT_EQ(0u, Reg(GsRegOffset::Imr)); }},
        {"SMODE1 0x6000 switches to PAL",
         {16, 32, 64, 128},
         [] {},
         0x12000010,
         0x6000,
         [] {
             EXPECT_EQ(GsRegionPal, gsGetRegionMode());
             EXPECT_EQ(1u, Posts(RingCmd_RateNotice).size());
             EXPECT_EQ(0x6000u, Reg(GsRegOffset::Smode1));
         }},
        {"a mirror of SMODE1 is plain storage",
         {32, 64, 128},
         [] {},
         0x12002010,
         0x6000,
         [] {
             // Offset 0x2010 wraps to 0x10, so the word lands in SMODE1's storage, but the region
             // does not follow.
             EXPECT_EQ(GsRegionNtsc, gsGetRegionMode());
             EXPECT_EQ(0x6000u, Reg(GsRegOffset::Smode1));
         }},
        {"a fold onto IMR is plain storage",
         {32, 64, 128},
         [] {},
         0x12001410,
         0x1234,
         [] {
             // With the IMR rule applied this would read 0x7234; the plain 0x1234 shows that the
             // rule was skipped.
             EXPECT_EQ(0x1234u, Reg(GsRegOffset::Imr));
             EXPECT_FALSE(GsLineRaised());
         }},
        // That the 64-bit form also drains the ring is held by the ring's tests.
        {"BUSDIR at 64 bits sets the direction",
         {64},
         [] {},
         0x12001040,
         1,
         [] {
             // Bit 12 of GIF_STAT is the transfer direction, which the handler copies from BUSDIR.
             EXPECT_EQ(0x1000u, eeHwReg32(EeHwAddr::GifStat));
             EXPECT_EQ(1u, Reg(GsRegOffset::Busdir));
         }},
        {"BUSDIR at 128 bits is only stored",
         {128},
         [] {},
         0x12001040,
         1,
         [] {
             EXPECT_EQ(0u, eeHwReg32(EeHwAddr::GifStat));
             EXPECT_EQ(1u, Reg(GsRegOffset::Busdir));
         }},
    };
    for (const RegCase& c : cases) {
        for (int width : c.widths) {
            SCOPED_TRACE(testing::Message() << c.name << " (" << width << "-bit)");
            // Called by hand, since the framework runs it only once per test while each width
            // needs a clean start.
            SetUp();
            c.setup();
            Write(width, c.address, c.value);
            c.check();
        }
    }
}

TEST_F(GsRegsTest, TheSameRegionTwiceRecomputesTheRateOnce) {
    const u64 pal = 0x6000;
    VtlbWrite64(0xB2000010, &pal);
    VtlbWrite64(0xB2000010, &pal);
    EXPECT_EQ(GsRegionPal, gsGetRegionMode());
    // The second write finds PAL already selected, so it must add no further notice.
    EXPECT_EQ(1u, Posts(RingCmd_RateNotice).size());
}

TEST_F(GsRegsTest, VsyncEndTogglesTheFieldAndPostsTheVsync) {
    // The ring thread is not started: the producer must not wait for the vsync queue.
    const EmuCoreConfig::GsOptions savedGs = EmuConfig.GS;
    EmuConfig.GS.FrameLimitEnable = EmuConfig.GS.VsyncEnable = false;
    gsPostVsyncEnd();
    EXPECT_EQ(GsCsrResetValue | GsCsrField, Reg(GsRegOffset::Csr));
    gsPostVsyncEnd();
    EXPECT_EQ(GsCsrResetValue, Reg(GsRegOffset::Csr));
    // Restored ahead of the first ASSERT, which would leave the test early and pass the changed
    // options on to later tests.
    EmuConfig.GS = savedGs;
    // Each vsync packet carries the CSR as it was after the toggle (its last unit's word 0).
    const std::vector<RingPacket> packets = RingPacketsSince(ringStart);
    ASSERT_EQ(2u, packets.size());
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(u32(RingCmd_Vsync), packets[k].command);
        // Fatal on a mismatch, because the copy below reads at byte 240 of the packet.
        ASSERT_EQ(16u * GsVsyncDataUnits, packets[k].bytes.size());
        u32 csr;
        std::memcpy(&csr, &packets[k].bytes[16 * 15], 4);
        EXPECT_EQ(k == 0 ? GsCsrResetValue | GsCsrField : GsCsrResetValue, csr);
    }
}

TEST_F(GsRegsTest, ResetRestoresTheRegistersAndLeavesTheRegion) {
    // PAL differs from the default that SetUp selects, so finding it after the reset proves that
    // the region was kept.
    gsSetRegionMode(GsRegionPal);
    // Fills every register with a non-zero pattern, so one that the reset missed would show.
    std::memset(GsPrivRegs, 0xAA, sizeof(GsPrivRegs));
    GsSignalPending = true;
    GifPathStatus = 0;
    eeHwReg32(EeHwAddr::GifStat) = 0xFFFF;
    ringStart = GetMtgs().GetWritePos();
    gsReset();
    // The ring starts over: the plugin's reset and frame skipping off.
    EXPECT_EQ((std::vector<std::string>{"6:0", "4:0"}), Posted());
    EXPECT_EQ(GsCsrResetValue, Reg(GsRegOffset::Csr));
    EXPECT_EQ(0u, Reg(GsRegOffset::Csr + 4));
    EXPECT_EQ(GsImrResetValue, Reg(GsRegOffset::Imr));
    EXPECT_EQ(0u, Reg(0x0));
    // The first and last words of the register block stand for the whole range being cleared.
    EXPECT_EQ(0u, Reg(0x1FFC));
    EXPECT_FALSE(GsSignalPending);
    EXPECT_EQ(0x555u, GifPathStatus);
    EXPECT_EQ(0u, eeHwReg32(EeHwAddr::GifStat));
    EXPECT_EQ(GsRegionPal, gsGetRegionMode());
}
