// The MMI handlers: edge rows per family, and the parallel integer families against the
// host's own SSE2 instructions on random inputs.

#include "R5900OpCodeTables.h"
#include "R5900.h"

#include <gtest/gtest.h>
#include <emmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <vector>
#include <random>
#include <string>

namespace {

// Checks each MMI handler by calling it directly on hand-built register state and comparing what
// it leaves behind. MmiRun loads the global eeRegs, builds an instruction word and calls the
// handler; the result is then read back from eeRegs before the next run wipes it. Table rows hold
// hand-worked edge cases for rd, HI and LO, while the oracle tests feed random vectors to a
// handler and to the equivalent SSE2 operation. The last part replays the whole mnemonic list with
// rd 0, then assembles a source file and checks that each word decodes to the expected name and
// handler, matching by position.
typedef void (*Handler)();

// Words are given lowest first, so Q(1, 2, 3, 4) holds 1 in bits 0-31 and 4 in bits 96-127. Hex
// prints the opposite way round, which matters when a failure message is compared with a row.
u128 Q(u32 w0, u32 w1, u32 w2, u32 w3) {
    u128 v;
    v._u32[0] = w0;
    v._u32[1] = w1;
    v._u32[2] = w2;
    v._u32[3] = w3;
    return v;
}

u128 Splat32(u32 w) { return Q(w, w, w, w); }
// The halfword is repeated in both halves of a word before the word is spread: 0x1234 becomes
// 0x12341234 four times.
u128 Splat16(u16 h) { return Splat32((u32)h | ((u32)h << 16)); }
// Negative lanes are passed as (u8)-100, which is 0x9C, so that no sign bits spill into the
// neighbouring byte when the two copies are joined into 0x9C9C.
u128 Splat8(u8 b) { return Splat16((u16)(b | (b << 8))); }

// Highest word first, as one reads a 128-bit number: Q(1, 2, 3, 4) gives
// 00000004_00000003_00000002_00000001. That is 35 characters and a terminator, which fits the
// 40-byte buffer. The checks compare these strings, so a mismatch shows both full values.
std::string Hex(const u128& v) {
    char text[40];
    std::snprintf(text, sizeof(text), "%08X_%08X_%08X_%08X", v._u32[3], v._u32[2], v._u32[1],
                  v._u32[0]);
    return text;
}

// Three different nonzero registers, so writing rd cannot disturb a source and none of them is the
// hardwired zero register.
constexpr u32 RegRs = 1, RegRt = 2, RegRd = 3;

// Runs one handler on fresh registers: rs = GPR1, rt = GPR2, rd = GPR3 (or 0).
struct MmiRun {
    // These four have no default; In fills all of them. A run built by hand must set each one,
    // because the call operator copies them into eeRegs unconditionally.
    u128 rs, rt, hi, lo;
    u32 sa = 0;      // instruction sa field
    u32 saReg = 0;   // the SA register
    // Also tells CheckRows which register to read the result from.
    u32 rd = RegRd;
    // A recognisable pattern that shows which parts of rd a handler left alone. MFHI1, for
    // example, writes only the low 64 bits, so its row expects 0xDEADBEEF to survive in words 2
    // and 3.
    u128 rdBefore = Q(0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF);

    // Const, so one run can be replayed on several handlers with identical inputs. The outcome
    // stays in the global eeRegs until the next call clears it; copy whatever must outlive that
    // call.
    void operator()(Handler h) const {
        // Clears what the previous handler left, so no row depends on the order in which rows run.
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        eeRegs.GPR.r[RegRs] = rs;
        eeRegs.GPR.r[RegRt] = rt;
        // GPR 0 must hold zero going in; seeding it with the junk pattern would make the later
        // check that it is still zero meaningless.
        if (rd != 0) eeRegs.GPR.r[rd] = rdBefore;
        eeRegs.HI = hi;
        eeRegs.LO = lo;
        eeRegs.sa = saReg;
        // Major opcode 28, then rs, rt, rd and sa at bits 21, 16, 11 and 6. With sa 4 and the
        // default registers this gives 0x70221900. The low six function bits stay zero because the
        // handler is called directly and nothing is decoded here.
        eeRegs.code = (28u << 26) | (RegRs << 21) | (RegRt << 16) | (rd << 11) | (sa << 6);
        h();
    }
};

// One case: the input state and the complete expected state of rd, HI and LO. A handler that
// should leave HI and LO alone must have its input values repeated in hi and lo, which are Zero
// when In was given none.
struct Row {
    const char* name;
    Handler handler;
    MmiRun in;
    u128 rd, hi, lo;
};

// Uses EXPECT throughout, so a failing row does not hide the rows after it; SCOPED_TRACE adds the
// row's name to each message.
void CheckRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        row.in(row.handler);
        SCOPED_TRACE(row.name);
        // For a run made by ToRd0 this reads GPR 0, so such a row has to expect Zero in its rd
        // column.
        EXPECT_EQ(Hex(eeRegs.GPR.r[row.in.rd]), Hex(row.rd));
        EXPECT_EQ(Hex(eeRegs.HI), Hex(row.hi));
        EXPECT_EQ(Hex(eeRegs.LO), Hex(row.lo));
        // Checked for every row, not only those with rd 0, to catch a stray write to the zero
        // register.
        EXPECT_EQ(Hex(eeRegs.GPR.r[0]), Hex(Q(0, 0, 0, 0)));
    }
}

const u128 Zero = Q(0, 0, 0, 0);
// Must stay equal to the default of MmiRun::rdBefore: a row that expects Junk in rd claims that
// the handler did not write rd at all, as with the divides and the moves to HI and LO.
const u128 Junk = Q(0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF);

// Starting point for the rows. HI and LO default to zero, the sa field and the SA register to 0,
// and rd to GPR 3; the helpers below take the run by value and return it changed, so they can be
// wrapped around this call.
MmiRun In(u128 rs, u128 rt, u128 hi = Zero, u128 lo = Zero) {
    MmiRun r;
    r.rs = rs;
    r.rt = rt;
    r.hi = hi;
    r.lo = lo;
    return r;
}

// The value is shifted into place without a mask, so it must be 0 to 31; 32 would already set the
// lowest bit of the rd field.
MmiRun WithSa(MmiRun r, u32 sa) {
    r.sa = sa;
    return r;
}

// Sets the separate SA register that QFSRV reads, not the sa field of the instruction word. It
// counts bytes: the row with SA 8 moves the result by two words.
MmiRun WithSaReg(MmiRun r, u32 saReg) {
    r.saReg = saReg;
    return r;
}

// Changes only the destination; rs, rt, HI and LO keep their values, so effects on HI and LO can
// still be checked.
MmiRun ToRd0(MmiRun r) {
    r.rd = 0;
    return r;
}

// Saturating forms clamp where the plain forms wrap: signed bytes 100+100 = 200 stop at 127, while
// PADDB gives 200+100 = 300, which is 44 modulo 256. PABSH and PABSW take their operand from rt,
// and the most negative value clamps, since +32768 does not fit a signed halfword. PADSBH does
// both operations at once: the low four halfwords subtract (10-3 = 7) and the high four add (10+3
// = 0xD).
TEST(MmiArithmetic, SaturationAndWrapRows) {
    CheckRows({
        {"PADDSB 100+100", eeInterp_PADDSB, In(Splat8(100), Splat8(100)), Splat8(127), Zero, Zero},
        {"PSUBSB -100-100", eeInterp_PSUBSB, In(Splat8((u8)-100), Splat8(100)), Splat8(0x80), Zero, Zero},
        {"PSUBUB 3-5", eeInterp_PSUBUB, In(Splat8(3), Splat8(5)), Splat8(0), Zero, Zero},
        {"PADDUB 200+100", eeInterp_PADDUB, In(Splat8(200), Splat8(100)), Splat8(0xFF), Zero, Zero},
        {"PADDB wraps", eeInterp_PADDB, In(Splat8(200), Splat8(100)), Splat8(44), Zero, Zero},
        {"PADDSH 0x7FFF+1", eeInterp_PADDSH, In(Splat16(0x7FFF), Splat16(1)), Splat16(0x7FFF), Zero, Zero},
        {"PSUBSH 0x8000-1", eeInterp_PSUBSH, In(Splat16(0x8000), Splat16(1)), Splat16(0x8000), Zero, Zero},
        {"PADDSW max+1", eeInterp_PADDSW, In(Splat32(0x7FFFFFFF), Splat32(1)), Splat32(0x7FFFFFFF), Zero, Zero},
        {"PSUBSW min-1", eeInterp_PSUBSW, In(Splat32(0x80000000), Splat32(1)), Splat32(0x80000000), Zero, Zero},
        {"PADDUW all ones", eeInterp_PADDUW, In(Splat32(0xFFFFFFF0), Splat32(0x20)), Splat32(0xFFFFFFFF), Zero, Zero},
        {"PSUBUW below zero", eeInterp_PSUBUW, In(Splat32(1), Splat32(2)), Splat32(0), Zero, Zero},
        {"PSUBUH equal", eeInterp_PSUBUH, In(Splat16(7), Splat16(7)), Splat16(0), Zero, Zero},
        {"PADSBH", eeInterp_PADSBH, In(Splat16(10), Splat16(3)), Q(0x00070007, 0x00070007, 0x000D000D, 0x000D000D), Zero, Zero},
        {"PABSH 0x8000", eeInterp_PABSH, In(Zero, Splat16(0x8000)), Splat16(0x7FFF), Zero, Zero},
        {"PABSH -5", eeInterp_PABSH, In(Zero, Splat16((u16)-5)), Splat16(5), Zero, Zero},
        {"PABSW 0x80000000", eeInterp_PABSW, In(Zero, Splat32(0x80000000)), Splat32(0x7FFFFFFF), Zero, Zero},
        {"PCGTW signed", eeInterp_PCGTW, In(Q(1, 0x80000000, 5, 5), Q(0xFFFFFFFF, 0, 5, 6)), Q(0xFFFFFFFF, 0, 0, 0), Zero, Zero},
        {"PCEQH", eeInterp_PCEQH, In(Q(0x00010002, 0, 0, 0), Q(0x00010003, 0, 0, 1)), Q(0xFFFF0000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000), Zero, Zero},
        {"PMAXW signed", eeInterp_PMAXW, In(Q(0x80000000, 1, 2, 3), Q(0, 2, 1, 0xFFFFFFFF)), Q(0, 2, 2, 3), Zero, Zero},
        {"PMINH signed", eeInterp_PMINH, In(Splat16(0x8000), Splat16(1)), Splat16(0x8000), Zero, Zero},
        {"PMINW signed", eeInterp_PMINW, In(Q(0x80000000, 1, 2, 3), Q(0, 2, 1, 0xFFFFFFFF)), Q(0x80000000, 1, 1, 0xFFFFFFFF), Zero, Zero},
        {"PNOR", eeInterp_PNOR, In(Q(0xF0F0F0F0, 0, 0, 0), Q(0x0F0F0F0F, 0, 0, 0)), Q(0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), Zero, Zero},
        {"PADDW rd 0", eeInterp_PADDW, ToRd0(In(Splat32(1), Splat32(2))), Zero, Zero, Zero},
    });
}

// Halfword shifts use only four bits of sa, so 16 acts as 0. The variable forms work on words 0
// and 2, mask the amount to five bits and sign-extend each result to 64 bits: 33 acts as 1,
// turning 0x80000000 into 0x40000000, while an amount of 0 in word 2 keeps 0x80000000 and fills
// word 3 with ones. QFSRV treats rs:rt as one 256-bit value, shifts it right by SA bytes and keeps
// the low 128 bits, so SA 8 gives rt words 2 and 3 followed by rs words 0 and 1.
TEST(MmiShifts, Rows) {
    CheckRows({
        {"PSLLH sa 4", eeInterp_PSLLH, WithSa(In(Zero, Splat16(0x1234)), 4), Splat16(0x2340), Zero, Zero},
        {"PSRAH sa 15", eeInterp_PSRAH, WithSa(In(Zero, Splat16(0x8000)), 15), Splat16(0xFFFF), Zero, Zero},
        {"PSRLH sa 16 uses sa&15", eeInterp_PSRLH, WithSa(In(Zero, Splat16(0x8000)), 16), Splat16(0x8000), Zero, Zero},
        {"PSRAW sa 31", eeInterp_PSRAW, WithSa(In(Zero, Splat32(0x80000000)), 31), Splat32(0xFFFFFFFF), Zero, Zero},
        {"PSLLVW sign-extends", eeInterp_PSLLVW, In(Q(31, 0, 1, 0), Q(1, 0, 0x40000000, 0)), Q(0x80000000, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF), Zero, Zero},
        {"PSRLVW masks the amount", eeInterp_PSRLVW, In(Q(33, 0, 0, 0), Q(0x80000000, 7, 0x80000000, 7)), Q(0x40000000, 0, 0x80000000, 0xFFFFFFFF), Zero, Zero},
        {"PSRAVW", eeInterp_PSRAVW, In(Q(4, 0, 0, 0), Q(0x80000000, 0, 0x10, 0)), Q(0xF8000000, 0xFFFFFFFF, 0x10, 0), Zero, Zero},
        {"QFSRV SA 0 copies rt", eeInterp_QFSRV, WithSaReg(In(Q(1, 2, 3, 4), Q(5, 6, 7, 8)), 0), Q(5, 6, 7, 8), Zero, Zero},
        {"QFSRV SA 8", eeInterp_QFSRV, WithSaReg(In(Q(1, 2, 3, 4), Q(5, 6, 7, 8)), 8), Q(7, 8, 1, 2), Zero, Zero},
        {"QFSRV SA 1", eeInterp_QFSRV, WithSaReg(In(Q(0xBB, 0, 0, 0), Q(0x44332211, 0, 0, 0)), 1), Q(0x00443322, 0, 0, 0xBB000000), Zero, Zero},
    });
}

TEST(MmiRearrange, Rows) {
    // Every byte holds its own index, and rt adds 0x10, so an expected value shows where each byte
    // came from. PEXTLB's lowest word 0x01110010 reads, from the low end, as rt byte 0, rs byte 0,
    // rt byte 1, rs byte 1.
    const u128 a = Q(0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C);  // rs
    const u128 b = Q(0x13121110, 0x17161514, 0x1B1A1918, 0x1F1E1D1C);  // rt
    // PPAC5 keeps the top five bits of the three low bytes and the top bit of the fourth:
    // 0x80F8F8F8 packs to 0xFFFF, and PEXT5 spreads it back. PLZCW counts the leading bits equal
    // to the sign bit, less one, for words 0 and 1 separately: 0 and 0xFFFFFFFF both give 31, 1
    // gives 30 and 0x80000000 gives 0. It leaves the upper half of rd unchanged.
    CheckRows({
        {"PEXTLB", eeInterp_PEXTLB, In(a, b), Q(0x01110010, 0x03130212, 0x05150414, 0x07170616), Zero, Zero},
        {"PEXTUW", eeInterp_PEXTUW, In(a, b), Q(0x1B1A1918, 0x0B0A0908, 0x1F1E1D1C, 0x0F0E0D0C), Zero, Zero},
        {"PPACB", eeInterp_PPACB, In(a, b), Q(0x16141210, 0x1E1C1A18, 0x06040200, 0x0E0C0A08), Zero, Zero},
        {"PPACW", eeInterp_PPACW, In(a, b), Q(0x13121110, 0x1B1A1918, 0x03020100, 0x0B0A0908), Zero, Zero},
        {"PINTH", eeInterp_PINTH, In(a, b), Q(0x09081110, 0x0B0A1312, 0x0D0C1514, 0x0F0E1716), Zero, Zero},
        {"PINTEH", eeInterp_PINTEH, In(a, b), Q(0x01001110, 0x05041514, 0x09081918, 0x0D0C1D1C), Zero, Zero},
        {"PCPYLD", eeInterp_PCPYLD, In(a, b), Q(0x13121110, 0x17161514, 0x03020100, 0x07060504), Zero, Zero},
        {"PCPYUD", eeInterp_PCPYUD, In(a, b), Q(0x0B0A0908, 0x0F0E0D0C, 0x1B1A1918, 0x1F1E1D1C), Zero, Zero},
        {"PCPYH", eeInterp_PCPYH, In(a, b), Q(0x11101110, 0x11101110, 0x19181918, 0x19181918), Zero, Zero},
        {"PEXCH", eeInterp_PEXCH, In(a, b), Q(0x15141110, 0x17161312, 0x1D1C1918, 0x1F1E1B1A), Zero, Zero},
        {"PEXEW", eeInterp_PEXEW, In(a, b), Q(0x1B1A1918, 0x17161514, 0x13121110, 0x1F1E1D1C), Zero, Zero},
        {"PREVH", eeInterp_PREVH, In(a, b), Q(0x15141716, 0x11101312, 0x1D1C1F1E, 0x19181B1A), Zero, Zero},
        {"PEXCW", eeInterp_PEXCW, In(a, b), Q(0x13121110, 0x1B1A1918, 0x17161514, 0x1F1E1D1C), Zero, Zero},
        {"PEXEH", eeInterp_PEXEH, In(a, b), Q(0x13121514, 0x17161110, 0x1B1A1D1C, 0x1F1E1918), Zero, Zero},
        {"PROT3W", eeInterp_PROT3W, In(a, b), Q(0x17161514, 0x1B1A1918, 0x13121110, 0x1F1E1D1C), Zero, Zero},
        {"PPAC5", eeInterp_PPAC5, In(Zero, Splat32(0x80F8F8F8)), Splat32(0x0000FFFF), Zero, Zero},
        {"PEXT5", eeInterp_PEXT5, In(Zero, Splat32(0xFFFFFFFF)), Splat32(0x80F8F8F8), Zero, Zero},
        {"PLZCW", eeInterp_PLZCW, In(Q(0, 0xFFFFFFFF, 9, 9), Zero), Q(31, 31, 0xDEADBEEF, 0xDEADBEEF), Zero, Zero},
        {"PLZCW 1 and 0x80000000", eeInterp_PLZCW, In(Q(1, 0x80000000, 0, 0), Zero), Q(30, 0, 0xDEADBEEF, 0xDEADBEEF), Zero, Zero},
        {"PLZCW rd 0", eeInterp_PLZCW, ToRd0(In(Q(1, 1, 1, 1), Zero)), Zero, Zero, Zero},
    });
}

TEST(MmiHiLo, TransferRows) {
    const u128 hi = Q(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    const u128 lo = Q(0x55555555, 0x66666666, 0x77777777, 0x88888888);
    // PMFHL SLW joins HI and LO words into 64-bit values and clamps them to 32 bits. Words 0 form
    // 0x1_00000000, above the maximum, so 0x7FFFFFFF results; words 2 form 0xFFFFFFFF_7FFFFFFF,
    // just below the minimum, so 0x80000000 results, sign-extended into the word above.
    const u128 hiSat = Q(0x00000001, 0x00000000, 0xFFFFFFFF, 0x00000000);  // w0 = 1, w2 = -1
    const u128 loSat = Q(0x00000000, 0x00000000, 0x7FFFFFFF, 0x00000000);
    // The sa field picks the PMFHL form. SH clamps each word to a signed halfword: 0x12345 and
    // 0x8000 are both too large and become 0x7FFF, while 0xFFFF8000 is exactly -32768 and stays
    // 0x8000. An sa with no form, 5 for PMFHL or 1 for PMTHL, changes nothing. PMTHL replaces only
    // words 0 and 2 of HI and LO, and the moves ending in 1 use only the upper 64 bits of those
    // registers.
    CheckRows({
        {"PMFHL LW", eeInterp_PMFHL, WithSa(In(Zero, Zero, hi, lo), 0), Q(0x55555555, 0x11111111, 0x77777777, 0x33333333), hi, lo},
        {"PMFHL UW", eeInterp_PMFHL, WithSa(In(Zero, Zero, hi, lo), 1), Q(0x66666666, 0x22222222, 0x88888888, 0x44444444), hi, lo},
        {"PMFHL SLW saturates", eeInterp_PMFHL, WithSa(In(Zero, Zero, hiSat, loSat), 2), Q(0x7FFFFFFF, 0, 0x80000000, 0xFFFFFFFF), hiSat, loSat},
        {"PMFHL LH", eeInterp_PMFHL, WithSa(In(Zero, Zero, hi, lo), 3), Q(0x66665555, 0x22221111, 0x88887777, 0x44443333), hi, lo},
        {"PMFHL SH", eeInterp_PMFHL, WithSa(In(Zero, Zero, Q(0x8000, 0xFFFF8000, 0, 0), Q(0x7FFF, 0x12345, 0, 0)), 4), Q(0x7FFF7FFF, 0x80007FFF, 0, 0), Q(0x8000, 0xFFFF8000, 0, 0), Q(0x7FFF, 0x12345, 0, 0)},
        {"PMFHL sa 5 leaves rd", eeInterp_PMFHL, WithSa(In(Zero, Zero, hi, lo), 5), Junk, hi, lo},
        {"PMTHL sa 0", eeInterp_PMTHL, WithSa(In(Q(1, 2, 3, 4), Zero, hi, lo), 0), Junk, Q(2, 0x22222222, 4, 0x44444444), Q(1, 0x66666666, 3, 0x88888888)},
        {"PMTHL sa 1 leaves HI/LO", eeInterp_PMTHL, WithSa(In(Q(1, 2, 3, 4), Zero, hi, lo), 1), Junk, hi, lo},
        {"MFHI1", eeInterp_MFHI1, In(Zero, Zero, hi, lo), Q(0x33333333, 0x44444444, 0xDEADBEEF, 0xDEADBEEF), hi, lo},
        {"MTLO1", eeInterp_MTLO1, In(Q(1, 2, 3, 4), Zero, hi, lo), Junk, hi, Q(0x55555555, 0x66666666, 1, 2)},
        {"PMTHI", eeInterp_PMTHI, In(Q(1, 2, 3, 4), Zero, hi, lo), Junk, Q(1, 2, 3, 4), lo},
        {"PMFLO", eeInterp_PMFLO, In(Zero, Zero, hi, lo), lo, hi, lo},
        {"PMFHI", eeInterp_PMFHI, In(Zero, Zero, hi, lo), hi, hi, lo},
        {"PMTLO", eeInterp_PMTLO, In(Q(1, 2, 3, 4), Zero, hi, lo), Junk, hi, Q(1, 2, 3, 4)},
        {"MFLO1", eeInterp_MFLO1, In(Zero, Zero, hi, lo), Q(0x77777777, 0x88888888, 0xDEADBEEF, 0xDEADBEEF), hi, lo},
        {"MTHI1", eeInterp_MTHI1, In(Q(1, 2, 3, 4), Zero, hi, lo), Junk, Q(0x11111111, 0x22222222, 1, 2), lo},
    });
}

// Expected values are listed as rd, HI, LO. PMULTH makes eight products: 0, 1, 4 and 5 go to LO,
// 2, 3, 6 and 7 to HI, and the even ones to rd as well. With equal inputs 1 to 7 the products are
// squares, so LO is 1, 4, 25, 36 and rd is 1, 9, 25, 49. The accumulating forms add to the old
// contents: 2*3 = 6 turns HI 10 into 16 and LO 20 into 26.
TEST(MmiMultiplyDivide, Rows) {
    // Divides put the quotient in LO and the remainder in HI. Division by zero has a defined
    // result: the remainder is the dividend, and the quotient is -1 for a non-negative signed
    // dividend, 1 for a negative one and all ones when unsigned. The minimum divided by -1 gives
    // back the minimum with remainder 0. PDIVBW divides all four words by the low halfword of rt
    // alone, so 0x10000 counts as zero. The MADD family joins the low words of HI and LO:
    // 0x1_FFFFFFFF + 3*4 = 0x2_0000000B, hence HI 2 and LO 11.
    CheckRows({
        {"PMULTH", eeInterp_PMULTH, In(Q(0x00020001, 0x00040003, 0x00060005, 0x80000007), Q(0x00020001, 0x00040003, 0x00060005, 0x80000007)),
         Q(1, 9, 25, 49), Q(9, 16, 49, 0x40000000), Q(1, 4, 25, 36)},
        {"PMULTH rd 0 still updates HI/LO", eeInterp_PMULTH, ToRd0(In(Splat16(0xFFFF), Splat16(2))),
         Zero, Splat32(0xFFFFFFFE), Splat32(0xFFFFFFFE)},
        {"PMADDH accumulates", eeInterp_PMADDH, In(Splat16(2), Splat16(3), Splat32(10), Splat32(20)),
         Q(26, 16, 26, 16), Splat32(16), Splat32(26)},
        {"PMSUBH", eeInterp_PMSUBH, In(Splat16(2), Splat16(3), Splat32(10), Splat32(5)),
         Q(0xFFFFFFFF, 4, 0xFFFFFFFF, 4), Splat32(4), Splat32(0xFFFFFFFF)},
        {"PHMADH wraps at 32 bits", eeInterp_PHMADH, In(Splat16(0x8000), Splat16(0x8000)),
         Splat32(0x80000000), Q(0x80000000, 0x40000000, 0x80000000, 0x40000000), Q(0x80000000, 0x40000000, 0x80000000, 0x40000000)},
        {"PHMADH", eeInterp_PHMADH, In(Q(0x00020001, 0x00040003, 0, 0), Q(0x00010001, 0x00010001, 0, 0)),
         Q(3, 7, 0, 0), Q(7, 4, 0, 0), Q(3, 2, 0, 0)},
        {"PHMSBH", eeInterp_PHMSBH, In(Q(0x00020001, 0x00040003, 0, 0), Q(0x00010001, 0x00010001, 0, 0)),
         Q(1, 1, 0, 0), Q(1, ~4u, 0, 0xFFFFFFFF), Q(1, ~2u, 0, 0xFFFFFFFF)},
        {"PMULTW", eeInterp_PMULTW, In(Q(0xFFFFFFFF, 0, 0x10000, 0), Q(2, 0, 0x10000, 0)),
         Q(0xFFFFFFFE, 0xFFFFFFFF, 0, 1), Q(0xFFFFFFFF, 0xFFFFFFFF, 1, 0), Q(0xFFFFFFFE, 0xFFFFFFFF, 0, 0)},
        {"PMULTUW", eeInterp_PMULTUW, In(Q(0xFFFFFFFF, 0, 0, 0), Q(2, 0, 0, 0)),
         Q(0xFFFFFFFE, 1, 0, 0), Q(1, 0, 0, 0), Q(0xFFFFFFFE, 0xFFFFFFFF, 0, 0)},
        {"PMADDW LO 0x80000000 is zero-extended", eeInterp_PMADDW,
         In(Q(1, 0, 0, 0), Q(1, 0, 0, 0), Q(0, 0, 0, 0), Q(0x80000000, 0xFFFFFFFF, 0, 0)),
         Q(0x80000001, 0, 0, 0), Q(0, 0, 0, 0), Q(0x80000001, 0xFFFFFFFF, 0, 0)},
        // d0: 0xFFFFFFFF^2 + 0xFFFFFFFF; d1: LO.w2 = 0x80000000 is zero-extended into 0x1_80000000.
        {"PMADDUW", eeInterp_PMADDUW,
         In(Q(0xFFFFFFFF, 0, 2, 0), Q(0xFFFFFFFF, 0, 3, 0), Q(0, 0, 1, 0), Q(0xFFFFFFFF, 0, 0x80000000, 0)),
         Q(0, 0xFFFFFFFF, 0x80000006, 1), Q(0xFFFFFFFF, 0xFFFFFFFF, 1, 0), Q(0, 0, 0x80000006, 0xFFFFFFFF)},
        {"PMSUBW", eeInterp_PMSUBW, In(Q(1, 0, 0, 0), Q(1, 0, 0, 0)), Q(0xFFFFFFFF, 0xFFFFFFFF, 0, 0),
         Q(0xFFFFFFFF, 0xFFFFFFFF, 0, 0), Q(0xFFFFFFFF, 0xFFFFFFFF, 0, 0)},
        {"PDIVW min/-1 and by 0", eeInterp_PDIVW, In(Q(0x80000000, 0, 7, 0), Q(0xFFFFFFFF, 0, 0, 0)),
         Junk, Q(0, 0, 7, 0), Q(0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)},
        {"PDIVW negative by 0", eeInterp_PDIVW, In(Q(0xFFFFFFF9, 0, 7, 0), Q(0, 0, 2, 0)),
         Junk, Q(0xFFFFFFF9, 0xFFFFFFFF, 1, 0), Q(1, 0, 3, 0)},
        {"PDIVUW by 0", eeInterp_PDIVUW, In(Q(0x80000005, 0, 9, 0), Q(0, 0, 2, 0)),
         Junk, Q(0x80000005, 0xFFFFFFFF, 1, 0), Q(0xFFFFFFFF, 0xFFFFFFFF, 4, 0)},
        {"PDIVBW", eeInterp_PDIVBW, In(Q(7, 0xFFFFFFF9, 0x80000000, 0), Q(0xFFFF, 0, 0, 0)),
         Junk, Q(0, 0, 0, 0), Q(0xFFFFFFF9, 7, 0x80000000, 0)},
        {"PDIVBW by 0", eeInterp_PDIVBW, In(Q(7, 0xFFFFFFF9, 0, 0), Q(0x10000, 0, 0, 0)),
         Junk, Q(7, 0xFFFFFFF9, 0, 0), Q(0xFFFFFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF)},
        {"MULT1", eeInterp_MULT1, In(Q(0x10000, 0, 0, 0), Q(0xFFFF0000, 0, 0, 0)),
         Q(0, 0, 0xDEADBEEF, 0xDEADBEEF), Q(0, 0, 0xFFFFFFFF, 0xFFFFFFFF), Q(0, 0, 0, 0)},
        {"MULTU1", eeInterp_MULTU1, In(Q(0xFFFFFFFF, 0, 0, 0), Q(0xFFFFFFFF, 0, 0, 0)),
         Q(1, 0, 0xDEADBEEF, 0xDEADBEEF), Q(0, 0, 0xFFFFFFFE, 0xFFFFFFFF), Q(0, 0, 1, 0)},
        {"DIV1 by 0", eeInterp_DIV1, In(Q(5, 0, 0, 0), Q(0, 0, 0, 0)), Junk, Q(0, 0, 5, 0), Q(0, 0, 0xFFFFFFFF, 0xFFFFFFFF)},
        {"DIVU1", eeInterp_DIVU1, In(Q(0xFFFFFFFF, 0, 0, 0), Q(0x10, 0, 0, 0)), Junk, Q(0, 0, 0xF, 0), Q(0, 0, 0x0FFFFFFF, 0)},
        {"MADD pipeline 0", eeInterp_MADD, In(Q(3, 0, 0, 0), Q(4, 0, 0, 0), Q(1, 0, 0, 0), Q(0xFFFFFFFF, 0, 0, 0)),
         Q(11, 0, 0xDEADBEEF, 0xDEADBEEF), Q(2, 0, 0, 0), Q(11, 0, 0, 0)},
        {"MADDU unsigned product", eeInterp_MADDU, In(Q(0x80000000, 0, 0, 0), Q(2, 0, 0, 0), Zero, Q(0x80000000, 0xFFFFFFFF, 0, 0)),
         Q(0x80000000, 0xFFFFFFFF, 0xDEADBEEF, 0xDEADBEEF), Q(1, 0, 0, 0), Q(0x80000000, 0xFFFFFFFF, 0, 0)},
        {"MADD1 leaves pipeline 0", eeInterp_MADD1, In(Q(0xFFFFFFFF, 0, 0, 0), Q(5, 0, 0, 0), Q(0x11, 0x22, 0, 0), Q(0x33, 0x44, 3, 0)),
         Q(0xFFFFFFFE, 0xFFFFFFFF, 0xDEADBEEF, 0xDEADBEEF), Q(0x11, 0x22, 0xFFFFFFFF, 0xFFFFFFFF), Q(0x33, 0x44, 0xFFFFFFFE, 0xFFFFFFFF)},
        {"MADDU1 pipeline 1", eeInterp_MADDU1, In(Q(0xFFFFFFFF, 0, 0, 0), Q(2, 0, 0, 0)),
         Q(0xFFFFFFFE, 0xFFFFFFFF, 0xDEADBEEF, 0xDEADBEEF), Q(0, 0, 1, 0), Q(0, 0, 0xFFFFFFFE, 0xFFFFFFFF)},
    });
}

// ---------------------------------------------------------------------------------------
// Random inputs against the host's SSE2 forms of the same operations.
// ---------------------------------------------------------------------------------------

__m128i ToM128(const u128& v) { return _mm_loadu_si128((const __m128i*)&v); }
// The unaligned store, like the unaligned load in ToM128, lets a u128 sit at an address that is
// not a multiple of 16.
u128 FromM128(__m128i v) {
    u128 r;
    _mm_storeu_si128((__m128i*)&r, v);
    return r;
}

// Pairs a handler with an SSE2 expression for the same result. The oracle is a plain function
// pointer, so the lambdas in the table must not capture anything.
struct SseOracle {
    const char* name;
    Handler handler;
    __m128i (*oracle)(__m128i rs, __m128i rt);
};

// Clears the upper byte of each halfword, leaving 0 to 255, so the saturating pack used for PPACB
// never clamps: 0x1380 becomes 0x0080 and packs to 0x80.
__m128i EvenBytes(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
// Sign-extends the low halfword of each word so that the signed pack used for PPACH returns its
// bits unchanged: 0x12348000 becomes 0xFFFF8000 and packs to 0x8000. Without this step the pack
// would clamp it to 0x7FFF.
__m128i EvenHalves(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// Operand order matters in the entries that interleave or pack. rt supplies the lower lanes there,
// so t is passed first; PCPYUD is the exception, with the upper half of rs landing in the low half
// of the result. Only operations that SSE2 can express are listed; PMAXW, for one, is checked by
// fixed rows alone.
const SseOracle kOracles[] = {
    {"PADDB", eeInterp_PADDB, [](__m128i s, __m128i t) { return _mm_add_epi8(s, t); }},
    {"PADDH", eeInterp_PADDH, [](__m128i s, __m128i t) { return _mm_add_epi16(s, t); }},
    {"PADDW", eeInterp_PADDW, [](__m128i s, __m128i t) { return _mm_add_epi32(s, t); }},
    {"PSUBB", eeInterp_PSUBB, [](__m128i s, __m128i t) { return _mm_sub_epi8(s, t); }},
    {"PSUBH", eeInterp_PSUBH, [](__m128i s, __m128i t) { return _mm_sub_epi16(s, t); }},
    {"PSUBW", eeInterp_PSUBW, [](__m128i s, __m128i t) { return _mm_sub_epi32(s, t); }},
    {"PADDSB", eeInterp_PADDSB, [](__m128i s, __m128i t) { return _mm_adds_epi8(s, t); }},
    {"PADDSH", eeInterp_PADDSH, [](__m128i s, __m128i t) { return _mm_adds_epi16(s, t); }},
    {"PSUBSB", eeInterp_PSUBSB, [](__m128i s, __m128i t) { return _mm_subs_epi8(s, t); }},
    {"PSUBSH", eeInterp_PSUBSH, [](__m128i s, __m128i t) { return _mm_subs_epi16(s, t); }},
    {"PADDUB", eeInterp_PADDUB, [](__m128i s, __m128i t) { return _mm_adds_epu8(s, t); }},
    {"PADDUH", eeInterp_PADDUH, [](__m128i s, __m128i t) { return _mm_adds_epu16(s, t); }},
    {"PSUBUB", eeInterp_PSUBUB, [](__m128i s, __m128i t) { return _mm_subs_epu8(s, t); }},
    {"PSUBUH", eeInterp_PSUBUH, [](__m128i s, __m128i t) { return _mm_subs_epu16(s, t); }},
    {"PCGTB", eeInterp_PCGTB, [](__m128i s, __m128i t) { return _mm_cmpgt_epi8(s, t); }},
    {"PCGTH", eeInterp_PCGTH, [](__m128i s, __m128i t) { return _mm_cmpgt_epi16(s, t); }},
    {"PCGTW", eeInterp_PCGTW, [](__m128i s, __m128i t) { return _mm_cmpgt_epi32(s, t); }},
    {"PCEQB", eeInterp_PCEQB, [](__m128i s, __m128i t) { return _mm_cmpeq_epi8(s, t); }},
    {"PCEQH", eeInterp_PCEQH, [](__m128i s, __m128i t) { return _mm_cmpeq_epi16(s, t); }},
    {"PCEQW", eeInterp_PCEQW, [](__m128i s, __m128i t) { return _mm_cmpeq_epi32(s, t); }},
    {"PMAXH", eeInterp_PMAXH, [](__m128i s, __m128i t) { return _mm_max_epi16(s, t); }},
    {"PMINH", eeInterp_PMINH, [](__m128i s, __m128i t) { return _mm_min_epi16(s, t); }},
    {"PAND", eeInterp_PAND, [](__m128i s, __m128i t) { return _mm_and_si128(s, t); }},
    {"POR", eeInterp_POR, [](__m128i s, __m128i t) { return _mm_or_si128(s, t); }},
    {"PXOR", eeInterp_PXOR, [](__m128i s, __m128i t) { return _mm_xor_si128(s, t); }},
    {"PNOR", eeInterp_PNOR, [](__m128i s, __m128i t) { return _mm_xor_si128(_mm_or_si128(s, t), _mm_set1_epi32(-1)); }},
    {"PEXTLB", eeInterp_PEXTLB, [](__m128i s, __m128i t) { return _mm_unpacklo_epi8(t, s); }},
    {"PEXTUB", eeInterp_PEXTUB, [](__m128i s, __m128i t) { return _mm_unpackhi_epi8(t, s); }},
    {"PEXTLH", eeInterp_PEXTLH, [](__m128i s, __m128i t) { return _mm_unpacklo_epi16(t, s); }},
    {"PEXTUH", eeInterp_PEXTUH, [](__m128i s, __m128i t) { return _mm_unpackhi_epi16(t, s); }},
    {"PEXTLW", eeInterp_PEXTLW, [](__m128i s, __m128i t) { return _mm_unpacklo_epi32(t, s); }},
    {"PEXTUW", eeInterp_PEXTUW, [](__m128i s, __m128i t) { return _mm_unpackhi_epi32(t, s); }},
    {"PPACB", eeInterp_PPACB, [](__m128i s, __m128i t) { return _mm_packus_epi16(EvenBytes(t), EvenBytes(s)); }},
    {"PPACH", eeInterp_PPACH, [](__m128i s, __m128i t) { return _mm_packs_epi32(EvenHalves(t), EvenHalves(s)); }},
    {"PCPYLD", eeInterp_PCPYLD, [](__m128i s, __m128i t) { return _mm_unpacklo_epi64(t, s); }},
    {"PCPYUD", eeInterp_PCPYUD, [](__m128i s, __m128i t) { return _mm_unpackhi_epi64(s, t); }},
};

// Mixes edge lanes (0, 1, all ones, sign bits) into random vectors so saturation is hit.
u128 RandomVector(std::mt19937& rng) {
    // Each byte has a one in four chance of being drawn from this list. The choice is made per
    // byte, so a halfword or word edge such as 0x8000 appears only when neighbouring bytes happen
    // to combine.
    static const u8 edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    u128 v;
    for (int i = 0; i < 16; ++i) v._u8[i] = (rng() & 3) == 0 ? edges[rng() % 5] : (u8)rng();
    return v;
}

TEST(MmiAgainstSse2, RandomInputs) {
    // The fixed seed makes a failing input reappear on the next run of the same build.
    std::mt19937 rng(5900);
    for (const SseOracle& op : kOracles) {
        for (int i = 0; i < 500; ++i) {
            // C++ does not fix which argument is evaluated first, so another compiler may swap the
            // two vectors. The check holds either way, because the oracle reads the operands back
            // from run.
            MmiRun run = In(RandomVector(rng), RandomVector(rng));
            run(op.handler);
            const u128 expected = FromM128(op.oracle(ToM128(run.rs), ToM128(run.rt)));
            // Stops the whole test at the first mismatch, so a broken handler reports one input
            // instead of up to 500; the operations after it in the table are then not tried.
            ASSERT_EQ(Hex(eeRegs.GPR.r[RegRd]), Hex(expected))
                << op.name << " rs=" << Hex(run.rs) << " rt=" << Hex(run.rt);
        }
    }
}

TEST(MmiAgainstSse2, ImmediateShifts) {
    std::mt19937 rng(2);
    // Covers every value the five-bit field can hold.
    for (u32 sa = 0; sa < 32; ++sa) {
        MmiRun run = WithSa(In(Zero, RandomVector(rng)), sa);
        const __m128i rt = ToM128(run.rt);
        // Rebuilt for each amount, since the expected vectors depend on both rt and sa. The
        // halfword entries mask the count to 15 because SSE2 does not: a count of 16 would shift
        // everything out, where the handler treats it as 0. Word shifts need no mask, as sa stays
        // below 32.
        const struct {
            const char* name;
            Handler handler;
            __m128i expected;
        } cases[] = {
            {"PSLLH", eeInterp_PSLLH, _mm_sll_epi16(rt, _mm_cvtsi32_si128(sa & 15))},
            {"PSRLH", eeInterp_PSRLH, _mm_srl_epi16(rt, _mm_cvtsi32_si128(sa & 15))},
            {"PSRAH", eeInterp_PSRAH, _mm_sra_epi16(rt, _mm_cvtsi32_si128(sa & 15))},
            {"PSLLW", eeInterp_PSLLW, _mm_sll_epi32(rt, _mm_cvtsi32_si128(sa))},
            {"PSRLW", eeInterp_PSRLW, _mm_srl_epi32(rt, _mm_cvtsi32_si128(sa))},
            {"PSRAW", eeInterp_PSRAW, _mm_sra_epi32(rt, _mm_cvtsi32_si128(sa))},
        };
        for (const auto& c : cases) {
            run(c.handler);
            EXPECT_EQ(Hex(eeRegs.GPR.r[RegRd]), Hex(FromM128(c.expected))) << c.name << " sa " << sa;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Every MMI mnemonic, assembled by the R5900 assembler, decodes to its own handler.
// ---------------------------------------------------------------------------------------

namespace {

// One expected decoding result; the same mnemonic may appear in several entries when different sa
// values share a handler.
struct MmiMnemonic {
    const char* name;  // the record name (the assembler's mnemonic, upper case, no suffix)
    Handler handler;
};

// Builds the name and the handler from one token, so they cannot disagree: PADDW becomes {"PADDW",
// eeInterp_PADDW}.
#define MMI_MNEMONIC(n) {#n, eeInterp_##n}
// In the order of tests/data/mmi_all.s; PMFHL has five assembler forms (sa 0-4).
const MmiMnemonic kMmiSource[] = {
    MMI_MNEMONIC(MADD), MMI_MNEMONIC(MADDU), MMI_MNEMONIC(PLZCW), MMI_MNEMONIC(MFHI1),
    MMI_MNEMONIC(MTHI1), MMI_MNEMONIC(MFLO1), MMI_MNEMONIC(MTLO1), MMI_MNEMONIC(MULT1),
    MMI_MNEMONIC(MULTU1), MMI_MNEMONIC(DIV1), MMI_MNEMONIC(DIVU1), MMI_MNEMONIC(MADD1),
    MMI_MNEMONIC(MADDU1), MMI_MNEMONIC(PMFHL), MMI_MNEMONIC(PMFHL), MMI_MNEMONIC(PMFHL),
    MMI_MNEMONIC(PMFHL), MMI_MNEMONIC(PMFHL), MMI_MNEMONIC(PMTHL), MMI_MNEMONIC(PSLLH),
    MMI_MNEMONIC(PSRLH), MMI_MNEMONIC(PSRAH), MMI_MNEMONIC(PSLLW), MMI_MNEMONIC(PSRLW),
    MMI_MNEMONIC(PSRAW), MMI_MNEMONIC(PADDW), MMI_MNEMONIC(PSUBW), MMI_MNEMONIC(PCGTW),
    MMI_MNEMONIC(PMAXW), MMI_MNEMONIC(PADDH), MMI_MNEMONIC(PSUBH), MMI_MNEMONIC(PCGTH),
    MMI_MNEMONIC(PMAXH), MMI_MNEMONIC(PADDB), MMI_MNEMONIC(PSUBB), MMI_MNEMONIC(PCGTB),
    MMI_MNEMONIC(PADDSW), MMI_MNEMONIC(PSUBSW), MMI_MNEMONIC(PEXTLW), MMI_MNEMONIC(PPACW),
    MMI_MNEMONIC(PADDSH), MMI_MNEMONIC(PSUBSH), MMI_MNEMONIC(PEXTLH), MMI_MNEMONIC(PPACH),
    MMI_MNEMONIC(PADDSB), MMI_MNEMONIC(PSUBSB), MMI_MNEMONIC(PEXTLB), MMI_MNEMONIC(PPACB),
    MMI_MNEMONIC(PEXT5), MMI_MNEMONIC(PPAC5), MMI_MNEMONIC(PABSW), MMI_MNEMONIC(PCEQW),
    MMI_MNEMONIC(PMINW), MMI_MNEMONIC(PADSBH), MMI_MNEMONIC(PABSH), MMI_MNEMONIC(PCEQH),
    MMI_MNEMONIC(PMINH), MMI_MNEMONIC(PCEQB), MMI_MNEMONIC(PADDUW), MMI_MNEMONIC(PSUBUW),
    MMI_MNEMONIC(PEXTUW), MMI_MNEMONIC(PADDUH), MMI_MNEMONIC(PSUBUH), MMI_MNEMONIC(PEXTUH),
    MMI_MNEMONIC(PADDUB), MMI_MNEMONIC(PSUBUB), MMI_MNEMONIC(PEXTUB), MMI_MNEMONIC(QFSRV),
    MMI_MNEMONIC(PMADDW), MMI_MNEMONIC(PSLLVW), MMI_MNEMONIC(PSRLVW), MMI_MNEMONIC(PMSUBW),
    MMI_MNEMONIC(PMFHI), MMI_MNEMONIC(PMFLO), MMI_MNEMONIC(PINTH), MMI_MNEMONIC(PMULTW),
    MMI_MNEMONIC(PDIVW), MMI_MNEMONIC(PCPYLD), MMI_MNEMONIC(PMADDH), MMI_MNEMONIC(PHMADH),
    MMI_MNEMONIC(PAND), MMI_MNEMONIC(PXOR), MMI_MNEMONIC(PMSUBH), MMI_MNEMONIC(PHMSBH),
    MMI_MNEMONIC(PEXEH), MMI_MNEMONIC(PREVH), MMI_MNEMONIC(PMULTH), MMI_MNEMONIC(PDIVBW),
    MMI_MNEMONIC(PEXEW), MMI_MNEMONIC(PROT3W), MMI_MNEMONIC(PMADDUW), MMI_MNEMONIC(PSRAVW),
    MMI_MNEMONIC(PMTHI), MMI_MNEMONIC(PMTLO), MMI_MNEMONIC(PINTEH), MMI_MNEMONIC(PMULTUW),
    MMI_MNEMONIC(PDIVUW), MMI_MNEMONIC(PCPYUD), MMI_MNEMONIC(POR), MMI_MNEMONIC(PNOR),
    MMI_MNEMONIC(PEXCH), MMI_MNEMONIC(PCPYH), MMI_MNEMONIC(PEXCW),
};
#undef MMI_MNEMONIC

// rd 0: GPR 0 stays 0 for every handler, and a handler that writes HI/LO writes them just
// as it does with a real rd.
TEST(MmiRdZero, NoHandlerWritesGpr0AndHiLoDoNotDependOnRd) {
    std::mt19937 rng(0);
    for (const MmiMnemonic& m : kMmiSource) {
        for (int i = 0; i < 4; ++i) {
            // HI and LO are random as well, so a handler that wrongly leaves them alone, or
            // changes them only when rd is 0, is unlikely to match by chance. The SA register is
            // kept within 0 to 15, the byte positions in a quadword.
            MmiRun run = WithSaReg(In(RandomVector(rng), RandomVector(rng), RandomVector(rng), RandomVector(rng)), rng() & 15);
            run.sa = (u32)i;  // the PMFHL forms and shift amounts
            run(m.handler);
            // Copied now because the second run clears eeRegs before loading it again.
            const u128 hi = eeRegs.HI, lo = eeRegs.LO;
            // Everything else in the run stays the same, so a difference in HI or LO can come only
            // from the change of rd.
            run.rd = 0;
            run(m.handler);
            SCOPED_TRACE(testing::Message() << m.name << " sa " << i);
            EXPECT_EQ(Hex(eeRegs.GPR.r[0]), Hex(Zero));
            EXPECT_EQ(Hex(eeRegs.HI), Hex(hi));
            EXPECT_EQ(Hex(eeRegs.LO), Hex(lo));
        }
    }
}

std::vector<u32> AssembleR5900(const std::string& sourcePath) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    const std::string base = "/tmp/orlix_mmi_" + std::to_string(::getpid());
    const std::string obj = base + ".o", bin = base + ".bin";
    // objcopy reduces the object to the raw bytes of .text, with no headers, so the file can be
    // read as a plain run of instructions. Joining the commands with && makes the status zero only
    // when both succeed.
    const std::string assemble = "mipsel-linux-gnu-as -march=r5900 -o " + obj + " " + sourcePath +
                                 " && mipsel-linux-gnu-objcopy -O binary -j .text " + obj + " " + bin;
    std::vector<u32> words;
    if (std::system(assemble.c_str()) == 0) {
        if (FILE* f = std::fopen(bin.c_str(), "rb")) {
            // Words are read in host byte order, which matches the little-endian mipsel output on
            // the x86 host that SSE2 implies.
            u32 w;
            while (std::fread(&w, 4, 1, f) == 1) words.push_back(w);
            std::fclose(f);
        }
    }
    // Runs after a failure too; removing a file that was never created merely returns an error,
    // which is ignored.
    std::remove(obj.c_str());
    std::remove(bin.c_str());
    // The section is padded to its alignment with zero words.
    while (!words.empty() && words.back() == 0) words.pop_back();
    return words;
}

TEST(MmiDecoding, EveryAssembledMnemonicReachesItsHandler) {
    const std::vector<u32> words = AssembleR5900(std::string(ORLIX_TEST_DATA_DIR) + "/mmi_all.s");
    // Has to be an ASSERT: the loop indexes kMmiSource by word position, so a longer list would
    // read past its end. An empty list, as when the assembler is not installed, also stops here
    // and shows the hint.
    ASSERT_EQ(words.size(), ArraySize(kMmiSource)) << "mipsel binutils are installed by scripts/setup.sh";
    for (size_t i = 0; i < words.size(); ++i) {
        // eeDecodeLeaf takes no argument, so the instruction to decode is handed over through the
        // global register state.
        eeRegs.code = words[i];
        const EeOpcodeInfo& leaf = eeDecodeLeaf();
        // Name and handler are checked separately, so a record with the right name but another
        // instruction's handler is still caught. The word is printed in hex to help find the line
        // in the assembly source.
        EXPECT_STREQ(leaf.Name, kMmiSource[i].name) << std::hex << words[i];
        EXPECT_EQ(leaf.interpret, kMmiSource[i].handler) << kMmiSource[i].name;
    }
}

} // namespace
