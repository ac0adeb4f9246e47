#pragma once

// What every GUI test program shares. Its main() (GuiTestMain.cpp) gives the program an X
// display (a private Xvfb, 1280x1024x24, when DISPLAY is unset; none for test discovery),
// a watchdog that ends a hung program, scripted dialog answers (ORLIX_DIALOG_ANSWERS is
// set, empty unless the test sets it: an unanswered dialog fails the test), toolkit
// assertions as test failures, and the application object, created by CreateGuiTestApp
// and initialised before the first test.
//
// Tests run on the main thread; the event loop runs only inside RunLoopUntil and
// RunInLoop.

#include "wxAppWithHelpers.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

// The application of the test program. The default is a GuiTestApp; a test program may
// define its own factory.
wxAppConsole* CreateGuiTestApp();

// The default application: a wxAppWithHelpers that keeps the errors reaching its event
// handling (as the program's event guard would report them) instead of ending the loop.
class GuiTestApp : public wxAppWithHelpers {
public:
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override;
};

// Diagnostic texts of the errors that reached the application's event handling since the
// last call (GuiTestApp and applications that call RecordMainThreadError).
std::vector<wxString> TakeMainThreadErrors();
void RecordMainThreadError(const wxString& text);
// Runs the event loop until at least count errors reached the main thread (or the time
// ran out) and takes them.
std::vector<wxString> WaitForMainThreadErrors(size_t count = 1, int timeoutMs = 10000);

// Runs the event loop until done() is true (checked every 5 ms and after every event
// batch) or the time runs out; false on time-out.
bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs body inside the event loop (from its first iteration) and returns when it returned.
void RunInLoop(const std::function<void()>& body);

// Saves a picture of the whole screen (or of one X window) as <name>.png in this test's
// folder of the build tree's "gui-screenshots"; returns the file's path (empty on failure).
wxString Screenshot(const wxString& name, unsigned long xWindow = 0);

// The dialog-answer script for a scope (ORLIX_DIALOG_ANSWERS), the one before put back at
// its end. NoScriptedAnswers takes the variable away, so that modal dialogs wait for a real
// answer (a click the test makes).
class ScriptedAnswers {
public:
    explicit ScriptedAnswers(const wxString& script);
    ~ScriptedAnswers();
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

protected:
    struct Unset {};
    explicit ScriptedAnswers(Unset);

private:
    bool m_hadScript;
    wxString m_saved;
};

class NoScriptedAnswers : public ScriptedAnswers {
public:
    NoScriptedAnswers() : ScriptedAnswers(Unset()) {}
};

// ---- outside programs: the real orlix and the X tools ----

// Runs a command (no shell) and returns its standard output; exitCode gets its status.
std::string RunTool(const std::vector<std::string>& argv, int* exitCode = nullptr);

// A child program with its own environment additions; killed at destruction if still
// running.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& argv,
                 const std::vector<std::pair<std::string, std::string>>& env = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t Pid() const { return m_pid; }
    // Names of the program's threads (its /proc task names); empty once it ended.
    std::vector<std::string> ThreadNames() const;
    bool WaitForThread(const std::string& name, int timeoutMs);
    void Signal(int sig);
    // Waits for the end; true with the exit status (or 128 + signal) when it ended in time.
    bool WaitForExit(int timeoutMs, int* status);

private:
    pid_t m_pid;
    bool m_reaped;
};

// A fresh temporary folder, removed with its contents at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
