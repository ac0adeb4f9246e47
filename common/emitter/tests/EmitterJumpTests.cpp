// Jumps, fixups, the auto-sized jump scope, calls, and C++ errors crossing generated code.

#include "EmitterTestSupport.h"
#include "EmitterExecSupport.h"

#include "CapturedConsole.h"

using namespace EmitterTest;

namespace {

void Nops(int n) {
    for (int i = 0; i < n; ++i)
        xWrite8(0x90);
}

} // namespace

TEST(EmitterJump, ForwardJumpsAndRel32Placeholders) {
    u8 buf[512];
    CodeWritePtr = buf;
    xForwardJump je(1, xcc_E);
    EXPECT_EQ(buf + 2, je.GetBase());
    EXPECT_EQ(0x74, buf[0]);
    Nops(10);
    je.SetTarget();
    EXPECT_EQ(0x0A, buf[1]);

    CodeWritePtr = buf;
    xForwardJump jmp(4);
    EXPECT_EQ(buf + 5, jmp.GetBase());
    Nops(300);
    jmp.SetTarget();
    EXPECT_EQ("e9 2c 01 00 00 ", Hex(Bytes(buf, buf + 5)));

    CodeWritePtr = buf;
    xForwardJump jg(4, xcc_G);
    EXPECT_EQ(buf + 6, jg.GetBase());
    jg.SetTarget();
    EXPECT_EQ("0f 8f 00 00 00 00 ", Hex(Bytes(buf, buf + 6)));

    CodeWritePtr = buf;
    s32* disp = xJeRel32(0);
    EXPECT_EQ((void*)(buf + 2), (void*)disp);
    EXPECT_EQ("0f 84 00 00 00 00 ", Hex(Bytes(buf, CodeWritePtr)));
    CodeWritePtr = buf;
    xJneRel32(-6);
    EXPECT_EQ("0f 85 fa ff ff ff ", Hex(Bytes(buf, CodeWritePtr)));
}

// A short jump that cannot reach its target fails the block instead of jumping into the
// middle of an instruction.
TEST(EmitterJump, OutOfRangeShortJumpsFailTheBlock) {
    u8 buf[512];
    {
        CapturedConsole console;
        CodeWritePtr = buf;
        xWrite8(0x74);
        xWrite8(0);
        Nops(127);
        xFixupJump8(buf + 1);
        EXPECT_EQ(0x7F, buf[1]);
        EXPECT_TRUE(console.Text().empty());
    }
    {
        CapturedConsole console;
        CodeWritePtr = buf;
        xWrite8(0x74);
        xWrite8(0);
        Nops(128);
        EXPECT_THROW(xFixupJump8(buf + 1), Exception::JumpOutOfRange);
        EXPECT_TRUE(console.Has(L"j8 greater than 0x7f!!"));
        EXPECT_EQ(0, buf[1]);
    }
    CodeWritePtr = buf;
    xForwardJump shortJump(1, xcc_NE);
    Nops(127);
    EXPECT_NO_THROW(shortJump.SetTarget());
    Nops(1);
    EXPECT_THROW(shortJump.SetTarget(), Exception::JumpOutOfRange);
    // The error is one of the system's runtime errors.
    try {
        shortJump.SetTarget();
    } catch (Exception::RuntimeError& err) {
        EXPECT_FALSE(err.DiagMsg.IsEmpty());
    }
}

TEST(EmitterJump, AutoSizedJumpClosesTheGapWhenTheShortFormFits) {
    u8 buf[512];
    auto body = [](int n) {
        for (int i = 0; i < n; ++i)
            xWrite8((u8)(i + 1));
    };
    CodeWritePtr = buf;
    u8* before;
    {
        xAutoSizedJump scope(xcc_NE);
        body(20);
        before = CodeWritePtr;
    }
    EXPECT_EQ(before - 4, CodeWritePtr);
    EXPECT_EQ(22, CodeWritePtr - buf);
    EXPECT_EQ(0x75, buf[0]);
    EXPECT_EQ(0x14, buf[1]);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(i + 1, buf[2 + i]);

    CodeWritePtr = buf;
    {
        xAutoSizedJump scope(xcc_NE);
        body(200);
        before = CodeWritePtr;
    }
    EXPECT_EQ(before, CodeWritePtr);
    EXPECT_EQ("0f 85 c8 00 00 00 01 02 ", Hex(Bytes(buf, buf + 8)));

    CodeWritePtr = buf;
    {
        xAutoSizedJump scope;
        body(3);
        before = CodeWritePtr;
    }
    EXPECT_EQ(before - 3, CodeWritePtr);
    EXPECT_EQ("eb 03 01 02 03 ", Hex(Bytes(buf, CodeWritePtr)));
}

TEST(EmitterJump, RegisterAndMemoryJumpsAndCalls) {
    std::vector<OracleCase> cases;
    for (int r = 0; r < 8; ++r) {
        std::string name = xRegisterNames[16 + r];
        cases.push_back(
            {"jmp " + name, Emit([&] { xJmpReg(xRegister32(r)); }), "jmp " + name, true, ""});
    }
    cases.push_back({"call mem", Emit([] { xCallOrJmpMem(xCALL, ptr32[eax + 8]); }),
                     "call DWORD PTR [eax+0x8]", true, ""});
    cases.push_back({"jmp mem", Emit([] { xCallOrJmpMem(xJMP, ptr32[esp]); }),
                     "jmp DWORD PTR [esp]", true, ""});
    cases.push_back({"jmp table", Emit([] { xCallOrJmpMem(xJMP, ptr32[ecx * 4 + 0x1000]); }),
                     "jmp DWORD PTR [ecx*4+0x1000]", true, ""});
    CheckAgainstOracles(cases);
}

// Compare and branch, both ways, for bodies and loops across the short/long boundary.
TEST(EmitterJump, EmittedBranchesRunBothWaysAcrossTheShortLongBoundary) {
    ExecBuffer exec;
    typedef u32 (*CmpFn)(u32, u32);
    for (int skipped : {5, 100, 126, 127, 128, 129, 300}) {
        // eax = 1; if (a != b) { eax = 2 } with the jump over the body sized afterwards.
        CmpFn autoSized = exec.Build<CmpFn>([&] {
            xMovMemToReg(ecx, ptr32[esp + 4]);
            xMovMemToReg(edx, ptr32[esp + 8]);
            xMovRegImm(eax, 1);
            xCmpRegReg(ecx, edx);
            {
                xAutoSizedJump skip(xcc_E);
                Nops(skipped - 5);
                xMovRegImm(eax, 2);
            }
            xRet();
        });
        EXPECT_EQ(1u, autoSized(7, 7)) << skipped;
        EXPECT_EQ(2u, autoSized(7, 8)) << skipped;

        // The same with a long forward jump, and with a backward loop of that length.
        CmpFn forward = exec.Build<CmpFn>([&] {
            xMovMemToReg(ecx, ptr32[esp + 4]);
            xMovMemToReg(edx, ptr32[esp + 8]);
            xMovRegImm(eax, 1);
            xCmpRegReg(ecx, edx);
            xForwardJump skip(skipped > 127 ? 4 : 1, xcc_B);
            Nops(skipped - 5);
            xMovRegImm(eax, 2);
            skip.SetTarget();
            xRet();
        });
        EXPECT_EQ(1u, forward(3, 9)) << skipped;
        EXPECT_EQ(2u, forward(9, 3)) << skipped;

        CmpFn loop = exec.Build<CmpFn>([&] {
            xMovMemToReg(ecx, ptr32[esp + 4]);
            xMovRegImm(eax, 0);
            u8* top = CodeWritePtr;
            xIncDecReg(xINC, eax);
            Nops(skipped);
            xCmpRegReg(eax, ecx);
            xJccTo(xcc_L, top);
            xRet();
        });
        EXPECT_EQ(5u, loop(5, 0)) << skipped;
        EXPECT_EQ(1u, loop(1, 0)) << skipped;
    }
    // A call to a C++ function and an unconditional jump to code written earlier.
    static u32 s_called = 0;
    void (*mark)() = [] { ++s_called; };
    void (*tail)() = exec.Build<void (*)()>([] { xRet(); });
    void (*fn)() = exec.Build<void (*)()>([&] {
        xCallRel32((const void*)mark);
        xJmpTo((const void*)tail);
    });
    fn();
    EXPECT_EQ(1u, s_called);
}

namespace {
u32 s_helperCalls = 0;
bool s_alignedInHelper = false;

void ThrowingHelper(u32 code) {
    ++s_helperCalls;
    alignas(16) volatile float probe[4] = {0, 0, 0, 0};
    s_alignedInHelper = ((uptr)probe & 15) == 0;
    if (code != 0) throw Exception::JumpOutOfRange(wxString::Format(L"helper error %u", code));
}

u32 __fastcall FastHelper(u32 a, u32 b) {
    return a * 10 + b;
}

u32 s_fastResult = 0;

// Generated code: save callee-saved registers, clobber them, misalign the stack by one push,
// call the guarded helper with arg, and return.
void (*BuildCaller(ExecBuffer& exec, u32 arg))() {
    return exec.Build<void (*)()>([arg] {
        EmitSavingCalleeRegs([arg] {
            xMovRegImm(ebx, 0x0BAD0001);
            xMovRegImm(esi, 0x0BAD0002);
            xMovRegImm(edi, 0x0BAD0003);
            xMovRegImm(ebp, 0x0BAD0004);
            xMovRegImm(ecx, 4);
            xMovRegImm(edx, 2);
            xCallRel32((const void*)&xGuardedFastcall<&FastHelper>::Call);
            xMovRegToMem(ptr32[&s_fastResult], eax);
            xPushReg(eax); // leaves ESP off 16-byte alignment at the next call
            xMovRegImm(eax, (s32)arg);
            xPushReg(eax);
            xCallRel32((const void*)&xGuardedCall<&ThrowingHelper>::Call);
            xAluRegImm(xADD, esp, 8);
        });
    });
}
} // namespace

TEST(EmitterJump, CppErrorsCrossGeneratedCodeAndAreCaughtOutside) {
    ExecBuffer exec;
    s_helperCalls = 0;
    xEnterGeneratedCode(BuildCaller(exec, 0));
    EXPECT_EQ(1u, s_helperCalls);
    EXPECT_EQ(42u, s_fastResult);
    EXPECT_TRUE(s_alignedInHelper);

    volatile int reachedAfter = 0;
    try {
        xEnterGeneratedCode(BuildCaller(exec, 7));
        reachedAfter = 1;
    } catch (Exception::JumpOutOfRange& err) {
        EXPECT_EQ(wxString(L"helper error 7"), err.DiagMsg);
    }
    EXPECT_EQ(0, reachedAfter);
    EXPECT_EQ(2u, s_helperCalls);
    EXPECT_EQ(nullptr, xGetGeneratedCodeEntry());

    // Outside generated code a guarded helper lets the error pass as usual.
    EXPECT_THROW(xGuardedCall<&ThrowingHelper>::Call(1), Exception::JumpOutOfRange);
}

TEST(EmitterJump, CodeBufferOverrunFaultsInDebugBuilds) {
    if (!xCodeBuffer::HasGuardPage()) GTEST_SKIP() << "the guard page exists in debug builds only";
    xCodeBuffer buffer(4096);
    EXPECT_DEATH(
        {
            CodeWritePtr = buffer.GetPtr() + 4095;
            xWrite8(0xC3);
            xWrite8(0xC3);
        },
        "");
}

// Jumps to known targets take the short form exactly while the displacement fits a byte;
// objdump shows each target as an offset in the batch image.
TEST(EmitterJump, JumpsToKnownTargetsMatchTheDisassembler) {
    static const char* const names[16] = {"jo", "jno", "jb", "jae", "je", "jne", "jbe", "ja",
                                          "js", "jns", "jp", "jnp", "jl", "jge", "jle", "jg"};
    std::vector<OracleCase> cases;
    u32 offset = 0;
    auto add = [&](const std::string& mnemonic, s32 delta,
                   const std::function<void(const void*)>& emit, size_t expectedLength) {
        static u8 scratch[64];
        CodeWritePtr = scratch;
        emit(scratch + delta);
        Bytes code(scratch, CodeWritePtr);
        EXPECT_EQ(expectedLength, code.size()) << mnemonic << " " << delta;
        cases.push_back({mnemonic, code, mnemonic + " " + HexImm(offset + delta), false, ""});
        offset += (u32)code.size();
    };
    // From the jump's start: the short form reaches -126..+129, the long form beyond.
    for (s32 delta : {-126, -127, 129, 130, 0x1000}) {
        bool fits = delta >= -126 && delta <= 129;
        for (int cc = 0; cc < 16; ++cc)
            add(
                names[cc], delta, [cc](const void* t) { xJccTo((xCondition)cc, t); }, fits ? 2 : 6);
        add(
            "jmp", delta, [](const void* t) { xJmpTo(t); }, fits ? 2 : 5);
    }
    add(
        "call", 0x1000, [](const void* t) { xCallRel32(t); }, 5);
    CheckAgainstOracles(cases);
}
