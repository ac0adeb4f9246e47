// The IOP core: interrupt test and exception entry, the event schedule and its test in
// their fixed order, the slice bookkeeping as the EE event test drives it, and reset.

#include "IopCore.h"

#include "EeEventSeams.h"
#include "Cdvd.h"
#include "CdvdAccess.h"
#include "Hw.h"
#include "IopDma.h"
#include "IopMem.h"
#include "R5900.h"
#include "System/Plugins.h"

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
    // What the DEV9 and USB plugins' interrupt handlers (events 20 and 21) saw: the event
    // number and the pending bits of the other events at that moment.
    struct Seen {
        u32 event;
        u32 pending;
        bool operator==(const Seen& o) const { return event == o.event && pending == o.pending; }
    };
    static inline std::vector<Seen> order;
    template <u32 N> static s32 Record() {
        order.push_back({N, iopRegs.eventPending});
        return 0; // the interrupt is not wanted
    }
    static void RecordPluginEvents() {
        iopIntc.dev9IrqHandler = Record<IopEventDev9Irq>;
        iopIntc.usbIrqHandler = Record<IopEventUsbIrq>;
    }
    static std::vector<u32> Events() {
        std::vector<u32> events;
        for (const Seen& s : order)
            events.push_back(s.event);
        return events;
    }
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
    iopScheduleEvent(IopEventDev9Irq, 100);
    EXPECT_EQ(iopNextEventCycle, 550);
    iopScheduleEvent(IopEventSio2In, 10);
    EXPECT_EQ(iopNextEventCycle, 510);

    SetDevelLogEnabled(true);
    CapturedConsole console;
    iopRegs.cycle = 600;
    iopScheduleEvent(IopEventDev9Irq, 1000);
    SetDevelLogEnabled(false);
    EXPECT_EQ(console.Lines(), std::vector<wxString>{L"***** IOP > Twice-thrown int on IRQ 20"});
    EXPECT_EQ(iopRegs.eventStart[IopEventDev9Irq], 600u);
    EXPECT_EQ(iopRegs.eventDelta[IopEventDev9Irq], 1000);

    // It falls due 1000 cycles after the second call, not the first.
    RecordPluginEvents();
    iopRegs.cycle = 1599;
    iopEventTest();
    EXPECT_TRUE(order.empty());
    iopRegs.cycle = 1600;
    iopEventTest();
    EXPECT_EQ(Events(), std::vector<u32>{IopEventDev9Irq});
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

// Every due event runs in one test, the devices' own before the plugins' DEV9 and USB
// events, in that order; a handler that schedules its event again at once (as the CDVD
// read does, sector after sector) runs at the next test, not again in this one.
TEST_F(IopCoreTest, DueEventsRunInTheirFixedOrderOncePerTest) {
    RecordPluginEvents();
    iopIntc.dev9IrqHandler = [] {
        Record<IopEventDev9Irq>();
        iopScheduleEvent(IopEventDev9Irq, 0);
        return 0;
    };
    iopRegs.cycle = 100;
    const u32 devices[] = {IopEventCdromRead,    IopEventSio2Out, IopEventCdvdAction,
                           IopEventCdromCommand, IopEventSio2In,  IopEventCdvdRead,
                           IopEventSif1,         IopEventSif0};
    iopScheduleEvent(IopEventUsbIrq, 0);
    iopScheduleEvent(IopEventDev9Irq, 0);
    for (u32 n : devices)
        iopScheduleEvent(n, 0);
    iopEventTest();
    // The CDVD read, started with no seek done, seeks and schedules its first sector.
    const u32 cdvdRead = 1u << IopEventCdvdRead;
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].event, u32(IopEventDev9Irq));
    EXPECT_EQ(order[0].pending, cdvdRead | 1u << IopEventUsbIrq)
        << "every device event ran before DEV9's";
    EXPECT_EQ(order[1].event, u32(IopEventUsbIrq));
    EXPECT_EQ(order[1].pending, cdvdRead | 1u << IopEventDev9Irq);
    EXPECT_EQ(cdvd.seekDone, 1);
    EXPECT_EQ(iopRegs.eventPending, cdvdRead | 1u << IopEventDev9Irq);
    EXPECT_FALSE(iopEventDispatchActive);
    iopEventTest();
    EXPECT_EQ(Events(), (std::vector<u32>{IopEventDev9Irq, IopEventUsbIrq, IopEventDev9Irq}));
}

// The SIF channels come first, then the CDVD read, then the rest, whatever order they were
// scheduled in: a disc source that throws from the CDVD read's sector fetch stops the test
// there, with the SIF ends done and the others still pending.
TEST_F(IopCoreTest, SifEventsRunBeforeTheCdvdRead) {
    static CdvdSourceApi throwing;
    throwing = CdvdNoDiscApi;
    throwing.getBuffer2 = [](uint8_t*) -> int32_t { throw std::runtime_error("source"); };
    const CdvdSourceApi* const saved = CdvdActiveSource;
    CdvdActiveSource = &throwing;
    cdvd.seekDone = 1; // the seek is done: the read fetches its sector
    cdvd.trackResult = 0;
    iopHwReg32(IopDmaAddr::Dicr2) = 3u << (16 + 2);
    iopRegs.cycle = 100;
    for (u32 n :
         {IopEventDev9Irq, IopEventCdvdRead, IopEventCdvdAction, IopEventSif1, IopEventSif0})
        iopScheduleEvent(n, 0);
    EXPECT_THROW(iopEventTest(), std::runtime_error);
    CdvdActiveSource = saved;
    EXPECT_EQ(iopHwReg32(IopDmaAddr::Dicr2) >> 24, 3u << 2) << "both SIF channels ended";
    EXPECT_EQ(iopRegs.eventPending, 1u << IopEventCdvdAction | 1u << IopEventDev9Irq);
    EXPECT_FALSE(iopEventDispatchActive);
}

// A handler that throws (a device error reaching the core thread) leaves no dispatch
// flag behind: later interrupt checks must still pull the next test closer.
TEST_F(IopCoreTest, AThrowingHandlerEndsTheDispatch) {
    iopIntc.dev9IrqHandler = []() -> s32 { throw std::runtime_error("device"); };
    iopScheduleEvent(IopEventDev9Irq, 0);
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

// Their ends reach the channels 7-13 interrupt: DICR2 flags 2 and 3, I_STAT bit 3.
TEST_F(IopCoreTest, SifEventsEndTheirChannels) {
    iopHwReg32(IopDmaAddr::Dicr2) = 3u << (16 + 2);
    iopHwReg32(IopHwAddr::Dma9Chcr) = 0x01000201;
    iopHwReg32(IopHwAddr::Dma10Chcr) = 0x01000200;
    iopScheduleEvent(IopEventSif1, 0);
    iopScheduleEvent(IopEventSif0, 0);
    iopEventTest();
    EXPECT_EQ(iopHwReg32(IopHwAddr::Dma9Chcr), 0x00000201u);
    EXPECT_EQ(iopHwReg32(IopHwAddr::Dma10Chcr), 0x00000200u);
    EXPECT_EQ(iopHwReg32(IopDmaAddr::Dicr2) >> 24, 3u << 2);
    EXPECT_EQ(iopHwReg32(IopHwAddr::IStat), 1u << 3);
}

// Events 20 and 21 go through the EE's plugin interrupt routines: the plugin handler's
// answer decides, a missing handler lets it through, and the EE sees its SBUS line.
TEST_F(IopCoreTest, Dev9AndUsbEventsRaiseThroughThePluginHandlers) {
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
// write of the IOP's to the USB plugin) takes the rest of the budget back: the slice ends at
// the next block end and returns only what it did not spend.
TEST_F(IopCoreTest, EeEventsScheduledSoonTakeTheRestOfTheSliceBack) {
    USBwrite32 = [](uint32_t, uint32_t) { eeScheduleEvent(EeEventSif0, 20); };
    // lui $8, 0x1F80 ; sw $0, 0x1600($8) ; j 0x1000 ; nop
    machine.WriteWords(0x1000, {0x3C081F80, 0xAD001600, 0x08000400, 0x00000000});
    iopRegs.pc = 0x1000;
    EXPECT_EQ(iopCpu->ExecuteBlock(800), 800 - 4 * 8);
    USBwrite32 = nullptr;
    EXPECT_EQ(iopRegs.cycle, 4u);
    EXPECT_LE(iopSliceBudget, 0);
}

} // namespace
