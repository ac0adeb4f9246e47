// The IOP interpreter. Every executed instruction, delay slots included, costs one IOP
// cycle and 8 EE cycles of slice budget; the budget is looked at only at block ends (a
// taken branch or jump), so a slice never ends inside straight-line code.

#include "R3000A.h"

#include "IopMem.h"
#include "IopModuleHooks.h"
#include "R5900.h"

#include "Utilities/Console.h"

#include <cstring>

bool iopInDelaySlot = false;
bool iopBlockEnded = false;

namespace {

IopCoreRegs& r = iopRegs;

__fi u32 Code() {
    return r.code;
}
__fi u32 Rs() {
    return (Code() >> 21) & 31;
}
__fi u32 Rt() {
    return (Code() >> 16) & 31;
}
__fi u32 Rd() {
    return (Code() >> 11) & 31;
}
__fi u32 Sa() {
    return (Code() >> 6) & 31;
}
__fi u32 ImmS() {
    return (u32)(s32)(s16)Code();
}
__fi u32 ImmU() {
    return Code() & 0xFFFF;
}
__fi u32 RsVal() {
    return r.gpr[Rs()];
}
__fi u32 RtVal() {
    return r.gpr[Rt()];
}
__fi void SetReg(u32 n, u32 v) {
    if (n) r.gpr[n] = v;
}
__fi u32 Address() {
    return RsVal() + ImmS();
}

// ---- ALU ----

void ADD() {
    SetReg(Rd(), RsVal() + RtVal());
} // wraps: no overflow exception
void ADDU() {
    SetReg(Rd(), RsVal() + RtVal());
}
void SUB() {
    SetReg(Rd(), RsVal() - RtVal());
}
void SUBU() {
    SetReg(Rd(), RsVal() - RtVal());
}
void AND() {
    SetReg(Rd(), RsVal() & RtVal());
}
void OR() {
    SetReg(Rd(), RsVal() | RtVal());
}
void XOR() {
    SetReg(Rd(), RsVal() ^ RtVal());
}
void NOR() {
    SetReg(Rd(), ~(RsVal() | RtVal()));
}
void SLT() {
    SetReg(Rd(), (s32)RsVal() < (s32)RtVal());
}
void SLTU() {
    SetReg(Rd(), RsVal() < RtVal());
}

void ADDI() {
    SetReg(Rt(), RsVal() + ImmS());
}
void ADDIU() {
    SetReg(Rt(), RsVal() + ImmS());
}
void SLTI() {
    SetReg(Rt(), (s32)RsVal() < (s32)ImmS());
}
void SLTIU() {
    SetReg(Rt(), RsVal() < ImmS());
}
void ANDI() {
    SetReg(Rt(), RsVal() & ImmU());
}
void ORI() {
    SetReg(Rt(), RsVal() | ImmU());
}
void XORI() {
    SetReg(Rt(), RsVal() ^ ImmU());
}
void LUI() {
    SetReg(Rt(), ImmU() << 16);
}

void SLL() {
    SetReg(Rd(), RtVal() << Sa());
}
void SRL() {
    SetReg(Rd(), RtVal() >> Sa());
}
void SRA() {
    SetReg(Rd(), (u32)((s32)RtVal() >> Sa()));
}
void SLLV() {
    SetReg(Rd(), RtVal() << (RsVal() & 31));
}
void SRLV() {
    SetReg(Rd(), RtVal() >> (RsVal() & 31));
}
void SRAV() {
    SetReg(Rd(), (u32)((s32)RtVal() >> (RsVal() & 31)));
}

void MFHI() {
    SetReg(Rd(), r.hi);
}
void MTHI() {
    r.hi = RsVal();
}
void MFLO() {
    SetReg(Rd(), r.lo);
}
void MTLO() {
    r.lo = RsVal();
}

void MULT() {
    const s64 p = (s64)(s32)RsVal() * (s32)RtVal();
    r.lo = (u32)p;
    r.hi = (u32)((u64)p >> 32);
}
void MULTU() {
    const u64 p = (u64)RsVal() * RtVal();
    r.lo = (u32)p;
    r.hi = (u32)(p >> 32);
}
void DIV() {
    const s32 n = (s32)RsVal(), d = (s32)RtVal();
    if (d == 0) return;
    // The one quotient that does not fit: the host would fault on it.
    if (n == INT32_MIN && d == -1) {
        r.lo = 0x80000000u;
        r.hi = 0;
        return;
    }
    r.lo = (u32)(n / d);
    r.hi = (u32)(n % d);
}
void DIVU() {
    const u32 n = RsVal(), d = RtVal();
    if (d == 0) return;
    r.lo = n / d;
    r.hi = n % d;
}

// ---- memory ----

void LB() {
    const u32 v = (u32)(s32)(s8)iopMemLoad8(Address());
    SetReg(Rt(), v);
}
void LBU() {
    const u32 v = iopMemLoad8(Address());
    SetReg(Rt(), v);
}
void LH() {
    const u32 v = (u32)(s32)(s16)iopMemLoad16(Address());
    SetReg(Rt(), v);
}
void LHU() {
    const u32 v = iopMemLoad16(Address());
    SetReg(Rt(), v);
}
void LW() {
    const u32 v = iopMemLoad32(Address());
    SetReg(Rt(), v);
}
void LWL() {
    const u32 addr = Address(), s = (addr & 3) * 8;
    const u32 word = iopMemLoad32(addr & ~3u);
    SetReg(Rt(), (RtVal() & (0x00FFFFFFu >> s)) | (word << (24 - s)));
}
void LWR() {
    const u32 addr = Address(), s = (addr & 3) * 8;
    const u32 word = iopMemLoad32(addr & ~3u);
    SetReg(Rt(), (RtVal() & (0xFFFFFF00u << (24 - s))) | (word >> s));
}
void SB() {
    iopMemStore8(Address(), (u8)RtVal());
}
void SH() {
    iopMemStore16(Address(), (u16)RtVal());
}
void SW() {
    iopMemStore32(Address(), RtVal());
}
void SWL() {
    const u32 addr = Address(), s = (addr & 3) * 8;
    const u32 word = iopMemLoad32(addr & ~3u);
    iopMemStore32(addr & ~3u, (word & (0xFFFFFF00u << s)) | (RtVal() >> (24 - s)));
}
void SWR() {
    const u32 addr = Address(), s = (addr & 3) * 8;
    const u32 word = iopMemLoad32(addr & ~3u);
    iopMemStore32(addr & ~3u, (word & (0x00FFFFFFu >> (24 - s))) | (RtVal() << s));
}

// ---- branches and jumps ----

// A taken branch in a delay slot does not run its own delay slot inside the outer one:
// it leaves its target here and the outer branch's loop runs that delay slot next.
// Memory full of branches would otherwise nest one host frame per word and exhaust the
// host stack.
bool nestedTaken = false;
u32 nestedTarget = 0;

__noinline void DeferToEnclosingDelaySlot(u32 target) {
    nestedTaken = true;
    nestedTarget = target;
}

// A host exception thrown out of a delay slot must not leave it marked as running: every
// later branch would then wait for an enclosing delay slot that is gone.
__noinline void AbandonDelaySlot() {
    iopInDelaySlot = false;
    nestedTaken = false;
}

__fi void ExecDelaySlot() {
    try {
        iopIntExecuteOne();
    } catch (...) {
        AbandonDelaySlot();
        throw;
    }
}

// An exception entered in the delay slot clears the flag: pc then stays at its vector.
__fi void EndDelaySlot(u32 target) {
    if (iopInDelaySlot) r.pc = target;
    iopInDelaySlot = false;
}

// The delay slot held a taken branch: the delay slots of the chain one after another; the
// last branch's target wins, as when each branch completes inside the one before, and
// each branch owes its event test.
__noinline void RunNestedDelaySlots() {
    u32 branches = 1, target;
    do {
        nestedTaken = false;
        target = nestedTarget;
        ++branches;
        ExecDelaySlot();
    } while (nestedTaken);
    EndDelaySlot(target);
    for (; branches; --branches)
        iopEventTest();
}

__fi void DoBranch(u32 target) {
    iopBlockEnded = true;
    // Only a delay slot that entered no exception can still be running a branch.
    if (unlikely(iopInDelaySlot)) return DeferToEnclosingDelaySlot(target);
    iopInDelaySlot = true;
    ExecDelaySlot();
    if (unlikely(nestedTaken)) return RunNestedDelaySlots();
    EndDelaySlot(target);
    iopEventTest();
}

__fi u32 BranchTarget() {
    return r.pc + (ImmS() << 2);
}

void BEQ() {
    if (RsVal() == RtVal()) DoBranch(BranchTarget());
}
void BNE() {
    if (RsVal() != RtVal()) DoBranch(BranchTarget());
}
void BLEZ() {
    if ((s32)RsVal() <= 0) DoBranch(BranchTarget());
}
void BGTZ() {
    if ((s32)RsVal() > 0) DoBranch(BranchTarget());
}
void BLTZ() {
    if ((s32)RsVal() < 0) DoBranch(BranchTarget());
}
void BGEZ() {
    if ((s32)RsVal() >= 0) DoBranch(BranchTarget());
}
void BLTZAL() {
    if ((s32)RsVal() < 0) {
        r.gpr[31] = r.pc + 4;
        DoBranch(BranchTarget());
    }
}
void BGEZAL() {
    if ((s32)RsVal() >= 0) {
        r.gpr[31] = r.pc + 4;
        DoBranch(BranchTarget());
    }
}

__fi u32 JumpTarget() {
    return (r.pc & 0xF0000000) | ((Code() & 0x03FFFFFF) << 2);
}

// ADDIU r0, r0, n in the delay slot marks a module's import stub.
const u32 ImportStubMarker = 0x24000000;

void J() {
    const u32 slot = iopMemLoad32(r.pc);
    if ((slot & 0xFFFF0000) == ImportStubMarker && iopModuleHookJ(r.pc - 4, slot & 0xFFFF)) return;
    DoBranch(JumpTarget());
}
void JAL() {
    r.gpr[31] = r.pc + 4;
    DoBranch(JumpTarget());
}
void JR() {
    DoBranch(RsVal());
}
void JALR() {
    const u32 target = RsVal();
    SetReg(Rd(), r.pc + 4);
    DoBranch(target);
}

// ---- system and coprocessors ----

void EnterFromInstruction(u32 code) {
    r.pc -= 4;
    iopEnterException(code, iopInDelaySlot);
    // Tells iopIntDoBranch that the delay slot left for the vector: no branch to take.
    iopInDelaySlot = false;
}
void SYSCALL() {
    EnterFromInstruction(IopExcCode::Syscall);
}
void BREAK() {
    EnterFromInstruction(IopExcCode::Break);
}

void MFC0() {
    SetReg(Rt(), r.cp0[Rd()]);
}
void MTC0() {
    r.cp0[Rd()] = RtVal();
}
void RFE() {
    u32& sr = r.cp0[IopCop0::Sr];
    sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
}

void SPECIAL() {
    iopSpecialTable[Code() & 63]();
}
void REGIMM() {
    iopRegimmTable[Rt()]();
}
void COP0() {
    iopCop0Table[Rs()]();
}
void COP2() {
    iopCop2Table[Code() & 63]();
}
void COP2Basic() {
    iopCop2BasicTable[Rs()]();
}

// ---- tables ----

#define U iopIntUnimplemented

} // namespace

void iopIntUnimplemented() {
    MainConsole.WriteWarning("psx: Unimplemented op %x", r.code);
}

const IopOpHandler iopMainTable[64] = {
    SPECIAL, REGIMM, J,    JAL,   BEQ,  BNE, BLEZ, BGTZ, // 0
    ADDI,    ADDIU,  SLTI, SLTIU, ANDI, ORI, XORI, LUI,  // 8
    COP0,    U,      COP2, U,     U,    U,   U,    U,    // 16
    U,       U,      U,    U,     U,    U,   U,    U,    // 24
    LB,      LH,     LWL,  LW,    LBU,  LHU, LWR,  U,    // 32
    SB,      SH,     SWL,  SW,    U,    U,   SWR,  U,    // 40
    U,       U,      U,    U,     U,    U,   U,    U,    // 48
    U,       U,      U,    U,     U,    U,   U,    U,    // 56
};

const IopOpHandler iopSpecialTable[64] = {
    SLL,  U,     SRL,  SRA,  SLLV,    U,     SRLV, SRAV, // 0
    JR,   JALR,  U,    U,    SYSCALL, BREAK, U,    U,    // 8
    MFHI, MTHI,  MFLO, MTLO, U,       U,     U,    U,    // 16
    MULT, MULTU, DIV,  DIVU, U,       U,     U,    U,    // 24
    ADD,  ADDU,  SUB,  SUBU, AND,     OR,    XOR,  NOR,  // 32
    U,    U,     SLT,  SLTU, U,       U,     U,    U,    // 40
    U,    U,     U,    U,    U,       U,     U,    U,    // 48
    U,    U,     U,    U,    U,       U,     U,    U,    // 56
};

const IopOpHandler iopRegimmTable[32] = {
    BLTZ,   BGEZ,   U, U, U, U, U, U, // 0
    U,      U,      U, U, U, U, U, U, // 8
    BLTZAL, BGEZAL, U, U, U, U, U, U, // 16
    U,      U,      U, U, U, U, U, U, // 24
};

const IopOpHandler iopCop0Table[32] = {
    MFC0, U, MFC0, U, MTC0, U, MTC0, U, // 0: MFC0, CFC0, MTC0, CTC0
    U,    U, U,    U, U,    U, U,    U, // 8
    RFE,  U, U,    U, U,    U, U,    U, // 16
    U,    U, U,    U, U,    U, U,    U, // 24
};

const IopOpHandler iopCop2Table[64] = {
    COP2Basic, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U,         U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U,         U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};

const IopOpHandler iopCop2BasicTable[32] = {
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};

#undef U

namespace {

// Instruction fetch: a RAM or ROM page is read straight from its table entry, with the
// result iopMemLoad32 gives; every other page, and a word running past its page, takes
// the accessor.
__fi u32 Fetch(u32 pc) {
    const u32 phys = pc & 0x1FFFFFFF, page = phys >> 16, offset = phys & 0xFFFF;
    const u8* e = iopPageTables->read[page];
    if (likely(e && (page < 0x80 || page >= 0x1FC0) && offset <= 0xFFFC)) {
        u32 word;
        std::memcpy(&word, e + offset, 4);
        return word;
    }
    return iopMemLoad32(pc);
}

} // namespace

void iopIntExecuteOne() {
    r.code = Fetch(r.pc);
    r.pc += 4;
    r.cycle += 1;
    iopSliceBudget -= EeCyclesPerIopCycle;
    iopMainTable[r.code >> 26]();
}

void iopIntDoBranch(u32 target) {
    DoBranch(target);
}

namespace {

void Nothing() {}
void ClearNothing(u32, u32) {}
u32 NoCache() {
    return 0;
}
void SetNoCache(u32) {}

void Execute() {
    for (;;)
        iopIntExecuteOne();
}

// Straight-line code that never branches (the IOP running through zeroed or unmapped
// memory, which reads as NOPs) would otherwise keep the slice, and with it the core
// thread, from ever returning: past this overrun the block ends where it is.
const s32 MaxStraightLineOverrun = 4096 * EeCyclesPerIopCycle;

s32 ExecuteBlock(s32 owed) {
    iopSliceBreak = 0;
    iopSliceBudget = owed;
    if (owed <= 0) return owed;
    do {
        iopBlockEnded = false;
        while (!iopBlockEnded && iopSliceBudget > -MaxStraightLineOverrun)
            iopIntExecuteOne();
    } while (iopSliceBudget > 0);
    return iopSliceBudget + iopSliceBreak;
}

} // namespace

const IopCpuInterface iopInterpreterCpu = {
    Nothing, Nothing, Execute, ExecuteBlock, ClearNothing, Nothing, NoCache, SetNoCache,
};
