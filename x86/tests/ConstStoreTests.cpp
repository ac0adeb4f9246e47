// Stores of pending constants: the sequences for the edge values as the host's
// disassembler reads them, and random constant files stored by eeStoreAllConstGprs, run on
// the host, leaving memory equal to the constant table in no more code than one immediate
// store per word.

#include "RegCacheTestSupport.h"

#include "EmitterTestSupport.h"

using EmitterTest::OracleCase;

namespace {

// Makes reg a constant from two 32-bit halves without touching its stored bit. The constant is
// therefore pending only while that bit is clear; a caller that wants one already in memory sets
// the bit itself.
void SetConst(int reg, u32 low, u32 high) {
    eeConstRegs.isConst |= 1u << reg;
    eeConstRegs.values[reg].UL[0] = low;
    eeConstRegs.values[reg].UL[1] = high;
}

class ConstStores : public RegCacheTest {};

TEST_F(ConstStores, EdgeValuesAsTheHostDisassemblerReadsThem) {
    void* r5 = &eeRegs.GPR.r[5];
    void* r6 = &eeRegs.GPR.r[6];
    const std::string lo5 = Abs(r5), hi5 = Abs(r5, 4);
    // setup builds the constant table, then store emits the code under test. storedAfter is the
    // whole mask, so a stored bit set for another register fails the row too.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<void()> store;
        std::string expected;
        u32 storedAfter;
    } table[] = {
        {"nothing pending",
         [] {
             // A constant whose stored bit is set is not pending, so no code comes out and the
             // mask stays as it was.
             SetConst(5, 0, 0);
             eeConstRegs.stored = 1u << 5;
         },
         eeStoreAllConstGprs, "", 1u << 5},
        {"zero", [] { SetConst(5, 0, 0); }, eeStoreAllConstGprs,
         "xor eax,eax; mov " + lo5 + ",eax; mov " + hi5 + ",eax", 1u << 5},
        {"minus one", [] { SetConst(5, 0xFFFFFFFF, 0xFFFFFFFF); }, eeStoreAllConstGprs,
         "xor eax,eax; not eax; mov " + lo5 + ",eax; mov " + hi5 + ",eax", 1u << 5},
        {"a lone minus-one word", [] { SetConst(5, 0xFFFFFFFF, 5); }, eeStoreAllConstGprs,
         "mov DWORD PTR " + lo5 + ",0xffffffff; mov DWORD PTR " + hi5 + ",0x5", 1u << 5},
        {"a minus-one word after a zero word", [] { SetConst(5, 0xFFFFFFFF, 0); },
         eeStoreAllConstGprs, "xor eax,eax; mov " + hi5 + ",eax; not eax; mov " + lo5 + ",eax",
         1u << 5},
        {"two registers, immediates in register order",
         [] {
             // Register 6 is set first to show that call order leaves no trace. The zero word goes
             // out first through EAX, then the immediates follow by register: r5 low, r5 high, r6
             // low.
             SetConst(6, 9, 0);
             SetConst(5, 3, 0x80000000);
         },
         eeStoreAllConstGprs,
         "xor eax,eax; mov " + Abs(r6, 4) + ",eax; mov DWORD PTR " + lo5 + ",0x3; mov DWORD PTR " +
             hi5 + ",0x80000000; mov DWORD PTR " + Abs(r6) + ",0x9",
         (1u << 5) | (1u << 6)},
        {"one register", [] { SetConst(5, 0, 0x12); }, [] { eeStoreConstGpr(5); },
         "mov DWORD PTR " + lo5 + ",0x0; mov DWORD PTR " + hi5 + ",0x12", 1u << 5},
        {"one register already stored",
         [] {
             SetConst(5, 0, 0x12);
             eeConstRegs.stored = 1u << 5;
         },
         [] { eeStoreConstGpr(5); }, "", 1u << 5},
        {"a register without a constant", [] {}, [] { eeStoreConstGpr(5); }, "", 0},
    };
    std::vector<OracleCase> cases;
    for (const Case& c : table) {
        // The fixture's own SetUp runs once per test, so each row repeats it to start without the
        // previous row's constants.
        SetUp();
        c.setup();
        cases.push_back({c.name, EmitterTest::Emit(c.store), c.expected, false, ""});
        // The stored bits change while the code is emitted, not when it runs, so the mask can be
        // checked without executing anything.
        EXPECT_EQ(c.storedAfter, eeConstRegs.stored) << c.name;
    }
    EmitterTest::CheckAgainstOracles(cases);
}

TEST_F(ConstStores, RandomConstantFilesReachMemoryInNoMoreCodeThanImmediateStores) {
    const u32 words[] = {0, 0xFFFFFFFF, 1, 0x80000000};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        SetUp();
        // Seeding with the round number lets a failing round be repeated without the ones before
        // it.
        rng.seed(round);
        int pending = 0;
        for (int reg = 1; reg < 32; ++reg) {
            // Of the four kinds, 0 leaves the register without a constant, 1 gives one marked as
            // stored, and 2 and 3 give pending ones.
            const u32 kind = rng() % 4;
            if (kind == 0) continue; // no constant
            u32 w[2];
            for (u32& v : w)
                v = rng() % 3 ? words[rng() % 4] : static_cast<u32>(rng());
            SetConst(reg, w[0], w[1]);
            if (kind == 1)
                eeConstRegs.stored |= 1u << reg; // already home
            else
                ++pending;
        }
        EeGprRegs before = eeRegs.GPR;
        // The table is copied before the run because storing sets the stored bits, after which
        // IsPending would no longer tell which registers had to be written.
        const ConstRegFile file = eeConstRegs;
        size_t bytes = 0;
        Run([&] { bytes = EmittedBy(eeStoreAllConstGprs); });
        EXPECT_LE(bytes, static_cast<size_t>(pending) * 20) << "two 10-byte immediate stores each";
        EXPECT_EQ(eeConstRegs.isConst, eeConstRegs.stored);
        for (int reg = 0; reg < 32; ++reg) {
            // Only the low 64 bits may change, and only for a pending register. A constant marked
            // stored keeps whatever its home held, so a needless store shows up here.
            u128 want = before.r[reg];
            if (file.IsPending(reg)) want.lo = file.values[reg].UD[0];
            EXPECT_EQ(want, eeRegs.GPR.r[reg]) << "register " << reg;
        }
    }
}

} // namespace
