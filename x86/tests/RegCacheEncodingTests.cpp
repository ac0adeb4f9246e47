// The caches' instruction sequences where the exact instructions matter, as the host's
// disassembler reads them.

#include "RegCacheTestSupport.h"

#include "EmitterTestSupport.h"

using EmitterTest::Bytes;
using EmitterTest::OracleCase;

namespace {

// Gathers named cases, each pairing the bytes a cache call emits with the assembly text expected
// for them. The comparison is left to one call at the end of the test.
class RegCacheEncoding : public RegCacheTest {
protected:
    std::vector<OracleCase> cases;

    // Resets the caches, runs setup (its code is not looked at), then records what body emits.
    void Case(const std::string& name, const std::function<void()>& setup,
              const std::function<void()>& body, const std::string& expected) {
        // Run again for each case so that slots are handed out from the start, which is what lets
        // the expected text name fixed registers such as xmm0, mm0 and ecx.
        SetUp();
        setup();
        cases.push_back({name, EmitterTest::Emit(body), expected, false, ""});
    }
};

TEST_F(RegCacheEncoding, SequencesAsTheHostDisassemblerReadsThem) {
    void* vf5 = &vuRegs[0].VF[5];
    void* gpr3 = &eeRegs.GPR.r[3];
    void* gpr4 = &eeRegs.GPR.r[4];
    void* gpr9 = &eeRegs.GPR.r[9];
    const auto writtenVfXyz = [] {
        hostXmmSlots[0] = HostXmmSlot{
            1, 5, HostXmmVf, HostMode::Read | HostMode::Write | HostMode::VuXYZ, 0, 0, 1};
    };

    // With no scratch register, x and y go out first, then shuffle 0xc6 swaps x and z so that
    // movss can store z at offset 8. The second shuffle swaps them back, leaving the register as
    // it was. W in memory is not written.
    Case(
        "VF x, y, z with no empty slot",
        [&] {
            writtenVfXyz();
            for (int s = 1; s < 8; ++s)
                hostXmmSlots[s] = HostXmmSlot{1, 0, HostXmmTemp, 0, 1, 0, 1};
        },
        [] { hostXmmFree(0); },
        "movlps QWORD PTR " + Abs(vf5) + ",xmm0; shufps xmm0,xmm0,0xc6; movss DWORD PTR " +
            Abs(vf5, 8) + ",xmm0; shufps xmm0,xmm0,0xc6");
    // An empty slot lends xmm1: movhlps copies z into its low lane, so xmm0 needs no shuffling.
    Case(
        "VF x, y, z with slot 1 empty", writtenVfXyz, [] { hostXmmFree(0); },
        "movhlps xmm1,xmm0; movlps QWORD PTR " + Abs(vf5) + ",xmm0; movss DWORD PTR " +
            Abs(vf5, 8) + ",xmm1");
    Case(
        "VF x, y",
        [] {
            hostXmmSlots[0] = HostXmmSlot{
                1, 5, HostXmmVf, HostMode::Read | HostMode::Write | HostMode::VuXY, 0, 0, 1};
        },
        [] { hostXmmFree(0); }, "movlps QWORD PTR " + Abs(vf5) + ",xmm0");
    // An empty expected text means that no instruction may be emitted: with 2 as the last argument
    // the written value is discarded, while the next case passes 0 and gets the store.
    Case(
        "FPU register dropped", [] { hostXmmAllocFpr(-1, 2, HostMode::Write); },
        [] { hostXmmSyncFpr(2, 2); }, "");
    Case(
        "FPU register written back", [] { hostXmmAllocFpr(-1, 2, HostMode::Write); },
        [] { hostXmmSyncFpr(2, 0); }, "movss DWORD PTR " + Abs(&fpuRegs.fpr[2]) + ",xmm0");
    Case(
        "GPR 0 read", [] {}, [] { hostXmmAllocGpr(0, HostMode::Read); }, "pxor xmm0,xmm0");
    // The constant exists only in the constant table, so it is flushed to memory as two halves, 7
    // and then 5, before the load. Loading first would pick up a stale low half.
    Case(
        "GPR with a pending constant",
        [] {
            eeConstRegs.isConst = 1u << 3;
            eeConstRegs.values[3].UD[0] = 0x0000000500000007ull;
        },
        [] { hostXmmAllocGpr(3, HostMode::Read); },
        "mov DWORD PTR " + Abs(gpr3) + ",0x7; mov DWORD PTR " + Abs(gpr3, 4) +
            ",0x5; movaps xmm0,XMMWORD PTR " + Abs(gpr3));
    // MMX holds just the low 64 bits, and the upper 64 are still in memory. The low half is copied
    // into both halves of xmm0, then punpckhqdq keeps one copy below and takes memory's upper half
    // above. The written mm0 is also stored back.
    Case(
        "GPR from MMX", [] { hostMmxAlloc(4, HostMode::Read | HostMode::Write); },
        [] { hostXmmAllocGpr(4, HostMode::Read); },
        "movq2dq xmm0,mm0; punpcklqdq xmm0,xmm0; punpckhqdq xmm0,XMMWORD PTR " + Abs(gpr4) +
            "; movq QWORD PTR " + Abs(gpr4) + ",mm0");
    // MMX has no room for the upper 64 bits, so they are saved at offset 8 before the low half
    // moves across directly.
    Case(
        "GPR from XMM into MMX", [] { hostXmmAllocGpr(4, HostMode::Read); },
        [] { hostMmxAlloc(4, HostMode::Read); },
        "movhps QWORD PTR " + Abs(gpr4, 8) + ",xmm0; movdq2q mm0,xmm0");
    // Mode 0 marks the slot as holding nothing loaded, so the check has to emit the load. A VF
    // slot uses movlps, where the GPR slot in the next case uses movq.
    Case(
        "low 64 bits of a single-precision slot",
        [] {
            hostXmmAllocVf(-1, 5, 0);
            hostXmmSlots[0].mode = 0;
        },
        [] { hostXmmCheck(5, HostXmmVf, HostMode::Half); }, "movlps xmm0,QWORD PTR " + Abs(vf5));
    Case(
        "low 64 bits of a GPR slot", [] { hostXmmAllocGpr(9, 0); },
        [] { hostXmmCheck(9, HostXmmGpr, HostMode::Half); }, "movq xmm0,QWORD PTR " + Abs(gpr9));
    // The value goes to the low word and its sign, an arithmetic shift by 31, to the word above:
    // 0x80000000 gives 0xFFFFFFFF there. The copy in xmm1 keeps the value while xmm0 is shifted.
    Case(
        "XMM sign-extended store with a free slot", [] { hostXmmAllocGpr(7, HostMode::Read); },
        [&] { hostXmmStoreSignExtended(ptr[gpr9], 0); },
        "movaps xmm1,xmm0; psrad xmm0,0x1f; movd DWORD PTR " + Abs(gpr9) +
            ",xmm1; movd DWORD PTR " + Abs(gpr9, 4) + ",xmm0");
    // Without a spare register the word is stored twice and the upper copy is shifted in memory,
    // so xmm0 keeps its value.
    Case(
        "XMM sign-extended store with none",
        [] {
            hostXmmAllocGpr(7, HostMode::Read);
            for (int s = 1; s < 8; ++s)
                hostXmmSlots[s] = HostXmmSlot{1, 0, HostXmmTemp, 0, 1, 0, 1};
        },
        [&] { hostXmmStoreSignExtended(ptr[gpr9], 0); },
        "movd DWORD PTR " + Abs(gpr9) + ",xmm0; movd DWORD PTR " + Abs(gpr9, 4) +
            ",xmm0; sar DWORD PTR " + Abs(gpr9, 4) + ",0x1f");

    Case(
        "MMX register 0", [] {}, [] { hostMmxAlloc(0, HostMode::Read); }, "pxor mm0,mm0");
    // FPU registers share the MMX cache's numbering, offset by HostMmxFprBase, and are stored as
    // 32 bits, unlike the 64-bit LO below.
    Case(
        "MMX FPU register written", [] { hostMmxAlloc(HostMmxFprBase + 6, HostMode::Write); },
        [] { hostMmxFree(0); }, "movd DWORD PTR " + Abs(&fpuRegs.fpr[6]) + ",mm0");
    Case(
        "MMX LO written", [] { hostMmxAlloc(HostMmxLo, HostMode::Write); }, [] { hostMmxFree(0); },
        "movq QWORD PTR " + Abs(&eeRegs.LO) + ",mm0");
    Case(
        "MMX HI read", [] {}, [] { hostMmxAlloc(HostMmxHi, HostMode::Read); },
        "movq mm0,QWORD PTR " + Abs(&eeRegs.HI));
    // Half means 32 bits here, but 64 bits in the XMM cases above.
    Case(
        "MMX 32-bit access of a GPR", [] {}, [] { hostMmxAlloc(5, HostMode::Half); },
        "movd mm0," + std::string("DWORD PTR ") + Abs(&eeRegs.GPR.r[5]));
    // The low word must be stored before the shift, which overwrites mm0 with the sign.
    Case(
        "MMX sign-extended store", [] { hostMmxAlloc(HostMmxTemp, 0); },
        [] { hostMmxStoreSignExtended(9, 0); },
        "movd DWORD PTR " + Abs(gpr9) + ",mm0; psrad mm0,0x1f; movd DWORD PTR " + Abs(gpr9, 4) +
            ",mm0");

    Case(
        "VI 3 read", [] {}, [] { hostGprAlloc(-1, HostGprVi, 3, HostMode::Read); },
        "movzx ecx,WORD PTR " + Abs(&vuRegs[0].VI[3]));
    // VI 3 is stored as 16 bits, whereas VI 20 below takes a 32-bit store, with HostGprVu1
    // selecting the second VU's registers.
    Case(
        "VI 3 written back", [] { hostGprAlloc(-1, HostGprVi, 3, HostMode::Write); },
        [] { hostGprFree(1); }, "mov WORD PTR " + Abs(&vuRegs[0].VI[3]) + ",cx");
    Case(
        "VI 0 read", [] {}, [] { hostGprAlloc(-1, HostGprVi, 0, HostMode::Read); }, "xor ecx,ecx");
    Case(
        "VI 20 written back", [] { hostGprAlloc(-1, HostGprVi | HostGprVu1, 20, HostMode::Write); },
        [] { hostGprFree(1); }, "mov DWORD PTR " + Abs(&vuRegs[1].VI[20]) + ",ecx");

    EmitterTest::CheckAgainstOracles(cases);
    // The 16-bit store carries the operand-size prefix.
    const OracleCase& store16 = cases[cases.size() - 3];
    // The index counts back from the end to "VI 3 written back", so a case added after that one
    // needs the offset changed. Stopping on empty code keeps the next line from reading a missing
    // byte.
    ASSERT_FALSE(store16.Code.empty());
    EXPECT_EQ(0x66, store16.Code[0]);
}

} // namespace
