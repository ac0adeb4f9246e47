#pragma once

// A small IOP machine for tests, the probe runner and benchmarks: the real IOP memory
// reserve (reserved wherever the host allows, reset and mapped), the register file and the
// IOP's devices after iopCpuReset, the interpreter as the current CPU, and helpers
// to place code, load an ELF's PT_LOAD segments and run to a stop. It needs no test
// framework.

#include "IopCore.h"
#include "IopMem.h"
#include "Memory.h"
#include "R3000A.h"
#include "System/ElfImage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class IopTestMachine {
public:
    static const u32 IopRamWindow = 0x800000; // the RAM and its mirrors

    IopTestMachine() {
        try {
            m_memory.Reserve();
            m_ok = true;
        } catch (...) {
            m_ok = false;
        }
        Reset();
    }
    ~IopTestMachine() {
        iopCpu = &iopInterpreterCpu;
        m_memory.Decommit();
    }
    IopTestMachine(const IopTestMachine&) = delete;
    IopTestMachine& operator=(const IopTestMachine&) = delete;

    bool ok() const { return m_ok; }

    // Memory zeroed and mapped, registers and devices as after reset.
    void Reset() {
        iopCpu = &iopInterpreterCpu;
        std::memset(IopHwRegBlock, 0, sizeof(IopHwRegBlock));
        if (m_ok) m_memory.Reset();
        iopCpuReset();
        iopInDelaySlot = false;
        iopBlockEnded = false;
    }

    u8* Ram() const { return m_memory.GetPtr(); }
    IopMainMemoryReserve& Reserve() { return m_memory; }

    void WriteWords(u32 addr, const std::vector<u32>& words) {
        for (u32 w : words) {
            iopMemStore32(addr, w);
            addr += 4;
        }
    }

    // Runs single instructions until pc is `stop`; false when `limit` instructions did
    // not get there.
    static bool RunUntil(u32 stop, u64 limit) {
        for (u64 n = 0; n < limit; ++n) {
            if (iopRegs.pc == stop) return true;
            iopIntExecuteOne();
        }
        return iopRegs.pc == stop;
    }

    static bool IsSyscall(u32 word) { return (word & 0xFC00003F) == 0x0000000C; }

    // Runs until the next instruction is a SYSCALL (not executed); false when `limit`
    // instructions did not get there.
    static bool RunToSyscall(u64 limit) {
        for (u64 n = 0; n < limit; ++n) {
            if (IsSyscall(iopMemLoad32(iopRegs.pc))) return true;
            iopIntExecuteOne();
        }
        return IsSyscall(iopMemLoad32(iopRegs.pc));
    }

    // Runs `cpu` in slices of one EE event test's IOP share until a SYSCALL has entered its
    // exception; false when `limit` IOP cycles did not get there. The exception vector is
    // put in the boot ROM, which reads as NOPs on this machine: the registers stay as the
    // SYSCALL found them and the program does not run again over its own results.
    static bool RunSlicesToSyscall(const IopCpuInterface& cpu, u64 limit) {
        iopRegs.cp0[IopCop0::Sr] |= IopSr::Bev;
        iopRegs.cp0[IopCop0::Cause] = 0;
        s32 owed = 0;
        for (const u32 start = iopRegs.cycle; (u64)(u32)(iopRegs.cycle - start) < limit;) {
            owed = cpu.ExecuteBlock(owed + 3072);
            if ((iopRegs.cp0[IopCop0::Cause] & 0x7C) == IopExcCode::Syscall) return true;
        }
        return false;
    }

    // Places the PT_LOAD segments of a little-endian MIPS ELF32 at their addresses and
    // sets pc to the entry. The file is outside input: on any fault `error` says what and
    // nothing is run.
    bool LoadElf(const std::vector<u8>& file, std::string& error) {
        ElfHeader h;
        if (file.size() < sizeof(h)) return Fail(error, "the file is shorter than an ELF header");
        std::memcpy(&h, file.data(), sizeof(h));
        if (std::memcmp(h.e_ident,
                        "\x7F"
                        "ELF",
                        4) != 0)
            return Fail(error, "not an ELF file");
        if (h.e_ident[4] != 1 || h.e_ident[5] != 1 || h.e_machine != 8)
            return Fail(error, "not a 32-bit little-endian MIPS ELF");
        if (h.e_phentsize != sizeof(ElfProgramHeader))
            return Fail(error, "unexpected program header size");
        const u64 tableEnd = (u64)h.e_phoff + (u64)h.e_phnum * sizeof(ElfProgramHeader);
        if (tableEnd > file.size()) return Fail(error, "the program headers lie past the file");
        for (u32 i = 0; i < h.e_phnum; ++i) {
            ElfProgramHeader p;
            std::memcpy(&p, &file[h.e_phoff + i * sizeof(p)], sizeof(p));
            if (p.p_type != 1) continue;
            if ((u64)p.p_offset + p.p_filesz > file.size() || p.p_filesz > p.p_memsz)
                return Fail(error, "a loadable segment lies past the file");
            if (p.p_memsz > IopRamWindow)
                return Fail(error, "a loadable segment exceeds IOP memory");
            for (u32 b = 0; b < p.p_memsz; ++b)
                iopMemStore8(p.p_vaddr + b, b < p.p_filesz ? file[p.p_offset + b] : 0);
        }
        iopRegs.pc = h.e_entry;
        return true;
    }

    // The bytes a harness write (v0 = 4004, the o32 write) hands the host: a2 bytes at a1.
    static std::vector<u8> WriteSyscallBytes() {
        std::vector<u8> out(iopRegs.gpr[6]);
        for (u32 i = 0; i < out.size(); ++i)
            out[i] = iopMemLoad8(iopRegs.gpr[5] + i);
        return out;
    }

private:
    static bool Fail(std::string& error, const char* what) {
        error = what;
        return false;
    }

    IopMainMemoryReserve m_memory;
    bool m_ok = false;
};
