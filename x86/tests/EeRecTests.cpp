// The EE recompiler's code cache, tables, dispatchers and block compiler: the generated
// routines against the host's disassembler, the reservations and their failures, the
// lookup of code the recompiler does not compile, and the block ends read through the
// block index.

#include "EeRecTestSupport.h"

#include "EmitterTestSupport.h"
#include "R5900Exceptions.h"
#include "System/Config.h"
#include "System/SysHostMemory.h"
#include "VifUnpackSseSupport.h"

#include "emitter/CpuDetect.h"

#include <cstdio>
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

const u32 J = 2;

void ResetCaches() {
    hostGprReset();
    hostXmmReset();
    hostMmxReset();
    eeConstRegs.isConst = eeConstRegs.stored = 1;
}

class EeRec : public ::testing::Test {
protected:
    EeTestMachine machine;
    RecScope rec;

    // The words at addr, then J stop; NOP; the recompiler runs from addr to stop.
    void Run(u32 addr, std::vector<u32> words, u32 stop) {
        words.push_back(Jump(J, stop));
        words.push_back(Nop());
        machine.Load(addr, words);
        machine.Write32(stop, Jump(J, stop));
        RunTo(eeRecompilerInterface, stop);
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

// ---- the dispatchers ----

TEST_F(EeRec, DispatchPageHoldsTheListedRoutines) {
    const std::string pc = Hex(&eeRegs.pc);
    const std::string lookup = "mov eax,ds:" + pc + "; mov ebx,eax; shr eax,0x10; mov ecx,[eax*4+" +
                               Hex(eeRecLut) + "]; jmp [ecx+ebx*1]";
    const std::string event = Text(eeDispatchEvent, eeDispatchByPc);
    EXPECT_EQ(eeDispatchByPc - eeDispatchEvent, 5);
    EXPECT_EQ(event.find("call "), 0u) << event;
    EXPECT_EQ(Text(eeDispatchByPc, eeDispatchByPc + 20), lookup);
    const std::string compile = Text(eeCompileAndDispatch, eeCompileAndDispatch + 31);
    EXPECT_EQ(compile.find("mov ecx,ds:" + pc + "; call "), 0u) << compile;
    EXPECT_NE(compile.find("; " + lookup), std::string::npos) << compile;
    EXPECT_EQ(Text(eeCompileInBlock, eeCompileInBlock + 2).substr(0, 4), "jmp ");
    const std::string enter = Text(eeEnterCode, eeExitCode);
    EXPECT_EQ(enter.find("push ebp; mov ebp,esp; and esp,0xfffffff0; sub esp,0x20; "
                         "mov [ebp-0xc],edi; mov [ebp-0x8],esi; mov [ebp-0x4],ebx; "
                         "mov [esp+0xc]," +
                         Hex(eeExitCode) +
                         "; mov [esp+0x8],ebp; lea ebp,[esp+0x8]; mov ds:" + Hex(&eeRecSavedEsp) +
                         ",esp; mov ds:" + Hex(&eeRecSavedEbp) + ",ebp; jmp "),
              0u)
        << enter;
    EXPECT_EQ(Text(eeExitCode, eeExitCode + 12),
              "leave; mov edi,[ebp-0xc]; mov esi,[ebp-0x8]; mov ebx,[ebp-0x4]; leave; ret");
}

TEST_F(EeRec, DispatchersAreRegeneratedByteForByte) {
    std::vector<u8> before(eeRecDispatchPage, eeRecDispatchPage + sizeof(eeRecDispatchPage));
    RunTo(eeRecompilerInterface, 0x1000); // clears the reset-done flag
    eeRecReset();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), eeRecDispatchPage));
}

// Entries are 16-byte aligned unless the host has SSSE3.
TEST_F(EeRec, AlignmentFollowsTheHost) {
    for (const VifUnpackSse::SimdHost& host : VifUnpackSse::SimdHosts) {
        SCOPED_TRACE(host.name);
        VifUnpackSse::ScopedSimdHost forced(host);
        eeRecGenDispatchers();
        const bool aligned = ((uptr)eeCompileAndDispatch & 15) == 0 &&
                             ((uptr)eeCompileInBlock & 15) == 0 && ((uptr)eeEnterCode & 15) == 0;
        if (host.ssse3)
            EXPECT_EQ(eeCompileAndDispatch, eeDispatchByPc + 20) << "nothing aligned";
        else
            EXPECT_TRUE(aligned);
    }
    eeRecGenDispatchers();
}

// With the stack-frame checks on, the dispatchers and block ends compare the frame with the
// one eeEnterCode saved; a sound run is unchanged by them.
TEST_F(EeRec, StackFrameChecksLeaveASoundRunAlone) {
    EmuConfig.Cpu.Recompiler.StackFrameChecks = true;
    eeRecGenDispatchers();
    Run(0x1000, {Addiu(1, 0, 2), I(5, 0, 1, 2), Addiu(1, 1, 3), Addiu(1, 1, 4)}, 0x2000);
    EmuConfig.Cpu.Recompiler.StackFrameChecks = false;
    eeRecGenDispatchers();
    EXPECT_EQ(eeRegs.pc, 0x2000u);
    EXPECT_EQ(eeRegs.GPR.r[1]._u32[0], 5u) << "2, the delay slot's 3, the branch over the 4";
}

// ---- reservations ----

struct SizeLimit {
    static inline uptr largest = 0;
    static void* Reserve(VmReserve& r, uptr bytes, uptr base) {
        if (dynamic_cast<RecompilerCacheReserve*>(&r) && bytes > largest) return nullptr;
        return r.Reserve(bytes, base, 0);
    }
};

TEST(EeRecReserve, TheCacheHalvesUntilItFits) {
    struct Case {
        uptr largest;
        unsigned setting;
        bool ok;
    } cases[] = {
        {64u << 20, 64, true}, {20u << 20, 16, true}, {8u << 20, 8, true}, {4u << 20, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.largest >> 20) << " MB free");
        eeRecSetCacheSizeMB(64);
        SizeLimit::largest = c.largest;
        eeRecReserveRange = &SizeLimit::Reserve;
        if (c.ok)
            EXPECT_NO_THROW(eeRecAllocate());
        else
            EXPECT_THROW(eeRecAllocate(), Exception::OutOfMemory);
        EXPECT_EQ(eeRecGetCacheSizeMB(), c.setting);
        eeRecRelease();
    }
    eeRecReserveRange = [](VmReserve& r, uptr bytes, uptr base) {
        return r.Reserve(bytes, base, 0);
    };
    eeRecSetCacheSizeMB(64);
}

// A host that cannot give the RAM copy or the block-pointer table is reported by name when
// the recompiler is allocated, as for the cache.
TEST(EeRecReserve, TableReservationsThatFailAreReported) {
    for (const wxString failing : {L"R5900 RAM copy", L"R5900 RAM LUT"}) {
        SCOPED_TRACE(failing.ToStdString());
        static wxString s_failing;
        s_failing = failing;
        eeRecReserveRange = [](VmReserve& r, uptr bytes, uptr base) -> void* {
            if (r.GetName() == s_failing) return nullptr;
            return r.Reserve(bytes, base, 0);
        };
        try {
            eeRecAllocate();
            ADD_FAILURE() << "no error";
        } catch (const Exception::OutOfMemory& ex) {
            EXPECT_EQ(ex.AllocDescription, failing);
        }
        eeRecRelease();
    }
    eeRecReserveRange = [](VmReserve& r, uptr bytes, uptr base) {
        return r.Reserve(bytes, base, 0);
    };
}

// A pack torn down and built again before anything ran resets the new cache, not nothing.
TEST(EeRecReserve, AReleaseForgetsTheReset) {
    EeTestMachine machine;
    for (int round = 0; round < 2; ++round) {
        eeRecAllocate();
        eeRecReset();
        EXPECT_EQ(eeRecNextBlockPtr(), eeRecCodeReserve->GetPtr()) << "round " << round;
        eeRecRelease();
    }
    RecScope rec;
    machine.Load(0x1000, {Addiu(1, 0, 5), Jump(J, 0x2000), Nop()});
    RunTo(eeRecompilerInterface, 0x2000);
    EXPECT_EQ(eeRegs.GPR.r[1]._u32[0], 5u);
}

// ---- resets and the constants buffer ----

TEST_F(EeRec, ASecondResetBeforeExecutionDoesNothingMore) {
    Run(0x1000, {Addiu(1, 0, 1)}, 0x2000);
    ASSERT_FALSE(eeRecBlocks.blocks.empty());
    eeRecReset();
    ASSERT_TRUE(eeRecBlocks.blocks.empty());
    eeRecGetConst64(1, 2);
    CapturedConsole console;
    eeRecReset();
    EXPECT_EQ(CapturedConsole::Text(), L"");
    EXPECT_EQ(eeRecConstBytesUsed(), 8u) << "the buffer was not reset again";
}

TEST_F(EeRec, ConstantsShareTheirSlotsByBucket) {
    const u32* five = eeRecGetConst64(5, 0);
    EXPECT_EQ(eeRecGetConst64(5, 0), five);
    EXPECT_EQ(five[0], 5u);
    EXPECT_EQ(five[1], 0u);
    const u32* other = eeRecGetConst64(514, 0); // the same bucket
    EXPECT_NE(other, five);
    const u32* again = eeRecGetConst64(5, 0);
    EXPECT_NE(again, five) << "the bucket now holds 514";
    EXPECT_EQ(again[0], 5u);
}

// A full buffer stops execution; the next compile resets the recompiler first.
TEST_F(EeRec, AFullConstantsBufferResetsAtTheNextCompile) {
    for (u32 i = 0; i < EeRecConstBufferBytes / 8; ++i)
        eeRecGetConst64(i, 1);
    {
        CapturedConsole console;
        EXPECT_THROW(eeRecGetConst64(0xFFFF, 1), Exception::ExitCpuExecute);
        EXPECT_TRUE(console.Contains(L"EErec const buffer filled; Resetting..."));
    }
    Run(0x1000, {Addiu(1, 0, 1)}, 0x2000);
    EXPECT_EQ(eeRegs.GPR.r[1]._u32[0], 1u);
    EXPECT_LT(eeRecConstBytesUsed(), 0x100u) << "reset before the first block";
}

// The video-skip fix: a three-instruction sceMpegIsEnd body returns 1 at once with the game
// fix on, and runs as written with it off.
TEST_F(EeRec, SkipMpegPattern) {
    const std::vector<u32> body = {I(35, 4, 9, 0x40), R(8, 31, 0, 0), I(35, 9, 2, 0)};
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "fix on" : "fix off");
        EmuConfig.Gamefixes.SkipMPEGHack = fix;
        const u32 start = fix ? 0x3000 : 0x3100;
        machine.Load(start, body);
        machine.Write32(0x2000, Jump(J, 0x2000));
        machine.Write32(0x4040, 0x4800);
        machine.Write32(0x4800, 77);
        eeRegs.GPR.r[4]._u32[0] = 0x4000;
        eeRegs.GPR.r[31]._u32[0] = 0x2000;
        eeRegs.pc = start;
        RunTo(eeRecompilerInterface, 0x2000);
        EmuConfig.Gamefixes.SkipMPEGHack = false;
        EXPECT_EQ(eeRegs.pc, 0x2000u);
        EXPECT_EQ(eeRegs.GPR.r[2]._u32[0], fix ? 1u : 77u);
    }
}

// A reset asked for while code runs waits for the next compile, which then resets first;
// execution then stops at the next exit check.
TEST_F(EeRec, AResetRequestedWhileRunningWaitsForTheNextCompile) {
    static bool requested;
    requested = false;
    eeRecPreBlockProbe = [](u32 start) {
        if (start != 0x1000) return;
        eeRecRequestReset();
        requested = eeRecResetRequested() && !eeRecBlocks.blocks.empty();
    };
    EmuConfig.Cpu.Recompiler.PreBlockCheckEE = true;
    machine.Load(0x1800, {Jump(J, 0x2000), Nop()});
    Run(0x1000, {Jump(J, 0x1800), Nop()}, 0x2000);
    EmuConfig.Cpu.Recompiler.PreBlockCheckEE = false;
    eeRecPreBlockProbe = nullptr;
    EXPECT_TRUE(requested);
    EXPECT_FALSE(eeRecResetRequested());
    EXPECT_TRUE(eeRecResetDone());
    EXPECT_EQ(BlockAt(0x1000), nullptr) << "compiled before the reset";
    EXPECT_NE(BlockAt(0x1800), nullptr);
    EXPECT_THROW(eeRecCheckExit(), Exception::ExitCpuExecute);
}

// ---- what the recompiler does not compile ----

// A guest page without a block-pointer table (here virtual 0x40000000, mapped onto RAM):
// its code runs instruction by instruction, as on the interpreter, instead of through a
// pointer read from the host's lowest 64 KB.
TEST_F(EeRec, PagesWithoutATableRunThroughTheInterpreter) {
    VtlbVMap(0x40000000, 0, 0x10000);
    // J would keep the page's region bits: JR leaves it.
    machine.Load(0x100,
                 {Addiu(1, 0, 7), Addiu(1, 1, 1), Addiu(3, 0, 0x2000), R(8, 3, 0, 0), Nop()});
    machine.Write32(0x2000, Jump(J, 0x2000));
    eeRegs.pc = 0x40000100;
    RunTo(eeRecompilerInterface, 0x2000);
    EXPECT_EQ(eeRegs.pc, 0x2000u);
    EXPECT_EQ(eeRegs.GPR.r[1]._u32[0], 8u);
}

// Code whose physical page is not direct memory (virtual 0x00900000 reaches RAM through the
// map, physical 0x00900000 is no RAM of this machine) runs through the interpreter too:
// the compiler's own fetch would read wild host memory.
TEST_F(EeRec, CodeOutsideDirectMemoryRunsThroughTheInterpreter) {
    ASSERT_LT((s32)VtlbPhysMap[0x900], 0);
    VtlbVMap(0x00900000, 0, 0x10000);
    machine.Load(0x200, {Addiu(2, 0, 3), Addiu(2, 2, 4), Jump(J, 0x2000), Nop()});
    machine.Write32(0x2000, Jump(J, 0x2000));
    eeRegs.pc = 0x00900200;
    RunTo(eeRecompilerInterface, 0x2000);
    EXPECT_EQ(eeRegs.GPR.r[2]._u32[0], 7u);
    EXPECT_EQ(BlockAt(0x00900200), nullptr);
}

// A jump to an address that is not a word address raises the interpreter's address error.
TEST_F(EeRec, APcThatIsNotAWordAddressRaisesTheAddressError) {
    for (EeCpuInterface* cpu : {&eeInterpreterInterface, &eeRecompilerInterface}) {
        SCOPED_TRACE(cpu == &eeRecompilerInterface ? "recompiler" : "interpreter");
        machine.Load(0x1000, {Addiu(1, 0, 0x3002), R(8, 1, 0, 0), Nop()}); // JR r1
        EXPECT_THROW(RunTo(*cpu, 0x2000), R5900Exception::AddressError);
        eeCpu = &eeInterpreterInterface;
    }
}

// An error of a routine that generated code calls reaches eeRecExecute's caller as itself.
TEST_F(EeRec, AHelpersErrorReachesTheCaller) {
    machine.Load(0x1000, {Jump(J, 0x2000), Nop()});
    ElfEntry = 0x2000;
    eeGameStarted = false;
    eeSysServices.GameStartingHook = [] { throw Exception::RuntimeError().SetDiagMsg(L"hook"); };
    eeCpu = &eeRecompilerInterface;
    try {
        eeRecExecute();
        ADD_FAILURE() << "no error";
    } catch (const Exception::RuntimeError& ex) {
        EXPECT_EQ(ex.DiagMsg, L"hook");
    }
    eeCpu = &eeInterpreterInterface;
}

// ---- block ends, read through the index ----

TEST_F(EeRec, BlockEnds) {
    struct Case {
        const char* what;
        u32 start;
        std::vector<u32> words;
        u32 size; // of the block at start
        bool idle;
    } cases[] = {
        {"a counted loop at the start is one block",
         0x3000,
         {Addiu(8, 8, 1), I(5, 8, 9, 0xFFFE), Nop()},
         2,
         false},
        {"a polling loop is an idle loop", 0x3100, {I(35, 4, 8, 0), Beq(8, 0, -2), Nop()}, 2, true},
        {"a branch back into the block ends it at the target",
         0x3200,
         {Nop(), Nop(), Nop(), Beq(0, 0, -2), Nop()},
         2,
         false},
        {"straight code ends at the 4 KB page",
         0x3FF0,
         {Nop(), Nop(), Nop(), Nop(), Nop()},
         4,
         false},
        {"a JR ends the block after itself", 0x4100, {Nop(), R(8, 31, 0, 0), Nop()}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine.Load(c.start, c.words);
        eeRecompileBlock(c.start);
        const RecBlockRecord* b = BlockAt(c.start);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->x86size, c.size);
        EXPECT_EQ(eeRecState.idleLoop, c.idle);
        EXPECT_GT(b->codeSize, 0);
    }
}

// A branch run by the interpreter that is not taken runs its delay slot too: the block ends
// after the slot, as a compiled branch's does, so the next instruction starts a block (here
// the stop of the run).
TEST_F(EeRec, ABranchNotTakenEndsItsBlockAfterTheDelaySlot) {
    machine.Load(0x1000, {I(5, 0, 0, 5), Addiu(1, 0, 1)}); // BNE r0, r0: never taken
    machine.Write32(0x1008, Jump(J, 0x1008));
    RunTo(eeRecompilerInterface, 0x1008);
    EXPECT_EQ(eeRegs.pc, 0x1008u);
    EXPECT_EQ(eeRegs.GPR.r[1]._u32[0], 1u);
    ASSERT_NE(BlockAt(0x1000), nullptr);
    EXPECT_EQ(BlockAt(0x1004), nullptr) << "the delay slot is no block of its own";
}

// The 4096-byte code limit: every instruction here costs an interpreter call.
TEST_F(EeRec, ABlockIsCutAfterFourKilobytesOfCode) {
    std::vector<u32> words(400, R(33, 1, 2, 3)); // ADDU
    machine.Load(0x5000, words);
    eeRecompileBlock(0x5000);
    const RecBlockRecord* b = BlockAt(0x5000);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(b->x86size, 400);
    EXPECT_GT(b->codeSize, 0x1000);
    EXPECT_LT(b->codeSize, 0x1000 + 0x100);
}

// A block of at most 6 instructions that ends without a branch chains to the next with no
// event check; a longer one and an interpreter-ended one check.
TEST_F(EeRec, ShortBlocksChainWithoutAnEventCheck) {
    machine.Load(0x5FF0, {Nop(), Nop(), Nop(), Nop()});
    eeRecompileBlock(0x5FF0);
    const std::string shortEnd = CodeOf(0x5FF0);
    EXPECT_EQ(Count(shortEnd, "js "), 0u) << shortEnd;
    EXPECT_NE(shortEnd.find("mov ds:" + Hex(&eeRegs.pc) + ",0x6000; add ds:" + Hex(&eeRegs.cycle) +
                            ",0x9; jmp "),
              std::string::npos)
        << "4 NOPs of 18 eighths: " << shortEnd;

    machine.Load(0x6FE0, std::vector<u32>(8, Nop()));
    eeRecompileBlock(0x6FE0);
    const std::string longEnd = CodeOf(0x6FE0);
    EXPECT_EQ(Count(longEnd, "js "), 1u) << longEnd;
    EXPECT_EQ(Count(longEnd, "jmp "), 1u) << longEnd;
    EXPECT_LT(longEnd.find("js "), longEnd.find("jmp ")) << longEnd;

    machine.Load(0x7000, {R(8, 31, 0, 0), Nop()}); // JR ra through the interpreter
    eeRecompileBlock(0x7000);
    const std::string interpEnd = CodeOf(0x7000);
    const size_t js = interpEnd.rfind("; js ");
    EXPECT_NE(js, std::string::npos) << interpEnd;
    EXPECT_EQ(interpEnd.find("; jmp ", js), interpEnd.rfind("; jmp ")) << interpEnd;
}

// The two block ends of the event check. A counter equal to the next event cycle leaves
// a zero difference, so JS falls through to the event test. With WaitLoop an idle loop's
// end moves the counter to the next event at once.
TEST_F(EeRec, BranchTestForms) {
    const std::string cycle = Hex(&eeRegs.cycle), next = Hex(&eeNextEventCycle);
    const bool savedWaitLoop = EmuConfig.Speedhacks.WaitLoop;
    struct Case {
        const char* what;
        bool waitLoop, idle;
        std::string text; // up to the final jump
    } cases[] = {
        {"the common end", false, true,
         "mov eax,ds:" + cycle + "; add eax,0x1; mov ds:" + cycle + ",eax; sub eax,ds:" + next +
             "; js "},
        {"an idle loop", true, true,
         "mov eax,ds:" + next + "; add ds:" + cycle + ",0x1; cmp eax,ds:" + cycle +
             "; cmovs eax,ds:" + cycle + "; mov ds:" + cycle + ",eax; jmp "},
        {"WaitLoop on, no idle loop", true, false,
         "mov eax,ds:" + cycle + "; add eax,0x1; mov ds:" + cycle + ",eax; sub eax,ds:" + next +
             "; js "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmuConfig.Speedhacks.WaitLoop = c.waitLoop;
        eeRecState.idleLoop = c.idle;
        eeRecState.branchTarget = 0x1000;
        eeRecState.cycles = 0;
        u8 code[64];
        u8* const before = CodeWritePtr;
        CodeWritePtr = code;
        eeRecBranchTest(0x1000);
        const std::string text = Text(code, CodeWritePtr);
        CodeWritePtr = before;
        eeRecBlocks.Reset(); // the link into this buffer
        EXPECT_EQ(text.find(c.text), 0u) << text;
        EXPECT_EQ(Count(text, "jmp "), 1u) << text;
    }
    EmuConfig.Speedhacks.WaitLoop = savedWaitLoop;
}

TEST(EeRecCycles, Scaling) {
    struct Case {
        u32 n, rate, scaled;
    } cases[] = {{40, 2, 5},   {41, 2, 8},  {81, 2, 22},  {169, 2, 36}, {7, 0, 0},
                 {168, 1, 36}, {80, 1, 12}, {400, 0, 50}, {41, 3, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(eeScaleCycles(c.n, c.rate), c.scaled) << c.n << " at rate " << c.rate;
}

// A NOP costs 9 cycle eighths, doubled unless Config bit 18 is set, and emits nothing.
TEST_F(EeRec, NopsCostCyclesAndNoCode) {
    for (const u32 config : {0u, 1u << 18}) {
        SCOPED_TRACE(config);
        eeRegs.CP0.n.Config = config;
        const u32 start = config ? 0x9FDC : 0x8FDC; // 9 words before a page end
        eeRecompileBlock(start);
        EXPECT_EQ(eeRecState.cycles, 9 * 9 * (config ? 1u : 2u));
        const std::string code = CodeOf(start);
        EXPECT_EQ(code.find("mov ds:" + Hex(&eeRegs.pc)), 0u) << "no code before the end: " << code;
    }
}

// With 3DNow! the MMX exit before a call is FEMMS, else EMMS.
TEST_F(EeRec, MmxExitFollowsTheHost) {
    for (const bool amd : {false, true}) {
        const HostCpuInfo saved = HostCpu;
        HostCpu.Features2.has3DNow = amd;
        ResetCaches();
        u8 code[16];
        u8* const before = CodeWritePtr;
        CodeWritePtr = code;
        hostMmxUsed = 1;
        eeFlushBeforeCall(EeFlush::BlockEnd);
        EXPECT_EQ(Text(code, CodeWritePtr), amd ? "femms" : "emms");
        CodeWritePtr = before;
        HostCpu = saved;
    }
}

// The PC, the instruction word and the branch-delay bit are stored once per instruction.
TEST_F(EeRec, FlushStoresPcAndWordOncePerInstruction) {
    u8 code[128];
    u8* const before = CodeWritePtr;
    CodeWritePtr = code;
    ResetCaches();
    eeRecState.pc = 0x1234;
    eeRecState.pcStored = eeRecState.codeStored = eeRecState.bdSet = false;
    eeRecState.inDelaySlot = true;
    eeRegs.code = 0xABCD;
    eeConstRegs.isConst = eeConstRegs.stored = 1;
    eeFlushBeforeCall(EeFlush::Interp);
    eeFlushBeforeCall(EeFlush::Interp);
    const std::string text = Text(code, CodeWritePtr);
    CodeWritePtr = before;
    eeRecState.inDelaySlot = false;
    EXPECT_EQ(text, "mov ds:" + Hex(&eeRegs.pc) + ",0x1234; mov ds:" + Hex(&eeRegs.code) +
                        ",0xabcd; or ds:" + Hex(&eeRegs.CP0.n.Cause) + ",0x80000000");
}

} // namespace
