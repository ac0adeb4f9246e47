// The generated access code of the EE memory map, executed on the host against a mixed
// map (RAM pages, handler pages, unmapped virtual pages, unmapped physical space). For
// random addresses every form must give the same results, memory contents and handler
// calls as the C accessors, which serve as the reference.

#include "Vtlb.h"
#include "VtlbGen.h"
#include "VtlbTestSupport.h"

#include "Hw.h"
#include "System/Config.h"

#include "emitter/CodeBuffer.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace {

// Guest window of eight pages at 0x00100000: RAM, RAM, handler, handler, unmapped
// virtual, RAM, handler, unmapped physical.
const u32 WindowBase = 0x00100000;
const u32 WindowPages = 8;

// Inputs and outputs of the generated test functions.
u32 g_addr;
u32 g_value;
u32 g_result;
__aligned16 u8 g_wide[16];

const VtlbAccessSize AllSizes[] = {VtlbSize8, VtlbSize16, VtlbSize32, VtlbSize64, VtlbSize128};

u32 SizeBytes(VtlbAccessSize size) {
    return 1u << size;
}

class VtlbGenTest : public ::testing::Test {
protected:
    LowHostBuffer ram{0x4000};
    xCodeBuffer code{0x10000};
    std::mt19937 rng{20240611};

    void SetUp() override {
        ASSERT_TRUE(ram.ok());
        VtlbInit();
        HandlerRecorder::slotsUsed = 0;
        VtlbMapBlock(ram.ptr(), 0, 0x3000);
        const VtlbHandler a = RegisterRecordingHandler();
        const VtlbHandler b = RegisterRecordingHandler();
        RecordInto(VtlbUnmappedVirtHandler0);
        RecordInto(VtlbUnmappedPhysHandler0);
        VtlbMapHandler(a, 0x10000000, 0x2000);
        VtlbMapHandler(b, 0x12000000, 0x1000);

        VtlbVMapUnmap(WindowBase, WindowPages * VtlbPageSize);
        VtlbVMapPage(WindowBase + 0x0000, 0x00000000);
        VtlbVMapPage(WindowBase + 0x1000, 0x00001000);
        VtlbVMapPage(WindowBase + 0x2000, 0x10000000);
        VtlbVMapPage(WindowBase + 0x3000, 0x10001000);
        VtlbVMapPage(WindowBase + 0x5000, 0x00002000);
        VtlbVMapPage(WindowBase + 0x6000, 0x12000000);
        VtlbVMapPage(WindowBase + 0x7000, 0x30000000);
    }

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
        CodeWritePtr = code.GetPtr();
        u8* start = CodeWritePtr;
        xPushReg(ebx);
        xMovMemToReg(ecx, ptr32[&g_addr]);
        if (size >= VtlbSize64)
            xMovRegImm(edx, static_cast<s32>(reinterpret_cast<uptr>(g_wide)));
        else
            xMovMemToReg(edx, ptr32[&g_value]);
        emitAccess();
        xMovRegToMem(ptr32[&g_result], eax);
        xPopReg(ebx);
        xRet();
        return reinterpret_cast<void (*)()>(start);
    }

    // What a read returns through the C accessor: EAX (extended) or the 16 wide bytes.
    struct Outcome {
        u32 eax;
        u8 wide[16];
        std::vector<HandlerRecorder::Call> calls;
        std::vector<u8> ram;
    };

    Outcome ReferenceRead(VtlbAccessSize size, bool sign, u32 addr) {
        HandlerRecorder::Reset();
        Outcome out = {};
        std::memset(g_wide, 0xEE, sizeof(g_wide));
        switch (size) {
        case VtlbSize8:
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
        out.eax = size <= VtlbSize32 ? g_result : 0;
        std::memcpy(out.wide, g_wide, 16);
        out.calls = HandlerRecorder::calls;
        return out;
    }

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
        EXPECT_EQ(want.calls, got.calls);
    }
};

TEST_F(VtlbGenTest, DynamicReadsMatchTheCAccessors) {
    for (VtlbAccessSize size : AllSizes) {
        for (bool sign : {false, true}) {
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
                SCOPED_TRACE(testing::Message() << "size " << size << " sign " << sign << " addr "
                                                << std::hex << addr);
                ExpectSameRead(ReferenceRead(size, sign, addr), GeneratedRead(size, addr, fn),
                               size);
            }
        }
    }
}

TEST_F(VtlbGenTest, DynamicWritesMatchTheCAccessors) {
    for (VtlbAccessSize size : AllSizes) {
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

TEST_F(VtlbGenTest, ConstantAddressFormsMatchTheCAccessors) {
    for (VtlbAccessSize size : AllSizes) {
        for (int i = 0; i < 120; ++i) {
            const u32 addr = RandomAddress(size);
            const bool sign = (i & 1) && size <= VtlbSize32;
            SCOPED_TRACE(testing::Message()
                         << "size " << size << " sign " << sign << " addr " << std::hex << addr);

            FillRam();
            auto read = Build(size, [&] {
                if (size <= VtlbSize32)
                    VtlbGenConstRead(size, sign, addr);
                else
                    VtlbGenConstRead128(size, addr);
            });
            ExpectSameRead(ReferenceRead(size, sign, addr), GeneratedRead(size, addr, read), size);

            SetWriteInputs();
            auto write = Build(size, [&] { VtlbGenConstWrite(size, addr); });
            const Outcome want = ReferenceWrite(size, addr);
            const Outcome got = GeneratedWrite(addr, write);
            EXPECT_EQ(want.calls, got.calls);
            EXPECT_TRUE(want.ram == got.ram);
        }
    }
}

TEST_F(VtlbGenTest, ConstantIntcStatReadUsesTheHostCopyOnlyWithTheSpeedOptionOff) {
    const VtlbHandler intc = RegisterRecordingHandler();
    VtlbMapHandler(intc, 0x1000F000, 0x1000);
    VtlbVMapKernelSegments();
    const u32 hostCopy = 0x00000404;
    const u32 savedStat = eeHwReg32(EeHwAddr::IntcStat);
    eeHwReg32(EeHwAddr::IntcStat) = hostCopy;
    const bool saved = EmuConfig.Speedhacks.IntcStat;

    struct Case {
        bool speedOption;
        u32 expected;
        size_t handlerCalls;
    } cases[] = {
        {false, hostCopy, 0},
        {true, static_cast<u32>(HandlerRecorder::ReadValue(0x1000F000, VtlbSize32)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speedOption);
        EmuConfig.Speedhacks.IntcStat = c.speedOption;
        auto fn = Build(VtlbSize32, [] { VtlbGenConstRead(VtlbSize32, false, 0xB000F000); });
        const Outcome got = GeneratedRead(VtlbSize32, 0xB000F000, fn);
        EXPECT_EQ(c.expected, got.eax);
        EXPECT_EQ(c.handlerCalls, got.calls.size());
    }
    EmuConfig.Speedhacks.IntcStat = saved;
    eeHwReg32(EeHwAddr::IntcStat) = savedStat;
}

// The instruction sequences of the lookup and of a dispatcher, read back by the host's
// disassembler.
std::string Disassemble(const u8* code, size_t bytes) {
    char path[] = "/tmp/orlix-vtlbgen-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(code), bytes);
    const std::string cmd = std::string("timeout 20 objdump -D -b binary -m i386 -M intel ") + path;
    std::string text;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof(buf), pipe))
            text += buf;
        pclose(pipe);
    }
    std::remove(path);
    return text;
}

std::vector<std::string> Mnemonics(const std::string& listing) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while ((pos = listing.find('\n', pos)) != std::string::npos) {
        const size_t end = listing.find('\n', pos + 1);
        const std::string line =
            listing.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
        const size_t tab = line.rfind('\t');
        if (line.find(":\t") != std::string::npos && tab != std::string::npos) {
            std::string text = line.substr(tab + 1);
            for (size_t sp; (sp = text.find("  ")) != std::string::npos;)
                text.erase(sp, 1);
            lines.push_back(text);
        }
        pos = end == std::string::npos ? listing.size() : end;
    }
    return lines;
}

// A displacement as the disassembler prints it: signed, "+0x..." or "-0x...".
std::string Disp(const void* p) {
    const s32 disp = static_cast<s32>(reinterpret_cast<uptr>(p));
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%c0x%x", disp < 0 ? '-' : '+',
                  static_cast<unsigned>(disp < 0 ? -(s64)disp : disp));
    return buf;
}

TEST_F(VtlbGenTest, LookupAndDispatcherAsTheHostDisassemblerReadsThem) {
    CodeWritePtr = code.GetPtr();
    VtlbGenLookup();
    const std::vector<std::string> lookup =
        Mnemonics(Disassemble(code.GetPtr(), CodeWritePtr - code.GetPtr()));
    const std::vector<std::string> expectedLookup = {
        "mov eax,ecx", "shr eax,0xc", "mov eax,DWORD PTR [eax*4" + Disp(VtlbLut) + "]",
        "mov ebx,0xcdcdcdcd", "add ecx,eax"};
    EXPECT_EQ(expectedLookup, lookup);

    for (int dir = 0; dir < VtlbDirectionCount; ++dir) {
        for (VtlbAccessSize size : AllSizes) {
            SCOPED_TRACE(testing::Message() << "dir " << dir << " size " << size);
            const u8* slot = VtlbGetDispatcher(static_cast<VtlbDirection>(dir), size);
            std::vector<std::string> text = Mnemonics(Disassemble(slot, 64));
            ASSERT_GE(text.size(), 5u);
            text.resize(5); // the rest of the slot is int3 filler
            const std::vector<std::string> expected = {
                "movzx eax,al", "sub ecx,0x80000000", "sub ecx,eax",
                "call DWORD PTR [eax*4" + Disp(&VtlbHandlerTable[size][dir][0]) + "]", "jmp ebx"};
            EXPECT_EQ(expected, text);
        }
    }
}

TEST_F(VtlbGenTest, NoCodeIsGeneratedAgainstAMissingTable) {
    VtlbFreeLut(); // as after a decommit; the dispatchers stay
    CodeWritePtr = code.GetPtr();
    const u8* const start = CodeWritePtr;
    const std::function<void()> forms[] = {
        [] { VtlbGenDynamicRead(VtlbSize32, false); },
        [] { VtlbGenDynamicWrite(VtlbSize8); },
        [] { VtlbGenConstRead(VtlbSize16, true, WindowBase); },
        [] { VtlbGenConstWrite(VtlbSize128, WindowBase); },
    };
    for (const auto& form : forms)
        EXPECT_THROW(form(), Exception::RuntimeError);
    EXPECT_EQ(start, CodeWritePtr) << "nothing emitted";
    VtlbAllocLut();
}

} // namespace
