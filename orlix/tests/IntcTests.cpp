// INTC and DMAC interrupt raising: which raises pull the next event test forward, and the
// IOP-side routines for plugin interrupts.

#include "Hw.h"

#include "EeEventSeams.h"
#include "IopCore.h"
#include "IopMem.h"
#include "R5900.h"
#include "R5900Exceptions.h"

#include "ConsoleCapture.h"

#include "Utilities/HostMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Status bits that let the two interrupt sources through: Im2 goes with the INTC raises below, Im3
// with the DMAC test.
const u32 Im2 = 1u << 10, Im3 = 1u << 11;
// Both bits are needed at once; the "EIE clear" case keeps IE and still expects no scheduling.
const u32 Enabled = EeStatus::EIE | EeStatus::IE;

// Starts each test from zeroed registers and empty hooks, with the next event test 3000 cycles
// away, so that a raise which pulls it forward shows as a drop in NextDelta().
class IntcTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        eeSeams = {};
        iopIntc = {};
        eeEventTestActive = false;
        eeRegs.cycle = 1000;
        eeNextEventCycle = 1000 + 3000;
        breaks = 0;
    }
    void TearDown() override {
        eeSeams = {};
        iopIntc = {};
    }
    static inline int breaks = 0;
    s32 NextDelta() const { return eeNextEventCycle - (s32)eeRegs.cycle; }
};

// One raise with the state it meets; expectDelta equals nextDelta where the raise must leave the
// schedule alone.
struct RaiseCase {
    const char* name;
    u32 status;
    u32 mask;
    s32 nextDelta; // before the raise
    u32 line;
    s32 expectDelta;
};

TEST_F(IntcTest, RaiseSchedulesOnlyWhatCanBeTakenNow) {
    const RaiseCase cases[] = {
        {"unmasked, enabled", Im2 | Enabled, 1u << 2, 3000, 2, 4},
        {"masked: status bit only", Im2 | Enabled, 1u << 3, 3000, 2, 3000},
        {"EXL set", Im2 | Enabled | EeStatus::EXL, 1u << 2, 3000, 2, 3000},
        {"ERL set", Im2 | Enabled | EeStatus::ERL, 1u << 2, 3000, 2, 3000},
        {"IM2 clear", Enabled, 1u << 2, 3000, 2, 3000},
        {"EIE clear", Im2 | EeStatus::IE, 1u << 2, 3000, 2, 3000},
        {"next test already 3 cycles away", Im2 | Enabled, 1u << 2, 3, 2, 3},
        {"line number taken modulo 32", Im2 | Enabled, 1u << 1, 3000, 33, 4},
    };
    for (const RaiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The status check below is an exact match, so bits from the previous case must be gone.
        eeHwReg32(EeHwAddr::IntcStat) = 0;
        eeHwReg32(EeHwAddr::IntcMask) = c.mask;
        eeRegs.CP0.n.Status = c.status;
        eeNextEventCycle = (s32)eeRegs.cycle + c.nextDelta;
        hwIntcRaise(c.line);
        EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), 1u << (c.line & 31));
        // A raise only moves the test closer: 3000 becomes 4, but 3 stays 3.
        EXPECT_EQ(NextDelta(), c.expectDelta);
    }
}

// A running IOP block's budget moves to its break count, so that the block returns at once.
TEST_F(IntcTest, RaiseInsideTheEventTestMakesTheIopReturn) {
    iopSliceBudget = 500;
    iopSliceBreak = 0;
    eeHwReg32(EeHwAddr::IntcMask) = 1u << 9;
    eeRegs.CP0.n.Status = Im2 | Enabled;
    hwIntcRaise(9);
    EXPECT_EQ(iopSliceBudget, 500) << "outside the event test the IOP is not running";
    eeEventTestActive = true;
    // The status bit is already set from the first raise, yet this one must still stop the IOP.
    hwIntcRaise(9);
    EXPECT_EQ(iopSliceBudget, 0);
    // The 500 cycles are moved, not lost: the budget and the break count still add up to 500.
    EXPECT_EQ(iopSliceBreak, 500);
    // SetUp doesn't touch these globals, so the values must not be left for later tests.
    iopSliceBudget = -1;
    iopSliceBreak = 0;
}

struct DmacCase {
    const char* name;
    u32 status;
    // Channel status bits sit in the low half, with each channel's mask 16 bits higher: bits 0 and
    // 16 belong together, while bit 17 is the mask of channel 1. Bit 15 is the bus error.
    u32 dmacStat;
    s32 expectDelta;
};

TEST_F(IntcTest, DmacTestSchedulesForAMaskedChannelOrABusError) {
    const DmacCase cases[] = {
        {"channel with its mask", Im3 | Enabled, (1u << 16) | 1u, 4},
        {"channel without its mask", Im3 | Enabled, 1u, 3000},
        {"mask without the channel", Im3 | Enabled, 1u << 17, 3000},
        {"bus error whatever the masks", Im3 | Enabled, 0x8000, 4},
        {"IM3 clear", Enabled, (1u << 16) | 1u, 3000},
        {"EXL set", Im3 | Enabled | EeStatus::EXL, 0x8000, 3000},
    };
    for (const DmacCase& c : cases) {
        SCOPED_TRACE(c.name);
        eeHwReg32(EeHwAddr::DmacStat) = c.dmacStat;
        eeRegs.CP0.n.Status = c.status;
        // Set again for each case, as a case that schedules leaves only 4 cycles.
        eeNextEventCycle = (s32)eeRegs.cycle + 3000;
        hwDmacTestIrq();
        EXPECT_EQ(NextDelta(), c.expectDelta);
    }
}

TEST_F(IntcTest, MfifoEmptySetsItsStatusAndDrainsTheSelectedFifoCount) {
    // The selector goes in at bit 2 of the control register: 2 empties VIF1's FIFO count, 3
    // empties GIF's, and 0 leaves both at 0x1F000000.
    const struct {
        u32 mfd;
        u32 vif1Fqc, gifFqc;
    } cases[] = {{0, 0x1F000000, 0x1F000000}, {2, 0, 0x1F000000}, {3, 0x1F000000, 0}};
    for (const auto& c : cases) {
        eeHwReg32(EeHwAddr::DmacCtrl) = c.mfd << 2;
        eeHwReg32(EeHwAddr::DmacStat) = 0;
        // The low bits, 3 here and 5 for GIF, must survive, which shows that only the count field
        // is cleared.
        eeHwReg32(EeHwAddr::Vif1Stat) = 0x1F000003;
        eeHwReg32(EeHwAddr::GifStat) = 0x1F000005;
        hwDmacMfifoEmpty();
        EXPECT_EQ(eeHwReg32(EeHwAddr::DmacStat), 0x4000u);
        EXPECT_EQ(eeHwReg32(EeHwAddr::Vif1Stat), c.vif1Fqc | 3);
        EXPECT_EQ(eeHwReg32(EeHwAddr::GifStat), c.gifFqc | 5);
    }
    // With the MFIFO-empty mask set, the DMAC test runs (and the empty status matches it).
    eeRegs.CP0.n.Status = Im3 | Enabled;
    // The empty status is bit 14, so its mask is bit 14 + 16 = 30. Status was zero during the
    // loop, so the delta is still 3000 before this call.
    eeHwReg32(EeHwAddr::DmacStat) = 1u << 30;
    hwDmacMfifoEmpty();
    EXPECT_EQ(NextDelta(), 4);
}

// ---- IOP side ----

// I_STAT empty, every line unmasked and I_CTRL on, so a raised bit makes the IOP's
// pending check ask the EE to run the IOP.
struct IopFixture {
    // Static, so that handlers without captures can return it.
    static inline s32 handlerResult = 1;

    static void Install() {
        handlerResult = 1;
        std::memset(&iopRegs, 0, sizeof(iopRegs));
        iopRegs.cycle = 100;
        iopNextEventCycle = 100 + 5000;
        iopSliceBudget = 0;
        iopHwReg32(IopHwAddr::IStat) = 0;
        iopHwReg32(IopHwAddr::IMask) = ~0u;
        iopHwReg32(IopHwAddr::ICtrl) = 1;
        eeEventTestActive = false;
        iopRunPending = false;
    }
    static u32 IStat() { return iopHwReg32(IopHwAddr::IStat); }
};

TEST_F(IntcTest, PluginInterruptsRaiseTheIopBitAndTheSbusLine) {
    const struct {
        const char* name;
        void (*fire)();
        u32 bit;
    } cases[] = {{"SPU2", Spu2InterruptFire, 9},
                 {"FW", FwInterruptFire, 24},
                 {"USB", UsbInterruptFire, 22},
                 {"DEV9", Dev9InterruptFire, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IopFixture::Install();
        eeHwReg32(EeHwAddr::IntcStat) = 0;
        // SetUp left the plugin handlers null, so this also shows that USB and DEV9 interrupts go
        // through when no handler is set.
        c.fire();
        EXPECT_EQ(IopFixture::IStat(), 1u << c.bit);
        EXPECT_TRUE(iopRunPending) << "the IOP's pending check ran";
        EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), 1u << 1);
    }
}

TEST_F(IntcTest, PluginHandlerDecidesWhetherUsbAndDev9InterruptsGoThrough) {
    IopFixture::Install();
    iopIntc.usbIrqHandler = [] { return IopFixture::handlerResult; };
    iopIntc.dev9IrqHandler = [] { return IopFixture::handlerResult; };
    // Only a result of exactly 1 lets the interrupt through; 2 and -1 block it just as 0 does.
    for (s32 result : {0, 2, -1}) {
        IopFixture::handlerResult = result;
        UsbInterruptFire();
        Dev9InterruptFire();
        EXPECT_EQ(IopFixture::IStat(), 0u) << result;
        EXPECT_FALSE(iopRunPending) << result;
        EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), 0u) << result;
    }
    IopFixture::handlerResult = 1;
    UsbInterruptFire();
    EXPECT_EQ(IopFixture::IStat(), 1u << 22);
}

TEST_F(IntcTest, IrqScheduleSetsTheIopEventAndReportsTwiceThrownInterrupts) {
    IopFixture::Install();
    // The twice-thrown message is a devel log line, so the log must be on for the capture to see
    // it.
    SetDevelLogEnabled(true);
    CapturedConsole console;
    UsbIrqSchedule(300);
    // Event numbers are not I_STAT bits: USB is event 21 but raises bit 22, and DEV9 is event 20
    // but raises bit 13.
    EXPECT_EQ(iopRegs.eventPending, 1u << 21);
    EXPECT_EQ(iopRegs.eventStart[21], 100u);
    EXPECT_EQ(iopRegs.eventDelta[21], 300);
    EXPECT_EQ(iopNextEventCycle, 400);
    EXPECT_TRUE(console.Lines().empty());

    UsbIrqSchedule(800); // the earlier, sooner next event stays
    UsbIrqSchedule(900);
    EXPECT_EQ(iopNextEventCycle, 400);
    // A repeat replaces the pending delta, although cycle 100 + 900 = 1000 is too late to move the
    // next event from 400.
    EXPECT_EQ(iopRegs.eventDelta[21], 900);
    EXPECT_EQ(console.Lines(),
              (std::vector<wxString>(2, L"***** IOP > Twice-thrown int on IRQ 21")));

    Dev9IrqSchedule(50);
    EXPECT_EQ(iopRegs.eventPending, (1u << 21) | (1u << 20));
    // 100 + 50 = 150 is sooner than 400, so this one does move the next event.
    EXPECT_EQ(iopNextEventCycle, 150);
    SetDevelLogEnabled(false);
}

TEST_F(IntcTest, IrqScheduleInAnOverrunIopSlicePullsTheEeEventTest) {
    IopFixture::Install();
    iopSliceBudget = -5;
    eeNextEventCycle = (s32)eeRegs.cycle + 3000;
    Dev9IrqSchedule(20);
    // One IOP cycle counts as 8 EE cycles, so 20 becomes 160, nearer than 3000.
    EXPECT_EQ(NextDelta(), 20 * 8);
    // With budget left in the slice, the EE's schedule stays untouched.
    iopSliceBudget = 10;
    eeNextEventCycle = (s32)eeRegs.cycle + 3000;
    Dev9IrqSchedule(20);
    EXPECT_EQ(NextDelta(), 3000);
}

} // namespace

namespace {

// The whole road: a raise pulls the event test forward and the event test enters the
// interrupt with the pending lines in Cause.
TEST_F(IntcTest, EventTestDeliversARaisedInterrupt) {
    eeHwReg32(EeHwAddr::IntcMask) = 1u << 3;
    eeRegs.CP0.n.Status = Im2 | Enabled;
    eeRegs.pc = 0x00100000;
    hwIntcRaise(3);
    EXPECT_EQ(NextDelta(), 4);
    // Brings the cycle count exactly to the scheduled test, 1004.
    eeRegs.cycle += 4;
    eeEventTest();
    // Bit 10, the same position as Im2 in Status; the exception code field is 0, which means an
    // interrupt.
    EXPECT_EQ(eeRegs.CP0.n.Cause, 0x400u);
    EXPECT_EQ(eeRegs.CP0.n.EPC, 0x00100000u);
    EXPECT_EQ(eeRegs.pc, 0x80000200u);
}

} // namespace
