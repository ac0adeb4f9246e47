// The "host:" device: a table of 256 open host files behind ioman's file calls, and the
// root folder their paths are confined to.

#include "IopHostDevice.h"

#include "EeReset.h"
#include "EeSysServices.h"
#include "IopCore.h"
#include "IopMem.h"
#include "IopModuleHooks.h"
#include "System/Config.h"
#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "Utilities/StringHelpers.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t HostPathMax = 1023;
// The segment bits dropped: the address every IOP memory access resolves to.
const u32 IopPhysicalMask = 0x1FFFFFFF;
const mode_t CreatedFileMode = 0644;

// ioman's open flags.
const u32 IomanAccessMask = 3;
const u32 IomanAppend = 0x100;
const u32 IomanCreate = 0x200;
const u32 IomanTruncate = 0x400;

struct HandleEntry {
    u8 state = 0; // 0 free, 1 open file
    std::unique_ptr<HostFile> file;
};

struct HandleTable {
    HandleEntry entries[HostHandleCount];
    u32 count = 0;
    // Open descriptors must not outlive the process's last use of them.
    ~HandleTable() { Clear(); }
    void Clear() {
        for (HandleEntry& e : entries) {
            e.file.reset();
            e.state = 0;
        }
        count = 0;
    }
};

HandleTable handles;
std::string hostRoot;

s32 ErrorFromErrno(int err) {
    switch (err) {
    case ENOENT:
        return HostError::NoEntry;
    case EACCES:
    case EPERM:
    case EXDEV: // openat2 refusing a path that leaves the root
    case ELOOP:
        return HostError::Access;
    case EISDIR:
        return HostError::IsDirectory;
    case ENOMEM:
        return HostError::NoMemory;
    default:
        return HostError::Io;
    }
}

HostFile* OpenFile(u32 handle) {
    if (handle < HostHandleBase || handle >= HostHandleBase + HostHandleCount) return nullptr;
    HandleEntry& e = handles.entries[handle - HostHandleBase];
    return e.state == 1 ? e.file.get() : nullptr;
}

int PosixFlags(u32 flags) {
    int posix = O_CLOEXEC;
    switch (flags & IomanAccessMask) {
    case 2:
        posix |= O_WRONLY;
        break;
    case 3:
        posix |= O_RDWR;
        break;
    default:
        posix |= O_RDONLY;
        break;
    }
    if (flags & IomanAppend) posix |= O_APPEND;
    if (flags & IomanCreate) posix |= O_CREAT;
    if (flags & IomanTruncate) posix |= O_TRUNC;
    return posix;
}

bool IsHostDevicePath(const std::string& path) {
    if (path.compare(0, 4, "host") != 0) return false;
    size_t i = 4;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9')
        ++i;
    return i < path.size() && path[i] == ':';
}

// The fast boot hands the BIOS "host:" followed by the booted ELF's whole path, and the root
// is that ELF's folder: a whole path inside the root names the file beneath it. Every other
// whole path would leave the root and stays refused by the translation.
std::string WithinRoot(const std::string& rest) {
    if (hostRoot.empty() || hostRoot[0] != '/' || rest.size() <= hostRoot.size() ||
        rest.compare(0, hostRoot.size(), hostRoot) != 0)
        return rest;
    return rest.substr(hostRoot.size());
}

// Before the game's entry point only the user's own ELF boot is served (a disc's loader
// must not reach host files unasked); afterwards only with HostFs on.
bool HostDeviceServed() {
    if (EmuConfig.HostFs) return true;
    if (eeGameStarted) return false;
    return eeSysServices.GetBootElfPath && !eeSysServices.GetBootElfPath().empty();
}

bool RealPathBeneath(const std::string& path, const std::string& realRoot) {
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return false;
    const std::string r(real);
    return r == realRoot ||
           (r.size() > realRoot.size() && r.compare(0, realRoot.size(), realRoot) == 0 &&
            (realRoot.back() == '/' || r[realRoot.size()] == '/'));
}

// Kernels before openat2: the folder a new file would land in is checked before the open,
// and the real path of what was opened after it.
s32 OpenWithRealPathCheck(int rootFd, const std::string& root, const std::string& relative,
                          int flags) {
    char realRootBuf[PATH_MAX];
    if (!realpath(root.c_str(), realRootBuf)) return ErrorFromErrno(errno);
    const std::string realRoot(realRootBuf);
    if (flags & O_CREAT) {
        const size_t slash = relative.rfind('/');
        const std::string parent = slash == std::string::npos ? "." : relative.substr(0, slash);
        if (!RealPathBeneath(root + "/" + parent, realRoot)) return HostError::Access;
        flags |= O_NOFOLLOW; // a dangling link must not create a file outside
    }
    const int fd =
        openat(rootFd, relative.empty() ? "." : relative.c_str(), flags, CreatedFileMode);
    if (fd < 0) return ErrorFromErrno(errno);
    if (!RealPathBeneath("/proc/self/fd/" + std::to_string(fd), realRoot)) {
        close(fd);
        return HostError::Access;
    }
    return fd;
}

} // namespace

// --------------------------------------------------------------------------------------
//  HostFile
// --------------------------------------------------------------------------------------

HostFile::~HostFile() {
    close(m_fd);
}

s32 HostFile::Seek(s32 offset, s32 whence) {
    static const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return HostError::Io;
    const off_t pos = lseek(m_fd, offset, whences[whence]);
    return pos < 0 ? ErrorFromErrno(errno) : (s32)pos;
}

s32 HostFile::Read(void* dst, u32 count) {
    const ssize_t n = read(m_fd, dst, std::min<u32>(count, INT_MAX));
    return n < 0 ? ErrorFromErrno(errno) : (s32)n;
}

s32 HostFile::Write(const void* src, u32 count) {
    const ssize_t n = write(m_fd, src, std::min<u32>(count, INT_MAX));
    return n < 0 ? ErrorFromErrno(errno) : (s32)n;
}

// --------------------------------------------------------------------------------------
//  Paths
// --------------------------------------------------------------------------------------

s32 hleHostTranslatePath(const std::string& rest, std::string& relative) {
    std::string path(rest);
    for (char& c : path)
        if (c == '\\') c = '/';

    static const char usrLocal[] = "/usr/local/";
    if (path.compare(0, sizeof(usrLocal) - 1, usrLocal) == 0) {
        path.erase(0, sizeof(usrLocal) - 1);
    } else if (!path.empty() && path[0] == '/') {
        return HostError::Access; // a host path of its own would leave the root
    } else if (path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return HostError::Access;
    }

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return HostError::Access;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    relative.clear();
    for (const std::string& part : parts) {
        if (!relative.empty()) relative += '/';
        relative += part;
    }
    return relative.size() > HostPathMax ? HostError::Io : 0;
}

s32 hleHostOpenBeneath(const std::string& root, const std::string& relative, int flags,
                       bool forceRealPathCheck) {
    const int rootFd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return ErrorFromErrno(errno);

    s32 result;
    open_how how;
    std::memset(&how, 0, sizeof(how));
    how.flags = (u64)(unsigned)flags;
    how.mode = (flags & O_CREAT) ? CreatedFileMode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = forceRealPathCheck
                        ? -1
                        : syscall(SYS_openat2, rootFd, relative.empty() ? "." : relative.c_str(),
                                  &how, sizeof(how));
    if (fd >= 0)
        result = (s32)fd;
    else if (forceRealPathCheck || errno == ENOSYS)
        result = OpenWithRealPathCheck(rootFd, root, relative, flags);
    else
        result = ErrorFromErrno(errno);
    close(rootFd);
    if (result < 0) return result;

    // A directory opens read-only under POSIX; the IOP expects it refused.
    struct stat st;
    if (fstat(result, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(result);
        return HostError::IsDirectory;
    }
    return result;
}

// --------------------------------------------------------------------------------------
//  The ioman hooks
// --------------------------------------------------------------------------------------

bool hleHostOpen() {
    IopCoreRegs& r = iopRegs;
    if (!HostDeviceServed()) return false;
    std::string path;
    if (!iopReadGuestString(r.gpr[4], HostPathMax, path) || !IsHostDevicePath(path)) return false;
    // Without a root there is no folder the guest may see.
    if (hostRoot.empty()) return false;

    r.pc = r.gpr[31];
    if (handles.count >= HostHandleCount) {
        r.gpr[2] = (u32)HostError::TooManyFiles;
        return true;
    }
    std::string relative;
    s32 result = hleHostTranslatePath(WithinRoot(path.substr(path.find(':') + 1)), relative);
    if (result == 0 && hostRoot.size() + relative.size() > HostPathMax) result = HostError::Io;
    if (result == 0) result = hleHostOpenBeneath(hostRoot, relative, PosixFlags(r.gpr[5]));
    if (result >= 0) {
        const int fd = result;
        HostFile* file = new (std::nothrow) HostFile(fd);
        if (!file) {
            close(fd);
            result = HostError::NoMemory;
        } else {
            u32 index = 0;
            while (handles.entries[index].state != 0)
                ++index;
            handles.entries[index].file.reset(file);
            handles.entries[index].state = 1;
            ++handles.count;
            result = (s32)(HostHandleBase + index);
        }
    }
    r.gpr[2] = (u32)result;
    return true;
}

bool hleHostClose() {
    IopCoreRegs& r = iopRegs;
    if (!OpenFile(r.gpr[4])) return false;
    HandleEntry& e = handles.entries[r.gpr[4] - HostHandleBase];
    e.file.reset();
    e.state = 0;
    --handles.count;
    r.gpr[2] = 0;
    r.pc = r.gpr[31];
    return true;
}

bool hleHostRead() {
    IopCoreRegs& r = iopRegs;
    HostFile* file = OpenFile(r.gpr[4]);
    const u32 addr = r.gpr[5];
    u8* dst = iopMemWritePointer(addr);
    if (!file || !dst) return false;
    // The count is the guest's: the copy stops at the end of the memory it starts in.
    const u32 count = iopMappedBytes(addr, true, r.gpr[6]);
    const s32 n = file->Read(dst, count);
    // The bytes bypass the memory map, so code recompiled from them must be dropped here,
    // by physical address as a store clears: a segment address would miss the translation.
    if (n > 0 && iopCpu && iopCpu->Clear)
        iopCpu->Clear(addr & IopPhysicalMask & ~3u, ((addr & 3) + (u32)n + 3) / 4);
    r.gpr[2] = (u32)n;
    r.pc = r.gpr[31];
    return true;
}

bool hleHostWrite() {
    IopCoreRegs& r = iopRegs;
    const u32 handle = r.gpr[4], addr = r.gpr[5];
    if (handle == 1) {
        const u8* src = iopMemReadPointer(addr);
        const u32 count = src ? iopMappedBytes(addr, false, r.gpr[6]) : 0;
        if (count && iopConsoleEnabled())
            iopConsoleWrite(ShiftJisToWxStringN(reinterpret_cast<const char*>(src), count));
        // The guest's own count, whatever was printed: a smaller result makes the guest's
        // write loop retry the rest, and one past memory's end would never finish.
        r.gpr[2] = r.gpr[6];
        r.pc = r.gpr[31];
        return true;
    }
    HostFile* file = OpenFile(handle);
    const u8* src = iopMemReadPointer(addr);
    if (!file || !src) return false;
    r.gpr[2] = (u32)file->Write(src, iopMappedBytes(addr, false, r.gpr[6]));
    r.pc = r.gpr[31];
    return true;
}

bool hleHostSeek() {
    IopCoreRegs& r = iopRegs;
    HostFile* file = OpenFile(r.gpr[4]);
    if (!file) return false;
    r.gpr[2] = (u32)file->Seek((s32)r.gpr[5], (s32)r.gpr[6]);
    r.pc = r.gpr[31];
    return true;
}

// --------------------------------------------------------------------------------------
//  Root and lifetime
// --------------------------------------------------------------------------------------

void hleHostSetRootFromElf(const std::string& elfPath) {
    if (IsDevelLogEnabled())
        DiagConsole.WriteLine("HLE Host: Will load ELF: %s\n", elfPath.c_str());

    const size_t slash = elfPath.rfind('/'), backslash = elfPath.rfind('\\');
    size_t sep = std::string::npos;
    if (slash != std::string::npos) sep = slash;
    if (backslash != std::string::npos && (sep == std::string::npos || backslash > sep))
        sep = backslash;

    std::string root;
    if (sep != std::string::npos) {
        root = elfPath.substr(0, sep + 1);
        MainConsole.WriteLine("HLE Host: Set 'host:' root path to: %s\n", root.c_str());
    } else {
        MainConsole.WriteLine("HLE Notice: ELF does not have a path.\n");
        char cwd[1001];
        if (getcwd(cwd, sizeof(cwd))) {
            root = cwd;
            if (!root.empty() && (root.back() == '/' || root.back() == '\\')) root.pop_back();
            root += "/host/";
        }
    }
    // A root cut short would name another folder; too long a root serves nothing.
    hostRoot = root.size() <= HostPathMax ? root : std::string();
}

const std::string& hleHostRoot() {
    return hostRoot;
}

void hleHostCloseAll() {
    handles.Clear();
}

u32 hleHostOpenCount() {
    return handles.count;
}
