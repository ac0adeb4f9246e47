#pragma once

// The IOP form of the differential runs: a body assembled for the R3000A
// (-march=r3000), with the same prologue, epilogue and "# differs" lines as the EE form,
// linked at 0x400000. That address is a RAM mirror of IOP offset 0, so the same bytes
// run unrelocated on the IOP interpreter and under qemu-mipsel -cpu 24Kc; the registers
// at test_end are compared as o32 words.

#include "GuestHarness.h"
#include "IopTestMachine.h"

namespace IopGuestHarness {

using GuestHarness::Abi;

// The programs every IOP CPU is held to the reference on.
inline const char* const Programs[] = {
    "guest-iop/alu.S",      "guest/memory.S",    "guest-iop/muldiv.S",    "guest-iop/shifts.S",
    "guest-iop/branches.S", "guest-iop/jumps.S", "guest-iop/loaddelay.S", "guest-iop/selfmod.S",
};

#ifndef ORLIX_IOP_GUEST_DIR
#define ORLIX_IOP_GUEST_DIR ORLIX_TEST_DATA_DIR "/.."
#endif
inline std::string Body(const char* name) {
    return std::string(ORLIX_IOP_GUEST_DIR) + "/" + name;
}

// A CPU that runs in ExecuteBlock slices cannot stop at test_end: it runs the epilogue to
// its SYSCALL (IopTestMachine::RunSlicesToSyscall), and the registers are the words the
// epilogue dumped (a1 holds the dump).
inline void ReadDump(GuestHarness::Regs& regs) {
    const u32 dump = iopRegs.gpr[5];
    for (u32 r = 0; r < 32; ++r)
        regs.gpr[r] = iopMemLoad32(dump + r * 4);
    regs.hi = iopMemLoad32(dump + 32 * 4);
    regs.lo = iopMemLoad32(dump + 33 * 4);
}

// The IOP run on a machine whose RAM mirror holds the image: stepped by the interpreter
// to test_end, or sliced by `cpu` (reserved and reset here) to the epilogue's SYSCALL.
inline bool RunIop(const GuestHarness::Image& image, IopTestMachine& machine,
                   GuestHarness::Regs& regs, const IopCpuInterface* cpu = nullptr) {
    if (!machine.ok()) {
        ADD_FAILURE() << "no host memory for the IOP";
        return false;
    }
    machine.Reset();
    for (size_t i = 0; i < image.bytes.size(); ++i)
        iopMemStore8(image.base + (u32)i, image.bytes[i]);
    iopRegs.pc = image.entry;
    if (cpu) {
        cpu->Reserve();
        cpu->Reset();
        iopCpu = cpu;
        if (!IopTestMachine::RunSlicesToSyscall(*cpu, 2000000)) {
            ADD_FAILURE() << "the IOP did not reach the epilogue's SYSCALL (pc " << std::hex
                          << iopRegs.pc << ")";
            return false;
        }
        ReadDump(regs);
        return true;
    }
    if (!IopTestMachine::RunUntil(image.end, 2000000)) {
        ADD_FAILURE() << "the IOP did not reach test_end (pc " << std::hex << iopRegs.pc << ")";
        return false;
    }
    for (u32 r = 0; r < 32; ++r)
        regs.gpr[r] = iopRegs.gpr[r];
    regs.hi = iopRegs.hi;
    regs.lo = iopRegs.lo;
    return true;
}

inline void CheckProgram(const std::string& bodyPath, const IopCpuInterface* cpu = nullptr) {
    SCOPED_TRACE(bodyPath + (cpu ? " (IOP, sliced)" : " (IOP)"));
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GuestHarness::Image image;
    if (!GuestHarness::Build(bodyPath, Abi::O32, dir, image, "r3000")) return;
    GuestHarness::Regs reference, iop;
    if (!GuestHarness::RunReference(image, Abi::O32, dir, reference)) return;
    IopTestMachine machine;
    if (!RunIop(image, machine, iop, cpu)) return;
    GuestHarness::ExpectSameRegs(reference, iop, image, Abi::O32);
}

} // namespace IopGuestHarness
