// The CPU provider pack: holders over reserves that succeed or throw each kind of error,
// failure records, selection with fall-back to the interpreters, cache resets and shrinking,
// and the order of clean-up.

#include "System/Config.h"
#include "System/SysCpuProviders.h"
#include "VifUnpackRec.h"

#include "Utilities/PageFaultSource.h"

#include "../../tests/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Drives the real SysCpuProviderPack with fake recompilers that execute nothing but append their
// resets, shutdowns and deletions to g_events, so tests can compare exact call orders. The fakes
// take their outcome from the g_ switches while the pack is being built, so a test sets those
// switches first. SysSelectCpuProviders then reads the option word in EmuConfig and points eeCpu,
// iopCpu, CpuVU0 and CpuVU1 at a recompiler or an interpreter. Those pointers are globals, and the
// fixture puts them back to the interpreters or null after each test.
std::vector<std::string> g_events; // what the fakes were asked to do, in order

void Event(const std::string& what) {
    g_events.push_back(what);
}

// The two runtime errors are kinds that a holder catches and keeps as a failure record; LogicError
// stands for the kind it lets through to the caller.
enum class ReserveOutcome { Succeeds, RuntimeError, StdRuntimeError, LogicError };

// A VU provider whose reserve outcome and name are set per test.
class FakeVuProvider : public VuCpuProvider {
public:
    FakeVuProvider(const char* name, ReserveOutcome outcome, uint cacheMB = 16)
        : VuCpuProvider(false, 0), m_name(name), m_outcome(outcome), m_cacheMB(cacheMB) {}
    // The deletion is an event of its own so that tests can tell a provider that was shut down and
    // then deleted from one that was deleted without a shutdown.
    ~FakeVuProvider() override { Event(std::string("delete ") + m_name); }

    const char* ShortName() const override { return m_name; }
    wxString LongName() const override { return wxString::FromUTF8(m_name); }
    // A throw here leaves a fully constructed provider behind, so whoever called Reserve still has
    // to delete it. Success records no event, which is why the expected lists hold no VU reserves.
    void Reserve() override {
        switch (m_outcome) {
        case ReserveOutcome::Succeeds:
            break;
        case ReserveOutcome::RuntimeError:
            throw Exception::RuntimeError().SetDiagMsg(L"no room for the cache");
        case ReserveOutcome::StdRuntimeError:
            throw std::runtime_error("mmap refused");
        case ReserveOutcome::LogicError:
            throw std::logic_error("broken provider");
        }
    }
    void Shutdown() override { Event(std::string("shutdown ") + m_name); }
    void Reset() override { Event(std::string("reset ") + m_name); }
    void Execute(s32) override {}
    void Step() override {}
    void Clear(u32, u32) override {}
    uint GetCacheSizeMB() const override { return m_cacheMB; }
    void SetCacheSizeMB(uint size) override { m_cacheMB = size; }

private:
    const char* m_name;
    ReserveOutcome m_outcome;
    uint m_cacheMB;
};

// Reserve outcomes of the four VU recompilers (SuperVU0, SuperVU1, microVU0, microVU1).
ReserveOutcome g_vuRec[4];
// The order must match the slots of g_vuRec and the factory order in SetUp, since one index picks
// the name and the outcome.
const char* const VuRecNames[4] = {"sVU0", "sVU1", "mVU0", "mVU1"};
// The factories are called without arguments, so the slot is fixed as a template parameter. The
// outcome is copied from g_vuRec when the provider is made; changing the switch later does not
// affect a provider that already exists.
template <int slot> VuCpuProvider* MakeFakeVuRec() {
    return new FakeVuProvider(VuRecNames[slot], g_vuRec[slot]);
}

// EE and IOP recompiler tables whose reserve fails on request.
bool g_eeRecFails = false, g_iopRecFails = false;
unsigned g_eeCacheMB = 64, g_iopCacheMB = 32;

// The event is recorded before the throw, so a failed reserve still shows up in g_events.
void EeRecReserve() {
    Event("reserve eeRec");
    if (g_eeRecFails) throw Exception::OutOfMemory(L"EE recompiler cache");
}
void EeRecShutdown() {
    Event("shutdown eeRec");
}
void EeRecReset() {
    Event("reset eeRec");
}
unsigned EeRecGetCache() {
    return g_eeCacheMB;
}
void EeRecSetCache(unsigned mb) {
    g_eeCacheMB = mb;
}
// The null entries are operations these tests do not reach. A test that ran code through this
// table would have to fill them in first.
EeCpuInterface FakeEeRec = {EeRecReserve, EeRecShutdown, EeRecReset,   nullptr,
                            nullptr,      nullptr,       nullptr,      nullptr,
                            nullptr,      EeRecGetCache, EeRecSetCache};

// Unlike its EE counterpart this records no event, so an IOP reserve cannot be seen in the
// expected event lists, whether it succeeds or fails.
void IopRecReserve() {
    if (g_iopRecFails) throw Exception::RuntimeError().SetDiagMsg(L"IOP cache refused");
}
void IopRecShutdown() {
    Event("shutdown iopRec");
}
void IopRecReset() {
    Event("reset iopRec");
}
uint IopGetCache() {
    return g_iopCacheMB;
}
void IopSetCache(uint mb) {
    g_iopCacheMB = mb;
}
// Reserve, Reset, Execute, ExecuteBlock, Clear, Shutdown, GetCacheSizeMB, SetCacheSizeMB.
IopCpuInterface FakeIopRec = {IopRecReserve, IopRecReset,    nullptr,     nullptr,
                              nullptr,       IopRecShutdown, IopGetCache, IopSetCache};

// The VIF unpack caches' reserves listen for page faults.
class PageFaultEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CreatePageFaultSource(); }
    void TearDown() override { DestroyPageFaultSource(); }
};
// Registration happens during static initialisation, before the tests run, and GoogleTest takes
// ownership of the environment object. The variable exists only to give the call a place at
// namespace scope.
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new PageFaultEnvironment);

bool VifCachesReserved() {
    return nVif[0].reserve && nVif[1].reserve;
}
bool VifCachesReleased() {
    return !nVif[0].reserve && !nVif[1].reserve;
}

// Recompiler option bits.
const u32 EE = 1, IOP = 2, VU0 = 4, VU1 = 8, MVU0 = 16, MVU1 = 32;

// Gives each test four working VU fakes and working EE and IOP tables, from which it switches
// single reserves to failure. Tests that go through a table of cases call SetUp again for each
// case, directly or through FailReserves, so it has to reset every switch and not rely on fresh
// values. Packs are locals of the test body and are therefore gone before TearDown runs.
class CpuProvidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        for (ReserveOutcome& outcome : g_vuRec)
            outcome = ReserveOutcome::Succeeds;
        g_eeRecFails = g_iopRecFails = false;
        g_eeCacheMB = 64;
        g_iopCacheMB = 32;
        m_savedConfig = EmuConfig;
        sysCpuImplementations = {
            {MakeFakeVuRec<0>, MakeFakeVuRec<1>, MakeFakeVuRec<2>, MakeFakeVuRec<3>},
            &FakeEeRec,
            &FakeIopRec};
    }
    void TearDown() override {
        sysCpuImplementations = {};
        sysCpuProviders = nullptr;
        eeCpu = &eeInterpreterInterface;
        iopCpu = &iopInterpreterCpu;
        CpuVU0 = CpuVU1 = nullptr;
        EmuConfig = m_savedConfig;
    }
    static void UseRecompilers(u32 word) { EmuConfig.Cpu.Recompiler.bitset = word; }
    // A fresh start whose VU recompiler slot (-1: none), EE and IOP recompilers fail.
    void FailReserves(int vuRecSlot, bool ee, bool iop) {
        // Without this reset the failures of earlier table rows would pile up, and a row that
        // expects a working recompiler would see it fail.
        SetUp();
        if (vuRecSlot >= 0) g_vuRec[vuRecSlot] = ReserveOutcome::RuntimeError;
        g_eeRecFails = ee;
        g_iopRecFails = iop;
    }

    EmuCoreConfig m_savedConfig;
};

} // namespace

// Runs a holder over both kinds of runtime error. The standard exception is converted, so its text
// gains a prefix in the stored record, and it is logged with a different heading from the
// emulator's own error.
TEST_F(CpuProvidersTest, HolderKeepsTheErrorOfAFailedReserve) {
    struct Case {
        ReserveOutcome outcome;
        const wchar_t* logged;  // the first line written
        const wchar_t* failure; // the stored error's diagnostic text
    } cases[] = {
        {ReserveOutcome::RuntimeError, L"CPU provider error:\n\tno room for the cache",
         L"no room for the cache"},
        {ReserveOutcome::StdRuntimeError,
         L"CPU provider error (STL Exception)\n\tDetails:mmap refused",
         L"STL Runtime Error: mmap refused"},
    };
    for (const Case& c : cases) {
        g_events.clear();
        g_vuRec[1] = c.outcome;
        // A new capture for each case makes the first line belong to this case's holder.
        CapturedConsole console;
        {
            CpuProviderHolder holder(MakeFakeVuRec<1>);
            EXPECT_EQ(holder.Provider(), nullptr);
            ASSERT_NE(holder.Failure(), nullptr);
            EXPECT_EQ(holder.Failure()->DiagMsg, c.failure);
            EXPECT_TRUE(holder.Failure()->UserMsg.empty());
            ASSERT_FALSE(console.Lines().empty());
            EXPECT_EQ(console.Lines()[0], c.logged);
            EXPECT_TRUE(console.AllErrors());
        }
        // The failed provider was deleted at once; destroying the holder shuts nothing down.
        EXPECT_EQ(g_events, std::vector<std::string>{"delete sVU1"});
    }
}

TEST_F(CpuProvidersTest, HolderLetsOtherErrorsPassAndFreesTheProvider) {
    g_vuRec[0] = ReserveOutcome::LogicError;
    // The exception leaves the holder's constructor, so the holder's destructor will not run. The
    // provider must therefore be freed during construction, and without a shutdown, because its
    // reserve did not succeed.
    EXPECT_THROW(CpuProviderHolder holder(MakeFakeVuRec<0>), std::logic_error);
    EXPECT_EQ(g_events, std::vector<std::string>{"delete sVU0"});
}

TEST_F(CpuProvidersTest, HolderShutsDownAReservedProvider) {
    {
        CpuProviderHolder holder(MakeFakeVuRec<2>);
        ASSERT_NE(holder.Provider(), nullptr);
        EXPECT_EQ(holder.Failure(), nullptr);
    }
    // Shutdown has to come before the deletion, as the provider must still exist to release what
    // it reserved.
    EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown mVU0", "delete mVU0"}));
}

TEST_F(CpuProvidersTest, ProviderDestroyedStillReservedReportsTheMiscount) {
    class Leaky : public FakeVuProvider {
    public:
        // Setting the count by hand imitates two reserves without matching shutdowns. The base
        // class destructor finds the 2 and reports it.
        Leaky() : FakeVuProvider("leaky", ReserveOutcome::Succeeds) { reserveCount = 2; }
    };
    CapturedConsole console;
    delete new Leaky;
    EXPECT_TRUE(console.Contains(L"Cleanup miscount detected on CPU provider.  Count=2"));
}

TEST_F(CpuProvidersTest, UnbuiltRecompilersAreRecordedAsFailedReserves) {
    // With the implementation table emptied, the pack has no factories or interfaces to call and
    // must record failures in their place.
    sysCpuImplementations = {};
    CapturedConsole console;
    SysCpuProviderPack pack;
    EXPECT_FALSE(pack.IsRecAvailable_EE());
    EXPECT_FALSE(pack.IsRecAvailable_IOP());
    EXPECT_FALSE(pack.IsRecAvailable_SuperVU0());
    EXPECT_FALSE(pack.IsRecAvailable_MicroVU1());
    ASSERT_NE(pack.GetRecFailure_MicroVU1(), nullptr);
    EXPECT_EQ(pack.GetRecFailure_MicroVU1()->DiagMsg,
              L"microVU1 Recompiler is not part of this build.");
    EXPECT_TRUE(pack.HasFailures(EE));
    // A word of 0 asks for no recompiler, so the recorded failures do not matter to it.
    EXPECT_FALSE(pack.HasFailures(0));

    // The interpreters are what runs.
    UseRecompilers(EE | IOP | VU0 | VU1 | MVU0 | MVU1);
    // The option word asks for every recompiler, so the interpreters chosen here come from the
    // fall-back and not from the settings.
    SysSelectCpuProviders(pack);
    EXPECT_EQ(eeCpu, &eeInterpreterInterface);
    ASSERT_NE(CpuVU0, nullptr);
    ASSERT_NE(CpuVU1, nullptr);
    EXPECT_STREQ(CpuVU0->ShortName(), "intVU0");
    EXPECT_STREQ(CpuVU1->ShortName(), "intVU1");
    EXPECT_TRUE(CpuVU1->isInterpreter);
    EXPECT_EQ(CpuVU1->vuIndex, 1u);
}

TEST_F(CpuProvidersTest, PackReservesInOrderAndReportsRecompilerFailures) {
    g_eeRecFails = true;
    CapturedConsole console;
    {
        SysCpuProviderPack pack;
        ASSERT_FALSE(console.Lines().empty());
        EXPECT_EQ(console.Entries()[0].text, L"Reserving memory for recompilers...");
        EXPECT_EQ(console.Entries()[0].color, Color_StrongBlue);
        // The failed EE reserve is followed at once by a shutdown. The IOP reserve succeeds
        // silently, which leaves two events.
        EXPECT_EQ(g_events, (std::vector<std::string>{"reserve eeRec", "shutdown eeRec"}));
        EXPECT_TRUE(VifCachesReserved());
        bool reported = false;
        // The report's place among the other lines is not part of the check, so the whole output
        // is searched.
        for (const wxString& line : console.Lines())
            reported |= line.Contains(L"EE Recompiler Reservation Failed:\n");
        EXPECT_TRUE(reported);
        EXPECT_EQ(ConsoleWriterTable::CurrentIndent(), 0);
        ASSERT_NE(pack.GetRecFailure_EE(), nullptr);
        // The record must keep the thrown type. Storing a copy as the base class would make this
        // cast give null.
        EXPECT_NE(dynamic_cast<const Exception::OutOfMemory*>(pack.GetRecFailure_EE()), nullptr);
        // Dropping the construction events leaves just the clean-up for the list below. That list
        // names eeRec again although its failed reserve was already followed by a shutdown, so an
        // EE table must bear being shut down twice.
        g_events.clear();
    }
    // Clean-up: IOP, then EE recompiler, the VIF caches released; then the VU holders in the
    // reverse order of their building.
    EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown iopRec", "shutdown eeRec",
                                                  "shutdown mVU1", "delete mVU1", "shutdown mVU0",
                                                  "delete mVU0", "shutdown sVU1", "delete sVU1",
                                                  "shutdown sVU0", "delete sVU0"}));
    EXPECT_TRUE(VifCachesReleased());
}

// An error that no holder handles leaves the pack's constructor, taking down the holders
// built so far in reverse order, with the console indent restored.
TEST_F(CpuProvidersTest, UnhandledHolderErrorUnwindsThePack) {
    // Slot 2 is the third holder built. It is deleted without a shutdown, slots 1 and 0 are shut
    // down and deleted, and slot 3 leaves no event because it is not reached. The EE and IOP
    // tables leave none either, as their turn comes after the VU holders.
    g_vuRec[2] = ReserveOutcome::LogicError;
    CapturedConsole console;
    EXPECT_THROW(SysCpuProviderPack pack, std::logic_error);
    EXPECT_EQ(g_events, (std::vector<std::string>{"delete mVU0", "shutdown sVU1", "delete sVU1",
                                                  "shutdown sVU0", "delete sVU0"}));
    EXPECT_EQ(ConsoleWriterTable::CurrentIndent(), 0);
}

// A failure counts when the option word would use that recompiler. With SuperVU1 failed, VU1 alone
// (8) picks it and gives true, VU1 with MVU1 (8 + 32 = 40) picks microVU1 and gives false, and
// MVU1 alone (32) leaves VU1 on its interpreter and also gives false.
TEST_F(CpuProvidersTest, HasFailuresFollowsTheRecompilerInUse) {
    struct Case {
        const char* name;
        int failedVuRec; // slot whose reserve fails, -1 none
        bool eeFails, iopFails;
        u32 word;
        bool expected;
    } cases[] = {
        {"nothing failed, everything on", -1, false, false, EE | IOP | VU0 | VU1 | MVU0 | MVU1,
         false},
        {"failed SuperVU1 while microVU1 is used", 1, false, false, VU1 | MVU1, false},
        {"failed SuperVU1 while SuperVU1 is used", 1, false, false, VU1, true},
        {"failed SuperVU1, VU1 recompiler off", 1, false, false, MVU1, false},
        {"failed microVU0 while used", 2, false, false, VU0 | MVU0, true},
        {"failed microVU0 while SuperVU0 is used", 2, false, false, VU0, false},
        {"failed SuperVU0 while used", 0, false, false, VU0, true},
        {"failed microVU1 while used", 3, false, false, VU1 | MVU1, true},
        {"failed EE recompiler, enabled", -1, true, false, EE, true},
        {"failed EE recompiler, disabled", -1, true, false, IOP, false},
        {"failed IOP recompiler, enabled", -1, false, true, IOP, true},
    };
    CapturedConsole console;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailReserves(c.failedVuRec, c.eeFails, c.iopFails);
        // The pack must be built after FailReserves, because the reserves run in its constructor.
        SysCpuProviderPack pack;
        EXPECT_EQ(pack.HasFailures(c.word), c.expected);
    }
}

// The VU switch turns recompiling on and the microVU flag chooses which recompiler. A failed
// choice falls back to the interpreter, not to the other recompiler: with microVU1 failed and all
// four VU bits set (4 + 8 + 16 + 32 = 60), VU1 gets intVU1 although SuperVU1 was reserved without
// error.
TEST_F(CpuProvidersTest, SelectionTakesTheSettingsAndFallsBackOnFailures) {
    struct Case {
        const char* name;
        int failedVuRec;
        bool eeFails;
        u32 word;
        bool eeRec;
        const char* vu0;
        const char* vu1;
        bool iopRec;
    } cases[] = {
        {"interpreters", -1, false, 0, false, "intVU0", "intVU1", false},
        {"all recompilers, microVU", -1, false, EE | IOP | VU0 | VU1 | MVU0 | MVU1, true, "mVU0",
         "mVU1", true},
        {"SuperVU", -1, false, VU0 | VU1, false, "sVU0", "sVU1", false},
        {"microVU flags without the VU switches", -1, false, MVU0 | MVU1, false, "intVU0", "intVU1",
         false},
        {"failed EE recompiler", -1, true, EE | IOP, false, "intVU0", "intVU1", true},
        {"failed microVU1 falls back", 3, false, VU0 | VU1 | MVU0 | MVU1, false, "mVU0", "intVU1",
         false},
        {"failed SuperVU0 falls back", 0, false, VU0 | VU1, false, "intVU0", "sVU1", false},
    };
    CapturedConsole console;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailReserves(c.failedVuRec, c.eeFails, false);
        SysCpuProviderPack pack;
        UseRecompilers(c.word);
        SysSelectCpuProviders(pack);
        EXPECT_EQ(eeCpu == &FakeEeRec, c.eeRec);
        EXPECT_EQ(iopCpu == &FakeIopRec, c.iopRec);
        // The checks after these read through the pointers, so a null one has to end the test
        // here.
        ASSERT_NE(CpuVU0, nullptr);
        ASSERT_NE(CpuVU1, nullptr);
        EXPECT_STREQ(CpuVU0->ShortName(), c.vu0);
        EXPECT_STREQ(CpuVU1->ShortName(), c.vu1);
    }
}

// An IOP recompiler whose reserve fails is shut down again and never selected: the IOP
// runs on its interpreter, whatever the settings ask, and the others are unaffected.
TEST_F(CpuProvidersTest, AFailedIopReserveFallsBackToTheIopInterpreter) {
    g_iopRecFails = true;
    CapturedConsole console;
    SysCpuProviderPack pack;
    // The EE reserve worked and is not shut down. The lone iopRec shutdown is the sign of the
    // failed IOP reserve.
    EXPECT_EQ(g_events, (std::vector<std::string>{"reserve eeRec", "shutdown iopRec"}));
    EXPECT_TRUE(VifCachesReserved());
    bool reported = false;
    for (const wxString& line : console.Lines())
        reported |= line.Contains(L"IOP Recompiler Reservation Failed:\n");
    EXPECT_TRUE(reported);
    EXPECT_FALSE(pack.IsRecAvailable_IOP());
    ASSERT_NE(pack.GetRecFailure_IOP(), nullptr);
    EXPECT_EQ(pack.GetRecFailure_IOP()->DiagMsg, L"IOP cache refused");

    for (u32 word : {IOP, EE | IOP | VU0 | VU1 | MVU0 | MVU1}) {
        SCOPED_TRACE(word);
        UseRecompilers(word);
        CapturedConsole selection;
        SysSelectCpuProviders(pack);
        EXPECT_EQ(iopCpu, &iopInterpreterCpu);
        // IOP alone (2) leaves the EE on its interpreter, while the full word (63) selects the EE
        // recompiler despite the IOP failure.
        EXPECT_EQ(eeCpu == &FakeEeRec, (word & EE) != 0);
    }
    UseRecompilers(0);
    SysSelectCpuProviders(pack);
    EXPECT_EQ(iopCpu, &iopInterpreterCpu);
}

TEST_F(CpuProvidersTest, UnavailableRecompilerIsReportedOncePerPack) {
    g_vuRec[3] = ReserveOutcome::RuntimeError;
    g_eeRecFails = true;
    SysCpuProviderPack pack;
    UseRecompilers(EE | VU1 | MVU1);
    // The capture starts after the pack is built, so the reserve errors stay out of the exact
    // comparison below.
    CapturedConsole console;
    // Three selections with the same settings must yield one line for each failed recompiler. The
    // pack remembers what it has reported, so a new pack would report again.
    SysSelectCpuProviders(pack);
    SysSelectCpuProviders(pack);
    SysSelectCpuProviders(pack);
    EXPECT_EQ(console.Lines(),
              (std::vector<wxString>{
                  L"(SysCpuProviders) EE Recompiler is unavailable; using the EE Interpreter "
                  L"instead.",
                  L"(SysCpuProviders) microVU1 Recompiler is unavailable; using the VU1 "
                  L"Interpreter instead."}));
    EXPECT_STREQ(CpuVU1->ShortName(), "intVU1");
}

TEST_F(CpuProvidersTest, CacheResetResetsMicroVu0OnlyUnderAWorkingEeRecompiler) {
    for (bool eeFails : {false, true}) {
        SCOPED_TRACE(eeFails ? "EE recompiler failed" : "EE recompiler reserved");
        SetUp();
        g_eeRecFails = eeFails;
        CapturedConsole console;
        SysCpuProviderPack pack;
        sysCpuProviders = &pack;
        // VU0 is left off on purpose: microVU0 is still reset when the EE recompiler works, so
        // that reset does not depend on the VU0 switch. VU1 without MVU1 makes SuperVU1 the one to
        // reset. No selection is made here, so the reset has to find its providers through
        // sysCpuProviders.
        UseRecompilers(EE | IOP | VU1);
        g_events.clear();
        // Only the address of this byte matters; it gives each cache a non-null last block that
        // the reset must drop.
        u8 code = 0xC3;
        for (VifUnpackCache& cache : nVif)
            cache.last.code = &code; // a block the cache clear must forget
        SysResetExecutionCaches();
        std::vector<std::string> expected;
        if (!eeFails)
            expected = {"reset eeRec", "reset iopRec", "reset mVU0", "reset sVU1"};
        else
            expected = {"reset iopRec", "reset sVU1"};
        EXPECT_EQ(g_events, expected);
        for (const VifUnpackCache& cache : nVif)
            EXPECT_EQ(nullptr, cache.last.code);
        sysCpuProviders = nullptr;
    }
}

TEST_F(CpuProvidersTest, ShrinkCutsEveryCacheToTwoThirdsAndResets) {
    SysCpuProviderPack pack;
    // MVU0 is missing, so VU0 runs on SuperVU0 while VU1 runs on microVU1. The unselected sVU1 and
    // mVU0 are then absent from the events, as shrinking resets the providers in use.
    UseRecompilers(EE | IOP | VU0 | VU1 | MVU1);
    SysSelectCpuProviders(pack);
    g_events.clear();
    SysShrinkRecompilerCaches(4096);
    EXPECT_EQ(g_eeCacheMB, 42u);  // 64 * 2 / 3
    EXPECT_EQ(g_iopCacheMB, 21u); // 32 * 2 / 3
    // The fake starts at 16 MB, and 16 * 2 / 3 is cut down to 10 by integer division.
    EXPECT_EQ(CpuVU0->GetCacheSizeMB(), 10u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"reset eeRec", "reset sVU0", "reset mVU1",
                                                  "reset iopRec"}));
}

TEST_F(CpuProvidersTest, InterpreterProvidersHaveNoCacheToShrink) {
    sysCpuImplementations = {};
    CapturedConsole console;
    SysCpuProviderPack pack;
    UseRecompilers(0);
    SysSelectCpuProviders(pack);
    // Two thirds of 0 is still 0, so the interpreters must come through the shrink unchanged and
    // stay selected.
    SysShrinkRecompilerCaches(0);
    EXPECT_EQ(CpuVU0->GetCacheSizeMB(), 0u);
    EXPECT_EQ(CpuVU1->GetCacheSizeMB(), 0u);
    EXPECT_STREQ(CpuVU0->ShortName(), "intVU0");
    EXPECT_EQ(CpuVU0->LongName(), L"VU0 Interpreter");
}

TEST_F(CpuProvidersTest, DestroyedPackLeavesNoCurrentProviderBehind) {
    {
        SysCpuProviderPack pack;
        sysCpuProviders = &pack;
        // VU1 is off, so CpuVU1 points at the VU1 interpreter. It has to be cleared along with the
        // recompiler in CpuVU0 when the pack goes, or later code would follow a dangling pointer.
        UseRecompilers(VU0);
        SysSelectCpuProviders(pack);
        // Makes sure there was a selected provider to clear; otherwise the null checks after the
        // block would prove nothing.
        ASSERT_NE(CpuVU0, nullptr);
    }
    EXPECT_EQ(CpuVU0, nullptr);
    EXPECT_EQ(CpuVU1, nullptr);
    EXPECT_EQ(sysCpuProviders, nullptr);
}
