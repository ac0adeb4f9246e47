// Compiled EE code kept in step with guest writes to it, on the EE memory reserve's RAM with
// its page protection live: self-modifying programs held to the interpreter, the modes a
// page goes through with its counters, the manual blocks' prologue, and the clear itself.

#include "EeRecProgramGen.h"
#include "EeRecTestSupport.h"

#include "CapturedConsole.h"
#include "Memory.h"
#include "System/Config.h"
#include "System/TraceLog.h"
#include "Vtlb.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace EeRecTest;
using namespace EeAsm;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

const u32 RamBytes = EeTestMachine::RamSize;
const u32 Stop = 0x7F000;

u32 Lui(u32 rt, u32 imm) {
    return I(15, 0, rt, imm);
}
u32 Ori(u32 rt, u32 rs, u32 imm) {
    return I(13, rs, rt, imm);
}
u32 Sw(u32 rt, u32 base) {
    return I(43, base, rt, 0);
}
// At a word address SWR stores the whole word, through the interpreter's routine.
u32 Swr(u32 rt, u32 base) {
    return I(46, base, rt, 0);
}
u32 Bne(u32 rs, u32 rt, s32 offsetWords) {
    return I(5, rs, rt, (u32)offsetWords);
}
u32 Beql(u32 rs, u32 rt, s32 offsetWords) {
    return I(20, rs, rt, (u32)offsetWords);
}
u32 J(u32 target) {
    return Jump(2, target);
}
// Words that set register r to v.
std::vector<u32> Li(u32 r, u32 v) {
    return {Lui(r, v >> 16), Ori(r, r, v & 0xFFFF)};
}
// Branch offset from the branch at `from` to `to`.
s32 To(u32 from, u32 to) {
    return (s32)(to - from - 4) / 4;
}

const u32 NewWord = Addiu(2, 2, 100);

// The test machine's memory map pointed at the reserve's RAM, whose pages the recompiler
// protects; the guest's kernel segment maps it too.
class EeRecClear : public ::testing::Test {
protected:
    EeTestMachine machine;

    EeRecClear() {
        RamPageProtectionReset();
        std::memset(GuestMemory.eeMem, 0, RamBytes);
        VtlbMapBlock(GuestMemory.eeMem, 0, RamBytes);
        VtlbVMap(0, 0, RamBytes);
        VtlbVMap(0x80000000, 0, RamBytes);
        std::memset(eeRecPageClearCount, 0, sizeof(eeRecPageClearCount));
    }
    ~EeRecClear() override {
        RamPageProtectionReset();
        SysConsole.eeRecPerf.Enabled = false;
        EmuConfig.Cpu.Recompiler.PreBlockCheckEE = false;
        eeRecPreBlockProbe = nullptr;
    }

    static u8* Ram() { return GuestMemory.eeMem; }
    static u32 Word(u32 addr) {
        u32 w;
        std::memcpy(&w, Ram() + (addr & 0x1FFFFFFF), 4);
        return w;
    }
    // A plain host store: on a protected page it faults, as DMA into RAM does.
    static void Poke(u32 addr, u32 w) { std::memcpy(Ram() + (addr & 0x1FFFFFFF), &w, 4); }
    static void Put(u32 addr, const std::vector<u32>& words) {
        for (size_t i = 0; i < words.size(); ++i)
            Poke(addr + 4 * (u32)i, words[i]);
    }
    static const RecBlockRecord* BlockAt(u32 phys) {
        const int i = eeRecBlocks.FindLast(phys);
        if (i < 0 || eeRecBlocks.blocks[i].startpc != phys) return nullptr;
        return &eeRecBlocks.blocks[i];
    }
    static std::string CodeOf(u32 phys) {
        const RecBlockRecord* b = BlockAt(phys);
        if (!b) return "";
        const u8* code = reinterpret_cast<const u8*>((uptr)b->fnptr);
        return Text(code, code + b->codeSize);
    }
    static u32 Mode(u32 addr) { return RamPageProtectionTable[(addr & 0x1FFFFFFF) >> 12].protMode; }

    // Execution until the block at stop is entered: a prologue that finds its code changed
    // leaves eeRecExecute, and the run goes on from the same PC.
    // The fault listener clears through eeCpu, which stays the recompiler afterwards.
    static void RunRec(u32 pc, u32 stop = Stop) {
        eeCpu = &eeRecompilerInterface;
        eeRegs.pc = pc;
        Poke(stop, J(stop));
        ElfEntry = stop;
        eeSysServices.GameStartingHook = &LeaveExecution;
        eeGameStarted = false;
        for (int i = 0; i < 1000 && !eeGameStarted; ++i)
            eeRecompilerInterface.Execute();
        EXPECT_TRUE(eeGameStarted) << "the run did not reach the stop";
    }
};

// ---- self-modifying programs against the interpreter ----

// How the new instruction word reaches the code.
enum class Store { Compiled, Fallback, MemoryMap };

struct SmcProgram {
    const char* name;
    // The code pieces; the word at storeAt is a SW r9, 0(r10) that writes the new word
    // (NewWord in r9) to the address in r10.
    std::vector<std::pair<u32, std::vector<u32>>> pieces;
    u32 storeAt;
    u32 start;
    bool expectDiscard; // the store lands on a manual page's compiled block
};

// One instruction word of the random programs' straight-line kinds (on their work
// registers, which the programs below leave alone).
u32 GeneratedWord(u32 seed) {
    static const char* const singles[] = {"LUI",  "ORI",  "ADDIU", "DADDIU", "ANDI",
                                          "XORI", "SLTI", "SLTIU", "ALU",    "SHIFT"};
    EeRecGen::Gen g(seed);
    const std::string name = singles[g.Pick(sizeof(singles) / sizeof(singles[0]))];
    for (const EeRecGen::Kind& k : EeRecGen::AllKinds())
        if (name == k.name) k.emit(g);
    EXPECT_EQ(1u, g.words.size()) << name;
    return g.words.empty() ? NewWord : g.words.back();
}

// r8 counts passes; each program adds to r2 and runs the changed instruction (newWord).
std::vector<SmcProgram> SmcPrograms(u32 newWord = NewWord) {
    std::vector<SmcProgram> list;
    auto init = [newWord](u32 target, u32 passes) {
        std::vector<u32> w = Li(9, newWord);
        for (u32 x : Li(10, target))
            w.push_back(x);
        w.push_back(Addiu(8, 0, passes));
        return w;
    };
    // A later block (on the same page, or on another) runs, is rewritten, runs again.
    for (u32 t : {0x10100u, 0x11100u}) {
        const u32 loop = 0x10014, back = 0x10020;
        std::vector<u32> a = init(t, 2);
        a.insert(a.end(), {J(t), Nop()});
        a.resize((back - 0x10000) / 4);
        a.insert(a.end(), {Sw(9, 10), Addiu(8, 8, -1u), Bne(8, 0, To(back + 8, loop)), Nop(),
                           J(Stop), Nop()});
        list.push_back({t == 0x10100 ? "later block, same page" : "later block, other page",
                        {{0x10000, a}, {t, {Addiu(2, 2, 1), J(back), Nop()}}},
                        back,
                        0x10000,
                        false});
    }
    {
        // The store rewrites the running block's own delay slot, which the first pass
        // skips (the likely branch is not taken) and the second runs.
        const u32 loop = 0x1001C, w = loop + 12;
        std::vector<u32> a = init(w, 2);
        a.insert(a.end(),
                 {J(loop), Nop(), Sw(9, 10), Addiu(8, 8, -1u), Beql(8, 0, To(loop + 8, w + 12)),
                  Addiu(2, 2, 1), J(loop), Nop(), J(Stop), Nop()});
        list.push_back({"running block, ahead of the pc", {{0x10000, a}}, loop, 0x10000, false});
    }
    {
        // Pass 1 writes data on the code's page (the page turns manual), pass 2 rewrites
        // the third word of the block its prologue now guards, pass 3 runs that block.
        const u32 m = 0x10200, loop = 0x10020, back = 0x10028, data = 0x10F00;
        std::vector<u32> a = init(m + 8, 3);
        for (u32 x : Li(12, data))
            a.push_back(x);
        a.push_back(Addiu(14, 0, 1));
        a.insert(a.end(), {J(m), Nop()});
        // back:
        a.insert(a.end(), {Addiu(8, 8, -1u), Sw(0, 12), Bne(8, 14, 2), Nop(), Sw(9, 10),
                           Bne(8, 0, To(back + 20, loop)), Nop(), J(Stop), Nop()});
        list.push_back(
            {"third word of a manual block",
             {{0x10000, a}, {m, {Addiu(2, 2, 1), Addiu(3, 3, 1), Addiu(2, 2, 1), J(back), Nop()}}},
             back + 16,
             0x10000,
             true});
    }
    return list;
}

class EeRecSmc : public EeRecClear {
protected:
    static void Place(const SmcProgram& p, Store store) {
        RamPageProtectionReset();
        std::memset(Ram(), 0, RamBytes);
        for (const auto& piece : p.pieces)
            Put(piece.first, piece.second);
        Poke(Stop, J(Stop));
        const u32 sw = Word(p.storeAt);
        if (store == Store::Fallback) Poke(p.storeAt, Swr((sw >> 16) & 31, (sw >> 21) & 31));
        if (store == Store::MemoryMap) Poke(p.storeAt, Nop());
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        eeRegs.CP0.n.Status = 0x70000000;
    }

    static inline u32 s_storeAt;
    // The memory map's write, made where the program's store would run: at the top of the
    // block that starts there (the pre-block hook runs before a prologue).
    static void WriteThroughMap(u32 start) {
        if (start != s_storeAt) return;
        VtlbWrite32(eeRegs.GPR.r[10]._u32[0], eeRegs.GPR.r[9]._u32[0]);
    }

    void Check(const SmcProgram& p, Store store) {
        Place(p, Store::Compiled);
        RunTo(eeInterpreterInterface, Stop);
        EeState interp = EeState::Take(Ram(), RamBytes);

        RecScope rec;
        eeCpu = &eeRecompilerInterface; // the fault listener clears through it
        Place(p, store);
        s_storeAt = p.storeAt;
        if (store == Store::MemoryMap) {
            EmuConfig.Cpu.Recompiler.PreBlockCheckEE = true;
            eeRecPreBlockProbe = &WriteThroughMap;
        }
        SysConsole.eeRecPerf.Enabled = true;
        CapturedConsole log;
        RunRec(p.start);
        eeRecPreBlockProbe = nullptr;
        EmuConfig.Cpu.Recompiler.PreBlockCheckEE = false;
        EeState recState = EeState::Take(Ram(), RamBytes);
        // The store's own word is the form under test, not the program's result.
        std::memcpy(&recState.ram[p.storeAt], &interp.ram[p.storeAt], 4);
        recState.regs.cycle = interp.regs.cycle;
        ExpectSameState(interp, recState);
        EXPECT_EQ(p.expectDiscard, log.Text().Contains(L"Clearing Manual Block @ ")) << log.Text();
    }
};

TEST_F(EeRecSmc, RewrittenCodeRunsNewUnderEveryStore) {
    for (u32 seed = 0; seed < 8; ++seed) {
        const u32 word = seed ? GeneratedWord(seed) : NewWord;
        for (const SmcProgram& p : SmcPrograms(word)) {
            for (Store store : {Store::Compiled, Store::Fallback, Store::MemoryMap}) {
                SCOPED_TRACE(testing::Message() << p.name << ", store " << (int)store << ", word 0x"
                                                << std::hex << word);
                Check(p, store);
            }
        }
    }
}

// The harness catches a recompiler that keeps stale code: with the page left unprotected
// and untracked (no fault, no prologue) the rewritten block runs old.
TEST_F(EeRecSmc, StaleCodeIsCaught) {
    const SmcProgram p = SmcPrograms()[0];
    Place(p, Store::Compiled);
    RunTo(eeInterpreterInterface, Stop);
    const u32 interpR2 = eeRegs.GPR.r[2]._u32[0];
    RecScope rec;
    Place(p, Store::Compiled);
    // A clear that does nothing stands for a missed write.
    EeCpuInterface blind = eeRecompilerInterface;
    blind.Clear = [](u32, u32) {};
    eeRegs.pc = p.start;
    Poke(Stop, J(Stop));
    ElfEntry = Stop;
    eeSysServices.GameStartingHook = &LeaveExecution;
    eeGameStarted = false;
    eeCpu = &blind;
    blind.Execute();
    eeCpu = &eeInterpreterInterface;
    EXPECT_EQ(101u, interpR2);
    EXPECT_EQ(2u, eeRegs.GPR.r[2]._u32[0]) << "the old block ran twice";
}

// ---- page modes and counters ----

// A self-loop of three words at Loop that runs r3 times; 21846 passes carry the page's
// 16-bit counter.
const u32 Loop = 0x20000, Data = 0x20800;

class EeRecPages : public EeRecClear {
protected:
    RecScope rec;

    void SetUp() override {
        eeCpu = &eeRecompilerInterface;
        Put(Loop, {Addiu(2, 2, 1), Bne(2, 3, -2), Nop(), J(Stop), Nop()});
        SysConsole.eeRecPerf.Enabled = true;
    }
    static void RunLoop(u32 passes) {
        eeRegs.GPR.r[2]._u64[0] = 0;
        eeRegs.GPR.r[3]._u64[0] = passes;
        RunRec(Loop);
        EXPECT_EQ(passes, eeRegs.GPR.r[2]._u32[0]);
    }
};

TEST_F(EeRecPages, ModesCycleThroughProtectionAndManualToUncounted) {
    struct Row {
        const char* event;
        std::function<void()> act;
        u32 mode;
        u32 clears;
        const wchar_t* line; // a line the event writes, or null
        bool prologue;       // the loop's block starts with the manual prologue
        bool counted;
    };
    auto write = [] { Poke(Data, 0x1234); };
    auto runShort = [] { RunLoop(10); };
    auto runLong = [] { RunLoop(30000); };
    std::vector<Row> rows = {
        {"first compile", runShort, RamProtWrite, 0, L"Protected page @ 0x00020", false, false},
        {"first write", write, RamProtManual, 0, nullptr, false, false},
        {"manual compile", runShort, RamProtManual, 0,
         L"Manual block @ 00020000 : size =  3  "
         L"page/offs = 0x00020/0x000  inpgsz = 12  "
         L"clearcnt = 0",
         true, true},
    };
    for (u32 n = 1; n <= 4; ++n) {
        rows.push_back({"counter overflow", runLong, RamProtWrite, n,
                        L"Re-protecting page @ 0x00020", false, false});
        rows.push_back({"write", write, RamProtManual, n, nullptr, false, false});
    }
    rows.push_back({"uncounted compile", runLong, RamProtManual, 4,
                    L"Uncounted Manual block @ 0x00020000 : size =  3 page/offs = "
                    L"0x00020/0x000  inpgsz = 12",
                    true, false});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        CapturedConsole log;
        row.act();
        EXPECT_EQ(row.mode, Mode(Loop));
        EXPECT_EQ(row.clears, eeRecPageClearCount[Loop >> 12]);
        if (row.line) EXPECT_TRUE(log.Contains(row.line)) << log.Text();
        const std::string code = CodeOf(Loop);
        if (row.mode == RamProtManual && code.empty()) continue; // cleared by the write
        EXPECT_EQ(row.prologue, code.find("mov ecx,0x20000; mov edx,0x3; cmp ds:") == 0) << code;
        // (The disassembly reads the code from address 0: jump targets are not absolute.)
        EXPECT_EQ(row.counted, code.find("; add ds:" + Hex(&eeRecManualCounter[Loop >> 12]) +
                                         ",0x3; jb ") != std::string::npos)
            << code;
    }
}

TEST_F(EeRecPages, ProtectingACompiledPageZeroesItsCounterAndCountedBlocksAddTheirSize) {
    eeRecManualCounter[Loop >> 12] = 77;
    RunLoop(4);
    EXPECT_EQ(0u, eeRecManualCounter[Loop >> 12]);
    Poke(Data, 1);
    RunLoop(5);
    // Five passes of the three-word loop and one of the two-word jump after it.
    EXPECT_EQ(5u * 3 + 2, eeRecManualCounter[Loop >> 12]);
}

TEST_F(EeRecPages, TheBlockAt0x81FC0IsNeverCounted) {
    const u32 at = 0x81FC0;
    Put(at, {Addiu(2, 2, 1), J(Stop), Nop()});
    RunRec(at);
    Poke(at + 0x20, 0); // the page turns manual
    CapturedConsole log;
    RunRec(at);
    EXPECT_TRUE(log.Contains(L"Uncounted Manual block @ 0x00081FC0 : size =  3 page/offs = "
                             L"0x00081/0xFC0  inpgsz = 12"))
        << log.Text();
    EXPECT_EQ(std::string::npos, CodeOf(at).find("jb ")) << CodeOf(at);
}

// A prologue longer than the 4 KB code limit ends its block after one instruction; the
// next block starts with a prologue of its own.
TEST_F(EeRecPages, ALongPrologueEndsItsBlockAfterOneInstruction) {
    const u32 at = 0x30000, n = 400;
    std::vector<u32> words(n, Addiu(2, 2, 1));
    words.insert(words.end(), {J(Stop), Nop()});
    Put(at, words);
    RunRec(at);
    Poke(at + 0xF00, 0);
    eeRegs.GPR.r[2]._u64[0] = 0;
    RunRec(at);
    EXPECT_EQ(n, eeRegs.GPR.r[2]._u32[0]);
    ASSERT_NE(nullptr, BlockAt(at));
    EXPECT_EQ(1u, BlockAt(at)->x86size);
    ASSERT_NE(nullptr, BlockAt(at + 4));
    EXPECT_EQ(0u, CodeOf(at + 4).find("mov ecx,0x30004; mov edx,0x191; cmp ds:"));
}

// ---- the clear ----

TEST_F(EeRecPages, OneWriteClearsEveryBlockOfThePage) {
    Put(0x21000, {Addiu(2, 2, 1), J(0x21100), Nop()});
    Put(0x21100, {Addiu(2, 2, 1), J(Stop), Nop()});
    RunRec(0x21000);
    ASSERT_TRUE(BlockAt(0x21000) && BlockAt(0x21100));
    Poke(0x21F00, 5);
    EXPECT_EQ(nullptr, BlockAt(0x21000));
    EXPECT_EQ(nullptr, BlockAt(0x21100));
    EXPECT_EQ((uptr)eeCompileAndDispatch, *eeRecSlot(0x21000));
    EXPECT_EQ((uptr)eeCompileAndDispatch, *eeRecSlot(0x21104));
    EXPECT_NE(nullptr, BlockAt(Stop)) << "another page's block stays";
    RunRec(0x21000);
    EXPECT_EQ(0u, CodeOf(0x21000).find("mov ecx,0x21000; mov edx,0x3; cmp ds:"));
}

TEST_F(EeRecPages, ClearsOverNothingOrOverAPartRemoveWholeBlocksOnly) {
    Put(0x22000, {Addiu(2, 2, 1), Addiu(2, 2, 1), Addiu(2, 2, 1), J(Stop), Nop()});
    RunRec(0x22000);
    const size_t blocks = eeRecBlocks.blocks.size();
    eeRecClearRange(eeRecHighestCompiled(), 1024);
    eeRecClearRange(0x80000000 | eeRecHighestCompiled(), 1024);
    eeRecClearRange(0x22000 - 0x100, 0x40); // below the block, up to its start
    EXPECT_EQ(blocks, eeRecBlocks.blocks.size());
    eeRecClearRange(0x80022008, 1); // the third word, through the kernel segment
    EXPECT_EQ(nullptr, BlockAt(0x22000));
    EXPECT_EQ(blocks - 1, eeRecBlocks.blocks.size());
    for (u32 a = 0x22000; a < 0x22014; a += 4)
        EXPECT_EQ((uptr)eeCompileAndDispatch, *eeRecSlot(a)) << std::hex << a;
}

s32 LinkTarget(uptr field) {
    s32 rel;
    std::memcpy(&rel, reinterpret_cast<void*>(field), 4);
    return (s32)(field + 4 + rel);
}

TEST_F(EeRecPages, LinksIntoAClearedBlockGoToTheStubAndBackToTheNewCode) {
    Put(0x23000, {Addiu(2, 2, 1), J(0x24000), Nop()});
    Put(0x24000, {Addiu(2, 2, 1), J(Stop), Nop()});
    RunRec(0x23000);
    auto links = eeRecBlocks.links.equal_range(0x24000);
    ASSERT_NE(links.first, links.second);
    const uptr field = links.first->second;
    EXPECT_EQ((s32)BlockAt(0x24000)->fnptr, LinkTarget(field));
    Poke(0x24000, Addiu(2, 2, 7)); // faults: the page was protected
    EXPECT_EQ((s32)(uptr)eeCompileAndDispatch, LinkTarget(field));
    eeRegs.GPR.r[2]._u64[0] = 0;
    RunRec(0x23000);
    EXPECT_EQ(8u, eeRegs.GPR.r[2]._u32[0]);
    EXPECT_EQ((s32)BlockAt(0x24000)->fnptr, LinkTarget(field));
}

// A block compiled inside an older one (in kseg0) whose code changed on a manual page
// without running: finishing the new block clears the older one.
TEST_F(EeRecPages, ANewBlockClearsAChangedOlderBlockItOverlaps) {
    const u32 o = 0x80025000;
    Put(o, {Addiu(2, 2, 1), Addiu(2, 2, 1), Addiu(3, 3, 1), J(Stop), Nop()});
    RunRec(o);
    Poke(o + 0x800, 0); // the page turns manual; its blocks go
    RunRec(o);          // compiled again, with its prologue
    ASSERT_NE(nullptr, BlockAt(0x25000));
    Poke(o, Addiu(2, 2, 50)); // manual page: no fault
    ASSERT_NE(nullptr, BlockAt(0x25000));
    RunRec(o + 8); // a block from the third word
    EXPECT_EQ(nullptr, BlockAt(0x25000));
    EXPECT_NE(nullptr, BlockAt(0x25008));
    eeRegs.GPR.r[2]._u64[0] = 0;
    RunRec(o);
    EXPECT_EQ(51u, eeRegs.GPR.r[2]._u32[0]);
}

// A loader writes with the protection lifted and clears the range itself.
TEST_F(EeRecPages, CodeWrittenThroughTheMapAndClearedRunsNew) {
    Put(0x26000, {Addiu(2, 2, 1), J(Stop), Nop()});
    RunRec(0x26000);
    RamPageProtectionReset();
    VtlbWrite32(0x26000, Addiu(2, 2, 9));
    eeCpu = &eeRecompilerInterface;
    eeCpu->Clear(0x26000, 1);
    eeCpu = &eeInterpreterInterface;
    eeRegs.GPR.r[2]._u64[0] = 0;
    RunRec(0x26000);
    EXPECT_EQ(9u, eeRegs.GPR.r[2]._u32[0]);
}

} // namespace

namespace {

// A block that reaches past the block the walk stops at (its record stretched, as only a
// broken index would have it) survives the clear: the error line is written, the block is
// cut off from execution and a reset is requested, so its stale code never runs. Inside
// the fault handler the line waits for the next compile.
TEST_F(EeRecPages, ABlockTheClearCannotReachIsCutOffAndReset) {
    Put(0x27000, {Addiu(2, 2, 1), J(0x27010), Nop()});
    Put(0x27010, {Addiu(2, 2, 1), J(0x28100), Nop()});
    Put(0x28100, {Addiu(2, 2, 1), J(Stop), Nop()});
    RunRec(0x27000);
    RecBlockRecord* x = const_cast<RecBlockRecord*>(BlockAt(0x27000));
    ASSERT_TRUE(x && BlockAt(0x27010) && BlockAt(0x28100));
    x->x86size = (0x28010 - 0x27000) / 4; // over the next page

    CapturedConsole log;
    Poke(0x28F00, 1); // the fault clears page 0x28; the walk stops at the block at 0x27010
    EXPECT_FALSE(log.Contains(L"Impossible block clearing failure")) << "written in the handler";
    EXPECT_EQ(nullptr, BlockAt(0x28100));
    EXPECT_EQ((uptr)eeCompileAndDispatch, *eeRecSlot(0x27000));
    EXPECT_TRUE(eeRecResetRequested());

    eeRegs.GPR.r[2]._u64[0] = 0;
    RunRec(0x27000);
    EXPECT_EQ(3u, eeRegs.GPR.r[2]._u32[0]);
    EXPECT_TRUE(log.Contains(L"EE/iR5900-32 Recompiler Reset")) << log.Text();
    size_t failures = 0;
    for (const wxString& line : log.Lines())
        failures += line == L"Impossible block clearing failure";
    EXPECT_EQ(1u, failures) << log.Text();
}

} // namespace
