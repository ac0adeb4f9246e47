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

// The IOP run on a machine whose RAM mirror holds the image.
inline bool RunIop(const GuestHarness::Image& image, IopTestMachine& machine,
                   GuestHarness::Regs& regs) {
    if (!machine.ok()) {
        ADD_FAILURE() << "no host memory for the IOP";
        return false;
    }
    machine.Reset();
    for (size_t i = 0; i < image.bytes.size(); ++i)
        iopMemStore8(image.base + (u32)i, image.bytes[i]);
    iopRegs.pc = image.entry;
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

inline void CheckProgram(const std::string& bodyPath) {
    SCOPED_TRACE(bodyPath + " (IOP)");
    HostTools::TempDir dir;
    ASSERT_TRUE(dir.ok());
    GuestHarness::Image image;
    if (!GuestHarness::Build(bodyPath, Abi::O32, dir, image, "r3000")) return;
    GuestHarness::Regs reference, iop;
    if (!GuestHarness::RunReference(image, Abi::O32, dir, reference)) return;
    IopTestMachine machine;
    if (!RunIop(image, machine, iop)) return;
    GuestHarness::ExpectSameRegs(reference, iop, image, Abi::O32);
}

} // namespace IopGuestHarness
