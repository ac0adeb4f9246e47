// Composition of the exceptions' texts, and the translation of system error codes into
// stream exceptions.

#include "Utilities/Exceptions.h"

#include <cerrno>
#include <cstring>

#include "Utilities/Console.h"
#include "Utilities/StringFormat.h"

namespace {

// Composes the log text and the user text of each exception class here from its stored DiagMsg and
// UserMsg, adding details such as StreamName, PluginId or AllocDescription at the moment the text
// is asked for. Diagnostic texts use the English literals, while fixed sentences for the user go
// through the translation lookup. Stream types build on StreamDetails, plugin types on FillName
// and memory types on MemoryDiagnostic. The last part turns errno values or Windows codes into
// stream exceptions. Code that relies on errno must get here before another call overwrites it.
const wxChar* tr(const wxChar* text) {
    return LookupTranslation(text);
}

// Short names of the plugin kinds, indexed by kind (7 is the table's end row, 8 the
// built-in memory-card component).
const wxChar* PluginShortName(int kind) {
    // Slot 7 is null, so kind 7 takes the same fallback as a kind outside the table: 8 gives
    // "Mcd", while 7, 9 and -1 give "(unknown plugin)".
    static const wxChar* const names[] = {L"GS", L"PAD",  L"SPU2", L"CDVD", L"USB",
                                          L"FW", L"DEV9", nullptr, L"Mcd"};
    // A kind from a damaged savestate or a stray caller must not index past the table.
    if (kind < 0 || kind >= int(ArraySize(names)) || !names[kind]) return L"(unknown plugin)";
    return names[kind];
}

// A stored message with its "%s" filled. The message is never used as a format: a path or
// a name holding '%' would otherwise be garbled or read arguments that do not exist.
wxString FillName(const wxString& message, const wxString& name) {
    wxString filled(message);
    // The false argument limits the replacement to the first "%s"; a second one would stay in the
    // text as written.
    filled.Replace(L"%s", name, false);
    return filled;
}

// The function name of a destructor as it is reported: its qualified name, without the
// parameter list that __PRETTY_FUNCTION__ adds.
wxString QualifiedFunctionName(const char* function) {
    if (!function) return wxString();
    // The cut is at the first parenthesis: "Foo::~Foo()" has it at index 9, which leaves
    // "Foo::~Foo".
    const char* paren = std::strchr(function, '(');
    const size_t length = paren ? size_t(paren - function) : std::strlen(function);
    // The shortened name is not null-terminated inside the original text, so it is copied into a
    // string before the conversion, which measures its input with strlen.
    return FromUTF8(std::string(function, length).c_str());
}

} // namespace

namespace Exception {

wxString TextFromUTF8(const char* utf8) {
    return FromUTF8(utf8);
}

// ---- root ----

BaseException::~BaseException() = default;

wxString BaseException::FormatDiagnosticMessage() const {
    return DiagMsg;
}

wxString BaseException::FormatDisplayMessage() const {
    // Without a user text the untranslated diagnostic text is shown, so an exception that sets
    // DiagMsg alone still tells the user something.
    return UserMsg.IsEmpty() ? DiagMsg : UserMsg;
}

void BaseException::AssignBothMessages(const wxChar* msg) {
    // Null clears both messages. It has to be handled first, because the lookup hands null
    // straight back and neither string could be assigned from it.
    if (!msg) {
        DiagMsg.clear();
        UserMsg.clear();
        return;
    }
    DiagMsg = msg;
    // The translation is taken now, so a later change of language does not alter a message already
    // stored. Any "%s" stays in both texts for the composers to fill.
    UserMsg = tr(msg);
}

static void WriteIgnoredLines(const char* function, const wxChar* kind, const wxString& text) {
    // A failure while reporting must not escape the destructor that is reporting.
    try {
        // The header is built inside the try as well, since composing strings can itself throw. A
        // result reads "Unhandled BaseException in Foo::~Foo (ignored!):", with the exception's
        // own text written as a second entry.
        wxString header(L"Unhandled ");
        header << kind << L" in " << QualifiedFunctionName(function) << L" (ignored!):";
        MainConsole.WriteError(header);
        MainConsole.WriteError(text);
    } catch (...) {
    }
}

void LogIgnoredInDestructor(const char* function, const BaseException& ex) {
    wxString text;
    // Composing the text runs before WriteIgnoredLines and so outside its try block. If it throws,
    // the text stays empty and the header line is still logged.
    try {
        text = ex.FormatDiagnosticMessage();
    } catch (...) {
    }
    WriteIgnoredLines(function, L"BaseException", text);
}

void LogIgnoredInDestructor(const char* function, const std::exception& ex) {
    WriteIgnoredLines(function, L"std::exception", FromUTF8(ex.what()));
}

// ---- runtime errors ----

static wxString StlErrorText(const char* what, const wxString& prefix) {
    // With the prefix "Loader" and the text "bad index" this gives "STL Runtime Error (Loader):
    // bad index"; an empty prefix drops the parentheses.
    wxString text(L"STL Runtime Error");
    if (!prefix.IsEmpty()) text << L" (" << prefix << L")";
    text << L": " << FromUTF8(what);
    return text;
}

RuntimeError::RuntimeError(const std::runtime_error& ex, const wxString& prefix) {
    DiagMsg = StlErrorText(ex.what(), prefix);
}

RuntimeError::RuntimeError(const std::exception& ex, const wxString& prefix) {
    DiagMsg = StlErrorText(ex.what(), prefix);
}

wxString CancelEvent::FormatDiagnosticMessage() const {
    return L"Action canceled: " + DiagMsg;
}

wxString CancelEvent::FormatDisplayMessage() const {
    // The user text is built from DiagMsg too, so whatever is stored there is shown to the user
    // untranslated, and UserMsg plays no part.
    return L"Action canceled: " + DiagMsg;
}

// ---- streams ----

wxString BadStream::StreamDetails(const wxString& msg) const {
    // The path line comes first, and the message follows on a line of its own only when there is
    // one, so an empty message leaves no trailing line break.
    wxString text(L"Path: ");
    text << (StreamName.IsEmpty() ? wxString(L"[Unnamed or unknown]") : StreamName);
    if (!msg.IsEmpty()) text << L"\n" << msg;
    return text;
}

wxString BadStream::FormatDiagnosticMessage() const {
    return StreamDetails(DiagMsg);
}

wxString BadStream::FormatDisplayMessage() const {
    // Unlike the root class, this does not fall back to DiagMsg: a detail such as "Broken pipe"
    // set by the errno translation appears in the log text but not here.
    return StreamDetails(UserMsg);
}

wxString CannotCreateStream::FormatDiagnosticMessage() const {
    return L"File could not be created." + StreamDetails(DiagMsg);
}

wxString CannotCreateStream::FormatDisplayMessage() const {
    return wxString(tr(L"A file could not be created.")) + L"\n" + StreamDetails(UserMsg);
}

wxString FileNotFound::FormatDiagnosticMessage() const {
    return L"File not found.\n" + StreamDetails(DiagMsg);
}

wxString FileNotFound::FormatDisplayMessage() const {
    return wxString(tr(L"File not found.")) + L"\n" + StreamDetails(UserMsg);
}

wxString AccessDenied::FormatDiagnosticMessage() const {
    return L"Permission denied to file.\n" + StreamDetails(DiagMsg);
}

wxString AccessDenied::FormatDisplayMessage() const {
    return wxString(tr(L"Permission denied while trying to open file, likely due to insufficient "
                       L"user account rights.")) +
           L"\n" + StreamDetails(UserMsg);
}

wxString EndOfStream::FormatDiagnosticMessage() const {
    return L"Unexpected end of file or stream.\n" + StreamDetails(DiagMsg);
}

wxString EndOfStream::FormatDisplayMessage() const {
    return wxString(tr(L"Unexpected end of file or stream encountered.  File is probably truncated "
                       L"or corrupted.")) +
           L"\n" + StreamDetails(UserMsg);
}

wxString NotEnumerablePlugin::FormatDiagnosticMessage() const {
    return L"File is not a Orlix plugin" + StreamDetails(DiagMsg);
}

wxString NotEnumerablePlugin::FormatDisplayMessage() const {
    return StreamDetails(UserMsg);
}

wxString SaveStateLoadError::FormatDiagnosticMessage() const {
    return L"Savestate is corrupt or incomplete!\n" + StreamDetails(DiagMsg);
}

wxString SaveStateLoadError::FormatDisplayMessage() const {
    return wxString(
               tr(L"The savestate cannot be loaded, as it appears to be corrupt or incomplete.")) +
           L"\n" + StreamDetails(UserMsg);
}

wxString ThawPluginFailure::FormatDiagnosticMessage() const {
    // The text is built from PluginId alone; DiagMsg and the stream name do not appear in it.
    return FillName(L"%s plugin returned an error while loading the state.\n\n",
                    PluginShortName(PluginId));
}

wxString ThawPluginFailure::FormatDisplayMessage() const {
    return UserMsg;
}

// ---- plugins ----

wxString PluginError::FormatDiagnosticMessage() const {
    // DiagMsg stays a template and the name is filled into a copy on each call, so "%s plugin
    // failed to open!" becomes "GS plugin failed to open!" for kind 0.
    return FillName(DiagMsg, PluginShortName(PluginId));
}

wxString PluginError::FormatDisplayMessage() const {
    return FillName(UserMsg, PluginShortName(PluginId));
}

wxString PluginLoadError::FormatDiagnosticMessage() const {
    // The path is appended after the name is filled in, so a "%s" that happens to be part of the
    // path is left alone.
    return FillName(DiagMsg, PluginShortName(PluginId)) + L"\n\n" + StreamName;
}

wxString PluginLoadError::FormatDisplayMessage() const {
    return FillName(UserMsg, PluginShortName(PluginId)) + L"\n\n" + StreamName;
}

PluginInitError::PluginInitError(int pluginId) : PluginError(pluginId) {
    DiagMsg = L"%s plugin initialization failed!";
    // The text is translated with its "%s" still in place, so a catalogue entry must keep the "%s"
    // for the plugin's name to appear.
    UserMsg = tr(L"%s plugin failed to initialize.  Your system may have insufficient memory or "
                 L"resources needed.");
}

PluginOpenError::PluginOpenError(int pluginId) : PluginError(pluginId) {
    DiagMsg = L"%s plugin failed to open!";
    UserMsg = tr(L"%s plugin failed to open.  Your computer may have insufficient resources, or "
                 L"incompatible hardware/drivers.");
}

wxString FreezePluginFailure::FormatDiagnosticMessage() const {
    return FillName(L"%s plugin returned an error while saving the state.\n\n",
                    PluginShortName(PluginId));
}

wxString FreezePluginFailure::FormatDisplayMessage() const {
    return UserMsg;
}

// ---- memory ----

static wxString MemoryDiagnostic(const wxChar* head, const wxChar* verb, const wxString& what,
                                 const wxString& diag) {
    // Both additions are optional: "Out of memory", "allocating" and the description "cache" give
    // "Out of memory while allocating 'cache'", and a diagnostic text would follow after a colon
    // on the next line.
    wxString text(head);
    if (!what.IsEmpty()) text << L" while " << verb << L" '" << what << L"'";
    if (!diag.IsEmpty()) text << L":\n" << diag;
    return text;
}

wxString OutOfMemory::FormatDiagnosticMessage() const {
    return MemoryDiagnostic(L"Out of memory", L"allocating", AllocDescription, DiagMsg);
}

wxString OutOfMemory::FormatDisplayMessage() const {
    wxString text(tr(L"Oh noes! Out of memory!"));
    if (!UserMsg.IsEmpty()) text << L"\n\n" << UserMsg;
    return text;
}

VirtualMemoryMapConflict::VirtualMemoryMapConflict(const wxString& allocdesc)
    : OutOfMemory(allocdesc) {
    UserMsg = tr(L"Virtual memory mapping failure!  Your system may have conflicting device "
                 L"drivers, services, or may simply have "
                 L"insufficient memory or resources to meet Orlix's lofty needs.");
}

wxString VirtualMemoryMapConflict::FormatDiagnosticMessage() const {
    return MemoryDiagnostic(L"Virtual memory map failed", L"reserving", AllocDescription, DiagMsg);
}

wxString VirtualMemoryMapConflict::FormatDisplayMessage() const {
    // The first argument is a catalogue key, not a sentence for the user. TranslateText returns
    // the English text when there is no locale, the language is English or the key has no
    // translation.
    wxString text = TranslateText(
        L"!Notice:VirtualMemoryMap",
        L"There is not enough virtual memory available, or necessary virtual memory mappings "
        L"have already been reserved by other processes, services, or DLLs.");
    if (!DiagMsg.IsEmpty()) text << L"\n\n" << DiagMsg;
    return text;
}

// ---- threads (the composers are with the thread classes) ----

ThreadCreationError::ThreadCreationError(Threading::kxThread* thread) : BaseThreadError(thread) {
    SetBothMessages(L"Thread creation failure.  An unspecified error occurred while trying to "
                    L"create the %s thread.");
}

// ---- system errors ----

WinApiError::WinApiError() {
    // Saved before the message is assigned, because that may allocate and change errno. Create the
    // object straight after the failing call and before formatting any text for it, as
    // LogProtectFailure does.
    ErrorCode = errno;
    DiagMsg = L"Unspecified Windows API error.";
}

wxString WinApiError::GetMsgFromWindows() const {
    // Zero means that no error was recorded, and the system's text for it would report success.
    if (ErrorCode == 0) return L"No valid error number was assigned to this exception!";

    char buffer[2048];
    // The GNU form returns a pointer to the text (in buffer or a static table).
    const char* text = strerror_r(ErrorCode, buffer, sizeof(buffer));
    // The number is an errno value in spite of the "Win32" label: 2 gives "Win32 Error #2: No such
    // file or directory".
    wxString number;
    number << ErrorCode;
    // For a number it does not know, the library returns "Unknown error" and the number. Comparing
    // those 13 characters avoids printing the number twice.
    if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0)
        return L"Win32 Error #" + number + L" (no text msg available)";
    return L"Win32 Error #" + number + L": " + FromUTF8(text);
}

wxString WinApiError::FormatDiagnosticMessage() const {
    // The system text is looked up from the saved ErrorCode, so it still describes the original
    // failure however late the message is composed.
    return DiagMsg + L"\n\t" + GetMsgFromWindows();
}

wxString WinApiError::FormatDisplayMessage() const {
    return UserMsg + L"\n\n" + GetMsgFromWindows();
}

CannotApplySettings::CannotApplySettings(wxWindow* panel) : Panel(panel) {
    SetBothMessages(L"Cannot apply new settings, one of the settings is invalid.");
    ShowMessage = true;
}

// ---- error translation ----

BaseException* StreamErrorFromErrno(int errcode, const wxString& streamname) {
    // Each branch allocates a new exception and the caller owns it; ThrowOwned is the counterpart
    // that throws and frees it.
    switch (errcode) {
    case ENOENT:
        return new FileNotFound(streamname);
    case EBADF:
        // The address is taken of what SetDiagMsg returns, so this relies on it returning a
        // reference to the new object itself; that pointer is later deleted.
        return &(new BadStream(streamname))->SetDiagMsg(L"Bad file number");
    case EACCES:
        return new AccessDenied(streamname);
    case EEXIST:
        return &(new CannotCreateStream(streamname))->SetDiagMsg(L"File already exists");
    case EINVAL:
        return &(new BadStream(streamname))
                    ->SetDiagMsg(
                        L"Invalid argument? (likely caused by an unforgivable programmer error!)");
    case EMFILE:
        // Running out of descriptors counts as a failure to create, which matches code 4 in the
        // Windows table below.
        return &(new CannotCreateStream(streamname))->SetDiagMsg(L"Too many open files");
    case EPIPE:
        return &(new BadStream(streamname))->SetDiagMsg(L"Broken pipe");
    default: {
        wxString msg(L"General file/stream error [errno: ");
        // The number is the only clue to an error not listed above, so it goes into the text: 28
        // ends in "[errno: 28]".
        msg << errcode << L"]";
        return &(new BadStream(streamname))->SetDiagMsg(msg);
    }
    }
}

[[noreturn]] static void ThrowOwned(BaseException* ex) {
    // Rethrow throws a copy, so the heap object is released on the way out.
    struct Deleter {
        BaseException* ex;
        ~Deleter() { delete ex; }
    } owner{ex};
    // A plain throw of the dereferenced pointer would copy just the BaseException part, and
    // handlers for FileNotFound and the like would not match. Going through the object keeps its
    // concrete type.
    ex->Rethrow();
    // Rethrow must never return: reaching this point would be undefined behaviour.
    __builtin_unreachable();
}

// Call this directly after the failed operation. errno is read as an argument, before the
// exception is allocated.
void ThrowWin32StreamError(const wxString& streamname) {
    // Here the calling thread's last system error is errno, whose values follow the errno
    // table; the Windows codes below would misread it (errno 4 is EINTR, 5 is EIO).
    ThrowOwned(StreamErrorFromErrno(errno, streamname));
}

void ThrowWin32StreamError(int lastError, const wxString& streamname) {
    switch (lastError) {
    case 2: // file not found
    case 3: // path not found
        throw FileNotFound(streamname);
    case 4: // too many open files
        // What gets thrown has the declared return type of SetDiagMsg, so that must be the
        // concrete class for handlers of CannotCreateStream to catch it.
        throw CannotCreateStream(streamname).SetDiagMsg(L"Too many open files");
    case 5: // access denied
        throw AccessDenied(streamname);
    case 6: // invalid handle
        throw BadStream(streamname).SetDiagMsg(L"Stream object or handle is invalid");
    case 32: // sharing violation
        // Shares the type of a permission failure, so callers handle both alike; the diagnostic
        // text tells them apart.
        throw AccessDenied(streamname).SetDiagMsg(L"Sharing violation");
    default: {
        wxString msg(L"General Win32 File/stream error [GetLastError: ");
        // Code 33, for example, ends in "[GetLastError: 33]", which keeps an unlisted code
        // traceable in the log.
        msg << lastError << L"]";
        throw BadStream(streamname).SetDiagMsg(msg);
    }
    }
}

} // namespace Exception
