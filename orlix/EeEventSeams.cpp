#include "EeEventSeams.h"

#include "R5900.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <initializer_list>

// Units built later fill their entries here (or at their start-up).
EeEventSeams eeSeams = {};

bool eeFastBootPending = false;
u32 ElfEntry = ElfEntryUnknown;

void eeRaiseGuestException(u32 code) {
    if (likely(eeSeams.EnterException != nullptr)) {
        eeSeams.EnterException(code);
        return;
    }
    throw Exception::RuntimeError().SetBothMessages(wxString::Format(
        L"EE exception 0x%x cannot be delivered: no exception entry is built.", code));
}

namespace {

template <typename... Entries> bool AnyMissing(Entries... entries) {
    for (bool present : {(entries != nullptr)...})
        if (!present) return true;
    return false;
}

} // namespace

wxString eeUnitsNotBuilt() {
    const EeEventSeams& s = eeSeams;
    wxString units;
    const auto add = [&units](const wxChar* unit) {
        if (!units.empty()) units += L", ";
        units += unit;
    };
    if (AnyMissing(s.CounterTimes, s.CountersSbusHold, s.CountersUpdate, s.HsyncUpdate))
        add(L"counters");
    if (AnyMissing(s.PerfUpdate, s.TimerTest)) add(L"COP0 timers");
    if (AnyMissing(s.EnterException)) add(L"exception entry");
    if (AnyMissing(s.SyscallDebugOutput)) add(L"SYSCALL debug output");

    static const struct {
        EeEventId id;
        const wxChar* name;
    } dmaEvents[] = {
        {EeEventVif0, L"VIF0"},
        {EeEventVif1, L"VIF1"},
        {EeEventGif, L"GIF"},
        {EeEventIpu0, L"IPU0"},
        {EeEventIpu1, L"IPU1"},
        {EeEventSif0, L"SIF0"},
        {EeEventSif1, L"SIF1"},
        {EeEventSpr0, L"SPR0"},
        {EeEventSpr1, L"SPR1"},
        {EeEventVif1Mfifo, L"VIF1 MFIFO"},
        {EeEventGifMfifo, L"GIF MFIFO"},
    };
    wxString dma;
    for (const auto& event : dmaEvents) {
        if (s.DmaEvent[event.id]) continue;
        if (!dma.empty()) dma += L" ";
        dma += event.name;
    }
    if (!dma.empty()) add(wxString(L"DMA events (") + dma + L")");

    if (AnyMissing(s.IopEventTest, s.IopInterruptTest, s.IopExecuteBlock, s.IopCyclesToNextEvent,
                   s.IopBreakBlock))
        add(L"IOP");
    if (AnyMissing(s.Vu0ExecuteBlock)) add(L"VU0");
    bool anyCop2 = false;
    for (auto op : s.Cop2Operation)
        anyCop2 |= op != nullptr;
    if (!anyCop2) add(L"VU0 macro operations");
    if (AnyMissing(s.FastBootHook, s.GameStartHook)) add(L"boot hooks");
    if (AnyMissing(s.MustLeaveExecution)) add(L"core thread");
    return units;
}

void eeLogUnitsNotBuiltOnce() {
    static bool logged = false;
    if (logged || !IsDevelLogEnabled()) return;
    logged = true;
    const wxString units = eeUnitsNotBuilt();
    if (!units.empty())
        DiagConsole.WriteLine(L"(EE) Not part of this build, skipped by the event test: " + units);
}
