// The generated access code of the EE memory map, executed on the host against a mixed
// map (RAM pages, handler pages, unmapped virtual pages, unmapped physical space). For
// random addresses every form must give the same results, memory contents and handler
// calls as the C accessors, which serve as the reference.

#include "Vtlb.h"
#include "VtlbGen.h"
#include "VtlbGenTestFixture.h"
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

TEST_F(VtlbGenTest, DynamicReadsMatchTheCAccessors) {
    CheckDynamicReads({VtlbSize8, VtlbSize16, VtlbSize32, VtlbSize64, VtlbSize128});
}

TEST_F(VtlbGenTest, DynamicWritesMatchTheCAccessors) {
    CheckDynamicWrites({VtlbSize8, VtlbSize16, VtlbSize32, VtlbSize64, VtlbSize128});
}

// A constant form can settle its path while emitting, from the map as it stands then, so SetUp's
// mappings must be in place before Build runs.
TEST_F(VtlbGenTest, ConstantAddressFormsMatchTheCAccessors) {
    CheckConstantForms({VtlbSize8, VtlbSize16, VtlbSize32, VtlbSize64, VtlbSize128});
}

// With the option off, the constant read takes the value behind eeHwReg32 and calls no handler;
// with it on, the read goes to the handler page like any other register.
TEST_F(VtlbGenTest, ConstantIntcStatReadUsesTheHostCopyOnlyWithTheSpeedOptionOff) {
    const VtlbHandler intc = RegisterRecordingHandler();
    VtlbMapHandler(intc, 0x1000F000, 0x1000);
    // Has to follow VtlbMapHandler: the segments copy the physical entries, and the read below
    // uses 0xB000F000, which is physical 0x1000F000 seen through the segment at 0xA0000000.
    VtlbVMapKernelSegments();
    const u32 hostCopy = 0x00000404;
    // The register and the option are global and outlive the fixture, so both are saved here and
    // put back at the end.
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
        // Built inside the loop, after the option is set, so each case runs code generated under
        // its own setting.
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
    // A writable array, since mkstemp replaces the X characters in place.
    char path[] = "/tmp/orlix-vtlbgen-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    // The temporary stream is flushed and closed at the end of this statement, before objdump
    // opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(code), bytes);
    // Without objdump on the host the listing comes back empty and the comparisons fail rather
    // than being skipped.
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

// Keeps the text after the last tab of each line that has an address and drops the padding:
// "0:\t89 c8\tmov    eax,ecx" gives "mov eax,ecx".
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
        // Stays on the newline that ended this line, which is where the next pass begins; after an
        // unterminated last line it moves to the end and stops the loop.
        pos = end == std::string::npos ? listing.size() : end;
    }
    return lines;
}

// A displacement as the disassembler prints it: signed, "+0x..." or "-0x...".
std::string Disp(const void* p) {
    const s32 disp = static_cast<s32>(reinterpret_cast<uptr>(p));
    char buf[16];
    // Negating in 64 bits keeps 0x80000000 from overflowing. An address of 0xF7001000 prints as
    // "-0x8fff000".
    std::snprintf(buf, sizeof(buf), "%c0x%x", disp < 0 ? '-' : '+',
                  static_cast<unsigned>(disp < 0 ? -(s64)disp : disp));
    return buf;
}

TEST_F(VtlbGenTest, LookupAndDispatcherAsTheHostDisassemblerReadsThem) {
    CodeWritePtr = code.GetPtr();
    VtlbGenLookup();
    const std::vector<std::string> lookup =
        Mnemonics(Disassemble(code.GetPtr(), CodeWritePtr - code.GetPtr()));
    // The address in ECX is shifted down to its page number, which indexes the table, and the
    // entry is added back to ECX. EBX is loaded in between and carries the return address for a
    // dispatcher.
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
            // AL holds the handler id, the low byte of the table entry. ECX arrives as 0x80000000
            // + physical address + id, so for id 5 the two subtractions turn 0x90000015 into
            // 0x10000010, the address the handler receives.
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
    // An unmoved write pointer shows that the table is checked before the first byte is emitted,
    // so a failure leaves no half-written access behind.
    EXPECT_EQ(start, CodeWritePtr) << "nothing emitted";
    // The table is global, so it is allocated again instead of leaving the map without one.
    VtlbAllocLut();
}

} // namespace
