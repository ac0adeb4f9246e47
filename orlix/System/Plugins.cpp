// The plugin manager: binding plugin libraries, their lifecycle in the kind table's order,
// the folders and key events handed to them, and their savestate blocks.

#include "Plugins.h"

#include "CdvdAccess.h"
#include "CdvdBootInfo.h"
#include "IopDma.h"
#include "McdFile.h"

#include "SaveState.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"
#include "Utilities/ScopedAlloc.h"
#include "Utilities/StreamWrappers.h"
#include "Utilities/StringHelpers.h"

#include "Hw.h"
#include "IopCore.h"
#include "MemoryTypes.h"
#include "Mtgs.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

// Indexed by PluginsEnum_t, so a row's position must equal its enum value. The row without a name
// fills index PluginId_Count, which keeps the memory-card row at PluginId_Mcd. The type bit is the
// argument handed to a library's VOXAgetLibVersion2.
const PluginKindInfo PluginKinds[PluginId_Mcd + 1] = {
    {"GS", PluginId_GS, VOXA_LT_GS, VOXA_GS_VERSION},
    {"PAD", PluginId_PAD, VOXA_LT_PAD, VOXA_PAD_VERSION},
    {"SPU2", PluginId_SPU2, VOXA_LT_SPU2, VOXA_SPU2_VERSION},
    {"CDVD", PluginId_CDVD, VOXA_LT_CDVD, VOXA_CDVD_VERSION},
    {"USB", PluginId_USB, VOXA_LT_USB, VOXA_USB_VERSION},
    {"FW", PluginId_FW, VOXA_LT_FW, VOXA_FW_VERSION},
    {"DEV9", PluginId_DEV9, VOXA_LT_DEV9, VOXA_DEV9_VERSION},
    {nullptr, PluginId_Count, 0, 0},
    {"Mcd", PluginId_Mcd, 0, 0},
};

using Threading::ScopedMutexLock;
// Not one of the loaded libraries: Init creates it when it is null, and Shutdown destroys it and
// sets it back to null. The Mcd methods therefore test it on each call.
McdComponentBase* CurrentMcdComponent = nullptr;

namespace {

const wxChar* tr(const wxChar* text) {
    return LookupTranslation(text);
}

// The result is also the prefix of export names in BindCommon and BindRequired's messages, so
// changing a short name in the table changes which symbols are looked up.
wxString ShortName(PluginsEnum_t pid) {
    return FromUTF8(PluginKinds[pid].shortname);
}

// The forms of "write, indented" used throughout: one tab deeper than the caller's lines.
void WriteIndented(const wxString& text) {
    MainConsole.WithExtraIndent(1).WriteLine(text);
}

const wxChar* const NoPluginData =
    L"Warning: No data for this plugin was found. Plugin status may be unpredictable.";

// The PAD's own init, called through a wrapper that asks for both controller ports.
PADinitFn padInitPlugin = nullptr;
// The argument 3 sets the two lowest bits, one for each port. Without a bound PAD the result is
// -1, which InitPlugin treats as a failed init because it is not zero.
s32 VOXA_CALLBACK PadInitBothPorts() {
    return padInitPlugin ? padInitPlugin(3) : -1;
}

// The GS window's handle variable, passed by address to the open entries.
void* DisplayHandleAddress() {
    // Plugins get the address of the variable and not the handle in it, so what they read is its
    // content at the time of reading.
    return static_cast<void*>(&GsWindowHandle);
}

// ---- binding tables ----

// Defaults of the common entries; null where the entry has none.
namespace CommonDefaults {
// A null default makes the export mandatory: BindCommon throws when the library lacks init, close
// or shutdown.
const PluginCommon_initFn init = nullptr;
const PluginCommon_closeFn close = nullptr;
const PluginCommon_shutdownFn shutdown = nullptr;
void VOXA_CALLBACK keyEvent(PluginKeyEvent*) {}
void VOXA_CALLBACK setSettingsDir(const char*) {}
void VOXA_CALLBACK setLogDir(const char*) {}
// Stands for a plugin without state. The size query answers 0, so FreezeSection stores just the
// size field, and the result 0 counts as success because CallFreeze takes -1 alone as failure.
s32 VOXA_CALLBACK freeze(s32 mode, PluginFreezeData* data) {
    if (mode == FreezeMode_QuerySize && data) data->size = 0;
    return 0;
}
// Zero means passed, so a library without a test export gets through the check in PluginRecord's
// constructor.
s32 VOXA_CALLBACK test() {
    return 0;
}
void VOXA_CALLBACK configure() {}
void VOXA_CALLBACK about() {}
} // namespace CommonDefaults

// The required entries whose default only returns its result type's zero.
namespace TrivialDefaults {
// The entry list takes four row macros: required, trivial, special and optional. This one expands
// to nothing and so drops the three groups that get no function here.
#define VOXA_NO_ROW(name, ret, params, args)
// "return ret();" is also valid when ret is void, so one macro serves entries with and without a
// result.
#define VOXA_TRIVIAL_DEFAULT(name, ret, params, args)                                              \
    ret VOXA_CALLBACK name params {                                                                \
        return ret();                                                                              \
    }
VOXA_ALL_KIND_ENTRIES(VOXA_NO_ROW, VOXA_TRIVIAL_DEFAULT, VOXA_NO_ROW, VOXA_NO_ROW)
#undef VOXA_TRIVIAL_DEFAULT
} // namespace TrivialDefaults

// One kind entry: its export name, the entry point it fills and its default.
struct KindEntry {
    // A null name ends a table; the loops over the tables have no other stop.
    const char* name;
    void* slot; // the entry point (a function pointer object), written with memcpy
    // Used by BindRequired when the export is missing. Null in a required row makes the load fail;
    // optional rows carry null and their slot is then simply empty.
    void* fallback;
    // Decides which pass binds the row: BindRequired or BindOptional.
    bool required;
};

// The macro argument gives both the export name, as text, and the address of the global pointer of
// the same name, so the two cannot drift apart.
#define VOXA_ROW_REQUIRED(name, ret, params, args) {#name, &name, nullptr, true},
#define VOXA_ROW_TRIVIAL(name, ret, params, args)                                                  \
    {#name, &name, reinterpret_cast<void*>(&TrivialDefaults::name), true},
#define VOXA_ROW_SPECIAL(name, ret, params, args)                                                  \
    {#name, &name, reinterpret_cast<void*>(&PluginDefaults::name), true},
#define VOXA_ROW_OPTIONAL(name, ret, params, args) {#name, &name, nullptr, false},
// Expands a kind's list into its rows and then adds the closing row with the null name. The rows
// bring their own commas, so the closing row can follow directly.
#define VOXA_KIND_ROWS(list)                                                                       \
    list(VOXA_ROW_REQUIRED, VOXA_ROW_TRIVIAL, VOXA_ROW_SPECIAL, VOXA_ROW_OPTIONAL) {               \
        nullptr, nullptr, nullptr, false                                                           \
    }

const KindEntry gsEntries[] = {VOXA_KIND_ROWS(VOXA_GS_ENTRIES)};
const KindEntry padEntries[] = {VOXA_KIND_ROWS(VOXA_PAD_ENTRIES)};
const KindEntry spu2Entries[] = {VOXA_KIND_ROWS(VOXA_SPU2_ENTRIES)};
const KindEntry cdvdEntries[] = {VOXA_KIND_ROWS(VOXA_CDVD_ENTRIES)};
const KindEntry usbEntries[] = {VOXA_KIND_ROWS(VOXA_USB_ENTRIES)};
const KindEntry fwEntries[] = {VOXA_KIND_ROWS(VOXA_FW_ENTRIES)};
const KindEntry dev9Entries[] = {VOXA_KIND_ROWS(VOXA_DEV9_ENTRIES)};

// Indexed by plugin id, in the same order as PluginKinds. The memory-card component has no table,
// so an id used here must be below PluginId_Count.
const KindEntry* const kindEntries[PluginId_Count] = {
    gsEntries, padEntries, spu2Entries, cdvdEntries, usbEntries, fwEntries, dev9Entries};

// The slots are function pointers of many different types. Copying the bytes avoids writing them
// through a pointer of the wrong type; it relies on function pointers and void* having one size,
// as dlsym itself does.
void StoreEntry(void* slot, void* function) {
    std::memcpy(slot, &function, sizeof(function));
}

void* LoadEntry(const void* slot) {
    void* function;
    std::memcpy(&function, slot, sizeof(function));
    return function;
}

// A kind's entry points as they stood before a library was bound to them.
struct KindEntryPoints {
    // Stored in table order and without names, so saving and restoring must walk the same table.
    std::vector<void*> entries;
    // CdvdPluginApi holds copies of the CDVD entry points, so restoring the slots alone would
    // leave the new library's functions in it. The same goes for padInitPlugin below.
    CdvdSourceApi cdvdTable;
    PADinitFn padInit;
};

// The two extra values are saved for each kind, which is harmless: RestoreEntryPoints writes them
// back just for the CDVD and the PAD.
KindEntryPoints SaveEntryPoints(PluginsEnum_t pid) {
    KindEntryPoints saved{{}, CdvdPluginApi, padInitPlugin};
    for (const KindEntry* entry = kindEntries[pid]; entry->name; ++entry)
        saved.entries.push_back(LoadEntry(entry->slot));
    return saved;
}

// Must get the same plugin id that the snapshot was taken with, because the vector is read by
// position and its length is not checked.
void RestoreEntryPoints(PluginsEnum_t pid, const KindEntryPoints& saved) {
    size_t index = 0;
    for (const KindEntry* entry = kindEntries[pid]; entry->name; ++entry)
        StoreEntry(entry->slot, saved.entries[index++]);
    if (pid == PluginId_CDVD) CdvdPluginApi = saved.cdvdTable;
    if (pid == PluginId_PAD) padInitPlugin = saved.padInit;
}

// The initialiser is positional, so its order must follow the members of CdvdSourceApi. The table
// receives the pointers' present values; binding an entry point afterwards does not change the
// table.
void FillCdvdPluginTable() {
    CdvdPluginApi =
        CdvdSourceApi{CDVDclose,       CDVDopen,          CDVDreadTrack,    CDVDgetBuffer,
                      CDVDreadSubQ,    CDVDgetTN,         CDVDgetTD,        CDVDgetTOC,
                      CDVDgetDiskType, CDVDgetTrayStatus, CDVDctrlTrayOpen, CDVDctrlTrayClose,
                      CDVDnewDiskCB,   CDVDreadSector,    CDVDgetBuffer2,   CDVDgetDualInfo};
}

} // namespace

// --------------------------------------------------------------------------------------
//  PluginRecord: one loaded library and its common entries
// --------------------------------------------------------------------------------------
struct PluginCommonBindings {
// Turns each common entry into a member of its own function type: the entry init becomes
// "PluginCommon_initFn init;".
#define VOXA_COMMON_MEMBER(name, ret, params, args) PluginCommon_##name##Fn name;
    VOXA_COMMON_ENTRIES(VOXA_COMMON_MEMBER)
#undef VOXA_COMMON_MEMBER
};

// The common entries belong to the record, but the kind's entry points are globals shared by every
// record of that kind. Two records of one kind therefore exist together just during a reload, and
// ownsEntryPoints tells which of them may clear the globals.
class PluginRecord {
    DeclareNoncopyableObject(PluginRecord);

public:
    PluginsEnum_t pluginId;
    // Set once the plugin's init has returned 0 and cleared before its shutdown is called.
    bool initialized = false;
    // Counts as open together with initialized: IsOpen wants both flags, so a plugin that was shut
    // down is not open even if this flag is still set.
    bool opened = false;
    wxString fileName;
    wxString name;
    wxString version;
    PluginCommonBindings bindings = {};
    // The dlopen handle. The constructor either leaves it valid or throws, so the destructor can
    // close it without a test.
    void* library = nullptr;

    PluginRecord(PluginsEnum_t pid, const wxString& file);
    ~PluginRecord();

    // The kind's entry points now belong to a record that replaces this one: destroying
    // this one then leaves them bound.
    void HandOverEntryPoints() { ownsEntryPoints = false; }

private:
    void* Lookup(const char* exportName) const { return dlsym(library, exportName); }
    // Starts an exception that carries the plugin id and the file name; the throwing line adds the
    // messages.
    Exception::PluginLoadError LoadError() const {
        return Exception::PluginLoadError(pluginId).SetStreamName(fileName);
    }
    void BindCommon();
    void BindRequired();
    void BindOptional();
    void ClearEntryPoints();

    // Read by the destructor alone. A construction that fails does not depend on it, because the
    // constructor restores the entry points itself.
    bool ownsEntryPoints = true;
};

// Either leaves a fully bound and tested library or throws with the global entry points as they
// were. The library is opened with RTLD_LOCAL, since each plugin exports the same names, such as
// VOXAgetLibName, and Lookup asks for them by handle.
PluginRecord::PluginRecord(PluginsEnum_t pid, const wxString& file)
    : pluginId(pid), fileName(file) {
    if (file.IsEmpty()) throw Exception::PluginInitError(pid).SetDiagMsg(L"Empty plugin filename");
    if (!wxFileExists(file))
        throw LoadError()
            .SetDiagMsg(L"The configured %s plugin file was not found")
            .SetUserMsg(tr(L"The configured %s plugin file was not found"));

    // An absolute path, so that the loader opens the file checked above rather than a
    // library of that name found on its own search path.
    wxFileName absolute(file);
    absolute.MakeAbsolute();
    // RTLD_NOW: a library with unresolved symbols fails here, not at its first call.
    library = dlopen(absolute.GetFullPath().utf8_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Reading dlerror also clears the message, so it is fetched once and kept before it is
        // tested and logged.
        const char* reason = dlerror();
        if (reason) DiagConsole.WriteLine(FromUTF8(reason));
        throw LoadError()
            .SetDiagMsg(L"The configured %s plugin file is not a valid dynamic library")
            .SetUserMsg(tr(L"The configured %s plugin file is not a valid dynamic library"));
    }

    // From here on the destructor does not run when construction fails: close the library
    // and put back the entry points as they were, which may be those of the record that
    // this one was to replace.
    const KindEntryPoints before = SaveEntryPoints(pid);
    try {
        // These three exports have the same name in each library, without the kind's prefix.
        auto getLibName = reinterpret_cast<VOXAgetLibNameFn>(Lookup("VOXAgetLibName"));
        auto getLibVersion2 = reinterpret_cast<VOXAgetLibVersion2Fn>(Lookup("VOXAgetLibVersion2"));
        auto setEmuVersion = reinterpret_cast<VOXAsetEmuVersionFn>(Lookup("VOXAsetEmuVersion"));
        if (!getLibName || !getLibVersion2)
            throw LoadError()
                .SetDiagMsg(L"%s plugin init failed: Method binding failure on GetLibName or "
                            L"GetLibVersion2.")
                .SetUserMsg(tr(L"The configured %s plugin is not a ORLIX plugin, or is for an "
                               L"older unsupported version of ORLIX."));

        if (setEmuVersion) setEmuVersion("ORLIX", 0x00090700);
        name = FromUTF8(getLibName());
        const u32 word = getLibVersion2(PluginKinds[pid].typeBit);
        // The major number is in bits 8 to 15, the minor in bits 0 to 7 and the last in bits 24 to
        // 31; bits 16 to 23 are not shown. The word 0x05000102 gives "1.2.5".
        version.Printf(L"%d.%d.%d", int((word >> 8) & 0xFF), int(word & 0xFF),
                       int((word >> 24) & 0xFF));

        // The common entries go into this record, the other two passes write the shared globals. A
        // library that lacks a mandatory common entry is thus refused before the kind's entry
        // points are touched.
        BindCommon();
        BindRequired();
        BindOptional();

        // Runs after the binding, since it is one of the bound entries. A refusal here has to undo
        // all of that, which the handler below does.
        const s32 testResult = bindings.test();
        if (testResult != 0)
            throw LoadError()
                .SetDiagMsg(wxString::Format(L"Plugin Test failure, return code: %d", testResult))
                .SetUserMsg(tr(L"The plugin reports that your hardware or software/drivers are not "
                               L"supported."));
    } catch (...) {
        // The pointers are put back before the library is closed, so that none of them is left
        // pointing into unloaded code. The original exception then goes on to the caller.
        RestoreEntryPoints(pid, before);
        dlclose(library);
        throw;
    }
}

PluginRecord::~PluginRecord() {
    // The entry points must not outlive the code they point into.
    if (ownsEntryPoints) ClearEntryPoints();
    // A tail staged for this library must not be sent to the next one. In a reload this runs when
    // the old record goes, before the new library receives packets through the manager.
    if (pluginId == PluginId_GS) PluginDefaults::ResetGifStaging();
    dlclose(library);
}

// The export name is the kind's short name followed by the entry: "USB" and "freeze" give
// "USBfreeze". A found export wins over the default, and an entry with neither is an error.
void PluginRecord::BindCommon() {
    const wxString kind = ShortName(pluginId);
    // The slot and the default have a different function type for each entry, hence the generic
    // parameters. A default is assigned with its real type; an address from dlsym goes through
    // StoreEntry.
    auto bind = [&](const char* entry, auto& slot, auto fallback) {
        const wxString exportName = kind + FromUTF8(entry);
        void* found = Lookup(exportName.utf8_str());
        if (found) {
            StoreEntry(&slot, found);
        } else if (fallback) {
            slot = fallback;
        } else {
            throw LoadError()
                .SetDiagMsg(L"\nMethod binding failure on: " + exportName + L"\n")
                .SetUserMsg(tr(L"Configured plugin is not a ORLIX plugin, or is for an older "
                               L"unsupported version of ORLIX."));
        }
    };
// Calls bind once for each common entry, so an entry added to the list needs a default of the same
// name in CommonDefaults, even if it is null.
#define VOXA_BIND_COMMON(name, ret, params, args) bind(#name, bindings.name, CommonDefaults::name);
    VOXA_COMMON_ENTRIES(VOXA_BIND_COMMON)
#undef VOXA_BIND_COMMON

    if (pluginId == PluginId_PAD) {
        // The PAD's init takes the controller ports; the manager calls it without.
        padInitPlugin = reinterpret_cast<PADinitFn>(reinterpret_cast<void*>(bindings.init));
        // Must follow the copy into padInitPlugin. In the reverse order the wrapper would be saved
        // as the plugin's own init and would call itself without end.
        bindings.init = PadInitBothPorts;
    }
}

// Writes the globals as it goes, so a missing entry in the middle of the table leaves the earlier
// ones already replaced. The constructor's handler puts those back.
void PluginRecord::BindRequired() {
    const wxString kind = ShortName(pluginId);
    for (const KindEntry* entry = kindEntries[pluginId]; entry->name; ++entry) {
        if (!entry->required) continue;
        void* found = Lookup(entry->name);
        // The default steps in just when the export is missing; if the row has none either, the
        // load fails.
        if (!found) found = entry->fallback;
        if (!found)
            throw LoadError()
                .SetDiagMsg(L"\n" + kind + L" plugin init error; Method binding failed: " +
                            FromUTF8(entry->name) + L"\n")
                .SetUserMsg(tr(L"Configured %s plugin is not a valid ORLIX plugin, or is for an "
                               L"older unsupported version of ORLIX."));
        StoreEntry(entry->slot, found);
    }
    // Comes after the loop because the table copies the pointers that the loop has just stored.
    if (pluginId == PluginId_CDVD) FillCdvdPluginTable();
}

// A missing export is stored as null on purpose: during a reload the slot may still point into the
// library being replaced. Callers must test an optional entry point before calling it.
void PluginRecord::BindOptional() {
    for (const KindEntry* entry = kindEntries[pluginId]; entry->name; ++entry)
        if (!entry->required) StoreEntry(entry->slot, Lookup(entry->name));
}

// Clears the copies along with the slots: the CDVD table and the saved PAD init hold addresses in
// the same library.
void PluginRecord::ClearEntryPoints() {
    for (const KindEntry* entry = kindEntries[pluginId]; entry->name; ++entry)
        StoreEntry(entry->slot, nullptr);
    if (pluginId == PluginId_CDVD) CdvdPluginApi = CdvdSourceApi{};
    if (pluginId == PluginId_PAD) padInitPlugin = nullptr;
}

// --------------------------------------------------------------------------------------
//  SysCorePlugins
// --------------------------------------------------------------------------------------
SysCorePlugins::SysCorePlugins() = default;

// Unload can throw, through a plugin's shutdown for example, and an exception leaving a destructor
// would end the program.
SysCorePlugins::~SysCorePlugins() {
    try {
        Unload();
    }
    DESTRUCTOR_CATCHALL
}

namespace {
// Not owned: whoever installs a manager must keep it alive as long as GetCorePlugins is used. Null
// selects the built-in one.
SysCorePlugins* installedCorePlugins = nullptr;
}

// The built-in manager is constructed at the first call that finds none installed, so a program
// that installs its own beforehand does not create it.
SysCorePlugins& GetCorePlugins() {
    if (installedCorePlugins) return *installedCorePlugins;
    static SysCorePlugins plugins;
    return plugins;
}

// Affects later calls of GetCorePlugins; a reference obtained earlier still refers to the previous
// manager.
void SysInstallCorePlugins(SysCorePlugins& manager) {
    installedCorePlugins = &manager;
}

// ---- queries ----

bool SysCorePlugins::IsOpen(PluginsEnum_t pid) const {
    // Also called by methods that hold this lock already, such as UpdatePad, so the mutex has to
    // allow its owner to take it again.
    ScopedMutexLock locked(lock);
    return records[pid] && records[pid]->initialized && records[pid]->opened;
}

bool SysCorePlugins::IsInitialized(PluginsEnum_t pid) const {
    ScopedMutexLock locked(lock);
    return records[pid] && records[pid]->initialized;
}

bool SysCorePlugins::IsLoaded(PluginsEnum_t pid) const {
    return records[pid] != nullptr;
}

bool SysCorePlugins::HasOpenPlugin() const {
    for (int pid = 0; pid < PluginId_Count; ++pid)
        if (IsOpen(PluginsEnum_t(pid))) return true;
    return false;
}

// An empty slot counts as closed, so Open goes on to OpenPlugin, which reports the missing plugin
// as an error.
bool SysCorePlugins::HasClosedPlugin() const {
    for (int pid = 0; pid < PluginId_Count; ++pid)
        if (!IsOpen(PluginsEnum_t(pid))) return true;
    return false;
}

bool SysCorePlugins::HasInitializedPlugin() const {
    // Held over the whole loop, so the answer describes one moment and not a mix of states from
    // before and after another thread's change.
    ScopedMutexLock locked(lock);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        if (IsInitialized(PluginsEnum_t(pid))) return true;
    return false;
}

// An empty slot counts as uninitialised too. With such a slot Init runs its loop on each call, and
// InitPlugin passes over the empty slot and those already initialised.
bool SysCorePlugins::HasUninitializedPlugin() const {
    ScopedMutexLock locked(lock);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        if (!IsInitialized(PluginsEnum_t(pid))) return true;
    return false;
}

bool SysCorePlugins::HasUnloadedPlugin() const {
    for (int pid = 0; pid < PluginId_Count; ++pid)
        if (!IsLoaded(PluginsEnum_t(pid))) return true;
    return false;
}

bool SysCorePlugins::HasLoadedPlugin() const {
    for (int pid = 0; pid < PluginId_Count; ++pid)
        if (IsLoaded(PluginsEnum_t(pid))) return true;
    return false;
}

bool SysCorePlugins::AllLoaded() const {
    ScopedMutexLock locked(lock);
    return !HasUnloadedPlugin();
}

bool SysCorePlugins::HasAnyInitialized() const {
    // Asks the manager that GetCorePlugins returns, which need not be this object.
    return GetCorePlugins().HasInitializedPlugin();
}

wxString SysCorePlugins::GetName(PluginsEnum_t pid) const {
    ScopedMutexLock locked(lock);
    return records[pid] ? records[pid]->name : wxString(tr(L"Unloaded Plugin"));
}

wxString SysCorePlugins::GetVersionString(PluginsEnum_t pid) const {
    ScopedMutexLock locked(lock);
    return records[pid] ? records[pid]->version : wxString(L"0.0");
}

// ---- loading ----

void SysCorePlugins::Load(const wxString (&fileNames)[PluginId_Count]) {
    // Does nothing when every slot is filled. If even one is empty, the loop below loads all kinds
    // again, replacing the libraries already present.
    if (!HasUnloadedPlugin()) return;

    ScopedWxLogMute muteToolkitLog;
    {
        MainConsole.WriteLineColored(Color_StrongBlue, wxString(L"\nLoading plugins..."));
        ScopedConsoleIndent indent;
        for (int pid = 0; pid < PluginId_Count; ++pid) {
            LoadPlugin(PluginsEnum_t(pid), fileNames[pid]);
            Threading::Sleep(2);
        }
    }

    if (CDVDnewDiskCB) CDVDnewDiskCB(cdvdOnNewDisc);
    MainConsole.WriteLineColored(Color_StrongBlue, wxString(L"Plugins loaded successfully.\n"));

    // Pushed after the loop because the folders are handed to the loaded records. A folder that
    // has not been set yet is skipped.
    PushLogFolder();
    PushSettingsFolder();
}

// Holds the lock from the shutdown of the old plugin to the exchange of the records, so another
// thread that takes the lock sees either the old plugin or the new one.
void SysCorePlugins::LoadPlugin(PluginsEnum_t pid, const wxString& fileName) {
    ScopedMutexLock locked(lock);
    WriteIndented(L"Binding " + ShortName(pid) + L"\t: " + fileName + L" ");
    // A library is never unloaded under a plugin that is still initialised: its threads
    // and callbacks would outlive its code.
    if (IsInitialized(pid)) ShutdownPlugin(pid);
    // The new record is built beside the old one, which goes only once the new one is bound:
    // a failed reload leaves the slot and its entry points as they were.
    std::unique_ptr<PluginRecord> fresh(new PluginRecord(pid, fileName));
    // Must come before the assignment, which destroys the old record. Its destructor would
    // otherwise set to null the entry points that the new record has just bound.
    if (records[pid]) records[pid]->HandOverEntryPoints();
    records[pid] = std::move(fresh);
}

void SysCorePlugins::UnloadPlugin(PluginsEnum_t pid) {
    ScopedMutexLock locked(lock);
    // Destroying the record clears the kind's entry points and closes the library; an empty slot
    // is left as it is.
    records[pid].reset();
}

// Safe to repeat: with nothing initialised and nothing loaded it returns without effect. Shutdown
// is called by its qualified name, which selects this class's own version even if a derived class
// overrides it.
void SysCorePlugins::Unload() {
    if (HasInitializedPlugin()) {
        MainConsole.WriteWarning(L"(SysCorePlugins) Warning: Unloading plugins prior to shutdown!");
        // Shut down before unloading: a plugin's threads or callbacks would otherwise
        // outlive its code.
        SysCorePlugins::Shutdown();
    }
    if (!HasLoadedPlugin()) return;
    // Reverse of the load order, so the GS goes last.
    for (int pid = PluginId_Count - 1; pid >= 0; --pid)
        UnloadPlugin(PluginsEnum_t(pid));
}

// ---- initialising and shutting down ----

bool SysCorePlugins::Init() {
    // The result tells whether there was work to do. When a plugin's init throws, those before it
    // stay initialised, and a later call carries on with the rest.
    if (!HasUninitializedPlugin()) return false;

    MainConsole.WriteLineColored(Color_StrongBlue, wxString(L"\nInitializing plugins..."));
    for (int pid = 0; pid < PluginId_Count; ++pid)
        InitPlugin(PluginsEnum_t(pid));

    if (!CurrentMcdComponent) {
        CurrentMcdComponent = FileMcdComponentApi.Create(PluginId_Mcd);
        if (!CurrentMcdComponent)
            throw Exception::PluginInitError(PluginId_Mcd)
                .SetBothMessages(L"Internal Memorycard Plugin failed to initialize.");
    }
    MainConsole.WriteLineColored(Color_StrongBlue,
                                 wxString(L"Plugins initialized successfully.\n"));
    return true;
}

// An empty slot is skipped without an error here; OpenPlugin is the one that refuses it.
void SysCorePlugins::InitPlugin(PluginsEnum_t pid) {
    ScopedMutexLock locked(lock);
    PluginRecord* record = records[pid].get();
    if (!record || record->initialized) return;
    WriteIndented(L"Init " + ShortName(pid));
    if (record->bindings.init() != 0) throw Exception::PluginInitError(pid);
    // Set after init has succeeded, so that ShutdownPlugin does not call shutdown on a plugin
    // whose init failed.
    record->initialized = true;
}

bool SysCorePlugins::Shutdown() {
    if (!HasInitializedPlugin()) return false;

    // The ring thread makes the GS plugin's calls, so it has to stop before that plugin is shut
    // down.
    GetMtgs().Cancel(true);
    MainConsole.WriteLineColored(Color_StrongGreen, wxString(L"Shutting down plugins..."));
    for (int pid = PluginId_Count - 1; pid >= 0; --pid)
        ShutdownPlugin(PluginsEnum_t(pid));

    FileMcdComponentApi.Destroy(CurrentMcdComponent);
    // Back to null, so that the next Init creates a new component and card requests until then are
    // answered as if no card were there.
    CurrentMcdComponent = nullptr;
    MainConsole.WriteLineColored(Color_StrongGreen, wxString(L"Plugins shutdown successfully."));
    return true;
}

void SysCorePlugins::ShutdownPlugin(PluginsEnum_t pid) {
    ScopedMutexLock locked(lock);
    PluginRecord* record = records[pid].get();
    if (!record || !record->initialized) return;
    if (IsDevelLogEnabled())
        DiagConsole.WithExtraIndent(1).WriteLine(L"Shutdown " + ShortName(pid));
    // Cleared before the call, so a second request, even one made from within the plugin's
    // shutdown, returns early.
    record->initialized = false;
    record->bindings.shutdown();
}

// ---- opening and closing ----

bool SysCorePlugins::GsHasOpen2() const {
    // Selects when Open waits for the GS: directly after starting it when GSopen2 is missing, or
    // after all the other plugins when it is there. CloseGs uses it as well, to decide about the
    // PAD.
    return GSopen2 != nullptr;
}

void SysCorePlugins::Open() {
    // Returns at once when everything is initialised already, so Open can be called without a
    // separate Init.
    Init();
    if (!HasClosedPlugin()) return;

    MainConsole.WriteLineColored(Color_StrongBlue, wxString(L"Opening plugins..."));
    // Pushed again before the plugins open, because the folder may have been set or changed since
    // Load.
    PushSettingsFolder();
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        OpenPlugin(PluginsEnum_t(pid));
        if (pid == PluginId_GS && !GsHasOpen2()) WaitForRingGsOpen();
    }
    // With GSopen2 the other plugins were opened while the ring thread was still at work; its
    // result is awaited here, before success is reported.
    if (GsHasOpen2()) GetMtgs().AwaitPluginOpen();

    u32 wasOpen = 0;
    // Changes 0 to 1 in one atomic step, so of several callers just the one that made the change
    // opens the cards. Close does the reverse.
    if (mcdOpen.compare_exchange_strong(wasOpen, 1)) OpenMcd();
    MainConsole.WriteLineColored(Color_StrongBlue, wxString(L"Plugins opened successfully."));
}

// The ring thread opens the GS plugin on its own thread; the other plugins (the PAD above
// all) need its window, so opening waits for it here.
void SysCorePlugins::WaitForRingGsOpen() {
    MtgsThread& ring = GetMtgs();
    if (ring.IsPluginOpened()) return;
    ring.Resume();
    // A first timeout is not final. An exception stored by the ring thread is rethrown, so the
    // real cause is reported; without one the plugin gets a second, separately set period.
    if (!ring.WaitPluginOpened(mtgsOpenTimeouts.firstMs)) {
        ring.RethrowException();
        if (!ring.WaitPluginOpened(mtgsOpenTimeouts.secondMs)) {
            ring.RethrowException();
            throw Exception::PluginOpenError(PluginId_GS)
                .SetBothMessages(L"The MTGS thread has become unresponsive while waiting for the "
                                 L"GS plugin to open.");
        }
    }
    // The wait can also end because the open failed, so a stored exception is passed on even after
    // a wait that succeeded.
    ring.RethrowException();
}

// Calls the kind's open function without holding the manager's lock and marks the record as open
// after it has succeeded. A refusal becomes a PluginOpenError and leaves the flag unset.
void SysCorePlugins::OpenPlugin(PluginsEnum_t pid) {
    if (IsOpen(pid)) return;
    // A slot left empty by a failed load has nothing to open: an error, not a call
    // through an empty entry point.
    if (!IsLoaded(pid)) throw Exception::PluginOpenError(pid);
    WriteIndented(L"Opening " + ShortName(pid));

    bool opened = false;
    switch (pid) {
    case PluginId_GS:
        opened = OpenGs();
        break;
    case PluginId_PAD:
        opened = OpenPad();
        break;
    case PluginId_SPU2:
        opened = OpenSpu2();
        break;
    case PluginId_CDVD:
        opened = OpenCdvd();
        break;
    case PluginId_USB:
        opened = OpenUsb();
        break;
    case PluginId_FW:
        opened = OpenFw();
        break;
    case PluginId_DEV9:
        opened = OpenDev9();
        break;
    // An id outside the seven kinds leaves the result false and so ends in the exception below.
    default:
        break;
    }
    if (!opened) throw Exception::PluginOpenError(pid);

    ScopedMutexLock locked(lock);
    if (records[pid]) records[pid]->opened = true;
}

// The ring thread opens the GS plugin on its own thread.
bool SysCorePlugins::OpenGs() {
    // True says just that the thread was told to run. A GS plugin that fails to open is noticed by
    // the wait in Open.
    GetMtgs().Resume();
    return true;
}

bool SysCorePlugins::OpenCdvd() {
    return cdvdOpenMedia();
}

bool SysCorePlugins::OpenPad() {
    return PADopen(DisplayHandleAddress()) == 0;
}

// Callbacks and addresses are handed over after a successful open; the last two entry points are
// tested because a plugin may lack them.
bool SysCorePlugins::OpenSpu2() {
    if (SPU2open(DisplayHandleAddress()) != 0) return false;
    SPU2irqCallback(Spu2InterruptFire, spu2Dma4EndCallback, spu2Dma7EndCallback);
    if (SPU2setDMABaseAddr) SPU2setDMABaseAddr(reinterpret_cast<uptr>(GuestMemory.iopMem));
    // The address of the running counter, so the plugin can read the current cycle whenever it
    // wants.
    if (SPU2setClockPtr) SPU2setClockPtr(&iopRegs.cycle);
    return true;
}

bool SysCorePlugins::OpenDev9() {
    // Cleared first, so that a failed open does not leave the handler of an earlier session in
    // place.
    iopIntc.dev9IrqHandler = nullptr;
    if (DEV9open(DisplayHandleAddress()) != 0) return false;
    DEV9irqCallback(Dev9IrqSchedule);
    iopIntc.dev9IrqHandler = DEV9irqHandler();
    return true;
}

bool SysCorePlugins::OpenUsb() {
    // As for DEV9: the old handler goes before the open, and the new one is stored once the plugin
    // is open and has its callback.
    iopIntc.usbIrqHandler = nullptr;
    if (USBopen(DisplayHandleAddress()) != 0) return false;
    USBirqCallback(UsbIrqSchedule);
    iopIntc.usbIrqHandler = USBirqHandler();
    return true;
}

bool SysCorePlugins::OpenFw() {
    if (FWopen(DisplayHandleAddress()) != 0) return false;
    FWirqCallback(FwInterruptFire);
    return true;
}

// A missing component or a component without this function is not an error; the result is true in
// either case.
bool SysCorePlugins::OpenMcd() {
    ScopedMutexLock locked(lock);
    if (CurrentMcdComponent && CurrentMcdComponent->OpenCards)
        CurrentMcdComponent->OpenCards(CurrentMcdComponent, 0);
    return true;
}

void SysCorePlugins::Close() {
    if (!HasOpenPlugin()) return;

    MainConsole.WriteLineColored(Color_StrongBlue, wxString(L"Closing plugins..."));
    u32 wasOpen = 1;
    // The reverse of the exchange in Open: the cards are closed once, by the caller that turns 1
    // into 0, and before the plugins.
    if (mcdOpen.compare_exchange_strong(wasOpen, 0)) CloseMcd();
    // Reverse of the opening order: DEV9 closes first and the GS last, after the plugins that were
    // given its window.
    for (int pid = PluginId_Count - 1; pid >= 0; --pid)
        ClosePlugin(PluginsEnum_t(pid));
    MainConsole.WriteLineColored(Color_StrongBlue, wxString(L"Plugins closed successfully."));
}

void SysCorePlugins::ClosePlugin(PluginsEnum_t pid) {
    if (!IsOpen(pid)) return;
    // The ring thread also comes through here when it closes the GS plugin; it writes no line, so
    // the close is not logged twice.
    if (!GetMtgs().IsCallingThread()) WriteIndented(L"Closing " + ShortName(pid));

    switch (pid) {
    case PluginId_GS:
        CloseGs();
        break;
    case PluginId_PAD:
        ClosePad();
        break;
    case PluginId_SPU2:
        CloseSpu2();
        break;
    case PluginId_CDVD:
        CloseCdvd();
        break;
    case PluginId_USB:
        CloseUsb();
        break;
    case PluginId_FW:
        CloseFw();
        break;
    case PluginId_DEV9:
        CloseDev9();
        break;
    default:
        break;
    }

    // Taken for the flag alone. Held during CloseGs, it would block the ring thread, which needs
    // the lock in CallPluginClose while this thread waits for it to suspend.
    ScopedMutexLock locked(lock);
    if (records[pid]) records[pid]->opened = false;
}

// Works in two halves: any other thread suspends the ring thread, and the plugin's own close is
// called when this runs on the ring thread.
void SysCorePlugins::CloseGs() {
    MtgsThread& ring = GetMtgs();
    if (ring.IsCallingThread()) {
        CallPluginClose(PluginId_GS);
        return;
    }
    // The PAD uses the GS window: it closes before the window goes.
    if (!GsHasOpen2()) ClosePlugin(PluginId_PAD);
    ring.Suspend(true);
}

void SysCorePlugins::CloseCdvd() {
    cdvdCloseMedia();
}

void SysCorePlugins::ClosePad() {
    // No longer open from the moment the close starts: a poll on another thread that gets
    // the lock after the close must not call into the closed plugin.
    ScopedMutexLock locked(lock);
    if (records[PluginId_PAD]) records[PluginId_PAD]->opened = false;
    CallPluginClose(PluginId_PAD);
}
void SysCorePlugins::CloseSpu2() {
    CallPluginClose(PluginId_SPU2);
}
void SysCorePlugins::CloseDev9() {
    CallPluginClose(PluginId_DEV9);
}
void SysCorePlugins::CloseUsb() {
    CallPluginClose(PluginId_USB);
}
void SysCorePlugins::CloseFw() {
    CallPluginClose(PluginId_FW);
}

void SysCorePlugins::CloseMcd() {
    ScopedMutexLock locked(lock);
    if (CurrentMcdComponent && CurrentMcdComponent->CloseCards)
        CurrentMcdComponent->CloseCards(CurrentMcdComponent);
}

// The lock is held while the plugin closes, so a pad poll, which needs it too, cannot run in the
// middle. The opened flag is left to the callers.
void SysCorePlugins::CallPluginClose(PluginsEnum_t pid) {
    ScopedMutexLock locked(lock);
    if (records[pid]) records[pid]->bindings.close();
}

// Both take the manager's lock only when it is free (or already the caller's): the poll runs
// on the GUI thread, whose blocking waits would run other events in the middle of it.
bool SysCorePlugins::UpdatePad() {
    ScopedMutexLock locked(lock, true);
    if (!locked.IsLocked() || !PADupdate || !IsOpen(PluginId_PAD)) return false;
    // Reached with the lock held and the PAD known to be open, so ClosePad on another thread has
    // to wait until the update is done.
    PADupdate(0);
    return true;
}

// An empty result can mean no keys, a PAD that is not open, or a lock held by another thread. In
// the last case the events stay in the plugin for a later poll.
std::vector<PluginKeyEvent> SysCorePlugins::TakePadKeyEvents() {
    std::vector<PluginKeyEvent> keys;
    ScopedMutexLock locked(lock, true);
    if (!locked.IsLocked() || !PADkeyEvent || !IsOpen(PluginId_PAD)) return keys;
    while (const PluginKeyEvent* ev = PADkeyEvent()) {
        // An event code of 0 ends the queue just as a null pointer does. Other events are copied
        // at once, because the pointer refers to the plugin's own storage.
        if (ev->evt == 0) break;
        keys.push_back(*ev);
    }
    return keys;
}

void SysCorePlugins::Configure(PluginsEnum_t pid) {
    ScopedMutexLock locked(lock);
    if (records[pid]) records[pid]->bindings.configure();
}

// ---- folders and key events ----

namespace {
// Stores the folder, ending in a separator, when it differs from the stored one.
void StoreFolder(wxString& stored, const wxString& folder) {
    wxString withSeparator(folder);
    // The emptiness test has to come first, since Last needs at least one character. A folder
    // "inis" is stored as "inis/", while "inis/" stays as it is.
    if (withSeparator.IsEmpty() || !wxFileName::IsPathSeparator(withSeparator.Last()))
        withSeparator += wxFileName::GetPathSeparator();
    if (withSeparator != stored) stored = withSeparator;
}
} // namespace

// Just stores the folder. Plugins learn of it at the next push, which Load and Open make.
void SysCorePlugins::SetSettingsDir(const wxString& folder) {
    ScopedMutexLock locked(lock);
    StoreFolder(settingsFolder, folder);
}

void SysCorePlugins::SetLogDir(const wxString& folder) {
    ScopedMutexLock locked(lock);
    StoreFolder(logFolder, folder);
}

void SysCorePlugins::PushSettingsFolder() {
    ScopedMutexLock locked(lock);
    if (settingsFolder.IsEmpty()) return;
    // Kept in a variable because the plugins get a raw pointer into it, which must stay valid
    // through the loop.
    const wxCharBuffer utf8 = ToUTF8(settingsFolder);
    // No test of the entry itself is needed: BindCommon puts an empty default where the export is
    // missing.
    for (const auto& record : records)
        if (record) record->bindings.setSettingsDir(utf8.data());
}

void SysCorePlugins::PushLogFolder() {
    ScopedMutexLock locked(lock);
    if (logFolder.IsEmpty()) return;
    const wxCharBuffer utf8 = ToUTF8(logFolder);
    for (const auto& record : records)
        if (record) record->bindings.setLogDir(utf8.data());
}

bool SysCorePlugins::BroadcastKeyEvent(const PluginKeyEvent& ev) {
    ScopedMutexLock locked(lock);
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        // The PAD is the source of key events, not a receiver.
        if (pid == PluginId_PAD || !records[pid]) continue;
        // The entry takes a pointer it may write through, so each plugin gets a fresh copy and
        // cannot change what the next one sees.
        PluginKeyEvent copy = ev;
        records[pid]->bindings.keyEvent(&copy);
    }
    // The plugins' entry returns nothing, so there is no answer to pass on and the event is
    // reported as not handled.
    return false;
}

// ---- freezing ----

bool SysCorePlugins::CallFreeze(PluginsEnum_t pid, int mode, PluginFreezeData* data) {
    // Without a GS plugin there is nothing for the ring thread to freeze.
    if (pid == PluginId_GS && IsLoaded(PluginId_GS) && !GetMtgs().IsCallingThread()) {
        // The ring thread has to be running the plugin before it can freeze it. This returns at
        // once when the GS is open.
        OpenPlugin(PluginId_GS);
        // Lives on this stack, and its result is read right after the request, so RequestFreeze
        // must not return before the ring thread is done with it.
        MtgsFreezeRequest request = {data, 0};
        GetMtgs().RequestFreeze(mode, &request);
        return request.result != 0;
    }
    // Taken after the ring branch. A caller that held it while waiting would block the ring
    // thread, which needs the same lock to make the plugin call.
    ScopedMutexLock locked(lock);
    // An empty slot counts as success: a size query keeps its preset 0, so nothing is saved for
    // it.
    if (!records[pid]) return true;
    return records[pid]->bindings.freeze(mode, data) != -1;
}

s32 SysCorePlugins::QueryFreezeSize(PluginsEnum_t pid) {
    // The size starts at 0, so a plugin that reports success without filling it in is treated as
    // having no data.
    PluginFreezeData query = {0, nullptr};
    if (!CallFreeze(pid, FreezeMode_QuerySize, &query)) return 0;
    // A negative size from a plugin is as unusable as a failed query.
    return query.size > 0 ? query.size : 0;
}

s32 SysCorePlugins::GetFreezeSize(PluginsEnum_t pid) {
    return QueryFreezeSize(pid);
}

// A section is a 32-bit size followed by that many bytes: a plugin with 100 bytes of state takes
// 104. Saving and loading share this path, so the order of the steps is the file format.
void SysCorePlugins::FreezeSection(PluginsEnum_t pid, StateFreezeBase& state) {
    const s32 ownSize = QueryFreezeSize(pid);
    // When saving, this value is written as it is. When loading, FreezeBytes replaces it with the
    // stored size, which may differ from the plugin's present one.
    s32 size = ownSize;
    state.FreezeBytes(&size, sizeof(size));
    WriteIndented((state.IsWriting() ? L"Saving " : L"Loading ") + ShortName(pid));

    // A stored size of 0 skips the plugin. The warning appears just when the plugin has state of
    // its own, which then stays as it was.
    if (state.IsReading() && size == 0) {
        if (ownSize != 0) MainConsole.WriteWarning(NoPluginData);
        return;
    }
    if (size == 0) return;

    if (state.IsWriting()) {
        // Must come before GetPtr below: making room may move the buffer, and an earlier pointer
        // would be left pointing at the old one.
        state.GetBuffer().MakeRoomFor(state.Position() + size);
    } else if (size < 0 || size > state.Remaining()) {
        // The stored size comes from the savestate file: a negative or oversized block
        // must not point the plugin past the buffer. Compared against what remains, so
        // that the sum cannot wrap.
        state.ThrowLoadError(wxString::Format(L"Plugin:%s block holds %d bytes; %d are left.",
                                              ShortName(pid), size, state.Remaining()));
    }

    PluginFreezeData block = {size, state.GetBuffer().GetPtr(u32(state.Position()))};
    if (state.IsWriting()) {
        if (!CallFreeze(pid, FreezeMode_Save, &block)) throw Exception::FreezePluginFailure(pid);
    } else {
        if (!CallFreeze(pid, FreezeMode_Load, &block)) throw Exception::ThawPluginFailure(pid);
    }
    // Reached after the plugin has succeeded; a failure has thrown by then, leaving the block
    // uncommitted.
    state.CommitBlock(size);
}

// Writes the bare data without a size in front, unlike FreezeSection, so ThawFromStream has to ask
// the plugin how much to read.
void SysCorePlugins::FreezeToStream(PluginsEnum_t pid, OutputStreamWrapper& dest) {
    const s32 size = QueryFreezeSize(pid);
    if (size == 0) return;
    WriteIndented(L"Saving " + ShortName(pid));
    // The plugin saves into a temporary buffer, so a failed save throws before anything reaches
    // the stream.
    std::vector<u8> bytes(static_cast<size_t>(size));
    PluginFreezeData block = {size, bytes.data()};
    if (!CallFreeze(pid, FreezeMode_Save, &block)) throw Exception::FreezePluginFailure(pid);
    dest.Write(bytes.data(), bytes.size());
}

// The caller must supply at least GetFreezeSize bytes. The size is queried again here, so the
// plugin's state must not grow between that call and this one.
void SysCorePlugins::FreezeToMemory(PluginsEnum_t pid, u8* dest) {
    const s32 size = QueryFreezeSize(pid);
    if (size == 0) return;
    WriteIndented(L"Saving " + ShortName(pid));
    PluginFreezeData block = {size, dest};
    if (!CallFreeze(pid, FreezeMode_Save, &block)) throw Exception::FreezePluginFailure(pid);
}

void SysCorePlugins::ThawFromStream(PluginsEnum_t pid, InputStreamWrapper& src) {
    const s32 size = QueryFreezeSize(pid);
    WriteIndented(L"Loading " + ShortName(pid));
    // The amount read is the size the plugin asks for now, not the stream's length. A missing, bad
    // or empty stream leads to the warning if the plugin expected data.
    if (src.GetStream() && src.GetStream()->IsOk() && src.Length() > 0 && size > 0) {
        std::vector<u8> bytes(static_cast<size_t>(size));
        src.Read(bytes.data(), bytes.size());
        PluginFreezeData block = {size, bytes.data()};
        if (!CallFreeze(pid, FreezeMode_Load, &block)) throw Exception::ThawPluginFailure(pid);
    } else if (size != 0) {
        MainConsole.WriteWarning(NoPluginData);
    }
}

// ---- the memory-card component ----

bool SysCorePlugins::McdIsPresent(u32 port, u32 slot) {
    // Like the other card calls, runs under the manager's lock, so the component cannot be opened
    // or closed meanwhile. Without a component or without this function the answer is "no card".
    ScopedMutexLock locked(lock);
    McdComponentBase* mcd = CurrentMcdComponent;
    return mcd && mcd->HasCard && mcd->HasCard(mcd, port, slot);
}

void SysCorePlugins::McdGetSizeInfo(u32 port, u32 slot, McdSizeInfo& info) {
    ScopedMutexLock locked(lock);
    McdComponentBase* mcd = CurrentMcdComponent;
    // Without a component the structure is left untouched, so the caller has to fill in its
    // defaults beforehand.
    if (mcd && mcd->QuerySize) mcd->QuerySize(mcd, port, slot, &info);
}

bool SysCorePlugins::McdRead(u32 port, u32 slot, u8* dest, u32 offset, int size) {
    // False covers a failed read as well as a missing component; in the latter case the
    // destination is not written.
    ScopedMutexLock locked(lock);
    McdComponentBase* mcd = CurrentMcdComponent;
    return mcd && mcd->ReadCard && mcd->ReadCard(mcd, port, slot, dest, offset, size);
}

bool SysCorePlugins::McdSave(u32 port, u32 slot, const u8* src, u32 offset, int size) {
    ScopedMutexLock locked(lock);
    McdComponentBase* mcd = CurrentMcdComponent;
    return mcd && mcd->WriteCard && mcd->WriteCard(mcd, port, slot, src, offset, size);
}

bool SysCorePlugins::McdEraseBlock(u32 port, u32 slot, u32 offset) {
    ScopedMutexLock locked(lock);
    McdComponentBase* mcd = CurrentMcdComponent;
    return mcd && mcd->EraseCardBlock && mcd->EraseCardBlock(mcd, port, slot, offset);
}

u64 SysCorePlugins::McdGetCRC(u32 port, u32 slot) {
    ScopedMutexLock locked(lock);
    McdComponentBase* mcd = CurrentMcdComponent;
    // 0 also stands for a missing component, so a caller cannot tell it from a card whose checksum
    // is 0.
    return (mcd && mcd->CardChecksum) ? mcd->CardChecksum(mcd, port, slot) : 0;
}
