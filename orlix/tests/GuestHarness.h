#pragma once

// Differential runs of guest test programs: a program body (orlix/tests/guest/*.S) is
// assembled for the R5900, linked into a Linux executable for one of two ABIs, and run
//   - under the host's user-mode emulator as a reference: qemu-mipsel -cpu 24Kc (o32, the
//     32-bit subset) or qemu-mipsn32el -cpu 5Kc (n32, the MIPS III 64-bit subset);
//   - on an EE CPU, from its first instruction to the label test_end.
// Both runs end with the same 32 registers plus HI and LO, which the tests compare.
//
// The harness adds a prologue that gives every register a distinct value and an
// epilogue at test_end that stores the registers and writes them to standard output
// (under the reference emulator only: an EE run stops when it reaches test_end, which a
// jump leads to, so that it starts a block of the recompiler). k0 and
// k1 belong to the epilogue and are not compared.
//
// A body lists registers whose results differ for a documented reason in lines
//     # differs <o32|n32|all> <register number>: <reason>
// Those registers are not compared for that ABI.

#include "EeTestMachine.h"
#include "HostTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace GuestHarness {

enum class Abi { O32, N32 };

inline const char* AbiName(Abi abi) {
    return abi == Abi::O32 ? "o32" : "n32";
}

struct Image {
    std::vector<unsigned char> bytes;
    u32 base = 0;  // guest address of bytes[0]
    u32 entry = 0; // __start
    u32 end = 0;   // test_end
    std::string elfPath;
    std::set<u32> ignoredRegs;
};

struct Regs {
    u64 gpr[32];
    u64 hi, lo;
};

const u32 K0 = 26, K1 = 27;

// Distinct starting values, sign-extended 32-bit ones: a 32-bit instruction given a
// register that is not is unpredictable on MIPS64, so the reference would not be one.
// The doubleword programs build their own 64-bit values.
inline u64 StartValue(u32 reg) {
    u64 x = 0x9E3779B97F4A7C15ull * (reg + 1);
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return (u64)(s64)(s32)(u32)x;
}

inline std::string Prologue() {
    std::ostringstream s;
    s << "\t.set noreorder\n\t.set noat\n\t.text\n\t.globl __start\n__start:\n";
    for (u32 r = 1; r < 32; ++r) {
        if (r == K0 || r == K1) continue;
        char line[64];
        std::snprintf(line, sizeof(line), "\tli $%u, 0x%08x\n", r, (u32)StartValue(r));
        s << line;
    }
    s << "\tmthi $1\n\tmtlo $2\n\t.set at\n";
    return s.str();
}

inline std::string Epilogue(Abi abi) {
    const bool wide = abi == Abi::N32;
    const char* store = wide ? "sd" : "sw";
    const u32 width = wide ? 8 : 4;
    std::ostringstream s;
    // The jump makes test_end a block start: the recompiler's runs stop at one.
    s << "\n\t.set noreorder\n\t.set noat\n\t.text\n\tj test_end\n\tnop\n\t.globl "
         "test_end\ntest_end:\n"
      << "\tlui $26, %hi(guest_dump)\n\taddiu $26, $26, %lo(guest_dump)\n";
    for (u32 r = 0; r < 32; ++r)
        s << "\t" << store << " $" << r << ", " << r * width << "($26)\n";
    s << "\tmfhi $27\n\t" << store << " $27, " << 32 * width << "($26)\n"
      << "\tmflo $27\n\t" << store << " $27, " << 33 * width << "($26)\n"
      << "\tli $4, 1\n\tmove $5, $26\n\tli $6, " << 34 * width << "\n"
      << "\tli $2, " << (wide ? 6001 : 4004) << "\n\tsyscall\n\tnop\n"
      << "\tli $4, 0\n\tli $2, " << (wide ? 6058 : 4001) << "\n\tsyscall\n\tnop\n"
      << "\t.data\n\t.align 4\nguest_dump:\n\t.space " << 34 * 8 << "\n";
    return s.str();
}

// One loadable segment holding headers, code and data, writable (bodies store into their
// own data), at a page-aligned address both runs can use.
inline const char* LinkerScript() {
    return "ENTRY(__start)\n"
           "PHDRS { image PT_LOAD FILEHDR PHDRS FLAGS(7); }\n"
           "SECTIONS {\n"
           "  . = 0x400000 + SIZEOF_HEADERS;\n"
           "  . = ALIGN(16);\n"
           "  .text : { guest_image_start = .; *(.text) *(.data) *(.bss) } :image\n"
           "  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.mdebug*) "
           "}\n"
           "}\n";
}

inline std::set<u32> ParseIgnored(const std::string& body, Abi abi) {
    std::set<u32> regs;
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string hash, differs, which;
        u32 reg;
        if (words >> hash >> differs >> which >> reg && hash == "#" && differs == "differs" &&
            (which == "all" || which == AbiName(abi)))
            regs.insert(reg);
    }
    return regs;
}

inline bool ReadText(const std::string& path, std::string& out) {
    std::ifstream f(path);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

inline u32 SymbolAddress(const std::string& nmOutput, const std::string& name) {
    std::istringstream lines(nmOutput);
    std::string addr, kind, sym;
    while (lines >> addr >> kind >> sym)
        if (sym == name) return (u32)std::stoul(addr, nullptr, 16);
    return 0;
}

// Builds the body file into an image for the R5900 or, with march "r3000", the IOP;
// reports failures through gtest and returns false.
inline bool Build(const std::string& bodyPath, Abi abi, const HostTools::TempDir& dir, Image& image,
                  const std::string& march = "r5900") {
    std::string body;
    if (!ReadText(bodyPath, body)) {
        ADD_FAILURE() << "cannot read " << bodyPath;
        return false;
    }
    const std::string src = dir / "prog.S", obj = dir / "prog.o", elf = dir / "prog.elf",
                      bin = dir / "prog.bin", script = dir / "guest.ld";
    const std::string full = Prologue() + "\t.set reorder\n" + body + Epilogue(abi);
    if (!HostTools::WriteFile(src, full.data(), full.size()) ||
        !HostTools::WriteFile(script, LinkerScript(), std::strlen(LinkerScript()))) {
        ADD_FAILURE() << "cannot write into " << dir.path();
        return false;
    }
    const std::string abiFlag = abi == Abi::O32 ? "-mabi=32" : "-mabi=n32";
    const std::string emulation = abi == Abi::O32 ? "" : "-m elf32ltsmipn32 ";
    if (!HostTools::RunAll({
            "mipsel-linux-gnu-as -march=" + march + " " + abiFlag + " -o '" + obj + "' '" + src +
                "'",
            "mipsel-linux-gnu-ld " + emulation + "-T '" + script + "' -o '" + elf + "' '" + obj +
                "'",
            "mipsel-linux-gnu-objcopy -O binary -j .text '" + elf + "' '" + bin + "'",
        }))
        return false;
    const HostTools::Result nm = HostTools::Run("mipsel-linux-gnu-nm '" + elf + "'");
    image.base = SymbolAddress(nm.output, "guest_image_start");
    image.entry = SymbolAddress(nm.output, "__start");
    image.end = SymbolAddress(nm.output, "test_end");
    image.elfPath = elf;
    image.ignoredRegs = ParseIgnored(body, abi);
    if (!HostTools::ReadFile(bin, image.bytes) || image.base == 0 || image.end == 0) {
        ADD_FAILURE() << "the linked program lacks its image or symbols:\n" << nm.output;
        return false;
    }
    return true;
}

// The reference run.
inline bool RunReference(const Image& image, Abi abi, const HostTools::TempDir& dir, Regs& regs) {
    const std::string out = dir / "dump.bin";
    const std::string cmd = abi == Abi::O32 ? "qemu-mipsel -cpu 24Kc" : "qemu-mipsn32el -cpu 5Kc";
    const HostTools::Result r =
        HostTools::Run(cmd + " '" + image.elfPath + "' > '" + out + "'", 20);
    std::vector<unsigned char> dump;
    const size_t width = abi == Abi::O32 ? 4 : 8;
    if (r.status != 0 || !HostTools::ReadFile(out, dump) || dump.size() != 34 * width) {
        ADD_FAILURE() << cmd << " failed (status " << r.status << ", " << dump.size() << " bytes)\n"
                      << r.output;
        return false;
    }
    u64 values[34];
    for (size_t i = 0; i < 34; ++i) {
        if (width == 4) {
            u32 v;
            std::memcpy(&v, &dump[i * 4], 4);
            values[i] = v;
        } else {
            std::memcpy(&values[i], &dump[i * 8], 8);
        }
    }
    std::memcpy(regs.gpr, values, sizeof(regs.gpr));
    regs.hi = values[32];
    regs.lo = values[33];
    return true;
}

// Runs the EE from pc to the given stop; returns false when it did not get there.
typedef std::function<bool(u32 stop)> EeRunner;

inline bool StepInterpreter(u32 stop) {
    return EeTestMachine::RunUntil(stop, 2000000);
}

// The EE run, on a machine whose RAM holds the image.
inline bool RunEe(const Image& image, EeTestMachine& machine, const EeRunner& run, Regs& regs) {
    if (image.base + image.bytes.size() > EeTestMachine::RamSize) {
        ADD_FAILURE() << "the image does not fit the test RAM";
        return false;
    }
    machine.WriteBytes(image.base, image.bytes.data(), image.bytes.size());
    eeRegs.pc = image.entry;
    if (!run(image.end)) {
        ADD_FAILURE() << "the EE did not reach test_end (pc " << std::hex << eeRegs.pc << ")";
        return false;
    }
    for (u32 r = 0; r < 32; ++r)
        regs.gpr[r] = eeRegs.GPR.r[r].lo;
    regs.hi = eeRegs.HI.lo;
    regs.lo = eeRegs.LO.lo;
    return true;
}

// Compares the two runs: o32 compares the low words, n32 all 64 bits.
inline void ExpectSameRegs(const Regs& reference, const Regs& ee, const Image& image, Abi abi) {
    const u64 mask = abi == Abi::O32 ? 0xFFFFFFFFull : ~0ull;
    for (u32 r = 0; r < 32; ++r) {
        if (r == K0 || r == K1 || image.ignoredRegs.count(r)) continue;
        EXPECT_EQ(ee.gpr[r] & mask, reference.gpr[r] & mask) << "register " << r;
    }
    EXPECT_EQ(ee.hi & mask, reference.hi & mask) << "HI";
    EXPECT_EQ(ee.lo & mask, reference.lo & mask) << "LO";
}

// The whole differential check of one body for one ABI.
inline void CheckProgram(const std::string& bodyPath, Abi abi,
                         const EeRunner& run = StepInterpreter) {
    SCOPED_TRACE(bodyPath + " (" + AbiName(abi) + ")");
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    Image image;
    if (!Build(bodyPath, abi, dir, image)) return;
    Regs reference, ee;
    if (!RunReference(image, abi, dir, reference)) return;
    EeTestMachine machine;
    if (!RunEe(image, machine, run, ee)) return;
    ExpectSameRegs(reference, ee, image, abi);
}

} // namespace GuestHarness
