#pragma once

// Running the EE recompiler in tests: the EE test machine with the recompiler allocated,
// reset and current, runs that stop at a block start (the game-start hook at the ELF entry
// leaves execution), the same run on the interpreter, and the machine state the two are
// compared by.

#include "EeRecSeams.h"
#include "iR5900.h"

#include "EeMemorySuite.h"
#include "EeTestMachine.h"
#include "FPU.h"

#include "emitter/CpuDetect.h"

#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace EeRecTest {

// The real EE memory reserve with its fault listener, and the page-fault source through
// which the code cache and the block-pointer table commit their pages.
class MemoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        HostCpu.Identify();
        EeMemorySuite::Create();
    }
    void TearDown() override { EeMemorySuite::Destroy(); }
};

[[noreturn]] inline void LeaveExecution() {
    throw Exception::ExitCpuExecute();
}

// Execution on either EE implementation until the block at stop is entered.
inline void RunTo(EeCpuInterface& cpu, u32 stop) {
    ElfEntry = stop;
    eeGameStarted = false;
    eeSysServices.GameStartingHook = &LeaveExecution;
    eeCpu = &cpu;
    cpu.Execute();
    eeCpu = &eeInterpreterInterface;
}

// The recompiler from a clean cache, released again at the end of the scope.
struct RecScope {
    RecScope() {
        eeRecAllocate();
        eeRecReset();
    }
    ~RecScope() {
        eeRecRelease();
        eeCpu = &eeInterpreterInterface;
    }
};

// What the two implementations are compared by.
struct EeState {
    EeCoreRegs regs;
    EeFpuRegs fpu;
    std::vector<u8> ram;

    static EeState Take(const u8* ram, size_t ramBytes) {
        EeState s;
        std::memcpy(&s.regs, &eeRegs, sizeof(eeRegs));
        std::memcpy(&s.fpu, &fpuRegs, sizeof(fpuRegs));
        s.ram.assign(ram, ram + ramBytes);
        return s;
    }
};

inline void ExpectSameState(const EeState& interp, const EeState& rec) {
    for (u32 r = 0; r < 32; ++r)
        for (u32 w = 0; w < 4; ++w)
            EXPECT_EQ(rec.regs.GPR.r[r]._u32[w], interp.regs.GPR.r[r]._u32[w])
                << "register " << r << " word " << w;
    for (u32 w = 0; w < 4; ++w) {
        EXPECT_EQ(rec.regs.HI._u32[w], interp.regs.HI._u32[w]) << "HI word " << w;
        EXPECT_EQ(rec.regs.LO._u32[w], interp.regs.LO._u32[w]) << "LO word " << w;
    }
    EXPECT_EQ(rec.regs.sa, interp.regs.sa) << "SA";
    EXPECT_EQ(rec.regs.pc, interp.regs.pc) << "PC";
    EXPECT_EQ(rec.regs.CP0.n.Status, interp.regs.CP0.n.Status) << "Status";
    EXPECT_EQ(rec.regs.CP0.n.Cause, interp.regs.CP0.n.Cause) << "Cause";
    EXPECT_EQ(rec.regs.CP0.n.EPC, interp.regs.CP0.n.EPC) << "EPC";
    EXPECT_EQ(0, std::memcmp(&rec.fpu, &interp.fpu, sizeof(rec.fpu))) << "fpuRegs";
    if (rec.ram != interp.ram) {
        size_t at = 0;
        while (rec.ram[at] == interp.ram[at])
            ++at;
        ADD_FAILURE() << "RAM differs first at 0x" << std::hex << at;
    }
}

} // namespace EeRecTest
