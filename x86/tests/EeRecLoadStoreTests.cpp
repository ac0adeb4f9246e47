// The EE recompiler's loads and stores on a page that handlers serve.

#include "EeRecTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace EeRecTest;
using namespace EeAsm;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

const u32 Base = 0x10000;
const u32 DevicePhys = 0x1E000000, DeviceVirt = 0x01000000;

// What the handlers saw: calls by kind and a checksum of the written data and addresses.
struct Device {
    u32 reads, writes;
    u64 written;
};
Device s_device;

u32 Pattern(u32 addr) {
    return addr * 0x9E3779B9u ^ 0x80008080u;
}
mem8_t __fastcall R8(u32 a) {
    ++s_device.reads;
    return (mem8_t)Pattern(a);
}
mem16_t __fastcall R16(u32 a) {
    ++s_device.reads;
    return (mem16_t)Pattern(a);
}
mem32_t __fastcall R32(u32 a) {
    ++s_device.reads;
    return Pattern(a);
}
void __fastcall R64(u32 a, mem64_t* d) {
    ++s_device.reads;
    *d = ((u64)Pattern(a + 4) << 32) | Pattern(a);
}
void __fastcall R128(u32 a, mem128_t* d) {
    ++s_device.reads;
    u32 w[4] = {Pattern(a), Pattern(a + 4), Pattern(a + 8), Pattern(a + 12)};
    std::memcpy(d, w, 16);
}
void Note(u32 a, u64 v) {
    ++s_device.writes;
    s_device.written = s_device.written * 31 + a + v;
}
void __fastcall W8(u32 a, mem8_t v) {
    Note(a, v);
}
void __fastcall W16(u32 a, mem16_t v) {
    Note(a, v);
}
void __fastcall W32(u32 a, mem32_t v) {
    Note(a, v);
}
void __fastcall W64(u32 a, const mem64_t* v) {
    Note(a, *v);
}
void __fastcall W128(u32 a, const mem128_t* v) {
    u64 w[2];
    std::memcpy(w, v, 16);
    Note(a, w[0] ^ (w[1] * 3));
}

// Every size of load and store on the device's page with base register b.
void Accesses(std::vector<u32>& w, u32 b) {
    w.push_back(I(35, b, 1, 0));    // LW r1
    w.push_back(I(32, b, 0, 4));    // LB r0: the read still happens
    w.push_back(I(35, b, 0, 8));    // LW r0
    w.push_back(I(36, b, 2, 9));    // LBU r2
    w.push_back(I(33, b, 3, 2));    // LH r3
    w.push_back(I(37, b, 9, 6));    // LHU r9
    w.push_back(I(39, b, 10, 12));  // LWU r10
    w.push_back(I(55, b, 4, 0x18)); // LD r4
    w.push_back(I(30, b, 5, 0x24)); // LQ r5 (the aligned quadword at 0x20)
    w.push_back(I(55, b, 0, 0x28)); // LD r0
    w.push_back(I(43, b, 1, 0x10)); // SW r1
    w.push_back(I(40, b, 2, 0x11)); // SB r2
    w.push_back(I(41, b, 3, 0x12)); // SH r3
    w.push_back(I(31, b, 5, 0x3C)); // SQ r5
    w.push_back(I(63, b, 4, 0x40)); // SD r4
    w.push_back(I(63, b, 0, 0x48)); // SD r0
    w.push_back(I(49, b, 2, 0x50)); // LWC1 f2
    w.push_back(I(57, b, 2, 0x54)); // SWC1 f2
    w.push_back(I(54, b, 1, 0x64)); // LQC2 vf1 (the aligned quadword at 0x60)
    w.push_back(I(54, b, 0, 0x70)); // LQC2 vf0: read, VF0 kept
    w.push_back(I(62, b, 1, 0x84)); // SQC2 vf1
}

// Constant base (LUI) and run-time base (loaded from memory): registers, FPU and VU0
// registers and the handlers' calls and data against the interpreter.
TEST(EeRecLoadStore, EveryAccessOnAHandlerPageAgainstTheInterpreter) {
    EeTestMachine machine;
    const VtlbHandler device =
        VtlbRegisterNewHandler(R8, R16, R32, R64, R128, W8, W16, W32, W64, W128);
    std::vector<u32> words = {I(15, 0, 7, DeviceVirt >> 16)};
    Accesses(words, 7);
    words.push_back(I(43, 0, 7, 0x100)); // SW r7, 0x100(r0)
    words.push_back(I(35, 0, 6, 0x100)); // LW r6: known only at run time
    Accesses(words, 6);
    const u32 stop = Base + 4 * (u32)(words.size() + 2);
    words.push_back(Jump(2, stop));
    words.push_back(Nop());

    struct Result {
        EeState state;
        VuVectorReg vf[2];
        Device device;
    };
    auto run = [&](EeCpuInterface& cpu) {
        machine.Reset();
        VtlbMapHandler(device, DevicePhys, VtlbPageSize);
        VtlbVMap(DeviceVirt, DevicePhys, VtlbPageSize);
        machine.Load(Base, words);
        eeRegs.CP0.n.Status = 0x70000000;
        for (u32 r = 1; r < 32; ++r)
            for (u32 k = 0; k < 4; ++k)
                eeRegs.GPR.r[r]._u32[k] = 0xA5A50000 + 16 * r + k;
        vuRegs[0].VF[0].UL[0] = vuRegs[0].VF[0].UL[1] = vuRegs[0].VF[0].UL[2] = 0;
        vuRegs[0].VF[0].UL[3] = 0x3F800000;
        s_device = {};
        RunTo(cpu, stop);
        EXPECT_EQ(stop, eeRegs.pc);
        Result out{EeState::Take(machine.Ram(), EeTestMachine::RamSize),
                   {vuRegs[0].VF[0], vuRegs[0].VF[1]},
                   s_device};
        return out;
    };
    const Result interp = run(eeInterpreterInterface);
    Result rec = [&] {
        RecScope scope;
        return run(eeRecompilerInterface);
    }();
    rec.state.regs.cycle = interp.state.regs.cycle;
    ExpectSameState(interp.state, rec.state);
    EXPECT_EQ(0, std::memcmp(interp.vf, rec.vf, sizeof(rec.vf))) << "VF0 and VF1";
    EXPECT_EQ(0x3F800000u, rec.vf[0].UL[3]) << "VF0 kept";
    EXPECT_EQ(2 * 13u, interp.device.reads);
    EXPECT_EQ(interp.device.reads, rec.device.reads) << "handler reads";
    EXPECT_EQ(interp.device.writes, rec.device.writes) << "handler writes";
    EXPECT_EQ(interp.device.written, rec.device.written) << "written data";
}

} // namespace
