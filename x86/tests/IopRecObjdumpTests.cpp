// The IOP recompiler's generated code against the host's disassembler: the dispatcher
// area, and what constant propagation leaves of a few instruction sequences.

#include "IopRecTestSupport.h"

#include "EmitterTestSupport.h"

#include <cstdio>

namespace {

using namespace IopRecTest;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new PageFaultEnvironment);

std::string Hex(const void* p) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%x", (u32)(uptr)p);
    return buf;
}

std::string Text(const u8* from, const u8* to) {
    EmitterTest::OracleCase c;
    c.Name = "code";
    c.Assemble = false;
    c.Code.assign(from, to);
    return EmitterTest::StripPtrSizes(EmitterTest::Disassemble({c})[0]);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class IopRecObjdump : public Fixture {
protected:
    // The host code of the block compiled from addr.
    std::string Block(u32 addr, const std::vector<u32>& words) {
        Place(addr, words);
        iopRegs.pc = addr;
        iopRecompilerCpu.ExecuteBlock(1);
        for (const IopBlockRecord& b : iopRecBlocks.blocks)
            if (b.startpc == addr) {
                const u8* code = reinterpret_cast<const u8*>((uptr)b.fnptr);
                return Text(code, code + b.codeSize);
            }
        ADD_FAILURE() << "no block at " << std::hex << addr;
        return "";
    }
};

TEST_F(IopRecObjdump, DispatcherArea) {
    const std::string pc = Hex(&iopRegs.pc);
    EXPECT_EQ(Text(iopRecDispatcher, iopRecCompileStub),
              "mov eax,ds:" + pc +
                  "; mov ebx,eax; and ebx,0xfffffffc; shr eax,0x10; mov ecx,[eax*4+" +
                  Hex(iopRecLookupTable) + "]; jmp [ecx+ebx*1]");
    const std::string stub = Text(iopRecCompileStub, iopRecCompileInBlockStub);
    EXPECT_EQ(stub.find("mov ecx,ds:" + pc + "; call "), 0u) << stub;
    EXPECT_NE(stub.find("; mov eax,ds:" + pc + "; mov ebx,eax;"), std::string::npos) << stub;
    EXPECT_EQ(Text(iopRecCompileInBlockStub, iopRecEnter).substr(0, 4), "jmp ");
    const std::string enter = Text(iopRecEnter, iopRecUnmappedStub);
    EXPECT_EQ(enter.find("push edi; push esi; push ebx; jmp "), 0u) << enter;
    EXPECT_EQ(Text(iopRecExitPoint, iopRecUnmappedStub), "pop ebx; pop esi; pop edi; ret");
}

TEST_F(IopRecObjdump, ConstantsCostNoCodeUntilUsed) {
    // LUI r1, 0x1F80; ORI r1, r1, 0x1070; SW r2, 0(r1): one store of r1 before the call.
    const std::string sw = Block(0x30000, {Lui(1, 0x1F80), Ori(1, 1, 0x1070), IType(43, 2, 1, 0)});
    const std::string flush = "mov ds:" + Hex(&iopRegs.gpr[1]) + ",0x1f801070";
    EXPECT_EQ(Count(sw, flush), 1u) << sw;
    EXPECT_LT(sw.find(flush), sw.find("call")) << sw;
    EXPECT_EQ(Count(sw, "ds:" + Hex(&iopRegs.gpr[1]) + ","), 1u) << sw; // the only write of r1

    // NOP emits nothing: the block is its block end alone, as without them.
    EXPECT_EQ(Count(Block(0x31000, {Nop, Nop, Nop}), ";"), Count(Block(0x32000, {}), ";"));
}

TEST_F(IopRecObjdump, BranchOnOneRegisterIsDecidedAtRecompileTime) {
    const std::string cmpR4 = "cmp ds:" + Hex(&iopRegs.gpr[4]) + ",";
    const std::string r4r5 = "mov eax,ds:" + Hex(&iopRegs.gpr[4]) + "; cmp eax,ds:";
    const std::string beqSame = Block(0x33000, {Beq(4, 4, 2), Nop});
    const std::string bneSame = Block(0x34000, {IType(5, 4, 4, 2), Nop});
    const std::string beqTwo = Block(0x35000, {Beq(4, 5, 2), Nop});
    for (const std::string& t : {beqSame, bneSame}) {
        EXPECT_EQ(Count(t, r4r5), 0u) << t;
        EXPECT_EQ(Count(t, cmpR4), 0u) << t;
        EXPECT_EQ(Count(t, "jmp"), 1u) << t; // one path: the linked jump
    }
    EXPECT_EQ(Count(beqTwo, r4r5), 1u) << beqTwo;
}

} // namespace
