// Savestate archives: members, the download, zip and load steps, the writer thread and
// the slots.

#include "States.h"

#include "Config.h"
#include "EeReset.h"
#include "HwRegs.h"
#include "IopMem.h"
#include "Memory.h"
#include "MemoryTypes.h"
#include "Plugins.h"
#include "SysCoreThread.h"
#include "SysCpuProviders.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"
#include "Utilities/StreamWrappers.h"

#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cstring>

// Saves the whole emulated machine into a zip archive and loads it back, in steps that run as
// executor events. A save posts two events that share one StateMemberList: the first pauses the
// core and copies its state into the list, the second opens a temporary archive, stores the
// version word and starts a thread that compresses the records and renames the file. The second
// needs the first to have completed, since it writes nothing from a list not marked as downloaded.
// A load walks the archive and checks version and required members before it pauses the core and
// overwrites memory. SaveArchiveMutex keeps loads and running writer threads apart; writersLock
// guards only the list of writers.
const wxChar* const SavestateVersionMemberName = L"ORLIX Savestate Version.id";
const wxChar* const SavestateInternalMemberName = L"ORLIX Internal Structures.dat";

// Starts with null entries. The code here tests an entry before calling it, so the steps also work
// with no application or core thread connected.
SaveStateAppSeams saveStateAppSeams = {};
std::atomic<s32> SaveLoadPending{0};
int CurrentSaveSlot = 0;
Threading::Mutex SaveArchiveMutex;

// Upper limit of one write by the writer thread, and so of the work done between two of its
// cancellation points.
static const size_t WriterChunkBytes = 409600;
// Well above the largest "Internal Structures" member a machine writes.
static const wxFileOffset StructuresMemberMaxBytes = 0x100000;
// Memory images are read through a bounce buffer: a read system call straight into a
// write-protected guest page would fail with EFAULT instead of faulting.
static const size_t ReadBounceBytes = 0x10000;

using Threading::ScopedMutexLock;

namespace {

// A sleep at a cancellation point of the calling thread (when it is a kxThread).
void YieldAtCancelPoint(int ms) {
    if (Threading::kxThread* thread = Threading::CurrentThread())
        thread->CancelableSleep(ms);
    else
        Threading::Sleep(ms);
}

// Does nothing on a thread that is not a kxThread, as there is no thread object to ask.
void TestCancelHere() {
    if (Threading::kxThread* thread = Threading::CurrentThread()) thread->TestCancel();
}

void DevelLog(const wxString& text) {
    if (IsDevelLogEnabled()) DiagConsole.WriteLine(text);
}

// Pauses the core thread for the scope's life, resuming it only when it was running.
class StatesPauseScope {
public:
    // With no PauseCore entry the && stops early and m_paused stays false, so the destructor
    // resumes nothing.
    StatesPauseScope() : m_paused(saveStateAppSeams.PauseCore && saveStateAppSeams.PauseCore()) {}
    // Also runs when an exception leaves the scope, so a failed download does not leave a running
    // machine stopped.
    ~StatesPauseScope() {
        if (m_paused && saveStateAppSeams.ResumeCore) saveStateAppSeams.ResumeCore();
    }
    // A copy would resume the core a second time from its own destructor.
    StatesPauseScope(const StatesPauseScope&) = delete;
    StatesPauseScope& operator=(const StatesPauseScope&) = delete;

private:
    bool m_paused;
};

void SetStateMenus(bool enabled) {
    if (saveStateAppSeams.SetStateMenus) saveStateAppSeams.SetStateMenus(enabled);
}

// Gives up ownership of ev on both paths, so the caller must not touch the event afterwards.
void Post(SysExecEvent* ev, void (*post)(SysExecEvent*)) {
    if (post)
        post(ev);
    else
        delete ev;
}

} // namespace

namespace {
// The lambdas below reach the core through this variable because they must convert to plain
// function pointers, which rules out captures. They use it without a null test, so their seams may
// only be set while it points to a core.
SysCoreThread* statesCore = nullptr;
}

void StatesConnectCoreThread(SysCoreThread* core) {
    statesCore = core;
    if (!core) {
        saveStateAppSeams.HasActiveMachine = nullptr;
        saveStateAppSeams.PauseCore = nullptr;
        saveStateAppSeams.ResumeCore = nullptr;
        saveStateAppSeams.RequestReset = nullptr;
        return;
    }
    saveStateAppSeams.HasActiveMachine = [] { return statesCore->HasActiveMachine(); };
    // Only a running machine is paused, so that only it is resumed afterwards.
    saveStateAppSeams.PauseCore = [] {
        if (statesCore->GetMode() < ThreadMode_Opened) return false;
        statesCore->Pause();
        return true;
    };
    saveStateAppSeams.ResumeCore = [] { statesCore->Resume(); };
    saveStateAppSeams.RequestReset = [] { statesCore->RequestReset(); };
}

// --------------------------------------------------------------------------------------
//  Members
// --------------------------------------------------------------------------------------

void MemoryImageMember::WriteTo(StateFreezeBase& dest) {
    u8* data = GetDataPtr();
    const u32 size = GetDataSize();
    if (data) {
        dest.FreezeBytes(data, int(size));
        return;
    }
    // Zeros of the full size keep the member present. A record of size 0 would be skipped by the
    // writer thread, and a later load would refuse the archive, because memory images are required
    // members.
    std::vector<u8> zeros(size);
    dest.FreezeBytes(zeros.data(), int(size));
}

void MemoryImageMember::ReadFrom(InputStreamWrapper& src) {
    const u32 expected = GetDataSize();
    const wxFileOffset length = src.Length();
    // A negative length, meaning unknown, counts as nothing available, and a longer member is cut
    // to the size of the image. With 0x4000 bytes expected, a length of 0x3000 loads 0x3000 after
    // a warning and leaves the last 0x1000 bytes of memory unchanged; a length of 0x5000 loads
    // 0x4000 without one.
    const u32 available = length < 0 ? 0 : u32(std::min<wxFileOffset>(length, expected));
    if (available < expected)
        MainConsole.WriteLineColored(
            Color_Yellow,
            wxString::Format(L" '%s' is incomplete (expected 0x%x bytes, loading only 0x%x bytes)",
                             GetName(), expected, available));
    u8* data = GetDataPtr();
    // No larger than the image needs, and never zero-sized even when nothing is available. An
    // image of 0x18000 bytes passes through in two steps, 0x10000 and then 0x8000.
    std::vector<u8> bounce(std::min<size_t>(ReadBounceBytes, std::max<u32>(available, 1)));
    for (u32 done = 0; done < available;) {
        const u32 step = std::min<u32>(available - done, u32(bounce.size()));
        src.Read(bounce.data(), step);
        // Without memory behind the member the bytes are still read from the stream and then
        // dropped.
        if (data) std::memcpy(data + done, bounce.data(), step);
        done += step;
    }
}

wxString PluginStateMember::GetName() const {
    // The same name is recorded by a save and searched for by a load. If a shortname changed, the
    // member in existing archives would no longer match and, being optional, would be left out of
    // the load without an error.
    return wxString::Format(L"Plugin %s.dat", wxString::FromUTF8(PluginKinds[m_kind].shortname));
}

void PluginStateMember::WriteTo(StateFreezeBase& dest) {
    SysCorePlugins& plugins = GetCorePlugins();
    const s32 size = plugins.GetFreezeSize(PluginsEnum_t(m_kind));
    // A plugin without state leaves the stream position where it was, so its record gets size 0
    // and no entry in the archive.
    if (size <= 0) return;
    // The plugin writes through a raw pointer, outside the stream's own checks, so the space has
    // to be ensured first: a writing stream grows its buffer, any other must still have size bytes
    // left. The pointer is taken only after that.
    if (dest.IsWriting())
        dest.GetBuffer().MakeRoomFor(dest.Position() + size);
    else if (size > dest.Remaining())
        dest.ThrowLoadError(L"Savestate data ends inside a plugin block.");
    plugins.FreezeToMemory(PluginsEnum_t(m_kind), dest.GetBuffer().GetPtr(u32(dest.Position())));
    // The stream did not see the plugin's write and has to be told its size; StatesDownload works
    // out each record's size from the stream position.
    dest.CommitBlock(size);
}

void PluginStateMember::ReadFrom(InputStreamWrapper& src) {
    GetCorePlugins().ThawFromStream(PluginsEnum_t(m_kind), src);
}

namespace {

// Holds a function instead of an address, so the memory is looked up at each use and not when the
// table is initialised.
struct MemoryImageRow {
    const wxChar* name;
    u8* (*data)();
    u32 size;
};

u8* EeArea(u32 offset) {
    return EeMemArea(offset);
}

// Main RAM must stay the first row: MemoryImageRowMember recognises it by comparing with row 0 to
// know when compiled code has to be dropped. The row order also fixes the member indexes and the
// order of records in a save, while a load finds entries by name.
const MemoryImageRow MemoryImageRows[] = {
    {L"eeMemory.bin", [] { return EeArea(EeMemOffset::MainRam); }, EeMemSize::MainRam},
    {L"iopMemory.bin", [] { return GuestMemory.iopMem; }, IopMainRamSize},
    {L"eeHwRegs.bin", [] { return reinterpret_cast<u8*>(&eeHwRegs); }, StateMemorySize::EeHwRegs},
    {L"iopHwRegs.bin", [] { return IopHwRegBlock; }, StateMemorySize::IopHwRegs},
    {L"Scratchpad.bin", [] { return EeArea(EeMemOffset::Scratch); }, EeMemSize::Scratch},
    {L"vu0Memory.bin", [] { return vuRegs[0].DataMem; }, StateMemorySize::Vu0Data},
    {L"vu1Memory.bin", [] { return vuRegs[1].DataMem; }, StateMemorySize::Vu1Data},
    {L"vu0MicroMem.bin", [] { return vuRegs[0].MicroMem; }, StateMemorySize::Vu0Micro},
    {L"vu1MicroMem.bin", [] { return vuRegs[1].MicroMem; }, StateMemorySize::Vu1Micro},
};
const int MemoryImageCount = int(sizeof(MemoryImageRows) / sizeof(MemoryImageRows[0]));
// The constant sizes the entry array in FoundEntries and bounds the loops over the members, so a
// new row has to change it as well: 9 + 7 = 16.
static_assert(sizeof(MemoryImageRows) / sizeof(MemoryImageRows[0]) + PluginId_Count ==
                  StateArchiveMemberCount,
              "nine memory images and seven plugin kinds");

class MemoryImageRowMember : public MemoryImageMember {
public:
    explicit MemoryImageRowMember(const MemoryImageRow& row) : m_row(row) {}
    wxString GetName() const override { return m_row.name; }
    u8* GetDataPtr() const override { return m_row.data(); }
    u32 GetDataSize() const override { return m_row.size; }

    void ReadFrom(InputStreamWrapper& src) override {
        // Compiled code built from the old main memory must not outlive it.
        if (m_row.data == MemoryImageRows[0].data) SysResetExecutionCaches();
        MemoryImageMember::ReadFrom(src);
    }

private:
    // Refers into the static MemoryImageRows table, so no lifetime has to be managed here.
    const MemoryImageRow& m_row;
};

} // namespace

StateArchiveMember& StateArchiveMembers(int index) {
    // Built once, on the first call, with the images first and the plugin kinds after them: index
    // 0 is main RAM and index 9 is plugin kind 0.
    static const std::vector<std::unique_ptr<StateArchiveMember>> table = [] {
        std::vector<std::unique_ptr<StateArchiveMember>> members;
        for (const MemoryImageRow& row : MemoryImageRows)
            members.emplace_back(new MemoryImageRowMember(row));
        for (int kind = 0; kind < PluginId_Count; ++kind)
            members.emplace_back(new PluginStateMember(kind));
        return members;
    }();
    // The checked access throws std::out_of_range for a bad index. A negative one is covered too,
    // since the cast turns it into a huge unsigned value.
    return *table.at(size_t(index));
}

// --------------------------------------------------------------------------------------
//  Download
// --------------------------------------------------------------------------------------

void StatesDownload(StateMemberList& list) {
    // The save disabled the savestate menus; they come back however the download ends,
    // or a failed one would leave them disabled for good.
    struct MenusBack {
        ~MenusBack() { SetStateMenus(true); }
    } menusBack;
    // Declared after menusBack, so it is destroyed before it: the core resumes first, then the
    // menus come back.
    StatesPauseScope paused;
    if (!saveStateAppSeams.HasActiveMachine || !saveStateAppSeams.HasActiveMachine())
        throw Exception::RuntimeError()
            .SetDiagMsg(L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!")
            .SetUserMsg(L"There is no active virtual machine state to download or save.");

    // Cleared before anything can fail while copying, so a download that throws halfway leaves a
    // list that StatesZipToDisk refuses.
    list.downloaded = false;
    list.records.clear();
    SaveStateWriter writer(list.data);
    s32 start = writer.Position();
    // ReadMachine makes the same two calls in the same order on this record; a change on one side
    // has to be made on the other.
    writer.BiosCheck().FreezeSections();
    list.records.push_back(
        {SavestateInternalMemberName, u32(start), u32(writer.Position() - start)});
    for (int i = 0; i < StateArchiveMemberCount; ++i) {
        StateArchiveMember& member = StateArchiveMembers(i);
        start = writer.Position();
        member.WriteTo(writer);
        // Records hold offsets, not pointers, so they stay right even if the buffer is reallocated
        // for later members. A member that starts at 1000 and leaves the stream at 1600 is
        // recorded as start 1000, size 600.
        list.records.push_back({member.GetName(), u32(start), u32(writer.Position() - start)});
    }
    list.downloaded = true;
}

// --------------------------------------------------------------------------------------
//  Zip and the writer thread
// --------------------------------------------------------------------------------------

namespace {

Threading::Mutex writersLock;
// Owns each writer until it is reaped, taken by TakeWriter or swapped out by
// States_WaitForPendingSaves. Whoever removes a writer becomes responsible for deleting it.
std::vector<std::unique_ptr<ArchiveWriterThread>> writers;

// Deletes the writers that have ended; their stored errors are logged.
void ReapFinishedWriters() {
    ScopedMutexLock locked(writersLock);
    for (auto it = writers.begin(); it != writers.end();) {
        if ((*it)->IsRunning()) {
            ++it;
            continue;
        }
        try {
            (*it)->RethrowException();
        } catch (Exception::BaseException& ex) {
            MainConsole.WriteError(ex.FormatDiagnosticMessage());
        }
        // Erasing deletes the thread object and yields the next position, so the iterator is not
        // advanced on this path.
        it = writers.erase(it);
    }
}

// Takes the writer out of the list, or null when a wait for all writers holds it already.
ArchiveWriterThread* TakeWriter(ArchiveWriterThread* writer) {
    ScopedMutexLock locked(writersLock);
    for (auto it = writers.begin(); it != writers.end(); ++it) {
        if (it->get() != writer) continue;
        // Ownership is dropped before the erase. Otherwise the erase would delete the thread
        // object in the middle of its own clean-up.
        it->release();
        writers.erase(it);
        return writer;
    }
    // Tells the clean-up not to hand the thread over, because the waiting function owns it and a
    // second deletion would follow.
    return nullptr;
}

// Rethrowing is how the stored error is reached. Catching it again right here lets the writer's
// destructor call this without such an error escaping from it.
void LogStoredError(Threading::kxThread& thread) {
    try {
        thread.RethrowException();
    } catch (Exception::BaseException& ex) {
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
    }
}

} // namespace

void States_WaitForPendingSaves() {
    std::vector<std::unique_ptr<ArchiveWriterThread>> taken;
    {
        ScopedMutexLock locked(writersLock);
        // The writers are moved out and the lock is let go before blocking on them. A writer takes
        // writersLock in its clean-up, so waiting for it with the lock held would deadlock.
        taken.swap(writers);
    }
    std::unique_ptr<Exception::BaseException> first;
    for (auto& writer : taken) {
        try {
            writer->Block();
            writer->RethrowException();
        } catch (Exception::BaseException& ex) {
            // Keeps a clone, as the caught object ends with this handler, and carries on, so one
            // failed writer does not keep the others from being waited for. Errors after the first
            // are dropped.
            if (!first) first.reset(ex.Clone());
        }
    }
    // Deletes the writers before the error leaves this function, so their destructors have already
    // counted off their pending saves.
    taken.clear();
    if (first) first->Rethrow();
}

void StatesZipToDisk(const std::shared_ptr<StateMemberList>& list, const wxString& path) {
    // A failed download leaves a list without the machine's structures: it must not
    // replace a good slot file, so nothing is written at all.
    if (!list || !list->downloaded) {
        MainConsole.WriteWarning(
            L"The machine state was not downloaded; the savestate was not written.");
        return;
    }
    ReapFinishedWriters();

    const wxString tempName = path + L".tmp";
    std::unique_ptr<wxFFileOutputStream> file(new wxFFileOutputStream(tempName));
    if (!file->IsOk()) throw Exception::CannotCreateStream(tempName);

    YieldAtCancelPoint(4);

    // The pointer form of wxZipOutputStream owns the stream below it, hence the release() of the
    // file.
    std::unique_ptr<OutputStreamWrapper> output(
        new OutputStreamWrapper(tempName, new wxZipOutputStream(file.release())));
    auto* zip = static_cast<wxZipOutputStream*>(output->GetStream());

    // PutNextEntry takes ownership of the entry, so it is not deleted here. Being the first entry,
    // it is met first by WalkEntries, which can refuse a wrong version before it looks at the
    // rest.
    wxZipEntry* versionEntry = new wxZipEntry(SavestateVersionMemberName, wxDateTime::Now());
    versionEntry->SetMethod(wxZIP_METHOD_STORE);
    if (!zip->PutNextEntry(versionEntry)) throw Exception::BadStream(tempName);
    const u32 version = SaveStateVersion;
    output->Write(&version, sizeof(version));
    zip->CloseEntry();

    auto* writer = new SaveStateArchiveThread(list, output.release(), path);
    {
        // The writer is listed before it starts. If it ended before being listed, TakeWriter would
        // not find it and its clean-up would not hand it over for deletion.
        ScopedMutexLock locked(writersLock);
        writers.emplace_back(writer);
    }
    writer->Start();
}

// Takes ownership of output and shares the list, so the copied state stays alive after the zip
// event is gone.
ArchiveWriterThread::ArchiveWriterThread(std::shared_ptr<StateMemberList> list,
                                         OutputStreamWrapper* output, const wxString& finalPath)
    : m_output(output), m_list(std::move(list)), m_finalPath(finalPath) {}

ArchiveWriterThread::~ArchiveWriterThread() {
    try {
        // Asks a writer that is still running to stop. The Block below must come before the
        // members are destroyed, because the thread reads m_list and writes to m_output while it
        // works.
        Cancel(false);
    }
    DESTRUCTOR_CATCHALL
    // A writer deleted by the main thread right after its clean-up handed it over may still
    // be letting go of its lock; its error, if it stored one, is logged here instead.
    LogStoredError(*this);
    try {
        Block();
    }
    DESTRUCTOR_CATCHALL
    LogStoredError(*this);
    // Counts off only what RunTask counted on; a writer that ended before registering must not
    // lower the count.
    if (m_pendingRegistered && saveStateAppSeams.OnSaveThreadFinished)
        saveStateAppSeams.OnSaveThreadFinished();
}

void ArchiveWriterThread::OnStartInThread() {
    kxThread::OnStartInThread();
    // A writer waits here while another one runs or a load is reading, so archives are written one
    // at a time.
    SaveArchiveMutex.AcquireWithoutYield();
    // Set only once the mutex is held, so the clean-up never releases a mutex this thread did not
    // get.
    m_holdsArchiveMutex = true;
}

void ArchiveWriterThread::OnCleanupInThread() {
    if (m_holdsArchiveMutex) {
        m_holdsArchiveMutex = false;
        SaveArchiveMutex.Release();
    }
    kxThread::OnCleanupInThread();
    // Deleted on the main thread as soon as it ends: left for the next zip step, its pending
    // save would stay counted and hold up the application's exit.
    if (saveStateAppSeams.DeleteThreadLater)
        if (ArchiveWriterThread* self = TakeWriter(this)) saveStateAppSeams.DeleteThreadLater(self);
    // The members are still there after the hand-over, because the destructor blocks until this
    // thread has ended. The stream and this thread's share of the copied state are let go here and
    // need not wait for the deletion.
    m_output.reset();
    m_list.reset();
}

void ArchiveWriterThread::RunTask() {
    if (!m_list) return;
    if (saveStateAppSeams.OnSaveThreadStarted) saveStateAppSeams.OnSaveThreadStarted();
    // Set before the first cancellation point of the task, so a writer cancelled from here on is
    // still counted off by its destructor.
    m_pendingRegistered = true;
    CancelableSleep(3);

    // The cast holds because StatesZipToDisk wraps a wxZipOutputStream; whoever creates a writer
    // has to pass a wrapper around that type.
    auto* zip = static_cast<wxZipOutputStream*>(m_output->GetStream());
    const wxString& tempName = m_output->GetStreamName();
    for (const StateMemberRecord& record : m_list->records) {
        // Leaves plugins without state out of the archive. A load accepts that, since plugin
        // members are not required.
        if (record.size == 0) continue;
        if (!zip->PutNextEntry(record.name, wxDateTime::Now()))
            throw Exception::BadStream(tempName);
        const u8* data = m_list->data.GetPtr(record.start);
        for (u32 done = 0; done < record.size;) {
            // A record of 1,000,000 bytes goes out as 409600, 409600 and 180800 bytes, with a
            // sleep after each piece that lets other threads run and a cancel take effect.
            const u32 step = u32(std::min<size_t>(record.size - done, WriterChunkBytes));
            m_output->Write(data + done, step);
            done += step;
            CancelableSleep(2);
        }
        if (!zip->CloseEntry()) throw Exception::BadStream(tempName);
    }
    // Closing writes the zip directory at the end of the archive; without it the file would be
    // incomplete.
    if (!zip->Close()) throw Exception::BadStream(tempName);
    // Closed before the rename, because some platforms refuse to move a file that is still open.
    m_output->Close();

    // Reached only when every write and close succeeded, so an error or a cancel before this
    // leaves the slot file as it was. The last argument allows an existing file to be replaced.
    if (!wxRenameFile(tempName, m_finalPath, true))
        throw Exception::BadStream(m_finalPath)
            .SetDiagMsg(
                L"Failed to move or copy the temporary archive to the destination filename.")
            .SetUserMsg(L"The savestate was not properly saved. The temporary file was created "
                        L"successfully but could not be moved to its final resting place.");
    MainConsole.WriteLine(wxString(L"(gzipThread) Data saved to disk without error."));
}

// --------------------------------------------------------------------------------------
//  Load
// --------------------------------------------------------------------------------------

void CheckArchiveVersion(InputStreamWrapper& src, const wxString& path) {
    u32 stored = 0;
    src.Read(&stored, sizeof(stored));
    // The whole word must not exceed the current version, and the upper 16 bits must be equal to
    // it. If the current version were 0x00120005, a stored 0x00120003 would load, 0x00120006 would
    // be refused here as newer, and 0x00110005 would be refused below for its different upper
    // half.
    if (stored > SaveStateVersion)
        throw Exception::SaveStateLoadError(path)
            .SetDiagMsg(
                wxString::Format(L"Savestate uses an unknown (future?!) savestate version.\n"
                                 L"(ORLIX ver=%x, state ver=%x)",
                                 SaveStateVersion, stored))
            .SetUserMsg(L"Cannot load this savestate. The state is an unsupported version, likely "
                        L"created by a newer edition of ORLIX.");
    if ((stored >> 16) != (SaveStateVersion >> 16))
        throw Exception::SaveStateLoadError(path)
            .SetDiagMsg(wxString::Format(L"Savestate uses an unsupported or unknown savestate "
                                         L"version.\n(ORLIX ver=%x, state ver=%x)",
                                         SaveStateVersion, stored))
            .SetUserMsg(L"Cannot load this savestate.  The state is from an incompatible edition "
                        L"of ORLIX that is either newer than this version, or is no longer "
                        L"supported.");
}

namespace {

[[noreturn]] void ThrowMissingMember(const wxString& path, const wxChar* member) {
    throw Exception::SaveStateLoadError(path)
        .SetDiagMsg(wxString::Format(L"Savestate file does not contain '%s'", member))
        .SetUserMsg(L"This file is not a valid ORLIX savestate.  See the logfile for details.");
}

// The entries of an archive that the load uses, found by name without regard to case.
struct FoundEntries {
    // A null pointer means that the archive has no such entry. The array uses the same indexes as
    // StateArchiveMembers. When a name occurs twice, the later entry replaces the earlier one.
    std::unique_ptr<wxZipEntry> internal;
    std::unique_ptr<wxZipEntry> members[StateArchiveMemberCount];
    bool version = false;
};

void WalkEntries(wxZipInputStream& zip, InputStreamWrapper& reader, const wxString& path,
                 FoundEntries& found) {
    bool anyEntry = false;
    for (;;) {
        TestCancelHere();
        std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
        if (!entry) break;
        anyEntry = true;
        const wxString name = entry->GetName(wxPATH_UNIX);
        if (name.CmpNoCase(SavestateVersionMemberName) == 0) {
            DevelLog(wxString::Format(L" ... found '%s'", SavestateVersionMemberName));
            // The word can be read at once because GetNextEntry has also opened the entry. The
            // other entries are only remembered here and opened again by ReadMachine, so no
            // machine state changes during the walk.
            CheckArchiveVersion(reader, path);
            found.version = true;
        } else if (name.CmpNoCase(SavestateInternalMemberName) == 0) {
            found.internal = std::move(entry);
        } else {
            // An entry that matches no member is ignored and freed at the end of this round.
            for (int i = 0; i < StateArchiveMemberCount; ++i) {
                const wxString memberName = StateArchiveMembers(i).GetName();
                if (name.CmpNoCase(memberName) != 0) continue;
                DevelLog(wxString::Format(L" ... found '%s'", memberName));
                found.members[i] = std::move(entry);
                break;
            }
        }
    }
    // A file that is not a zip archive gives no entries, which is how it is told apart from an
    // archive that merely lacks some members.
    if (!anyEntry)
        throw Exception::SaveStateLoadError(path)
            .SetDiagMsg(L"Savestate file is not a valid gzip archive.")
            .SetUserMsg(L"This savestate cannot be loaded because it is not a valid gzip archive.  "
                        L"It may have been created by an older unsupported version of ORLIX, or "
                        L"it may be corrupted.");
}

// Opens an entry; an entry whose data cannot be reached is a damaged savestate.
void OpenEntry(wxZipInputStream& zip, wxZipEntry& entry, const wxString& path) {
    // Goes back to an entry that the walk has already passed, which needs a source that can seek,
    // such as the file stream used here.
    if (!zip.OpenEntry(entry))
        throw Exception::SaveStateLoadError(path).SetDiagMsg(
            wxString::Format(L"Savestate member '%s' cannot be read.", entry.GetName()));
}

void ReadMachine(wxZipInputStream& zip, InputStreamWrapper& reader, const wxString& path,
                 FoundEntries& found) {
    for (int i = 0; i < StateArchiveMemberCount; ++i) {
        // Only optional members can be absent at this point, as the caller has already refused an
        // archive without a required one. A plugin whose entry is absent is not thawed.
        if (!found.members[i]) continue;
        TestCancelHere();
        OpenEntry(zip, *found.members[i], path);
        StateArchiveMembers(i).ReadFrom(reader);
    }

    // The caller must have checked that this entry exists. It is loaded after the memory images
    // and plugins, although a save writes it before them.
    OpenEntry(zip, *found.internal, path);
    const wxFileOffset size = found.internal->GetSize();
    // The declared size comes from the archive and the buffer is taken before a byte is
    // read: a size no machine's structures reach (about 140 KB of fixed blocks, two VIF
    // buffers of 4 KB and a PATH1 queue of 64 KB) is a damaged archive, not an allocation.
    if (size < 0 || size > StructuresMemberMaxBytes)
        throw Exception::SaveStateLoadError(path).SetDiagMsg(wxString::Format(
            L"Savestate member '%s' has an impossible size.", SavestateInternalMemberName));
    // The size limit above also makes the cast to int lossless.
    VmStateBuffer buffer(int(size), L"StateBuffer_UnzipFromDisk");
    reader.Read(buffer.GetPtr(), size_t(size));
    SaveStateReader state(buffer);
    try {
        state.BiosCheck().FreezeSections();
    } catch (Exception::SaveStateLoadError& ex) {
        // The stream knows only its buffer; the user needs the archive that failed.
        ex.SetStreamName(path);
        throw;
    }
}

} // namespace

void StatesUnzipFromDisk(const wxString& path) {
    // Held until the function returns, so no writer thread can move a new archive onto the path
    // while this one is being read.
    ScopedMutexLock archiveLock(SaveArchiveMutex);
    // The toolkit's own error reports about a damaged file are replaced by ours.
    wxLogNull quiet;

    wxFFileInputStream* file = new wxFFileInputStream(path);
    if (!file->IsOk()) {
        delete file;
        throw Exception::CannotCreateStream(path).SetDiagMsg(L"Cannot open file for reading.");
    }
    // From here on the zip stream owns the file stream, which is why only the failure path above
    // deletes it by hand.
    auto* zip = new wxZipInputStream(file);
    InputStreamWrapper reader(path, zip);

    FoundEntries found;
    try {
        WalkEntries(*zip, reader, path, found);
    } catch (Exception::EndOfStream& ex) {
        throw Exception::SaveStateLoadError(path).SetDiagMsg(ex.FormatDiagnosticMessage());
    }
    // Up to the pause below the archive is only read, so refusing it here leaves the current
    // machine untouched.
    if (!found.version) ThrowMissingMember(path, SavestateVersionMemberName);
    if (!found.internal) ThrowMissingMember(path, SavestateInternalMemberName);

    int missing = 0;
    for (int i = 0; i < StateArchiveMemberCount; ++i) {
        if (found.members[i] || !StateArchiveMembers(i).IsRequired()) continue;
        MainConsole.WriteLineColored(
            Color_Red, wxString::Format(L" ... not found '%s'!", StateArchiveMembers(i).GetName()));
        // Counted instead of thrown at once, so that the log names every missing component and not
        // just the first.
        ++missing;
    }
    if (missing)
        throw Exception::SaveStateLoadError(path)
            .SetDiagMsg(L"Savestate cannot be loaded: some required components were not found or "
                        L"are incomplete.")
            .SetUserMsg(L"This savestate cannot be loaded due to missing critical components.  See "
                        L"the log file for details.");

    if (saveStateAppSeams.PauseCore) saveStateAppSeams.PauseCore();
    SysResetExecutionCaches();
    try {
        // Two levels are needed: an exception thrown from a handler is not seen by the other
        // handlers of the same try. The inner one turns a truncated archive into a load error, and
        // the outer one then requests the reset for that error as for any other.
        try {
            ReadMachine(*zip, reader, path, found);
        } catch (Exception::EndOfStream& ex) {
            throw Exception::SaveStateLoadError(path).SetDiagMsg(ex.FormatDiagnosticMessage());
        }
    } catch (...) {
        // The machine is half loaded: it must be reset, never resumed as it stands.
        if (saveStateAppSeams.RequestReset) saveStateAppSeams.RequestReset();
        throw;
    }
    if (saveStateAppSeams.ResumeCore) saveStateAppSeams.ResumeCore();
}

// --------------------------------------------------------------------------------------
//  Slots
// --------------------------------------------------------------------------------------

wxString SaveStateSlotSerial(const wxString& serial) {
    if (serial.empty()) return L"BIOS";
    // The serial comes from the disc: a crafted one must not lead the slot file, its backup
    // or its temporary file out of the savestates folder.
    wxString safe;
    for (wxUniChar c : serial) {
        // The path "../A:1" becomes ".._A_1" in this loop, and the leading dot is replaced
        // afterwards, giving "_._A_1".
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        safe += keep ? c : wxUniChar('_');
    }
    // Index 0 exists, because an empty serial has returned above and each character adds exactly
    // one to the result.
    if (safe[0] == '.') safe[0] = '_';
    return safe;
}

wxString SaveStateSlotPath(int slot) {
    if (!saveStateAppSeams.GetSavestatesFolder)
        throw Exception::RuntimeError().SetDiagMsg(L"Savestates: no savestates folder is set.");
    // The serial GAME-001 with ElfCrc 0x1A2B and slot 3 gives "GAME-001 (00001A2B).03.jzq".
    const wxString name =
        wxString::Format(L"%s (%08X).%02d.jzq", SaveStateSlotSerial(DiscSerial), ElfCrc, slot);
    return wxFileName(saveStateAppSeams.GetSavestatesFolder(), name).GetFullPath();
}

void SaveStateToArchive(const wxString& path) {
    SetStateMenus(false);
    // Shared by both events below. The download has to be posted first, because the zip step looks
    // at what it left in the list.
    auto list = std::make_shared<StateMemberList>();
    Post(new SysExecEvent_DownloadState(list), saveStateAppSeams.PostEvent);
    Post(new ZipToDiskEvent(list, path), saveStateAppSeams.PostEvent);
}

void LoadStateFromArchive(const wxString& path) {
    if (saveStateAppSeams.DisableMachineMenus) saveStateAppSeams.DisableMachineMenus();
    Post(new UnzipFromDiskEvent(path), saveStateAppSeams.PostEvent);
}

void States_SaveSlot() {
    // Read once, so the path and the messages refer to the same slot even if the selection changes
    // meanwhile.
    const int slot = CurrentSaveSlot;
    const wxString path = SaveStateSlotPath(slot);
    if (wxFileExists(path) && EmuConfig.BackupSavestate) {
        MainConsole.WriteLineColored(
            Color_StrongGreen, wxString::Format(L"Backing up existing state in slot %d.", slot));
        // A copy, not a move: the slot file stays in place until the new archive is renamed onto
        // it. An older backup is overwritten.
        wxCopyFile(path, path + L".backup", true);
    }
    MainConsole.WriteLineColored(Color_StrongGreen,
                                 wxString::Format(L"Saving savestate to slot %d...", slot));
    MainConsole.WriteLineColored(Color_StrongGreen, wxString::Format(L"filename: %s", path));
    SaveStateToArchive(path);
}

void States_LoadSlot() {
    const int slot = CurrentSaveSlot;
    const wxString path = SaveStateSlotPath(slot);
    // Checked before LoadStateFromArchive, so choosing an empty slot neither disables the machine
    // menus nor posts a load.
    if (!wxFileExists(path)) {
        MainConsole.WriteWarning(wxString::Format(L"Savestate slot %d is empty.", slot));
        return;
    }
    MainConsole.WriteLineColored(Color_StrongGreen,
                                 wxString::Format(L"Loading savestate from slot %d...", slot));
    MainConsole.WriteLineColored(Color_StrongGreen, wxString::Format(L"filename: %s", path));
    LoadStateFromArchive(path);
}
