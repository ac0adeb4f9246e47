#pragma once

// Redirection of the process's standard output and standard error into the program log.
// Plugins and libraries loaded into the process print to the runtime library's streams;
// PipeRedirection makes the write end of a pipe the stream's descriptor, and its
// PipeRedirectThread reads the other end and hands the text to MainConsole's
// WriteFromStdout, in colour 0 for standard output and 2 for standard error.
//
// Writers that must reach the real terminal (the application's standard-output console
// writer) write to GetOriginalStdStreamFd, a copy of the descriptor taken before the
// first redirection; writing to fd 1 itself would loop the text back into the log.

#include "Dependencies.h"
#include "Threading.h"

#include <atomic>
#include <cstdio>

// The two ends and the redirected stream, shared by a PipeRedirection and its thread.
struct PipeRedirectRecord {
    int readFd = -1;    // the pipe's read end; -1 when there is none
    int streamFd = -1;  // the redirected descriptor (1, 2 or a stream's descriptor)
    int originalFd = -1;  // a copy of the descriptor as it was before the redirection
    FILE* stream = nullptr;  // the redirected stream; null when only the descriptor is
    std::atomic<bool> installed{false};  // the pipe's write end is streamFd

    // Puts the original descriptor back (once; any thread), then flushes the stream, so that
    // text still in its buffer goes to the original output.
    void RestoreStream();
};

class PipeRedirectThread : public Threading::kxThread {
    typedef Threading::kxThread _parent;

public:
    static const int ReadBufferSize = 2048;
    // Small writes (a bare line end) are merged with what follows up to this total.
    static const int GatherLimit = 2017;

    // kind: 0 standard output, 2 standard error (also the text's console colour).
    PipeRedirectThread(int kind, PipeRedirectRecord* pipe);
    ~PipeRedirectThread() override;

protected:
    void RunTask() override;

private:
    PipeRedirectRecord* m_pipe;  // owned by the redirection
    int m_kind;

    // Bytes of a UTF-8 sequence cut at the end of the previous read, put in front of the
    // next chunk.
    char m_buffer[4 + ReadBufferSize + 1];
    int m_carried = 0;

    void ReadLoop();
    int ReadChunk(char* dest, int room);
    int GatherSmallWrites(char* dest, int have, int room);
    // Hands the first bytes of the buffer to the log; final: nothing follows them.
    void WriteChunk(int bytes, bool final);
};

// Redirects one standard stream for its life: Redirect-on-construction, Close restores
// the stream and ends the reader. Closing twice does nothing.
class PipeRedirection {
    DeclareNoncopyableObject(PipeRedirection);

public:
    // stream: stdout or stderr (kind 0 or 2), or another stream for tests with its kind.
    // Throws Exception::RuntimeError when the pipe cannot be made.
    explicit PipeRedirection(FILE* stream);
    PipeRedirection(FILE* stream, int kind);
    virtual ~PipeRedirection();

    void Close();
    // True while the pipe is the stream's descriptor; false from the moment a restore of
    // the original descriptor begins.
    bool IsRedirecting() const { return m_pipe.installed.load(); }
    int GetReadFd() const { return m_pipe.readFd; }

private:
    PipeRedirectRecord m_pipe;
    PipeRedirectThread m_thread;

    void Open(FILE* stream);
};

// A copy of the standard descriptor (1 or 2) as it was before it was first redirected,
// kept for the life of the process; the descriptor itself while it never was.
int GetOriginalStdStreamFd(int fd);
