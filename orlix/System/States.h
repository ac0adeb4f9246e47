#pragma once

// Savestate archives and the ten slots. A savestate on disk is a zip archive: the version
// word, the BIOS check and tagged sections of the savestate stream, one member per memory
// image and one per plugin with state. Saving stops the machine only while its state is
// copied to memory (download); a writer thread then compresses the copy into "<path>.tmp"
// and moves it onto the slot file, so an interrupted save leaves the previous file in place.
// Loading reads the archive on the executor thread while the core thread is paused.
//
// Thread use: the slot commands and the steps run as executor events; the writer thread
// holds SaveArchiveMutex from its start to its end and a load takes it first.

#include "SaveState.h"
#include "SysExecEvent.h"

#include "Utilities/Threading.h"

#include <atomic>
#include <memory>
#include <vector>

class InputStreamWrapper;
class OutputStreamWrapper;

// --------------------------------------------------------------------------------------
//  What the steps need of the core thread, the executor and the application
// --------------------------------------------------------------------------------------

// The first four are filled by StatesConnectCoreThread (part of SysConnectMachine), the rest by
// the application; a null entry skips its step.
struct SaveStateAppSeams {
    // SysCoreThread::HasActiveMachine. Null: no core thread, hence no machine to save.
    bool (*HasActiveMachine)();
    // Pauses the core thread (blocking); true when it was running and is now paused.
    // Null: no core thread runs, nothing to pause.
    bool (*PauseCore)();
    // Resumes the core thread (AppCoreThread::Resume).
    void (*ResumeCore)();
    // Asks for a machine reset, so that a half-loaded machine is never resumed.
    void (*RequestReset)();
    // kxEvtQueue::PostEvent / PostIdleEvent: the executor takes ownership. Null: no
    // executor; the event is deleted unrun.
    void (*PostEvent)(SysExecEvent* ev);
    void (*PostIdleEvent)(SysExecEvent* ev);
    // Menu state (the application runs these on the main thread).
    void (*SetStateMenus)(bool enabled); // MenuState_SetStateMenus
    void (*DisableMachineMenus)();       // MenuState_DisableAll
    // The application's pending-save count (OrlixApp::OnSaveThreadStarted / Finished).
    void (*OnSaveThreadStarted)();
    void (*OnSaveThreadFinished)();
    // wxAppWithHelpers::DeleteThreadLater: called by a writer thread's clean-up, hands the
    // thread object to the main thread, which deletes it (its destructor waits for the
    // thread's last step and counts the pending save off). Null: no application; finished
    // writers are deleted at the next zip step or by States_WaitForPendingSaves.
    void (*DeleteThreadLater)(Threading::kxThread* thread);
    // The savestates folder of the application settings.
    wxString (*GetSavestatesFolder)();
};
extern SaveStateAppSeams saveStateAppSeams;

class SysCoreThread;
// Points HasActiveMachine, PauseCore, ResumeCore and RequestReset at the core thread (the
// application's); null clears them. The executor, menu, pending-save and folder entries
// belong to the application layer and are left as they are.
void StatesConnectCoreThread(SysCoreThread* core);

// --------------------------------------------------------------------------------------
//  Archive members
// --------------------------------------------------------------------------------------

extern const wxChar* const SavestateVersionMemberName;  // "ORLIX Savestate Version.id"
extern const wxChar* const SavestateInternalMemberName; // "ORLIX Internal Structures.dat"

class StateArchiveMember {
public:
    virtual ~StateArchiveMember() = default;
    virtual wxString GetName() const = 0;
    // Loads from a stream positioned at the member's data; its Length is the member's size.
    virtual void ReadFrom(InputStreamWrapper& src) = 0;
    virtual void WriteTo(StateFreezeBase& dest) = 0;
    virtual bool IsRequired() const = 0;
};

class MemoryImageMember : public StateArchiveMember {
public:
    // Null when the unit holding the memory is not built: written as zeros, read past.
    virtual u8* GetDataPtr() const = 0;
    virtual u32 GetDataSize() const = 0;

    void ReadFrom(InputStreamWrapper& src) override;
    void WriteTo(StateFreezeBase& dest) override;
    bool IsRequired() const override { return true; }
};

class PluginStateMember : public StateArchiveMember {
public:
    explicit PluginStateMember(int kind) : m_kind(kind) {}
    int GetPluginKind() const { return m_kind; }

    wxString GetName() const override;
    void ReadFrom(InputStreamWrapper& src) override;
    void WriteTo(StateFreezeBase& dest) override;
    bool IsRequired() const override { return false; }

private:
    int m_kind;
};

// The 16 members in archive order: nine memory images, then the seven plugin kinds.
static const int StateArchiveMemberCount = 16;
StateArchiveMember& StateArchiveMembers(int index);

struct StateMemberRecord {
    wxString name;
    u32 start;
    u32 size;
};

// The downloaded state: the records of its members and the bytes they point into. Shared
// by the download and zip steps and the writer thread.
struct StateMemberList {
    std::vector<StateMemberRecord> records;
    VmStateBuffer data{L"Zippable Savestate"};
    // Set by a download that completed: only such a list may replace a slot file.
    bool downloaded = false;
};

// --------------------------------------------------------------------------------------
//  Steps and events
// --------------------------------------------------------------------------------------

// The download step: the machine (paused) copied into the list.
void StatesDownload(StateMemberList& list);
// The zip step: "<path>.tmp", the version member, then the writer thread.
void StatesZipToDisk(const std::shared_ptr<StateMemberList>& list, const wxString& path);
// The load step.
void StatesUnzipFromDisk(const wxString& path);
// Reads the version word; throws Exception::SaveStateLoadError naming `path` when the
// state comes from a future or an incompatible version.
void CheckArchiveVersion(InputStreamWrapper& src, const wxString& path);

class SysExecEvent_DownloadState : public SysExecEvent {
public:
    explicit SysExecEvent_DownloadState(std::shared_ptr<StateMemberList> list)
        : m_list(std::move(list)) {}
    SysExecEvent* Clone() const override { return new SysExecEvent_DownloadState(*this); }
    wxString GetEventName() const override { return L"VM_Download"; }

protected:
    void Invoke() override { StatesDownload(*m_list); }

private:
    std::shared_ptr<StateMemberList> m_list;
};

class ZipToDiskEvent : public SysExecEvent {
public:
    ZipToDiskEvent(std::shared_ptr<StateMemberList> list, const wxString& path)
        : m_list(std::move(list)), m_path(path) {}
    SysExecEvent* Clone() const override { return new ZipToDiskEvent(*this); }
    wxString GetEventName() const override { return L"VM_ZipToDisk"; }

protected:
    void Invoke() override { StatesZipToDisk(m_list, m_path); }

private:
    std::shared_ptr<StateMemberList> m_list;
    wxString m_path;
};

class UnzipFromDiskEvent : public SysExecEvent {
public:
    explicit UnzipFromDiskEvent(const wxString& path) : m_path(path) {}
    SysExecEvent* Clone() const override { return new UnzipFromDiskEvent(*this); }
    wxString GetEventName() const override { return L"VM_UnzipFromDisk"; }

protected:
    void Invoke() override { StatesUnzipFromDisk(m_path); }

private:
    wxString m_path;
};

extern std::atomic<s32> SaveLoadPending;

class ClearSavingLoadingFlagEvent : public SysExecEvent {
public:
    SysExecEvent* Clone() const override { return new ClearSavingLoadingFlagEvent(*this); }
    wxString GetEventName() const override { return L"ClearSavingLoadingFlag"; }

protected:
    void Invoke() override { SaveLoadPending.exchange(0); }
};

// --------------------------------------------------------------------------------------
//  The writer thread
// --------------------------------------------------------------------------------------

extern Threading::Mutex SaveArchiveMutex;

class ArchiveWriterThread : public Threading::kxThread {
public:
    ArchiveWriterThread(std::shared_ptr<StateMemberList> list, OutputStreamWrapper* output,
                        const wxString& finalPath);
    ~ArchiveWriterThread() override;

protected:
    void OnStartInThread() override;
    void OnCleanupInThread() override;
    void RunTask() override;

    std::unique_ptr<OutputStreamWrapper> m_output;
    std::shared_ptr<StateMemberList> m_list;
    wxString m_finalPath;
    std::atomic<bool> m_pendingRegistered{false};
    bool m_holdsArchiveMutex = false;
};

class SaveStateArchiveThread : public ArchiveWriterThread {
public:
    using ArchiveWriterThread::ArchiveWriterThread;
};

// Waits for every writer thread started so far and not yet handed to the main thread, and
// deletes it; re-throws the first error one of them stored. Finished writers are also
// deleted at the next zip step.
void States_WaitForPendingSaves();

// --------------------------------------------------------------------------------------
//  Slots
// --------------------------------------------------------------------------------------

static const int SaveStateSlotCount = 10;
extern int CurrentSaveSlot;

// "<serial> (<ElfCrc>).<slot>.jzq" in the savestates folder; "BIOS" stands for an empty
// serial. Throws Exception::RuntimeError when no savestates folder is known.
wxString SaveStateSlotPath(int slot);
// The disc serial as it may appear in a file name.
wxString SaveStateSlotSerial(const wxString& serial);

void SaveStateToArchive(const wxString& path);
void LoadStateFromArchive(const wxString& path);
void States_SaveSlot();
void States_LoadSlot();
