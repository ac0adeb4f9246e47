#pragma once

// The application's event guard and the questions it asks. Every handler that the toolkit
// dispatches on the main thread runs inside OrlixApp::CallEventHandler; errors thrown there
// (by the GUI's own handlers, or re-thrown after they happened on the executor or the core
// thread) become a log line, a message box, or a question that leads to the plugin or BIOS
// selector. Main thread only.

#include "wxAppWithHelpers.h"

namespace Exception {
class BaseException;
}

// The plugin questions, run from the idle queue after the failed event has ended: each
// carries a copy of the plugin error, asks to open the plugin selector and, when declined,
// warns that the plugins are not loaded.
class PluginInitErrorCarrier : public ActionCarrierEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(PluginInitErrorCarrier);

public:
    explicit PluginInitErrorCarrier(Exception::BaseException* owned = nullptr)
        : ActionCarrierEvent(owned) {}
    PluginInitErrorCarrier(const PluginInitErrorCarrier&) = default;
    wxEvent* Clone() const override { return new PluginInitErrorCarrier(*this); }

protected:
    void InvokeEvent() override;
};

class PluginErrorCarrier : public ActionCarrierEvent {
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(PluginErrorCarrier);

public:
    explicit PluginErrorCarrier(Exception::BaseException* owned = nullptr)
        : ActionCarrierEvent(owned) {}
    PluginErrorCarrier(const PluginErrorCarrier&) = default;
    wxEvent* Clone() const override { return new PluginErrorCarrier(*this); }

protected:
    void InvokeEvent() override;
};

// Asks (unless the emulation settings dialog is open) whether to go to the plugin
// selector, then opens it on its plugins page; false when the user declined or cancelled.
bool AskPluginConfiguration(const Exception::BaseException& error);

// "ORLIX requires a PS2 BIOS in order to run. ..." (translated).
wxString BiosDumpRequiredNotice();
