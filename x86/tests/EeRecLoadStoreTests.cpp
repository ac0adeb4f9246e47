// The EE recompiler's loads and stores on a page that handlers serve.

#include "EeRecProgramGen.h"
#include "EeRecTestSupport.h"
#include "R5900Exceptions.h"
#include "VuRegs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace EeRecTest;
using namespace EeAsm;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new MemoryEnvironment);

const u32 Base = 0x10000;
using EeRecGen::DeviceVirt;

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
    const VtlbHandler device = EeRecGen::RegisterDevice();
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
        EeRecGen::DeviceLog device;
    };
    auto run = [&](EeCpuInterface& cpu) {
        machine.Reset();
        EeRecGen::MapDevice(device);
        machine.Load(Base, words);
        eeRegs.CP0.n.Status = 0x70000000;
        for (u32 r = 1; r < 32; ++r)
            for (u32 k = 0; k < 4; ++k)
                eeRegs.GPR.r[r]._u32[k] = 0xA5A50000 + 16 * r + k;
        vuRegs[0].VF[0].UL[0] = vuRegs[0].VF[0].UL[1] = vuRegs[0].VF[0].UL[2] = 0;
        vuRegs[0].VF[0].UL[3] = 0x3F800000;
        EeRecGen::deviceLog = {};
        RunTo(cpu, stop);
        EXPECT_EQ(stop, eeRegs.pc);
        Result out{EeState::Take(machine.Ram(), EeTestMachine::RamSize),
                   {vuRegs[0].VF[0], vuRegs[0].VF[1]},
                   EeRecGen::deviceLog};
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

// ---- accesses on RAM ----

const u32 DataAddr = 0x20000, PointerAddr = 0x100;

u8 DataByte(u32 i) {
    return (u8)(0x11 + 0x2B * i);
}

// One program on either CPU from the same start: the data area filled with DataByte,
// r8 its address (a constant from LUI, or loaded so that it is known only at run time),
// r5 = rt's start value (a LUI/ORI constant), VF1 a known quadword.
struct RamRun {
    EeState state;
    VuVectorReg vf1;
    bool addressError;
};

const u64 RtStart = 0xFFFFFFFF89ABCDEFull; // LUI 0x89AB; ORI 0xCDEF

RamRun RunOnRam(EeTestMachine& machine, EeCpuInterface& cpu, const std::vector<u32>& body,
                bool runTimeBase) {
    std::vector<u32> words;
    if (runTimeBase) {
        words.push_back(I(35, 0, 8, PointerAddr)); // LW r8, PointerAddr(r0)
    } else {
        words.push_back(I(15, 0, 8, DataAddr >> 16));
    }
    words.push_back(I(15, 0, 5, (u32)(RtStart >> 16)));
    words.push_back(I(13, 5, 5, (u32)RtStart));
    words.insert(words.end(), body.begin(), body.end());
    words.push_back(R(0x2D, 5, 0, 9)); // DADDU r9, r5, r0: r5 as the code after the access sees it
    const u32 stop = Base + 4 * (u32)(words.size() + 2);
    words.push_back(Jump(2, stop));
    words.push_back(Nop());
    machine.Reset();
    machine.Load(Base, words);
    machine.Write32(PointerAddr, DataAddr);
    for (u32 i = 0; i < 64; ++i)
        machine.Ram()[DataAddr + i] = DataByte(i);
    eeRegs.CP0.n.Status = 0x70000000;
    eeRegs.GPR.r[5]._u64[1] = 0x5555AAAA5555AAAAull;
    for (u32 w = 0; w < 4; ++w)
        vuRegs[0].VF[1].UL[w] = 0xC0DE0000 + w;
    bool addressError = false;
    try {
        RunTo(cpu, stop);
    } catch (R5900Exception::AddressError&) {
        addressError = true;
    }
    return {EeState::Take(machine.Ram(), EeTestMachine::RamSize), vuRegs[0].VF[1], addressError};
}

RamRun RunRecOnRam(EeTestMachine& machine, const std::vector<u32>& body, bool runTimeBase) {
    RecScope rec;
    return RunOnRam(machine, eeRecompilerInterface, body, runTimeBase);
}

// The unaligned eight merge bytes as the R5900 does (little-endian): the left forms move
// the bytes from the aligned unit's start up to the address into the top of the register,
// the right forms the bytes from the address to the unit's end into its bottom. A model
// of bytes, apart from the interpreter's masks and shifts.
struct UnalignedOp {
    const char* name;
    u32 op, size; // size 4 or 8
    bool left, load;
};
const UnalignedOp UnalignedOps[] = {
    {"LWL", 34, 4, true, true},   {"LWR", 38, 4, false, true},  {"SWL", 42, 4, true, false},
    {"SWR", 46, 4, false, false}, {"LDL", 26, 8, true, true},   {"LDR", 27, 8, false, true},
    {"SDL", 44, 8, true, false},  {"SDR", 45, 8, false, false},
};

// The register bytes [regFrom, regFrom + n) meet the memory bytes [memFrom, memFrom + n)
// of the aligned unit.
void UnalignedSpan(const UnalignedOp& o, u32 k, u32& regFrom, u32& memFrom, u32& n) {
    const u32 top = o.size - 1;
    if (o.left) {
        n = k + 1, memFrom = 0, regFrom = top - k;
    } else {
        n = o.size - k, memFrom = k, regFrom = 0;
    }
}

TEST(EeRecLoadStore, TheUnalignedEightAtEveryOffset) {
    EeTestMachine machine;
    for (const UnalignedOp& o : UnalignedOps) {
        for (u32 k = 0; k < o.size; ++k) {
            for (bool runTime : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << o.name << " at +" << k << (runTime ? ", run-time base" : ""));
                const std::vector<u32> body = {I(o.op, 8, 5, 8 + k)};
                const RamRun interp = RunOnRam(machine, eeInterpreterInterface, body, runTime);
                const RamRun rec = RunRecOnRam(machine, body, runTime);
                ExpectSameState(interp.state, rec.state);

                u32 regFrom, memFrom, n;
                UnalignedSpan(o, k, regFrom, memFrom, n);
                u8 reg[8], mem[8];
                std::memcpy(reg, &RtStart, 8);
                for (u32 i = 0; i < 8; ++i)
                    mem[i] = DataByte(8 + i);
                if (o.load)
                    std::memcpy(reg + regFrom, mem + memFrom, n);
                else
                    std::memcpy(mem + memFrom, reg + regFrom, n);
                u64 want;
                std::memcpy(&want, reg, 8);
                // A 32-bit merge that fills the whole word (LWL at 3, LWR at 0) sign-extends
                // it; a partial LWR keeps the upper word, a partial LWL extends the merged word.
                if (o.size == 4 && (o.left || k == 0)) want = (u64)(s64)(s32)(u32)want;
                const EeCoreRegs& r = rec.state.regs;
                EXPECT_EQ(want, r.GPR.r[5]._u64[0]) << "rt";
                EXPECT_EQ(want, r.GPR.r[9]._u64[0]) << "rt as the next instruction reads it";
                EXPECT_EQ(0x5555AAAA5555AAAAull, r.GPR.r[5]._u64[1]) << "bits 64-127 kept";
                EXPECT_EQ(0, std::memcmp(mem, &rec.state.ram[DataAddr + 8], o.size)) << "memory";
            }
        }
    }
}

// Accesses at addresses that are not a multiple of their size. The interpreter raises the
// address error for LH ... SD; the recompiler's direct path accesses the bytes as they lie.
// LQ, SQ, LQC2 and SQC2 use the aligned quadword under both CPUs (a quadword copy at any
// other address would fault in the host).
TEST(EeRecLoadStore, MisalignedAccessesUnderBothCpus) {
    EeTestMachine machine;
    const u32 vf1 = 1;
    const struct {
        const char* name;
        u32 op, offset, size;
        bool load, interpRaises;
    } rows[] = {
        {"LH +1", 33, 1, 2, true, true},        {"LHU +3", 37, 3, 2, true, true},
        {"LW +2", 35, 2, 4, true, true},        {"LWU +1", 39, 1, 4, true, true},
        {"LD +4", 55, 4, 8, true, true},        {"LD +3", 55, 3, 8, true, true},
        {"SH +1", 41, 1, 2, false, true},       {"SW +3", 43, 3, 4, false, true},
        {"SD +4", 63, 4, 8, false, true},       {"LQ +4", 30, 4, 16, true, false},
        {"SQ +9", 31, 9, 16, false, false},     {"LQC2 +4", 54, 4, 16, true, false},
        {"SQC2 +12", 62, 12, 16, false, false},
    };
    for (const auto& row : rows) {
        for (bool runTime : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (runTime ? ", run-time base" : ""));
            const bool cop2 = row.op == 54 || row.op == 62;
            const std::vector<u32> body = {I(row.op, 8, cop2 ? vf1 : 5, 16 + row.offset)};
            const RamRun interp = RunOnRam(machine, eeInterpreterInterface, body, runTime);
            const RamRun rec = RunRecOnRam(machine, body, runTime);
            EXPECT_EQ(row.interpRaises, interp.addressError) << "the interpreter's address error";
            EXPECT_FALSE(rec.addressError);
            if (!row.interpRaises) {
                ExpectSameState(interp.state, rec.state);
                EXPECT_EQ(0, std::memcmp(&interp.vf1, &rec.vf1, 16)) << "VF1";
            }
            // Where the recompiler's bytes are: at the address as given, or the quadword's.
            const u32 at = 16 + (row.size == 16 ? 0 : row.offset);
            if (row.load) {
                u8 want[16];
                for (u32 i = 0; i < row.size; ++i)
                    want[i] = DataByte(at + i);
                const u8* got = cop2 ? reinterpret_cast<const u8*>(&rec.vf1)
                                     : reinterpret_cast<const u8*>(&rec.state.regs.GPR.r[5]);
                EXPECT_EQ(0, std::memcmp(want, got, row.size)) << "loaded bytes";
            } else {
                const u8* src = cop2 ? reinterpret_cast<const u8*>(&rec.vf1)
                                     : reinterpret_cast<const u8*>(&rec.state.regs.GPR.r[5]);
                EXPECT_EQ(0, std::memcmp(src, &rec.state.ram[DataAddr + at], row.size))
                    << "stored bytes";
            }
        }
    }
}

// n bytes of the data area from off, little-endian.
u64 DataLe(u32 off, u32 n) {
    u64 v = 0;
    for (u32 i = n; i-- > 0;)
        v = (v << 8) | DataByte(off + i);
    return v;
}

// The edges of the ordinary loads and stores on RAM, with a constant base and with one
// known only at run time: the 128 bits of rt (or of r0) and the memory they leave.
TEST(EeRecLoadStore, EdgesOnRam) {
    EeTestMachine machine;
    const u64 upper = 0x5555AAAA5555AAAAull;
    const u32 ramAt = 0x180; // an absolute address through r0
    const struct {
        const char* name;
        u32 word;
        u32 reg;    // the register whose 128 bits are checked
        u64 lo, hi; // its expected value
        u32 memAt, memBytes;
        u64 mem; // expected bytes at the data area + memAt (little-endian, up to 8)
    } rows[] = {
        {"LB sign-extends", I(32, 8, 5, 0x17), 5, (u64)(s8)DataByte(0x17), upper, 0, 0, 0},
        {"LBU zero-extends", I(36, 8, 5, 0x17), 5, DataByte(0x17), upper, 0, 0, 0},
        {"LH sign-extends", I(33, 8, 5, 0x16), 5, (u64)(s16)DataLe(0x16, 2), upper, 0, 0, 0},
        {"LHU zero-extends", I(37, 8, 5, 0x16), 5, DataLe(0x16, 2), upper, 0, 0, 0},
        {"LW sign-extends", I(35, 8, 5, 0x14), 5, (u64)(s32)DataLe(0x14, 4), upper, 0, 0, 0},
        {"LWU zero-extends", I(39, 8, 5, 0x14), 5, DataLe(0x14, 4), upper, 0, 0, 0},
        {"LD keeps bits 64-127", I(55, 8, 5, 0x10), 5, DataLe(0x10, 8), upper, 0, 0, 0},
        {"LQ at +4 loads the aligned quadword", I(30, 8, 5, 0x14), 5, DataLe(0x10, 8),
         DataLe(0x18, 8), 0, 0, 0},
        {"LW into r0 leaves r0 zero", I(35, 8, 0, 0x14), 0, 0, 0, 0, 0, 0},
        {"LQ into r0 leaves r0 zero", I(30, 8, 0, 0x10), 0, 0, 0, 0, 0, 0},
        {"SD of r0 stores zeros", I(63, 8, 0, 0x20), 0, 0, 0, 0x20, 8, 0},
        {"SQ of r0 at +4 zeroes the aligned quadword", I(31, 8, 0, 0x34), 0, 0, 0, 0x30, 8, 0},
        {"SW at a negative offset", I(43, 8, 5, 0xFFFC), 5, RtStart, upper, (u32)-4, 4,
         (u32)RtStart},
        {"SH keeps the bytes beside it", I(41, 8, 5, 0x22), 5, RtStart, upper, 0x20, 4,
         DataLe(0x20, 2) | ((RtStart & 0xFFFF) << 16)},
    };
    for (const auto& row : rows) {
        for (bool runTime : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (runTime ? ", run-time base" : ""));
            const RamRun rec = RunRecOnRam(machine, {row.word}, runTime);
            const RamRun interp = RunOnRam(machine, eeInterpreterInterface, {row.word}, runTime);
            ExpectSameState(interp.state, rec.state);
            EXPECT_EQ(row.lo, rec.state.regs.GPR.r[row.reg]._u64[0]) << "bits 0-63";
            EXPECT_EQ(row.hi, rec.state.regs.GPR.r[row.reg]._u64[1]) << "bits 64-127";
            if (row.memBytes) {
                u64 got = 0;
                std::memcpy(&got, &rec.state.ram[DataAddr + row.memAt], row.memBytes);
                EXPECT_EQ(row.mem, got) << "memory";
            }
        }
    }
    // A base of r0 takes the offset as the address (and the constant path).
    const RamRun abs = RunRecOnRam(machine, {I(43, 0, 5, ramAt), I(35, 0, 4, ramAt)}, false);
    u32 stored;
    std::memcpy(&stored, &abs.state.ram[ramAt], 4);
    EXPECT_EQ((u32)RtStart, stored);
    EXPECT_EQ((u64)(s64)(s32)(u32)RtStart, abs.state.regs.GPR.r[4]._u64[0]);
}

} // namespace
