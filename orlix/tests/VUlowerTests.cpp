// The VU's lower operations on registers, memory and control, run through the execute
// tables on both units: integer arithmetic, moves, the random register, the VIF register
// reads, loads and stores with VU0's window on VU1, branches and flag operations. Also
// the test-side micro-word encoder against the host assembler, and random addresses
// that must stay inside the unit's memory or VU1's registers.

#include "GsRingPackets.h"
#include "HostTools.h"
#include "HwRegs.h"
#include "VuProgram.h"

#include "Gif.h"

#include <fstream>
#include <functional>
#include <random>

namespace {

using namespace VuTest;

// The encoder against GNU as for the lower operations that the macro mode also has: the
// host writes them as COP2 words, whose bits 0-24 are the micro word's.
TEST(VuEncoder, MacroFormsMatchTheHostAssembler) {
    // Dest masks give x the highest bit, so .xz is 8 + 2 = 0xa. For vsqd the address register goes
    // in T and the data in S, the reverse of vlqi. Imm5(-1) must come out as the five-bit field
    // 0x1f.
    const std::pair<const char*, u32> rows[] = {
        {"vmove.xz $vf3,$vf7", Lower("MOVE").Dest(0xa).T(3).S(7)},
        {"vmr32.w $vf31,$vf1", Lower("MR32").Dest(0x1).T(31).S(1)},
        {"vlqi.xyzw $vf4,($vi2++)", Lower("LQI").Dest(0xf).T(4).S(2)},
        {"vsqd.y $vf1,(--$vi3)", Lower("SQD").Dest(0x4).T(3).S(1)},
        {"vdiv $Q,$vf1z,$vf2y", Lower("DIV").S(1).Fsf(2).T(2).Ftf(1)},
        {"vrsqrt $Q,$vf5w,$vf6x", Lower("RSQRT").S(5).Fsf(3).T(6).Ftf(0)},
        {"vwaitq", Lower("WAITQ")},
        {"vmtir $vi5,$vf6w", Lower("MTIR").T(5).S(6).Fsf(3)},
        {"vmfir.xy $vf8,$vi9", Lower("MFIR").Dest(0xc).T(8).S(9)},
        {"vilwr.z $vi1,($vi2)", Lower("ILWR").Dest(0x2).T(1).S(2)},
        {"viswr.x $vi7,($vi15)", Lower("ISWR").Dest(0x8).T(7).S(15)},
        {"vrnext.xyzw $vf10,$R", Lower("RNEXT").Dest(0xf).T(10)},
        {"vrxor $R,$vf5y", Lower("RXOR").S(5).Fsf(1)},
        {"viadd $vi1,$vi2,$vi3", Lower("IADD").D(1).S(2).T(3)},
        {"viand $vi4,$vi5,$vi6", Lower("IAND").D(4).S(5).T(6)},
        {"viaddi $vi3,$vi4,-1", Lower("IADDI").T(3).S(4).Imm5(-1)},
        {"viaddi $vi3,$vi4,15", Lower("IADDI").T(3).S(4).Imm5(15)},
    };
    std::vector<std::string> lines;
    for (const auto& row : rows)
        lines.push_back(row.first);
    std::vector<unsigned char> bytes;
    // A fatal assertion inside the helper returns from the helper alone; this wrapper makes it
    // stop the test too, before bytes is read.
    ASSERT_NO_FATAL_FAILURE(AssembleR5900(lines, bytes));
    ASSERT_GE(bytes.size(), std::size(rows) * 4); // the section is padded to 16 bytes
    for (size_t i = 0; i < std::size(rows); ++i) {
        u32 host;
        std::memcpy(&host, &bytes[i * 4], 4);
        // Keeps the shared bits 0-24 and puts the micro prefix in the top seven, so the COP2
        // opcode the host wrote there takes no part. 0x80000000 >> 25 is 0x40.
        EXPECT_EQ((host & 0x01ffffff) | 0x80000000u, rows[i].second) << rows[i].first;
    }
}

// ---- registers only ----

struct RegisterCase {
    const char* what;
    u32 word;
    // May be null when the fresh registers already serve as input; the runner tests for that.
    std::function<void(VuUnitRegs&)> setup;
    std::function<void(const VuUnitRegs&)> check;
};

// The shared operands make the three results distinct: 3 - 5 wraps to 0xfffe, 3 & 5 is 1 and 3 | 5
// is 7.
void ThreeAndFive(VuUnitRegs& vu) {
    vu.VI[2].US[0] = 3;
    vu.VI[3].US[0] = 5;
}

const std::vector<RegisterCase>& RegisterCases() {
    // Built once on the first call and shared by the runs on both units, so a row must not carry
    // state from one run to the next. Where a result depends on the unit, its check compares the
    // address of vu with &vuRegs[1].
    static const std::vector<RegisterCase> cases = {
        {"IADDIU wraps", Lower("IADDIU").T(1).S(2).Imm15(1),
         [](VuUnitRegs& vu) { vu.VI[2].US[0] = 0xffff; },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[1].US[0], 0); }},
        {"ISUBIU wraps", Lower("ISUBIU").T(1).S(2).Imm15(1), nullptr,
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[1].US[0], 0xffff); }},
        {"imm15 from bits 24 and 0", Lower("IADDIU").T(1) | 1u << 24 | 1u, nullptr,
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[1].US[0], 0x4001); }},
        {"IADDI imm5 0x1f subtracts 1", Lower("IADDI").T(1).S(2).Imm5(0x1f),
         [](VuUnitRegs& vu) { vu.VI[2].US[0] = 5; },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[1].US[0], 4); }},
        {"IADDI imm5 0x0f adds 15", Lower("IADDI").T(1).S(2).Imm5(0x0f),
         [](VuUnitRegs& vu) { vu.VI[2].US[0] = 5; },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[1].US[0], 20); }},
        {"IADD to VI00 does nothing", Lower("IADD").D(0).S(2).T(3),
         [](VuUnitRegs& vu) { vu.VI[2].US[0] = vu.VI[3].US[0] = 7; },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[0].UL[0], 0u); }},
        {"IADD id 17 is VI01, only 16 bits written", Lower("IADD").D(17).S(2).T(3),
         [](VuUnitRegs& vu) {
             // The upper half is filled in to show that it survives: 0xfff0 + 0x0020 is 0x10010,
             // of which 0x0010 lands under 0xabcd. The field value 17 names VI01 because its low
             // four bits are 1.
             vu.VI[1].UL[0] = 0xabcd0000;
             vu.VI[2].US[0] = 0xfff0;
             vu.VI[3].US[0] = 0x0020;
         },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[1].UL[0], 0xabcd0010u); }},
        {"ISUB", Lower("ISUB").D(4).S(2).T(3), ThreeAndFive,
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[4].US[0], 0xfffe); }},
        {"IAND", Lower("IAND").D(4).S(2).T(3), ThreeAndFive,
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[4].US[0], 1); }},
        {"IOR", Lower("IOR").D(4).S(2).T(3), ThreeAndFive,
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[4].US[0], 7); }},
        {"MTIR keeps 16 bits", Lower("MTIR").T(3).S(4).Fsf(2),
         [](VuUnitRegs& vu) { vu.VF[4].UL[2] = 0x12345678; },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[3].US[0], 0x5678); }},
        {"MFIR sign-extends", Lower("MFIR").Dest(0x9).T(4).S(3),
         [](VuUnitRegs& vu) { vu.VI[3].US[0] = 0x8000; },
         [](const VuUnitRegs& vu) {
             EXPECT_EQ(vu.VF[4].UL[0], 0xffff8000u);
             EXPECT_EQ(vu.VF[4].UL[1], 0u);
             EXPECT_EQ(vu.VF[4].UL[3], 0xffff8000u);
         }},
        {"MOVE moves raw patterns by dest", Lower("MOVE").Dest(0x5).T(4).S(3),
         [](VuUnitRegs& vu) { vu.VF[3].UL[1] = vu.VF[3].UL[3] = 0x7fc00001; },
         [](const VuUnitRegs& vu) {
             // Compared as integers, because 0x7fc00001 is a NaN and a float comparison with it
             // would fail even for an exact copy.
             EXPECT_EQ(vu.VF[4].UL[1], 0x7fc00001u);
             EXPECT_EQ(vu.VF[4].UL[3], 0x7fc00001u);
         }},
        {"MOVE to VF00 does nothing", Lower("MOVE").Dest(0xf).T(0).S(3),
         [](VuUnitRegs& vu) { vu.VF[3].UL[0] = 1; },
         [](const VuUnitRegs& vu) {
             // VF00 holds the constant (0, 0, 0, 1), which the write must leave alone.
             EXPECT_EQ(vu.VF[0].UL[0], 0u);
             EXPECT_EQ(vu.VF[0].F[3], 1.0f);
         }},
        {"MR32 in place rotates", Lower("MR32").Dest(0xf).T(3).S(3),
         [](VuUnitRegs& vu) {
             vu.VF[3].UL[0] = 0xa, vu.VF[3].UL[1] = 0xb, vu.VF[3].UL[2] = 0xc, vu.VF[3].UL[3] = 0xd;
         },
         [](const VuUnitRegs& vu) {
             // x, y and z take the next lane and w takes the old x, so (a, b, c, d) becomes (b, c,
             // d, a). With source and target the same register, x must be saved before it is
             // overwritten.
             EXPECT_EQ(vu.VF[3].UL[0], 0xbu);
             EXPECT_EQ(vu.VF[3].UL[1], 0xcu);
             EXPECT_EQ(vu.VF[3].UL[2], 0xdu);
             EXPECT_EQ(vu.VF[3].UL[3], 0xau);
         }},
        {"MFP copies an infinity", Lower("MFP").Dest(0x2).T(5),
         [](VuUnitRegs& vu) { vu.VI[VuVi::P].UL[0] = 0x7f800000; },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VF[5].UL[2], 0x7f800000u); }},
        {"RNEXT with ft 0 leaves R", Lower("RNEXT").Dest(0xf).T(0),
         [](VuUnitRegs& vu) { vu.VI[VuVi::R].UL[0] = 0x3f800001; },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[VuVi::R].UL[0], 0x3f800001u); }},
        {"RXOR", Lower("RXOR").S(3).Fsf(1),
         [](VuUnitRegs& vu) {
             // The low 23 bits of the lane are 0x345678; XOR with 1 gives 0x345679, and the fixed
             // top 0x3f800000 is kept, hence 0x3fb45679.
             vu.VI[VuVi::R].UL[0] = 0x3f800001;
             vu.VF[3].UL[1] = 0x12345678;
         },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VI[VuVi::R].UL[0], 0x3fb45679u); }},
        {"RGET", Lower("RGET").Dest(0x8).T(3),
         [](VuUnitRegs& vu) { vu.VI[VuVi::R].UL[0] = 0x3f812345; },
         [](const VuUnitRegs& vu) { EXPECT_EQ(vu.VF[3].UL[0], 0x3f812345u); }},
        {"XITOP reads the unit's VIF ITOP", Lower("XITOP").T(2),
         [](VuUnitRegs&) {
             // Both VIF registers are set, with different values, so reading the wrong unit's
             // would show. Bit 16 is set as well and must be dropped: 0x11234 is read as 0x1234.
             eeHwReg32(0x100038D0) = 0x11234;
             eeHwReg32(0x10003CD0) = 0x15678;
         },
         [](const VuUnitRegs& vu) {
             EXPECT_EQ(vu.VI[2].US[0], &vu == &vuRegs[1] ? 0x5678 : 0x1234);
         }},
        {"XTOP reads VIF1 TOP on VU1 only", Lower("XTOP").T(2),
         [](VuUnitRegs& vu) {
             eeHwReg32(0x10003CE0) = 0x19abc;
             vu.VI[2].US[0] = 0x77;
         },
         [](const VuUnitRegs& vu) {
             EXPECT_EQ(vu.VI[2].US[0], &vu == &vuRegs[1] ? 0x9abc : 0x77);
         }},
    };
    return cases;
}

TEST(VuLower, RegisterOperationsOnBothUnits) {
    for (unsigned unit = 0; unit < 2; ++unit) {
        for (const RegisterCase& c : RegisterCases()) {
            SCOPED_TRACE(testing::Message() << "VU" << unit << ": " << c.what);
            // Made anew for each row and before setup runs, because the rows count on starting
            // from reset registers.
            VuProgram program(unit);
            if (c.setup) c.setup(program.Regs());
            ExecLower(unit, c.word);
            c.check(program.Regs());
        }
    }
}

TEST(VuLower, RandomRegisterValues) {
    struct Row {
        const char* op;
        u32 before, lane, after;
    };
    // RINIT keeps the lane's low 23 bits under 0x3f800000: 0xc0500000 gives 0x3fd00000. RNEXT
    // shifts those bits left by one and feeds bit 4 or bit 22 into bit 0: 0x10 becomes 0x21, and
    // 0x400000 becomes 1. Zero therefore stays zero for good.
    const Row rows[] = {
        {"RINIT", 0, 0x3fc00000, 0x3fc00000}, {"RINIT", 0, 0xc0500000, 0x3fd00000},
        {"RINIT", 0, 0x00000000, 0x3f800000}, {"RNEXT", 0x3f800001, 0, 0x3f800002},
        {"RNEXT", 0x3fc00000, 0, 0x3f800001}, {"RNEXT", 0x3f800010, 0, 0x3f800021},
        {"RNEXT", 0x3f812345, 0, 0x3f82468a}, {"RNEXT", 0x3f800000, 0, 0x3f800000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.op << " " << std::hex << r.before << " " << r.lane);
        VuProgram program(1);
        VuUnitRegs& vu = program.Regs();
        vu.VI[VuVi::R].UL[0] = r.before;
        vu.VF[3].UL[0] = r.lane;
        ExecLower(1, Lower(r.op).Dest(0x8).T(4).S(3).Fsf(0));
        EXPECT_EQ(vu.VI[VuVi::R].UL[0], r.after);
        // RNEXT also hands the advanced value to the VF register; RINIT has no such target, so
        // VF04 is not looked at for it.
        if (std::string(r.op) == "RNEXT") {
            EXPECT_EQ(vu.VF[4].UL[0], r.after);
        }
    }
}

TEST(VuLower, Vu0XgkickDoesNothingAndVu1XgkickDrainsThenKicksAtViTimesSixteen) {
    VuProgram program(1);
    // A pending FMAC slot on VU1 with MAC word 0x44 acts as the probe for draining: it must
    // survive VU0's XGKICK and retire on VU1's.
    program.Regs().FmacSlots[0] = {1, 5, 8, 95, 3, 0x44, 0, 0};
    gifPathResetAll();
    const u32 ringStart = GetMtgs().GetWritePos();
    ExecLower(0, Lower("XGKICK").S(1)); // VU0: nothing
    EXPECT_EQ(program.Regs().FmacSlots[0].Pending, 1u);
    EXPECT_TRUE(RingPacketsSince(ringStart).empty());

    // VI 0x7ff is byte 0x7ff0, masked to the last quadword of VU1 memory, where a packet of
    // one empty IMAGE tag with EOP waits.
    const u64 tag[2] = {u64(1) << 15 | u64(2) << 58, 0};
    // The tag's loop count is zero, so the packet is these 16 bytes alone and ends exactly where
    // the memory does, at 0x4000.
    std::memcpy(program.Data(1) + 0x3ff0, tag, 16);
    program.Regs().VI[1].US[0] = 0x7ff;
    ExecLower(1, Lower("XGKICK").S(1));
    EXPECT_EQ(program.Regs().FmacSlots[0].Pending, 0u); // drained first
    EXPECT_EQ(program.Regs().VI[VuVi::Mac].UL[0], 0x44u);
    const auto packets = RingPacketsSince(ringStart);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].command, u32(RingCmd_GifPath1));
    EXPECT_EQ(packets[0].bytes,
              std::vector<u8>(program.Data(1) + 0x3ff0, program.Data(1) + 0x4000));
    gifPathResetAll();
}

// ---- memory ----

// Where an access landed: unit u's data memory at a byte offset, or VU1's block.
struct Location {
    int dataUnit; // -1: VU1's register block
    // For the register block the offset counts from VF00, with 16 bytes a register: VF01 is at
    // 0x10 and VI00 at 0x200, after the 32 VF registers.
    u32 byte;
};

struct MemoryCase {
    const char* what;
    unsigned unit;
    u32 word;
    // Pairs of register number and value. The value is a quadword address, so 0x12 stands for byte
    // 0x120.
    std::vector<std::pair<u32, u16>> vi; // VI registers set first
    Location where;                      // the quadword touched
    // The value 8 is x and 1 is w, the same order as in the Dest field.
    u32 lanes;                           // the lanes that must change (stores) or load
};

// The pointer goes straight into live memory, so the tests copy the 16 bytes out before the
// instruction runs rather than compare through it afterwards.
u8* Resolve(VuProgram& p, const Location& l) {
    return l.dataUnit < 0 ? reinterpret_cast<u8*>(&vuRegs[1]) + l.byte
                          : p.Data(l.dataUnit) + l.byte;
}

TEST(VuLower, LoadsReadTheLanesAtTheirLocation) {
    // VU1 addresses wrap at 0x4000: (0x3ff + 1) * 16 becomes 0. On VU0, bit 0x4000 selects VU1's
    // registers: 0x401 * 16 = 0x4010 is offset 0x10, and 0xc00 * 16 = 0xc000 still has the bit
    // set. Without it the address wraps at 0x1000, so 0x100 * 16 becomes 0.
    const MemoryCase rows[] = {
        {"VU1 LQ wraps at 16 KB",
         1,
         Lower("LQ").Dest(0xf).T(4).S(1).Imm11(1),
         {{1, 0x3ff}},
         {1, 0},
         0xf},
        {"VU0 LQ wraps at 4 KB", 0, Lower("LQ").Dest(0xf).T(4).S(1), {{1, 0x100}}, {0, 0}, 0xf},
        {"VU0 0x4010 is VU1 VF01",
         0,
         Lower("LQ").Dest(0xf).T(4).S(1),
         {{1, 0x401}},
         {-1, 0x10},
         0xf},
        {"VU0 0x4200 is VU1 VI00",
         0,
         Lower("LQ").Dest(0xf).T(4).S(1),
         {{1, 0x420}},
         {-1, 0x200},
         0xf},
        {"VU0 0xc000 is VU1 VF00", 0, Lower("LQ").Dest(0xf).T(4).S(1), {{1, 0xc00}}, {-1, 0}, 0xf},
        {"LQI by dest", 1, Lower("LQI").Dest(0x5).T(4).S(1), {{1, 0x12}}, {1, 0x120}, 0x5},
        {"LQD loads from the decremented address",
         1,
         Lower("LQD").Dest(0xf).T(4).S(1),
         {{1, 0x13}},
         {1, 0x120},
         0xf},
        {"LQI from VI00 (field 16)", 1, Lower("LQI").Dest(0xf).T(4).S(16), {}, {1, 0}, 0xf},
    };
    for (const MemoryCase& c : rows) {
        SCOPED_TRACE(c.what);
        VuProgram program(c.unit);
        // Gives the window row for VF01 four distinct values, so a swapped lane or a read of
        // another register shows. It follows the VuProgram constructor so that setting up the unit
        // cannot undo it.
        WriteLane(vuRegs[1].VF[1], 11, 12, 13, 14);
        for (const auto& [n, v] : c.vi)
            program.Regs().VI[n].US[0] = v;
        VuVectorReg expected;
        std::memcpy(&expected, Resolve(program, c.where), 16);
        const VuVectorReg before = program.Regs().VF[4];
        ExecLower(c.unit, c.word);
        for (unsigned lane = 0; lane < 4; ++lane) {
            const bool loaded = c.lanes & (8u >> lane);
            EXPECT_EQ(program.Regs().VF[4].UL[lane], loaded ? expected.UL[lane] : before.UL[lane])
                << "lane " << lane;
        }
        // LQI with base VI00 would otherwise leave 1 there and break the register's constant zero.
        EXPECT_EQ(program.Regs().VI[0].UL[0], 0u);
    }
}

TEST(VuLower, StoresWriteTheLanesAtTheirLocation) {
    // These stores take the address from T and the data from S. 0x3ff * 16 = 0x3ff0 lies just
    // under VU0's window and wraps to 0xff0 in its own 4 KB. SQD decrements first, so 0 becomes
    // 0xffff, and 0xffff * 16 masked to 16 KB is 0x3ff0.
    const MemoryCase rows[] = {
        {"VU1 SQ -1 writes the last quadword",
         1,
         Lower("SQ").Dest(0xf).S(4).T(1).Imm11(-1),
         {{1, 0}},
         {1, 0x3ff0},
         0xf},
        {"VU0 SQ 0x4000 x writes VU1 VF00.x",
         0,
         Lower("SQ").Dest(0x8).S(4).T(1),
         {{1, 0x400}},
         {-1, 0},
         0x8},
        {"VU0 SQ below the window",
         0,
         Lower("SQ").Dest(0x3).S(4).T(1),
         {{1, 0x3ff}},
         {0, 0xff0},
         0x3},
        {"SQI 0xffff", 1, Lower("SQI").Dest(0xf).S(4).T(1), {{1, 0xffff}}, {1, 0x3ff0}, 0xf},
        {"SQD 0 wraps first", 1, Lower("SQD").Dest(0xf).S(4).T(1), {{1, 0}}, {1, 0x3ff0}, 0xf},
    };
    for (const MemoryCase& c : rows) {
        SCOPED_TRACE(c.what);
        VuProgram program(c.unit);
        for (const auto& [n, v] : c.vi)
            program.Regs().VI[n].US[0] = v;
        WriteLane(program.Regs().VF[4], 1, 2, 3, 4);
        VuVectorReg before;
        std::memcpy(&before, Resolve(program, c.where), 16);
        ExecLower(c.unit, c.word);
        VuVectorReg after;
        std::memcpy(&after, Resolve(program, c.where), 16);
        const VuVectorReg stored = vuRegs[c.unit].VF[4];
        for (unsigned lane = 0; lane < 4; ++lane) {
            const bool written = c.lanes & (8u >> lane);
            // Lanes outside Dest must keep the earlier content of the memory, not become zero.
            EXPECT_EQ(after.UL[lane], written ? stored.UL[lane] : before.UL[lane]) << lane;
        }
    }
}

TEST(VuLower, IntegerLoadsStoresAndIncrements) {
    {
        VuProgram program(1);
        VuUnitRegs& vu = program.Regs();
        vu.VI[2].US[0] = 0x10;
        vu.VI[3].US[0] = 0x7;
        // The checks count on the initial fill, in which a word's low bits are its index. The
        // quadword is 0x10 + 2 = 0x12, and with all four lanes selected w wins: 0x12 * 4 + 3 =
        // 0x4b.
        ExecLower(1, Lower("ILW").Dest(0xf).T(3).S(2).Imm11(2)); // quadword 0x12: lane w last
        EXPECT_EQ(vu.VI[3].US[0], (u16)(0x12 * 4 + 3));
        ExecLower(1, Lower("ILWR").Dest(0x4).T(5).S(2)); // quadword 0x10, lane y
        EXPECT_EQ(vu.VI[5].US[0], (u16)(0x10 * 4 + 1));
        vu.VI[6].US[0] = 0x4444;
        ExecLower(1, Lower("ILW").Dest(0).T(6).S(2)); // no lane: unchanged
        EXPECT_EQ(vu.VI[6].US[0], 0x4444);
        vu.VI[7].US[0] = 0x8000;
        ExecLower(1, Lower("ISW").Dest(0x9).T(7).S(2).Imm11(-1)); // zero-extended
        EXPECT_EQ(program.DataWord(1, 0xf0), 0x00008000u);
        // Lane y is not in Dest 0x9, so it still holds the fill word of its own index, 0x3d.
        EXPECT_EQ(program.DataWord(1, 0xf4), 0xD1000000u | (0xf4 / 4));
        EXPECT_EQ(program.DataWord(1, 0xfc), 0x00008000u);
        ExecLower(1, Lower("ISWR").Dest(0x2).T(7).S(2));
        EXPECT_EQ(program.DataWord(1, 0x108), 0x00008000u);
        // ft 0 still moves the register.
        ExecLower(1, Lower("LQI").Dest(0xf).T(0).S(2));
        EXPECT_EQ(vu.VI[2].US[0], 0x11);
        ExecLower(1, Lower("LQD").Dest(0xf).T(0).S(2));
        ExecLower(1, Lower("LQD").Dest(0xf).T(0).S(2));
        EXPECT_EQ(vu.VI[2].US[0], 0xf);
        // The low four bits of 16 are zero, so the field names VI00, whose increment must be lost.
        ExecLower(1, Lower("SQI").Dest(0xf).S(4).T(16)); // VI00 stays 0
        EXPECT_EQ(vu.VI[0].UL[0], 0u);
    }
    {
        // VU0's ISW into the window: VU1's TPC slot.
        VuProgram program(0);
        // 0x43a * 16 = 0x43a0 is 0x3a0 into VU1's block; less the 0x200 bytes of VF that is 0x1a0,
        // the place of VI register 26.
        program.Regs().VI[2].US[0] = 0x43a;
        program.Regs().VI[3].US[0] = 0x1234;
        ExecLower(0, Lower("ISW").Dest(0x8).T(3).S(2));
        EXPECT_EQ(vuRegs[1].VI[VuVi::Tpc].UL[0], 0x1234u);
    }
}

// Random VI values and offsets through every load and store: under the sanitizers an access
// outside the unit's memory (held in vectors of exactly its size) or VU1's VF and VI is
// reported; here every byte of VU1's block past its VI (but Code) is checked to stay as it was.
TEST(VuLower, RandomAddressesStayInsideTheMemories) {
    std::mt19937 rng(25);
    const char* const ops[] = {"LQ",  "SQ",  "ILW", "ISW",  "LQI",
                               "SQI", "LQD", "SQD", "ILWR", "ISWR"};
    for (unsigned unit = 0; unit < 2; ++unit) {
        VuProgram program(unit);
        for (int i = 0; i < 4000; ++i) {
            for (u32 n = 1; n < 16; ++n)
                program.Regs().VI[n].US[0] = (u16)rng();
            const u32 base = Lower(ops[rng() % std::size(ops)]);
            // Every field at random, but not the bits that select the operation.
            const u32 fields = (base >> 25) == 0x40 ? 0x01fff800 : 0x01ffffff;
            const u32 word = base | (rng() & fields);
            // The snapshot is of VU1 even while VU0 runs, since VU0's window is the way into that
            // block.
            VuUnitRegs before = vuRegs[1];
            ExecLower(unit, word);
            before.Code = vuRegs[1].Code; // the word itself, on VU1
            // 0x400 skips VF and VI, 32 registers of 16 bytes each, which VU0 may legitimately
            // write through the window.
            ASSERT_EQ(std::memcmp(reinterpret_cast<u8*>(&before) + 0x400,
                                  reinterpret_cast<u8*>(&vuRegs[1]) + 0x400,
                                  sizeof(VuUnitRegs) - 0x400),
                      0)
                << std::hex << word;
        }
    }
}

// Random branches and jumps with random VI values, run through the step from a fetch that
// masks TPC: no target may take the fetch outside micro memory (held in a vector of its
// exact size, so the sanitizers report any access past it).
TEST(VuLower, RandomBranchesStayInsideMicroMemory) {
    std::mt19937 rng(26);
    const char* const ops[] = {"B",    "BAL",   "JR",    "JALR",  "IBEQ",
                               "IBNE", "IBLTZ", "IBGTZ", "IBLEZ", "IBGEZ"};
    for (unsigned unit = 0; unit < 2; ++unit) {
        VuProgram program(unit);
        // Fills the whole micro memory at 8 bytes a pair, so wherever a branch lands there is
        // another random branch to run.
        std::vector<Pair> pairs(VuProgram::MemSize(unit) / 8);
        for (Pair& p : pairs)
            p = {Lower(ops[rng() % std::size(ops)]) | (rng() & 0x01ffffff), UpperNop};
        program.Load(pairs);
        for (int i = 0; i < 4000; ++i) {
            for (u32 n = 1; n < 16; ++n)
                program.Regs().VI[n].US[0] = (u16)rng();
            program.Run(1);
            // Every target is a whole pair, so the masked fetch never straddles the end.
            ASSERT_EQ(program.Regs().VI[VuVi::Tpc].UL[0] % 8, 0u);
        }
    }
}

// ---- branches ----

struct BranchCase {
    const char* what;
    unsigned unit;
    u32 word;
    u32 pairAddress;
    std::vector<std::pair<u32, u16>> vi;
    bool taken;
    // Ignored for a branch not taken, which must leave the earlier BranchPc in place.
    u32 target;
    int linkReg; // -1: none
    // Counted in pairs, not bytes: the address after the delay slot divided by 8.
    u16 link;
};

TEST(VuLower, BranchTargetsConditionsAndLinks) {
    // A relative target is the next pair's address plus the offset times 8, masked to the unit's
    // memory: VU0 at 0 with 0x200 gives 0x1008, so 8. JR and JALR multiply the register by 8
    // without masking. BAL at 0x3ff8 links (0x3ff8 + 16) / 8 = 0x801, also unmasked.
    const BranchCase rows[] = {
        {"B -1 targets itself", 1, Lower("B").Imm11(-1), 0x10, {}, true, 0x10, -1, 0},
        {"BAL at the end of VU1's memory",
         1,
         Lower("BAL").T(5).Imm11(0),
         0x3ff8,
         {},
         true,
         0,
         5,
         0x801},
        {"VU0 B 0x200 wraps", 0, Lower("B").Imm11(0x200), 0, {}, true, 8, -1, 0},
        {"JR is unmasked", 1, Lower("JR").S(2), 0x40, {{2, 0x1000}}, true, 0x8000, -1, 0},
        {"JALR is = it: the old value, then the link",
         1,
         Lower("JALR").T(3).S(3),
         0x40,
         {{3, 0x20}},
         true,
         0x100,
         3,
         0x0a},
        {"IBLTZ 0x8000", 1, Lower("IBLTZ").S(2).Imm11(2), 0, {{2, 0x8000}}, true, 0x18, -1, 0},
        {"IBLTZ 0", 1, Lower("IBLTZ").S(2).Imm11(2), 0, {}, false, 0, -1, 0},
        {"IBGEZ 0x7fff", 1, Lower("IBGEZ").S(2).Imm11(2), 0, {{2, 0x7fff}}, true, 0x18, -1, 0},
        {"IBLEZ 0", 1, Lower("IBLEZ").S(2).Imm11(2), 0, {}, true, 0x18, -1, 0},
        {"IBGTZ 0x8000", 1, Lower("IBGTZ").S(2).Imm11(2), 0, {{2, 0x8000}}, false, 0, -1, 0},
        {"IBGTZ 1", 1, Lower("IBGTZ").S(2).Imm11(2), 0, {{2, 1}}, true, 0x18, -1, 0},
        {"IBEQ", 1, Lower("IBEQ").T(3).S(2).Imm11(-2), 0x20, {{2, 9}, {3, 9}}, true, 0x18, -1, 0},
        {"IBNE equal",
         1,
         Lower("IBNE").T(3).S(2).Imm11(-2),
         0x20,
         {{2, 9}, {3, 9}},
         false,
         0,
         -1,
         0},
        {"IBNE", 0, Lower("IBNE").T(3).S(2).Imm11(-2), 0x20, {{2, 9}}, true, 0x18, -1, 0},
    };
    for (const BranchCase& c : rows) {
        SCOPED_TRACE(c.what);
        VuProgram program(c.unit);
        VuUnitRegs& vu = program.Regs();
        for (const auto& [n, v] : c.vi)
            vu.VI[n].US[0] = v;
        vu.VI[VuVi::Tpc].UL[0] = c.pairAddress + 8; // as the step leaves it
        vu.Branch = 1;                              // an earlier branch about to move TPC
        vu.BranchPc = 0x1230;
        ExecLower(c.unit, c.word);
        // A taken branch restarts the countdown at 2 so that its delay slot runs first; one not
        // taken must leave the earlier branch's 1 and its target.
        EXPECT_EQ(vu.Branch, c.taken ? 2u : 1u);
        EXPECT_EQ(vu.BranchPc, c.taken ? c.target : 0x1230u);
        if (c.linkReg >= 0) {
            EXPECT_EQ(vu.VI[c.linkReg].US[0], c.link);
        }
    }
}

// ---- flags ----

TEST(VuLower, FlagOperationsReadTheRetiredWords) {
    struct Row {
        const char* what;
        u32 word;
        u32 status, mac, clip; // visible
        u16 vi2;               // VI02 (is)
        int reg;               // the VI register read back
        u16 expected;
    };
    // The OR forms differ in what they return: FSOR and FMOR give the combined word, whereas FCOR
    // gives 1 just when all 24 bits are set. 0xfffff0 | 0x7 is 0xfffff7, hence 0. FCAND gives 1
    // for a non-zero overlap. The FCAND, FCOR and FCEQ rows read VI01 although their words name no
    // target.
    const Row rows[] = {
        {"FSEQ 0 with nothing set", Lower("FSEQ").T(1).Imm12(0), 0, 0, 0, 0, 1, 1},
        {"FSEQ 0 with a bit set", Lower("FSEQ").T(1).Imm12(0), 0x800, 0, 0, 0, 1, 0},
        {"FSAND", Lower("FSAND").T(1).Imm12(0x0f0), 0xfff, 0, 0, 0, 1, 0x0f0},
        {"FSOR", Lower("FSOR").T(1).Imm12(0x800), 0x001, 0, 0, 0, 1, 0x801},
        {"FMAND", Lower("FMAND").T(1).S(2), 0, 0x00ff, 0, 0x0ff0, 1, 0x00f0},
        {"FMOR", Lower("FMOR").T(1).S(2), 0, 0x00ff, 0, 0x0f00, 1, 0x0fff},
        {"FMEQ", Lower("FMEQ").T(1).S(2), 0, 0x1234, 0, 0x1234, 1, 1},
        {"FCOR all ones", Lower("FCOR").Imm24(0xffffff), 0, 0, 0, 0, 1, 1},
        {"FCOR", Lower("FCOR").Imm24(0xfffff0), 0, 0, 0x7, 0, 1, 0},
        {"FCAND 0", Lower("FCAND").Imm24(0), 0, 0, 0xffffff, 0, 1, 0},
        {"FCAND", Lower("FCAND").Imm24(0x800000), 0, 0, 0x800000, 0, 1, 1},
        {"FCEQ", Lower("FCEQ").Imm24(0x123456), 0, 0, 0x123456, 0, 1, 1},
        {"FCGET newest two judgements", Lower("FCGET").T(3), 0, 0, 0xabcdef, 0, 3, 0xdef},
        {"FSAND to VI00 does nothing", Lower("FSAND").T(0).Imm12(0xfff), 0xfff, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        VuProgram program(1);
        VuUnitRegs& vu = program.Regs();
        vu.VI[VuVi::Status].UL[0] = r.status;
        vu.VI[VuVi::Mac].UL[0] = r.mac;
        vu.VI[VuVi::Clip].UL[0] = r.clip;
        // Differs from the visible words, so an operation that took the staged flags would give
        // another result.
        vu.StagedStatus = vu.StagedMac = vu.StagedClip = 0x5a5a5a; // never read
        vu.VI[2].US[0] = r.vi2;
        ExecLower(1, r.word);
        EXPECT_EQ(vu.VI[r.reg].US[0], r.expected);
    }
    VuProgram program(1);
    VuUnitRegs& vu = program.Regs();
    vu.VI[VuVi::Status].UL[0] = 0x5e5; // the sticky bits 6-11 go, the others stay
    ExecLower(1, Lower("FSSET").Imm12(0xabf));
    // 0xabf & 0xfc0 is 0xa80 and 0x5e5 & 0x3f is 0x25: the sticky bits come from the immediate,
    // the others from the visible status. The write stays staged, so the visible word is still
    // 0x5e5.
    EXPECT_EQ(vu.StagedStatus, 0x0a80u | 0x025u);
    EXPECT_EQ(vu.VI[VuVi::Status].UL[0], 0x5e5u);
}

} // namespace
