// Assertion reports, the handler seam, the debugger trap and the stack listing.

#include "Utilities/Assertions.h"
#include "Utilities/StackDump.h"
#include "Utilities/Threading.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Checks how assertion reports are worded, how they reach a replaceable handler, what the default
// trap does with and without a debugger, and how stack frames are listed. The handler tests
// install RecordingHandler through HandlerScope and then read the reports back from g_recorded.
// The trap tests need the default handler or a separate process, since the trap ends or stops the
// process it runs in. ThreadLine supplies the one report line that depends on the running thread.
wxString ThreadLine() {
    return L"    Thread:    " + Threading::CurrentThreadName() + L"\n";
}

} // namespace

TEST(AssertionTextTests, LinesAppearOnlyForGivenParts) {
    struct Case {
        const char* function;
        const wxChar* condition;
        const wxChar* message;
        wxString expectedAfterThread;
        wxString expectedBeforeThread;
    } cases[] = {
        {nullptr, nullptr, nullptr, L"", L""},
        {"Reset", nullptr, nullptr, L"", L"    Function:  Reset\n"},
        {nullptr, L"size != 0", nullptr, L"    Condition: size != 0\n", L""},
        {"Read", L"fqc != 0", L"FQC = 0 on VIF FIFO READ!",
         L"    Condition: fqc != 0\n    Message:   FQC = 0 on VIF FIFO READ!\n",
         L"    Function:  Read\n"},
    };
    for (const Case& c : cases) {
        // The expected order is header, function, thread, condition, message. A null part drops
        // its whole line, while the thread line stays even when the other parts are null.
        const AssertionOrigin origin(L"FiFo.cpp", 46, c.function, c.condition);
        const wxString text = FormatAssertionText(origin, c.message);
        EXPECT_EQ(L"FiFo.cpp(46) : assertion failed:\n" + c.expectedBeforeThread + ThreadLine() +
                      c.expectedAfterThread,
                  text);
    }
}

namespace {

struct Recorded {
    wxString file;
    int line;
    wxString function;
    wxString condition;
    wxString message;
    int depth;
};

std::vector<Recorded> g_recorded;
int g_depth = 0;
bool g_recurse = false;

// Copies the origin into wxStrings so a record doesn't depend on the reporter's pointers. The
// record is made before the nested report, which keeps g_recorded in the order the reports were
// raised.
bool RecordingHandler(const AssertionOrigin& origin, const wxChar* msg) {
    // A null message is stored as "(none)", which keeps it apart from an empty one; a null
    // function or condition becomes an empty string.
    g_recorded.push_back(
        {origin.srcfile, origin.line, origin.function ? wxString(origin.function) : wxString(),
         origin.condition ? origin.condition : L"", msg ? msg : L"(none)", g_depth});
    if (g_recurse) {
        ++g_depth;
        pxFailRel(L"again");
        --g_depth;
    }
    return false;
}

struct HandlerScope {
    HandlerScope() {
        g_recorded.clear();
        g_recurse = false;
        AssertionHandler = RecordingHandler;
    }
    // Null selects the default handler again, which WithoutDebuggerReportsAndAborts relies on.
    ~HandlerScope() { AssertionHandler = nullptr; }
};

} // namespace

TEST(AssertionHandlerTests, SitesPassTheirOrigin) {
    HandlerScope scope;
    const int value = 3;
    EXPECT_TRUE(pxAssertRel(value == 3, L"not reported"));
    EXPECT_TRUE(g_recorded.empty());

    // Holds the line of the assertion directly below; putting anything between the two lines
    // breaks the check.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(pxAssertRel(value == 4, L"value is off"));
    ASSERT_EQ(1u, g_recorded.size());
    EXPECT_TRUE(g_recorded[0].file.EndsWith(L"AssertionsTests.cpp"));
    EXPECT_EQ(line, g_recorded[0].line);
    // GoogleTest compiles a test's code into a member function named TestBody.
    EXPECT_TRUE(g_recorded[0].function.Contains(L"TestBody"));
    EXPECT_EQ(L"value == 4", g_recorded[0].condition);
    EXPECT_EQ(L"value is off", g_recorded[0].message);

    pxFailRel(wxString::Format(L"format %d", 5));
    pxFailRel("narrow text");
    ASSERT_EQ(3u, g_recorded.size());
    EXPECT_EQ(L"", g_recorded[1].condition);
    EXPECT_EQ(L"format 5", g_recorded[1].message);
    EXPECT_EQ(L"narrow text", g_recorded[2].message);
}

TEST(AssertionHandlerTests, NestedReportsStopAtTwo) {
    HandlerScope scope;
    // The handler now reports again on each run, so nothing but the nesting limit ends the
    // recursion: "first" is recorded at depth 0, "again" at depth 1.
    g_recurse = true;
    pxFailRel(L"first");
    // The first report and one nested report reach the handler; the third is skipped.
    ASSERT_EQ(2u, g_recorded.size());
    EXPECT_EQ(L"first", g_recorded[0].message);
    EXPECT_EQ(L"again", g_recorded[1].message);
    EXPECT_EQ(1, g_recorded[1].depth);

    g_recurse = false;
    pxFailRel(L"later"); // the count went back down
    EXPECT_EQ(3u, g_recorded.size());
}

TEST(AssertionHandlerTests, DevChecksFollowBuildSwitch) {
    HandlerScope scope;
    int evaluated = 0;
    // The comma expression counts its own evaluation and then fails. Outside a dev build the count
    // must stay 0, so a condition with side effects would lose them there.
    pxAssertMsg((++evaluated, false), L"dev");
    EXPECT_EQ(IsDevBuild ? 1 : 0, evaluated);
    EXPECT_EQ(IsDevBuild ? 1u : 0u, g_recorded.size());
}

TEST(AssertionTrapDeathTest, WithoutDebuggerReportsAndAborts) {
    // With a debugger attached the trap stops instead of aborting, and the death checks below
    // would not hold.
    ASSERT_FALSE(pxIsDebuggerAttached()) << "run the tests without a debugger";
    const AssertionOrigin origin(L"Trap.cpp", 12, "Check", L"false");
    EXPECT_DEATH(
        AssertionTrap(origin, L"stop here"),
        "Trap.cpp\\(12\\) : assertion failed:\n    Function:  Check\n.*    Message:   stop here");
    // The default handler is the trap.
    EXPECT_DEATH(pxFailRel(L"default handler"), "Message:   default handler");
}

// A traced child: AssertionTrap stops at SIGTRAP for the tracer and returns when continued.
TEST(AssertionTrapTests, UnderTracerStopsAndContinues) {
    // The child reports through its exit code: 3 when tracing is refused, 4 when no debugger is
    // detected, 0 when the trap returned. It leaves by _exit so that the parent's exit handlers
    // and buffered output aren't run a second time.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
        raise(SIGSTOP); // let the tracer see the start
        if (!pxIsDebuggerAttached()) _exit(4);
        AssertionTrap(AssertionOrigin(L"Traced.cpp", 1), L"traced");
        _exit(0);
    }

    int status = 0;
    bool sawTrap = false;
    // If the child hangs, SIGALRM ends the whole test process instead of leaving waitpid blocked.
    alarm(30); // hard time-out for the waits below
    for (;;) {
        ASSERT_EQ(child, waitpid(child, &status, 0));
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) sawTrap = true;
        // The null data argument delivers no signal on resuming; passing SIGTRAP on would kill the
        // child by default.
        ptrace(PTRACE_CONT, child, nullptr, nullptr); // swallow the stop signal
    }
    alarm(0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "ptrace is not permitted here";
    EXPECT_EQ(0, WEXITSTATUS(status));
    // Exit code 0 alone would also fit a trap that did nothing, so the stop itself has to be seen.
    EXPECT_TRUE(sawTrap);
}

// The name column is 44 wide: "Foo::Bar" takes 8 and is padded by 36, "f" by 43. An address stands
// in for an empty name, and its "0x" plus 8 digits is padded by 34. The path rows expect leading
// directories to be cut, for example /work/main/common/src/x.cpp down to common/src/x.cpp.
TEST(StackDumpTests, FrameLines) {
    struct Case {
        int level;
        const wchar_t* name;
        uptr address;
        const wchar_t* file;
        int line;
        wxString expected;
    } cases[] = {
        {3, L"Foo::Bar", 0, L"", 0, wxString(L"[03] Foo::Bar") + wxString(L' ', 44 - 8) + L"\n"},
        {12, L"", 0x0804ABCD, L"", 0,
         wxString(L"[12] 0x0804ABCD") + wxString(L' ', 42 - 8) + L"\n"},
        {0, L"f", 0, L"src/Mem.cpp", 7, wxString(L"[00] f") + wxString(L' ', 43) + L" Mem.cpp:7\n"},
        {1, L"f", 0, L"/work/main/common/src/x.cpp", 9,
         wxString(L"[01] f") + wxString(L' ', 43) + L" common/src/x.cpp:9\n"},
        {1, L"f", 0, L"C:\\orlix\\code\\x86\\iR5900.cpp", 20,
         wxString(L"[01] f") + wxString(L' ', 43) + L" x86\\iR5900.cpp:20\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected,
                  StackDumpWalker::FormatFrameLine(
                      c.level, c.name, reinterpret_cast<const void*>(c.address), c.file, c.line));
}

// The frames vary with the build, so the checks are loose: the text starts at level 00, has a
// further frame and mentions main, which bare addresses would not.
TEST(StackDumpTests, WalkListsFrames) {
    StackDumpWalker walker;
    walker.Walk(0, 200);
    const wxString trace = walker.GetStackTrace();
    EXPECT_TRUE(trace.StartsWith(L"[00]")) << trace;
    EXPECT_TRUE(trace.EndsWith(L"\n"));
    EXPECT_TRUE(trace.Contains(L"[01]")) << trace;
    EXPECT_TRUE(trace.Contains(L"main")) << trace;
}
