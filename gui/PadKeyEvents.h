#pragma once

// The PAD plugin's key events as keyboard commands. The PAD reports Windows virtual-key
// codes; they are turned into the toolkit's key codes with a table of our own (the toolkit
// has that mapping only on Windows). Shift, Ctrl and Alt only change the held state of the
// reused key record; other keys, when pressed, run the GS window panel's command, or without
// a GS window reach the application as key events with the id 8030 (the global table).
// Releases of other keys run nothing.
//
// Thread use: main thread only.

#include "PluginApi.h"
#include "Utilities/Dependencies.h"

#include <wx/event.h>

class GSPanel;
class KeyCommandTable;

static const int PadKeyEventId = 8030;

// The toolkit's key code of a Windows virtual-key code; 0 for codes without one.
int VirtualKeyToWxKey(u32 vk);

// Runs the panel's command for the event's key code and modifiers.
void RunKeyCommand(const wxKeyEvent& evt, GSPanel& panel);
// Runs the table's command for the event; false when the table is absent or binds none.
bool RunGlobalKeyCommand(const KeyCommandTable* table, const wxKeyEvent& evt);

class PadKeyTranslator {
public:
    PadKeyTranslator();
    // A pressed key goes to the panel when there is one, else to the handler as an event
    // with the id 8030.
    void Translate(const PluginKeyEvent& ev, GSPanel* panel, wxEvtHandler* globalHandler);
    void ClearModifiers();
    const wxKeyEvent& Record() const { return m_kevt; }

private:
    wxKeyEvent m_kevt;
};

// The application's translator with its GS window and itself as the global handler.
void TranslatePadKeyEvent(const PluginKeyEvent& ev);
