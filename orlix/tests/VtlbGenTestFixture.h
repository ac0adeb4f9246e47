/*
 * Each check emits one access form as a callable function, runs it and the matching C accessor on
 * the same address, and compares the two Outcomes. SetUp rebuilds the map for each test, and Build
 * turns an emitter into that function. Both sides share the g_ globals and the static record in
 * HandlerRecorder, so a run clears the record first and copies its results out before the next run
 * starts. RAM must hold the same bytes before both runs: the write runs refill it themselves,
 * while the read runs rely on their caller having done so.
 */
#pragma once

// The differential test of the memory map's generated access code: a mixed map (RAM pages,
// handler pages, unmapped virtual pages, unmapped physical space) and, for random
// addresses, the results, memory contents and handler calls of a generated form against
// those of the C accessors, which serve as the reference. Shared by the memory map's own
// tests and by those of the register-cache forms of the wide copies.

#include "Vtlb.h"
#include "VtlbGen.h"
#include "VtlbTestSupport.h"

#include "emitter/CodeBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

// Guest window of eight pages at 0x00100000: RAM, RAM, handler, handler, unmapped
// virtual, RAM, handler, unmapped physical.
inline const u32 WindowBase = 0x00100000;
inline const u32 WindowPages = 8;

// Inputs and outputs of the generated test functions.
inline u32 g_addr;
inline u32 g_value;
inline u32 g_result;
// Source of the wide writes and destination of the wide reads, so a read destroys the inputs of an
// earlier SetWriteInputs.
inline __aligned16 u8 g_wide[16];

inline const VtlbAccessSize AllSizes[] = {VtlbSize8, VtlbSize16, VtlbSize32, VtlbSize64,
                                          VtlbSize128};

// The enumerators act as the base-2 logarithm of the width: VtlbSize128 must be 4 for 1u << 4 to
// give 16 bytes.
inline u32 SizeBytes(VtlbAccessSize size) {
    return 1u << size;
}

class VtlbGenTest : public ::testing::Test {
protected:
    // Four pages, of which SetUp maps three. The write checks compare all 0x4000 bytes, so a stray
    // store into the last page shows too.
    LowHostBuffer ram{0x4000};
    xCodeBuffer code{0x10000};
    // A fixed seed, with a new fixture for each test, repeats the same addresses on every run, so
    // a failure can be reproduced.
    std::mt19937 rng{20240611};

    void SetUp() override {
        ASSERT_TRUE(ram.ok());
        VtlbInit();
        // Restarting at slot 0 gives the four sets registered below slots 0 to 3 of the eight, so
        // a set that a test adds does not take one of theirs.
        HandlerRecorder::slotsUsed = 0;
        VtlbMapBlock(ram.ptr(), 0, 0x3000);
        const VtlbHandler a = RegisterRecordingHandler();
        const VtlbHandler b = RegisterRecordingHandler();
        // Makes misses visible as recorded calls. The sets for addresses with bit 31 clear are
        // enough here: the unmapped window page and physical 0x30000000 both lie below 0x80000000.
        RecordInto(VtlbUnmappedVirtHandler0);
        RecordInto(VtlbUnmappedPhysHandler0);
        VtlbMapHandler(a, 0x10000000, 0x2000);
        VtlbMapHandler(b, 0x12000000, 0x1000);

        // The page at WindowBase + 0x4000 gets no mapping after this and remains the virtual miss
        // page.
        VtlbVMapUnmap(WindowBase, WindowPages * VtlbPageSize);
        VtlbVMapPage(WindowBase + 0x0000, 0x00000000);
        VtlbVMapPage(WindowBase + 0x1000, 0x00001000);
        VtlbVMapPage(WindowBase + 0x2000, 0x10000000);
        VtlbVMapPage(WindowBase + 0x3000, 0x10001000);
        VtlbVMapPage(WindowBase + 0x5000, 0x00002000);
        VtlbVMapPage(WindowBase + 0x6000, 0x12000000);
        // No block or handler covers physical 0x30000000, so this page is mapped virtually but
        // still ends in the physical miss set.
        VtlbVMapPage(WindowBase + 0x7000, 0x30000000);
    }

    // Rounds down to the access width, so that no access crosses a page end: for 128 bits, offset
    // 0x1237 becomes 0x1230 and the address 0x00101230.
    u32 RandomAddress(VtlbAccessSize size) {
        const u32 offset = rng() % (WindowPages * VtlbPageSize);
        return WindowBase + (offset & ~(SizeBytes(size) - 1));
    }

    void FillRam() {
        for (u32 i = 0; i < ram.size(); ++i)
            ram.ptr()[i] = static_cast<u8>(i * 7 + 3);
    }

    // Builds a cdecl function around one access form: ECX = g_addr, EDX = g_value (or
    // &g_wide for 64- and 128-bit accesses), EAX stored to g_result; EBX preserved.
    template <typename EmitFn> void (*Build(VtlbAccessSize size, EmitFn emitAccess))() {
        // Emission restarts at the head of the buffer, so each Build overwrites the function
        // before it; an older pointer must not be called afterwards.
        CodeWritePtr = code.GetPtr();
        u8* start = CodeWritePtr;
        // The access code uses EBX for the address a dispatcher jumps back to, and cdecl requires
        // the callee to preserve it.
        xPushReg(ebx);
        xMovMemToReg(ecx, ptr32[&g_addr]);
        if (size >= VtlbSize64)
            xMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(g_wide)));
        else
            xMovMemToReg(edx, ptr32[&g_value]);
        EmitAroundAccess([&] { emitAccess(); });
        xMovRegToMem(ptr32[&g_result], eax);
        xPopReg(ebx);
        xRet();
        return reinterpret_cast<void (*)()>(start);
    }

    // What a read returns through the C accessor: EAX (extended) or the 16 wide bytes.
    struct Outcome {
        u32 eax;
        u8 wide[16];
        // A copy, because the next run clears the shared record.
        std::vector<HandlerRecorder::Call> calls;
        // Filled by the write runs only; the read runs leave it empty.
        std::vector<u8> ram;
    };

    Outcome ReferenceRead(VtlbAccessSize size, bool sign, u32 addr) {
        HandlerRecorder::Reset();
        Outcome out = {};
        // A 64-bit read must leave bytes 8 to 15 at 0xEE, since the comparison covers all 16 bytes
        // for both wide sizes.
        std::memset(g_wide, 0xEE, sizeof(g_wide));
        switch (size) {
        case VtlbSize8:
            // With sign, a byte 0x80 becomes 0xFFFFFF80; without it, 0x00000080.
            out.eax = sign ? (u32)(s32)(s8)VtlbRead8(addr) : VtlbRead8(addr);
            break;
        case VtlbSize16:
            out.eax = sign ? (u32)(s32)(s16)VtlbRead16(addr) : VtlbRead16(addr);
            break;
        case VtlbSize32:
            out.eax = VtlbRead32(addr);
            break;
        case VtlbSize64:
            VtlbRead64(addr, reinterpret_cast<mem64_t*>(g_wide));
            break;
        default:
            VtlbRead128(addr, reinterpret_cast<mem128_t*>(g_wide));
            break;
        }
        std::memcpy(out.wide, g_wide, 16);
        out.calls = HandlerRecorder::calls;
        return out;
    }

    Outcome GeneratedRead(VtlbAccessSize size, u32 addr, void (*fn)()) {
        HandlerRecorder::Reset();
        Outcome out = {};
        std::memset(g_wide, 0xEE, sizeof(g_wide));
        g_addr = addr;
        g_result = 0x5A5A5A5A;
        fn();
        // EAX holds no result after a wide read, so it is replaced by the 0 that the reference
        // leaves there.
        out.eax = size <= VtlbSize32 ? g_result : 0;
        std::memcpy(out.wide, g_wide, 16);
        out.calls = HandlerRecorder::calls;
        return out;
    }

    // Call once per pair of write runs, so that both store the same data.
    void SetWriteInputs() {
        g_value = rng();
        for (u8& b : g_wide)
            b = static_cast<u8>(rng());
    }

    Outcome ReferenceWrite(VtlbAccessSize size, u32 addr) {
        FillRam();
        HandlerRecorder::Reset();
        switch (size) {
        case VtlbSize8:
            VtlbWrite8(addr, static_cast<u8>(g_value));
            break;
        case VtlbSize16:
            VtlbWrite16(addr, static_cast<u16>(g_value));
            break;
        case VtlbSize32:
            VtlbWrite32(addr, g_value);
            break;
        case VtlbSize64:
            VtlbWrite64(addr, reinterpret_cast<const mem64_t*>(g_wide));
            break;
        default:
            VtlbWrite128(addr, reinterpret_cast<const mem128_t*>(g_wide));
            break;
        }
        return Outcome{
            0, {}, HandlerRecorder::calls, std::vector<u8>(ram.ptr(), ram.ptr() + ram.size())};
    }

    // Takes no size, as the width is already part of fn; g_value and g_wide must still be as the
    // reference run used them.
    Outcome GeneratedWrite(u32 addr, void (*fn)()) {
        FillRam();
        HandlerRecorder::Reset();
        g_addr = addr;
        fn();
        return Outcome{
            0, {}, HandlerRecorder::calls, std::vector<u8>(ram.ptr(), ram.ptr() + ram.size())};
    }

    static void ExpectSameRead(const Outcome& want, const Outcome& got, VtlbAccessSize size) {
        if (size <= VtlbSize32)
            EXPECT_EQ(want.eax, got.eax);
        else
            EXPECT_EQ(0, std::memcmp(want.wide, got.wide, 16));
        // Covers width, address and order, so an access split in two shows even when the result
        // agrees.
        EXPECT_EQ(want.calls, got.calls);
    }

    // Code that every access generated by Build must keep working around (by default none).
    virtual void EmitAroundAccess(const std::function<void()>& access) { access(); }

    // The differential checks against the C accessors, for the given sizes.
    void CheckDynamicReads(std::initializer_list<VtlbAccessSize> sizes) {
        for (VtlbAccessSize size : sizes) {
            for (bool sign : {false, true}) {
                // Sign extension applies to results in EAX only; a signed wide pass would repeat
                // the unsigned one.
                if (size >= VtlbSize64 && sign) continue;
                auto fn = Build(size, [&] {
                    if (size <= VtlbSize32)
                        VtlbGenDynamicRead(size, sign);
                    else
                        VtlbGenDynamicReadWide(size);
                });
                for (int i = 0; i < 400; ++i) {
                    FillRam();
                    const u32 addr = RandomAddress(size);
                    SCOPED_TRACE(testing::Message() << "size " << size << " sign " << sign
                                                    << " addr " << std::hex << addr);
                    // The two arguments may be evaluated in either order. That does no harm, as
                    // each run resets the record and g_wide itself, and reads do not change RAM.
                    ExpectSameRead(ReferenceRead(size, sign, addr), GeneratedRead(size, addr, fn),
                                   size);
                }
            }
        }
    }

    void CheckDynamicWrites(std::initializer_list<VtlbAccessSize> sizes) {
        for (VtlbAccessSize size : sizes) {
            auto fn = Build(size, [&] { VtlbGenDynamicWrite(size); });
            for (int i = 0; i < 400; ++i) {
                const u32 addr = RandomAddress(size);
                SetWriteInputs();
                SCOPED_TRACE(testing::Message() << "size " << size << " addr " << std::hex << addr);
                const Outcome want = ReferenceWrite(size, addr);
                const Outcome got = GeneratedWrite(addr, fn);
                EXPECT_EQ(want.calls, got.calls);
                EXPECT_TRUE(want.ram == got.ram);
            }
        }
    }

    void CheckConstantForms(std::initializer_list<VtlbAccessSize> sizes) {
        for (VtlbAccessSize size : sizes) {
            for (int i = 0; i < 120; ++i) {
                const u32 addr = RandomAddress(size);
                const bool sign = (i & 1) && size <= VtlbSize32;
                SCOPED_TRACE(testing::Message() << "size " << size << " sign " << sign << " addr "
                                                << std::hex << addr);

                FillRam();
                // The address is part of the emitted code, so unlike the dynamic forms each
                // address needs its own function.
                auto read = Build(size, [&] {
                    if (size <= VtlbSize32)
                        VtlbGenConstRead(size, sign, addr);
                    else
                        VtlbGenConstRead128(size, addr);
                });
                ExpectSameRead(ReferenceRead(size, sign, addr), GeneratedRead(size, addr, read),
                               size);

                // Must follow the reads, which have overwritten g_wide; the Build below then
                // reuses the space of the read function, which has finished its run.
                SetWriteInputs();
                auto write = Build(size, [&] { VtlbGenConstWrite(size, addr); });
                const Outcome want = ReferenceWrite(size, addr);
                const Outcome got = GeneratedWrite(addr, write);
                EXPECT_EQ(want.calls, got.calls);
                EXPECT_TRUE(want.ram == got.ram);
            }
        }
    }
};
