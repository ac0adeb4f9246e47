#pragma once

// The "host:" device: ioman's open, close, read, write and lseek on paths "host:..." (or
// "host0:...") served from a directory of the host, the boot ELF's folder. Every guest
// value reaching here is hostile input: paths are confined beneath that root, counts to
// the guest memory they name.
//
// Thread use: core thread only, except hleHostSetRootFromElf, which the core thread's
// requester calls while the core thread is parked.

#include "Utilities/Dependencies.h"

#include <memory>
#include <string>

static const u32 HostHandleCount = 256;
static const u32 HostHandleBase = 256; // IOP handles 256-511, clear of ioman's own numbers

// IOP error numbers given back as negative results.
namespace HostError {
static const s32 NoEntry = -2;
static const s32 Io = -5;
static const s32 NoMemory = -12;
static const s32 Access = -13;
static const s32 IsDirectory = -21;
static const s32 TooManyFiles = -24;
} // namespace HostError

// One open host file: its descriptor, closed with the object.
class HostFile {
public:
    explicit HostFile(int fd) : m_fd(fd) {}
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // New position, or a negative error (-5 also for a whence other than 0, 1, 2).
    s32 Seek(s32 offset, s32 whence);
    // Bytes moved, or a negative error.
    s32 Read(void* dst, u32 count);
    s32 Write(const void* src, u32 count);

private:
    int m_fd;
};

// The ioman hooks (IopModuleHooks.h); true when the call was taken over.
bool hleHostOpen();
bool hleHostClose();
bool hleHostRead();
bool hleHostWrite();
bool hleHostSeek();

// The root becomes the folder of the ELF being booted (narrow text), or the current
// directory's "host" folder for a path without one.
void hleHostSetRootFromElf(const std::string& elfPath);
const std::string& hleHostRoot();
void hleHostCloseAll();
u32 hleHostOpenCount();

// The path below the root that a guest path's rest (the text after "host:") names, or a
// negative error when it would leave the root: "\" is "/", "/usr/local/" is the root,
// absolute paths and drive letters are refused, "." and ".." are resolved by the text.
s32 hleHostTranslatePath(const std::string& rest, std::string& relative);

// Opens `relative` beneath `root` with POSIX flags; a symlink leading out of the root
// fails. Returns the descriptor or a negative IOP error. `forceRealPathCheck` takes the
// path of kernels without openat2 (for tests).
s32 hleHostOpenBeneath(const std::string& root, const std::string& relative, int flags,
                       bool forceRealPathCheck = false);
