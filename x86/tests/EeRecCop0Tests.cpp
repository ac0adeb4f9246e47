// The EE recompiler's COP0 instructions against the interpreter.

#include "COP0.h"
#include "EeRecTestSupport.h"
#include "HwRegs.h"

#include <gtest/gtest.h>

namespace {

using namespace EeRecTest;
using namespace EeAsm;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

const u32 Base = 0x10000;
const u32 Tlbwi = 0x42000002;

class EeRecCop0 : public ::testing::Test {
protected:
    EeTestMachine machine;

    void Place(const std::vector<u32>& words) {
        machine.Reset();
        machine.Load(Base, words);
        eeRegs.CP0.n.Status = 0x70000000;
    }

    // Execution leaves when a TLB write asks for the reset; the machine's loop enters again.
    void RunRecTo(u32 stop) {
        for (int entries = 0; entries < 8 && eeRegs.pc != stop; ++entries)
            RunTo(eeRecompilerInterface, stop);
        EXPECT_EQ(stop, eeRegs.pc);
    }
};

// A TLB write in the middle of a block that remaps the page of constant-address loads
// compiled before it: the loads after it, and the block run again, read the new page.
TEST_F(EeRecCop0, TlbWriteMidBlockRemapsConstantAccesses) {
    const u32 virt = 0x4000, oldPhys = 0x4000, newPhys = 0x8000;
    // r1 old page; TLBWI; r2 new page; the loop runs the block twice (r3 counts down).
    const std::vector<u32> words = {
        I(9, 0, 3, 2),      // ADDIU r3, r0, 2
        I(35, 0, 1, virt),  // top: LW r1, virt(r0)
        Tlbwi,              //
        I(35, 0, 2, virt),  // LW r2, virt(r0)
        I(35, 0, 4, virt),  // LW r4, virt(r0)
        I(9, 3, 3, 0xFFFF), // ADDIU r3, r3, -1
        I(5, 3, 0, 0xFFFA), // BNE r3, r0, top
        Nop(),              //
        Jump(2, Base + 40), //
        Nop(),              //
    };
    const u32 stop = Base + 40;
    auto setUp = [&] {
        Place(words);
        machine.Write32(oldPhys, 0x11111111);
        machine.Write32(newPhys, 0x22222222);
        eeRegs.CP0.n.Index = 1;
        eeRegs.CP0.n.PageMask = 0;
        eeRegs.CP0.n.EntryHi = virt;
        eeRegs.CP0.n.EntryLo0 = ((newPhys >> 12) << 6) | 0x7; // valid, dirty, global
        eeRegs.CP0.n.EntryLo1 = (((newPhys + 0x1000) >> 12) << 6) | 0x7;
    };
    setUp();
    RunTo(eeInterpreterInterface, stop);
    const u32 interp[3] = {eeRegs.GPR.r[1]._u32[0], eeRegs.GPR.r[2]._u32[0],
                           eeRegs.GPR.r[4]._u32[0]};
    ASSERT_EQ(0x22222222u, interp[1]) << "the interpreter reads the new mapping";
    // The map back as the machine made it, for the recompiler's run.
    VtlbVMap(0, 0, EeTestMachine::RamSize);
    setUp();
    RecScope rec;
    RunRecTo(stop);
    EXPECT_EQ(interp[0], eeRegs.GPR.r[1]._u32[0]);
    EXPECT_EQ(interp[1], eeRegs.GPR.r[2]._u32[0]);
    EXPECT_EQ(interp[2], eeRegs.GPR.r[4]._u32[0]);
    eeTlbWriteEntry(1, 0, 0, 0, 0);
}

u32 Mfc0(u32 rt, u32 rd) {
    return 0x40000000 | (rt << 16) | (rd << 11);
}
u32 Mtc0(u32 rt, u32 rd) {
    return 0x40800000 | (rt << 16) | (rd << 11);
}
const u32 Di = 0x42000039;
u32 Bc0(u32 form, s32 offset) {
    return 0x41000000 | (form << 16) | ((u32)offset & 0xFFFF);
}

// Programs of COP0 instructions from a set state: the recompiler's registers r1-r3 and
// Status against the interpreter's (low words: MFC0's upper word follows each CPU's own
// rule) and against the values the row expects.
struct Cop0Row {
    const char* name;
    std::vector<u32> body;
    u32 status, pcr, stat;
    u32 r1, r2, r3, statusAfter;
};

TEST_F(EeRecCop0, DiAndTheBc0BranchesAgainstTheInterpreter) {
    const u32 user = 0x70000010 | 0x10001, kernel = 0x70000000 | 0x10001;
    // The branch rows: BC0x over one instruction; the slot adds 1 to r1, the skipped
    // instruction sets r2, the next sets r3.
    auto branch = [](u32 form) {
        return std::vector<u32>{Bc0(form, 2), I(9, 1, 1, 1), I(9, 0, 2, 5), I(9, 0, 3, 7)};
    };
    const Cop0Row rows[] = {
        {"DI in user mode keeps EIE", {Di}, user, 0, 0, 0, 0, 0, user},
        {"DI in kernel mode clears EIE", {Di}, kernel, 0, 0, 0, 0, 0, kernel & ~0x10000u},
        {"DI with EDI in user mode",
         {Di},
         user | 0x20000,
         0,
         0,
         0,
         0,
         0,
         (user | 0x20000) & ~0x10000u},
        {"DI with EXL in user mode", {Di}, user | 2, 0, 0, 0, 0, 0, (user | 2) & ~0x10000u},
        {"DI with ERL in user mode", {Di}, user | 4, 0, 0, 0, 0, 0, (user | 4) & ~0x10000u},
        {"BC0T, DMAC_PCR 0: taken", branch(1), kernel, 0, 0, 1, 0, 7, kernel},
        {"BC0T, PCR bit 3, STAT bit 3: taken", branch(1), kernel, 8, 8, 1, 0, 7, kernel},
        {"BC0T, PCR bit 3, STAT clear: not taken", branch(1), kernel, 8, 0x3F7, 1, 5, 7, kernel},
        {"BC0F, PCR bit 3, STAT clear: taken", branch(0), kernel, 8, 0, 1, 0, 7, kernel},
        {"BC0F, DMAC_PCR 0: not taken", branch(0), kernel, 0, 0, 1, 5, 7, kernel},
        {"BC0TL not taken skips its slot", branch(3), kernel, 8, 0, 0, 5, 7, kernel},
        {"BC0TL taken runs its slot", branch(3), kernel, 8, 8, 1, 0, 7, kernel},
        {"BC0FL not taken skips its slot", branch(2), kernel, 0, 0, 0, 5, 7, kernel},
    };
    for (const Cop0Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<u32> words = row.body;
        const u32 stop = Base + 4 * (u32)(words.size() + 2);
        words.push_back(Jump(2, stop));
        words.push_back(Nop());
        auto setUp = [&] {
            Place(words);
            eeRegs.CP0.n.Status = row.status;
            eeHwReg32(EeHwAddr::DmacPcr) = row.pcr;
            eeHwReg32(EeHwAddr::DmacStat) = row.stat;
        };
        setUp();
        RunTo(eeInterpreterInterface, stop);
        const u32 interp[4] = {eeRegs.GPR.r[1]._u32[0], eeRegs.GPR.r[2]._u32[0],
                               eeRegs.GPR.r[3]._u32[0], eeRegs.CP0.n.Status};
        setUp();
        RecScope rec;
        RunRecTo(stop);
        const u32 got[4] = {eeRegs.GPR.r[1]._u32[0], eeRegs.GPR.r[2]._u32[0],
                            eeRegs.GPR.r[3]._u32[0], eeRegs.CP0.n.Status};
        const u32 want[4] = {row.r1, row.r2, row.r3, row.statusAfter};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(interp[k], got[k]) << "value " << k << " against the interpreter";
            EXPECT_EQ(want[k], got[k]) << "value " << k;
        }
    }
}

// Count as the recompiler keeps it: every read adds at least 1, also into r0, and a write
// restarts counting from the written value.
TEST_F(EeRecCop0, CountReadsAndWrites) {
    const struct {
        const char* name;
        std::vector<u32> body;
        u32 count; // Count before
        u32 r1, r2;
    } rows[] = {
        {"two reads differ by 1", {Mfc0(1, 9), Mfc0(2, 9)}, 100, 101, 102},
        {"a read into r0 still counts", {Mfc0(0, 9), Mfc0(1, 9)}, 100, 102, 0},
        {"MTC0 then MFC0 gives the value + 1",
         {I(9, 0, 5, 5000), Mtc0(5, 9), Mfc0(1, 9)},
         100,
         5001,
         0},
        {"a constant written to Count",
         {I(15, 0, 5, 0x8000), Mtc0(5, 9), Mfc0(1, 9), Mfc0(2, 9)},
         0,
         0x80000001,
         0x80000002},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<u32> words = row.body;
        const u32 stop = Base + 4 * (u32)(words.size() + 2);
        words.push_back(Jump(2, stop));
        words.push_back(Nop());
        Place(words);
        eeRegs.CP0.n.Count = row.count;
        // No cycle passes between the reads of a block.
        eeLastCountCycle = eeRegs.cycle;
        RecScope rec;
        RunRecTo(stop);
        EXPECT_EQ(row.r1, eeRegs.GPR.r[1]._u32[0]);
        EXPECT_EQ(row.r2, eeRegs.GPR.r[2]._u32[0]);
        EXPECT_EQ(row.r1 & 0x80000000 ? 0xFFFFFFFFu : 0u, eeRegs.GPR.r[1]._u32[1])
            << "sign-extended";
    }
}

} // namespace
