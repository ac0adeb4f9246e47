// Redirection of standard output and standard error into the program log.

#include "Utilities/PipeRedirection.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <wx/strconv.h>

namespace {

// A quiet pipe is polled this often, so that a cancel is seen even when some child
// process keeps the write end open and no end of file ever comes.
const int PollIntervalMs = 100;
// How long closing waits for the reader to pass on what is still in the pipe.
const int DrainTimeoutMs = 1000;

// The saved copies of descriptors 1 and 2 (index = descriptor), taken once and kept open
// for the life of the process: a writer that read the number may still be writing to it.
int s_originalStdFds[3] = {-1, -1, -1};
std::mutex s_originalStdFdsLock;

int SaveOriginalStdFd(int fd) {
    std::lock_guard<std::mutex> locker(s_originalStdFdsLock);
    if (s_originalStdFds[fd] < 0)
        s_originalStdFds[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return s_originalStdFds[fd];
}

bool IsStdStreamFd(int fd) { return fd == STDOUT_FILENO || fd == STDERR_FILENO; }

// Length of an incomplete UTF-8 sequence at the end of the bytes (0 when they end on a
// character boundary or in bytes that are not UTF-8 anyway).
int IncompleteUtf8Tail(const char* bytes, int count) {
    for (int back = 1; back <= 3 && back <= count; ++back) {
        const u8 c = u8(bytes[count - back]);
        if ((c & 0xC0) == 0x80)
            continue;  // continuation byte: keep looking for the lead byte
        const int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return (length > back) ? back : 0;
    }
    return 0;
}

// Text from the bytes; bytes that are not UTF-8 show as octal escapes instead of making
// the whole chunk disappear.
wxString TextFromPipeBytes(const char* bytes, int count) {
    wxString text = wxString::FromUTF8(bytes, size_t(count));
    if (text.IsEmpty() && count > 0) {
        wxMBConvUTF8 lenient(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL);
        text = wxString(bytes, lenient, size_t(count));
    }
    return text;
}

// Lets go of the record's copy of its stream's original descriptor; the saved copies of
// descriptors 1 and 2 stay open for the life of the process.
void DropOriginalFd(PipeRedirectRecord& pipe) {
    if (pipe.originalFd >= 0 && !IsStdStreamFd(pipe.streamFd))
        close(pipe.originalFd);
    pipe.originalFd = -1;
}

}  // namespace

int GetOriginalStdStreamFd(int fd) {
    if (!IsStdStreamFd(fd))
        return fd;
    std::lock_guard<std::mutex> locker(s_originalStdFdsLock);
    return s_originalStdFds[fd] >= 0 ? s_originalStdFds[fd] : fd;
}

// --------------------------------------------------------------------------------------
//  PipeRedirectRecord
// --------------------------------------------------------------------------------------

void PipeRedirectRecord::RestoreStream() {
    if (!installed.exchange(false))
        return;
    // Descriptor first, then the stream's buffer: the reader may be the caller, and
    // flushing into a pipe that nobody drains any more could block for ever.
    dup2(originalFd, streamFd);
    if (stream)
        fflush(stream);
}

// --------------------------------------------------------------------------------------
//  PipeRedirectThread
// --------------------------------------------------------------------------------------

PipeRedirectThread::PipeRedirectThread(int kind, PipeRedirectRecord* pipe)
    : _parent(kind == 2 ? L"Redirect_Stderr" : L"Redirect_Stdout"), m_pipe(pipe), m_kind(kind) {}

PipeRedirectThread::~PipeRedirectThread() {
    try {
        _parent::Cancel(true);
    }
    DESTRUCTOR_CATCHALL
}

void PipeRedirectThread::RunTask() {
    // Below normal priority: copying log text must not compete with emulation.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, id_t(tid), std::min(nice + 1, 19));

    if (!m_pipe || m_pipe->readFd < 0)
        return;

    // However the reader ends, its pipe must not stay the stream's descriptor: nobody
    // would drain it, and the next 64 KB of output would block the process for ever.
    struct RestoreOnExit {
        PipeRedirectRecord* pipe;
        ~RestoreOnExit() { pipe->RestoreStream(); }
    } restore{m_pipe};

    try {
        ReadLoop();
    } catch (const Exception::RuntimeError& ex) {
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
    }
}

void PipeRedirectThread::ReadLoop() {
    m_carried = 0;
    for (;;) {
        char* dest = m_buffer + m_carried;
        int got = ReadChunk(dest, ReadBufferSize);
        if (got == 0) {
            WriteChunk(m_carried, true);  // a sequence cut by the end of the stream
            return;
        }
        if (got <= 3)
            got = GatherSmallWrites(dest, got, ReadBufferSize);
        WriteChunk(m_carried + got, false);
        TestCancel();
    }
}

// Bytes read (at least 1), or 0 at the end of the stream.
int PipeRedirectThread::ReadChunk(char* dest, int room) {
    for (;;) {
        pollfd request = {m_pipe->readFd, POLLIN, 0};
        const int ready = poll(&request, 1, PollIntervalMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            TestCancel();
            continue;
        }
        const ssize_t got = (ready < 0) ? -1 : read(m_pipe->readFd, dest, size_t(room));
        if (got > 0)
            return int(got);
        if (got == 0 || errno == EPIPE)
            return 0;
        if (errno == EINTR || errno == EAGAIN) {
            CancelableSleep(10);
            continue;
        }
        throw Exception::WinApiError().SetDiagMsg(L"ReadFile from pipe failed.");
    }
}

// Merges a small write (a bare line end) with what already waits in the pipe, so that
// the log does not receive line ends apart from their lines.
int PipeRedirectThread::GatherSmallWrites(char* dest, int have, int room) {
    int total = have;
    while (total < GatherLimit) {
        CancelableSleep(0);
        int waiting = 0;
        if (ioctl(m_pipe->readFd, FIONREAD, &waiting) != 0)
            throw Exception::WinApiError().SetDiagMsg(L"Error peeking Pipe.");
        const int want = std::min(waiting, room - total);
        if (want <= 0)
            break;
        const ssize_t got = read(m_pipe->readFd, dest + total, size_t(want));
        if (got <= 0)
            break;
        total += int(got);
    }
    return total;
}

void PipeRedirectThread::WriteChunk(int bytes, bool final) {
    // A UTF-8 sequence cut by the read is held back for the next chunk rather than
    // turned into garbage or dropped.
    const int carry = final ? 0 : IncompleteUtf8Tail(m_buffer, bytes);
    const int complete = bytes - carry;
    char tail[4];
    memcpy(tail, m_buffer + complete, size_t(carry));

    if (complete > 0) {
        m_buffer[complete] = 0;
        const wxString text = TextFromPipeBytes(m_buffer, complete);
        ScopedConsoleColor color{static_cast<ConsoleColor>(m_kind)};
        MainConsole.WriteFromStdout(text);
    }
    memcpy(m_buffer, tail, size_t(carry));
    m_carried = carry;
}

// --------------------------------------------------------------------------------------
//  PipeRedirection
// --------------------------------------------------------------------------------------

PipeRedirection::PipeRedirection(FILE* stream) : PipeRedirection(stream, stream == stderr ? 2 : 0) {}

PipeRedirection::PipeRedirection(FILE* stream, int kind) : m_thread(kind, &m_pipe) {
    Open(stream);
    try {
        m_thread.Start();
    } catch (...) {
        Close();
        throw;
    }
}

PipeRedirection::~PipeRedirection() {
    try {
        Close();
    }
    DESTRUCTOR_CATCHALL
}

void PipeRedirection::Open(FILE* stream) {
    const int fd = stream ? fileno(stream) : -1;
    if (fd < 0)
        throw Exception::RuntimeError().SetDiagMsg(L"Cannot redirect a stream without a descriptor.");

    m_pipe.stream = stream;
    m_pipe.streamFd = fd;
    m_pipe.originalFd = IsStdStreamFd(fd) ? SaveOriginalStdFd(fd) : fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int ends[2];
    if (m_pipe.originalFd < 0 || pipe2(ends, O_CLOEXEC) != 0) {
        Exception::WinApiError error;
        DropOriginalFd(m_pipe);
        throw error.SetDiagMsg(L"Could not create a pipe for redirecting a standard stream.");
    }

    fflush(stream);
    if (dup2(ends[1], fd) < 0) {
        Exception::WinApiError error;
        close(ends[0]);
        close(ends[1]);
        DropOriginalFd(m_pipe);
        throw error.SetDiagMsg(L"Could not redirect a standard stream into a pipe.");
    }
    close(ends[1]);  // the stream's descriptor is now the only write end
    m_pipe.readFd = ends[0];
    m_pipe.installed.store(true);
    // A stream on a pipe would be fully buffered and hold short lines back for kilobytes.
    if (stream != stderr)
        setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
}

void PipeRedirection::Close() {
    if (m_pipe.installed.load() && m_pipe.stream)
        fflush(m_pipe.stream);  // into the pipe, while the reader still drains it
    m_pipe.RestoreStream();
    // The write end is closed now: the reader passes on what is left and ends. Cancel it
    // when some child process still holds the write end.
    if (!m_thread.Block(wxTimeSpan::Milliseconds(DrainTimeoutMs)))
        m_thread.Cancel(true);
    if (m_pipe.readFd >= 0) {
        close(m_pipe.readFd);
        m_pipe.readFd = -1;
    }
    DropOriginalFd(m_pipe);
}
