/*
 * Runs the keyboard commands of a game and maps key codes to them. CommandDeclarations ties each
 * command name to a function; CommandDictionary indexes those rows by name, and KeyCommandTable
 * resolves a name through the dictionary once, at bind time, so a key press needs just one lookup
 * by code. The commands share the current slot, the pending save/load flag, LimiterMode and the GS
 * options in g_Conf. Commands that change the limiter, the renderer or recording do so inside a
 * CoreThreadPauseScope and call AllowResume as their last step. Plugin entry points are tested for
 * null before each call.
 */
#include "GlobalCommands.h"

#include "App.h"
#include "AppConfig.h"
#include "AppCorePlugins.h"
#include "AppCoreThread.h"
#include "AppCoreThreadScopes.h"
#include "GSFrame.h"
#include "MainFrame.h"

#include "Mtgs.h"
#include "System/Plugins.h"
#include "System/States.h"

#include "Utilities/Console.h"

#include <wx/accel.h>
#include <wx/event.h>

int LimiterMode = LimiterMode_Nominal;
u32 RecordingActive = 0;

// WXK_RETURN is 13, so this is 0x4000D, the same value KeyCodeFromEvent builds for Alt+Return.
const u32 FullscreenToggleKeyCode = WXK_RETURN | KeyMod_Alt;

// --------------------------------------------------------------------------------------
//  Savestate commands
// --------------------------------------------------------------------------------------

void States_OnSlotSelected() {
    MainConsole.WriteWarning(wxString::Format(L" > Selected savestate slot %d", CurrentSaveSlot));
    // The path text is a temporary that lives until the call returns, so its pointer is valid only
    // during the call.
    if (GSchangeSaveState)
        GSchangeSaveState(CurrentSaveSlot, SaveStateSlotPath(CurrentSaveSlot).utf8_str());
}

void States_SetCurrentSlot(int slot) {
    CurrentSaveSlot = std::min(std::max(slot, 0), SaveStateSlotCount);
    States_OnSlotSelected();
}

namespace {

void CycleSlotForward() {
    // Wraps from the last slot to 0.
    CurrentSaveSlot = (CurrentSaveSlot + 1) % SaveStateSlotCount;
    States_OnSlotSelected();
}

void CycleSlotBackward() {
    // Adding the count minus one steps back without a negative operand, for which % would give a
    // negative slot. With ten slots, slot 0 gives 9 % 10 = 9 and slot 3 gives 12 % 10 = 2.
    CurrentSaveSlot = (CurrentSaveSlot + SaveStateSlotCount - 1) % SaveStateSlotCount;
    States_OnSlotSelected();
}

// Holds the saving-or-loading flag for one save or load. The clear event queued behind the
// step releases it; a step that throws, or no executor to queue the event on, would leave
// it set and refuse every later save and load, so then it is cleared here.
class PendingSaveLoad {
public:
    ~PendingSaveLoad() {
        // Runs on every way out of the command, including an exception, but leaves the flag alone
        // once the queued event is responsible for it.
        if (!m_clearQueued) SaveLoadPending.exchange(0);
    }
    // Call it after the save or load step, so that the clear event is queued behind whatever the
    // step itself posted.
    void QueueClear() {
        if (!saveStateAppSeams.PostIdleEvent) return;
        saveStateAppSeams.PostIdleEvent(new ClearSavingLoadingFlagEvent());
        m_clearQueued = true;
    }

private:
    bool m_clearQueued = false;
};

// Returns true when the command must stop. Otherwise it has also claimed the flag: exchange sets
// it to 1 and yields the old value in one step, so the caller must create a PendingSaveLoad at
// once to get it released. When the application still has pending saves, the short circuit leaves
// the flag untouched.
bool RefusePendingAction(bool checkPendingSaves) {
    OrlixApp* app = GetOrlixApp();
    if ((checkPendingSaves && app && app->HasPendingSaves()) || SaveLoadPending.exchange(1)) {
        MainConsole.WriteLine(L"Load or save action is already pending.");
        return true;
    }
    return false;
}

// Same plugin call as States_OnSlotSelected but without the console line, since no new slot was
// selected.
void TellGsOfSlot() {
    if (GSchangeSaveState)
        GSchangeSaveState(CurrentSaveSlot, SaveStateSlotPath(CurrentSaveSlot).utf8_str());
}

// A save is also refused while the application has pending saves; a load checks only the flag. The
// plugin is told the slot before the state is saved.
void FreezeCurrentSlot() {
    if (RefusePendingAction(true)) return;
    PendingSaveLoad pending;
    TellGsOfSlot();
    States_SaveSlot();
    pending.QueueClear();
}

void DefrostCurrentSlot() {
    if (RefusePendingAction(false)) return;
    PendingSaveLoad pending;
    TellGsOfSlot();
    States_LoadSlot();
    pending.QueueClear();
}

// --------------------------------------------------------------------------------------
//  Frame-rate commands
// --------------------------------------------------------------------------------------

void SetGsVsync(bool enabled) {
    if (GSsetVsync) GSsetVsync(enabled ? 1 : 0);
}

// Vsync is passed on only while the limiter is on, because vsync would itself hold the frame rate
// down. VsyncEnable keeps the user's choice, so switching the limiter back on restores it. The
// null check comes before the scope, so without settings the core is not paused.
void FramelimiterMasterToggle() {
    if (!g_Conf) return;
    CoreThreadPauseScope paused;
    EmuCoreConfig::GsOptions& gs = g_Conf->EmuOptions.GS;
    gs.FrameLimitEnable = !gs.FrameLimitEnable;
    SetGsVsync(gs.FrameLimitEnable && gs.VsyncEnable);
    MainConsole.WriteLine(L"(FrameLimiter) %s.", gs.FrameLimitEnable ? L"ENABLED" : L"DISABLED");
    paused.AllowResume();
}

// Three cases: limiter off, turbo already on, and normal or slow motion. The limiter being off is
// tested first, whatever LimiterMode says, and leads to turbo with the limiter on. Pressing again
// returns to the nominal rate but leaves the limiter on, so two presses do not restore a limiter
// that was off. Each case overwrites FrameSkipEnable from the framerate settings, so an earlier
// choice made with FrameskipToggle is lost.
void FramelimiterTurboToggle() {
    if (!g_Conf) return;
    CoreThreadPauseScope paused;
    EmuCoreConfig::GsOptions& gs = g_Conf->EmuOptions.GS;
    const GuiConfig::FramerateSettings& rates = g_Conf->Framerate;
    if (!gs.FrameLimitEnable) {
        gs.FrameLimitEnable = true;
        gs.LimitScalar = rates.TurboScalar;
        LimiterMode = LimiterMode_Turbo;
        MainConsole.WriteLine(L"(FrameLimiter) Turbo + FrameLimit ENABLED.");
        gs.FrameSkipEnable = rates.SkipOnTurbo;
    } else if (LimiterMode == LimiterMode_Turbo) {
        // Entering turbo from a limited mode switched vsync off, so the configured choice is
        // applied again here.
        SetGsVsync(gs.VsyncEnable);
        gs.LimitScalar = rates.NominalScalar;
        LimiterMode = LimiterMode_Nominal;
        if (rates.SkipOnLimit) {
            MainConsole.WriteLine(L"(FrameLimiter) Turbo DISABLED. Frameskip ENABLED");
            gs.FrameSkipEnable = true;
        } else {
            MainConsole.WriteLine(L"(FrameLimiter) Turbo DISABLED.");
            gs.FrameSkipEnable = false;
        }
    } else {
        // Vsync would cap the speed at the display's refresh rate and defeat turbo; only the
        // plugin is told, and the stored option stays as it was.
        SetGsVsync(false);
        gs.LimitScalar = rates.TurboScalar;
        LimiterMode = LimiterMode_Turbo;
        if (rates.SkipOnTurbo) {
            MainConsole.WriteLine(L"(FrameLimiter) Turbo + Frameskip ENABLED.");
            gs.FrameSkipEnable = true;
        } else {
            MainConsole.WriteLine(L"(FrameLimiter) Turbo ENABLED.");
            gs.FrameSkipEnable = false;
        }
    }
    paused.AllowResume();
}

// Slow motion can be entered straight from turbo, hence vsync is first put back to the configured
// choice. Entering also switches the limiter on; leaving returns to the nominal rate and keeps the
// limiter on.
void FramelimiterSlomoToggle() {
    if (!g_Conf) return;
    CoreThreadPauseScope paused;
    EmuCoreConfig::GsOptions& gs = g_Conf->EmuOptions.GS;
    SetGsVsync(gs.VsyncEnable);
    if (LimiterMode == LimiterMode_Slomo) {
        gs.LimitScalar = g_Conf->Framerate.NominalScalar;
        LimiterMode = LimiterMode_Nominal;
        MainConsole.WriteLine(L"(FrameLimiter) SlowMotion DISABLED.");
    } else {
        LimiterMode = LimiterMode_Slomo;
        gs.LimitScalar = g_Conf->Framerate.SlomoScalar;
        MainConsole.WriteLine(L"(FrameLimiter) SlowMotion ENABLED.");
        gs.FrameLimitEnable = true;
    }
    paused.AllowResume();
}

// Unlike the limiter commands this does not pause the core. It writes the new value to EmuConfig
// as well as to g_Conf, so both records agree at once.
void FrameskipToggle() {
    if (!g_Conf) return;
    EmuCoreConfig::GsOptions& gs = g_Conf->EmuOptions.GS;
    gs.FrameSkipEnable = !gs.FrameSkipEnable;
    EmuConfig.GS.FrameSkipEnable = gs.FrameSkipEnable;
    if (gs.FrameSkipEnable)
        MainConsole.WriteLine(L"(FrameSkipping) Enabled : FrameDraws=%d, FrameSkips=%d",
                              gs.FramesToDraw, gs.FramesToSkip);
    else
        MainConsole.WriteLine(L"(FrameSkipping) Disabled.");
}

// --------------------------------------------------------------------------------------
//  System commands
// --------------------------------------------------------------------------------------

void SysSuspend() {
    GetCoreThread().Suspend(false);
    if (OrlixApp* app = GetOrlixApp())
        if (wxWindow* frame = app->GetMainFramePtr()) frame->SetFocus();
}

void SysTakeSnapshot() {
    if (GSmakeSnapshot && g_Conf)
        GSmakeSnapshot(g_Conf->Folders.Get(FolderId_Snapshots).ToString().utf8_str());
}

// The scope is given an event to save the GS plugin alone, and the flag is flipped only after the
// scope has been set up.
void SysRenderswitchToggle() {
    CoreThreadPauseScope paused(new SaveSinglePluginEvent(PluginId_GS));
    RenderswitchEnabled = !RenderswitchEnabled;
    paused.AllowResume();
}

void SysRecordingToggle() {
    CoreThreadPauseScope paused;
    // Flips between 0 and 1, even when neither plugin offers recording; both plugins are then
    // given the same value.
    RecordingActive ^= 1;
    // Lets the GS thread finish its queued work before the plugin's recording state changes under
    // it.
    GetMtgs().WaitUntilIdle();
    if (GSsetupRecording) GSsetupRecording(RecordingActive, nullptr);
    if (SPU2setupRecording) SPU2setupRecording(RecordingActive, nullptr);
    paused.AllowResume();
}

// Gives commands without an action a function to point to, so Invoke is non-null in every named
// row.
void DoNothing() {}

void FullscreenToggle() {
    if (GSFrame* frame = GetGsFrame()) frame->SwitchScreenMode(!frame->IsFullScreen());
}

} // namespace

// Dictionaries and key tables keep pointers to these rows, which live as long as the program.
// AddAll stops at the null Id, so that row must stay last. Ids must be unique, as a later
// duplicate would replace the earlier row, and the default key bindings below refer to them by
// exact spelling.
const KeyCommandDescriptor CommandDeclarations[] = {
    {"States_FreezeCurrentSlot", FreezeCurrentSlot, L"Save state",
     L"Saves the virtual machine state to the current slot.", false},
    {"States_DefrostCurrentSlot", DefrostCurrentSlot, L"Load state",
     L"Loads a virtual machine state from the current slot.", false},
    {"States_CycleSlotForward", CycleSlotForward, L"Cycle to next slot",
     L"Cycles the current save slot in +1 fashion!", false},
    {"States_CycleSlotBackward", CycleSlotBackward, L"Cycle to prev slot",
     L"Cycles the current save slot in -1 fashion!", false},
    {"Frameskip_Toggle", FrameskipToggle, nullptr, nullptr, false},
    {"Framelimiter_TurboToggle", FramelimiterTurboToggle, nullptr, nullptr, false},
    {"Framelimiter_SlomoToggle", FramelimiterSlomoToggle, nullptr, nullptr, false},
    {"Framelimiter_MasterToggle", FramelimiterMasterToggle, nullptr, nullptr, false},
    {"Sys_Suspend", SysSuspend, nullptr, nullptr, false},
    {"Sys_TakeSnapshot", SysTakeSnapshot, nullptr, nullptr, false},
    {"Sys_RenderswitchToggle", SysRenderswitchToggle, nullptr, nullptr, false},
    {"Sys_LoggingToggle", DoNothing, nullptr, nullptr, false},
    {"Sys_FreezeGS", DoNothing, nullptr, nullptr, false},
    {"Sys_RecordingToggle", SysRecordingToggle, nullptr, nullptr, false},
    {"FullscreenToggle", FullscreenToggle, nullptr, nullptr, false},
    {nullptr, nullptr, nullptr, nullptr, false},
};

// --------------------------------------------------------------------------------------
//  Key codes and tables
// --------------------------------------------------------------------------------------

u32 KeyCodeFromEvent(const wxKeyEvent& evt) {
    // The mask keeps the toolkit's code out of the modifier bits. Shift+F8 becomes 0x15B | 0x80000
    // = 0x8015B.
    u32 code = u32(evt.GetKeyCode()) & 0xFFFF;
    if (evt.AltDown()) code |= KeyMod_Alt;
    if (evt.ControlDown()) code |= KeyMod_Ctrl;
    if (evt.ShiftDown()) code |= KeyMod_Shift;
    return code;
}

// The modifiers are translated one by one because the toolkit's accelerator flags have other
// values than the KeyMod bits.
wxString KeyCodeToText(u32 keyCode) {
    int flags = wxACCEL_NORMAL;
    if (keyCode & KeyMod_Alt) flags |= wxACCEL_ALT;
    if (keyCode & KeyMod_Ctrl) flags |= wxACCEL_CTRL;
    if (keyCode & KeyMod_Shift) flags |= wxACCEL_SHIFT;
    return wxAcceleratorEntry(flags, int(keyCode & 0xFFFF)).ToString();
}

// dense_hash_map needs its empty key set before the first insertion and its deleted key before any
// erase.
CommandDictionary::CommandDictionary() {
    set_empty_key("@@-EMPTY-@@");
    set_deleted_key("@@-DELETED-@@");
}

void CommandDictionary::AddAll() {
    for (const KeyCommandDescriptor* row = CommandDeclarations; row->Id; ++row)
        (*this)[row->Id] = row;
}

// Uses find rather than the subscript operator, which would insert a null row for an unknown id.
// The id is turned into a std::string, so it must not be null.
const KeyCommandDescriptor* CommandDictionary::Find(const char* id) const {
    const_iterator found = find(id);
    return found == end() ? nullptr : found->second;
}

KeyCommandTable::KeyCommandTable(const CommandDictionary& commands) : m_commands(commands) {
    // No deleted key is set, so entries of this map can be replaced but not erased.
    set_empty_key(0xFFFFFFFFu);
}

void KeyCommandTable::Bind(u32 keyCode, const char* commandId) {
    // An existing binding is looked up first, because the assignment below replaces it silently.
    if (const KeyCommandDescriptor* bound = Find(keyCode))
        MainConsole.WriteLine(wxString::Format(
            L"Kbd Accelerator '%s' is mapped multiple times.\n\t'Command %s' is being replaced "
            L"by '%s'",
            KeyCodeToText(keyCode), wxString::FromUTF8(bound->Id), wxString::FromUTF8(commandId)));
    // The row is resolved before the map is touched, so no key is ever bound to a null row here.
    if (const KeyCommandDescriptor* row = m_commands.Find(commandId)) {
        (*this)[keyCode] = row;
        return;
    }
    MainConsole.WriteLine(
        wxString::Format(L"Kbd Accelerator '%s' is mapped to unknown command '%s'",
                         KeyCodeToText(keyCode), wxString::FromUTF8(commandId)));
}

const KeyCommandDescriptor* KeyCommandTable::Find(u32 keyCode) const {
    const_iterator found = find(keyCode);
    return found == end() ? nullptr : found->second;
}

// The application's dictionary is preferred whenever it exists at the time of the call. The
// fallback is built once, on the first call that needs it, and lives until the program ends, so
// tables may keep a reference to it.
const CommandDictionary& GetCommandDictionary() {
    if (OrlixApp* app = GetOrlixApp(); app && app->GlobalCommands) return *app->GlobalCommands;
    static const CommandDictionary own = [] {
        CommandDictionary d;
        d.AddAll();
        return d;
    }();
    return own;
}

namespace {
// The keys both tables share.
void BindSavestateAndLimiterKeys(KeyCommandTable& table) {
    table.Bind(WXK_F1, "States_FreezeCurrentSlot");
    table.Bind(WXK_F3, "States_DefrostCurrentSlot");
    table.Bind(WXK_F2, "States_CycleSlotForward");
    table.Bind(WXK_F2 | KeyMod_Shift, "States_CycleSlotBackward");
    table.Bind(WXK_F4, "Framelimiter_MasterToggle");
    table.Bind(WXK_F4 | KeyMod_Shift, "Frameskip_Toggle");
}
} // namespace

// Lookups compare the whole code including modifiers, so F8 needs a separate entry for each
// combination that should take a snapshot; Ctrl+F8 alone has none. Bindings add to what the table
// already holds, and a key bound before is replaced and logged.
void SetDefaultPanelKeys(KeyCommandTable& table) {
    BindSavestateAndLimiterKeys(table);
    table.Bind(WXK_TAB, "Framelimiter_TurboToggle");
    table.Bind(WXK_TAB | KeyMod_Shift, "Framelimiter_SlomoToggle");
    table.Bind(WXK_ESCAPE, "Sys_Suspend");
    table.Bind(WXK_F8, "Sys_TakeSnapshot");
    table.Bind(WXK_F8 | KeyMod_Shift, "Sys_TakeSnapshot");
    table.Bind(WXK_F8 | KeyMod_Shift | KeyMod_Ctrl, "Sys_TakeSnapshot");
    table.Bind(WXK_F9, "Sys_RenderswitchToggle");
    table.Bind(WXK_F10, "Sys_LoggingToggle");
    table.Bind(WXK_F11, "Sys_FreezeGS");
    table.Bind(WXK_F12, "Sys_RecordingToggle");
    table.Bind(FullscreenToggleKeyCode, "FullscreenToggle");
}

// Binds just the shared savestate and limiter keys, leaving out those for turbo, slow motion,
// suspend, snapshots and fullscreen.
void SetDefaultGlobalKeys(KeyCommandTable& table) {
    BindSavestateAndLimiterKeys(table);
}
