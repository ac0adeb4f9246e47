#pragma once

// What the system asks of the host: physical memory, the performance counter, the text
// describing the operating system for the start-up log, and file compression.

#include "Dependencies.h"

#include <wx/string.h>

// Total physical memory in bytes; 0 when the system does not tell.
u64 HostPhysicalMemorySize();

// The performance counter: CLOCK_MONOTONIC in nanoseconds.
u64 HostTickCount();
// Ticks per second of HostTickCount, set by InitHostTickFrequency at start-up (before other
// threads read it).
u64 HostTickFrequency();
void InitHostTickFrequency();

// "<system> <release> <version> <machine>" of the running kernel (uname), e.g.
// "Linux 6.1.0-13-amd64 #1 SMP ... x86_64"; "uname Error!" when it fails.
wxString GetOSVersionString();

// Asks the file system to compress a file or folder. The host file systems offer no
// per-file compression switch that the program can rely on, so this does nothing; it
// never throws and never fails loudly.
void SetFileCompression(const wxString& path, bool compress);

// For the invalid handle (-1) of a file that was to be compressed: the stream error of the
// calling thread's errno is logged in colour 8 as "NTFS Compress Notice: <diagnostic>" and
// true comes back. A valid handle gives false and logs nothing.
bool ReportCompressHandleFailure(const wxString& path, int handle);
