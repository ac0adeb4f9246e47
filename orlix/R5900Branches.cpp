// Interpreter handlers of the EE branches and jumps. Each decides whether control moves
// and hands over to the branch machinery (delay slot, cycle fold, event test). The event
// test runs only from here, so these handlers are where the machine's time advances.
//
// When a handler runs, pc already points at the delay slot.

#include "COP0.h"
#include "FPU.h"
#include "R5900Internal.h"
#include "R5900OpCodeTables.h"

using namespace EeGpr;

namespace {

__fi u32 BranchTarget() {
    return eeRegs.pc + ((u32)Imm() << 2);
}

// The link value: the address after the delay slot, second word 0, high 64 bits kept.
__fi void Link(u32 reg) {
    Set64(reg, eeRegs.pc + 4);
}

const u32 LinkReg = 31;

__fi bool LinkWhen(bool taken) {
    if (taken) Link(LinkReg);
    return taken;
}

__fi void Take() {
    eeInterpDoBranch(BranchTarget());
}

// Ordinary branches whose untaken path still runs the event test (BEQ, BNE).
__fi void BranchOrTest(bool taken) {
    if (taken)
        Take();
    else
        eeEventTest();
}

// Ordinary branches whose untaken path does nothing: the delay slot then runs as the
// next ordinary instruction.
__fi void BranchOrNothing(bool taken) {
    if (taken) Take();
}

// Likely branches: untaken, the delay slot is skipped, not executed.
__fi void BranchLikely(bool taken) {
    if (taken) {
        Take();
    } else {
        eeRegs.pc += 4;
        eeEventTest();
    }
}

} // namespace

// --------------------------------------------------------------------------------------
//  Jumps
// --------------------------------------------------------------------------------------

// The region bits come from the delay slot's address, not from the jump's.
void eeInterp_J() {
    eeInterpDoBranch((eeRegs.pc & 0xF0000000) | (EeField::Target(eeRegs.code) << 2));
}

void eeInterp_JAL() {
    Link(LinkReg);
    eeInterp_J();
}

void eeInterp_JR() {
    eeInterpDoBranch(RsU32());
}

// The target is read before the link is written, so JALR with rd = rs jumps to the old rs.
void eeInterp_JALR() {
    const u32 target = RsU32();
    Link(RdNum());
    eeInterpDoBranch(target);
}

// --------------------------------------------------------------------------------------
//  Conditional branches (64-bit signed comparisons)
// --------------------------------------------------------------------------------------

void eeInterp_BEQ() {
    BranchOrTest(RsU64() == RtU64());
}
void eeInterp_BNE() {
    BranchOrTest(RsU64() != RtU64());
}
void eeInterp_BLEZ() {
    BranchOrNothing(RsS64() <= 0);
}
void eeInterp_BGTZ() {
    BranchOrNothing(RsS64() > 0);
}
void eeInterp_BLTZ() {
    BranchOrNothing(RsS64() < 0);
}
void eeInterp_BGEZ() {
    BranchOrNothing(RsS64() >= 0);
}

void eeInterp_BEQL() {
    BranchLikely(RsU64() == RtU64());
}
void eeInterp_BNEL() {
    BranchLikely(RsU64() != RtU64());
}
void eeInterp_BLEZL() {
    BranchLikely(RsS64() <= 0);
}
void eeInterp_BGTZL() {
    BranchLikely(RsS64() > 0);
}
void eeInterp_BLTZL() {
    BranchLikely(RsS64() < 0);
}
void eeInterp_BGEZL() {
    BranchLikely(RsS64() >= 0);
}

// The linking forms link only when taken.
void eeInterp_BLTZAL() {
    BranchOrNothing(LinkWhen(RsS64() < 0));
}
void eeInterp_BGEZAL() {
    BranchOrNothing(LinkWhen(RsS64() >= 0));
}
void eeInterp_BLTZALL() {
    BranchLikely(LinkWhen(RsS64() < 0));
}
void eeInterp_BGEZALL() {
    BranchLikely(LinkWhen(RsS64() >= 0));
}

// --------------------------------------------------------------------------------------
//  COP0 and COP1 condition branches
// --------------------------------------------------------------------------------------
// The EE recompiler calls these handlers too and runs its own event test, so the fold and
// the event test happen here only under the interpreter. Untaken, they never run the
// event test.

namespace {

void CopTake() {
    eeInterpRunDelaySlot(BranchTarget());
    if (eeCpu == &eeInterpreterInterface) {
        eeFoldOpCycles();
        eeEventTest();
    }
}

__fi void CopBranch(bool taken) {
    if (taken) CopTake();
}

__fi void CopBranchLikely(bool taken) {
    if (taken)
        CopTake();
    else
        eeRegs.pc += 4;
}

} // namespace

void eeInterpCopBranch(bool taken, bool likely) {
    if (likely)
        CopBranchLikely(taken);
    else
        CopBranch(taken);
}

void eeInterp_BC0F() {
    CopBranch(!eeCop0Condition());
}
void eeInterp_BC0T() {
    CopBranch(eeCop0Condition());
}
void eeInterp_BC0FL() {
    CopBranchLikely(!eeCop0Condition());
}
void eeInterp_BC0TL() {
    CopBranchLikely(eeCop0Condition());
}

void eeInterp_BC1F() {
    CopBranch(!fpuCondition());
}
void eeInterp_BC1T() {
    CopBranch(fpuCondition());
}
void eeInterp_BC1FL() {
    CopBranchLikely(!fpuCondition());
}
void eeInterp_BC1TL() {
    CopBranchLikely(fpuCondition());
}
