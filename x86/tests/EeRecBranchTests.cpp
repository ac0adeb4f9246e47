// The EE recompiler's branches, jumps, traps and calls out: every branch kind over a table
// of 64-bit values with its operands known at compile time, in memory or in an XMM
// register, held to the interpreter (registers, memory, exceptions) and to the block rule
// for cycles; the jumps' targets and links; the exception entry of traps, BREAK and
// SYSCALL in and out of delay slots; what the compiler refuses and logs; the code emitted.

#include "EeRecTestSupport.h"

#include "CapturedConsole.h"
#include "EmitterTestSupport.h"
#include "System/Config.h"
#include "COP0.h"
#include "HostRegHomes.h"
#include "HwRegs.h"
#include "R5900Exceptions.h"
#include "iR5900Templates.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace EeRecTest;
using namespace EeAsm;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

const u32 J = 2, Jal = 3;
const u32 Stop = 0x3000;
const u32 Ra = 31;

u32 Ori(u32 rt, u32 rs, u32 imm) {
    return I(13, rs, rt, imm);
}
u32 Jr(u32 rs) {
    return R(8, rs, 0, 0);
}
u32 Jalr(u32 rd, u32 rs) {
    return R(9, rs, 0, rd);
}

u32 WordCost(u32 w) {
    if (w == 0) return 18;
    const u32 saved = eeRegs.code;
    eeRegs.code = w;
    const u32 c = eeDecodeLeaf().Cycles * 2;
    eeRegs.code = saved;
    return c;
}
u32 BlockCost(std::initializer_list<u32> words) {
    u32 n = 0;
    for (u32 w : words)
        n += WordCost(w);
    return std::max(eeScaleCycles(n, EmuConfig.Speedhacks.EECycleRate), 1u);
}

struct BranchKind {
    const char* name;
    u32 (*encode)(u32 rs, u32 rt, u32 offset);
    bool (*taken)(s64 rs, s64 rt);
    bool likely, link, twoOperands;
};

const BranchKind Kinds[] = {
    {"BEQ", [](u32 s, u32 t, u32 o) { return I(4, s, t, o); }, [](s64 a, s64 b) { return a == b; },
     false, false, true},
    {"BNE", [](u32 s, u32 t, u32 o) { return I(5, s, t, o); }, [](s64 a, s64 b) { return a != b; },
     false, false, true},
    {"BEQL", [](u32 s, u32 t, u32 o) { return I(20, s, t, o); },
     [](s64 a, s64 b) { return a == b; }, true, false, true},
    {"BNEL", [](u32 s, u32 t, u32 o) { return I(21, s, t, o); },
     [](s64 a, s64 b) { return a != b; }, true, false, true},
    {"BLEZ", [](u32 s, u32, u32 o) { return I(6, s, 0, o); }, [](s64 a, s64) { return a <= 0; },
     false, false, false},
    {"BGTZ", [](u32 s, u32, u32 o) { return I(7, s, 0, o); }, [](s64 a, s64) { return a > 0; },
     false, false, false},
    {"BLEZL", [](u32 s, u32, u32 o) { return I(22, s, 0, o); }, [](s64 a, s64) { return a <= 0; },
     true, false, false},
    {"BGTZL", [](u32 s, u32, u32 o) { return I(23, s, 0, o); }, [](s64 a, s64) { return a > 0; },
     true, false, false},
    {"BLTZ", [](u32 s, u32, u32 o) { return RegImm(0, s, o); }, [](s64 a, s64) { return a < 0; },
     false, false, false},
    {"BGEZ", [](u32 s, u32, u32 o) { return RegImm(1, s, o); }, [](s64 a, s64) { return a >= 0; },
     false, false, false},
    {"BLTZL", [](u32 s, u32, u32 o) { return RegImm(2, s, o); }, [](s64 a, s64) { return a < 0; },
     true, false, false},
    {"BGEZL", [](u32 s, u32, u32 o) { return RegImm(3, s, o); }, [](s64 a, s64) { return a >= 0; },
     true, false, false},
    {"BLTZAL", [](u32 s, u32, u32 o) { return RegImm(16, s, o); }, [](s64 a, s64) { return a < 0; },
     false, true, false},
    {"BGEZAL", [](u32 s, u32, u32 o) { return RegImm(17, s, o); },
     [](s64 a, s64) { return a >= 0; }, false, true, false},
    {"BLTZALL", [](u32 s, u32, u32 o) { return RegImm(18, s, o); },
     [](s64 a, s64) { return a < 0; }, true, true, false},
    {"BGEZALL", [](u32 s, u32, u32 o) { return RegImm(19, s, o); },
     [](s64 a, s64) { return a >= 0; }, true, true, false},
};

// The values the compares must tell apart: the sign is the high word's, "greater than
// zero" needs either word.
const u64 Values[] = {
    0,
    1,
    0x0000000100000000ull, // high word 1, low word 0
    0xFFFFFFFF00000000ull,
    0x0000000080000000ull, // low word with bit 31, high word 0
    0x0000000500000007ull, // with the next: equal low words, different high words
    0x0000000600000007ull,
    0xFFFFFFFFFFFFFFFFull,
};
const size_t ValueCount = sizeof(Values) / sizeof(Values[0]);

// Where an operand is when the branch is compiled.
enum class Place { Memory, Const, Xmm };
const char* PlaceName(Place p) {
    return p == Place::Memory ? "memory" : p == Place::Const ? "const" : "xmm";
}

const u32 RsReg = 2, RtReg = 3, DataReg = 7, SlotMark = 10, FallMark = 11, TargetMark = 12;
const u32 DataAddr = 0x20000;

// The delay slots: a mark, a store, a write to the compared register.
const u32 Slots[] = {Ori(SlotMark, SlotMark, 1), I(63, DataReg, RsReg, 8),
                     I(25, RsReg, RsReg, 0x100)};

class EeRecBranches : public ::testing::Test {
protected:
    EeTestMachine machine;

    void SetUp() override {
        machine.Reset();
        eeRegs.CP0.n.Config = 0;
        eeRegs.CP0.n.Status = 0x70000000;
    }

    // The block at start compiled as the block compiler does, with `setup` run on the
    // caches and constants before its first instruction (what earlier code of the block
    // would have left there).
    static void CompileByHand(u32 start, u32 count, const std::function<void()>& setup) {
        EeRecCompileState& st = eeRecState;
        CodeWritePtr = eeRecNextBlockPtr();
        u8* const host = CodeWritePtr;
        st.host = host;
        st.slot = eeRecSlot(start);
        st.startpc = st.pc = start;
        st.endpc = start + 4 * count;
        st.branchTarget = 0xFFFFFFFF;
        st.idleLoop = st.split = false;
        st.branch = 0;
        st.cycles = 0;
        st.inDelaySlot = st.pcStored = st.codeStored = st.bdSet = false;
        hostMmxUsed = 0;
        eeResetConstGprs();
        hostGprReset();
        hostXmmReset();
        hostMmxReset();
        eeRecBlocks.AddBlock(eeRecPhysical(start), (uptr)host);
        for (u32 i = 0; i <= count; ++i)
            RecInstInfo::Clear(eeRecInstCache[i]);
        st.info = eeRecInstCache;
        recCurrentInstInfo = st.info;
        setup();
        while (st.branch == 0 && st.pc < st.endpc)
            eeRecompileNextOp(false);
        *st.slot = (uptr)host;
        RecBlockRecord& b = eeRecBlocks.blocks[eeRecBlocks.FindLast(eeRecPhysical(start))];
        b.x86size = (u16)((st.pc - start) / 4);
        b.codeSize = (u16)(CodeWritePtr - host);
        eeRecNoteCompiled(CodeWritePtr, eeRecHighestCompiled());
        st.slot = nullptr;
    }

    static void PlaceOperand(int reg, u64 value, Place place) {
        if (place == Place::Const) {
            eeSetConstGpr(reg);
            eeConstGpr(reg).UD[0] = value;
        } else if (place == Place::Xmm) {
            // The cached copy holds the value; the home holds something else.
            alignas(16) static u64 image[32][2];
            image[reg][0] = value;
            image[reg][1] = eeRegs.GPR.r[reg]._u64[1];
            const int slot = hostXmmAllocGpr(reg, HostMode::Read | HostMode::Write);
            hostEmitXmmLoad128(slot, image[reg]);
            hostXmmClearNeeded();
        }
    }
};

struct BranchCase {
    const BranchKind* kind;
    u64 rs, rt;
    Place rsPlace, rtPlace;
    u32 slot;
};

// B: branch to B + 20; B + 4: the slot; B + 8: the not-taken mark; B + 12: J stop, NOP;
// B + 20: the taken mark; J stop, NOP.
const u32 B = 0x1000;
std::vector<u32> BranchProgram(const BranchCase& c) {
    return {c.kind->encode(RsReg, RtReg, 4),
            Slots[c.slot],
            Ori(FallMark, 0, 1),
            Jump(J, Stop),
            Nop(),
            Ori(TargetMark, 0, 1),
            Jump(J, Stop),
            Nop()};
}

TEST_F(EeRecBranches, EveryKindOverTheValueTableMatchesTheInterpreter) {
    RecScope rec;
    // The three delay slots take turns over the values and placements.
    std::vector<BranchCase> cases;
    const Place places[] = {Place::Memory, Place::Const, Place::Xmm};
    for (const BranchKind& k : Kinds)
        for (u32 v = 0; v < ValueCount; ++v)
            for (u32 p = 0; p < 3; ++p) {
                if (!k.twoOperands) {
                    cases.push_back({&k, Values[v], 0, places[p], Place::Memory, (v + p) % 3});
                    continue;
                }
                // rt equal to rs, and the next value of the table.
                for (u64 rt : {Values[v], Values[(v + 1) % ValueCount]})
                    for (u32 q = 0; q < 3; ++q)
                        cases.push_back({&k, Values[v], rt, places[p], places[q], (v + p + q) % 3});
            }
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.kind->name << " rs " << std::hex << c.rs << " (" << PlaceName(c.rsPlace)
                     << ") rt " << c.rt << " (" << PlaceName(c.rtPlace) << ") slot " << c.slot);
        const std::vector<u32> words = BranchProgram(c);
        auto prepare = [&] {
            SetUp();
            machine.Load(B, words);
            machine.Write32(Stop, Jump(J, Stop));
            eeRegs.GPR.r[RsReg]._u64[0] = c.rs;
            eeRegs.GPR.r[RsReg]._u64[1] = 0x1111;
            eeRegs.GPR.r[RtReg]._u64[0] = c.rt;
            eeRegs.GPR.r[DataReg]._u64[0] = DataAddr;
            eeRegs.GPR.r[Ra]._u64[0] = 0xABCD;
            eeRegs.GPR.r[Ra]._u64[1] = 0x2222;
        };
        prepare();
        RunTo(eeInterpreterInterface, Stop);
        EeState interp = EeState::Take(machine.Ram() + DataAddr, 0x100);
        const bool taken = c.kind->taken((s64)c.rs, (s64)c.rt);
        ASSERT_EQ(interp.regs.GPR.r[TargetMark]._u32[0], taken ? 1u : 0u);

        prepare();
        // The home holds another value when the operand's cached copy or constant is the
        // one the branch must read.
        if (c.rsPlace != Place::Memory) eeRegs.GPR.r[RsReg]._u64[0] = ~c.rs;
        if (c.rtPlace != Place::Memory) eeRegs.GPR.r[RtReg]._u64[0] = ~c.rt;
        eeRecReset();
        CompileByHand(B, 2, [&] {
            PlaceOperand(RsReg, c.rs, c.rsPlace);
            if (c.kind->twoOperands) PlaceOperand(RtReg, c.rt, c.rtPlace);
        });
        RunTo(eeRecompilerInterface, Stop);
        EeState recState = EeState::Take(machine.Ram() + DataAddr, 0x100);

        const bool slotRan = taken || !c.kind->likely;
        EXPECT_EQ(recState.regs.cycle,
                  (slotRan ? BlockCost({words[0], words[1]}) : BlockCost({words[0]})) +
                      BlockCost({Ori(0, 0, 1), Jump(J, Stop), Nop()}))
            << "both paths start from the branch's cycles";
        recState.regs.cycle = interp.regs.cycle;
        if (c.kind->link && !taken) {
            // The R5900 interpreter links only when taken; compiled code links either way.
            EXPECT_EQ(interp.regs.GPR.r[Ra]._u64[0], 0xABCDu);
            interp.regs.GPR.r[Ra]._u64[0] = B + 8;
        }
        ExpectSameState(interp, recState);
        if (HasFailure()) return;
    }
}

// ---- the emitted code ----

TEST_F(EeRecBranches, SameRegisterAndAlwaysTakenFormsEmitNoCompare) {
    RecScope rec;
    struct Case {
        const char* what;
        u32 branch;
        u32 reached; // the mark set
    } cases[] = {
        {"BEQ r0, r0", Beq(0, 0, 4), TargetMark},
        {"BEQ t0, t0", Beq(8, 8, 4), TargetMark},
        {"BNE t0, t0", I(5, 8, 8, 4), FallMark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        eeRecReset();
        BranchCase bc{&Kinds[0], 0, 0, Place::Memory, Place::Memory, 0};
        std::vector<u32> words = BranchProgram(bc);
        words[0] = c.branch;
        machine.Load(B, words);
        machine.Write32(Stop, Jump(J, Stop));
        eeRegs.GPR.r[8]._u64[0] = 0x123456789ull;
        CompileByHand(B, 2, [] {});
        const RecBlockRecord& b = eeRecBlocks.blocks[eeRecBlocks.FindLast(B)];
        const u8* code = reinterpret_cast<const u8*>((uptr)b.fnptr);
        const std::string text = Text(code, code + b.codeSize);
        EXPECT_EQ(Count(text, "cmp "), 0u) << text;
        EXPECT_EQ(Count(text, "emms"), 0u) << "no MMX in the block: " << text;
        RunTo(eeRecompilerInterface, Stop);
        EXPECT_EQ(eeRegs.GPR.r[c.reached]._u32[0], 1u);
        EXPECT_EQ(eeRegs.GPR.r[SlotMark]._u32[0], 1u) << "the delay slot ran";
    }
}

// The sign test reads an XMM copy's sign mask, else the high word in memory.
TEST_F(EeRecBranches, TheSignTestReadsAnXmmCopyOrTheHighWord) {
    RecScope rec;
    for (const Place place : {Place::Xmm, Place::Memory}) {
        SCOPED_TRACE(PlaceName(place));
        SetUp();
        eeRecReset();
        BranchCase bc{&Kinds[8], 0, 0, place, Place::Memory, 0}; // BLTZ
        machine.Load(B, BranchProgram(bc));
        CompileByHand(B, 2, [&] { PlaceOperand(RsReg, (u64)-1, place); });
        const RecBlockRecord& b = eeRecBlocks.blocks[eeRecBlocks.FindLast(B)];
        const u8* code = reinterpret_cast<const u8*>((uptr)b.fnptr);
        const std::string text = Text(code, code + b.codeSize);
        const std::string high = "cmp ds:" + Hex(&eeRegs.GPR.r[RsReg]._u32[1]) + ",0x0";
        if (place == Place::Xmm) {
            EXPECT_NE(text.find("movmskps eax,xmm"), std::string::npos) << text;
            EXPECT_NE(text.find("test al,0x2"), std::string::npos) << text;
            EXPECT_EQ(Count(text, high), 0u) << text;
        } else {
            EXPECT_EQ(Count(text, high), 1u) << text;
        }
    }
}

// ---- programs on both CPUs ----

// The words at B (and any further pieces) on the interpreter, then on the recompiler from
// a clean cache; registers, COP0 state and the data area compared.
class EeRecBothCpus : public EeRecBranches {
protected:
    struct Piece {
        u32 addr;
        std::vector<u32> words;
    };

    void Prepare(const std::vector<Piece>& pieces) {
        SetUp();
        for (const Piece& p : pieces)
            machine.Load(p.addr, p.words);
        machine.Write32(Stop, Jump(J, Stop));
        // The exception vector (kernel segment, general offset): a mark, then the stop.
        machine.Load(0x180, {Ori(20, 0, 1), Addiu(26, 0, Stop), Jr(26), Nop()});
        eeRegs.GPR.r[4]._u64[0] = 0x1800;
        eeRegs.GPR.r[DataReg]._u64[0] = DataAddr;
        eeRegs.GPR.r[Ra]._u64[0] = 0x5555;
        eeRegs.GPR.r[16]._u64[0] = (u64)-1;
        eeRegs.pc = B;
    }

    EeState RunInterpreter(const std::vector<Piece>& pieces) {
        Prepare(pieces);
        RunTo(eeInterpreterInterface, Stop);
        return EeState::Take(machine.Ram() + DataAddr, 0x100);
    }

    EeState RunRecompiler(const std::vector<Piece>& pieces) {
        Prepare(pieces);
        RunTo(eeRecompilerInterface, Stop);
        return EeState::Take(machine.Ram() + DataAddr, 0x100);
    }

    // Both runs; the interpreter's cycles are its own.
    void ExpectBothAlike(const std::vector<Piece>& pieces) {
        const EeState interp = RunInterpreter(pieces);
        eeRecReset();
        EeState rec = RunRecompiler(pieces);
        rec.regs.cycle = interp.regs.cycle;
        ExpectSameState(interp, rec);
    }

    static const RecBlockRecord* BlockAt(u32 start) {
        const int i = eeRecBlocks.FindLast(start);
        if (i < 0 || eeRecBlocks.blocks[i].startpc != start) return nullptr;
        return &eeRecBlocks.blocks[i];
    }
    static std::string CodeOf(u32 start) {
        const RecBlockRecord* b = BlockAt(start);
        if (!b) return "";
        const u8* code = reinterpret_cast<const u8*>((uptr)b->fnptr);
        return Text(code, code + b->codeSize);
    }
};

const u32 T = 0x1800; // a jump target; r4 holds it

TEST_F(EeRecBothCpus, Jumps) {
    RecScope rec;
    const std::vector<u32> atTarget = {R(33, Ra, 0, 13), Ori(TargetMark, 0, 1), Jump(J, Stop),
                                       Nop()}; // ADDU r13, ra, r0
    struct Case {
        const char* what;
        std::vector<u32> words;
    } cases[] = {
        {"JAL: the delay slot stores the link", {Jump(Jal, T), I(63, DataReg, Ra, 0)}},
        {"JAL: the delay slot reads the link", {Jump(Jal, T), I(25, Ra, 14, 4)}},
        {"JALR rd = rs jumps to the old value", {Jalr(4, 4), Nop()}},
        {"JALR rd = r0 links nothing", {Jalr(0, 4), R(33, Ra, 0, 15)}},
        {"JALR: the delay slot reads the link", {Jalr(9, 4), I(63, DataReg, 9, 8)}},
        {"JR: a delay slot that overwrites rs does not move the target",
         {Jr(4), Addiu(4, 0, 0x2000)}},
        {"JR: a delay slot that takes ESI (an interpreted load frees every x86 register)",
         {Jr(4), I(35, DataReg, 5, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectBothAlike({{B, c.words}, {T, atTarget}});
        EXPECT_EQ(eeRegs.GPR.r[TargetMark]._u32[0], 1u) << "the target ran";
    }
    EXPECT_NE(CodeOf(B).find("mov eax,ds:" + Hex(&hostGprScratchWord) +
                             "; mov ds:" + Hex(&eeRegs.pc) + ",eax"),
              std::string::npos)
        << "the last case takes the target from the PC write-back word: " << CodeOf(B);
}

// The region bits of J come from the delay slot's address: J at the last word of the ROM
// segment, its delay slot at 0x20000000 (RAM through the map), goes to 0x2000xxxx.
TEST_F(EeRecBothCpus, JumpAtTheEndOfASegmentTakesTheDelaySlotsRegion) {
    RecScope rec;
    // The segment's last page made direct memory: a RAM page the test machine leaves unused.
    const u32 spare = EeTestMachine::RamSize - 0x1000;
    const u32 savedEntry = VtlbPhysMap[0x1FFFF];
    VtlbPhysMap[0x1FFFF] = (u32)(uptr)(machine.Ram() + spare);
    VtlbVMap(0x1FFFF000, spare, 0x1000);
    u32* const jumpWord = reinterpret_cast<u32*>(machine.Ram() + spare + 0xFFC);
    VtlbVMap(0x20000000, 0, 0x10000);
    for (EeCpuInterface* cpu : {&eeInterpreterInterface, &eeRecompilerInterface}) {
        SCOPED_TRACE(cpu == &eeRecompilerInterface ? "recompiler" : "interpreter");
        Prepare({{0, {Ori(SlotMark, 0, 1)}},
                 {0x2400, {Ori(TargetMark, 0, 1), Addiu(26, 0, Stop), Jr(26), Nop()}}});
        *jumpWord = Jump(J, 0x20002400);
        eeRegs.pc = 0x1FFFFFFC;
        RunTo(*cpu, Stop);
        EXPECT_EQ(eeRegs.GPR.r[SlotMark]._u32[0], 1u);
        EXPECT_EQ(eeRegs.GPR.r[TargetMark]._u32[0], 1u);
        EXPECT_EQ(eeRegs.pc, Stop);
    }
    VtlbPhysMap[0x1FFFF] = savedEntry;
}

// Traps, BREAK and SYSCALL, alone and in the delay slots of taken and not-taken branches,
// enter the exception as on the interpreter: the vector, EPC, Cause (with BD) and Status.
TEST_F(EeRecBothCpus, ExceptionsInAndOutOfDelaySlots) {
    RecScope rec;
    struct Raiser {
        const char* name;
        u32 word;
        bool raises;
    } raisers[] = {
        {"TEQ r0, r0", R(52, 0, 0, 0), true},
        {"TNE r0, r0", R(54, 0, 0, 0), false},
        {"TGE r4, r0", R(48, 4, 0, 0), true},
        {"TLTU r4, r0", R(51, 4, 0, 0), false},
        {"TGEI r4, 5", RegImm(8, 4, 5), true},
        {"TLTIU r4, 5", RegImm(11, 4, 5), false},
        {"TEQI r4, 0", RegImm(12, 4, 0), false},
        {"TNEI r4, 0", RegImm(14, 4, 0), true},
        {"BREAK", 13, true},
        {"SYSCALL", 12, true},
    };
    // EPC: the branch for the slot of a taken branch; the raiser itself alone and in the
    // slot of a branch not taken, which the interpreter runs as an ordinary instruction.
    struct Context {
        const char* name;
        u32 first; // at B; the raiser is at B + 4
        u32 epc;
    } contexts[] = {
        {"alone", Ori(15, 0, 1), B + 4},
        {"in the slot of J", Jump(J, B + 20), B},
        {"in the slot of BEQ r0, r0", Beq(0, 0, 4), B},
        {"in the slot of a taken BNE", I(5, 4, 0, 4), B},
        {"in the slot of a taken BEQL", I(20, 0, 0, 4), B},
        {"in the slot of a not-taken BEQ", Beq(4, 0, 4), B + 4},
        {"in the slot of a not-taken BGEZ", RegImm(1, 16, 4), B + 4},
    };
    for (const Raiser& r : raisers)
        for (const Context& c : contexts) {
            SCOPED_TRACE(testing::Message() << r.name << " " << c.name);
            const std::vector<u32> words = {c.first,       r.word, Ori(FallMark, 0, 1),
                                            Jump(J, Stop), Nop(),  Ori(TargetMark, 0, 1),
                                            Jump(J, Stop), Nop()};
            ExpectBothAlike({{B, words}});
            EXPECT_EQ(eeRegs.GPR.r[20]._u32[0], r.raises ? 1u : 0u) << "the handler ran";
            if (r.raises) {
                EXPECT_EQ(eeRegs.CP0.n.EPC, c.epc);
                EXPECT_EQ(eeRegs.CP0.n.Cause >> 31, c.epc == B ? 1u : 0u) << "BD";
            }
        }
}

// A trap that does not fire ends its block; the event test runs at the block end (the next
// event cycle is set to the counter) and execution goes on after the trap.
TEST_F(EeRecBothCpus, ATrapThatDoesNotFireEndsItsBlockWithAnEventTest) {
    RecScope rec;
    Prepare({{B, {Ori(15, 0, 1), R(54, 0, 0, 0), Ori(16, 0, 2), Jump(J, Stop), Nop()}}});
    eeRecompileBlock(B);
    ASSERT_NE(BlockAt(B), nullptr);
    EXPECT_EQ(BlockAt(B)->x86size, 2) << "the block ends after the trap";
    const std::string code = CodeOf(B);
    EXPECT_NE(code.find("mov eax,ds:" + Hex(&eeRegs.cycle) + "; mov ds:" + Hex(&eeNextEventCycle) +
                        ",eax"),
              std::string::npos)
        << code;
    EXPECT_EQ(Count(code, "mov ds:" + Hex(&eeRegs.pc) + ","), 1u) << "the PC once: " << code;
    EXPECT_EQ(Count(code, "mov ds:" + Hex(&eeRegs.code) + ","), 1u) << code;
    EXPECT_EQ(Count(code, "emms"), 0u) << code;
    RunTo(eeRecompilerInterface, Stop);
    EXPECT_EQ(eeRegs.GPR.r[16]._u32[0], 2u);
    EXPECT_EQ(eeRegs.CP0.n.EPC, 0u);
}

// The branches a delay slot may not hold are refused with a warning and skipped (the
// interpreter runs them nested); JR there is compiled.
TEST_F(EeRecBothCpus, ABranchInADelaySlotIsRefusedAndSkipped) {
    RecScope rec;
    struct Case {
        const char* what;
        u32 slot;
    } cases[] = {
        {"BEQ", Beq(0, 0, 8)},      {"BNEL", I(21, 4, 0, 8)},     {"J", Jump(J, 0x2000)},
        {"JAL", Jump(Jal, 0x2000)}, {"BGEZAL", RegImm(17, 0, 8)}, {"BLTZ", RegImm(0, 16, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eeRecReset();
        Prepare({{B, {Jump(J, T), c.slot}}, {T, {Ori(TargetMark, 0, 1), Jump(J, Stop), Nop()}}});
        CapturedConsole console;
        RunTo(eeRecompilerInterface, Stop);
        char line[64];
        std::snprintf(line, sizeof(line), "branch %x in delay slot!", c.slot);
        EXPECT_TRUE(console.Contains(wxString::FromUTF8(line))) << CapturedConsole::Text();
        EXPECT_EQ(eeRegs.GPR.r[TargetMark]._u32[0], 1u) << "the jump went on to its target";
        EXPECT_EQ(eeRegs.GPR.r[Ra]._u32[0], 0x5555u) << "nothing linked";
    }
}

// Unrecognised instructions are logged when compiled and skipped.
TEST_F(EeRecBothCpus, UnrecognisedInstructionsAreLoggedAndSkipped) {
    RecScope rec;
    // The first word of each family whose record is the family's unknown one.
    struct Case {
        u32 base, step;
        void (*routine)();
        const char* format;
    } cases[] = {
        {0, 1u << 26, eeRec_Unknown, "EE: Unrecognized op %x"},
        {0x70000000, 1, eeRec_MMI_Unknown, "EE: Unrecognized MMI op %x"},
        {0x40000000, 1u << 21, eeRec_COP0_Unknown, "EE: Unrecognized COP0 op %x"},
        {0x46000000, 1, eeRec_COP1_Unknown, "EE: Unrecognized FPU/COP1 op %x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        u32 word = c.base;
        for (eeRegs.code = word; eeDecodeLeaf().recompile != c.routine; eeRegs.code = word)
            word += c.step;
        char line[64];
        std::snprintf(line, sizeof(line), c.format, word);
        eeRecReset();
        Prepare({{B, {Ori(15, 0, 1), word, Ori(16, 0, 2), Jump(J, Stop), Nop()}}});
        CapturedConsole console;
        RunTo(eeRecompilerInterface, Stop);
        EXPECT_TRUE(console.Contains(wxString::FromUTF8(line))) << CapturedConsole::Text();
        EXPECT_EQ(eeRegs.GPR.r[16]._u32[0], 2u) << "the block went on";
        EXPECT_EQ(eeRegs.CP0.n.Status & 2, 0u) << "no exception";
    }
}

// An event scheduled with eeScheduleEvent is tested at the first block end whose counter
// reaches it, a difference of 0 included, and never inside a block: a pending INTC
// interrupt, made pending with the event, is taken there (EPC is the next block's start).
// Blocks of two NOPs and J; NOP cost 9 cycles each.
TEST_F(EeRecBothCpus, AScheduledEventRunsAtTheFirstBlockEndThatReachesIt) {
    RecScope rec;
    const u32 first = 0x4000, stride = 0x40, blocks = 8;
    struct Case {
        s32 delay;
        u32 block; // whose end takes the interrupt (blocks count from the one scheduling)
    } cases[] = {{1, 0}, {8, 0}, {9, 0}, {10, 1}, {18, 1}, {19, 2}, {27, 2}};
    static u32 s_scheduleAt;
    static s32 s_delay;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay);
        eeRecReset();
        std::vector<Piece> pieces;
        for (u32 i = 0; i < blocks; ++i)
            pieces.push_back(
                {first + stride * i, {Nop(), Nop(), Jump(J, first + stride * (i + 1)), Nop()}});
        pieces.push_back({first + stride * blocks, {Jump(J, Stop), Nop()}});
        Prepare(pieces);
        machine.Load(0x200, {Addiu(26, 0, Stop), Jr(26), Nop()}); // the interrupt vector
        eeRegs.pc = first;
        // The first block's end runs the event test the machine's reset leaves due; the
        // second block schedules the event and raises the INTC line as it starts.
        s_scheduleAt = first + stride;
        s_delay = c.delay;
        eeRecPreBlockProbe = [](u32 start) {
            if (start != s_scheduleAt) return;
            eeRegs.CP0.n.Status |= EeStatus::IE | EeStatus::EIE | EeStatus::IM2;
            eeHwReg32(EeHwAddr::IntcMask) = 1;
            eeHwReg32(EeHwAddr::IntcStat) = 1;
            eeScheduleEvent(EeEventSpr1, s_delay);
        };
        const bool saved = EmuConfig.Cpu.Recompiler.PreBlockCheckEE;
        EmuConfig.Cpu.Recompiler.PreBlockCheckEE = true;
        RunTo(eeRecompilerInterface, Stop);
        EmuConfig.Cpu.Recompiler.PreBlockCheckEE = saved;
        eeRecPreBlockProbe = nullptr;
        eeHwReg32(EeHwAddr::IntcMask) = 0;
        eeHwReg32(EeHwAddr::IntcStat) = 0;
        eeRegs.interrupt = 0;
        EXPECT_EQ(eeRegs.CP0.n.EPC, s_scheduleAt + stride * (c.block + 1));
    }
}

} // namespace
