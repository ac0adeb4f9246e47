// Address composition, normalisation, ModRM/SIB encoding and xLeaOptimized, held against
// the host's disassembler and assembler and against the encodings the hardware defines.

#include "EmitterTestSupport.h"
#include "EmitterExecSupport.h"

#include <gtest/gtest-spi.h>

#include <functional>

using namespace EmitterTest;

namespace {

const xRegister32 kRegs32[8] = {eax, ecx, edx, ebx, esp, ebp, esi, edi};
const s32 kDisps[] = {0, -128, 127, 128, -129, 0x12345678};

std::string DispText(s32 d) {
    return d < 0 ? "-" + HexImm((u32) - (s64)d) : "+" + HexImm((u32)d);
}

// objdump's text for the address base + index * factor + disp, worked out from the x86
// rules directly (not from the emitter's normalisation).
std::string ExpectedAddress(int base, int index, int factor, s32 disp) {
    if (base < 0 && index < 0) return "ds:" + HexImm((u32)disp);
    int scale = 1;
    if (factor == 3 || factor == 5 || factor == 9) {
        base = index;
        scale = factor - 1;
    } else if (factor > 1) {
        scale = factor;
    }
    std::string text = "[";
    bool forcedDisp;
    if (base < 0 && factor <= 1) { // plain register (index * 1 alone needs no SIB)
        text += xRegisterNames[16 + index];
        forcedDisp = index == 5;
    } else if (base < 0) { // SIB without base: always disp32
        text += std::string(xRegisterNames[16 + index]) + "*" + std::to_string(scale);
        forcedDisp = true;
    } else {
        text += std::string(xRegisterNames[16 + base]) + "+" + xRegisterNames[16 + index] + "*" +
                std::to_string(scale);
        forcedDisp = base == 5;
    }
    if (disp != 0 || forcedDisp) text += DispText(disp);
    return text + "]";
}

OracleCase MovLoadCase(int reg, const xIndirectOperand& mem, const std::string& address,
                       const std::string& name) {
    OracleCase c;
    c.Name = name;
    c.Code = Emit([&] {
        xWrite8(0x8B); // MOV r32, r/m32 through the encoder under test
        xEncodeModRmSib(mem, reg);
    });
    c.Expected = std::string("mov ") + xRegisterNames[16 + reg] + ",DWORD PTR " + address;
    // MOV EAX, [disp32] has a shorter moffs form that as prefers.
    c.Assemble = !(reg == 0 && mem.IsAbsolute());
    return c;
}

} // namespace

// Every addressing shape: each base and index register, every scale, displacements at the
// 8/32-bit boundaries, and absolute addresses; the reg field cycles through all registers.
TEST(EmitterAddress, EveryShapeMatchesDisassemblerAndAssembler) {
    std::vector<OracleCase> cases;
    int n = 0;
    auto add = [&](const xIndirectOperand& mem, const std::string& address) {
        int reg = n++ % 8;
        cases.push_back(MovLoadCase(reg, mem, address, address));
    };
    for (int r = 0; r < 8; ++r)
        for (s32 d : kDisps)
            add(ptr32[kRegs32[r] + d], ExpectedAddress(-1, r, 0, d));
    for (int i = 0; i < 8; ++i) {
        if (i == 4) continue; // ESP has no index encoding
        for (int f : {1, 2, 4, 8}) {
            for (s32 d : kDisps) {
                add(ptr32[kRegs32[i] * f + d], ExpectedAddress(-1, i, f, d));
                for (int b = 0; b < 8; ++b)
                    if (b != i)
                        add(ptr32[kRegs32[b] + kRegs32[i] * f + d], ExpectedAddress(b, i, f, d));
            }
        }
        for (int f : {3, 5, 9})
            for (s32 d : kDisps)
                add(ptr32[kRegs32[i] * f + d], ExpectedAddress(-1, i, f, d));
    }
    for (u32 a : {0u, 0x10u, 0x1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFCu})
        for (int reg = 0; reg < 8; ++reg)
            cases.push_back(MovLoadCase(reg, ptr32[(const void*)a], "ds:" + HexImm(a), "absolute"));
    CheckAgainstOracles(cases);
}

// The byte vectors the x86 encoding rules fix for the special registers and shapes.
TEST(EmitterAddress, SpecialShapesEncodeAsDefined) {
    struct Row {
        const char* name;
        xIndirectOperand mem;
        int reg;
        Bytes bytes;
    } rows[] = {
        {"[disp32] /2", ptr32[(const void*)0x11223344], 2, {0x15, 0x44, 0x33, 0x22, 0x11}},
        {"[ebp]", ptr32[ebp], 0, {0x45, 0x00}},
        {"[ebp+8]", ptr32[ebp + 8], 0, {0x45, 0x08}},
        {"[esp]", ptr32[esp], 0, {0x04, 0x24}},
        {"[esp+8]", ptr32[esp + 8], 0, {0x44, 0x24, 0x08}},
        {"[eax+ecx*4+0x100]",
         ptr32[eax + ecx * 4 + 0x100],
         0,
         {0x84, 0x88, 0x00, 0x01, 0x00, 0x00}},
        {"[ecx*8]", ptr32[ecx * 8], 0, {0x04, 0xCD, 0, 0, 0, 0}},
        {"[ecx*8] /3", ptr32[ecx * 8], 3, {0x1C, 0xCD, 0, 0, 0, 0}},
        {"[edx*3]", ptr32[edx * 3], 0, {0x04, 0x52}},
        {"[ebp+eax]", ptr32[ebp + eax], 1, {0x4C, 0x05, 0x00}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Hex(row.bytes), Hex(Emit([&] { xEncodeModRmSib(row.mem, row.reg); })))
            << row.name;
}

TEST(EmitterAddress, NormalizeAndAddRegProduceTheEncodableShape) {
    struct Row {
        const char* name;
        xIndirectOperand mem;
        int base, index, scale;
        s32 disp;
    } rows[] = {
        {"[ecx+4] + ecx", ptr32[(ecx + 4) + ecx], -1, 1, 1, 4},
        {"base ecx + ecx", ptr32[xAddressExpr(ecx, xEmptyReg, 0, 4).AddReg(ecx)], -1, 1, 1, 4},
        {"[edx*3]", ptr32[edx * 3], 2, 2, 1, 0},
        {"[eax*5+1]", ptr32[eax * 5 + 1], 0, 0, 2, 1},
        {"[esi*9]", ptr32[esi * 9], 6, 6, 3, 0},
        {"[esp+8]", ptr32[esp + 8], 4, 4, 0, 8},
        {"[esp] as base", ptr32[xAddressExpr(esp, xEmptyReg, 0, 0)], 4, 4, 0, 0},
        {"[esp*1]", ptr32[esp * 1], 4, 4, 0, 0},
        {"[ebx] as base", ptr32[xAddressExpr(ebx, xEmptyReg, 0, 0)], -1, 3, 0, 0},
        {"[eax+ebx]", ptr32[eax + ebx], 0, 3, 0, 0},
        {"[edi*2+edi]", ptr32[edi * 2 + edi], 7, 7, 1, 0},
        {"pointer", ptr32[(const void*)0x1234], -1, -1, 0, 0x1234},
        {"four fields", xMakeIndirect(4, -8, ebx, esi), 3, 6, 2, -8},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.base, row.mem.Base.Id) << row.name;
        EXPECT_EQ(row.index, row.mem.Index.Id) << row.name;
        EXPECT_EQ(row.scale, row.mem.Scale) << row.name;
        EXPECT_EQ(row.disp, row.mem.Displacement) << row.name;
    }
}

TEST(EmitterAddress, OperandWidthsAndConversions) {
    EXPECT_EQ(0, ptr[eax].GetOperandSize());
    EXPECT_EQ(1, ptr8[eax].GetOperandSize());
    EXPECT_EQ(2, ptr16[(const void*)0x10].GetOperandSize());
    EXPECT_EQ(8, ptr64[eax + 4].GetOperandSize());
    EXPECT_EQ(16, ptr128[eax + ecx].GetOperandSize());
    EXPECT_EQ(4, ptr[eax].WithWidthOf(ecx).GetOperandSize());
    EXPECT_EQ(20, (ptr32[eax + 16] + 4).Displacement);

    // Back to an expression and normalised again: the same address (a scale taken as a
    // factor would turn [eax*4] into [eax*2]).
    for (const xIndirectOperand& m :
         {ptr32[eax * 4 + 8], ptr32[ebx + ecx * 8], ptr32[edx * 3], ptr32[esp + 4], ptr32[esi]}) {
        xIndirectOperand again = ptr32[m.ToAddressExpr()];
        EXPECT_EQ(Hex(Emit([&] { xEncodeModRmSib(m, 0); })),
                  Hex(Emit([&] { xEncodeModRmSib(again, 0); })));
    }
    EXPECT_STREQ("eax", xGetRegName(eax));
    EXPECT_STREQ("bh", xGetRegName(bh));
    EXPECT_STREQ("sp", xGetRegName(sp));
    EXPECT_STREQ("xmm7", xGetRegName(xmm7));
    EXPECT_STREQ("mm2", xGetRegName(mm2));
    EXPECT_STREQ("(none)", xGetRegName(xRegister32()));
    EXPECT_EQ(-2, xRegister32().Id);
}

TEST(EmitterAddress, RawWritersAndShortImmediateTest) {
    struct Row {
        s32 width, imm;
        const char* bytes;
    } rows[] = {
        {1, 0x1FF, "ff "},
        {2, 0x12345, "45 23 "},
        {4, -2, "fe ff ff ff "},
        {8, -2, "fe ff ff ff ff ff ff ff "},
        {8, 0x7FFFFFFF, "ff ff ff 7f 00 00 00 00 "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.bytes, Hex(Emit([&] { xEmitImmOfWidth(xOperandWidth(row.width), row.imm); })))
            << row.width;
    EXPECT_EQ("34 12 ", Hex(Emit([] { xEmitU16(0x1234); })));
    EXPECT_TRUE(xIsS8(-128));
    EXPECT_TRUE(xIsS8(127));
    EXPECT_FALSE(xIsS8(128));
    EXPECT_FALSE(xIsS8(-129));
}

namespace {
struct LeaRow {
    const char* name;
    xRegister32 dest;
    xIndirectOperand mem;
    const char* text; // objdump text of the sequence; "" when nothing is emitted
};

// Known register values for the executed LEA forms.
u32 RegValue(int r) {
    return 0x1000u * (r + 1) + 0x11u * r;
}

u32 EffectiveAddress(const xIndirectOperand& m) {
    u32 a = (u32)m.Displacement;
    if (!m.Base.IsEmpty() && m.Base != esp) a += RegValue(m.Base.Id);
    if (!m.Index.IsEmpty() && m.Index != esp) a += RegValue(m.Index.Id) << m.Scale;
    return a;
}
} // namespace

TEST(EmitterAddress, LeaOptimizedPicksTheCheapSequenceAndComputesTheAddress) {
    const LeaRow rows[] = {
        {"[0]", ecx, ptr[(const void*)0], "xor ecx,ecx"},
        {"[0x1234]", ecx, ptr[(const void*)0x1234], "mov ecx,0x1234"},
        {"[eax] into eax", eax, ptr[eax], ""},
        {"[eax] into edx", edx, ptr[eax], "mov edx,eax"},
        {"[esi+8]", edx, ptr[esi + 8], "mov edx,esi; add edx,0x8"},
        {"[esi+0x200]", edx, ptr[esi + 0x200], "mov edx,esi; add edx,0x200"},
        {"[esi*4]", edi, ptr[esi * 4], "mov edi,esi; shl edi,0x2"},
        {"[esi*4+8]", edi, ptr[esi * 4 + 8], "lea edi,[esi*4+0x8]"},
        {"[ebx+eax] into eax", eax, ptr[ebx + eax], "add eax,ebx"},
        {"[ebx+eax] into ecx", ecx, ptr[ebx + eax], "mov ecx,ebx; add ecx,eax"},
        {"[ebx+eax] into ebx", ebx, ptr[ebx + eax], "add ebx,eax"},
        {"[ebx+eax+4]", ecx, ptr[ebx + eax + 4], "lea ecx,[ebx+eax*1+0x4]"},
        {"[ebp+ecx*2]", edx, ptr[ebp + ecx * 2], "lea edx,[ebp+ecx*2+0x0]"},
        {"[edx*3]", eax, ptr[edx * 3], "lea eax,[edx+edx*2]"},
        {"[edi*9+0x1000]", esi, ptr[edi * 9 + 0x1000], "lea esi,[edi+edi*8+0x1000]"},
    };
    std::vector<OracleCase> cases;
    for (const LeaRow& row : rows)
        cases.push_back({row.name, Emit([&] { xLeaOptimized(row.dest, row.mem); }), row.text,
                         row.text[0] != 0, ""});
    CheckAgainstOracles(cases);

    ExecBuffer exec;
    for (const LeaRow& row : rows) {
        auto fn = exec.Build<u32 (*)()>([&] {
            EmitSavingCalleeRegs([&] {
                for (int r = 0; r < 8; ++r)
                    if (r != 4) xMovRegImm(xRegister32(r), (s32)RegValue(r));
                xLeaOptimized(row.dest, row.mem);
                xMovRegReg(eax, row.dest);
            });
        });
        EXPECT_EQ(EffectiveAddress(row.mem), fn()) << row.name;
    }
    // [esp + disp]: the address of the stack slot.
    auto stackAddr = exec.Build<u32 (*)()>([] {
        xLeaOptimized(eax, ptr[esp + 4]);
        xRet();
    });
    u32 got = stackAddr();
    EXPECT_NE(0u, got);
    EXPECT_EQ(
        "mov eax,esp; add eax,0x4",
        Disassemble({{"", Emit([] { xLeaOptimized(eax, ptr[esp + 4]); }), "", false, ""}})[0]);
}

// The oracle helpers themselves: a wrong text, an undecodable byte and an encoding longer
// than the assembler's each fail.
TEST(EmitterOracle, HelpersReportWrongEncodings) {
    EXPECT_NONFATAL_FAILURE(
        CheckAgainstOracles(
            {{"text", {0x8B, 0x45, 0x00}, "mov eax,DWORD PTR [ebp+0x4]", false, ""}}),
        "expected: mov eax,DWORD PTR [ebp+0x4]");
    EXPECT_NONFATAL_FAILURE(CheckAgainstOracles({{"bad", {0x0F, 0xFF}, "(bad)", false, ""}}),
                            "0f ff");
    // [ebp+0] with a 32-bit displacement decodes to the same text, but as writes 45 00.
    EXPECT_NONFATAL_FAILURE(
        CheckAgainstOracles(
            {{"long", {0x8B, 0x85, 0, 0, 0, 0}, "mov eax,DWORD PTR [ebp+0x0]", true, ""}}),
        "as gives");
}

// ESP can only be the base: added to another register at multiplier 1, in either order, it
// takes the base slot and the other register the index, instead of the other being dropped.
TEST(EmitterAddress, EspBesideAnotherRegisterBecomesTheBase) {
    std::vector<OracleCase> cases;
    int n = 0;
    for (int r = 0; r < 8; ++r) {
        if (r == 4) continue;
        const xRegister32& other = kRegs32[r];
        for (s32 d : kDisps) {
            const std::string address = ExpectedAddress(4, r, 1, d);
            cases.push_back(MovLoadCase(n++ % 8, ptr32[(esp + d) + other], address, "(esp+d)+r"));
            cases.push_back(MovLoadCase(n++ % 8, ptr32[other + esp + d], address, "r+esp+d"));
            cases.push_back(MovLoadCase(n++ % 8, ptr32[other * 1 + esp + d], address, "r*1+esp+d"));
        }
    }
    CheckAgainstOracles(cases);
}

// Shapes with no x86 encoding are refused in every build, before a byte is written: the
// SIB byte would address something else ([esp] for ESP scaled, [eax*4] for a multiplier
// of 6, the base lost beside a multiplier of 3).
TEST(EmitterAddress, UnencodableShapesAreRefused) {
    const std::function<xIndirectOperand()> shapes[] = {
        [] { return ptr32[ebx + eax * 3]; }, [] { return ptr32[eax * 5 + ecx]; },
        [] { return ptr32[eax * 6]; },       [] { return ptr32[ecx * 7 + 4]; },
        [] { return ptr32[eax * 16]; },      [] { return ptr32[esp * 2]; },
        [] { return ptr32[esp + esp]; },     [] { return ptr32[(esp + 4) + esp]; },
        [] { return ptr32[ecx + esp * 2]; }, [] { return xMakeIndirect(4, 0, ebx, esp); },
    };
    int n = 0;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << "shape " << n++);
        EXPECT_THROW(shape(), Exception::InvalidOperand);
    }
}
