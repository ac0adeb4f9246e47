// Every table of function and data pointers that still stands between units, entry by entry,
// after the machine's one connect (SysConnectMachine). An entry whose unit is part of the
// build must be filled; the others say who fills them later. Each table's entries must cover
// it exactly, so an entry added to a table fails here until it is classified.

#include "System/SysCoreSeams.h"

#include "CdvdAccess.h"
#include "EeEventSeams.h"
#include "EeSysServices.h"
#include "FrameLimiter.h"
#include "Gs.h"
#include "Hw.h"
#include "Ipu.h"
#include "McdFile.h"
#include "Mtgs.h"
#include "System/Plugins.h"
#include "System/SaveState.h"
#include "System/States.h"
#include "System/SysCpuProviders.h"
#include "VtlbGen.h"
#include "VuDisasm.h"

#include "CoreThreadTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Who fills an entry. Only Built entries are checked: the others are null in a connected
// machine by design.
enum class Fill {
    Built,      // a built unit, by SysConnectMachine or a static initialiser: null is a fault
    CoreRun,    // the core thread, while it runs (SysCoreThread::PlugIntoCpu)
    PluginOpen, // the plugin manager, from the plugin it binds or opens (a run-time choice)
    App,        // the application, still to come
    Rec,        // a recompiler, still to come
    TestHook,   // a test's way in; the machine leaves the default
    Unused,     // a slot no unit answers (an unused slot of a plugin's component table)
};

struct Entry {
    const char* name;
    size_t offset;
    size_t size;
    Fill fill;
};

#define SEAM(Table, member, fill)                                                                  \
    Entry {                                                                                        \
#member, offsetof(Table, member), sizeof(static_cast <Table*>(nullptr)->member),           \
            Fill::fill                                                                             \
    }

bool AllWordsSet(const u8* at, size_t size) {
    for (size_t i = 0; i + sizeof(uintptr_t) <= size; i += sizeof(uintptr_t)) {
        uintptr_t word;
        std::memcpy(&word, at + i, sizeof(word));
        if (word == 0) return false;
    }
    return true;
}

template <typename Table>
void CheckTable(const char* tableName, const Table& table, std::vector<Entry> entries) {
    SCOPED_TRACE(tableName);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
    size_t covered = 0;
    for (const Entry& e : entries) {
        EXPECT_EQ(covered, e.offset) << e.name << ": an entry before it is not classified";
        covered = e.offset + e.size;
        if (e.fill == Fill::Built)
            EXPECT_TRUE(AllWordsSet(reinterpret_cast<const u8*>(&table) + e.offset, e.size))
                << tableName << "." << e.name << " is null in a connected machine";
    }
    EXPECT_EQ(sizeof(Table), covered) << "an entry at the end is not classified";
}

class SeamTablesTest : public ::testing::Test {
protected:
    void SetUp() override { SysConnectMachine(&m_core); }
    void TearDown() override {
        StatesConnectCoreThread(nullptr);
        MtgsShutdown();
    }
    IdleCoreThread m_core;
};

TEST_F(SeamTablesTest, EeSideTablesAreFilledWhereTheirUnitsAreBuilt) {
    CheckTable("eeSeams", eeSeams, {SEAM(EeEventSeams, MustLeaveExecution, CoreRun)});

    CheckTable("eeSysServices", eeSysServices,
               {
                   // The application's VM memory, reset through the core thread.
                   SEAM(EeSysServices, ResetVmMemory, CoreRun),
                   SEAM(EeSysServices, GetBootElfPath, CoreRun),
                   SEAM(EeSysServices, GameStartingHook, CoreRun),
                   SEAM(EeSysServices, VsyncHook, CoreRun),
               });

}

TEST_F(SeamTablesTest, DataPathAndDebugTablesAreFilled) {
    // debug/ sits below the core library, so the connect fills its question.
    EXPECT_NE(nullptr, vuDisasmVu1IsInterpreter);
}

TEST_F(SeamTablesTest, IopSideTablesAreFilledWhereTheirUnitsAreBuilt) {
    CheckTable("iopIntc", iopIntc,
               {
                   SEAM(IopIntcServices, usbIrqHandler, PluginOpen),
                   SEAM(IopIntcServices, dev9IrqHandler, PluginOpen),
               });
}

TEST_F(SeamTablesTest, SystemTablesAreFilledWhereTheirUnitsAreBuilt) {
    CheckTable("sysCoreSeams", sysCoreSeams,
               {
                   SEAM(SysCoreSeams, GetVmMemory, App),
               });
    std::vector<Entry> states;
    const size_t slot = sizeof(saveStateSeams.sections[0]);
    for (int id = 0; id < StateSection_Count; ++id)
        states.push_back(
            {"sections[id]", offsetof(SaveStateSeams, sections) + id * slot, slot, Fill::Built});
    CheckTable("saveStateSeams", saveStateSeams, states);
    CheckTable("saveStateAppSeams", saveStateAppSeams,
               {
                   SEAM(SaveStateAppSeams, HasActiveMachine, Built),
                   SEAM(SaveStateAppSeams, PauseCore, Built),
                   SEAM(SaveStateAppSeams, ResumeCore, Built),
                   SEAM(SaveStateAppSeams, RequestReset, Built),
                   SEAM(SaveStateAppSeams, PostEvent, App),
                   SEAM(SaveStateAppSeams, PostIdleEvent, App),
                   SEAM(SaveStateAppSeams, SetStateMenus, App),
                   SEAM(SaveStateAppSeams, DisableMachineMenus, App),
                   SEAM(SaveStateAppSeams, OnSaveThreadStarted, App),
                   SEAM(SaveStateAppSeams, OnSaveThreadFinished, App),
                   SEAM(SaveStateAppSeams, DeleteThreadLater, App),
                   SEAM(SaveStateAppSeams, GetSavestatesFolder, App),
               });
    CheckTable("sysCpuImplementations", sysCpuImplementations,
               {
                   SEAM(SysCpuImplementations, vuRecompiler, Rec),
                   SEAM(SysCpuImplementations, eeRecompiler, Rec),
                   SEAM(SysCpuImplementations, iopRecompiler, Rec),
               });
}

// The tables of choices, of the application and of the tests, listed so that their entries
// are classified too.
TEST_F(SeamTablesTest, ChoiceApplicationAndTestTablesAreClassified) {
    CheckTable("CdvdPluginApi", CdvdPluginApi,
               {
                   SEAM(CdvdSourceApi, close, PluginOpen),
                   SEAM(CdvdSourceApi, open, PluginOpen),
                   SEAM(CdvdSourceApi, readTrack, PluginOpen),
                   SEAM(CdvdSourceApi, getBuffer, PluginOpen),
                   SEAM(CdvdSourceApi, readSubQ, PluginOpen),
                   SEAM(CdvdSourceApi, getTN, PluginOpen),
                   SEAM(CdvdSourceApi, getTD, PluginOpen),
                   SEAM(CdvdSourceApi, getTOC, PluginOpen),
                   SEAM(CdvdSourceApi, getDiskType, PluginOpen),
                   SEAM(CdvdSourceApi, getTrayStatus, PluginOpen),
                   SEAM(CdvdSourceApi, ctrlTrayOpen, PluginOpen),
                   SEAM(CdvdSourceApi, ctrlTrayClose, PluginOpen),
                   SEAM(CdvdSourceApi, newDiskCB, PluginOpen),
                   SEAM(CdvdSourceApi, readSector, PluginOpen),
                   SEAM(CdvdSourceApi, getBuffer2, PluginOpen),
                   SEAM(CdvdSourceApi, getDualInfo, PluginOpen),
               });
    // The built-in memory-card component: the component ABI, two slots unused.
    CheckTable("FileMcdComponentApi", FileMcdComponentApi,
               {
                   SEAM(McdComponentApi, GetName, Built),
                   SEAM(McdComponentApi, GetVersion, Built),
                   SEAM(McdComponentApi, IsKind, Built),
                   SEAM(McdComponentApi, Create, Built),
                   SEAM(McdComponentApi, Destroy, Built),
                   SEAM(McdComponentApi, Unused5, Unused),
                   SEAM(McdComponentApi, Unused6, Unused),
               });
    CheckTable("mcdAppSeams", mcdAppSeams,
               {
                   SEAM(McdAppSeams, GetMcdFilePath, App),
                   SEAM(McdAppSeams, IsMcdEnabled, App),
                   SEAM(McdAppSeams, McdCompressNTFS, App),
                   SEAM(McdAppSeams, MessageBoxPostAndWait, App),
               });
    CheckTable("cdvdAccessSeams", cdvdAccessSeams,
               {
                   SEAM(CdvdAccessSeams, GetSettingsFolder, App),
                   // Null: the working folder and the host clock.
                   SEAM(CdvdAccessSeams, GetWorkingFolder, TestHook),
                   SEAM(CdvdAccessSeams, LocalTime, TestHook),
               });
    // The wide register copies of the memory map's generated code: the EE recompiler's.
    CheckTable("VtlbGenRegisters", VtlbGenRegisters,
               {
                   SEAM(VtlbGenRegisterHooks, BeginWide, Rec),
                   SEAM(VtlbGenRegisterHooks, CopyWide, Rec),
                   SEAM(VtlbGenRegisterHooks, EndWide, Rec),
                   SEAM(VtlbGenRegisterHooks, LeaveMmx, Rec),
               });
    CheckTable("mtgsTestHooks", mtgsTestHooks, {SEAM(MtgsTestHooks, AfterVsyncQueued, TestHook)});
    // The host's clock and stdio by default; tests put their own in.
    CheckTable("frameLimiterClock", frameLimiterClock,
               {
                   SEAM(FrameLimiterClock, Now, Built),
                   SEAM(FrameLimiterClock, Frequency, Built),
                   SEAM(FrameLimiterClock, SleepMs, Built),
               });
    CheckTable("mcdFileOps", mcdFileOps,
               {
                   SEAM(McdFileOps, Open, Built),
                   SEAM(McdFileOps, Close, Built),
                   SEAM(McdFileOps, Seek, Built),
                   SEAM(McdFileOps, Tell, Built),
                   SEAM(McdFileOps, Read, Built),
                   SEAM(McdFileOps, Write, Built),
                   SEAM(McdFileOps, Flush, Built),
                   SEAM(McdFileOps, SizeOf, Built),
                   SEAM(McdFileOps, Rename, Built),
                   SEAM(McdFileOps, Remove, Built),
               });
}

} // namespace
