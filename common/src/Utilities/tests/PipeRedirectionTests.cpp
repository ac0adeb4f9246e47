// The redirect reader against real pipes: what is written arrives in the log, in order,
// in the stream's colour, and the reader ends cleanly or restores the stream.

#include "Utilities/Console.h"
#include "Utilities/PipeRedirection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs the redirect reader on real pipes, a packet socket pair and redirected streams, and checks
// what reaches the console. The fixture installs a writer table whose capture functions append to
// g_chunks or g_lines under g_lock and signal g_arrived. Test bodies wait on that signal for at
// most this limit, or block until the reader has ended, and then compare copies of the vectors.
// Where chunk borders matter on a pipe, the next piece is written only after the previous one has
// arrived.
const auto WaitLimit = std::chrono::seconds(5);

struct Chunk {
    std::string text;
    int color;
};

std::mutex g_lock;
std::condition_variable g_arrived;
std::vector<Chunk> g_chunks;
std::vector<std::string> g_lines;

// Can run on the reader thread while the test body looks at the same vector, hence the lock. The
// text is stored as UTF-8 so that tests can compare exact bytes.
void CaptureFromStdout(const wxString& text) {
    std::lock_guard<std::mutex> locker(g_lock);
    // The colour is sampled during the write, because the text itself does not carry it.
    g_chunks.push_back({std::string(text.utf8_str()), int(ConsoleWriterTable::CurrentColor())});
    g_arrived.notify_all();
}
// Whole lines are kept apart from stream chunks. The tests take them as error reports, so an empty
// g_lines means that the reader had nothing to complain about.
void CaptureLine(const wxString& text) {
    std::lock_guard<std::mutex> locker(g_lock);
    g_lines.push_back(std::string(text.utf8_str()));
    g_arrived.notify_all();
}
void IgnoreColor(ConsoleColor) {}
void IgnoreNewline() {}
void IgnoreText(const wxString&) {}

// The entries are matched to the table's fields by position, so a changed field order in
// ConsoleWriterTable must be followed here.
const ConsoleWriterTable CaptureWriter = {IgnoreText,        CaptureLine,   IgnoreColor, CaptureFromStdout,
                                          IgnoreNewline, IgnoreText, 0};

class PipeRedirectionTest : public ::testing::Test {
protected:
    // Tests with a table of rows call this again for each row, so it has to stay repeatable.
    void SetUp() override {
        std::lock_guard<std::mutex> locker(g_lock);
        g_chunks.clear();
        g_lines.clear();
        InstallConsoleWriter(CaptureWriter);
    }
    // Takes the capture functions out of use, so output after the test no longer lands in the
    // vectors.
    void TearDown() override { InstallConsoleWriter(DebuggerWriter); }

    // Waits until count chunks have arrived; false after the time limit.
    static bool WaitForChunks(size_t count) {
        std::unique_lock<std::mutex> locker(g_lock);
        // The condition is checked before the first wait too, so chunks that arrived earlier are
        // not missed. On a timeout the result is the condition's last value.
        return g_arrived.wait_for(locker, WaitLimit, [&] { return g_chunks.size() >= count; });
    }
    static bool WaitForLines(size_t count) {
        std::unique_lock<std::mutex> locker(g_lock);
        return g_arrived.wait_for(locker, WaitLimit, [&] { return g_lines.size() >= count; });
    }
    static std::vector<Chunk> Chunks() {
        std::lock_guard<std::mutex> locker(g_lock);
        // Returns a copy made under the lock, so the caller can compare it while the reader may
        // still be adding chunks.
        return g_chunks;
    }
    static std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> locker(g_lock);
        return g_lines;
    }
    // A short write fails the test. ASSERT_EQ needs a void function and leaves only this helper,
    // so the calling test goes on after a failure. The length comes from strlen, so text with a
    // NUL inside would be cut there.
    static void Write(int fd, const char* text) { ASSERT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text))); }
};

// Device and inode together identify a file, so a descriptor and its dup compare equal even though
// their numbers differ. A failing fstat gives false.
bool SameFile(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TEST_F(PipeRedirectionTest, ChunksArriveInOrderAndEndOfFileEndsQuietly) {
    struct Row {
        int kind;
        int color;
        const char* name;
    } rows[] = {{0, 0, "Redirect_Stdout"}, {2, 2, "Redirect_Stderr"}};
    for (const Row& row : rows) {
        // Without this the second row would still see the three chunks of the first, and
        // WaitForChunks would return at once.
        SetUp();
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        PipeRedirectRecord record;
        record.readFd = ends[0];
        PipeRedirectThread reader(row.kind, &record);
        EXPECT_EQ(reader.GetName(), row.name);
        reader.Start();

        const char* texts[] = {"first line\n", "second line\n", "third\n"};
        for (size_t i = 0; i < 3; ++i) {
            Write(ends[1], texts[i]);
            // Waiting after each write keeps the texts in separate chunks; two waiting writes
            // could be picked up by a single read.
            ASSERT_TRUE(WaitForChunks(i + 1));
        }
        // This is the only write end, so closing it gives the reader its end of file. It must come
        // before Block, which would otherwise run into its time limit.
        close(ends[1]);
        EXPECT_TRUE(reader.Block(wxTimeSpan::Seconds(5))) << "the reader ends at end of file";

        std::vector<Chunk> chunks = Chunks();
        ASSERT_EQ(chunks.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(chunks[i].text, texts[i]);
            EXPECT_EQ(chunks[i].color, row.color);
        }
        EXPECT_TRUE(Lines().empty()) << "no error line";
        close(ends[0]);
    }
}

TEST_F(PipeRedirectionTest, Utf8SequenceSplitBetweenReadsIsCarriedOver) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    PipeRedirectRecord record;
    record.readFd = ends[0];
    PipeRedirectThread reader(0, &record);
    reader.Start();

    // The reader has to hold back the lone lead byte and pass on only "caf".
    Write(ends[1], "caf\xC3");  // the first byte of "é" only
    ASSERT_TRUE(WaitForChunks(1));
    // The held C3 joins A9 to make the first chunk's missing letter, and E2 82 is held back in
    // turn, so this chunk is C3 A9 and the blank.
    Write(ends[1], "\xA9 \xE2\x82");  // the rest of "é", a blank, two bytes of "€"
    ASSERT_TRUE(WaitForChunks(2));
    Write(ends[1], "\xAC\n");
    ASSERT_TRUE(WaitForChunks(3));
    close(ends[1]);
    EXPECT_TRUE(reader.Block(wxTimeSpan::Seconds(5)));

    std::vector<Chunk> chunks = Chunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].text, "caf");
    EXPECT_EQ(chunks[1].text, "\xC3\xA9 ");
    EXPECT_EQ(chunks[2].text, "\xE2\x82\xAC\n");
    close(ends[0]);
}

TEST_F(PipeRedirectionTest, SmallWritesAreMergedWithWhatWaitsBehindThem) {
    // A packet socket hands each write to one read, as a pipe does when the writer is
    // quicker than the reader, so the merging is seen without a race.
    struct Row {
        // The border lies between three and four bytes, line end included: "ab\n" is merged with
        // the text behind it, while "abc\n" goes out alone.
        const char* name;
        const char* first;
        const char* second;
        std::vector<std::string> chunks;
    } rows[] = {
        {"a lone line end", "\n", "more text\n", {"\nmore text\n"}},
        {"three bytes", "ab\n", "cd\n", {"ab\ncd\n"}},
        {"four bytes stand alone", "abc\n", "d\n", {"abc\n", "d\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        Write(ends[1], row.first);
        Write(ends[1], row.second);
        close(ends[1]);  // both writes wait before the reader starts

        PipeRedirectRecord record;
        record.readFd = ends[0];
        PipeRedirectThread reader(0, &record);
        reader.Start();
        // Waits for the thread rather than for a number of chunks, since that number differs
        // between rows.
        EXPECT_TRUE(reader.Block(wxTimeSpan::Seconds(5)));
        std::vector<std::string> texts;
        for (const Chunk& chunk : Chunks())
            texts.push_back(chunk.text);
        EXPECT_EQ(texts, row.chunks);
        EXPECT_TRUE(Lines().empty()) << "no error line";
        close(ends[0]);
    }
}

TEST_F(PipeRedirectionTest, ReaderWithoutPipeEndsAtOnce) {
    // The default record is used as it is; the reader must end without output and without an error
    // line.
    PipeRedirectRecord record;  // no read end
    PipeRedirectThread reader(0, &record);
    reader.Start();
    EXPECT_TRUE(reader.Block(wxTimeSpan::Seconds(5)));
    EXPECT_TRUE(Chunks().empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(PipeRedirectionTest, RedirectedStreamReachesTheLogAndIsRestored) {
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    // This duplicate keeps referring to the temporary file while the stream's own descriptor is
    // redirected, so it serves both to recognise the file and to read it back.
    const int original = dup(fileno(stream));
    {
        PipeRedirection redirection(stream, 0);
        EXPECT_TRUE(redirection.IsRedirecting());
        EXPECT_FALSE(SameFile(fileno(stream), original));
        fprintf(stream, "through the pipe %d\n", 42);
        // Without the flush the text would stay in the stdio buffer and never reach the pipe.
        fflush(stream);
        ASSERT_TRUE(WaitForChunks(1));
        redirection.Close();
        EXPECT_FALSE(redirection.IsRedirecting());
        redirection.Close();  // a second close does nothing
    }
    EXPECT_TRUE(SameFile(fileno(stream), original));
    ASSERT_EQ(Chunks().size(), 1u);
    EXPECT_EQ(Chunks()[0].text, "through the pipe 42\n");
    EXPECT_TRUE(Lines().empty());

    fputs("after\n", stream);  // the file again
    fflush(stream);
    char text[16] = {};
    // Reading from offset 0 finds just the six bytes of "after\n", which proves that the
    // redirected line never went into the file.
    EXPECT_EQ(pread(original, text, sizeof(text) - 1, 0), 6);
    EXPECT_STREQ(text, "after\n");
    close(original);
    fclose(stream);
}

TEST_F(PipeRedirectionTest, ReadErrorLogsOnceAndPutsTheStreamBack) {
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    const int original = dup(fileno(stream));
    PipeRedirection redirection(stream, 2);

    // The reader's descriptor now refers to a directory: its next read fails.
    const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // dup2 swaps what the descriptor refers to but keeps its number, so the reader goes on using
    // it without noticing the change.
    ASSERT_EQ(dup2(directory, redirection.GetReadFd()), redirection.GetReadFd());
    close(directory);

    ASSERT_TRUE(WaitForLines(1));
    // The reader clears the flag just before it puts the descriptor back: wait for both.
    for (int i = 0; i < 500 && (redirection.IsRedirecting() || !SameFile(fileno(stream), original)); ++i)
        usleep(10 * 1000);
    // Asserted: with the dead pipe still installed the big write below would block.
    ASSERT_FALSE(redirection.IsRedirecting());
    ASSERT_TRUE(SameFile(fileno(stream), original)) << "the stream no longer writes into a dead pipe";
    std::vector<std::string> lines = Lines();
    // Exactly one line: the reader must stop after the failure and not log it again for further
    // reads.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ReadFile from pipe failed."), std::string::npos) << lines[0];

    // 64 KB more would fill a pipe that nobody reads; the file takes it.
    std::string big(70000, 'x');
    EXPECT_EQ(fwrite(big.data(), 1, big.size(), stream), big.size());
    fflush(stream);
    // By now the reader itself has put the stream back, so this covers a Close that comes after
    // the restore.
    redirection.Close();
    close(original);
    fclose(stream);
}

TEST_F(PipeRedirectionTest, StandardOutputAndTheSavedDescriptor) {
    // Text still buffered from earlier output would otherwise be flushed into the pipe and arrive
    // as an unexpected chunk.
    fflush(stdout);
    const int before = dup(STDOUT_FILENO);
    {
        PipeRedirection redirection(stdout);
        const int saved = GetOriginalStdStreamFd(STDOUT_FILENO);
        EXPECT_NE(saved, STDOUT_FILENO);
        EXPECT_TRUE(SameFile(saved, before)) << "the copy is the terminal, not the pipe";

        printf("printed line\n");
        fflush(stdout);
        ASSERT_TRUE(WaitForChunks(1));
        Write(saved, "");  // the saved descriptor is open and writable
    }
    // There is no explicit Close in this test: leaving the scope has to restore standard output.
    EXPECT_TRUE(SameFile(STDOUT_FILENO, before));
    ASSERT_EQ(Chunks().size(), 1u);
    EXPECT_EQ(Chunks()[0].text, "printed line\n");
    EXPECT_EQ(Chunks()[0].color, 0);
    EXPECT_EQ(GetOriginalStdStreamFd(STDOUT_FILENO), GetOriginalStdStreamFd(STDOUT_FILENO));
    EXPECT_EQ(GetOriginalStdStreamFd(7), 7) << "other descriptors are not redirected";
    close(before);
}

}  // namespace
