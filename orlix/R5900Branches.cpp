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

__fi u32 BranchTarget(const EeDecodedOp& op) {
    return eeRegs.pc + ((u32)Imm(op) << 2);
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

__fi void Take(const EeDecodedOp& op) {
    eeInterpDoBranch(BranchTarget(op));
}

// Ordinary branches whose untaken path still runs the event test (BEQ, BNE).
__fi void BranchOrTest(const EeDecodedOp& op, bool taken) {
    if (taken)
        Take(op);
    else if (eeInterpOwnsTime())
        eeEventTest();
}

// Ordinary branches whose untaken path does nothing: the delay slot then runs as the
// next ordinary instruction.
__fi void BranchOrNothing(const EeDecodedOp& op, bool taken) {
    if (taken) Take(op);
}

// Likely branches: untaken, the delay slot is skipped, not executed.
__fi void BranchLikely(const EeDecodedOp& op, bool taken) {
    if (taken) {
        Take(op);
    } else {
        eeRegs.pc += 4;
        if (eeInterpOwnsTime()) eeEventTest();
    }
}

} // namespace

// --------------------------------------------------------------------------------------
//  Jumps
// --------------------------------------------------------------------------------------

// The region bits come from the delay slot's address, not from the jump's.
void __fastcall eeInterpOp_J(const EeDecodedOp& op) {
    eeInterpDoBranch((eeRegs.pc & 0xF0000000) | (EeField::Target(op.code) << 2));
}

void __fastcall eeInterpOp_JAL(const EeDecodedOp& op) {
    Link(LinkReg);
    eeInterpOp_J(op);
}

void __fastcall eeInterpOp_JR(const EeDecodedOp& op) {
    eeInterpDoBranch(RsU32(op));
}

// The target is read before the link is written, so JALR with rd = rs jumps to the old rs.
void __fastcall eeInterpOp_JALR(const EeDecodedOp& op) {
    const u32 target = RsU32(op);
    Link(RdNum(op));
    eeInterpDoBranch(target);
}

// --------------------------------------------------------------------------------------
//  Conditional branches (64-bit signed comparisons)
// --------------------------------------------------------------------------------------

void __fastcall eeInterpOp_BEQ(const EeDecodedOp& op) {
    BranchOrTest(op, RsU64(op) == RtU64(op));
}
void __fastcall eeInterpOp_BNE(const EeDecodedOp& op) {
    BranchOrTest(op, RsU64(op) != RtU64(op));
}
void __fastcall eeInterpOp_BLEZ(const EeDecodedOp& op) {
    BranchOrNothing(op, RsS64(op) <= 0);
}
void __fastcall eeInterpOp_BGTZ(const EeDecodedOp& op) {
    BranchOrNothing(op, RsS64(op) > 0);
}
void __fastcall eeInterpOp_BLTZ(const EeDecodedOp& op) {
    BranchOrNothing(op, RsS64(op) < 0);
}
void __fastcall eeInterpOp_BGEZ(const EeDecodedOp& op) {
    BranchOrNothing(op, RsS64(op) >= 0);
}

void __fastcall eeInterpOp_BEQL(const EeDecodedOp& op) {
    BranchLikely(op, RsU64(op) == RtU64(op));
}
void __fastcall eeInterpOp_BNEL(const EeDecodedOp& op) {
    BranchLikely(op, RsU64(op) != RtU64(op));
}
void __fastcall eeInterpOp_BLEZL(const EeDecodedOp& op) {
    BranchLikely(op, RsS64(op) <= 0);
}
void __fastcall eeInterpOp_BGTZL(const EeDecodedOp& op) {
    BranchLikely(op, RsS64(op) > 0);
}
void __fastcall eeInterpOp_BLTZL(const EeDecodedOp& op) {
    BranchLikely(op, RsS64(op) < 0);
}
void __fastcall eeInterpOp_BGEZL(const EeDecodedOp& op) {
    BranchLikely(op, RsS64(op) >= 0);
}

// The linking forms link only when taken.
void __fastcall eeInterpOp_BLTZAL(const EeDecodedOp& op) {
    BranchOrNothing(op, LinkWhen(RsS64(op) < 0));
}
void __fastcall eeInterpOp_BGEZAL(const EeDecodedOp& op) {
    BranchOrNothing(op, LinkWhen(RsS64(op) >= 0));
}
void __fastcall eeInterpOp_BLTZALL(const EeDecodedOp& op) {
    BranchLikely(op, LinkWhen(RsS64(op) < 0));
}
void __fastcall eeInterpOp_BGEZALL(const EeDecodedOp& op) {
    BranchLikely(op, LinkWhen(RsS64(op) >= 0));
}

// --------------------------------------------------------------------------------------
//  COP0 and COP1 condition branches
// --------------------------------------------------------------------------------------
// The EE recompiler calls these handlers too and runs its own event test, so the fold and
// the event test happen here only under the interpreter. Untaken, they never run the
// event test.

namespace {

void CopTake(const EeDecodedOp& op) {
    const bool interpreter = eeInterpOwnsTime();
    if (eeInterpRunDelaySlot(BranchTarget(op), interpreter) && interpreter) {
        eeFoldOpCycles();
        eeEventTest();
    }
}

__fi void CopBranch(const EeDecodedOp& op, bool taken) {
    if (taken) CopTake(op);
}

__fi void CopBranchLikely(const EeDecodedOp& op, bool taken) {
    if (taken)
        CopTake(op);
    else
        eeRegs.pc += 4;
}

} // namespace

// Called by the COP2 branches, which read the word from eeRegs.code.
void eeInterpCopBranch(bool taken, bool likely) {
    const EeDecodedOp op = eeDecodeOperands(eeRegs.code);
    if (likely)
        CopBranchLikely(op, taken);
    else
        CopBranch(op, taken);
}

void __fastcall eeInterpOp_BC0F(const EeDecodedOp& op) {
    CopBranch(op, !eeCop0Condition());
}
void __fastcall eeInterpOp_BC0T(const EeDecodedOp& op) {
    CopBranch(op, eeCop0Condition());
}
void __fastcall eeInterpOp_BC0FL(const EeDecodedOp& op) {
    CopBranchLikely(op, !eeCop0Condition());
}
void __fastcall eeInterpOp_BC0TL(const EeDecodedOp& op) {
    CopBranchLikely(op, eeCop0Condition());
}

void __fastcall eeInterpOp_BC1F(const EeDecodedOp& op) {
    CopBranch(op, !fpuCondition());
}
void __fastcall eeInterpOp_BC1T(const EeDecodedOp& op) {
    CopBranch(op, fpuCondition());
}
void __fastcall eeInterpOp_BC1FL(const EeDecodedOp& op) {
    CopBranchLikely(op, !fpuCondition());
}
void __fastcall eeInterpOp_BC1TL(const EeDecodedOp& op) {
    CopBranchLikely(op, fpuCondition());
}
