// orlix-iop-run: runs an R3000A ELF on the IOP from its entry to the first SYSCALL. When
// that is the o32 write (v0 = 4004), the a2 bytes at a1 go to standard output, as the
// host's user-mode emulator prints them for the same ELF, so that `cmp` compares the runs.
//
//   orlix-iop-run [--limit N] [--cpu interp|rec] ELF
//
// The interpreter stops before the SYSCALL; the recompiler runs in slices and stops once
// the SYSCALL has entered its exception (the vector is in the boot ROM, which reads as
// NOPs here, so the registers stay as the SYSCALL found them).
//
// Exit status: 0 when the SYSCALL was reached, 1 when the limit ran out first, 2 for a
// usage error or a file that cannot be read or loaded.

#include "IopTestMachine.h"
#include "iR3000A.h"

#include "Utilities/PageFaultSource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const u32 SyscallWrite = 4004;
const u64 DefaultLimit = 100000000;

int Usage() {
    std::fprintf(stderr, "usage: orlix-iop-run [--limit N] [--cpu interp] ELF\n");
    return 2;
}

bool ParseCount(const char* text, u64& out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (!*text || *end || text[0] == '-') return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    u64 limit = DefaultLimit;
    const char* path = nullptr;
    bool rec = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--limit" && i + 1 < argc) {
            if (!ParseCount(argv[++i], limit)) return Usage();
        } else if (arg == "--cpu" && i + 1 < argc) {
            const std::string cpu = argv[++i];
            if (cpu != "interp" && cpu != "rec") {
                std::fprintf(stderr, "orlix-iop-run: unknown IOP CPU '%s' (have: interp, rec)\n",
                             argv[i]);
                return 2;
            }
            rec = cpu == "rec";
        } else if (!path && arg.size() && arg[0] != '-') {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path) return Usage();

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "orlix-iop-run: cannot open '%s'\n", path);
        return 2;
    }
    const std::vector<u8> file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());

    IopTestMachine machine;
    if (!machine.ok()) {
        std::fprintf(stderr, "orlix-iop-run: no host memory for the IOP\n");
        return 2;
    }
    std::string error;
    if (!machine.LoadElf(file, error)) {
        std::fprintf(stderr, "orlix-iop-run: '%s': %s\n", path, error.c_str());
        return 2;
    }
    bool reached;
    if (rec) {
        CreatePageFaultSource();
        try {
            iopRecompilerCpu.Reserve();
            iopRecompilerCpu.Reset();
        } catch (const Exception::BaseException& e) {
            std::fprintf(stderr, "orlix-iop-run: %s\n",
                         (const char*)e.FormatDiagnosticMessage().ToUTF8());
            return 2;
        }
        iopCpu = &iopRecompilerCpu;
        reached = IopTestMachine::RunSlicesToSyscall(iopRecompilerCpu, limit);
    } else {
        reached = IopTestMachine::RunToSyscall(limit);
    }
    if (!reached) {
        std::fprintf(stderr, "orlix-iop-run: no SYSCALL within %llu instructions (pc %08x)\n",
                     (unsigned long long)limit, iopRegs.pc);
        return 1;
    }
    if (iopRegs.gpr[2] == SyscallWrite) {
        const std::vector<u8> bytes = IopTestMachine::WriteSyscallBytes();
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    return 0;
}
