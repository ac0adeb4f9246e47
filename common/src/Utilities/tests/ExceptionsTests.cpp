// Exceptions: the composed texts of every class, exact-type Clone/Rethrow across threads,
// the errno and system-error tables and the destructor rule.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

using namespace Exception;

// Readable failure messages for wide strings.
void PrintTo(const wxString& text, std::ostream* os) {
    *os << '"' << text.utf8_str().data() << '"';
}

namespace {

// The factory hands over ownership of a heap object, and callers wrap it in a unique_ptr at once.
// The base pointer lets one table hold every class.
typedef std::function<BaseException*()> Factory;

// One object and the two texts it must compose: the diagnostic one draws on DiagMsg, the display
// one mostly on UserMsg, and both may add the class's own wording or a stream name.
struct CompositionRow {
    const char* name;
    // Many rows write &(new X())->SetDiagMsg(...). The arrow binds tighter than the ampersand, so
    // this takes the address of the reference that the setter returns, which is the new object
    // itself.
    Factory make;
    const wchar_t* diagnostic;
    const wchar_t* display;
};

// No locale is set in the tests, so every translation is the English text itself.
const CompositionRow CompositionRows[] = {
    {"RuntimeError plain", [] { return &(new RuntimeError())->SetDiagMsg(L"diag"); }, L"diag",
     L"diag"},
    {"RuntimeError user message",
     [] { return &(new RuntimeError())->SetDiagMsg(L"diag").SetUserMsg(L"user"); }, L"diag",
     L"user"},
    {"RuntimeError from std with prefix",
     [] { return new RuntimeError(std::runtime_error("boom"), L"EE Core"); },
     L"STL Runtime Error (EE Core): boom", L"STL Runtime Error (EE Core): boom"},
    {"RuntimeError from std without prefix",
     [] { return new RuntimeError(std::runtime_error("boom")); }, L"STL Runtime Error: boom",
     L"STL Runtime Error: boom"},
    {"CancelEvent default", [] { return new CancelEvent(); }, L"Action canceled: No reason given.",
     L"Action canceled: No reason given."},
    {"StartupAborted", [] { return new StartupAborted(L"user quit"); },
     L"Action canceled: Startup aborted: user quit",
     L"Action canceled: Startup aborted: user quit"},
    {"BadStream unnamed with message", [] { return &(new BadStream())->SetDiagMsg(L"oops"); },
     L"Path: [Unnamed or unknown]\noops", L"Path: [Unnamed or unknown]"},
    {"BadStream named, user message",
     [] { return &(new BadStream(L"a.bin"))->SetUserMsg(L"see log"); }, L"Path: a.bin",
     L"Path: a.bin\nsee log"},
    {"CannotCreateStream", [] { return new CannotCreateStream(L"out.dat"); },
     L"File could not be created.Path: out.dat", L"A file could not be created.\nPath: out.dat"},
    {"FileNotFound", [] { return new FileNotFound(L"bios.bin"); },
     L"File not found.\nPath: bios.bin", L"File not found.\nPath: bios.bin"},
    {"AccessDenied with message",
     [] { return &(new AccessDenied(L"/root/x"))->SetDiagMsg(L"Sharing violation"); },
     L"Permission denied to file.\nPath: /root/x\nSharing violation",
     L"Permission denied while trying to open file, likely due to insufficient user account "
     L"rights.\nPath: /root/x"},
    {"EndOfStream", [] { return new EndOfStream(L"s.p2s"); },
     L"Unexpected end of file or stream.\nPath: s.p2s",
     L"Unexpected end of file or stream encountered.  File is probably truncated or "
     L"corrupted.\nPath: s.p2s"},
    {"BiosLoadFailed", [] { return &(new BiosLoadFailed(L"rom"))->SetDiagMsg(L"bad size"); },
     L"Path: rom\nbad size", L"Path: rom"},
    {"NotEnumerablePlugin",
     [] { return &(new NotEnumerablePlugin(L"lib.so"))->SetStreamName("libx.so"); },
     L"File is not a Orlix pluginPath: libx.so", L"Path: libx.so"},
    {"SaveStateLoadError", [] { return new SaveStateLoadError(); },
     L"Savestate is corrupt or incomplete!\nPath: [Unnamed or unknown]",
     L"The savestate cannot be loaded, as it appears to be corrupt or incomplete.\nPath: [Unnamed "
     L"or unknown]"},
    {"ThawPluginFailure", [] { return &(new ThawPluginFailure(2))->SetUserMsg(L"u"); },
     L"SPU2 plugin returned an error while loading the state.\n\n", L"u"},
    {"FreezePluginFailure", [] { return new FreezePluginFailure(0); },
     L"GS plugin returned an error while saving the state.\n\n", L""},
    // The plugin classes compose their display text from UserMsg alone.
    {"PluginError", [] { return new PluginError(1); }, L"Generic plugin error!", L""},
    {"PluginInitError CDVD", [] { return new PluginInitError(3); },
     L"CDVD plugin initialization failed!",
     L"CDVD plugin failed to initialize.  Your system may have insufficient memory or resources "
     L"needed."},
    {"PluginOpenError DEV9", [] { return new PluginOpenError(6); }, L"DEV9 plugin failed to open!",
     L"DEV9 plugin failed to open.  Your computer may have insufficient resources, or incompatible "
     L"hardware/drivers."},
    {"PluginLoadError",
     [] {
         // The %s in the message stands for the plugin's name, so kind 4 gives "USB missing". With
         // no user message set, the display text starts with the blank line that would have
         // followed it.
         return &(new PluginLoadError(4))->SetStreamName(L"/p/usb.so").SetDiagMsg(L"%s missing");
     },
     L"USB missing\n\n/p/usb.so", L"\n\n/p/usb.so"},
    {"PluginError with an unknown kind",
     [] { return &(new PluginError(99))->SetDiagMsg(L"%s bad"); }, L"(unknown plugin) bad", L""},
    {"OutOfMemory bare", [] { return new OutOfMemory(); }, L"Out of memory",
     L"Oh noes! Out of memory!"},
    {"OutOfMemory described", [] { return new OutOfMemory(L"SafeArray"); },
     L"Out of memory while allocating 'SafeArray'", L"Oh noes! Out of memory!"},
    {"OutOfMemory with messages",
     [] {
         // The two messages go separate ways: "size=4" follows the colon in the diagnostic text,
         // "close apps" follows a blank line in the display text.
         return &(new OutOfMemory(L"SafeArray"))->SetDiagMsg(L"size=4").SetUserMsg(L"close apps");
     },
     L"Out of memory while allocating 'SafeArray':\nsize=4",
     L"Oh noes! Out of memory!\n\nclose apps"},
    {"VirtualMemoryMapConflict",
     [] {
         // This class shows the diagnostic message in both texts, so the address also reaches the
         // display text although no user message is set.
         return &(new VirtualMemoryMapConflict(L"EE main memory"))->SetDiagMsg(L"at 0x20000000");
     },
     L"Virtual memory map failed while reserving 'EE main memory':\nat 0x20000000",
     L"There is not enough virtual memory available, or necessary virtual memory mappings have "
     L"already been reserved by "
     L"other processes, services, or DLLs.\n\nat 0x20000000"},
    {"ThreadCreationError without a thread", [] { return new ThreadCreationError(); },
     L"Thread creation failure.  An unspecified error occurred while trying to create the Null "
     L"Thread Object thread.",
     L"Thread creation failure.  An unspecified error occurred while trying to create the Null "
     L"Thread Object thread."},
    {"HardwareDeficiency", [] { return new HardwareDeficiency(); },
     L"Your machine's hardware is incapable of running Orlix.  Sorry dood.",
     L"Your machine's hardware is incapable of running Orlix.  Sorry dood."},
    {"ParseError", [] { return new ParseError(); }, L"Parse error", L"Parse error"},
    {"CannotApplySettings", [] { return new CannotApplySettings(); },
     L"Cannot apply new settings, one of the settings is invalid.",
     L"Cannot apply new settings, one of the settings is invalid."},
    {"WinApiError code 0",
     [] {
         // The constructor takes its error number from errno, so a value left by an earlier call
         // would change both texts.
         errno = 0;
         return new WinApiError();
     },
     L"Unspecified Windows API error.\n\tNo valid error number was assigned to this exception!",
     L"\n\nNo valid error number was assigned to this exception!"},
};

// The clone test walks the same table, so a row added for a new class is checked for its texts
// here and for cloning there.
TEST(ExceptionComposition, EveryClassComposesBothTexts) {
    for (const CompositionRow& row : CompositionRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<BaseException> ex(row.make());
        EXPECT_EQ(wxString(row.diagnostic), ex->FormatDiagnosticMessage());
        EXPECT_EQ(wxString(row.display), ex->FormatDisplayMessage());
    }
}

TEST(ExceptionComposition, StoredTextHoldingPercentIsNeverUsedAsAFormat) {
    // Paths and names are free text: "%n" or "%s" in them must come out as written.
    PluginLoadError load(0);
    load.SetStreamName(L"/tmp/100%n%s%d.so").SetDiagMsg(L"%s: load of '100%' failed %d %n");
    // Just the leading %s of the message is filled in, with "GS". The later %d and %n, and the %s
    // in the file name, come out as written.
    EXPECT_EQ(wxString(L"GS: load of '100%' failed %d %n\n\n/tmp/100%n%s%d.so"),
              load.FormatDiagnosticMessage());

    // Here no placeholder is meant at all: neither the path nor the message may have its percent
    // signs read.
    FileNotFound missing(L"C:\\%s%s%s%n");
    missing.SetDiagMsg(L"%d%n");
    EXPECT_EQ(wxString(L"File not found.\nPath: C:\\%s%s%s%n\n%d%n"),
              missing.FormatDiagnosticMessage());

    // The thread is never started. It exists to supply a name that itself holds percent signs.
    struct IdleThread : Threading::kxThread {
        IdleThread() : kxThread(L"Worker %s %n") {}
        void RunTask() override {}
    } thread;
    // The error is given the thread's address, so the thread is declared first and outlives it.
    BaseThreadError threadError(&thread);
    threadError.SetDiagMsg(L"%s died at 50%");
    // The name replaces the message's %s in a single pass: the %s inside "Worker %s %n" is not
    // expanded again, and the lone percent sign at the end stays.
    EXPECT_EQ(wxString(L"Worker %s %n died at 50%"), threadError.FormatDiagnosticMessage());
}

TEST(ExceptionComposition, SetBothMessagesWithNullClearsBoth) {
    RuntimeError ex;
    ex.SetDiagMsg(L"d").SetUserMsg(L"u");
    // Null is valid input and empties both messages, so the earlier "d" and "u" do not linger.
    ex.SetBothMessages(static_cast<const wxChar*>(nullptr));
    EXPECT_TRUE(ex.DiagMsg.IsEmpty());
    EXPECT_TRUE(ex.UserMsg.IsEmpty());
    ex.SetBothMessages(L"both");
    EXPECT_EQ(wxString(L"both"), ex.DiagMsg);
    EXPECT_EQ(wxString(L"both"), ex.UserMsg);
}

TEST(ExceptionComposition, NarrowTextsAreReadAsUtf8) {
    // In UTF-8 the bytes c3 a9 form the one character U+00E9, and c3 a0 form U+00E0. Reading them
    // one byte at a time would give two characters for each.
    FileNotFound missing("d\xc3\xa9j\xc3\xa0.bin");
    EXPECT_EQ(wxString(L"d\u00e9j\u00e0.bin"), missing.StreamName);
    // The same rule for the two message setters, with a three-byte sequence: e2 82 ac is U+20AC.
    missing.SetDiagMsg("\xe2\x82\xac").SetUserMsg("\xc3\xbc");
    EXPECT_EQ(wxString(L"\u20ac"), missing.DiagMsg);
    EXPECT_EQ(wxString(L"\u00fc"), missing.UserMsg);

    BadStream ex;
    ex.SetStreamName("caf\xc3\xa9.iso");
    EXPECT_EQ(wxString(L"caf\u00e9.iso"), ex.StreamName);
    // The cast selects the narrow overload. Null clears the name that was set just before.
    ex.SetStreamName(static_cast<const char*>(nullptr));
    EXPECT_TRUE(ex.StreamName.IsEmpty());
}

TEST(ExceptionComposition, CannotApplySettingsSuppressMessage) {
    CannotApplySettings ex;
    EXPECT_TRUE(ex.ShowMessage);
    // Messages are shown by default. The call returns an exception with the flag off, so it can be
    // chained in one expression.
    EXPECT_FALSE(ex.SuppressMessage().ShowMessage);
}

// ---------------------------------------------------------------------------------------
// Class tree, Clone and Rethrow
// ---------------------------------------------------------------------------------------

TEST(ExceptionTree, HandlersCatchTheirDerivedClassesOnly) {
    // Rethrow throws by the object's real class although it is called through a base reference.
    // The narrower handler has to stand first, since BaseException would match every one of these
    // objects.
    auto caughtAsCannotCreate = [](const BaseException& ex) {
        try {
            ex.Rethrow();
        } catch (CannotCreateStream&) {
            return true;
        } catch (BaseException&) {
        }
        return false;
    };
    EXPECT_TRUE(caughtAsCannotCreate(FileNotFound(L"f")));
    EXPECT_TRUE(caughtAsCannotCreate(AccessDenied(L"f")));
    // EndOfStream is a stream error too, but on another branch than CannotCreateStream, so it
    // falls to the second handler.
    EXPECT_FALSE(caughtAsCannotCreate(EndOfStream(L"f")));

    bool asBadStream = false;
    try {
        // PluginLoadError carries a stream name and yet is no BadStream. The first handler must
        // pass it by and leave it to PluginError.
        throw PluginLoadError(0);
    } catch (BadStream&) {
        asBadStream = true;
    } catch (PluginError&) {
    }
    EXPECT_FALSE(asBadStream);

    bool asRuntimeError = false;
    try {
        // A handler for runtime errors alone will miss this class, so code that must stop it has
        // to catch BaseException.
        throw CannotApplySettings();
    } catch (RuntimeError&) {
        asRuntimeError = true;
    } catch (BaseException&) {
    }
    EXPECT_FALSE(asRuntimeError);
}

TEST(ExceptionTree, ChainedSettersKeepTheThrownClass) {
    try {
        // A throw copies the static type of its expression. Each setter must therefore return a
        // reference to the derived class; a base reference would slice the object. The later name
        // "y" replaces "x".
        throw FileNotFound(L"x").SetDiagMsg(L"d").SetStreamName(L"y");
    } catch (FileNotFound& ex) {
        EXPECT_EQ(wxString(L"y"), ex.StreamName);
        EXPECT_EQ(wxString(L"d"), ex.DiagMsg);
        // Leaving here is the one way to pass: any other exception ends in the catch-all and falls
        // through to the failure below.
        return;
    } catch (...) {
    }
    ADD_FAILURE() << "the chained throw lost its class";
}

TEST(ExceptionTree, CloneMadeOnAThreadRethrowsWithItsExactClassOnAnother) {
    for (const CompositionRow& row : CompositionRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<BaseException> original(row.make());
        // Declared outside the worker, because the caught exception is gone once its handler ends.
        // The clone is a heap copy that can outlive both the handler and the thread.
        std::unique_ptr<BaseException> stored;
        // Caught on a worker thread, kept as a clone, re-thrown on this one.
        std::thread worker([&] {
            try {
                original->Rethrow();
            } catch (BaseException& ex) {
                stored.reset(ex.Clone());
            }
        });
        // The join also orders the threads: after it, stored can be read here without a lock.
        worker.join();
        // Stops before the null pointer would be used if the worker stored nothing.
        ASSERT_TRUE(stored);
        try {
            stored->Rethrow();
        } catch (BaseException& ex) {
            // typeid of a reference gives the object's real class, so a Clone or Rethrow that
            // sliced down to a base would fail here even if its texts matched.
            EXPECT_EQ(typeid(*original), typeid(ex));
            EXPECT_EQ(original->FormatDiagnosticMessage(), ex.FormatDiagnosticMessage());
            EXPECT_EQ(original->FormatDisplayMessage(), ex.FormatDisplayMessage());
        }
    }
}

TEST(ExceptionTree, FileNotFoundCloneIsCaughtAsFileNotFoundOnAnotherThread) {
    // The temporary exception dies at the end of this statement. Clone gives a separate object
    // with its own copy of the name and message.
    std::unique_ptr<BaseException> stored(FileNotFound(L"disc.iso").SetDiagMsg(L"gone").Clone());
    bool caught = false;
    std::thread other([&] {
        try {
            // Whatever Rethrow throws must be caught inside the lambda, because an exception that
            // leaves a thread's function calls std::terminate. A wrong class just leaves caught
            // false.
            stored->Rethrow();
        } catch (FileNotFound& ex) {
            caught = ex.StreamName == L"disc.iso" && ex.DiagMsg == L"gone";
        } catch (...) {
        }
    });
    other.join();
    EXPECT_TRUE(caught);
}

// ---------------------------------------------------------------------------------------
// Error translation
// ---------------------------------------------------------------------------------------

struct TranslationRow {
    // An errno value in the first table, a system error number in the second; the two numberings
    // differ.
    int code;
    // A reference is enough, as the objects typeid yields live until the program ends.
    const std::type_info& type;
    // Empty where the class says it all, as with a missing file; otherwise the exact DiagMsg.
    const wchar_t* diag;
};

// The last two rows cover codes without an entry of their own, which become a plain BadStream that
// quotes the number. The text for EIO relies on its value being 5; -7 shows that negative codes
// are accepted as well.
TEST(ErrorTranslation, ErrnoTable) {
    const TranslationRow rows[] = {
        {ENOENT, typeid(FileNotFound), L""},
        {EBADF, typeid(BadStream), L"Bad file number"},
        {EACCES, typeid(AccessDenied), L""},
        {EEXIST, typeid(CannotCreateStream), L"File already exists"},
        {EINVAL, typeid(BadStream),
         L"Invalid argument? (likely caused by an unforgivable programmer error!)"},
        {EMFILE, typeid(CannotCreateStream), L"Too many open files"},
        {EPIPE, typeid(BadStream), L"Broken pipe"},
        {EIO, typeid(BadStream), L"General file/stream error [errno: 5]"},
        {-7, typeid(BadStream), L"General file/stream error [errno: -7]"},
    };
    for (const TranslationRow& row : rows) {
        SCOPED_TRACE(row.code);
        // The function returns a heap object that the caller owns; it does not throw it.
        std::unique_ptr<BaseException> ex(StreamErrorFromErrno(row.code, L"the/stream"));
        EXPECT_EQ(row.type, typeid(*ex));
        EXPECT_EQ(wxString(row.diag), ex->DiagMsg);
        // The cast to a reference throws std::bad_cast if the result is no BadStream, so it also
        // checks that each class in the table is a stream error.
        EXPECT_EQ(wxString(L"the/stream"), dynamic_cast<BadStream&>(*ex).StreamName);
    }
}

TEST(ErrorTranslation, SystemErrorTableByCode) {
    // Several codes may share a class: 2 and 3 both mean FileNotFound, while 5 and 32 are both
    // AccessDenied and differ only in the message. Code 87 shows the fallback that quotes the
    // number.
    const TranslationRow rows[] = {
        {2, typeid(FileNotFound), L""},
        {3, typeid(FileNotFound), L""},
        {4, typeid(CannotCreateStream), L"Too many open files"},
        {5, typeid(AccessDenied), L""},
        {6, typeid(BadStream), L"Stream object or handle is invalid"},
        {32, typeid(AccessDenied), L"Sharing violation"},
        {87, typeid(BadStream), L"General Win32 File/stream error [GetLastError: 87]"},
    };
    for (const TranslationRow& row : rows) {
        SCOPED_TRACE(row.code);
        try {
            // Unlike the errno function, this one throws. The handler catches by the common base,
            // and typeid then tells the derived classes apart.
            ThrowWin32StreamError(row.code, L"s");
        } catch (BadStream& ex) {
            EXPECT_EQ(row.type, typeid(ex));
            EXPECT_EQ(wxString(row.diag), ex.DiagMsg);
            EXPECT_EQ(wxString(L"s"), ex.StreamName);
        }
    }
}

TEST(ErrorTranslation, LastSystemErrorIsReadFromErrno) {
    // The overload without a code reads errno, so it is set directly before the call, where no
    // other library call can change it.
    errno = EACCES;
    EXPECT_THROW(ThrowWin32StreamError(L"locked"), AccessDenied);
    errno = EEXIST;
    try {
        // FileNotFound derives from CannotCreateStream, so its handler has to come first; placed
        // second it could never be reached.
        ThrowWin32StreamError(L"exists");
    } catch (FileNotFound&) {
        ADD_FAILURE() << "EEXIST is not a missing file";
    } catch (CannotCreateStream& ex) {
        EXPECT_EQ(wxString(L"File already exists"), ex.DiagMsg);
    }
}

TEST(ErrorTranslation, WinApiErrorTakesErrnoAndTheSystemText) {
    // The constructor copies errno into ErrorCode, so it must be set before the object is made.
    // ENOENT is 2, hence "#2" in the text.
    errno = ENOENT;
    WinApiError missing;
    EXPECT_EQ(ENOENT, missing.ErrorCode);
    // strerror is the outside oracle for the system's text.
    EXPECT_EQ(wxString(L"Win32 Error #2: ") + wxString::FromUTF8(std::strerror(ENOENT)),
              missing.GetMsgFromWindows());

    errno = 0;
    WinApiError unknown;
    // The message is built from the field when asked for, not at construction, so changing
    // ErrorCode is enough to reach the case of a number the system has no text for.
    unknown.ErrorCode = 123456;
    EXPECT_EQ(wxString(L"Win32 Error #123456 (no text msg available)"),
              unknown.GetMsgFromWindows());

    // The user message leads and the system's text follows after a blank line.
    unknown.SetUserMsg(L"Could not map");
    EXPECT_EQ(wxString(L"Could not map\n\nWin32 Error #123456 (no text msg available)"),
              unknown.FormatDisplayMessage());
}

// ---------------------------------------------------------------------------------------
// Destructors
// ---------------------------------------------------------------------------------------

struct RecordedLine {
    wxString text;
    // The console receives colour and text in separate calls, so the colour in force is stored
    // with each line.
    ConsoleColor color;
};
// The recording functions are free functions with no object to keep state in, so they share these
// two globals.
std::vector<RecordedLine> g_lines;
ConsoleColor g_color = Color_Default;

// Takes the colour that the last Rec_Color call set, so the order of the calls decides what is
// recorded.
void Rec_Line(const wxString& text) {
    g_lines.push_back({text, g_color});
}
// Partial text is dropped, as the test looks at whole lines alone.
void Rec_Text(const wxString&) {}
void Rec_Color(ConsoleColor c) {
    g_color = c;
}
void Rec_Newline() {}
// The initialiser is positional, so the functions must stay in the order of the table's fields.
// Rec_Text fills three slots whose output is not needed.
const ConsoleWriterTable RecordingWriter = {Rec_Text,    Rec_Line, Rec_Color, Rec_Text,
                                            Rec_Newline, Rec_Text, 0};

// Runs an arbitrary body from a destructor, so that one type can raise a different exception in
// each row.
struct ThrowsInDestructor {
    std::function<void()> body;
    ~ThrowsInDestructor() {
        try {
            body();
        }
        // The macro supplies the handlers for the try block above. Destructors are noexcept by
        // default, so an exception that got past them would end the program through
        // std::terminate.
        DESTRUCTOR_CATCHALL
    }
};

TEST(DestructorRule, ErrorsAreLoggedInTheErrorColourAndSwallowed) {
    struct Row {
        std::function<void()> body;
        const wchar_t* header;
        const wchar_t* text;
    };
    // One row for each kind the macro reports differently. Both texts hold percent signs, which
    // must reach the log as written.
    const Row rows[] = {
        {[] { throw FileNotFound(L"100%s%n.bin"); }, L"Unhandled BaseException in ",
         L"File not found.\nPath: 100%s%n.bin"},
        {[] { throw std::runtime_error("bad %s %n"); }, L"Unhandled std::exception in ",
         L"bad %s %n"},
    };
    InstallConsoleWriter(RecordingWriter);
    for (const Row& row : rows) {
        // Each row counts its lines from zero.
        g_lines.clear();
        { ThrowsInDestructor object{row.body}; }
        // One header line and one line with the exception's text. An ASSERT, because both are
        // indexed below.
        ASSERT_EQ(2u, g_lines.size());
        EXPECT_TRUE(g_lines[0].text.StartsWith(row.header)) << g_lines[0].text;
        // Start and end of the header are checked apart, which leaves the function name's exact
        // form in between open. The class and destructor must still be named.
        EXPECT_TRUE(g_lines[0].text.EndsWith(L"::~ThrowsInDestructor (ignored!):"))
            << g_lines[0].text;
        EXPECT_EQ(wxString(row.text), g_lines[1].text);
        EXPECT_EQ(Color_StrongRed, g_lines[0].color);
        EXPECT_EQ(Color_StrongRed, g_lines[1].color);
        // The error colour must not leak into later output: once the destructor is done, the
        // default is back.
        EXPECT_EQ(Color_Default, ConsoleWriterTable::CurrentColor());
    }
    // The installed writer outlives this test, so the recording one is replaced here; later
    // console output would otherwise go on filling g_lines.
    InstallConsoleWriter(DebuggerWriter);
}

} // namespace
