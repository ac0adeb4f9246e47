// Standard output and standard error redirected into the program log, with the kernel as
// the oracle: what the process prints reaches the window in its stream's colour, a closed
// redirection gives the descriptor back, a process out of descriptors keeps its streams,
// and neither a blocked main thread nor a tracer makes the log wait or echo for ever.

#include "GuiTest.h"

#include "CapturedConsole.h"
#include "ConsoleLogFrame.h"
#include "ConsoleLogWriters.h"

#include "Utilities/Assertions.h"
#include "Utilities/PipeRedirection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/stdpaths.h>

namespace {

class ConsoleLogRedirection : public ::testing::Test {
protected:
    GuiConfig::ProgramLogOptions options;
    ConsoleLog* log = nullptr;

    void Open() {
        options.Visible = true;
        log = new ConsoleLog(nullptr, L"Test Log", options);
        SetProgramLogWindow(log);
        InstallConsoleWriter(ConsoleWriter_Window);
    }

    void TearDown() override {
        if (log) {
            log->Destroy();
            EXPECT_TRUE(RunLoopUntil([] { return GetProgramLogWindow() == nullptr; }));
        }
        InstallConsoleWriter(DebuggerWriter);
    }

    wxString Text() { return log->GetTextCtrl().GetValue(); }
    // Looks at the last lines only: a check slower than the loop's poll (reading the whole
    // text of a full control) would starve the flush events.
    bool Shows(const wxString& line) {
        const bool shown = RunLoopUntil(
            [&] {
                const int lines = log->GetTextCtrl().GetNumberOfLines();
                // Room for what else the process prints meanwhile (the toolkit's warnings).
                for (int i = std::max(0, lines - 50); i < lines; ++i)
                    if (log->GetTextCtrl().GetLineText(i) == line) return true;
                return false;
            },
            30000);
        if (!shown) {
            // The test's own report goes into the redirection too: what the log holds is
            // written where the test program's output still reaches.
            const std::string text = "the log never showed \"" + std::string(line.utf8_str()) +
                                     "\"; it holds:\n" + std::string(Text().utf8_str()) + "\n";
            const ssize_t written =
                write(GetOriginalStdStreamFd(STDERR_FILENO), text.data(), text.size());
            static_cast<void>(written);
        }
        return shown;
    }
    wxColour ColourOf(const wxString& part) {
        const long pos = long(Text().Find(part));
        wxTextAttr attr;
        EXPECT_GE(pos, 0) << part;
        EXPECT_TRUE(log->GetTextCtrl().GetStyle(pos, attr));
        return attr.GetTextColour();
    }
};

// Everything that can be read from the descriptor within the time, without blocking.
std::string Drain(int fd, int timeoutMs) {
    std::string got;
    for (;;) {
        pollfd request = {fd, POLLIN, 0};
        if (poll(&request, 1, timeoutMs) <= 0) return got;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0) return got;
        got.append(buffer, size_t(n));
        timeoutMs = 0;
    }
}

TEST_F(ConsoleLogRedirection, PrintedTextReachesTheLogInColourZeroAndErrorsInColourTwo) {
    Open();
    std::unique_ptr<PipeRedirection> out(NewPipeRedirection(stdout));
    std::unique_ptr<PipeRedirection> err(NewPipeRedirection(stderr));
    ASSERT_TRUE(out && err);
    // One stream after the other: an unbuffered stream's line can take two writes (puts
    // writes its text and then the line end), and a write to the other stream between
    // them lands inside the line, as on a terminal.
    printf("printed by printf\n");
    fflush(stdout);
    ASSERT_TRUE(Shows(L"printed by printf"));
    fprintf(stderr, "printed to stderr\n");
    ASSERT_TRUE(Shows(L"printed to stderr"));
    EXPECT_EQ(ColourOf(L"printed by printf"), log->GetStyles()[Color_Black].GetTextColour());
    EXPECT_EQ(ColourOf(L"printed to stderr"), log->GetStyles()[Color_Red].GetTextColour());
    EXPECT_NE(log->GetStyles()[Color_Black].GetTextColour(),
              log->GetStyles()[Color_Red].GetTextColour());
}

TEST_F(ConsoleLogRedirection, RedirectedStandardOutputIsUnbuffered) {
    Open();
    std::unique_ptr<PipeRedirection> out(NewPipeRedirection(stdout));
    ASSERT_TRUE(out);
    printf("no line end and no flush");
    EXPECT_TRUE(Shows(L"no line end and no flush"));
}

TEST_F(ConsoleLogRedirection, AfterTheCloseAWriteReachesTheOriginalDescriptor) {
    // The process's first stderr is a pipe of the test, so that the kernel shows where
    // each write went.
    int original[2];
    ASSERT_EQ(pipe(original), 0);
    const int savedStderr = dup(STDERR_FILENO);
    ASSERT_GE(dup2(original[1], STDERR_FILENO), 0);

    Open();
    std::unique_ptr<PipeRedirection> err(NewPipeRedirection(stderr));
    ASSERT_TRUE(err);
    fprintf(stderr, "while redirected\n");
    EXPECT_TRUE(Shows(L"while redirected"));
    err.reset();
    fprintf(stderr, "after the close\n");
    const std::string reached = Drain(original[0], 5000);

    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    close(original[0]);
    close(original[1]);
    EXPECT_EQ(reached, "after the close\n");
    EXPECT_FALSE(Text().Contains(L"after the close"));
}

// The child's result: which check failed (0: none).
int RedirectionWithoutDescriptors() {
    int mine[2];
    if (pipe(mine) != 0 || dup2(mine[1], STDERR_FILENO) < 0 || dup2(mine[1], STDOUT_FILENO) < 0)
        return 10;
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 11;
    while (open("/dev/null", O_RDONLY) >= 0) {
    }

    CapturedConsole console;
    if (NewPipeRedirection(stdout) != nullptr) return 1;
    if (NewPipeRedirection(stderr) != nullptr) return 2;
    const std::vector<wxString> lines = console.Lines();
    if (lines.size() != 2) return 3;
    if (!lines[0].StartsWith(L"STDOUT Redirection Init failed: ")) return 4;
    if (!lines[1].StartsWith(L"STDERR Redirection Init failed: ")) return 5;
    if (!console.AllErrors()) return 6;

    fprintf(stdout, "out still\n");
    fflush(stdout);
    fprintf(stderr, "err still\n");
    if (Drain(mine[0], 5000) != "out still\nerr still\n") return 7;
    return 0;
}

TEST(ConsoleLogRedirectionLimits, AChildAtItsDescriptorLimitGetsThePrefixedLinesAndItsStreams) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime's own checks need descriptors that this child has none of.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RedirectionWithoutDescriptors());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
}

TEST_F(ConsoleLogRedirection, TheMainThreadWritingMoreThanThePipeHoldsToStderrReturns) {
    Open();
    std::unique_ptr<PipeRedirection> err(NewPipeRedirection(stderr));
    ASSERT_TRUE(err);

    // A queue above the hold-back size, which nobody flushes yet.
    // In short lines: the toolkit lays out very long lines slowly.
    wxString queued;
    while (int(queued.length()) <= ConsoleLog::HoldBackChars)
        queued += wxString(L'q', 99) + L"\n";
    std::thread([&] { log->Write(Color_Black, queued); }).join();
    // The reader writes into the full queue and waits for a flush; the flush releases it
    // just before the main thread fills the pipe.
    fprintf(stderr, "into the full queue\n");
    while (log->GetWaitingWriters() == 0)
        std::this_thread::yield();
    log->FlushQueue(false);

    std::string big;
    while (big.size() < 256 * 1024)
        big += std::string(99, 'e') + "\n";
    fwrite(big.data(), 1, big.size(), stderr);
    fprintf(stderr, "the end of the big write\n");
    EXPECT_TRUE(Shows(L"the end of the big write"));
}

// Under a tracer the debugger half of every write goes to the standard error of the
// process as it was: a redirected one would hand each line back to the log, for ever.
TEST_F(ConsoleLogRedirection, UnderATracerEachLineAppearsOnce) {
    if (!getenv("ORLIX_TRACED_CHILD")) {
        const std::string self = wxStandardPaths::Get().GetExecutablePath().utf8_str().data();
        int status = -1;
        const std::string output = RunTool(
            {"/usr/bin/strace", "-f", "-o", "/dev/null", "/usr/bin/env", "ORLIX_TRACED_CHILD=1",
             self, "--gtest_filter=ConsoleLogRedirection.UnderATracerEachLineAppearsOnce"},
            &status);
        EXPECT_EQ(status, 0) << output;
        return;
    }
    ASSERT_TRUE(pxIsDebuggerAttached());
    Open();
    std::unique_ptr<PipeRedirection> err(NewPipeRedirection(stderr));
    ASSERT_TRUE(err);
    MainConsole.WriteLine(L"the first line");
    ASSERT_TRUE(Shows(L"the first line"));
    MainConsole.WriteLine(L"the second line");
    ASSERT_TRUE(Shows(L"the second line"));
    err.reset();
    log->FlushQueue(false);
    const wxString text = Text();
    EXPECT_EQ(text.Freq(L'\n'), 2) << text.utf8_str().data();
    EXPECT_EQ(text, L"the first line\nthe second line\n");
}

} // namespace
