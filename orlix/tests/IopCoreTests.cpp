// The IOP core: interrupt test and exception entry, the event schedule and its test in
// their fixed order, the slice bookkeeping as the EE event test drives it, and reset.

#include "IopCore.h"

#include "EeEventSeams.h"
#include "Hw.h"
#include "IopMem.h"
#include "R5900.h"

#include "ConsoleCapture.h"
#include "IopTestMachine.h"

#include "Utilities/HostMemory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class IopCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        order.clear();
        eeRegs.cycle = 1000;
        eeNextEventCycle = 1000 + 3000;
        eeEventTestActive = false;
        iopRunPending = false;
        iopOwedEeCycles = 0;
        iopLastSyncEeCycle = eeRegs.cycle;
    }
    void TearDown() override {
        eeSeams = {};
        iopIntc = {};
        eeEventTestActive = false;
    }

    static void RaiseLine(u32 bit) {
        iopHwReg32(IopHwAddr::IStat) |= 1u << bit;
        iopHwReg32(IopHwAddr::IMask) |= 1u << bit;
        iopHwReg32(IopHwAddr::ICtrl) = 1;
    }

    s32 EeNextDelta() const { return (s32)((u32)eeNextEventCycle - eeRegs.cycle); }
    s32 IopNextDelta() const { return (s32)((u32)iopNextEventCycle - iopRegs.cycle); }

    IopTestMachine machine;
    static inline std::vector<u32> order;
    template <u32 N> static void Record() { order.push_back(N); }
};

TEST_F(IopCoreTest, ResetState) {
    iopRegs.cycle = 77;
    iopRegs.eventPending = 0xFFFF;
    iopSliceBudget = 100;
    iopCpuReset();
    EXPECT_EQ(iopRegs.pc, 0xBFC00000u);
    EXPECT_EQ(iopRegs.cp0[IopCop0::Sr], 0x10900000u);
    EXPECT_EQ(iopRegs.cp0[IopCop0::PrId], 0x1Fu);
    EXPECT_EQ(iopRegs.eventPending, 0u);
    EXPECT_EQ(iopRegs.cycle, 0u);
    EXPECT_EQ(iopNextEventCycle, 4);
    EXPECT_EQ(iopSliceBudget, -1);
    EXPECT_EQ(iopSliceBreak, 0);
}

TEST_F(IopCoreTest, InterruptIsTakenByTheStatusMaskRuleNotByIEcAlone) {
    const struct {
        u32 sr;
        u32 ctrl;
        bool taken;
    } cases[] = {
        {0x00000401, 1, true},  // IEc and mask bit 10
        {0x00000400, 1, false}, // interrupts disabled
        {0x00000600, 1, true},  // mask bits 9 and 10, IEc clear: (SR & 0xFE01) >= 0x401
        {0x00000201, 1, false}, // below 0x401
        {0x0000FF01, 0, false}, // I_CTRL 0 blocks everything
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "SR " << c.sr << " I_CTRL " << c.ctrl);
        iopCpuReset();
        iopRegs.pc = 0x1000;
        iopRegs.cp0[IopCop0::Sr] = c.sr;
        RaiseLine(3);
        iopHwReg32(IopHwAddr::ICtrl) = c.ctrl;
        iopEventTest();
        EXPECT_EQ(iopRegs.pc == 0x80000080, c.taken);
        EXPECT_EQ(iopRunPending, c.taken);
        EXPECT_EQ(iopHwReg32(IopHwAddr::IStat), 1u << 3) << "I_STAT is the handler's to clear";
        iopRunPending = false;
    }
}

TEST_F(IopCoreTest, ExceptionEntryShiftsTheModeStackAndPicksTheVector) {
    iopRegs.pc = 0x1234;
    iopRegs.cp0[IopCop0::Sr] = 0x0000040D;
    iopRegs.cp0[IopCop0::Cause] = 0x8000FF7C; // stale BD and code; pending bits kept
    iopEnterException(IopExcCode::Interrupt, false);
    EXPECT_EQ(iopRegs.cp0[IopCop0::Sr], 0x00000434u);
    EXPECT_EQ(iopRegs.cp0[IopCop0::Cause], 0x0000FF00u);
    EXPECT_EQ(iopRegs.cp0[IopCop0::Epc], 0x1234u);
    EXPECT_EQ(iopRegs.pc, 0x80000080u);

    iopRegs.pc = 0x2004;
    iopRegs.cp0[IopCop0::Sr] |= IopSr::Bev;
    iopEnterException(IopExcCode::Syscall, true);
    EXPECT_EQ(iopRegs.cp0[IopCop0::Cause], 0x8000FF20u);
    EXPECT_EQ(iopRegs.cp0[IopCop0::Epc], 0x2000u);
    EXPECT_EQ(iopRegs.pc, 0xBFC00180u);

    iopRegs.pc = 0x3000;
    iopEnterException(IopExcCode::Break, false);
    EXPECT_EQ(iopRegs.cp0[IopCop0::Cause], 0x0000FF24u) << "BD cleared again";
}

// Entry pushes the three interrupt-enable/kernel-mode pairs up one level: the old pair is
// dropped, the current one becomes 0; every other bit stays.
TEST_F(IopCoreTest, ExceptionEntryPushesTheModePairs) {
    const struct {
        u32 before, after;
    } cases[] = {
        {0x0000003F, 0x0000003C}, {0x00000030, 0x00000000}, {0x00000003, 0x0000000C},
        {0x0000000C, 0x00000030}, {0x00000021, 0x00000004}, {0xFFFFFFFF, 0xFFFFFFFC},
        {0x10900015, 0x10900014},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.before);
        iopRegs.cp0[IopCop0::Sr] = c.before;
        iopEnterException(IopExcCode::Syscall, false);
        EXPECT_EQ(iopRegs.cp0[IopCop0::Sr], c.after);
    }
}

TEST_F(IopCoreTest, SchedulingKeepsTheSoonerNextEventAndWarnsWhenReArmed) {
    iopRegs.cycle = 500;
    iopNextEventCycle = 550;
    iopSliceBudget = 0;
    iopScheduleEvent(IopEventCdvdRead, 100);
    EXPECT_EQ(iopNextEventCycle, 550);
    iopScheduleEvent(IopEventSio2In, 10);
    EXPECT_EQ(iopNextEventCycle, 510);

    SetDevelLogEnabled(true);
    CapturedConsole console;
    iopRegs.cycle = 600;
    iopScheduleEvent(IopEventCdvdRead, 1000);
    SetDevelLogEnabled(false);
    EXPECT_EQ(console.Lines(), std::vector<wxString>{L"***** IOP > Twice-thrown int on IRQ 19"});
    EXPECT_EQ(iopRegs.eventStart[IopEventCdvdRead], 600u);
    EXPECT_EQ(iopRegs.eventDelta[IopEventCdvdRead], 1000);

    // It falls due 1000 cycles after the second call, not the first.
    iopUnitSeams.EventHandler[IopEventCdvdRead] = Record<19>;
    iopRegs.cycle = 1599;
    iopEventTest();
    EXPECT_TRUE(order.empty());
    iopRegs.cycle = 1600;
    iopEventTest();
    EXPECT_EQ(order, std::vector<u32>{19});
}

TEST_F(IopCoreTest, SchedulingOutsideASlicePullsTheEeEventTest) {
    iopRegs.cycle = 0;
    iopNextEventCycle = 1000;
    iopSliceBudget = -1;
    iopScheduleEvent(IopEventSio2Out, 10);
    EXPECT_EQ(EeNextDelta(), 80);

    eeNextEventCycle = (s32)(eeRegs.cycle + 3000);
    iopSliceBudget = 200; // inside a slice the slice itself comes back in time
    iopScheduleEvent(IopEventSio2Out, 5);
    EXPECT_EQ(EeNextDelta(), 3000);
}

TEST_F(IopCoreTest, DueEventsRunInTheirFixedOrderOncePerTest) {
    iopUnitSeams.EventHandler[IopEventCdvdAction] = Record<5>;
    iopUnitSeams.EventHandler[IopEventSio2In] = Record<11>;
    iopUnitSeams.EventHandler[IopEventSio2Out] = Record<12>;
    iopUnitSeams.EventHandler[IopEventCdromCommand] = Record<17>;
    iopUnitSeams.EventHandler[IopEventCdromRead] = Record<18>;
    // The CDVD read schedules itself again at once, as its sector loop does.
    iopUnitSeams.EventHandler[IopEventCdvdRead] = [] {
        order.push_back(19);
        iopScheduleEvent(IopEventCdvdRead, 0);
    };
    iopRegs.cycle = 100;
    for (u32 n : {18u, 12u, 5u, 17u, 11u, 19u})
        iopScheduleEvent(n, 0);
    iopEventTest();
    EXPECT_EQ(order, (std::vector<u32>{19, 5, 11, 12, 17, 18}));
    EXPECT_EQ(iopRegs.eventPending, 1u << 19);
    EXPECT_FALSE(iopEventDispatchActive);
    iopEventTest();
    EXPECT_EQ(order.back(), 19u);
    EXPECT_EQ(order.size(), 7u);
}

// The SIF channels come first, then the CDVD read, then the rest, whatever order they were
// scheduled in.
TEST_F(IopCoreTest, SifEventsRunBeforeTheCdvdRead) {
    iopUnitSeams.Dma2EndIrq = [](u32 index) { order.push_back(7 + index); };
    iopUnitSeams.EventHandler[IopEventCdvdRead] = Record<19>;
    iopUnitSeams.EventHandler[IopEventCdvdAction] = Record<5>;
    iopRegs.cycle = 100;
    for (u32 n : {19u, 5u, 10u, 9u})
        iopScheduleEvent(n, 0);
    iopEventTest();
    EXPECT_EQ(order, (std::vector<u32>{9, 10, 19, 5}));
}

// A handler that throws (a device error reaching the core thread) leaves no dispatch
// flag behind: later interrupt checks must still pull the next test closer.
TEST_F(IopCoreTest, AThrowingHandlerEndsTheDispatch) {
    iopUnitSeams.EventHandler[IopEventCdvdRead] = [] { throw std::runtime_error("device"); };
    iopScheduleEvent(IopEventCdvdRead, 0);
    EXPECT_THROW(iopEventTest(), std::runtime_error);
    EXPECT_FALSE(iopEventDispatchActive);
}

TEST_F(IopCoreTest, EventsNotYetDueBringTheNextTestEarlier) {
    iopRegs.cycle = 100;
    iopScheduleEvent(IopEventSio2In, 40);
    iopScheduleEvent(IopEventCdromRead, 25);
    iopRegs.cycle = 110;
    iopEventTest();
    EXPECT_EQ(iopNextEventCycle, 125);
}

TEST_F(IopCoreTest, SifEventsEndTheirChannels) {
    std::vector<u32> ends;
    static std::vector<u32>* seen;
    seen = &ends;
    iopUnitSeams.Dma2EndIrq = [](u32 index) { seen->push_back(index); };
    iopHwReg32(IopHwAddr::Dma9Chcr) = 0x01000201;
    iopHwReg32(IopHwAddr::Dma10Chcr) = 0x01000200;
    iopScheduleEvent(IopEventSif1, 0);
    iopScheduleEvent(IopEventSif0, 0);
    iopEventTest();
    EXPECT_EQ(iopHwReg32(IopHwAddr::Dma9Chcr), 0x00000201u);
    EXPECT_EQ(iopHwReg32(IopHwAddr::Dma10Chcr), 0x00000200u);
    EXPECT_EQ(ends, (std::vector<u32>{2, 3}));
}

// Events 20 and 21 go through the EE's plugin interrupt routines: the plugin handler's
// answer decides, a missing handler lets it through, and the EE sees its SBUS line.
TEST_F(IopCoreTest, Dev9AndUsbEventsRaiseThroughThePluginHandlers) {
    iopInstallSeams();
    const struct {
        u32 event;
        u32 iStatBit;
        s32 (*handler)();
        bool raised;
    } cases[] = {
        {IopEventDev9Irq, 13, nullptr, true},
        {IopEventDev9Irq, 13, [] { return 1; }, true},
        {IopEventDev9Irq, 13, [] { return 0; }, false},
        {IopEventUsbIrq, 22, [] { return 1; }, true},
        {IopEventUsbIrq, 22, [] { return 2; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        iopHwReg32(IopHwAddr::IStat) = 0;
        eeHwReg32(EeHwAddr::IntcStat) = 0;
        iopIntc.dev9IrqHandler = iopIntc.usbIrqHandler = c.handler;
        iopScheduleEvent(c.event, 0);
        iopEventTest();
        EXPECT_EQ(iopHwReg32(IopHwAddr::IStat), c.raised ? 1u << c.iStatBit : 0u);
        EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), c.raised ? 2u : 0u);
        EXPECT_EQ(iopRegs.eventPending, 0u) << "the event is consumed either way";
    }
}

TEST_F(IopCoreTest, InterruptCheckBringsTheRightTestCloser) {
    RaiseLine(7);
    // From EE code, outside any slice: the EE test within 16 cycles, and the IOP runs.
    iopIntcCheckPending();
    EXPECT_EQ(EeNextDelta(), 16);
    EXPECT_TRUE(iopRunPending);

    // Inside the EE event test: the IOP's next test within 2 cycles ...
    eeEventTestActive = true;
    iopRegs.cycle = 50;
    iopNextEventCycle = 500;
    iopIntcCheckPending();
    EXPECT_EQ(IopNextDelta(), 2);
    // ... but not while the dispatch runs: its interrupt test follows anyway.
    iopNextEventCycle = 500;
    iopEventDispatchActive = true;
    iopIntcCheckPending();
    iopEventDispatchActive = false;
    EXPECT_EQ(IopNextDelta(), 450);

    // Nothing pending: nothing moves.
    iopHwReg32(IopHwAddr::IMask) = 0;
    eeEventTestActive = false;
    eeNextEventCycle = (s32)(eeRegs.cycle + 3000);
    iopIntcCheckPending();
    EXPECT_EQ(EeNextDelta(), 3000);
}

// The EE event test drives the IOP through its seams: owed cycles paid, the slice run,
// the leftover kept, and the next EE test pulled to the IOP's next event.
TEST_F(IopCoreTest, TheEeEventTestRunsAnIopSlice) {
    iopInstallSeams();
    iopRegs.pc = 0x1000;
    // 1: j 1 ; nop  -- a block of two instructions, 16 EE cycles per pass
    machine.WriteWords(0x1000, {0x08000400, 0x00000000});
    iopRegs.cp0[IopCop0::Sr] = 0;
    eeRegs.cycle = 1000 + 100;
    eeEventTest();
    EXPECT_EQ(iopRegs.cycle, 14u) << "7 blocks of 2 pay 100 owed EE cycles and run 12 ahead";
    EXPECT_EQ(iopOwedEeCycles, -12);
    EXPECT_EQ(iopLastSyncEeCycle, 1100u);
    EXPECT_FALSE(iopRunPending);
    EXPECT_LE(EeNextDelta(), IopNextDelta() * 8 + 12);
}

// An EE event scheduled 28 cycles or less ahead from inside the slice (here by a hardware
// write of the IOP's) takes the rest of the budget back: the slice ends at the next block
// end and returns only what it did not spend.
TEST_F(IopCoreTest, EeEventsScheduledSoonTakeTheRestOfTheSliceBack) {
    iopInstallSeams();
    iopUnitSeams.HwWrite32Page1 = [](u32, u32) { eeScheduleEvent(EeEventSif0, 20); };
    // lui $8, 0x1F80 ; sw $0, 0x1000($8) ; j 0x1000 ; nop
    machine.WriteWords(0x1000, {0x3C081F80, 0xAD001000, 0x08000400, 0x00000000});
    iopRegs.pc = 0x1000;
    EXPECT_EQ(iopCpu->ExecuteBlock(800), 800 - 4 * 8);
    EXPECT_EQ(iopRegs.cycle, 4u);
    EXPECT_LE(iopSliceBudget, 0);
}

} // namespace
