// The GS window's pieces without a machine: the frame-rate counter on an injected clock, the
// CPU usage of threads against the kernel's clocks, the panel's sizing, the title, the key
// tables and their commands, and the PAD's key events.

#include "GuiTest.h"

#include "AppConfig.h"
#include "CapturedConsole.h"
#include "FramerateCounter.h"
#include "GSFrame.h"
#include "GlobalCommands.h"
#include "PadKeyEvents.h"
#include "SettingsTestSupport.h"

#include "Gs.h"
#include "System/Plugins.h"
#include "System/States.h"

#include "Utilities/HostSystem.h"
#include "Utilities/Threading.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <pthread.h>
#include <time.h>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

namespace {

// ---- frame rate ----

u64 fakeClock = 0;
// Handed to FramerateCounter as its clock, so time moves only when a test adds to fakeClock and
// the expected rates can be worked out exactly.
u64 FakeCounter() {
    return fakeClock;
}

TEST(FramerateCounter, CountsFromThe32ndVsyncOverTheFilledIntervals) {
    const u64 frequency = 1000000000; // nanoseconds, as on this host
    struct Case {
        int vsyncs;
        u64 interval;
        double fps;
    };
    // Up to 63 vsyncs, the time of the reset still serves as the first mark, so 32 vsyncs give 32
    // intervals. At 64 that mark has been overwritten and 63 gaps remain. The 5 s frames need
    // 5,000,000,000 ns each, more than the 4,294,967,295 a 32-bit value can hold.
    const Case cases[] = {
        {31, 16666667, 0.0},            // too few since the reset
        {32, 16666667, 1e9 / 16666667}, // 32 intervals since the reset
        {63, 20000000, 50.0},           // 63 intervals
        {64, 20000000, 50.0},           // a full ring: 63 gaps
        {200, 10000000, 100.0},         // long after
        {32, 5000000000ull, 0.2},       // 5 s a frame: more than 32 bits of nanoseconds
        {64, 5000000000ull, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vsyncs << " vsyncs of " << c.interval);
        // The clock starts away from zero and is set before the counter is built. A counter that
        // took zero as its starting time would be off by 1000 ns, about two millionths of the span
        // of 32 frames, which is far beyond the tolerance below.
        fakeClock = 1000;
        FramerateCounter counter(FakeCounter, frequency);
        for (int i = 0; i < c.vsyncs; ++i) {
            fakeClock += c.interval;
            counter.Tick();
        }
        // The tolerance is relative to the expected rate. For the case with too few vsyncs it is
        // zero, so exactly 0.0 is required.
        EXPECT_NEAR(c.fps, counter.GetFramerate(), c.fps * 1e-9);
        // The frame count goes on past the ring's size: 200 vsyncs must read as 200.
        EXPECT_EQ(u32(c.vsyncs), counter.GetFrameCount());
    }
}

TEST(FramerateCounter, AResetStartsTheCountAgainAndAFullRingForgetsOldIntervals) {
    fakeClock = 0;
    FramerateCounter counter(FakeCounter, 1000000000);
    // More vsyncs than the ring holds, so the time of the reset is long gone and the slow frame
    // below enters a ring full of 10 ms gaps.
    for (int i = 0; i < 100; ++i) {
        fakeClock += 10000000;
        counter.Tick();
    }
    ASSERT_NEAR(100.0, counter.GetFramerate(), 1e-6);
    // One slow frame among 63 gaps.
    for (int i = 0; i < 63; ++i) {
        // The slow frame comes first and is the oldest of the 63 gaps once the loop ends. The mean
        // gap is then (62 * 10 + 73) / 63 = 11 ms, or about 90.9 frames a second.
        fakeClock += i == 0 ? 73000000 : 10000000;
        counter.Tick();
    }
    EXPECT_NEAR(1e9 / ((62 * 10000000.0 + 73000000) / 63), counter.GetFramerate(), 1e-6);
    // One more vsync pushes the slow gap out of the ring, and the rate returns to 100 at once.
    fakeClock += 10000000;
    counter.Tick();
    EXPECT_NEAR(100.0, counter.GetFramerate(), 1e-6);

    // After a reset the count towards 32 vsyncs begins again: 31 are too few and must give exactly
    // 0, although the ring was full of good values before.
    counter.Reset();
    for (int i = 0; i < 31; ++i) {
        fakeClock += 10000000;
        counter.Tick();
    }
    EXPECT_EQ(0.0, counter.GetFramerate());
}

// ---- CPU usage ----

struct FakeTimes {
    // The three thread times count in units of 100 ns, the counter in nanoseconds, the two scales
    // the class has to bring together.
    u64 ee = 0, gs = 0, gui = 0, counter = 0;
};
// Global because the clock functions below are lambdas without captures.
FakeTimes fake;
// The last value is the counter's frequency: 1,000,000,000 ticks make one second.
CpuUsageClocks FakeClocks() {
    return CpuUsageClocks{[] { return fake.ee; }, [] { return fake.gs; }, [] { return fake.gui; },
                          [] { return fake.counter; }, 1000000000};
}

TEST(ThreadTimeCpuUsage, AveragesTheLastThreeUpdatesAndKeepsItsFiguresWhenNoTimePassed) {
    // The fake clocks are global, so they go back to zero before the object under test can read
    // them.
    fake = FakeTimes{};
    ThreadTimeCpuUsage usage(FakeClocks());
    EXPECT_TRUE(usage.IsImplemented());
    EXPECT_EQ(0, usage.GetEEcorePercent());

    // One second (10,000,000 units of 100 ns): EE half busy, GS a quarter, GUI 1.5 CPUs.
    auto advance = [](u64 ee, u64 gs, u64 gui) {
        // Moves the wall clock on by one second, while each argument adds the CPU time one thread
        // used in it.
        fake.counter += 1000000000;
        fake.ee += ee;
        fake.gs += gs;
        fake.gui += gui;
    };
    // Out of 10,000,000 units in the second, 5,000,000 are 50% and 2,500,000 are 25%. The
    // 15,000,000 of the GUI make 150%, so a share is not capped at 100.
    advance(5000000, 2500000, 15000000);
    usage.UpdateStats();
    EXPECT_EQ(50, usage.GetEEcorePercent());
    EXPECT_EQ(25, usage.GetGsPercent());
    EXPECT_EQ(150, usage.GetGuiPercent());
    // The figures span the last three updates.
    advance(10000000, 0, 0);
    usage.UpdateStats();
    advance(10000000, 0, 0);
    usage.UpdateStats();
    // Three seconds hold 5 + 10 + 10 million units out of 30 million, which integer division turns
    // into 83%.
    EXPECT_EQ((5 + 10 + 10) * 100 / 30, usage.GetEEcorePercent());
    // The fourth update drops the half-busy second: the EE has 30 of 30 million units, and the GS
    // loses the one second in which it ran.
    advance(10000000, 0, 0);
    usage.UpdateStats();
    EXPECT_EQ(100, usage.GetEEcorePercent());
    EXPECT_EQ(0, usage.GetGsPercent());

    // Updates within one tick of the counter: no interval to divide by, the figures stand.
    for (int i = 0; i < 4; ++i)
        usage.UpdateStats();
    // Four updates are more than the three that the figures span, so here the whole span has no
    // length. The last figures must stand where a division by zero would otherwise come up.
    EXPECT_EQ(100, usage.GetEEcorePercent());

    // A thread that ended reads 0 from then on: its share is 0.
    advance(0, 0, 0);
    // The reading now lies below the earlier samples. Taken as an unsigned difference it would
    // wrap to a huge share; the expected answer is 0.
    fake.ee = 0;
    usage.UpdateStats();
    EXPECT_EQ(0, usage.GetEEcorePercent());
}

// Burns CPU time until told to stop, which gives the usage figures a real load to measure.
class SpinningThread : public Threading::kxThread {
public:
    SpinningThread() : kxThread(L"Spinner") {}
    // Ends the thread while the flag it reads still exists; members are destroyed after this body
    // has run.
    ~SpinningThread() override { Stop(); }
    // Runs twice on one object, once from the test and once from the destructor, so it has to bear
    // being repeated. The flag goes up before Block() because RunTask leaves its loop on nothing
    // else.
    void Stop() {
        stop = true;
        Block();
    }
    std::atomic<bool> stop{false};
    // Written by the thread itself once it runs. Until then it equals pthread_t(), which is what
    // the test waits to see change.
    std::atomic<pthread_t> handle{};

protected:
    void RunTask() override {
        handle = pthread_self();
        // Being volatile, the sum must really be computed; otherwise the compiler could drop the
        // loop and its load.
        volatile u64 sink = 0;
        while (!stop.load())
            for (int i = 0; i < 10000; ++i)
                sink = sink + i;
    }
};

class IdleThread : public Threading::kxThread {
public:
    IdleThread() : kxThread(L"Idler") {}
    // Cancelled, not asked to stop, because the loop in RunTask has no exit of its own.
    ~IdleThread() override { Cancel(); }

protected:
    void RunTask() override {
        // Sleeps on the wake signal again and again, so the thread lives on while using next to no
        // CPU time.
        for (;;)
            WakeSignal().WaitWithoutYield();
    }
};

// Plain pointers to the test's local threads, for lambdas that cannot capture them. They own
// nothing.
SpinningThread* spinner = nullptr;
IdleThread* idler = nullptr;

// An independent reading of a thread's CPU time in the units of CpuTime(), 100 ns: 1 s and 250 ns
// give 10,000,002. It returns 0 when the kernel has no clock for the thread.
u64 KernelThreadTime(pthread_t thread) {
    clockid_t clock;
    timespec ts;
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return u64(ts.tv_sec) * 10000000 + u64(ts.tv_nsec) / 100;
}

TEST(ThreadTimeCpuUsage, ASpinningThreadShowsTheShareTheKernelGaveItAndAnIdleOneNone) {
    SpinningThread spin;
    IdleThread idle;
    spin.Start();
    idle.Start();
    // The handle is set by the new thread, so asking the kernel about it any earlier would use an
    // empty one.
    ASSERT_TRUE(RunLoopUntil([&] { return spin.handle.load() != pthread_t(); }));
    // Both pointers must be set before anything calls the clocks below, whose lambdas dereference
    // them.
    spinner = &spin;
    idler = &idle;
    // The spinner stands for the EE, the idler for the GS, and the test's own thread for the GUI.
    const CpuUsageClocks clocks{[] { return spinner->CpuTime(); }, [] { return idler->CpuTime(); },
                                Threading::CurrentThreadCpuTime, HostTickCount, 0};

    // These readings and the pair after UpdateStats enclose the measured span as closely as
    // possible, so that both shares cover nearly the same time.
    const u64 kernelBefore = KernelThreadTime(spin.handle);
    const u64 wallBefore = HostTickCount();
    ThreadTimeCpuUsage usage(clocks);
    // A third of a second of the spinner's own CPU time, however busy the machine is.
    ASSERT_TRUE(RunLoopUntil([&] { return KernelThreadTime(spin.handle) - kernelBefore > 3333333; },
                             60000));
    usage.UpdateStats();
    const u64 kernelAfter = KernelThreadTime(spin.handle);
    const u64 wallAfter = HostTickCount();

    // CPU time is in 100 ns units and wall time in nanoseconds, hence the division by 100. For
    // example, 3,400,000 units over 500,000,000 ns are 340,000,000 / 5,000,000 = 68%.
    const double kernelShare =
        double(kernelAfter - kernelBefore) * 100.0 / (double(wallAfter - wallBefore) / 100.0);
    // The tolerance of ten points allows for readings that are not taken at the same instant and
    // for a figure in whole percent.
    EXPECT_NEAR(kernelShare, usage.GetEEcorePercent(), 10.0);
    EXPECT_GT(usage.GetEEcorePercent(), 0);
    EXPECT_LE(usage.GetGsPercent(), 2);
    // The thread is stopped first, and the pointers are cleared before the objects they name go
    // out of scope.
    spin.Stop();
    spinner = nullptr;
    idler = nullptr;
}

// ---- the panel and the frame ----

class GsWindowTest : public testing::Test {
protected:
    // Starts each test from a default configuration and remembers the plugin's entry points and
    // the slot, which are globals the tests overwrite.
    void SetUp() override {
        ReplaceGuiConfig(std::make_unique<GuiConfig>());
        m_savedTitle = GSgetTitleInfo2;
        m_savedVsync = GSsetVsync;
        m_savedSlot = CurrentSaveSlot;
        LimiterMode = LimiterMode_Nominal;
    }
    // Undoes the changes to the globals before the windows go. The configuration goes last,
    // because windows such as the panel read it.
    void TearDown() override {
        GSgetTitleInfo2 = m_savedTitle;
        GSsetVsync = m_savedVsync;
        CurrentSaveSlot = m_savedSlot;
        LimiterMode = LimiterMode_Nominal;
        // The title test writes a video mode into these registers; left there, it would change the
        // title that the next test sees.
        std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
        for (wxWindow* w : m_windows)
            w->Destroy();
        // Destroy() on a top-level window just marks it for deletion. A run of the event loop lets
        // the deletion happen while g_Conf still exists.
        RunInLoop([] {});
        g_Conf.reset();
    }
    // Meant for top-level windows. A child is destroyed by its parent, so keeping it here as well
    // would destroy it twice.
    template <typename T> T* Keep(T* window) {
        m_windows.push_back(window);
        return window;
    }

    GSgetTitleInfo2Fn m_savedTitle;
    GSsetVsyncFn m_savedVsync;
    int m_savedSlot;
    std::vector<wxWindow*> m_windows;
};

TEST_F(GsWindowTest, ThePanelKeepsTheAspectRatioCentredInItsParent) {
    wxFrame* frame = Keep(new wxFrame(nullptr, wxID_ANY, L"host"));
    // A plain child window stands between the frame and the panel because its size can be set
    // freely, without the window manager or decorations having a say.
    wxWindow* parent = new wxWindow(frame, wxID_ANY);
    GSPanel* panel = new GSPanel(parent);
    EXPECT_EQ(L"GSPanel", panel->GetName());

    struct Case {
        AspectRatioType ratio;
        wxSize client;
        wxSize panel;
    };
    // The results fit comparing width/4 with height/3 in whole numbers. 1000x600 gives 250 against
    // 200, so the width becomes 600*4/3 = 800; 800x800 gives 200 against 266, so the height
    // becomes 800*3/4 = 600. For 16:9, 1000x600 gives 62 against 66 and a height of 562. Stretch
    // adds 4 pixels to each dimension.
    const Case cases[] = {
        {AspectRatio_4_3, {1000, 600}, {800, 600}},
        {AspectRatio_4_3, {800, 800}, {800, 600}},
        {AspectRatio_4_3, {640, 480}, {640, 480}},
        {AspectRatio_16_9, {1000, 600}, {1000, 562}},
        {AspectRatio_16_9, {1000, 500}, {888, 500}},
        {AspectRatio_Stretch, {640, 480}, {644, 484}},
        // Integer comparisons: 7/4 is not above 4/3, so the height follows the width.
        {AspectRatio_4_3, {7, 4}, {7, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " " << c.client.x << "x" << c.client.y);
        g_Conf->GSWindow.AspectRatio = c.ratio;
        parent->SetSize(c.client);
        ASSERT_EQ(c.client, parent->GetClientSize());
        panel->DoResize();
        EXPECT_EQ(c.panel, panel->GetSize());
        // 1000 - 800 leaves 200 pixels, so the panel starts at x = 100. For Stretch the difference
        // is -4, which puts it at -2 and lets two pixels hang over each edge.
        EXPECT_EQ(wxPoint((c.client.x - c.panel.x) / 2, (c.client.y - c.panel.y) / 2),
                  panel->GetPosition());
    }
}

char titleFill[128];
// Fills the whole buffer and adds no terminator, as a careless plugin might.
void VOXA_CALLBACK FullTitle(char* dest, size_t length) {
    std::memcpy(dest, titleFill, std::min(length, sizeof(titleFill)));
}
// A well-behaved counterpart: snprintf stays within the length and terminates the text.
void VOXA_CALLBACK OwnTitle(char* dest, size_t length) {
    std::snprintf(dest, length, "Orlix GS");
}

TEST_F(GsWindowTest, TheTitleNamesTheVideoModeLimiterAndLoads) {
    GSFrame* frame = Keep(new GSFrame(nullptr, L"ORLIX"));
    EXPECT_EQ(L"frame", frame->GetName());
    ASSERT_TRUE(frame->GetViewport());
    ASSERT_TRUE(frame->GetOutputDisabledLabel());
    EXPECT_EQ(L"GS Output is Disabled!", frame->GetOutputDisabledLabel()->GetLabel());
    GSgetTitleInfo2 = OwnTitle;

    struct Case {
        u64 smode2;
        bool limit;
        int mode;
        const char* words;
    };
    // Bit 0 of the register selects Interlaced and bit 1 frame, so the values 0 to 3 cover every
    // pairing. A limiter mode that is not known, here 7, reads as None, and so does a switched-off
    // limiter even while the mode is still Turbo.
    const Case cases[] = {
        {0, true, LimiterMode_Nominal, "Progressive \\(field\\) \\| Limiter: Normal"},
        {1, true, LimiterMode_Turbo, "Interlaced \\(field\\) \\| Limiter: Turbo"},
        {2, true, LimiterMode_Slomo, "Progressive \\(frame\\) \\| Limiter: Slomo"},
        {3, true, 7, "Interlaced \\(frame\\) \\| Limiter: None"},
        {3, false, LimiterMode_Turbo, "Interlaced \\(frame\\) \\| Limiter: None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // The title takes the video mode straight from the GS register, so writing the register is
        // enough to change it.
        GsPrivReg64(GsRegOffset::Smode2) = c.smode2;
        g_Conf->EmuOptions.GS.FrameLimitEnable = c.limit;
        LimiterMode = c.mode;
        frame->RefreshTitle();
        const std::string title = frame->GetTitle().utf8_string();
        // regex_match has to cover the whole title, so extra text at either end fails. The figures
        // may be any numbers, since no machine runs here.
        EXPECT_TRUE(std::regex_match(
            title, std::regex(std::string("^Orlix GS \\| ") + c.words +
                              " \\| fps: +[0-9]+\\.[0-9]{2} \\| EE: +[0-9]+% \\| GS: +[0-9]+% "
                              "\\| UI: +[0-9]+%$")))
            << title;
    }
}

TEST_F(GsWindowTest, APluginTitleOfAFull128BytesIsCutAtTheBufferAndReadLeniently) {
    // No terminator anywhere, and a byte that is no UTF-8.
    std::memset(titleFill, 'A', sizeof(titleFill));
    // 0xFF occurs nowhere in valid UTF-8, so a strict conversion of the buffer would fail and
    // could lose the whole title.
    titleFill[5] = char(0xFF);
    GSgetTitleInfo2 = FullTitle;
    const wxString text = ReadGsTitleInfo();
    // 127 bytes remain once the last is given up for the terminator: 126 letters and the odd byte,
    // which may become one character or more.
    ASSERT_GE(text.length(), 127u);
    EXPECT_TRUE(text.StartsWith(L"AAAAA")) << text;
    // A long run of letters at the end shows that the text behind the odd byte survived the
    // conversion.
    EXPECT_TRUE(text.EndsWith(wxString(L'A', 100))) << text;
    // 127 bytes of the buffer: the last one is the terminator; the odd byte reads as text.
    EXPECT_EQ(126u, size_t(text.Freq(L'A')));

    GSFrame* frame = Keep(new GSFrame(nullptr, L"ORLIX"));
    frame->RefreshTitle();
    // The plugin's text comes first, whatever it holds, and the frame adds its own parts after it.
    // The register is zero here, which reads as Progressive (field).
    EXPECT_TRUE(frame->GetTitle().StartsWith(text + L" | Progressive (field)"))
        << frame->GetTitle();
}

TEST(GsFrame, AScreenModeSwitchLogsAChangeAndSavesOnlyANewSetting) {
    // The saves write into a home of the test's own; the toolkit's messages go to the test's
    // output rather than into a modal box.
    SettingsHome home;
    // SetActiveTarget hands back the previous target without deleting it; it is kept here so it
    // can be installed again at the end.
    wxLog* savedLog = wxLog::SetActiveTarget(new wxLogStderr);
    GSFrame* frame = new GSFrame(nullptr, L"ORLIX");
    wxAppWithHelpers* app = GetAppWithHelpers();
    ASSERT_TRUE(app);
    // Runs whatever is already waiting in the idle queue, so that the length compared below
    // changes through the switch alone.
    app->DispatchIdleQueue();
    struct Step {
        bool on;
        bool storedBefore;
        bool logged;
        bool saved;
    };
    // The steps build on each other, as the frame keeps its screen mode between them. Logging
    // follows a change of the frame's real mode, saving follows a change of the stored setting.
    // The last step tells them apart: the windowed frame goes fullscreen and logs, but the setting
    // already said so.
    const Step steps[] = {
        {false, false, false, false}, // windowed already, as stored
        {true, false, true, true},    // to fullscreen: logged and saved
        {true, true, false, false},   // nothing changes
        {false, true, true, true},    // back to windowed
        {true, true, true, false},    // the setting already says fullscreen: nothing saved
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.on << s.storedBefore);
        // Overwrites what the last step stored, so the frame's mode and the setting can disagree.
        g_Conf->GSWindow.IsFullscreen = s.storedBefore;
        const int queued = app->IdleQueueLength();
        CapturedConsole console;
        frame->SwitchScreenMode(s.on);
        EXPECT_TRUE(frame->IsShown());
        EXPECT_EQ(s.on, g_Conf->GSWindow.IsFullscreen);
        const wxString line = wxString::Format(L"(gsFrame) Switching to %s mode...",
                                               s.on ? L"Fullscreen" : L"Windowed");
        EXPECT_EQ(s.logged, console.Contains(line));
        if (s.logged) EXPECT_EQ(Color_StrongMagenta, console.Entries().back().color);
        // A save is put on the idle queue instead of being done on the spot, so one more waiting
        // entry means one save.
        EXPECT_EQ(queued + (s.saved ? 1 : 0), app->IdleQueueLength());
        // Carries out the queued save while the test's home exists and empties the queue for the
        // next step.
        app->DispatchIdleQueue();
    }
    frame->Destroy();
    RunInLoop([] {});
    // The call returns the wxLogStderr installed above, which nobody else owns any more, so it is
    // deleted here.
    delete wxLog::SetActiveTarget(savedLog);
}

// ---- key tables and commands ----

TEST(KeyCommands, TheTableHoldsTheFifteenCommandsInOrder) {
    const char* const ids[] = {"States_FreezeCurrentSlot",
                               "States_DefrostCurrentSlot",
                               "States_CycleSlotForward",
                               "States_CycleSlotBackward",
                               "Frameskip_Toggle",
                               "Framelimiter_TurboToggle",
                               "Framelimiter_SlomoToggle",
                               "Framelimiter_MasterToggle",
                               "Sys_Suspend",
                               "Sys_TakeSnapshot",
                               "Sys_RenderswitchToggle",
                               "Sys_LoggingToggle",
                               "Sys_FreezeGS",
                               "Sys_RecordingToggle",
                               "FullscreenToggle"};
    int n = 0;
    // The table has no stored length; a row with a null Id marks its end.
    for (const KeyCommandDescriptor* row = CommandDeclarations; row->Id; ++row, ++n) {
        // Stops before ids[n] would read past the expected names if the table had grown.
        ASSERT_LT(n, 15);
        EXPECT_STREQ(ids[n], row->Id);
        EXPECT_TRUE(row->Invoke);
        // The dictionary must point at the table's own row, not at a copy, so the addresses are
        // compared.
        EXPECT_EQ(&CommandDeclarations[n], GetCommandDictionary().Find(ids[n]));
    }
    EXPECT_EQ(15, n);
    EXPECT_EQ(nullptr, GetCommandDictionary().Find("@@-EMPTY-@@x"));
}

TEST(KeyCommands, KeyCodesCarryTheModifiersAboveTheKeyAndReadAsAcceleratorText) {
    wxKeyEvent evt(wxEVT_KEY_DOWN);
    evt.m_keyCode = 0x10000 | WXK_F8; // beyond 16 bits: truncated
    evt.SetShiftDown(true);
    evt.SetControlDown(true);
    // The bit 0x10000 has to be gone: the upper half of the code belongs to the modifiers, and a
    // key code reaching into it would match no binding.
    EXPECT_EQ(u32(WXK_F8) | KeyMod_Shift | KeyMod_Ctrl, KeyCodeFromEvent(evt));
    evt.SetAltDown(true);
    // 14 is 2 + 4 + 8, so Shift, Ctrl and Alt together fill bits 17 to 19, right above the 16 bits
    // of the key.
    EXPECT_EQ(u32(WXK_F8) | (14u << 16), KeyCodeFromEvent(evt));

    struct Case {
        u32 code;
        const wxChar* text;
    };
    // The text has a fixed order, Ctrl before Shift, whatever the order of the flags in the code,
    // and the return key is called Enter.
    const Case cases[] = {
        {WXK_F2 | KeyMod_Shift, L"Shift+F2"},
        {WXK_RETURN | KeyMod_Alt, L"Alt+Enter"},
        {WXK_F8 | KeyMod_Shift | KeyMod_Ctrl, L"Ctrl+Shift+F8"},
        {WXK_TAB, L"Tab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, KeyCodeToText(c.code));
}

TEST(KeyCommands, BindLogsAReplacementAndRefusesAnUnknownCommand) {
    KeyCommandTable table(GetCommandDictionary());
    CapturedConsole console;
    table.Bind(WXK_F2 | KeyMod_Shift, "States_CycleSlotBackward");
    // Binding a free key is silent; messages come with a key that is already taken or a command
    // that is unknown.
    EXPECT_TRUE(console.Lines().empty());

    // Both messages appear although nothing is replaced in the end: the double use is reported
    // before the command turns out to be unknown.
    table.Bind(WXK_F2 | KeyMod_Shift, "No_Such_Command");
    EXPECT_TRUE(console.Contains(L"Kbd Accelerator 'Shift+F2' is mapped multiple times.\n\t"
                                 L"'Command States_CycleSlotBackward' is being replaced by "
                                 L"'No_Such_Command'"));
    EXPECT_TRUE(console.Contains(
        L"Kbd Accelerator 'Shift+F2' is mapped to unknown command 'No_Such_Command'"));
    // The refused binding must leave the old one in place, so the key goes on working.
    EXPECT_STREQ("States_CycleSlotBackward", table.Find(WXK_F2 | KeyMod_Shift)->Id);

    table.Bind(WXK_F2 | KeyMod_Shift, "States_CycleSlotForward");
    EXPECT_STREQ("States_CycleSlotForward", table.Find(WXK_F2 | KeyMod_Shift)->Id);
}

TEST(KeyCommands, TheDefaultTablesBindTheirKeys) {
    // Two separate tables over the same commands: one for keys on the panel, one for keys handled
    // globally.
    KeyCommandTable panel(GetCommandDictionary()), global(GetCommandDictionary());
    SetDefaultPanelKeys(panel);
    SetDefaultGlobalKeys(global);
    struct Case {
        u32 code;
        const char* panel;
        const char* global;
    };
    // A null third column means that the key must be unbound in the global table. The first six
    // rows are bound in both.
    const Case cases[] = {
        {WXK_F1, "States_FreezeCurrentSlot", "States_FreezeCurrentSlot"},
        {WXK_F3, "States_DefrostCurrentSlot", "States_DefrostCurrentSlot"},
        {WXK_F2, "States_CycleSlotForward", "States_CycleSlotForward"},
        {WXK_F2 | KeyMod_Shift, "States_CycleSlotBackward", "States_CycleSlotBackward"},
        {WXK_F4, "Framelimiter_MasterToggle", "Framelimiter_MasterToggle"},
        {WXK_F4 | KeyMod_Shift, "Frameskip_Toggle", "Frameskip_Toggle"},
        {WXK_TAB, "Framelimiter_TurboToggle", nullptr},
        {WXK_TAB | KeyMod_Shift, "Framelimiter_SlomoToggle", nullptr},
        {WXK_ESCAPE, "Sys_Suspend", nullptr},
        {WXK_F8, "Sys_TakeSnapshot", nullptr},
        {WXK_F8 | KeyMod_Shift, "Sys_TakeSnapshot", nullptr},
        {WXK_F8 | KeyMod_Shift | KeyMod_Ctrl, "Sys_TakeSnapshot", nullptr},
        {WXK_F9, "Sys_RenderswitchToggle", nullptr},
        {WXK_F10, "Sys_LoggingToggle", nullptr},
        {WXK_F11, "Sys_FreezeGS", nullptr},
        {WXK_F12, "Sys_RecordingToggle", nullptr},
        {WXK_RETURN | KeyMod_Alt, "FullscreenToggle", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KeyCodeToText(c.code));
        // Asserted before the row's Id is read, since Find gives null for an unbound key.
        ASSERT_TRUE(panel.Find(c.code));
        EXPECT_STREQ(c.panel, panel.Find(c.code)->Id);
        if (c.global) {
            ASSERT_TRUE(global.Find(c.code));
            EXPECT_STREQ(c.global, global.Find(c.code)->Id);
        } else {
            EXPECT_FALSE(global.Find(c.code));
        }
    }
    // The loop shows that the listed keys are bound; the sizes show that no others are.
    EXPECT_EQ(std::size(cases), panel.size());
    EXPECT_EQ(6u, global.size());
}

// Runs a command as a key would, but without any key. A failed ASSERT leaves just this helper and
// not the calling test; it also requires the helper to return void.
void RunCommand(const char* id) {
    const KeyCommandDescriptor* row = GetCommandDictionary().Find(id);
    ASSERT_TRUE(row) << id;
    row->Invoke();
}

std::vector<int> vsyncCalls;
// Takes the place of the plugin's vsync entry and notes each value it gets, so a test can check
// both the values and the number of calls.
void VOXA_CALLBACK RecordVsync(int32_t enabled) {
    vsyncCalls.push_back(enabled);
}

TEST_F(GsWindowTest, TheLimiterCommandsStepThroughTheirStates) {
    GSsetVsync = RecordVsync;
    EmuCoreConfig::GsOptions& gs = g_Conf->EmuOptions.GS;
    GuiConfig::FramerateSettings& rates = g_Conf->Framerate;
    // Three different raw values, so that LimitScalar.Raw tells which of the three speeds a
    // command has chosen.
    rates.NominalScalar = Fixed100::FromRaw(100);
    rates.TurboScalar = Fixed100::FromRaw(200);
    rates.SlomoScalar = Fixed100::FromRaw(50);
    gs.VsyncEnable = true;

    struct Step {
        const char* command;
        bool skipOnTurbo, skipOnLimit;
        // after the command
        bool limit;
        int mode;
        s32 scalar;
        bool skip;
        std::vector<int> vsync;
        const wxChar* line;
    };
    // Each step starts from the state the last one left. Turbo with the limiter off also turns it
    // on and, in that step, makes no vsync call. Otherwise vsync goes off for Turbo or a disabled
    // limiter and on for the normal and slow speeds. Turbo takes frame skipping from SkipOnTurbo
    // when switched on and from SkipOnLimit when switched off; the Slomo and Master commands leave
    // it alone.
    const Step steps[] = {
        {"Framelimiter_MasterToggle",
         false,
         false,
         false,
         0,
         100,
         false,
         {0},
         L"(FrameLimiter) DISABLED."},
        {"Framelimiter_TurboToggle",
         true,
         false,
         true,
         1,
         200,
         true,
         {},
         L"(FrameLimiter) Turbo + FrameLimit ENABLED."},
        {"Framelimiter_TurboToggle",
         false,
         true,
         true,
         0,
         100,
         true,
         {1},
         L"(FrameLimiter) Turbo DISABLED. Frameskip ENABLED"},
        {"Framelimiter_TurboToggle",
         false,
         false,
         true,
         1,
         200,
         false,
         {0},
         L"(FrameLimiter) Turbo ENABLED."},
        {"Framelimiter_TurboToggle",
         false,
         false,
         true,
         0,
         100,
         false,
         {1},
         L"(FrameLimiter) Turbo DISABLED."},
        {"Framelimiter_SlomoToggle",
         false,
         false,
         true,
         2,
         50,
         false,
         {1},
         L"(FrameLimiter) SlowMotion ENABLED."},
        {"Framelimiter_TurboToggle",
         true,
         false,
         true,
         1,
         200,
         true,
         {0},
         L"(FrameLimiter) Turbo + Frameskip ENABLED."},
        {"Framelimiter_SlomoToggle",
         false,
         false,
         true,
         2,
         50,
         true,
         {1},
         L"(FrameLimiter) SlowMotion ENABLED."},
        {"Framelimiter_SlomoToggle",
         false,
         false,
         true,
         0,
         100,
         true,
         {1},
         L"(FrameLimiter) SlowMotion DISABLED."},
        {"Framelimiter_MasterToggle",
         false,
         false,
         false,
         0,
         100,
         true,
         {0},
         L"(FrameLimiter) DISABLED."},
        {"Framelimiter_MasterToggle",
         false,
         false,
         true,
         0,
         100,
         true,
         {1},
         L"(FrameLimiter) ENABLED."},
    };
    // The state before the first step: limiter on at normal speed, no skipping. With the limiter
    // off, the first MasterToggle would enable it instead.
    gs.FrameLimitEnable = true;
    gs.FrameSkipEnable = false;
    gs.LimitScalar = rates.NominalScalar;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.command << " -> " << wxString(s.line));
        rates.SkipOnTurbo = s.skipOnTurbo;
        rates.SkipOnLimit = s.skipOnLimit;
        vsyncCalls.clear();
        CapturedConsole console;
        RunCommand(s.command);
        EXPECT_EQ(s.limit, gs.FrameLimitEnable);
        EXPECT_EQ(s.mode, LimiterMode);
        EXPECT_EQ(s.scalar, gs.LimitScalar.Raw);
        EXPECT_EQ(s.skip, gs.FrameSkipEnable);
        // Compares the whole list, so a missing call, a repeated one or a wrong value all fail.
        EXPECT_EQ(s.vsync, vsyncCalls);
        EXPECT_TRUE(console.Contains(s.line));
    }
}

TEST_F(GsWindowTest, FrameSkippingSwitchesTheActiveSettingsAtOnce) {
    EmuCoreConfig::GsOptions& gs = g_Conf->EmuOptions.GS;
    gs.FrameSkipEnable = false;
    gs.FramesToDraw = 3;
    gs.FramesToSkip = 2;
    // The settings in g_Conf and the active ones in EmuConfig are separate objects. Both start
    // switched off, and the command must carry its change over to the active one.
    EmuConfig.GS.FrameSkipEnable = false;
    CapturedConsole console;
    RunCommand("Frameskip_Toggle");
    EXPECT_TRUE(EmuConfig.GS.FrameSkipEnable);
    EXPECT_TRUE(console.Contains(L"(FrameSkipping) Enabled : FrameDraws=3, FrameSkips=2"));
    RunCommand("Frameskip_Toggle");
    EXPECT_FALSE(EmuConfig.GS.FrameSkipEnable);
    EXPECT_TRUE(console.Contains(L"(FrameSkipping) Disabled."));
}

TEST_F(GsWindowTest, SlotsCycleWithinTenAndSelectionIsClamped) {
    CurrentSaveSlot = 0;
    RunCommand("States_CycleSlotBackward");
    // Going back from slot 0 wraps to 9. Ten steps forward then make a full round and end on 9
    // again.
    EXPECT_EQ(9, CurrentSaveSlot);
    for (int i = 0; i < 10; ++i)
        RunCommand("States_CycleSlotForward");
    EXPECT_EQ(9, CurrentSaveSlot);
    CapturedConsole console;
    States_SetCurrentSlot(42);
    EXPECT_EQ(SaveStateSlotCount, CurrentSaveSlot);
    // A number below zero becomes slot 0, and the message names the slot chosen, not the one asked
    // for.
    States_SetCurrentSlot(-3);
    EXPECT_EQ(0, CurrentSaveSlot);
    EXPECT_TRUE(console.Contains(L" > Selected savestate slot 0"));
}

// ---- savestate commands and the pending flag ----

std::vector<std::unique_ptr<SysExecEvent>> heldIdleEvents;
// Takes ownership of the event and does not run it, which keeps a save or load pending for as long
// as a test wants.
void HoldIdleEvent(SysExecEvent* evt) {
    heldIdleEvents.emplace_back(evt);
}

class SaveLoadCommandTest : public GsWindowTest {
protected:
    // Adds to the base fixture a clean set of hooks: default-made seams give neither a savestates
    // folder nor an executor, and each test fills in the ones it needs.
    void SetUp() override {
        GsWindowTest::SetUp();
        m_seams = saveStateAppSeams;
        saveStateAppSeams = SaveStateAppSeams{};
        SaveLoadPending = 0;
        heldIdleEvents.clear();
    }
    void TearDown() override {
        // The hooks and the flag are process-wide, so they are put back before the base fixture
        // takes the windows and the configuration away.
        saveStateAppSeams = m_seams;
        SaveLoadPending = 0;
        heldIdleEvents.clear();
        GsWindowTest::TearDown();
    }
    SaveStateAppSeams m_seams;
};

wxString savestatesFolder;
// A free function reading a global, because the seam calls it without any context of the test.
wxString SavestatesFolder() {
    return savestatesFolder;
}

TEST_F(SaveLoadCommandTest, ASaveOrLoadThatFailsOrHasNoExecutorLeavesNothingPending) {
    // No savestates folder: the slot's path cannot be built and the command throws.
    for (const char* command : {"States_FreezeCurrentSlot", "States_DefrostCurrentSlot"}) {
        SCOPED_TRACE(command);
        // The exception passes through the command, and the pending flag must be down afterwards.
        // If it stayed up, every later save or load would be refused.
        EXPECT_THROW(RunCommand(command), Exception::RuntimeError);
        EXPECT_EQ(0, SaveLoadPending.load());
    }
    // A folder but no executor to queue the clear event on.
    TempFolder folder;
    savestatesFolder = wxString::FromUTF8(folder.Path());
    // Just the folder is supplied; PostIdleEvent keeps its default, so there is no one to lower
    // the flag later and the command has to do it itself.
    saveStateAppSeams.GetSavestatesFolder = SavestatesFolder;
    for (const char* command : {"States_FreezeCurrentSlot", "States_DefrostCurrentSlot"}) {
        SCOPED_TRACE(command);
        RunCommand(command);
        EXPECT_EQ(0, SaveLoadPending.load());
    }
}

TEST_F(SaveLoadCommandTest, ASecondRequestIsRefusedUntilTheClearEventRan) {
    TempFolder folder;
    savestatesFolder = wxString::FromUTF8(folder.Path());
    saveStateAppSeams.GetSavestatesFolder = SavestatesFolder;
    // The clear event is caught and held, so the request made below stays pending until the test
    // ends it by hand.
    saveStateAppSeams.PostIdleEvent = HoldIdleEvent;
    CurrentSaveSlot = 1;
    CapturedConsole console;
    RunCommand("States_FreezeCurrentSlot");
    EXPECT_TRUE(console.Contains(L"Saving savestate to slot 1..."));
    ASSERT_EQ(1u, heldIdleEvents.size());
    EXPECT_EQ(L"ClearSavingLoadingFlag", heldIdleEvents[0]->GetEventName());

    console.Clear();
    RunCommand("States_DefrostCurrentSlot");
    RunCommand("States_FreezeCurrentSlot");
    // The whole output is compared: a refused request gives its one message and does not announce
    // a save or load first.
    EXPECT_EQ((std::vector<wxString>{L"Load or save action is already pending.",
                                     L"Load or save action is already pending."}),
              console.Lines());
    // A refused request must not queue a clear event of its own, which could end the pending state
    // of the first one too early.
    EXPECT_EQ(1u, heldIdleEvents.size());

    // What the executor does with the event.
    SaveLoadPending.exchange(0);
    console.Clear();
    // With the flag down a load is accepted again. The folder is new, so the slot is empty, yet
    // the command still queues its clear event, the second one held.
    RunCommand("States_DefrostCurrentSlot");
    EXPECT_TRUE(console.Contains(L"Savestate slot 1 is empty.")) << console.Lines().size();
    EXPECT_EQ(2u, heldIdleEvents.size());
}

// ---- the PAD's key events ----

const u32 VkShift = 0x10, VkControl = 0x11, VkMenu = 0x12, VkF2 = 0x71, VkF4 = 0x73, VkTab = 0x09;

// Receives the key events that do not go to a panel and runs them through a global table. It keeps
// a reference, so the table must outlive the handler.
class GlobalKeyHandler : public wxEvtHandler {
public:
    explicit GlobalKeyHandler(const KeyCommandTable& table) : m_table(table) {
        // Bound for the one event id that the PAD's keys carry, so key events with other ids do
        // not reach it.
        Bind(wxEVT_KEY_DOWN, &GlobalKeyHandler::OnKey, this, PadKeyEventId);
    }
    int events = 0;

private:
    void OnKey(wxKeyEvent& evt) {
        // Counted before the table is searched, so a key without a binding would count as well.
        ++events;
        RunGlobalKeyCommand(&m_table, evt);
    }
    const KeyCommandTable& m_table;
};

TEST(PadKeys, VirtualKeysMapToTheToolkitsCodes) {
    struct Case {
        u32 vk;
        int key;
    };
    // 0 means that there is no matching key: 0x88 is the first value after F24, and both ends of
    // the range are tried. Letters and digits map to themselves.
    const Case cases[] = {
        {0x09, WXK_TAB},     {0x0D, WXK_RETURN},  {0x1B, WXK_ESCAPE}, {0x10, WXK_SHIFT},
        {0x11, WXK_CONTROL}, {0x12, WXK_ALT},     {0x5D, WXK_MENU},   {0x70, WXK_F1},
        {0x7B, WXK_F12},     {0x87, WXK_F24},     {'A', 'A'},         {'7', '7'},
        {0x60, WXK_NUMPAD0}, {0x25, WXK_LEFT},    {0x88, 0},          {0xFFFFFFFF, 0},
        {0x00, 0},           {0x61, WXK_NUMPAD1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, VirtualKeyToWxKey(c.vk)) << std::hex << c.vk;
}

TEST_F(GsWindowTest, ShiftHeldFromThePadRunsTheShiftBindingOnThePanelOrInTheGlobalTable) {
    wxFrame* frame = Keep(new wxFrame(nullptr, wxID_ANY, L"host"));
    GSPanel* panel = new GSPanel(frame);
    KeyCommandTable globalTable(GetCommandDictionary());
    SetDefaultGlobalKeys(globalTable);
    GlobalKeyHandler global(globalTable);

    struct Case {
        bool onPanel;
    };
    // With a panel the keys go to its own table; with a null target they go to the global handler.
    // Both have to behave the same.
    for (bool onPanel : {true, false}) {
        SCOPED_TRACE(onPanel ? "panel" : "global");
        // A new translator for each round, so no modifier held in the first can leak into the
        // second.
        PadKeyTranslator keys;
        GSPanel* target = onPanel ? panel : nullptr;
        CurrentSaveSlot = 0;
        global.events = 0;
        // The second value is the kind of event: 1 for a press, 2 for a release. Shift arrives as
        // a key of its own, and the translator has to remember it for the keys that follow.
        keys.Translate({VkShift, 1}, target, &global);
        EXPECT_TRUE(keys.Record().ShiftDown());
        keys.Translate({VkF2, 1}, target, &global);
        // Shift+F2 steps back, which from slot 0 wraps to 9. Without the remembered Shift it would
        // have gone forward to 1.
        EXPECT_EQ(9, CurrentSaveSlot);
        // A release runs nothing.
        keys.Translate({VkF2, 2}, target, &global);
        EXPECT_EQ(9, CurrentSaveSlot);
        keys.Translate({VkShift, 2}, target, &global);
        EXPECT_FALSE(keys.Record().ShiftDown());
        keys.Translate({VkF2, 1}, target, &global);
        // With Shift released the same key steps forward, from 9 round to 0.
        EXPECT_EQ(0, CurrentSaveSlot);
        // Of the five events so far, just the two presses of F2 reach the handler; the release and
        // the Shift events do not. On the panel the handler sees nothing.
        EXPECT_EQ(onPanel ? 0 : 2, global.events);

        // Ctrl and Alt (with the menu key) only change the held state.
        keys.Translate({VkControl, 1}, target, &global);
        keys.Translate({VkMenu, 1}, target, &global);
        EXPECT_TRUE(keys.Record().ControlDown());
        EXPECT_TRUE(keys.Record().AltDown());
        // Alt was pressed through VkMenu but is let go through 0x5D: the two keys share one held
        // state, and a release of either ends it.
        keys.Translate({0x5D, 2}, target, &global);
        EXPECT_FALSE(keys.Record().AltDown());
        // Ctrl has had no release, so this call alone brings it up, as is needed when the release
        // goes to some other window.
        keys.ClearModifiers();
        EXPECT_FALSE(keys.Record().ControlDown());
    }
}

TEST_F(GsWindowTest, ThePanelRunsItsKeysItselfWhileNoPadRuns) {
    wxFrame* frame = Keep(new wxFrame(nullptr, wxID_ANY, L"host"));
    GSPanel* panel = new GSPanel(frame);
    // The limiter commands call the vsync entry, so the recording function stands in for a plugin
    // that is not loaded.
    GSsetVsync = RecordVsync;
    g_Conf->EmuOptions.GS.FrameLimitEnable = true;
    wxKeyEvent tab(wxEVT_KEY_DOWN);
    tab.m_keyCode = WXK_TAB;
    tab.SetEventObject(panel);
    // Handed straight to the panel's handler, so the test needs neither the keyboard focus nor a
    // real key press.
    panel->GetEventHandler()->ProcessEvent(tab);
    EXPECT_EQ(LimiterMode_Turbo, LimiterMode);
    // The same event is used again with Shift added, which must find the other binding and go from
    // Turbo straight to Slomo.
    tab.SetShiftDown(true);
    panel->GetEventHandler()->ProcessEvent(tab);
    EXPECT_EQ(LimiterMode_Slomo, LimiterMode);
}

} // namespace
