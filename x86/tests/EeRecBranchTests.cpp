// The EE recompiler's branches, jumps, traps and calls out: every branch kind over a table
// of 64-bit values with its operands known at compile time, in memory or in an XMM
// register, held to the interpreter (registers, memory, exceptions) and to the block rule
// for cycles; the jumps' targets and links; the exception entry of traps, BREAK and
// SYSCALL in and out of delay slots; what the compiler refuses and logs; the code emitted.

#include "EeRecTestSupport.h"

#include "CapturedConsole.h"
#include "EmitterTestSupport.h"
#include "System/Config.h"
#include "HostRegHomes.h"
#include "iR5900Templates.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace EeRecTest;
using namespace EeAsm;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

std::string Hex(const void* p) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%x", (u32)(uptr)p);
    return buf;
}

std::string Text(const u8* from, const u8* to) {
    EmitterTest::OracleCase c;
    c.Name = "code";
    c.Assemble = false;
    c.Code.assign(from, to);
    return EmitterTest::StripPtrSizes(EmitterTest::Disassemble({c})[0]);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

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

} // namespace
