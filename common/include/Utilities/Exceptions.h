#pragma once

// The error model of Orlix: every failure is an object of the Exception family, thrown by
// value and caught by reference. Each object carries a diagnostic message (for the log)
// and a user message (for a dialog); each class composes its two final texts itself.
//
// Every concrete class can throw a copy of itself with its exact type (Rethrow) and make a
// heap copy of itself (Clone), so that an error caught on one thread can be kept and thrown
// again on another with the catch clauses of the derived classes still matching.
//
// The family is not derived from std::exception on purpose: catch (std::exception&) and
// catch (Exception::BaseException&) are distinct handlers throughout the system.

#include "Dependencies.h"

#include <stdexcept>

#include <wx/string.h>

namespace Threading {
class kxThread;
}
class wxWindow;

// Destructors never let an exception out. Wrap the body of a destructor that can throw:
//
//     Foo::~Foo() {
//         try { ... }
//         DESTRUCTOR_CATCHALL
//     }
//
// The catcher writes "Unhandled BaseException in %s (ignored!):" (or the std::exception
// form) with the function's name, then the error's text as a plain line, in the error
// colour of MainConsole.
#define DESTRUCTOR_CATCHALL                                                                        \
    catch (Exception::BaseException & ex) {                                                        \
        Exception::LogIgnoredInDestructor(__PRETTY_FUNCTION__, ex);                                \
    }                                                                                              \
    catch (std::exception & ex) {                                                                  \
        Exception::LogIgnoredInDestructor(__PRETTY_FUNCTION__, ex);                                \
    }

// Boilerplate of every concrete class: the exact-type Rethrow and Clone, and the message
// setters returning the class itself so that a throw site can chain them:
//     throw Exception::FileNotFound(path).SetDiagMsg(L"...");
#define ORLIX_EXCEPTION_BOILERPLATE(classname)                                                     \
public:                                                                                            \
    ~classname() override = default;                                                               \
    [[noreturn]] void Rethrow() const override {                                                   \
        throw *this;                                                                               \
    }                                                                                              \
    classname* Clone() const override {                                                            \
        return new classname(*this);                                                               \
    }                                                                                              \
    classname& SetDiagMsg(const wxString& msg) {                                                   \
        DiagMsg = msg;                                                                             \
        return *this;                                                                              \
    }                                                                                              \
    classname& SetUserMsg(const wxString& msg) {                                                   \
        UserMsg = msg;                                                                             \
        return *this;                                                                              \
    }                                                                                              \
    classname& SetDiagMsg(const char* utf8) {                                                      \
        DiagMsg = Exception::TextFromUTF8(utf8);                                                   \
        return *this;                                                                              \
    }                                                                                              \
    classname& SetUserMsg(const char* utf8) {                                                      \
        UserMsg = Exception::TextFromUTF8(utf8);                                                   \
        return *this;                                                                              \
    }                                                                                              \
    classname& SetBothMessages(const wxChar* msg) {                                                \
        BaseException::AssignBothMessages(msg);                                                    \
        return *this;                                                                              \
    }                                                                                              \
    classname& SetBothMessages(const wxString& msg) {                                              \
        BaseException::AssignBothMessages(msg.wc_str());                                           \
        return *this;                                                                              \
    }

// The two stream-name setters of the stream classes (and of PluginLoadError).
#define ORLIX_EXCEPTION_STREAMNAME(classname)                                                      \
public:                                                                                            \
    classname& SetStreamName(const char* utf8Name) {                                               \
        StreamName = Exception::TextFromUTF8(utf8Name);                                            \
        return *this;                                                                              \
    }                                                                                              \
    classname& SetStreamName(const wxString& name) {                                               \
        StreamName = name;                                                                         \
        return *this;                                                                              \
    }

namespace Exception {

// Narrow texts given to the exceptions are UTF-8 (null reads as empty).
wxString TextFromUTF8(const char* utf8);

// -------------------------------------------------------------------------------------
// The root.
// -------------------------------------------------------------------------------------
class BaseException {
public:
    wxString DiagMsg; // the diagnostic message, for the log and for developers
    wxString UserMsg; // the message for the user; may be empty

    virtual ~BaseException() = 0;

    // The complete text for the log.
    virtual wxString FormatDiagnosticMessage() const;
    // The complete text for the user.
    virtual wxString FormatDisplayMessage() const;

    // Throws a copy of this object, typed as its exact class.
    [[noreturn]] virtual void Rethrow() const = 0;
    // A heap copy of this object of its exact class; the caller owns it and deletes it
    // through the virtual destructor.
    virtual BaseException* Clone() const = 0;

    BaseException& SetDiagMsg(const wxString& msg) {
        DiagMsg = msg;
        return *this;
    }
    BaseException& SetUserMsg(const wxString& msg) {
        UserMsg = msg;
        return *this;
    }
    BaseException& SetDiagMsg(const char* utf8) {
        DiagMsg = TextFromUTF8(utf8);
        return *this;
    }
    BaseException& SetUserMsg(const char* utf8) {
        UserMsg = TextFromUTF8(utf8);
        return *this;
    }
    // DiagMsg = msg, UserMsg = the translation of msg; null gives two empty messages.
    BaseException& SetBothMessages(const wxChar* msg) {
        AssignBothMessages(msg);
        return *this;
    }

protected:
    BaseException() = default;
    BaseException(const BaseException&) = default;
    BaseException& operator=(const BaseException&) = default;

    void AssignBothMessages(const wxChar* msg);
};

// Writes the two "ignored" lines of a destructor that caught an error (see
// DESTRUCTOR_CATCHALL). The function name is written as text, never used as a format.
void LogIgnoredInDestructor(const char* function, const BaseException& ex);
void LogIgnoredInDestructor(const char* function, const std::exception& ex);

// -------------------------------------------------------------------------------------
// Runtime errors.
// -------------------------------------------------------------------------------------
class RuntimeError : public BaseException {
    ORLIX_EXCEPTION_BOILERPLATE(RuntimeError)

public:
    bool IsSilent = false;

    RuntimeError() = default;
    // DiagMsg = "STL Runtime Error (prefix): what()" (the parenthesised part only when the
    // prefix is not empty).
    RuntimeError(const std::runtime_error& ex, const wxString& prefix = wxString());
    RuntimeError(const std::exception& ex, const wxString& prefix = wxString());
};

// The user (or the system on the user's behalf) cancelled an action.
class CancelEvent : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(CancelEvent)

public:
    CancelEvent() { DiagMsg = L"No reason given."; }
    explicit CancelEvent(const wxString& logmsg) { DiagMsg = logmsg; }

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

class StartupAborted : public CancelEvent {
    ORLIX_EXCEPTION_BOILERPLATE(StartupAborted)

public:
    explicit StartupAborted(const wxString& reason) { DiagMsg = L"Startup aborted: " + reason; }
};

// -------------------------------------------------------------------------------------
// Stream errors: every one carries the name (path) of the stream concerned.
// -------------------------------------------------------------------------------------
class BadStream : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(BadStream)
    ORLIX_EXCEPTION_STREAMNAME(BadStream)

public:
    wxString StreamName; // the stream's name or path; may be empty

    BadStream() = default;
    explicit BadStream(const wxString& filename) : StreamName(filename) {}
    explicit BadStream(const char* utf8Filename) : StreamName(TextFromUTF8(utf8Filename)) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;

protected:
    // "Path: <name>" (or "[Unnamed or unknown]"), then "\n<msg>" when msg is not empty.
    wxString StreamDetails(const wxString& msg) const;
};

// A stream could not be created or opened.
class CannotCreateStream : public BadStream {
    ORLIX_EXCEPTION_BOILERPLATE(CannotCreateStream)
    ORLIX_EXCEPTION_STREAMNAME(CannotCreateStream)

public:
    CannotCreateStream() = default;
    explicit CannotCreateStream(const wxString& filename) : BadStream(filename) {}
    explicit CannotCreateStream(const char* utf8Filename) : BadStream(TextFromUTF8(utf8Filename)) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

class FileNotFound : public CannotCreateStream {
    ORLIX_EXCEPTION_BOILERPLATE(FileNotFound)
    ORLIX_EXCEPTION_STREAMNAME(FileNotFound)

public:
    FileNotFound() = default;
    explicit FileNotFound(const wxString& filename) : CannotCreateStream(filename) {}
    explicit FileNotFound(const char* utf8Filename)
        : CannotCreateStream(TextFromUTF8(utf8Filename)) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

class AccessDenied : public CannotCreateStream {
    ORLIX_EXCEPTION_BOILERPLATE(AccessDenied)
    ORLIX_EXCEPTION_STREAMNAME(AccessDenied)

public:
    AccessDenied() = default;
    explicit AccessDenied(const wxString& filename) : CannotCreateStream(filename) {}
    explicit AccessDenied(const char* utf8Filename)
        : CannotCreateStream(TextFromUTF8(utf8Filename)) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

class EndOfStream : public BadStream {
    ORLIX_EXCEPTION_BOILERPLATE(EndOfStream)
    ORLIX_EXCEPTION_STREAMNAME(EndOfStream)

public:
    EndOfStream() = default;
    explicit EndOfStream(const wxString& filename) : BadStream(filename) {}
    explicit EndOfStream(const char* utf8Filename) : BadStream(TextFromUTF8(utf8Filename)) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

class BiosLoadFailed : public BadStream {
    ORLIX_EXCEPTION_BOILERPLATE(BiosLoadFailed)
    ORLIX_EXCEPTION_STREAMNAME(BiosLoadFailed)

public:
    BiosLoadFailed() = default;
    explicit BiosLoadFailed(const wxString& filename) : BadStream(filename) {}
    explicit BiosLoadFailed(const char* utf8Filename) : BadStream(TextFromUTF8(utf8Filename)) {}
};

class NotEnumerablePlugin : public BadStream {
    ORLIX_EXCEPTION_BOILERPLATE(NotEnumerablePlugin)
    ORLIX_EXCEPTION_STREAMNAME(NotEnumerablePlugin)

public:
    NotEnumerablePlugin() = default;
    explicit NotEnumerablePlugin(const wxString& filename) : BadStream(filename) {}
    explicit NotEnumerablePlugin(const char* utf8Filename)
        : BadStream(TextFromUTF8(utf8Filename)) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

class SaveStateLoadError : public BadStream {
    ORLIX_EXCEPTION_BOILERPLATE(SaveStateLoadError)
    ORLIX_EXCEPTION_STREAMNAME(SaveStateLoadError)

public:
    SaveStateLoadError() = default;
    explicit SaveStateLoadError(const wxString& filename) : BadStream(filename) {}
    explicit SaveStateLoadError(const char* utf8Filename) : BadStream(TextFromUTF8(utf8Filename)) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

// A plugin failed to restore its part of a savestate.
class ThawPluginFailure : public SaveStateLoadError {
    ORLIX_EXCEPTION_BOILERPLATE(ThawPluginFailure)
    ORLIX_EXCEPTION_STREAMNAME(ThawPluginFailure)

public:
    s32 PluginId = 0; // the plugin kind (GS 0 ... DEV9 6, memory cards 8)

    explicit ThawPluginFailure(int pluginId) : PluginId(pluginId) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

// -------------------------------------------------------------------------------------
// Plugin errors: "%s" in their messages is filled with the plugin kind's short name.
// -------------------------------------------------------------------------------------
class PluginError : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(PluginError)

public:
    s32 PluginId = 0; // the plugin kind (GS 0 ... DEV9 6, memory cards 8)

    explicit PluginError(int pluginId) : PluginId(pluginId) { DiagMsg = L"Generic plugin error!"; }

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

// Not a BadStream: a handler for stream errors does not catch it.
class PluginLoadError : public PluginError {
    ORLIX_EXCEPTION_BOILERPLATE(PluginLoadError)
    ORLIX_EXCEPTION_STREAMNAME(PluginLoadError)

public:
    wxString StreamName; // the plugin library's file

    explicit PluginLoadError(int pluginId) : PluginError(pluginId) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

class PluginInitError : public PluginError {
    ORLIX_EXCEPTION_BOILERPLATE(PluginInitError)

public:
    explicit PluginInitError(int pluginId);
};

class PluginOpenError : public PluginError {
    ORLIX_EXCEPTION_BOILERPLATE(PluginOpenError)

public:
    explicit PluginOpenError(int pluginId);
};

// A plugin failed to save its part of a savestate.
class FreezePluginFailure : public PluginError {
    ORLIX_EXCEPTION_BOILERPLATE(FreezePluginFailure)

public:
    explicit FreezePluginFailure(int pluginId) : PluginError(pluginId) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

// -------------------------------------------------------------------------------------
// Memory.
// -------------------------------------------------------------------------------------
class OutOfMemory : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(OutOfMemory)

public:
    wxString AllocDescription; // what was being allocated or reserved

    OutOfMemory() = default;
    explicit OutOfMemory(const wxString& allocdesc) : AllocDescription(allocdesc) {}

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

// A virtual memory range could not be reserved where it is needed.
class VirtualMemoryMapConflict : public OutOfMemory {
    ORLIX_EXCEPTION_BOILERPLATE(VirtualMemoryMapConflict)

public:
    explicit VirtualMemoryMapConflict(const wxString& allocdesc = wxString());

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

// -------------------------------------------------------------------------------------
// Threads. The two composers need the thread's name and live with the thread classes.
// -------------------------------------------------------------------------------------
class BaseThreadError : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(BaseThreadError)

public:
    Threading::kxThread* OwnerThread = nullptr; // not owned; may be null

    BaseThreadError() = default;
    explicit BaseThreadError(Threading::kxThread* thread) : OwnerThread(thread) {}

    // "%s" in the message is filled with the thread's name, or "Null Thread Object".
    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

class ThreadCreationError : public BaseThreadError {
    ORLIX_EXCEPTION_BOILERPLATE(ThreadCreationError)

public:
    explicit ThreadCreationError(Threading::kxThread* thread = nullptr);
};

// -------------------------------------------------------------------------------------
// Other runtime errors.
// -------------------------------------------------------------------------------------
class HardwareDeficiency : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(HardwareDeficiency)

public:
    HardwareDeficiency() {
        DiagMsg = L"Your machine's hardware is incapable of running Orlix.  Sorry dood.";
    }
};

class ParseError : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(ParseError)

public:
    ParseError() { DiagMsg = L"Parse error"; }
};

// An operating-system call failed. On this platform the "last error" is errno.
class WinApiError : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(WinApiError)

public:
    s32 ErrorCode = 0; // the failing call's error code (errno)

    // Takes the calling thread's errno at the moment of construction.
    WinApiError();

    // The system's text for ErrorCode: "Win32 Error #%d: %s", or the notice for code 0.
    wxString GetMsgFromWindows() const;

    wxString FormatDiagnosticMessage() const override;
    wxString FormatDisplayMessage() const override;
};

// The user's new settings were rejected; Panel is the settings panel that rejected them.
class CannotApplySettings : public BaseException {
    ORLIX_EXCEPTION_BOILERPLATE(CannotApplySettings)

public:
    bool ShowMessage = true;
    wxWindow* Panel = nullptr; // not owned; may be null

    explicit CannotApplySettings(wxWindow* panel = nullptr);

    CannotApplySettings& SuppressMessage() {
        ShowMessage = false;
        return *this;
    }
};

// -------------------------------------------------------------------------------------
// Error translation.
// -------------------------------------------------------------------------------------

// A new stream exception for a runtime-library errno value (caller owns it).
BaseException* StreamErrorFromErrno(int errcode, const wxString& streamname);

// Throws the stream exception for the calling thread's last system error (errno).
[[noreturn]] void ThrowWin32StreamError(const wxString& streamname);
// The same for an error code already taken (errno values, or the Windows codes 2 to 6
// and 32 that the stream table names).
[[noreturn]] void ThrowWin32StreamError(int lastError, const wxString& streamname);

// -------------------------------------------------------------------------------------
// The emulated CPU's own exceptions: a separate, smaller root.
// -------------------------------------------------------------------------------------
class Ps2Generic {
protected:
    wxString m_message;

public:
    virtual ~Ps2Generic() = default;

    virtual u32 GetPc() const = 0;
    virtual bool IsDelaySlot() const = 0;
    virtual wxString Message() const { return m_message; }

    [[noreturn]] virtual void Rethrow() const = 0;
    virtual Ps2Generic* Clone() const = 0;
};

// Thrown by value to leave the EE execution loop.
class ExitCpuExecute {};

} // namespace Exception
