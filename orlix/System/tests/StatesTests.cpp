// Savestate archives and slots, checked with the host's zip tools: member order and
// methods, archives re-packed by another writer, versions, missing, short and damaged
// members, slot names, backups and failed saves.

#include "SaveStateSupport.h"

#include "EeReset.h"
#include "System/Config.h"
#include "System/States.h"
#include "System/SysCoreThread.h"
#include "tests/ConsoleCapture.h"
#include "tests/HostTools.h"

#include "Utilities/Exceptions.h"
#include "Utilities/SyncActionWaiter.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>

using namespace StateTest;

namespace {

struct AppRecord {
    std::vector<wxString> events;    // names of the events run
    std::vector<wxString> errors;    // what the executor reported
    std::vector<wxString> userTexts; // the user messages of those errors
    std::vector<wxString> streams;   // the files those errors name (empty: none)
    std::vector<wxString> diagnostics; // their whole diagnostic texts, as logged
    std::vector<bool> menus;         // SetStateMenus calls
    int pauses = 0, resumes = 0, resets = 0;
    bool active = true;
    wxString folder;
};
AppRecord* app = nullptr;

// An executor that runs each event as it is posted and reports its errors.
void RunNow(SysExecEvent* ev) {
    std::unique_ptr<SysExecEvent> owned(ev);
    app->events.push_back(ev->GetEventName());
    // A waiting caller: the event hands its error back instead of to the main thread.
    SyncActionWaiter done;
    ev->SetSyncState(&done);
    ev->InvokeEvent();
    try {
        done.RethrowError();
    } catch (Exception::BaseException& ex) {
        // The executor names the event in front of every error it routes; the steps'
        // own texts follow.
        const wxString prefix = L"(" + ev->GetEventName() + L") ";
        EXPECT_TRUE(ex.DiagMsg.StartsWith(prefix)) << ex.DiagMsg;
        ex.DiagMsg = ex.DiagMsg.Mid(prefix.length());
        app->errors.push_back(ex.DiagMsg);
        app->userTexts.push_back(ex.UserMsg);
        const auto* stream = dynamic_cast<Exception::BadStream*>(&ex);
        app->streams.push_back(stream ? stream->StreamName : wxString());
        app->diagnostics.push_back(ex.FormatDiagnosticMessage());
    }
}

// The last entry, or an empty text when there is none (a failed step must not crash the
// test that checks it).
wxString Last(const std::vector<wxString>& texts) {
    return texts.empty() ? wxString() : texts.back();
}

std::string Utf8(const wxString& text) {
    return std::string(text.ToUTF8().data());
}

void RemoveIfThere(const std::string& path) {
    const wxString name = wxString::FromUTF8(path.c_str());
    if (wxFileExists(name)) ::wxRemoveFile(name);
}

class StatesTest : public ::testing::Test {
protected:
    HostTools::TempDir dir;
    AppRecord record;

    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        Machine::Get().Scramble(21);
        UnregisterDoubles();
        app = &record;
        record.folder = wxString::FromUTF8(dir.path().c_str());
        saveStateAppSeams = {};
        saveStateAppSeams.HasActiveMachine = [] { return app->active; };
        saveStateAppSeams.PauseCore = [] { return ++app->pauses, true; };
        saveStateAppSeams.ResumeCore = [] { ++app->resumes; };
        saveStateAppSeams.RequestReset = [] { ++app->resets; };
        saveStateAppSeams.PostEvent = RunNow;
        saveStateAppSeams.PostIdleEvent = RunNow;
        saveStateAppSeams.GetSavestatesFolder = [] { return app->folder; };
        saveStateAppSeams.SetStateMenus = [](bool enabled) { app->menus.push_back(enabled); };
        DiscSerial = L"ABCD-12345";
        ElfCrc = 0x0A1B2C3D;
        CurrentSaveSlot = 3;
        EmuConfig.BackupSavestate = false;
    }
    void TearDown() override {
        States_WaitForPendingSaves();
        saveStateAppSeams = {};
        app = nullptr;
    }

    // The host's zip tools, which the archive checks below run; without them the test
    // fails with one line and returns.
    static bool ZipToolsPresent() {
        return HostTools::Require("zip") && HostTools::Require("unzip");
    }

    std::string SlotFile() { return Utf8(SaveStateSlotPath(CurrentSaveSlot)); }

    void SaveSlot() {
        States_SaveSlot();
        States_WaitForPendingSaves();
    }

    // The machine as the stream sees it (memory images, BIOS check, sections).
    static std::vector<u8> Snapshot() {
        VmStateBuffer buffer;
        SaveStateWriter writer(buffer);
        writer.FreezeMemoryImages();
        writer.BiosCheck().FreezeSections();
        return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + writer.Position());
    }

    // Loads the archive; the executor's error text, empty on success.
    wxString Load(const std::string& path) {
        record.errors.clear();
        LoadStateFromArchive(wxString::FromUTF8(path.c_str()));
        return record.errors.empty() ? wxString() : record.errors.back();
    }

    // The saved slot unpacked into a folder of its own.
    std::string Unpacked() {
        const std::string out = dir / "unpacked";
        const HostTools::Result r =
            HostTools::Run("unzip -q -o '" + SlotFile() + "' -d '" + out + "'");
        EXPECT_EQ(0, r.status) << r.output;
        return out;
    }

    // Zips the files of `folder` (in the given order) into `archive` with the host's zip.
    static void Repack(const std::string& folder, const std::vector<std::string>& names,
                       const std::string& archive) {
        RemoveIfThere(archive);
        std::string cmd = "zip -q -X -j '" + archive + "'";
        for (const std::string& name : names)
            cmd += " '" + folder + "/" + name + "'";
        const HostTools::Result r = HostTools::Run(cmd);
        ASSERT_EQ(0, r.status) << r.output;
    }
};

const std::vector<std::string> MemberOrder = {"ORLIX Savestate Version.id",
                                              "ORLIX Internal Structures.dat",
                                              "eeMemory.bin",
                                              "iopMemory.bin",
                                              "eeHwRegs.bin",
                                              "iopHwRegs.bin",
                                              "Scratchpad.bin",
                                              "vu0Memory.bin",
                                              "vu1Memory.bin",
                                              "vu0MicroMem.bin",
                                              "vu1MicroMem.bin"};

// unzip -lv rows: method and name of each member, in archive order.
std::vector<std::pair<std::string, std::string>> ListMembers(const std::string& archive) {
    const HostTools::Result r = HostTools::Run("unzip -lv '" + archive + "'");
    EXPECT_EQ(0, r.status) << r.output;
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string length, method, size, ratio, date, time, crc, name;
        if (!(fields >> length >> method >> size >> ratio >> date >> time >> crc)) continue;
        if (length.find_first_not_of("0123456789") != std::string::npos || crc.size() != 8)
            continue;
        std::getline(fields, name);
        rows.push_back({method, name.substr(name.find_first_not_of(' '))});
    }
    return rows;
}

TEST_F(StatesTest, ArchiveHoldsTheMembersInOrderAndPassesTheHostTools) {
    if (!ZipToolsPresent()) return;
    SaveSlot();
    EXPECT_TRUE(record.errors.empty()) << Utf8(record.errors.front());
    EXPECT_EQ((std::vector<wxString>{L"VM_Download", L"VM_ZipToDisk"}), record.events);
    EXPECT_EQ(1, record.pauses);
    EXPECT_EQ(1, record.resumes);
    EXPECT_FALSE(wxFileExists(SaveStateSlotPath(3) + L".tmp"));

    const auto rows = ListMembers(SlotFile());
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row.second);
    // No plugin is loaded, so no plugin member is written.
    EXPECT_EQ(MemberOrder, names);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ("Stored", rows[0].first);

    const HostTools::Result test = HostTools::Run("unzip -t '" + SlotFile() + "'");
    EXPECT_EQ(0, test.status) << test.output;
    const HostTools::Result version =
        HostTools::Run("unzip -p '" + SlotFile() + "' 'ORLIX Savestate Version.id' | od -An -tx1");
    EXPECT_EQ(" 00 00 01 9a\n", version.output);
    const HostTools::Result ram =
        HostTools::Run("unzip -p '" + SlotFile() + "' eeMemory.bin | wc -c");
    EXPECT_EQ("33554432\n", ram.output);
}

TEST_F(StatesTest, LoadRestoresTheSavedMachine) {
    const std::vector<u8> saved = Snapshot();
    SaveSlot();
    Machine::Get().Scramble(22);
    ASSERT_FALSE(saved == Snapshot());
    record.events.clear();
    States_LoadSlot();
    EXPECT_TRUE(record.errors.empty()) << Utf8(record.errors.front());
    EXPECT_EQ(std::vector<wxString>{L"VM_UnzipFromDisk"}, record.events);
    EXPECT_TRUE(saved == Snapshot());
    EXPECT_EQ(2, record.resumes);
}

TEST_F(StatesTest, ArchiveRepackedWithUpperCaseNamesAndDeflatedVersionLoads) {
    if (!ZipToolsPresent()) return;
    const std::vector<u8> saved = Snapshot();
    SaveSlot();
    const std::string folder = Unpacked();
    std::vector<std::string> upper;
    for (const std::string& name : MemberOrder) {
        std::string big = name;
        for (char& c : big)
            c = char(std::toupper(u8(c)));
        ASSERT_EQ(
            0,
            HostTools::Run("mv '" + folder + "/" + name + "' '" + folder + "/" + big + "'").status);
        upper.push_back(big);
    }
    // Members in another order, written by the host's zip; the version entry is added
    // deflated (zip itself stores a file that does not shrink).
    std::reverse(upper.begin(), upper.end());
    const std::string version = upper.back();
    upper.pop_back();
    const std::string archive = dir / "repacked.jzq";
    Repack(folder, upper, archive);
    const HostTools::Result added =
        HostTools::Run("python3 -c \"import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'a', "
                       "zipfile.ZIP_DEFLATED).write(sys.argv[2], sys.argv[3])\" '" +
                       archive + "' '" + folder + "/" + version + "' '" + version + "'");
    ASSERT_EQ(0, added.status) << added.output;
    const auto rows = ListMembers(archive);
    ASSERT_EQ(MemberOrder.size(), rows.size());
    EXPECT_EQ("ORLIX SAVESTATE VERSION.ID", rows.back().second);
    EXPECT_EQ("Defl:N", rows.back().first);

    Machine::Get().Scramble(23);
    EXPECT_EQ(wxString(), Load(archive));
    EXPECT_TRUE(saved == Snapshot());
}

TEST_F(StatesTest, VersionsAreCheckedWithTheirMessages) {
    if (!ZipToolsPresent()) return;
    SaveSlot();
    const std::string folder = Unpacked();
    struct Case {
        u32 version;
        const wchar_t* diag; // null: loads
        const wchar_t* user;
    } const cases[] = {
        {0x9A010001,
         L"Savestate uses an unknown (future?!) savestate version.\n(ORLIX ver=9a010000, state "
         L"ver=9a010001)",
         L"Cannot load this savestate. The state is an unsupported version, likely created by a "
         L"newer edition of ORLIX."},
        {0x99FF0000,
         L"Savestate uses an unsupported or unknown savestate version.\n(ORLIX ver=9a010000, state "
         L"ver=99ff0000)",
         L"Cannot load this savestate.  The state is from an incompatible edition of ORLIX that is "
         L"either newer than this version, or is no longer supported."},
        {0x9A010000, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ASSERT_TRUE(HostTools::WriteFile(folder + "/" + MemberOrder[0], &c.version, 4));
        const std::string archive = dir / "version.jzq";
        Repack(folder, MemberOrder, archive);
        record.resets = 0;
        const wxString error = Load(archive);
        EXPECT_EQ(wxString(c.diag ? c.diag : L""), error);
        if (c.user) {
            EXPECT_EQ(wxString(c.user), Last(record.userTexts));
        }
        // A version refused leaves the machine untouched: nothing to reset.
        EXPECT_EQ(0, record.resets);
    }
}

TEST_F(StatesTest, MissingAndShortMembersAndForeignFiles) {
    if (!ZipToolsPresent()) return;
    SaveSlot();
    const std::string folder = Unpacked();
    const std::string archive = dir / "damaged.jzq";
    auto without = [&](std::vector<std::string> skip) {
        std::vector<std::string> names;
        for (const std::string& name : MemberOrder)
            if (std::find(skip.begin(), skip.end(), name) == skip.end()) names.push_back(name);
        Repack(folder, names, archive);
    };

    without({"ORLIX Savestate Version.id"});
    EXPECT_EQ(L"Savestate file does not contain 'ORLIX Savestate Version.id'", Load(archive));
    EXPECT_EQ(L"This file is not a valid ORLIX savestate.  See the logfile for details.",
              Last(record.userTexts));
    without({"ORLIX Internal Structures.dat"});
    EXPECT_EQ(L"Savestate file does not contain 'ORLIX Internal Structures.dat'", Load(archive));

    {
        without({"eeMemory.bin", "vu0Memory.bin"});
        CapturedConsole log;
        EXPECT_EQ(L"Savestate cannot be loaded: some required components were not found or are "
                  L"incomplete.",
                  Load(archive));
        EXPECT_EQ((std::vector<wxString>{L" ... not found 'eeMemory.bin'!",
                                         L" ... not found 'vu0Memory.bin'!"}),
                  log.Lines());
        EXPECT_EQ(Color_Red, log.Entries()[0].color);
    }
    {
        // A memory member shorter than its memory loads as far as it goes.
        ASSERT_EQ(0, HostTools::Run("truncate -s 100 '" + folder + "/vu1Memory.bin'").status);
        without({});
        CapturedConsole log;
        EXPECT_EQ(wxString(), Load(archive));
        EXPECT_TRUE(log.Contains(
            L" 'vu1Memory.bin' is incomplete (expected 0x4000 bytes, loading only 0x64 bytes)"));
    }

    const std::string text = dir / "notes.txt";
    ASSERT_TRUE(HostTools::WriteFile(text, "not a zip", 9));
    EXPECT_EQ(L"Savestate file is not a valid gzip archive.", Load(text));
    EXPECT_EQ(L"Cannot open file for reading.", Load(dir / "missing.jzq"));
}

// The structures member's size comes from the archive: one that no machine's structures
// reach is refused before a buffer of that size is taken.
TEST_F(StatesTest, StructuresMemberOfAnImpossibleSizeIsRefusedBeforeItIsRead) {
    if (!ZipToolsPresent()) return;
    SaveSlot();
    const std::string folder = Unpacked();
    const std::string archive = dir / "huge.jzq";
    Repack(folder, MemberOrder, archive);
    // zip stores small members as they are: the declared sizes of the structures member, in
    // its local header and in the directory, claim 700 MB.
    const HostTools::Result patched = HostTools::Run(
        "python3 -c \"import struct, sys, zipfile\n"
        "path = sys.argv[1]; name = 'ORLIX Internal Structures.dat'\n"
        "data = bytearray(open(path, 'rb').read())\n"
        "info = zipfile.ZipFile(path).getinfo(name)\n"
        "struct.pack_into('<II', data, info.header_offset + 18, 0x2C000000, 0x2C000000)\n"
        "at = data.find(b'PK\\x01\\x02' + data[info.header_offset + 4:info.header_offset + 6])\n"
        "while data[at + 46:at + 46 + len(name)] != name.encode(): at = data.find(b'PK\\x01\\x02', "
        "at + 4)\n"
        "struct.pack_into('<II', data, at + 20, 0x2C000000, 0x2C000000)\n"
        "open(path, 'wb').write(data)\" '" +
        archive + "'");
    ASSERT_EQ(0, patched.status) << patched.output;
    EXPECT_EQ(L"Savestate member 'ORLIX Internal Structures.dat' has an impossible size.",
              Load(archive));
    EXPECT_EQ(1, record.resets);
}

// A load that fails after the machine was touched asks for a reset before it reports,
// so that a later resume cannot run a half-loaded machine.
TEST_F(StatesTest, FailurePartWayRequestsAResetAndDoesNotResume) {
    if (!ZipToolsPresent()) return;
    SaveSlot();
    const std::string folder = Unpacked();
    ASSERT_EQ(0, HostTools::Run("truncate -s 300 '" + folder + "/" + MemberOrder[1] + "'").status);
    const std::string archive = dir / "half.jzq";
    Repack(folder, MemberOrder, archive);
    record.resumes = 0;
    EXPECT_NE(wxString(), Load(archive));
    EXPECT_EQ(1, record.resets);
    EXPECT_EQ(0, record.resumes);
    // The user is told which file failed, not which buffer inside the program.
    EXPECT_EQ(wxString::FromUTF8(archive.c_str()), Last(record.streams));
    EXPECT_FALSE(Last(record.diagnostics).Contains(L"StateBuffer_UnzipFromDisk"))
        << Last(record.diagnostics);
}

TEST_F(StatesTest, SlotNamesStayInsideTheSavestatesFolder) {
    struct Case {
        const wchar_t* serial;
        const wchar_t* file;
    } const cases[] = {
        {L"ABCD-12345", L"ABCD-12345 (0A1B2C3D).03.jzq"},
        {L"SLUS_200.62", L"SLUS_200.62 (0A1B2C3D).03.jzq"},
        {L"", L"BIOS (0A1B2C3D).03.jzq"},
        {L"../../x", L"_._.._x (0A1B2C3D).03.jzq"},
        {L"/etc/passwd", L"_etc_passwd (0A1B2C3D).03.jzq"},
        {L".hidden", L"_hidden (0A1B2C3D).03.jzq"},
        {L"a\\b c", L"a_b_c (0A1B2C3D).03.jzq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.serial));
        DiscSerial = c.serial;
        const wxFileName path(SaveStateSlotPath(3));
        EXPECT_EQ(wxString(c.file), path.GetFullName());
        EXPECT_EQ(record.folder, path.GetPath());
    }
    DiscSerial = L"../../x";
    SaveSlot();
    EXPECT_TRUE(wxFileExists(record.folder + L"/_._.._x (0A1B2C3D).03.jzq"));
}

TEST_F(StatesTest, BackupOnAndOff) {
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup);
        const std::string slot = SlotFile();
        ASSERT_TRUE(HostTools::WriteFile(slot, "old slot", 8));
        RemoveIfThere(slot + ".backup");
        EmuConfig.BackupSavestate = backup;
        CapturedConsole log;
        SaveSlot();
        EXPECT_EQ(backup, log.Contains(L"Backing up existing state in slot 3."));
        std::vector<unsigned char> bytes;
        EXPECT_EQ(backup, HostTools::ReadFile(slot + ".backup", bytes));
        if (backup) {
            EXPECT_EQ("old slot", std::string(bytes.begin(), bytes.end()));
        }
        ASSERT_TRUE(HostTools::ReadFile(slot, bytes));
        EXPECT_GT(bytes.size(), 8u);
    }
}

TEST_F(StatesTest, FailedDownloadLeavesTheOldSlotByteForByte) {
    SaveSlot();
    std::vector<unsigned char> before, after;
    ASSERT_TRUE(HostTools::ReadFile(SlotFile(), before));
    record.active = false;
    record.errors.clear();
    record.menus.clear();
    SaveSlot();
    // The savestate menus come back after a failed download too.
    EXPECT_EQ((std::vector<bool>{false, true}), record.menus);
    ASSERT_FALSE(record.errors.empty());
    EXPECT_EQ(L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!",
              record.errors.front());
    EXPECT_EQ(L"There is no active virtual machine state to download or save.",
              record.userTexts.front());
    ASSERT_TRUE(HostTools::ReadFile(SlotFile(), after));
    EXPECT_TRUE(before == after);
    EXPECT_FALSE(wxFileExists(SaveStateSlotPath(3) + L".tmp"));
}

// Connected to a core thread that has no machine yet: nothing is paused, nothing saved.
TEST_F(StatesTest, CoreThreadWithoutAMachineRefusesTheDownload) {
    SysCoreThread core;
    StatesConnectCoreThread(&core);
    saveStateAppSeams.SetStateMenus = nullptr;
    SaveSlot();
    StatesConnectCoreThread(nullptr);
    ASSERT_FALSE(record.errors.empty());
    EXPECT_EQ(L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!",
              record.errors.front());
    EXPECT_FALSE(wxFileExists(SaveStateSlotPath(3)));
    EXPECT_EQ(nullptr, saveStateAppSeams.PauseCore);
}

TEST_F(StatesTest, EmptySlotPostsNothing) {
    CapturedConsole log;
    States_LoadSlot();
    EXPECT_TRUE(record.events.empty());
    EXPECT_TRUE(log.Contains(L"Savestate slot 3 is empty."));
}

TEST_F(StatesTest, WithoutAnExecutorNothingRuns) {
    saveStateAppSeams.PostEvent = nullptr;
    States_SaveSlot();
    States_WaitForPendingSaves();
    EXPECT_FALSE(wxFileExists(SaveStateSlotPath(3)));
}

// A writer that ends hands itself to the main thread, which deletes it and counts its
// pending save off at once: an exit waiting for pending saves must not wait for the next
// save to reap it.
TEST_F(StatesTest, FinishedWriterIsDeletedOnTheMainThreadAndItsSaveCountedOff) {
    static std::mutex lock;
    static std::condition_variable handedOver;
    static std::vector<Threading::kxThread*> toDelete;
    static std::atomic<int> pendingSaves;
    pendingSaves = 0;
    saveStateAppSeams.OnSaveThreadStarted = [] { ++pendingSaves; };
    saveStateAppSeams.OnSaveThreadFinished = [] { --pendingSaves; };
    saveStateAppSeams.DeleteThreadLater = [](Threading::kxThread* thread) {
        std::lock_guard<std::mutex> locked(lock);
        toDelete.push_back(thread);
        handedOver.notify_all();
    };
    States_SaveSlot();

    // The test thread stands in for the main thread: it takes what was handed over.
    Threading::kxThread* writer = nullptr;
    {
        std::unique_lock<std::mutex> locked(lock);
        ASSERT_TRUE(handedOver.wait_for(locked, std::chrono::seconds(60), [] {
            return !toDelete.empty();
        })) << "the finished writer was never handed to the main thread";
        ASSERT_EQ(1u, toDelete.size());
        writer = toDelete.back();
        toDelete.clear();
    }
    delete writer;
    EXPECT_EQ(0, pendingSaves.load());
    EXPECT_TRUE(wxFileExists(SaveStateSlotPath(CurrentSaveSlot)));
    EXPECT_FALSE(wxFileExists(SaveStateSlotPath(CurrentSaveSlot) + L".tmp"));
}

// The shared tool check names the missing tool in one fatal line, and passes a present one.
TEST(HostToolsTest, AMissingToolFailsWithOneLineNamingIt) {
    EXPECT_FATAL_FAILURE(HostTools::Require("orlix-no-such-tool"),
                         "The host tool 'orlix-no-such-tool' is not installed");
    EXPECT_TRUE(HostTools::Require("sh"));
}

} // namespace
