#pragma once

// The program's application with only its executor and the machine's one connect: no start-up,
// no windows; an error thrown to the main loop is recorded for the test (TakeMainThreadErrors).

#include "GuiTest.h"

#include "App.h"

#include "Utilities/Exceptions.h"

#include <wx/log.h>

class MachineTestApp : public OrlixApp {
public:
    bool OnInit() override {
        if (!wxAppWithHelpers::OnInit()) return false;
        // The toolkit's own messages to the test's output, not into modal boxes.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        m_executor.Start();
        SetupVirtualMachine();
        return true;
    }
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override {
        try {
            wxAppWithHelpers::CallEventHandler(handler, functor, event);
        } catch (Exception::BaseException& ex) {
            RecordMainThreadError(ex.FormatDiagnosticMessage());
        }
    }
};
