// The IOP recompiler's cache, tables, block compiler, dispatch, block ends, linking and
// invalidation, its translations' edge cases, the places where it differs from the
// interpreter on purpose, and the faults it must survive without a host crash.

#include "IopRecTestSupport.h"

#include "IopModuleHooks.h"
#include "System/Plugins.h"
#include "System/Config.h"
#include "System/SysCpuProviders.h"
#include "System/SysHostMemory.h"

#include "Utilities/Exceptions.h"

#include "CapturedConsole.h"

namespace {

using namespace IopRecTest;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new PageFaultEnvironment);

u32 Addiu(u32 rt, u32 rs, u32 imm) {
    return IType(9, rt, rs, imm);
}
u32 Sw(u32 rt, u32 base, u32 off) {
    return IType(43, rt, base, off);
}
u32 Sb(u32 rt, u32 base, u32 off) {
    return IType(40, rt, base, off);
}
u32 Sh(u32 rt, u32 base, u32 off) {
    return IType(41, rt, base, off);
}
u32 Lw(u32 rt, u32 base, u32 off) {
    return IType(35, rt, base, off);
}
u32 Jr(u32 rs) {
    return RType(8, 0, rs, 0);
}
u32 Jalr(u32 rd, u32 rs) {
    return RType(9, rd, rs, 0);
}
u32 Syscall() {
    return 12;
}
u32 Bltzal(u32 rs, s32 words) {
    return (1u << 26) | (rs << 21) | (16u << 16) | ((u32)words & 0xFFFF);
}
u32 Bne(u32 rs, u32 rt, s32 words) {
    return IType(5, rt, rs, (u32)words);
}

class IopRec : public Fixture {
protected:
    const IopBlockRecord* Record(u32 identity) {
        for (const IopBlockRecord& b : iopRecBlocks.blocks)
            if (b.startpc == identity) return &b;
        return nullptr;
    }
    uptr Entry(u32 addr) { return *iopRecBaseblock(addr); }
    bool IsStub(u32 addr) {
        return Entry(addr) == (uptr)iopRecCompileStub ||
               Entry(addr) == (uptr)iopRecCompileInBlockStub;
    }
    s32 Run(u32 pc, s32 budget) {
        iopRegs.pc = pc;
        return iopRecompilerCpu.ExecuteBlock(budget);
    }
};

// ---- cache, tables and blocks ----

TEST_F(IopRec, PageTablesMapMirrorsAndSegmentsToOneEntry) {
    struct Row {
        u32 a, b;     // same BASEBLOCK entry
        u32 identity; // of a
    } rows[] = {
        {0x00600000, 0x00000000, 0x00600000}, {0x80001000, 0x00001000, 0x00001000},
        {0xA0201000, 0x00001000, 0x00201000}, {0xBFC00100, 0x1FC00100, 0x1FC00100},
        {0x9E000010, 0x1E000010, 0x1E000010},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(iopRecBaseblock(r.a), iopRecBaseblock(r.b)) << std::hex << r.a;
        EXPECT_EQ(iopRecIdentity(r.a), r.identity) << std::hex << r.a;
    }
}

TEST_F(IopRec, BlockRowsOfTheCompiler) {
    // A mirror runs the shared entry but is recorded under its own identity.
    machine.WriteWords(0x3000, {Addiu(8, 0, 1), J(HaltAddr), Nop});
    Run(0x00603000, 1);
    EXPECT_EQ(iopRegs.gpr[8], 1u);
    ASSERT_TRUE(Record(0x00603000));
    EXPECT_FALSE(Record(0x3000));
    EXPECT_FALSE(IsStub(0x3000));

    // kseg0 and the plain address find the same block.
    machine.WriteWords(0x4000, {Addiu(8, 0, 2), J(HaltAddr), Nop});
    Run(0x80004000, 1);
    ASSERT_TRUE(Record(0x4000));
    const size_t blocks = iopRecBlocks.blocks.size();
    Run(0x4000, 1);
    EXPECT_EQ(iopRecBlocks.blocks.size(), blocks);

    // A backward branch into the block splits it at the target.
    machine.WriteWords(
        0x5000, {Addiu(8, 0, 3), Nop, Addiu(8, 8, -1), Bne(8, 0, -2), Nop, J(HaltAddr), Nop});
    Run(0x5000, 10000);
    EXPECT_EQ(iopRegs.gpr[8], 0u);
    ASSERT_TRUE(Record(0x5000));
    EXPECT_EQ(Record(0x5000)->x86size, 2u);
    ASSERT_TRUE(Record(0x5008));

    // Running into compiled code: the block ends there and falls into it.
    machine.WriteWords(0x6000, {Addiu(9, 0, 4), Addiu(8, 9, 1), J(HaltAddr), Nop});
    Run(0x6004, 1);
    const u32 cycle = iopRegs.cycle;
    Run(0x6000, 1);
    ASSERT_TRUE(Record(0x6000));
    EXPECT_EQ(Record(0x6000)->x86size, 1u);
    EXPECT_EQ(iopRegs.gpr[8], 5u);
    EXPECT_EQ(iopRegs.cycle - cycle, 4u);
}

TEST_F(IopRec, BlocksEndAtTheWordCapAndTheirPage) {
    // Zeroed RAM is NOPs.
    Run(0x20000, 8 * 300);
    ASSERT_TRUE(Record(0x20000));
    EXPECT_EQ(Record(0x20000)->x86size, IopRecMaxBlockWords);
    Run(0x2FF00, 8);
    ASSERT_TRUE(Record(0x2FF00));
    EXPECT_EQ(Record(0x2FF00)->x86size, (0x30000u - 0x2FF00) / 4);
    EXPECT_EQ(iopRegs.pc, 0x30000u);
}

TEST_F(IopRec, IdleLoopJumpsAheadWithWaitLoop) {
    machine.WriteWords(0x7000, {Beq(0, 0, -1), Nop});
    const bool saved = EmuConfig.Speedhacks.WaitLoop;
    for (bool waitLoop : {true, false}) {
        SCOPED_TRACE(waitLoop);
        EmuConfig.Speedhacks.WaitLoop = waitLoop;
        iopRecompilerCpu.Reset();
        iopRegs.cycle = 0;
        iopNextEventCycle = 100000;
        const s32 left = Run(0x7000, 804);
        // With it: the whole budget at once, rounded up to IOP cycles; without it the loop
        // spins two cycles at a time.
        EXPECT_EQ(iopRegs.cycle, waitLoop ? 101u : 102u);
        EXPECT_EQ(left, waitLoop ? -4 : -12);
    }
    EmuConfig.Speedhacks.WaitLoop = saved;
}

TEST_F(IopRec, SlicesEndAtTheFirstBlockEndPastTheBudget) {
    // Ten 10-word blocks in a ring: 800 EE cycles run each once. A store in each block
    // (whose helper answers in AL only) must not end the slice early.
    for (u32 b = 0; b < 10; ++b) {
        std::vector<u32> words(7, Addiu(8, 8, 1));
        words.push_back(Sh(8, 0, 0x7F02));
        words.push_back(J(0x8000 + ((b + 1) % 10) * 40));
        words.push_back(Nop);
        machine.WriteWords(0x8000 + b * 40, words);
    }
    iopRegs.gpr[8] = 0;
    iopRegs.cycle = 0;
    EXPECT_EQ(Run(0x8000, 800), 0);
    EXPECT_EQ(iopRegs.cycle, 100u);
    EXPECT_EQ(iopRegs.gpr[8], 70u);
    EXPECT_EQ(iopRegs.pc, 0x8000u);
}

// ---- translation rows ----

TEST_F(IopRec, TranslationRows) {
    // BLTZAL links and branches only when taken, at run time and at recompile time.
    struct BltzalRow {
        const char* name;
        u32 value;
        bool known;
        bool taken;
    } rows[] = {{"-1 at run time", 0xFFFFFFFF, false, true},
                {"1 at run time", 1, false, false},
                {"-1 known", 0xFFFFFFFF, true, true},
                {"1 known", 1, true, false}};
    u32 addr = 0x9000;
    for (const BltzalRow& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<u32> words;
        if (r.known) words = {Lui(8, r.value >> 16), Ori(8, 8, r.value & 0xFFFF)};
        const u32 at = addr + 4 * (u32)words.size();
        words.insert(words.end(), {Bltzal(8, 4), Addiu(9, 0, 7), Addiu(10, 0, 1), J(HaltAddr), Nop,
                                   Addiu(10, 0, 2)});
        IopState s = Pattern();
        s.gpr[8] = r.value;
        const IopState out = RunRec(addr, words, s, 8 * 20);
        EXPECT_EQ(out.gpr[31], r.taken ? at + 8 : s.gpr[31]);
        EXPECT_EQ(out.gpr[9], 7u);
        EXPECT_EQ(out.gpr[10], r.taken ? 2u : 1u);
        addr += 0x100;
    }

    // LW r0 leaves r0 zero.
    machine.WriteWords(0x100, {0x12345678});
    IopState s = Pattern();
    s.gpr[5] = 0x100;
    EXPECT_EQ(RunRec(0xA000, {Lw(0, 5, 0)}, s).gpr[0], 0u);

    // MULT counts 8 cycles, DIV 41.
    for (const auto& c : {std::make_pair(24u, 8u), std::make_pair(26u, 41u)}) {
        iopRegs.cycle = 0;
        RunRec(0xA100 + c.first * 0x10, {RType(c.first, 0, 8, 9)}, Pattern());
        EXPECT_EQ(iopRegs.cycle, c.second + 2) << c.first;
    }
}

// DIV 0x80000000 / -1 with each operand known or not: no host fault, LO 0x80000000, HI 0.
TEST_F(IopRec, SignedDivideOverflowDoesNotFault) {
    u32 addr = 0xB000;
    for (int known = 0; known < 4; ++known) {
        SCOPED_TRACE(known);
        std::vector<u32> words;
        IopState s = Pattern();
        s.gpr[8] = 0x80000000;
        s.gpr[9] = 0xFFFFFFFF;
        if (known & 1) words.insert(words.end(), {Lui(8, 0x8000)});
        if (known & 2) words.insert(words.end(), {Addiu(9, 0, 0xFFFF)});
        words.push_back(RType(26, 0, 8, 9));
        const IopState out = RunRec(addr, words, s);
        EXPECT_EQ(out.lo, 0x80000000u);
        EXPECT_EQ(out.hi, 0u);
        addr += 0x40;
    }
}

// Where the recompiler differs from the interpreter, as its design says.
TEST_F(IopRec, DifferencesFromTheInterpreter) {
    struct Row {
        const char* what;
        std::vector<u32> words;
        std::function<void(const IopState& interp, const IopState& rec, u32 ci, u32 cr)> check;
    };
    const Row rows[] = {
        {"MULT and DIV count extra cycles",
         {RType(24, 0, 8, 9), RType(26, 0, 8, 9)},
         [](const IopState&, const IopState&, u32 ci, u32 cr) { EXPECT_EQ(cr, ci + 7 + 40); }},
        {"a known zero dividend over a zero divisor sets LO and HI to 0",
         {RType(27, 0, 0, 9)},
         [](const IopState& i, const IopState& r, u32, u32) {
             EXPECT_EQ(i.lo, Fixture::Pattern().lo);
             EXPECT_EQ(r.lo, 0u);
             EXPECT_EQ(r.hi, 0u);
         }},
        {"LW reads RAM directly at an unmapped address with bit 28 clear",
         {Lui(5, 0x0080), Lw(6, 5, 0x100)},
         [](const IopState& i, const IopState& r, u32, u32) {
             EXPECT_EQ(i.gpr[6], 0u);
             EXPECT_EQ(r.gpr[6], 0x12345678u);
         }},
    };
    machine.WriteWords(0x100, {0x12345678});
    u32 addr = 0xC000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IopState s = Pattern();
        s.gpr[9] = 0;
        iopRegs.cycle = 0;
        const IopState i = RunInterp(addr, row.words, s);
        const u32 ci = iopRegs.cycle;
        iopRegs.cycle = 0;
        const IopState r = RunRec(addr + 0x80, row.words, s);
        row.check(i, r, ci, iopRegs.cycle);
        addr += 0x100;
    }
    // A budget of 0 or less: the interpreter runs nothing, the recompiler its first block.
    machine.WriteWords(0xD000, {Addiu(8, 0, 9), J(HaltAddr), Nop});
    iopRegs.gpr[8] = 0;
    iopRegs.pc = 0xD000;
    iopInterpreterCpu.ExecuteBlock(0);
    EXPECT_EQ(iopRegs.gpr[8], 0u);
    iopRegs.pc = 0xD000;
    iopRecompilerCpu.ExecuteBlock(0);
    EXPECT_EQ(iopRegs.gpr[8], 9u);
}

// SYSCALL in every kind of delay slot enters the exception as the interpreter does: EPC is
// the branch, Cause's BD bit set.
TEST_F(IopRec, SyscallInEachDelaySlot) {
    struct Row {
        const char* name;
        std::vector<u32> words; // the branch at offset 0, SYSCALL after it
    } rows[] = {
        {"J", {J(HaltAddr), Syscall()}},
        {"JAL", {(3u << 26) | (HaltAddr >> 2), Syscall()}},
        {"JR", {Jr(7), Syscall()}},
        {"JALR", {Jalr(31, 7), Syscall()}},
        {"BEQ taken at run time", {Beq(8, 8 + 1, 4), Syscall()}},
        {"BNE untaken at run time (no delay slot)", {Bne(8, 8 + 1, 4), Syscall()}},
        {"BEQ decided", {Beq(0, 0, 4), Syscall()}},
    };
    u32 addr = 0xE000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IopState s = Pattern();
        s.gpr[7] = HaltAddr;
        s.gpr[9] = s.gpr[8];
        machine.WriteWords(addr, row.words);
        Load(s);
        iopRegs.cp0[IopCop0::Cause] = 0;
        iopRegs.pc = addr;
        iopIntExecuteOne();
        if (iopRegs.pc == addr + 4) iopIntExecuteOne(); // not taken: the SYSCALL comes next
        const u32 epcInterp = iopRegs.cp0[IopCop0::Epc], causeInterp = iopRegs.cp0[IopCop0::Cause];
        machine.WriteWords(addr + 0x80, row.words);
        Load(s);
        iopRegs.cp0[IopCop0::Cause] = 0;
        Run(addr + 0x80, 1);
        EXPECT_EQ(iopRegs.cp0[IopCop0::Epc], epcInterp + 0x80);
        EXPECT_EQ(iopRegs.cp0[IopCop0::Cause], causeInterp);
        EXPECT_EQ(causeInterp & 0x7C, IopExcCode::Syscall);
        addr += 0x100;
    }
}

// ADDIU r0, r0, n in the delay slot of an import stub's J calls the module's hook when the
// library has one for n; without one it is a NOP and the J goes on.
TEST_F(IopRec, ImportStubMarkerCallsTheHook) {
    // An import table: magic, then the library name at +12, then the stubs.
    const u32 table = 0x11000;
    machine.WriteWords(table,
                       {IopImportTableMagic, 0, 0, 0x6D737973 /* "sysm" */, 0x00006D65 /* "em" */,
                        J(0x12000), Addiu(0, 0, 14), J(0x12000), Addiu(0, 0, 5)});
    machine.WriteWords(0x12000, {Addiu(2, 0, 0x55), Jr(31), Nop});
    machine.WriteWords(0x13000, {(3u << 26) | ((table + 20) >> 2), Nop, J(HaltAddr), Nop});
    machine.WriteWords(0x14000, {(3u << 26) | ((table + 28) >> 2), Nop, J(HaltAddr), Nop});
    const u32 fmt = 0x15000;
    machine.WriteWords(fmt, {0});
    for (const auto& c : {std::make_pair(0x13000u, 0u), std::make_pair(0x14000u, 0x55u)}) {
        IopState s = Pattern();
        s.gpr[2] = 0;
        s.gpr[4] = fmt;
        s.gpr[29] = 0x16000;
        Load(s);
        Run(c.first, 8 * 40);
        EXPECT_EQ(iopRegs.pc, HaltAddr) << std::hex << c.first;
        EXPECT_EQ(iopRegs.gpr[2], c.second) << std::hex << c.first;
    }
}

// Stores write RAM in place only where the memory map would: not above the 8 MB RAM window
// (bit 28 still clear) and not while the cache is isolated.
TEST_F(IopRec, StoresOutsideRamOrIsolatedLeaveRamAlone) {
    struct Row {
        const char* name;
        u32 addr;
        bool isolated;
        u32 op; // SB, SH, SW
    } rows[] = {{"SW at 0x00800000", 0x00800100, false, 43},
                {"SB at 0x0F000000", 0x0F000100, false, 40},
                {"SW isolated", 0x00000100, true, 43},
                {"SH isolated", 0x80000100, true, 41}};
    u32 code = 0x21000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        iopMemStore32(0x100, 0x11111111);
        IopState s = Pattern();
        s.gpr[5] = row.addr;
        s.gpr[6] = 0xAABBCCDD;
        machine.WriteWords(code, {IType(row.op, 6, 5, 0), J(HaltAddr), Nop});
        Load(s);
        if (row.isolated) iopRegs.cp0[IopCop0::Sr] |= IopSr::IsC;
        Run(code, 1);
        iopRegs.cp0[IopCop0::Sr] = 0;
        EXPECT_EQ(iopMemLoad32(0x100), 0x11111111u);
        code += 0x100;
    }
}

// ---- invalidation ----

TEST_F(IopRec, GuestStoreReplacesCompiledCode) {
    machine.WriteWords(0x17000, {Addiu(8, 0, 1), J(HaltAddr), Nop});
    Run(0x17000, 1);
    EXPECT_EQ(iopRegs.gpr[8], 1u);
    // A guest store of addiu r8, r0, 2 over the first word, then a jump to it.
    machine.WriteWords(
        0x17100, {Lui(9, 0x2408), Ori(9, 9, 2), Lui(10, 1), Sw(9, 10, 0x7000), J(0x17000), Nop});
    iopRegs.gpr[8] = 0;
    Run(0x17100, 8 * 10);
    EXPECT_EQ(iopRegs.gpr[8], 2u);
}

TEST_F(IopRec, OverlappingBlocksAreAllCleared) {
    machine.WriteWords(0x18000,
                       {Addiu(8, 0, 1), Addiu(9, 0, 1), Addiu(10, 0, 1), J(HaltAddr), Nop});
    Run(0x18000, 1);
    Run(0x18008, 1); // a block of its own inside the first
    ASSERT_TRUE(Record(0x18000));
    ASSERT_TRUE(Record(0x18008));
    iopMemStore32(0x18008, Nop); // in both blocks
    EXPECT_FALSE(Record(0x18000));
    EXPECT_FALSE(Record(0x18008));
    EXPECT_TRUE(IsStub(0x18000));
    EXPECT_TRUE(IsStub(0x18008));
    // A store into words that were never compiled changes nothing.
    Run(0x18000, 1);
    const size_t blocks = iopRecBlocks.blocks.size();
    iopMemStore32(0x18100, Nop);
    EXPECT_EQ(iopRecBlocks.blocks.size(), blocks);
}

// A DMA writer (SIF1, SPU DMA) puts code into RAM behind the CPU's back and clears with its
// own address, which may be a kseg0 MADR.
TEST_F(IopRec, DmaClearByAnySegmentAddress) {
    struct Row {
        const char* name;
        u32 clearAddr;
    } rows[] = {{"kseg0 MADR", 0x80019000},
                {"kseg1", 0xA0019000},
                {"plain", 0x00019000},
                {"mirror", 0x00619000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        machine.WriteWords(0x19000, {Addiu(8, 0, 1), J(HaltAddr), Nop});
        Run(0x19000, 1);
        EXPECT_EQ(iopRegs.gpr[8], 1u);
        const u32 word = Addiu(8, 0, 2);
        std::memcpy(machine.Ram() + 0x19000, &word, 4);
        iopRecompilerCpu.Clear(row.clearAddr, 1);
        Run(0x19000, 1);
        EXPECT_EQ(iopRegs.gpr[8], 2u);
    }
}

// A block compiled under a mirror's identity shares its entry with the plain address: a
// store through the plain address must also drop it, with the jumps linked to it.
TEST_F(IopRec, ClearDropsEveryIdentityOfTheEntry) {
    machine.WriteWords(0x1A000, {Addiu(8, 0, 1), J(HaltAddr), Nop});
    machine.WriteWords(0x1A100, {J(0x0061A000), Nop});
    Run(0x1A100, 8 * 4); // links the J to the block at identity 0x0061A000
    EXPECT_EQ(iopRegs.gpr[8], 1u);
    iopMemStore32(0x1A000, Addiu(8, 0, 2));
    iopRegs.gpr[8] = 0;
    Run(0x1A100, 8 * 4);
    EXPECT_EQ(iopRegs.gpr[8], 2u);
}

TEST_F(IopRec, ResetDropsCompiledCode) {
    machine.WriteWords(0x1B000, {Addiu(8, 0, 1), J(HaltAddr), Nop});
    Run(0x1B000, 1);
    const u32 word = Addiu(8, 0, 3);
    std::memcpy(machine.Ram() + 0x1B000, &word, 4);
    // What a savestate load runs.
    SysResetExecutionCaches();
    EXPECT_TRUE(iopRecBlocks.blocks.empty());
    Run(0x1B000, 1);
    EXPECT_EQ(iopRegs.gpr[8], 3u);
}

// The provider pack reserves the recompiler and selects it when the settings ask for it.
TEST_F(IopRec, TheProviderPackSelectsTheRecompiler) {
    const SysCpuImplementations saved = sysCpuImplementations;
    const EmuCoreConfig savedConfig = EmuConfig;
    iopRecInstall();
    EXPECT_EQ(sysCpuImplementations.iopRecompiler, &iopRecompilerCpu);
    {
        SysCpuProviderPack pack;
        EXPECT_TRUE(pack.IsRecAvailable_IOP());
        EmuConfig.Cpu.Recompiler.bitset = 0;
        EmuConfig.Cpu.Recompiler.EnableIOP = true;
        SysSelectCpuProviders(pack);
        EXPECT_EQ(iopCpu, &iopRecompilerCpu);
        EmuConfig.Cpu.Recompiler.bitset = 0;
        SysSelectCpuProviders(pack);
        EXPECT_EQ(iopCpu, &iopInterpreterCpu);
    }
    sysCpuImplementations = saved;
    EmuConfig = savedConfig;
    CpuVU0 = CpuVU1 = nullptr;
}

// HI and LO are homed by name in the register cache, not past r31.
TEST_F(IopRec, RegisterCacheHomesHiAndLoByName) {
    EXPECT_EQ(hostGprHome(RecHiUsage, HostGprIop), &iopRegs.hi);
    EXPECT_EQ(hostGprHome(RecLoUsage, HostGprIop), &iopRegs.lo);
    EXPECT_EQ(hostGprHome(0, HostGprScratch), &hostGprScratchWord);
}

// ---- cache size ----

class IopRecCache : public IopRec {
protected:
    void TearDown() override {
        iopRecReserveCache = [](RecompilerCacheReserve& r, uptr bytes, uptr base) {
            return r.Reserve(bytes, base, 0);
        };
        iopRecompilerCpu.Shutdown();
        iopRecompilerCpu.SetCacheSizeMB(32);
        iopRecompilerCpu.Reserve();
        iopRecompilerCpu.Reset();
        IopRec::TearDown();
    }
};

TEST_F(IopRecCache, FailedReservationsHalveTheSize) {
    iopRecompilerCpu.Shutdown();
    iopRecReserveCache = [](RecompilerCacheReserve& r, uptr bytes, uptr base) -> void* {
        return bytes > (8u << 20) ? nullptr : r.Reserve(bytes, base, 0);
    };
    iopRecompilerCpu.SetCacheSizeMB(32);
    iopRecompilerCpu.Reserve();
    EXPECT_EQ(iopRecompilerCpu.GetCacheSizeMB(), 8u);
    EXPECT_EQ(iopRecCache()->GetReservedBytes(), 8u << 20);
}

TEST_F(IopRecCache, AFullCacheResetsAndRunsOn) {
    iopRecompilerCpu.Shutdown();
    iopRecompilerCpu.SetCacheSizeMB(1);
    iopRecompilerCpu.Reserve();
    iopRecompilerCpu.Reset();
    machine.WriteWords(HaltAddr, {Halt, Nop});
    // 40,000 blocks of two words, each jumping to the next: more code than the cache holds.
    const u32 count = 40000;
    for (u32 b = 0; b < count; ++b)
        machine.WriteWords(0x20000 + b * 8,
                           {J(b + 1 < count ? 0x20000 + (b + 1) * 8 : HaltAddr), Addiu(8, 8, 1)});
    iopRegs.gpr[8] = 0;
    Run(0x20000, 8 * 2 * count + 8);
    EXPECT_EQ(iopRegs.gpr[8], count);
    EXPECT_EQ(iopRegs.pc, HaltAddr);
    EXPECT_LT(iopRecBlocks.blocks.size(), count); // the index was emptied on the way
}

// ---- no host crash ----

TEST_F(IopRec, JumpsOutsideTheMappedPagesRunAsInterpreted) {
    for (u32 target : {0x00800000u, 0x20000000u, 0x0F000000u}) {
        SCOPED_TRACE(target);
        IopState s = Pattern();
        s.gpr[7] = target;
        machine.WriteWords(0x1C000, {Jr(7), Nop});
        Load(s);
        iopRegs.cycle = 0;
        Run(0x1C000, 8 * 100);
        // Unmapped memory reads as NOPs: one word per cycle after the jump.
        EXPECT_EQ(iopRegs.pc, target + 4 * (iopRegs.cycle - 2));
        EXPECT_GE(iopRegs.cycle, 100u);
    }
}

TEST_F(IopRec, TwoMegabytesOfNops) {
    iopMemStore32(HaltAddr, Nop);
    // Straight-line code still ends its slice: within one block of the budget.
    iopRegs.cycle = 0;
    Run(0, 8 * 1000);
    EXPECT_LE(iopRegs.cycle, 1000u + IopRecMaxBlockWords);
    iopRegs.cycle = 0;
    Run(0, 8 * (0x80000 + 10));
    EXPECT_EQ(iopRegs.pc, 4u * iopRegs.cycle);
    EXPECT_GE(iopRegs.pc, 0x200000u);
}

// Code that loops only through an exception (the vector runs into the SYSCALL again) still
// ends its slice.
TEST_F(IopRec, AnExceptionLoopEndsTheSlice) {
    machine.WriteWords(0x80, {Addiu(8, 8, 1), Syscall()});
    iopRegs.gpr[8] = 0;
    iopRegs.pc = 0x80000080;
    iopRecompilerCpu.ExecuteBlock(8 * 100);
    EXPECT_GE(iopRegs.gpr[8], 50u);
    EXPECT_LE(iopRegs.gpr[8], 51u);
}

// A handler that throws: the error reaches ExecuteBlock's caller, and the IOP runs on.
TEST_F(IopRec, ErrorsFromHandlersLeaveExecuteBlock) {
    static bool fail;
    fail = true;
    // The USB plugin behind its window of the hardware page.
    USBread32 = [](uint32_t) -> uint32_t {
        if (fail) throw Exception::RuntimeError().SetDiagMsg(L"handler failed");
        return 0x77;
    };
    machine.WriteWords(0x1D000,
                       {Lui(5, 0x1F80), Lw(6, 5, 0x1600), Addiu(8, 6, 1), J(HaltAddr), Nop});
    iopRegs.pc = 0x1D000;
    EXPECT_THROW(iopRecompilerCpu.ExecuteBlock(8 * 10), Exception::RuntimeError);
    EXPECT_EQ(xGetGeneratedCodeEntry(), nullptr);
    fail = false;
    iopRegs.pc = 0x1D000;
    iopRecompilerCpu.ExecuteBlock(8 * 10);
    USBread32 = nullptr;
    EXPECT_EQ(iopRegs.gpr[8], 0x78u);
}

// A hook that throws: the error reaches ExecuteBlock's caller, and the IOP runs on.
TEST_F(IopRec, ErrorsFromHooksLeaveExecuteBlock) {
    iopRecHookLookup = [](u32, u32) -> IopRecHook {
        return []() -> bool { throw Exception::RuntimeError().SetDiagMsg(L"hook failed"); };
    };
    machine.WriteWords(0x22000, {J(0x22100), Addiu(0, 0, 3)});
    machine.WriteWords(0x22100, {Addiu(8, 0, 4), J(HaltAddr), Nop});
    iopRegs.pc = 0x22000;
    EXPECT_THROW(iopRecompilerCpu.ExecuteBlock(8 * 10), Exception::RuntimeError);
    EXPECT_EQ(xGetGeneratedCodeEntry(), nullptr);
    iopRecHookLookup = [](u32, u32) -> IopRecHook { return nullptr; };
    iopRecompilerCpu.Reset();
    iopRegs.pc = 0x22000;
    iopRecompilerCpu.ExecuteBlock(8 * 10);
    iopRecHookLookup = iopHookFor;
    EXPECT_EQ(iopRegs.gpr[8], 4u);
    EXPECT_EQ(iopRegs.pc, HaltAddr);
}

// A branch in a branch's delay slot runs as the interpreter runs the pair.
TEST_F(IopRec, ABranchInADelaySlotRunsAsInterpreted) {
    const std::vector<u32> words = {J(0x23100), J(0x23200), Addiu(8, 0, 1)};
    machine.WriteWords(0x23100, {Addiu(9, 0, 2), J(HaltAddr), Nop});
    machine.WriteWords(0x23200, {Addiu(10, 0, 3), J(HaltAddr), Nop});
    IopState s = Pattern();
    const IopState expected = RunInterp(0x23000, words, s);
    const IopState actual = RunRec(0x23000, words, s, 8 * 20);
    ExpectSameState(expected, actual, "J in the delay slot of J");
    EXPECT_EQ(iopRegs.pc, HaltAddr);
}

// The PS1 switch (a byte store to the CDVD drive's register 0x14) resets the IOP from inside
// the store: the block must leave with the reset's pc, not store its own over it.
TEST_F(IopRec, AResetInsideAStoreLeavesTheBlock) {
    machine.WriteWords(0x1E000,
                       {Lui(5, 0x1F40), Sb(0, 5, 0x2014), Addiu(8, 0, 5), J(HaltAddr), Nop});
    iopRegs.pc = 0x1E000;
    CapturedConsole console;
    iopRecompilerCpu.ExecuteBlock(8 * 10);
    EXPECT_TRUE(console.Contains(L"*ORLIX*: go PS1 mode DISC SPEED = 0X"));
    EXPECT_EQ(iopRegs.pc, IopResetVector);
    EXPECT_EQ(iopRegs.gpr[8], 0u);
}

// An emitter that cannot be encoded fails the compile; the cache resets and compiles again.
TEST_F(IopRec, AFailedCompileResetsAndCompilesAgain) {
    static int failures;
    failures = 1;
    static IopRecEmitter addiu;
    addiu = iopRecMainTable[9];
    iopRecMainTable[9] = [] {
        if (failures-- > 0) throw Exception::JumpOutOfRange(L"too far");
        addiu();
    };
    machine.WriteWords(0x1F000, {Addiu(8, 0, 6), J(HaltAddr), Nop});
    iopRegs.pc = 0x1F000;
    iopRecompilerCpu.ExecuteBlock(1);
    iopRecMainTable[9] = addiu;
    EXPECT_EQ(iopRegs.gpr[8], 6u);
    EXPECT_EQ(failures, -1);
}

} // namespace
