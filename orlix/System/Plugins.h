#pragma once

// The plugin manager: seven kinds of device (GS, PAD, SPU2, CDVD, USB, FW, DEV9) come from
// shared libraries the user chooses. SysCorePlugins loads and binds them by the export
// lists of PluginApi.h, initialises, opens, closes and shuts them down in the kind table's
// order (closing, shutting down and unloading in reverse), hands them the settings and log
// folders and the key events, and saves and restores their states. The built-in
// memory-card component (FileMcdComponentApi) is driven beside them through its function
// table.
//
// Thread use: loading on the executor thread; opening and closing on the core thread (the
// GS on the GS ring thread); `lock` guards the records and their flags.

#include "PluginApi.h"
#include "Utilities/Dependencies.h"
#include "Utilities/Threading.h"

#include <wx/string.h>

#include <atomic>
#include <memory>
#include <vector>

class InputStreamWrapper;
class OutputStreamWrapper;
class StateFreezeBase;

// --------------------------------------------------------------------------------------
//  Kinds
// --------------------------------------------------------------------------------------
enum PluginsEnum_t {
    PluginId_GS = 0,
    PluginId_PAD,
    PluginId_SPU2,
    PluginId_CDVD,
    PluginId_USB,
    PluginId_FW,
    PluginId_DEV9,
    PluginId_Count,

    // The built-in memory-card component, reported under this id in errors.
    PluginId_Mcd = 8,
};

struct PluginKindInfo {
    const char* shortname; // null in the row that ends the table
    PluginsEnum_t id;
    u32 typeBit;
    int version; // the API version in bits 16-23 of VOXAgetLibVersion2
};

// The seven kinds in load order, the empty row (index 7), then the memory-card row (index 8).
extern const PluginKindInfo PluginKinds[PluginId_Mcd + 1];

// --------------------------------------------------------------------------------------
//  Entry points the devices call: the bound export, its default, or null (optional ones)
// --------------------------------------------------------------------------------------
#define VOXA_DECLARE_ENTRY_POINT(name, ret, params, args) extern name##Fn name;
VOXA_ALL_KIND_ENTRIES(VOXA_DECLARE_ENTRY_POINT, VOXA_DECLARE_ENTRY_POINT, VOXA_DECLARE_ENTRY_POINT,
                      VOXA_DECLARE_ENTRY_POINT)
#undef VOXA_DECLARE_ENTRY_POINT

// A disc source: the ISO reader, "no disc" and the CDVD plugin share this table.
struct CdvdSourceApi {
    CDVDcloseFn close;
    CDVDopenFn open;
    CDVDreadTrackFn readTrack;
    CDVDgetBufferFn getBuffer;
    CDVDreadSubQFn readSubQ;
    CDVDgetTNFn getTN;
    CDVDgetTDFn getTD;
    CDVDgetTOCFn getTOC;
    CDVDgetDiskTypeFn getDiskType;
    CDVDgetTrayStatusFn getTrayStatus;
    CDVDctrlTrayOpenFn ctrlTrayOpen;
    CDVDctrlTrayCloseFn ctrlTrayClose;
    CDVDnewDiskCBFn newDiskCB;
    CDVDreadSectorFn readSector;
    CDVDgetBuffer2Fn getBuffer2;
    CDVDgetDualInfoFn getDualInfo;
};

// The CDVD plugin's table, filled when the CDVD plugin is bound.
extern CdvdSourceApi CdvdPluginApi;
// The active disc source, chosen by the disc access layer (CdvdAccess.h); the CDVD defaults
// read through it and report failure while it is null.
extern const CdvdSourceApi* CdvdActiveSource;
// The byte size of the last track read's mode (2352, 2340, 2328 or 2048): set by the access
// layer's track reads and by the CDVDreadSector default, copied out by CDVDgetBuffer2's.
extern s32 cdvdLastReadBlockSize;

// --------------------------------------------------------------------------------------
//  Defaults that do more than return (bound when the plugin lacks the export)
// --------------------------------------------------------------------------------------
namespace PluginDefaults {
void VOXA_CALLBACK GSgifTransfer(const u32* mem, u32 units);
void VOXA_CALLBACK GSprintf(s32 timeout, const char* fmt, ...);
void VOXA_CALLBACK GSgetTitleInfo2(char* dest, size_t length);
void VOXA_CALLBACK SPU2reset();
s32 VOXA_CALLBACK CDVDreadSector(u8* buffer, u32 lsn, s32 mode);
s32 VOXA_CALLBACK CDVDgetBuffer2(u8* buffer);
s32 VOXA_CALLBACK CDVDgetDualInfo(s32* dualType, u32* layer1Start);

// Forgets units the GSgifTransfer default has staged (a new GS plugin is bound).
void ResetGifStaging();
} // namespace PluginDefaults

// The GS ring buffer: 0x80000 units of 16 bytes. No packet is larger.
static const u32 GsRingUnits = 0x80000;

// --------------------------------------------------------------------------------------
//  The memory-card component (built by its own unit)
// --------------------------------------------------------------------------------------
// What a card's size query reports.
struct McdSizeInfo {
    u16 pageSize;        // data bytes per page
    u16 eraseBlockPages; // pages per erase block
    u32 pageCount;
};

// The component object begins with its 29-slot entry table; slots 2-14 and 21-28 are empty.
struct McdComponentBase {
    void (*OpenCards)(McdComponentBase* self, u32 unused);
    void (*CloseCards)(McdComponentBase* self);
    void* emptySlots2to14[13];
    bool (*HasCard)(McdComponentBase* self, u32 port, u32 slot);
    void (*QuerySize)(McdComponentBase* self, u32 port, u32 slot, McdSizeInfo* out);
    bool (*ReadCard)(McdComponentBase* self, u32 port, u32 slot, u8* dest, u32 offset, int size);
    bool (*WriteCard)(McdComponentBase* self, u32 port, u32 slot, const u8* src, u32 offset,
                      int size);
    bool (*EraseCardBlock)(McdComponentBase* self, u32 port, u32 slot, u32 offset);
    u64 (*CardChecksum)(McdComponentBase* self, u32 port, u32 slot);
    void* emptySlots21to28[8];
};

// The component's function table. The manager uses Create (kind 8) and Destroy only.
struct McdComponentApi {
    const char* (*GetName)();
    const void* (*GetVersion)();
    bool (*IsKind)(u32 kind);
    McdComponentBase* (*Create)(u32 kind);
    void (*Destroy)(McdComponentBase* component); // null is accepted
    void (*Unused5)();
    void (*Unused6)();
};

// The current component: made at plugin initialisation, destroyed at plugin shut-down.
extern McdComponentBase* CurrentMcdComponent;

// --------------------------------------------------------------------------------------
//  SysCorePlugins
// --------------------------------------------------------------------------------------
class PluginRecord;

class SysCorePlugins {
    DeclareNoncopyableObject(SysCorePlugins);

public:
    SysCorePlugins();
    virtual ~SysCorePlugins();

    // One configured file name per plugin id.
    virtual void Load(const wxString (&fileNames)[PluginId_Count]);
    virtual void LoadPlugin(PluginsEnum_t pid, const wxString& fileName);
    virtual void UnloadPlugin(PluginsEnum_t pid);
    virtual void Unload();

    virtual void InitPlugin(PluginsEnum_t pid);
    // False when no plugin was left to initialise.
    virtual bool Init();
    virtual bool Shutdown();
    virtual void ShutdownPlugin(PluginsEnum_t pid);

    virtual void OpenPlugin(PluginsEnum_t pid);
    virtual void Open();
    virtual void Close();
    virtual void ClosePlugin(PluginsEnum_t pid);

    virtual bool IsOpen(PluginsEnum_t pid) const;
    virtual bool IsInitialized(PluginsEnum_t pid) const;
    virtual bool IsLoaded(PluginsEnum_t pid) const;

    virtual s32 GetFreezeSize(PluginsEnum_t pid);
    virtual void FreezeToStream(PluginsEnum_t pid, OutputStreamWrapper& dest);
    virtual void FreezeToMemory(PluginsEnum_t pid, u8* dest);
    virtual void ThawFromStream(PluginsEnum_t pid, InputStreamWrapper& src);
    virtual void FreezeSection(PluginsEnum_t pid, StateFreezeBase& state);
    virtual bool CallFreeze(PluginsEnum_t pid, int mode, PluginFreezeData* data);

    virtual bool BroadcastKeyEvent(const PluginKeyEvent& ev);
    // The PAD's poll of its input (PADupdate(0)) and its queued key events, for the threads
    // that poll it at each vsync while another thread may close, reload or unload it. Each
    // runs only while the PAD is open and never beside its open, close or unload: when the
    // manager is busy on another thread it does nothing (false, no keys) and the next vsync
    // polls again.
    bool UpdatePad();
    std::vector<PluginKeyEvent> TakePadKeyEvents();
    virtual void Configure(PluginsEnum_t pid);
    virtual void SetSettingsDir(const wxString& folder);
    virtual void SetLogDir(const wxString& folder);
    virtual void PushSettingsFolder();
    virtual void PushLogFolder();

    virtual bool HasOpenPlugin() const;
    virtual bool HasClosedPlugin() const;
    virtual bool HasInitializedPlugin() const;
    virtual bool HasUninitializedPlugin() const;
    virtual bool HasUnloadedPlugin() const;
    virtual bool HasLoadedPlugin() const;

    virtual bool OpenGs();
    virtual bool OpenCdvd();
    virtual bool OpenPad();
    virtual bool OpenSpu2();
    virtual bool OpenDev9();
    virtual bool OpenUsb();
    virtual bool OpenFw();
    virtual bool OpenMcd();

    virtual void CloseGs();
    virtual void CloseCdvd();
    virtual void ClosePad();
    virtual void CloseSpu2();
    virtual void CloseDev9();
    virtual void CloseUsb();
    virtual void CloseFw();
    virtual void CloseMcd();

    bool AllLoaded() const;
    bool HasAnyInitialized() const;
    wxString GetName(PluginsEnum_t pid) const;
    wxString GetVersionString(PluginsEnum_t pid) const;
    void CallPluginClose(PluginsEnum_t pid);

    // The memory-card component's operations; each does nothing (false, 0) without the
    // component or the operation.
    bool McdIsPresent(u32 port, u32 slot);
    void McdGetSizeInfo(u32 port, u32 slot, McdSizeInfo& info);
    bool McdRead(u32 port, u32 slot, u8* dest, u32 offset, int size);
    bool McdSave(u32 port, u32 slot, const u8* src, u32 offset, int size);
    bool McdEraseBlock(u32 port, u32 slot, u32 offset);
    u64 McdGetCRC(u32 port, u32 slot);

    const wxString& GetSettingsFolder() const { return settingsFolder; }
    const wxString& GetLogFolder() const { return logFolder; }

protected:
    wxString settingsFolder;
    wxString logFolder;
    mutable Threading::RecursiveMutex lock;
    std::atomic<u32> mcdOpen{0};
    std::unique_ptr<PluginRecord> records[PluginId_Count];

private:
    // The plugin's reported state size; 0 when the query fails.
    s32 QueryFreezeSize(PluginsEnum_t pid);
    bool GsHasOpen2() const;
    void WaitForRingGsOpen();
};

// The process's plugin manager, which the core thread drives: the one installed by the
// application, else a plain manager of this layer's own.
SysCorePlugins& GetCorePlugins();
// Makes `manager` the process's plugin manager; called during static initialisation, before
// any plugin is loaded, and the manager must outlive every use.
void SysInstallCorePlugins(SysCorePlugins& manager);
