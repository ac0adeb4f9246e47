#pragma once

// The keyboard commands of a running game: one fixed table of named commands, the
// dictionary that finds a row by its name, and key tables that bind 32-bit key codes to
// rows. The GS window's panel owns the table used while it has the focus; the application
// owns a global one for keys that arrive while no GS window exists.
//
// Thread use: main thread only.

#include "Utilities/Dependencies.h"

#include <sparsehash/dense_hash_map>

#include <string>

#include <wx/string.h>

class wxKeyEvent;

struct KeyCommandDescriptor {
    const char* Id; // null in the row that ends the table
    void (*Invoke)();
    const wxChar* Fullname; // unused by the system
    const wxChar* Tooltip;  // unused by the system
    bool AlsoApplyToGui;    // unused by the system
};

// The 15 commands in their fixed order, then the all-zero row.
extern const KeyCommandDescriptor CommandDeclarations[];

// Key code: the toolkit's key code in the low 16 bits, the modifiers above.
enum KeyCodeModifier : u32 {
    KeyMod_Ctrl = 2u << 16,
    KeyMod_Alt = 4u << 16,
    KeyMod_Shift = 8u << 16,
};
// Alt+Return: the code of "FullscreenToggle", which the panel's double click runs.
extern const u32 FullscreenToggleKeyCode;

u32 KeyCodeFromEvent(const wxKeyEvent& evt);
// The toolkit's accelerator text of the code, as "Ctrl+Shift+F8".
wxString KeyCodeToText(u32 keyCode);

// Command id -> row. "@@-EMPTY-@@" and "@@-DELETED-@@" are the map's reserved keys and so
// no command ids.
class CommandDictionary : public google::dense_hash_map<std::string, const KeyCommandDescriptor*> {
public:
    CommandDictionary();
    // Every row of CommandDeclarations under its id (an existing entry is replaced).
    void AddAll();
    const KeyCommandDescriptor* Find(const char* id) const;
};

// Key code -> row; 0xFFFFFFFF is the map's empty key (no valid key code). Binds from the
// dictionary it is given, which must outlive it.
class KeyCommandTable : public google::dense_hash_map<u32, const KeyCommandDescriptor*> {
public:
    explicit KeyCommandTable(const CommandDictionary& commands);
    // Logs a replaced binding; an unknown id is logged and leaves the table unchanged.
    void Bind(u32 keyCode, const char* commandId);
    // The bound row, or null.
    const KeyCommandDescriptor* Find(u32 keyCode) const;

private:
    const CommandDictionary& m_commands;
};

// The process's dictionary: the application's, or (without the application object) one of
// this unit's own, filled on first use.
const CommandDictionary& GetCommandDictionary();

void SetDefaultPanelKeys(KeyCommandTable& table);
void SetDefaultGlobalKeys(KeyCommandTable& table);

// 0 normal, 1 turbo, 2 slow motion: set by the limiter commands, read by the GS window's
// title and by the plugin manager's vsync choice.
enum LimiterModeType : int {
    LimiterMode_Nominal = 0,
    LimiterMode_Turbo,
    LimiterMode_Slomo,
};
extern int LimiterMode;
// 0 or 1, switched by "Sys_RecordingToggle".
extern u32 RecordingActive;

// Savestate slot selection, as the savestate menus use it.
void States_OnSlotSelected();
void States_SetCurrentSlot(int slot);
