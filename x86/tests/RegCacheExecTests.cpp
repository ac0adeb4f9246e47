// The caches' generated code run on the host against the real guest register blocks
// (EeCoreRegs, EeFpuRegs, VuUnitRegs), filled with patterns: after each allocate / modify
// / flush / free sequence every guest home must hold exactly what the guest would see.
// Only SSE2 and MMX instructions are executed.

#include "RegCacheTestSupport.h"

#include "HostRegHomes.h"
#include "iR5900.h"

#include "emitter/CpuDetect.h"

namespace {

// The four words differ so that a swapped or misplaced lane shows up in a comparison. Generated
// code uses the array directly as a PADDD memory operand, which needs the 16-byte alignment.
__aligned16 u32 g_pattern[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
// Receives the contents of a host register while the generated code runs, for comparison once Run
// has returned.
__aligned16 u32 g_out[4];
// Holds a guest home as the generated code saw it in the middle of a sequence, before the last
// write-back changed it.
u32 g_homeSeen[4];

// Copies the 16 bytes out, so a snapshot taken before Run keeps the old value when the home is
// overwritten.
u128 Home(const void* p) {
    u128 v;
    std::memcpy(&v, p, 16);
    return v;
}

// Returns a reference to the live home. A test that needs the old value must copy it before Run.
VuVectorReg& Vf(int vu, int reg) {
    return vuRegs[vu].VF[reg];
}

// Puts the pattern into every lane of a host XMM or MMX register.
void EmitXmmPattern(int xmm) {
    // Changes the host register without telling the slot table. The slot needs its Write bit, from
    // the allocation or set by hand, or the pattern won't reach the guest home.
    xMovpsLoad(xMOVUPS, xRegisterSSE(xmm), ptr[g_pattern]);
}
void EmitMmPattern(int mm) {
    hostEmitMmLoadMem(mm, ptr[g_pattern]);
}
void EmitXmmOut(int xmm) {
    // Reads the host register whatever the slot table says, so it can still be used after the slot
    // has been freed.
    xMovpsStore(xMOVUPS, ptr[g_out], xRegisterSSE(xmm));
}

// Takes every XMM slot but `keep` with needed temporaries (no empty slot left).
void TakeOtherXmmSlots(int keep) {
    // Mode 0 leaves these slots with nothing to write back, and the needed mark keeps the eviction
    // from taking them. Later emission therefore has to manage without a spare register.
    for (int s = 0; s < 8; ++s)
        if (s != keep) hostXmmSlots[s] = HostXmmSlot{1, 0, HostXmmTemp, 0, 1, 0, 1};
}

class XmmExec : public RegCacheTest {};

// Frees a written slot whose mode names the lanes to store, with and without a spare XMM slot for
// the write-back to borrow. Lanes outside the mask must keep their old memory contents.
TEST_F(XmmExec, PartialVuWriteBackKeepsTheLanesOutsideTheMask) {
    struct Case {
        const char* name;
        int mode;
        bool emptySlot;
        // Number of leading lanes that take the pattern. With 2, lanes 0 and 1 become 0x11111111
        // and 0x22222222 while lanes 2 and 3 stay as they were.
        int lanesStored;
    } cases[] = {
        {"x, y, z with an empty slot", HostMode::VuXYZ, true, 3},
        {"x, y, z with no empty slot", HostMode::VuXYZ, false, 3},
        {"x, y", HostMode::VuXY, true, 2},
        {"x, y with no empty slot", HostMode::VuXY, false, 2},
        {"the whole register", 0, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls SetUp once per test, so the loop calls it again to start each case from
        // fresh state.
        SetUp();
        // Selects VU1 for the allocation below. The register of the same number in VU0 is saved as
        // well, to catch a store into the wrong block.
        superVuCurrentRegs = &vuRegs[1];
        const VuVectorReg before = Vf(1, 5);
        const VuVectorReg otherVu = Vf(0, 5);
        int slot = -1;
        Run([&] {
            slot = hostXmmAllocVf(-1, 5, HostMode::Read | HostMode::Write | c.mode);
            // Must come after the allocation, which needs a slot itself, and before the free,
            // whose write-back is then emitted with the table full.
            if (!c.emptySlot) TakeOtherXmmSlots(slot);
            EmitXmmPattern(slot);
            // The free emits the masked store, and the register is read out after it. If the store
            // moves lanes about to reach z, it has to put them back for g_out to match.
            hostXmmFree(slot);
            EmitXmmOut(slot);
        });
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(lane < c.lanesStored ? g_pattern[lane] : before.UL[lane], Vf(1, 5).UL[lane])
                << "lane " << lane;
        EXPECT_EQ(0, std::memcmp(&otherVu, &Vf(0, 5), 16)) << "VU0 untouched";
        EXPECT_EQ(0, std::memcmp(g_out, g_pattern, 16)) << "the host register is restored";
        EXPECT_EQ(1, hostXmmSlots[slot].vu);
        // A slot borrowed for the write-back has to be given back. The check is limited to the
        // cases with an empty slot because the others filled the table by hand.
        for (int s = 0; s < 8; ++s)
            if (c.emptySlot && s != slot) {
                EXPECT_FALSE(hostXmmSlots[s].inUse) << "slot " << s;
            }
    }
}

// Mended: a value written under a mask without being read would count as loaded after a
// flush with garbage in its other lanes; the allocation reads it first.
TEST_F(XmmExec, AMaskedWriteWithoutReadStillKeepsTheOtherLanesAfterAFlush) {
    const VuVectorReg before = Vf(0, 9);
    Run([&] {
        // Comparing a register with itself sets all its bits, so a lane that was never loaded
        // would reach memory as 0xFFFFFFFF.
        for (int s = 0; s < 8; ++s)
            xSimdOpRegReg(xOp::PCMPEQD, xRegisterSSE(s), xRegisterSSE(s)); // garbage: all ones
        const int slot = hostXmmAllocVf(-1, 9, HostMode::Write | HostMode::VuXY);
        // This load leaves the upper 64 bits of the register alone, so z and w are whatever the
        // allocation put there.
        xSseOpRegMem(0x12, xRegisterSSE(slot), ptr[g_pattern]); // MOVLPS: x and y only
        // Ends the instruction. A needed slot with the Write bit gains Read here, so from now on
        // the cache treats all four lanes as loaded and can hand them out without going to memory.
        hostXmmClearNeeded();
        hostXmmFlushAll();
        // The next instruction writes the whole register from what the slot holds.
        hostXmmFree(hostXmmAllocVf(-1, 9, HostMode::Read | HostMode::Write));
    });
    EXPECT_EQ(g_pattern[0], Vf(0, 9).UL[0]);
    EXPECT_EQ(g_pattern[1], Vf(0, 9).UL[1]);
    EXPECT_EQ(before.UL[2], Vf(0, 9).UL[2]);
    EXPECT_EQ(before.UL[3], Vf(0, 9).UL[3]);
}

// Asks for a cached VF register in a different slot. The value must be copied across and the old
// slot released, so that one slot alone owns the register.
TEST_F(XmmExec, VfMovesBetweenSlotsKeepTheValueAndTheWrittenBit) {
    Run([&] {
        const int a = hostXmmAllocVf(-1, 3, HostMode::Read | HostMode::Write);
        EmitXmmPattern(a);
        // The offset of 3 modulo 8 gives a different, valid slot: 7 becomes 2. The request is Read
        // only, so the Write bit checked below can only have come from the old slot; without it
        // the final free would lose the pattern.
        const int b = hostXmmAllocVf((a + 3) % 8, 3, HostMode::Read);
        EXPECT_NE(a, b);
        EXPECT_FALSE(hostXmmSlots[a].inUse);
        EXPECT_TRUE(hostXmmSlots[b].mode & HostMode::Write);
        hostXmmFreeAll();
    });
    EXPECT_EQ(0, std::memcmp(&Vf(0, 3), g_pattern, 16));
}

// Floating-point homes are one word wide and GPR homes are four. The neighbouring fpr[4] and
// ACCflag are compared to catch a store that is too wide.
TEST_F(XmmExec, FpuAndGprHomesTakeTheirWidths) {
    const u32 fprNext = fpuRegs.fpr[4].UL;
    const u32 accFlag = fpuRegs.ACCflag;
    const u128 gpr = Home(&eeRegs.GPR.r[12]);
    Run([&] {
        const int f = hostXmmAllocFpr(-1, 3, HostMode::Write);
        EmitXmmPattern(f);
        const int acc = hostXmmAllocFpuAcc(HostMode::Write);
        EmitXmmPattern(acc);
        const int g = hostXmmAllocGpr(12, HostMode::Read);
        xSimdOpRegMem(xOp::PADDD, xRegisterSSE(g), ptr[g_pattern]);
        // The slot was allocated for reading, so the Write bit is set by hand after the addition;
        // otherwise hostXmmFreeAll would drop the sum.
        hostXmmSlots[g].mode |= HostMode::Write;
        hostXmmFreeAll();
    });
    EXPECT_EQ(g_pattern[0], fpuRegs.fpr[3].UL);
    EXPECT_EQ(fprNext, fpuRegs.fpr[4].UL);
    EXPECT_EQ(g_pattern[0], fpuRegs.ACC.UL);
    EXPECT_EQ(accFlag, fpuRegs.ACCflag);
    // PADDD adds each 32-bit lane on its own, without a carry into the next, so the expected value
    // is also built word by word.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(gpr._u32[lane] + g_pattern[lane], eeRegs.GPR.r[12]._u32[lane]);
}

// Mended: a requested slot that still holds a written value is written back before it is
// reused, where the caller was trusted to have freed it.
TEST_F(XmmExec, ARequestedSlotGoesHomeBeforeItIsReused) {
    Run([&] {
        const int f = hostXmmAllocFpr(-1, 1, HostMode::Write);
        EmitXmmPattern(f);
        // Register 2 is requested in the very slot that holds the unsaved register 1. No later
        // step could store register 1, so its write-back has to be emitted inside this call.
        EXPECT_EQ(f, hostXmmAllocFpr(f, 2, HostMode::Read));
        hostXmmFreeAll();
    });
    EXPECT_EQ(g_pattern[0], fpuRegs.fpr[1].UL);
}

// Runs the three sync modes on a written FPU register and checks both the home in memory and the
// state left in the slot.
TEST_F(XmmExec, SyncModes) {
    struct Case {
        const char* name;
        int mode;
        bool homeWritten, stillCached;
    } cases[] = {
        {"0 frees with write-back", 0, true, false},
        {"1 writes back and keeps", 1, true, true},
        {"2 drops an FPU register without write-back", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const u32 old = fpuRegs.fpr[7].UL;
        int slot = -1;
        size_t syncBytes = 0;
        Run([&] {
            slot = hostXmmAllocFpr(-1, 7, HostMode::Write);
            EmitXmmPattern(slot);
            // Measures the code emitted by the sync alone, because mode 2 is expected to change
            // the slot table without emitting a byte.
            syncBytes = EmittedBy([&] { hostXmmSyncFpr(7, c.mode); });
        });
        EXPECT_EQ(c.homeWritten ? g_pattern[0] : old, fpuRegs.fpr[7].UL);
        EXPECT_EQ(c.stillCached, hostXmmSlots[slot].inUse != 0);
        if (c.stillCached) {
            // After mode 1 the host copy and the home agree: Write is gone, so a later free needs
            // no second store, and Read marks the copy as loaded.
            EXPECT_EQ(HostMode::Read, hostXmmSlots[slot].mode);
        }
        if (!c.homeWritten) {
            EXPECT_EQ(0u, syncBytes);
        }
    }
}

TEST_F(XmmExec, SignExtendedStore) {
    // One value of each sign: 0x80000001 must become 0xFFFFFFFF80000001, and 0x7FFFFFFE must
    // become 0x000000007FFFFFFE.
    const u32 values[] = {0x80000001, 0x7FFFFFFE};
    for (u32 value : values) {
        // Sign extension may want a second register, so the store is tried with spare slots and
        // with none.
        for (bool freeSlot : {true, false}) {
            SCOPED_TRACE(testing::Message() << std::hex << value << " free " << freeSlot);
            SetUp();
            eeRegs.GPR.r[7]._u32[0] = value;
            const u128 source = Home(&eeRegs.GPR.r[7]);
            int slot = -1;
            Run([&] {
                slot = hostXmmAllocGpr(7, HostMode::Read);
                if (!freeSlot) TakeOtherXmmSlots(slot);
                hostXmmStoreSignExtended(ptr[&eeRegs.GPR.r[9]], slot);
                // Wherever the value went, it is still the guest's register 7.
                const int now = hostXmmCheck(7, HostXmmGpr, HostMode::Read);
                EXPECT_GE(now, 0);
                EmitXmmOut(now);
            });
            // The cast to s32 makes the widening to 64 bits copy bit 31 upwards; going straight
            // from u32 would fill the upper half with zeros.
            EXPECT_EQ(static_cast<u64>(static_cast<s64>(static_cast<s32>(value))),
                      eeRegs.GPR.r[9].lo);
            EXPECT_EQ(0, std::memcmp(g_out, &source, 16));
            // The slot that now holds register 7 must not be marked as single-precision data,
            // since its contents are an integer register.
            EXPECT_EQ(0, hostXmmSingle[hostXmmCheck(7, HostXmmGpr, 0)]);
        }
    }
}

// An MMX register holds the lower 64 bits of a GPR. The XMM copy has to join that newer half with
// the upper half still in memory.
TEST_F(XmmExec, GprFromMmxTakesItsUpperHalfFromMemory) {
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "the XMM slot writes" : "the XMM slot only reads");
        SetUp();
        const u128 old = Home(&eeRegs.GPR.r[4]);
        Run([&] {
            const int mm = hostMmxAlloc(4, HostMode::Read | HostMode::Write);
            EmitMmPattern(mm);
            const int x = hostXmmAllocGpr(4, HostMode::Read | (write ? HostMode::Write : 0));
            EmitXmmOut(x);
            EXPECT_FALSE(hostMmxSlots[mm].inUse);
            EXPECT_EQ(-1, hostMmxCheck(4, 0));
            // The count is read while emitting. It is 1 when the unsaved state passed to the XMM
            // slot, and 0 when the value was stored at once.
            EXPECT_EQ(write ? 1 : 0, hostXmmCountDirty());
            for (int w = 0; w < 4; ++w) { // the home as it is before the XMM slot goes home
                // The GPR cache never hands out eax, so using it as scratch here can't destroy a
                // cached value.
                xMovMemToReg(eax, ptr32[&eeRegs.GPR.r[4]._u32[w]]);
                xMovRegToMem(ptr32[&g_homeSeen[w]], eax);
            }
            hostXmmFreeAll();
        });
        EXPECT_EQ(g_pattern[0], g_out[0]);
        EXPECT_EQ(g_pattern[1], g_out[1]);
        EXPECT_EQ(old._u32[2], g_out[2]);
        EXPECT_EQ(old._u32[3], g_out[3]);
        // Read only: the written MMX value went home at once. Written: it goes home with the
        // XMM slot.
        if (write)
            EXPECT_EQ(0, std::memcmp(&old, g_homeSeen, 16));
        else
            EXPECT_EQ(0, std::memcmp(g_out, g_homeSeen, 16));
        // Both ways end with the same 128-bit home: two pattern words below and the two old words
        // above.
        EXPECT_EQ(0, std::memcmp(&eeRegs.GPR.r[4], g_out, 16));
    }
}

class MmxExec : public RegCacheTest {};

// The reverse move: the MMX slot can carry just the lower 64 bits, so the upper half of a written
// XMM copy has to be stored during the move.
TEST_F(MmxExec, GprFromXmmSendsItsUpperHalfHome) {
    Run([&] {
        const int x = hostXmmAllocGpr(6, HostMode::Read | HostMode::Write);
        EmitXmmPattern(x);
        const int mm = hostMmxAlloc(6, HostMode::Read);
        EXPECT_FALSE(hostXmmSlots[x].inUse);
        EXPECT_TRUE(hostMmxSlots[mm].mode & HostMode::Write) << "the written bit moves along";
        hostMmxFreeAll();
    });
    // The upper eight bytes come from the move and the lower eight from hostMmxFreeAll, so a full
    // match needs both stores.
    EXPECT_EQ(0, std::memcmp(&eeRegs.GPR.r[6], g_pattern, 16));
}

TEST_F(MmxExec, HomesAndWidths) {
    struct Case {
        const char* name;
        // One number names the home of an MMX slot: GPRs use their own number, and the other
        // registers use constants or a base plus an index.
        int number;
        void* home;
        int bytes; // stored by the write-back; the rest of the home and its neighbour stays
    } cases[] = {
        {"GPR 17", 17, &eeRegs.GPR.r[17], 8},
        {"HI", HostMmxHi, &eeRegs.HI, 8},
        {"LO", HostMmxLo, &eeRegs.LO, 8},
        {"FPU accumulator", HostMmxFpuAcc, &fpuRegs.ACC, 4},
        {"FPR 30", HostMmxFprBase + 30, &fpuRegs.fpr[30], 4},
        {"COP0 Status", HostMmxCop0Base + 12, &eeRegs.CP0.r[12], 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The home and the next word (the accumulator is the last but one word of its block).
        const size_t span = static_cast<size_t>(c.bytes) + 4;
        // Large enough for the longest span, 8 + 4 = 12 bytes. Copying 16 from the accumulator
        // would run past the end of its block.
        u8 before[16];
        std::memcpy(before, c.home, span);
        Run([&] {
            const int mm = hostMmxAlloc(c.number, HostMode::Read);
            hostEmitMmStoreMem(ptr[g_out], mm); // what was loaded
            EmitMmPattern(mm);
            // Allocated for reading and marked written afterwards, so that one pass tests both the
            // load and the width of the write-back.
            hostMmxSlots[mm].mode |= HostMode::Write;
            hostMmxFree(mm);
        });
        u8 loaded[8] = {};
        std::memcpy(loaded, before, c.bytes);
        EXPECT_EQ(0, std::memcmp(g_out, loaded, 8)) << "a 32-bit home loads zero-extended";
        u8 expected[16];
        std::memcpy(expected, before, span);
        // For a 4-byte home this expects 0x11111111 followed by the old next word. For an 8-byte
        // home it expects two pattern words and then the old third word.
        std::memcpy(expected, g_pattern, c.bytes);
        EXPECT_EQ(0, std::memcmp(expected, c.home, span));
        // Freeing the slot doesn't clear the record that MMX was used; the MMX state is still live
        // until an exit instruction is emitted.
        EXPECT_EQ(1, hostMmxUsed);
    }
}

TEST_F(MmxExec, SignExtendedStoreAndRegisterZero) {
    eeRegs.GPR.r[0].lo = 0;
    // Sets bit 31 so that the extension shows. The generated code reads the array when it runs, so
    // the value must stay until after Run, and it is put back then because other tests share the
    // array.
    g_pattern[0] = 0x90000000;
    Run([&] {
        const int t = hostMmxAlloc(HostMmxTemp, 0);
        EmitMmPattern(t);
        // The result -1 says that no slot holds register 21 afterwards. The temporary is released
        // and the value lives in memory.
        EXPECT_EQ(-1, hostMmxStoreSignExtended(21, t));
        EXPECT_FALSE(hostMmxSlots[t].inUse);
        const int zero = hostMmxAlloc(0, HostMode::Read);
        hostEmitMmStoreMem(ptr[g_out], zero);
    });
    g_pattern[0] = 0x11111111;
    EXPECT_EQ(0xFFFFFFFF90000000ull, eeRegs.GPR.r[21].lo);
    EXPECT_EQ(0u, g_out[0] | g_out[1]);
}

TEST_F(MmxExec, PendingConstantsReachTheHomeBeforeALoad) {
    // Bit 8 marks GPR 8 as a known constant whose home is still out of date. A load that went
    // straight to memory would fetch the old value.
    eeConstRegs.isConst = 1u << 8;
    eeConstRegs.values[8].UD[0] = 0x0123456789ABCDEFull;
    Run([&] { hostEmitMmStoreMem(ptr[g_out], hostMmxAlloc(8, HostMode::Read)); });
    EXPECT_EQ(0x89ABCDEFu, g_out[0]);
    EXPECT_EQ(0x01234567u, g_out[1]);
    // The bit in stored records that the constant has reached its home.
    EXPECT_EQ(1u << 8, eeConstRegs.stored);
}

class GprExec : public RegCacheTest {};

TEST_F(GprExec, ViRegistersLoadZeroExtendedAndStoreOnlyTheirWidth) {
    struct Case {
        int type, reg;
        // True for a 16-bit home, where the upper half of the word must be neither loaded nor
        // overwritten.
        bool shortValue;
    } cases[] = {
        {HostGprVi, 3, true},    {HostGprVi | HostGprVu1, 15, true},
        {HostGprVi, 17, false},  {HostGprVi22 | HostGprVu1, 0, false},
        {HostGprVuQ, 0, false},  {HostGprVuP | HostGprVu1, 0, false},
        {HostGprIop, 31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " reg " << c.reg);
        SetUp();
        u32* home = static_cast<u32*>(hostGprHome(c.reg, c.type));
        *home = 0xBEEF8001;
        const u32 next = home[1];
        Run([&] {
            const int r = hostGprAlloc(-1, c.type, c.reg, HostMode::Read | HostMode::Write);
            xMovRegToMem(ptr32[g_out], xRegister32(r));
            // Adds to both halves. A 16-bit home loads 0x8001, reaches 0x18002 and stores 0x8002,
            // leaving 0xBEEF8002. A 32-bit home goes from 0xBEEF8001 to 0xBEF08002.
            xAluRegImm(xADD, xRegister32(r), 0x00010001);
            hostGprFreeAll();
        });
        EXPECT_EQ(c.shortValue ? 0x8001u : 0xBEEF8001u, g_out[0]);
        EXPECT_EQ(c.shortValue ? 0xBEEF8002u : 0xBEF08002u, *home);
        EXPECT_EQ(next, home[1]);
    }
}

TEST_F(GprExec, HomesFollowTheBlockLayout) {
    u8* vu1 = reinterpret_cast<u8*>(&vuRegs[1]);
    // The VI registers start 512 bytes into the block and lie 16 bytes apart, so VI 7 is at 512 +
    // 112 = 624.
    EXPECT_EQ(vu1 + 512 + 7 * 16, hostGprHome(7, HostGprVi | HostGprVu1));
    EXPECT_EQ(&vuRegs[0].VI[22], hostGprHome(0, HostGprVi22));
    EXPECT_EQ(&vuRegs[1].VI[23], hostGprHome(0, HostGprVi23 | HostGprVu1));
    EXPECT_EQ(vu1 + 1040, hostGprHome(0, HostGprVuQ | HostGprVu1));
    EXPECT_EQ(vu1 + 1056, hostGprHome(0, HostGprVuP | HostGprVu1));
    EXPECT_EQ(&eeRegs.GPR.r[9], hostGprHome(9, HostGprEe));
    EXPECT_EQ(&iopRegs.gpr[9], hostGprHome(9, HostGprIop));
    EXPECT_EQ(&hostGprScratchWord, hostGprHome(0, HostGprScratch));
    // A temporary has no guest home, so there is nothing to load it from or write it back to.
    EXPECT_EQ(nullptr, hostGprHome(0, HostGprTemp));
    EXPECT_EQ(nullptr, hostGprHome(0, HostGprNone));
}

// An EE register's low word into an x86 register: from a constant, a written XMM or MMX
// copy or memory; the cached copies go home and leave their caches.
TEST_F(GprExec, EeLowWordComesFromTheNewestCopy) {
    enum Source { Memory, Constant, Xmm, Mmx };
    for (Source source : {Memory, Constant, Xmm, Mmx}) {
        SCOPED_TRACE(source);
        SetUp();
        u32 expected = eeRegs.GPR.r[10]._u32[0];
        if (source == Constant) {
            eeConstRegs.isConst = 1u << 10;
            // The two halves differ, so a load of the wrong word can't pass for the expected
            // 0x77778888.
            eeConstRegs.values[10].UD[0] = 0x5555AAAA77778888ull;
            expected = 0x77778888;
        }
        const u128 high = Home(&eeRegs.GPR.r[10]);
        Run([&] {
            if (source == Xmm) EmitXmmPattern(hostXmmAllocGpr(10, HostMode::Write));
            if (source == Mmx) EmitMmPattern(hostMmxAlloc(10, HostMode::Write));
            // Ends the instruction that wrote the copies, so they count as loaded and are no
            // longer held for it when the x86 register is requested.
            hostXmmClearNeeded();
            hostMmxClearNeeded();
            const int r = hostGprAlloc(-1, HostGprEe, 10, HostMode::Read);
            xMovRegToMem(ptr32[g_out], xRegister32(r));
        });
        if (source == Xmm || source == Mmx) expected = g_pattern[0];
        EXPECT_EQ(expected, g_out[0]);
        EXPECT_EQ(-1, hostXmmCheck(10, HostXmmGpr, 0));
        EXPECT_EQ(-1, hostMmxCheck(10, 0));
        EXPECT_EQ(expected, eeRegs.GPR.r[10]._u32[0]) << "the home is current";
        if (source == Xmm) {
            // An XMM copy covers the whole register, so its top word goes home too. An MMX copy
            // covers 64 bits, and the check below expects the top word unchanged.
            EXPECT_EQ(g_pattern[3], eeRegs.GPR.r[10]._u32[3]);
        }
        if (source == Mmx) {
            EXPECT_EQ(high._u32[3], eeRegs.GPR.r[10]._u32[3]);
        }
    }
}

TEST_F(GprExec, ARequestedSlotTakesTheValueFromItsOtherCopy) {
    const u32 iop5 = iopRegs.gpr[5];
    Run([&] {
        const int a = hostGprAlloc(-1, HostGprIop, 5, HostMode::Read | HostMode::Write);
        xAluRegImm(xADD, xRegister32(a), 1);
        // Picks a slot that differs from the current one and is among those the cache may use.
        const int target = a == 2 ? 3 : 2;
        const int b = hostGprAlloc(target, HostGprIop, 5, HostMode::Read);
        EXPECT_EQ(target, b);
        EXPECT_FALSE(hostGprSlots[a].inUse);
        EXPECT_TRUE(hostGprSlots[b].mode & HostMode::Write);
        // The second addition makes the sum prove the transfer: the home ends at +2 only if this
        // slot received the value already raised by one.
        xAluRegImm(xADD, xRegister32(b), 1);
        hostGprFreeAll();
    });
    EXPECT_EQ(iop5 + 2, iopRegs.gpr[5]);
}

TEST_F(GprExec, EightBitRequestsMoveAValueOutOfEsiOrEdi) {
    const u32 before = iopRegs.gpr[5];
    // Makes the rotating search begin at esi, which has no 8-bit part in 32-bit code. The later
    // byte request is then forced to move the value to ecx, edx or ebx.
    hostGprStart = 6;
    Run([&] {
        const int wide = hostGprAlloc(-1, HostGprIop, 5, HostMode::Read | HostMode::Write);
        EXPECT_EQ(6, wide);
        xAluRegImm(xADD, xRegister32(wide), 1);
        const int low = hostGprAlloc(-1, HostGprIop, 5, HostMode::Read | HostMode::Byte);
        EXPECT_GE(low, 1);
        EXPECT_LE(low, 3);
        EXPECT_FALSE(hostGprSlots[wide].inUse);
        EXPECT_TRUE(hostGprSlots[low].mode & HostMode::Write) << "the written bit moves along";
        hostGprFreeAll();
    });
    EXPECT_EQ(before + 1, iopRegs.gpr[5]);
}

// Before a call out of recompiled code every cache is home and MMX state has been left:
// the C++ function called sees current homes and an empty x87 tag word.
u16 g_tagWord;
// What the called function read from the guest homes, kept so the test can compare it after the
// run.
u32 g_seenGpr3, g_seenHi, g_seenVi;
__ealign void ObserveFromCxx() {
    // The 32-bit protected-mode x87 environment is seven dwords: the control word is in the first
    // and the tag word in the third.
    u32 env[7];
    asm volatile("fnstenv %0" : "=m"(env));
    g_tagWord = static_cast<u16>(env[2]);
    // Storing the environment also masks all x87 exceptions, so the saved control word is loaded
    // back.
    asm volatile("fldcw %0" ::"m"(env[0]));
    g_seenGpr3 = eeRegs.GPR.r[3]._u32[0];
    g_seenHi = eeRegs.HI._u32[0];
    g_seenVi = vuRegs[0].VI[4].US[0];
}

TEST_F(GprExec, FlushBeforeCallLeavesNothingCachedAndNoMmxState) {
    eeConstRegs.isConst = 1u << 3;
    eeConstRegs.values[3].UD[0] = 0xC0DE;
    // Cleared so that the 0x1234 seen by the called function can only have come from the flush.
    vuRegs[0].VI[4].US[0] = 0;
    size_t flushBytes = 0;
    u8* flushStart = nullptr;
    Run([&] {
        EmitMmPattern(hostMmxAlloc(HostMmxHi, HostMode::Write));
        const int vi = hostGprAlloc(-1, HostGprVi, 4, HostMode::Write);
        xMovRegImm(xRegister32(vi), 0x1234);
        EmitXmmPattern(hostXmmAllocFpr(-1, 1, HostMode::Write));
        // Remembers where the flush code begins, so its last two bytes can be found afterwards.
        flushStart = CodeWritePtr;
        flushBytes = EmittedBy([] { eeFlushBeforeCall(EeFlush::BlockEnd); });
        xCallRel32(reinterpret_cast<const void*>(&ObserveFromCxx));
    });
    // Each x87 register has two tag bits and 11 means empty, so 0xFFFF is all eight empty.
    EXPECT_EQ(0xFFFF, g_tagWord) << "no MMX state live in C++";
    EXPECT_EQ(0xC0DEu, g_seenGpr3);
    EXPECT_EQ(g_pattern[0], g_seenHi);
    EXPECT_EQ(0x1234u, g_seenVi);
    EXPECT_EQ(g_pattern[0], fpuRegs.fpr[1].UL);
    EXPECT_EQ(0, hostMmxUsed);
    for (int s = 0; s < 8; ++s)
        EXPECT_FALSE(hostXmmSlots[s].inUse || hostMmxSlots[s].inUse || hostGprSlots[s].inUse);
    // The flush ends with the MMX exit the host supports.
    ASSERT_GE(flushBytes, 2u);
    const u8* tail = flushStart + flushBytes - 2;
    EXPECT_EQ(0x0F, tail[0]);
    // 0F 0E is FEMMS, which needs 3DNow!, and 0F 77 is EMMS.
    EXPECT_EQ(HostCpu.Features2.has3DNow ? 0x0E : 0x77, tail[1]);
}

} // namespace
