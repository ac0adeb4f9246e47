// The SIMD forms: the whole descriptor table against the host's disassembler (no "(bad)"
// anywhere) and assembler, the fixed forms, the move choice, and executed SSE arithmetic.

#include "EmitterTestSupport.h"
#include "EmitterExecSupport.h"

#include <cctype>
#include <cmath>

using namespace EmitterTest;

namespace {

std::string Xmm(int n) {
    return "xmm" + std::to_string(n);
}
std::string Mm(int n) {
    return "mm" + std::to_string(n);
}

bool IsStore(const SimdOpcodeTableEntry& e) {
    return std::strstr(e.Id, "_STORE") != nullptr;
}

// objdump's name for the entry with immediate 0 (CMPxx with predicate 0 is CMPEQxx).
std::string MnemonicWithImm0(const SimdOpcodeTableEntry& e) {
    std::string m = e.Mnemonic;
    if (m.compare(0, 3, "cmp") == 0) return "cmpeq" + m.substr(3);
    return m;
}

// The register-form operand text of an entry: to/from as objdump orders them.
std::string RegOperands(const SimdOpcodeTableEntry& e, int to, int from) {
    std::string id = e.Id;
    if (id == "PSHUFW") return Mm(to) + "," + Mm(from);
    if (id == "MOVD_LOAD") return Xmm(to) + "," + xRegisterNames[16 + from];
    if (id == "MOVD_STORE") return std::string(xRegisterNames[16 + from]) + "," + Xmm(to);
    if (IsStore(e)) return Xmm(from) + "," + Xmm(to);
    return Xmm(to) + "," + Xmm(from);
}

std::string WithImm(const SimdOpcodeTableEntry& e, const std::string& text) {
    std::string id = e.Id;
    if (id == "BLENDVPS" || id == "BLENDVPD") return text + ",xmm0"; // the implicit mask register
    if (!e.TakesImm8 || std::strncmp(e.Mnemonic, "cmp", 3) == 0) return text;
    return text + ",0x0";
}

} // namespace

TEST(EmitterSimd, EveryDescriptorDecodesAsItsInstruction) {
    std::vector<OracleCase> cases;
    for (u32 i = 0; i < xSimdOpcodeTableSize; ++i) {
        const SimdOpcodeTableEntry& e = xSimdOpcodeTable[i];
        std::string name = MnemonicWithImm0(e);
        for (int to = 0; to < 8; ++to) {
            int from = (to * 3 + 1) % 8;
            std::string text = WithImm(e, name + " " + RegOperands(e, to, from));
            OracleCase c{e.Id, Emit([&] {
                             if (e.TakesImm8)
                                 xSimdOpRegRegImm(e.Desc, xRegisterSSE(to), xRegisterSSE(from), 0);
                             else
                                 xSimdOpRegReg(e.Desc, xRegisterSSE(to), xRegisterSSE(from));
                         }),
                         text, !IsStore(e), ""};
            cases.push_back(c);
        }
        // Memory forms (the size words are not compared: they depend on the instruction).
        std::string id = e.Id;
        std::string reg = id == "PSHUFW" ? Mm(2) : Xmm(2);
        std::string mem = "[ebx+ecx*4+0x10]";
        std::string text = IsStore(e) ? name + " " + mem + "," + reg : name + " " + reg + "," + mem;
        cases.push_back({id + " mem", Emit([&] {
                             xSimdOpRegMem(e.Desc, xRegisterSSE(2), ptr[ebx + ecx * 4 + 16]);
                             if (e.TakesImm8) xWrite8(0);
                         }),
                         WithImm(e, text), true, ""});
    }
    CheckAgainstOracles(cases, StripPtrSizes);
}

// The identifier is what callers write, so the bytes of each descriptor must disassemble
// to the instruction the identifier names, whatever the row's own mnemonic text says: a
// row wrong in both its opcode and its mnemonic passes the test above.
TEST(EmitterSimd, EveryDescriptorIsTheInstructionItsIdentifierNames) {
    std::vector<OracleCase> cases;
    std::vector<std::string> expected;
    for (u32 i = 0; i < xSimdOpcodeTableSize; ++i) {
        const SimdOpcodeTableEntry& e = xSimdOpcodeTable[i];
        std::string name = e.Id;
        for (const char* suffix : {"_LOAD", "_STORE"}) {
            const size_t at = name.find(suffix);
            if (at != std::string::npos) name.erase(at);
        }
        for (char& c : name)
            c = (char)std::tolower((unsigned char)c);
        // Predicate 0 of the compares is "equal", which the disassembler spells out.
        if (name.compare(0, 3, "cmp") == 0) name = "cmpeq" + name.substr(3);
        expected.push_back(name);
        cases.push_back({e.Id, Emit([&] {
                             if (e.TakesImm8)
                                 xSimdOpRegRegImm(e.Desc, xRegisterSSE(1), xRegisterSSE(2), 0);
                             else
                                 xSimdOpRegReg(e.Desc, xRegisterSSE(1), xRegisterSSE(2));
                         }),
                         "", false, ""});
    }
    const std::vector<std::string> texts = Disassemble(cases);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(expected[i], texts[i].substr(0, texts[i].find(' '))) << texts[i];
}

TEST(EmitterSimd, MmxForms) {
    static const char* const mmxOps[] = {
        "PAND",     "PANDN",    "POR",     "PXOR",    "PADDB",   "PADDW",     "PADDD",
        "PADDQ",    "PADDSB",   "PADDUSW", "PSUBB",   "PSUBQ",   "PSUBUSB",   "PMULLW",
        "PMULHW",   "PMULUDQ",  "PMADDWD", "PCMPEQB", "PCMPGTD", "PUNPCKLBW", "PUNPCKHDQ",
        "PACKSSWB", "PACKUSWB", "PSHUFB",  "PABSB",   "PABSD",   "PSIGNW",    "PMULHRSW",
        "PMINUB",   "PMAXSW",   "PMULHUW"};
    std::vector<OracleCase> cases;
    for (const char* op : mmxOps) {
        const SimdOpcodeTableEntry* e = nullptr;
        for (u32 i = 0; i < xSimdOpcodeTableSize; ++i)
            if (std::strcmp(xSimdOpcodeTable[i].Id, op) == 0) e = &xSimdOpcodeTable[i];
        ASSERT_NE(nullptr, e) << op;
        for (int to = 0; to < 8; ++to) {
            int from = (to + 5) % 8;
            cases.push_back(
                {op, Emit([&] { xMmxOpRegReg(e->Desc, xRegisterMMX(to), xRegisterMMX(from)); }),
                 std::string(e->Mnemonic) + " " + Mm(to) + "," + Mm(from), true, ""});
        }
        cases.push_back({op, Emit([&] { xMmxOpRegMem(e->Desc, mm3, ptr[esi + 8]); }),
                         std::string(e->Mnemonic) + " mm3,[esi+0x8]", true, ""});
    }
    CheckAgainstOracles(cases, StripPtrSizes);
}

TEST(EmitterSimd, ShiftsHalfMovesInsertsExtractsAndFixedForms) {
    struct ShiftFamily {
        const char* name;
        const xImplSimd_Shift* family;
        bool hasQuad;
    } families[] = {{"psra", &xPSRA, false}, {"psrl", &xPSRL, true}, {"psll", &xPSLL, true}};
    std::vector<OracleCase> cases;
    auto add = [&](const std::string& text, const std::function<void()>& emit, bool unique = true) {
        cases.push_back({text, Emit(emit), text, unique, ""});
    };
    for (const ShiftFamily& f : families) {
        const xImplSimd_ShiftRec* recs[3] = {&f.family->W, &f.family->D, &f.family->Q};
        const char* sizes = "wdq";
        for (int k = 0; k < (f.hasQuad ? 3 : 2); ++k) {
            std::string name = std::string(f.name) + sizes[k];
            for (int r = 0; r < 8; ++r) {
                add(name + " " + Xmm(r) + ",0x1f",
                    [&] { xXmmShiftImm(*recs[k], xRegisterSSE(r), 31); });
                add(name + " " + Mm(r) + ",0x7",
                    [&] { xMmxShiftImm(*recs[k], xRegisterMMX(r), 7); });
                add(name + " " + Xmm(r) + "," + Xmm(7 - r),
                    [&] { xSimdOpRegReg(recs[k]->RegForm, xRegisterSSE(r), xRegisterSSE(7 - r)); });
            }
        }
        if (f.hasQuad)
            for (int r = 0; r < 8; ++r)
                add(std::string(f.name) + "dq " + Xmm(r) + ",0x8",
                    [&] { xXmmByteShiftImm(*f.family, xRegisterSSE(r), 8); });
    }
    for (int r = 0; r < 8; ++r) {
        int s = (r + 3) % 8;
        add("movlps " + Xmm(r) + ",QWORD PTR [eax+0x8]",
            [&] { xSseOpRegMem(xMOVLPS.Opcode, xRegisterSSE(r), ptr[eax + 8]); });
        add("movhps " + Xmm(r) + ",QWORD PTR [eax+0x8]",
            [&] { xSseOpRegMem(xMOVHPS.Opcode, xRegisterSSE(r), ptr[eax + 8]); });
        add("movlps QWORD PTR [eax+0x8]," + Xmm(r),
            [&] { xSseStoreOpMem(xMOVLPS.Opcode, ptr[eax + 8], xRegisterSSE(r)); });
        add("movhps QWORD PTR [eax+0x8]," + Xmm(r),
            [&] { xSseStoreOpMem(xMOVHPS.Opcode, ptr[eax + 8], xRegisterSSE(r)); });
        add("movhlps " + Xmm(r) + "," + Xmm(s),
            [&] { xSseOpRegReg(xMOVHLPS.Opcode, xRegisterSSE(r), xRegisterSSE(s)); });
        add("movlhps " + Xmm(r) + "," + Xmm(s),
            [&] { xSseOpRegReg(xMOVLHPS.Opcode, xRegisterSSE(r), xRegisterSSE(s)); });
        add("pinsrd " + Xmm(r) + "," + xRegisterNames[16 + s] + ",0x0",
            [&] { xSimdOp66RegRegImm0(xPINSR.Dword, xRegisterSSE(r), xRegister32(s)); });
        add("pinsrb " + Xmm(r) + "," + xRegisterNames[16 + s] + ",0x0",
            [&] { xSimdOp66RegRegImm0(xPINSR.Byte, xRegisterSSE(r), xRegister32(s)); });
        add(std::string("pextrd ") + xRegisterNames[16 + s] + "," + Xmm(r) + ",0x0",
            [&] { xSimdOp66RegRegImm0(xPEXTR.Dword, xRegisterSSE(r), xRegister32(s)); });
        add(std::string("pextrb ") + xRegisterNames[16 + s] + "," + Xmm(r) + ",0x0",
            [&] { xSimdOp66RegRegImm0(xPEXTR.Byte, xRegisterSSE(r), xRegister32(s)); });
        add(std::string("pextrw ") + xRegisterNames[16 + s] + "," + Xmm(r) + ",0x3",
            [&] { xPextrw(xRegister32(s), xRegisterSSE(r), 3); });
        add("pinsrw " + Xmm(r) + "," + xRegisterNames[16 + s] + ",0x5",
            [&] { xPinsrw(xRegisterSSE(r), xRegister32(s), 5); });
        add("pmovsxdq " + Xmm(r) + "," + Xmm(s),
            [&] { xPmovsxdqRegReg(xRegisterSSE(r), xRegisterSSE(s)); });
        add("pmovsxbd " + Xmm(r) + ",DWORD PTR [esi]",
            [&] { xPmovExtendBdMem(xPMOVSX, xRegisterSSE(r), ptr[esi]); });
        add("pmovzxbd " + Xmm(r) + ",DWORD PTR [esi]",
            [&] { xPmovExtendBdMem(xPMOVZX, xRegisterSSE(r), ptr[esi]); });
        add("pmovsxwd " + Xmm(r) + ",QWORD PTR [esi]",
            [&] { xPmovExtendWdMem(xPMOVSX, xRegisterSSE(r), ptr[esi]); });
        add("pmovzxwd " + Xmm(r) + ",QWORD PTR [esi]",
            [&] { xPmovExtendWdMem(xPMOVZX, xRegisterSSE(r), ptr[esi]); });
        add("cmpeqss " + Xmm(r) + "," + Xmm(s),
            [&] { xCmpeqssRegReg(xRegisterSSE(r), xRegisterSSE(s)); });
        add("cmpltps " + Xmm(r) + "," + Xmm(s),
            [&] { xCmppsRegReg(xCMPLT, xRegisterSSE(r), xRegisterSSE(s)); });
        add("cmpnleps " + Xmm(r) + ",XMMWORD PTR [edi]",
            [&] { xCmppsRegMem(xCMPNLE, xRegisterSSE(r), ptr[edi]); });
        add("pshufw " + Mm(r) + "," + Mm(s) + ",0x4e",
            [&] { xPshufwSwapHalves(xRegisterMMX(r), xRegisterMMX(s)); });
        add("shufps " + Xmm(r) + "," + Xmm(s) + ",0xc6",
            [&] { xShufpsRegReg(xRegisterSSE(r), xRegisterSSE(s), 0xC6); });
        add("shufps " + Xmm(r) + ",XMMWORD PTR [edi+0x20],0x1b",
            [&] { xShufpsRegMem(xRegisterSSE(r), ptr[edi + 32], 0x1B); });
        add("movaps " + Xmm(r) + "," + Xmm(s),
            [&] { xMovapsRegReg(xMOVAPS, xRegisterSSE(r), xRegisterSSE(s)); });
        add("addsd " + Xmm(r) + "," + Xmm(s), [&] { xAddSubSdByIndex[0](r, s); });
        add("subsd " + Xmm(r) + "," + Xmm(s), [&] { xAddSubSdByIndex[1](r, s); });
        add("maxss " + Xmm(r) + "," + Xmm(s), [&] { xMaxMinSsByIndex[0](r, s); });
        add("minss " + Xmm(r) + "," + Xmm(s), [&] { xMaxMinSsByIndex2[1](r, s); });
    }
    add("addps xmm1,xmm2", [] { xSimdOpRegReg(xADD.PS, xmm1, xmm2); });
    add("subsd xmm1,xmm2", [] { xSimdOpRegReg(xSUB.SD, xmm1, xmm2); });
    add("xorpd xmm1,xmm2", [] { xSimdOpRegReg(xXOR.PD, xmm1, xmm2); });
    add("andnps xmm1,xmm2", [] { xSimdOpRegReg(xANDN.PS, xmm1, xmm2); });
    add("divss xmm1,xmm2", [] { xSimdOpRegReg(xDIVF.SS, xmm1, xmm2); });
    add("emms", [] { xEmms(); });
    add("femms", [] { xFemms(); });
    CheckAgainstOracles(cases);
}

TEST(EmitterSimd, FormsWriteTheDefinedBytes) {
    struct Row {
        const char* name;
        std::function<void()> emit;
        const char* bytes;
    } rows[] = {
        {"pxor xmm1,xmm1", [] { xSimdOpRegReg(xOp::PXOR, xmm1, xmm1); }, "66 0f ef c9 "},
        {"pshufb xmm0,xmm2", [] { xSimdOpRegReg(xOp::PSHUFB, xmm0, xmm2); }, "66 0f 38 00 c2 "},
        {"addss xmm3,xmm4", [] { xSimdOpRegReg(xADD.SS, xmm3, xmm4); }, "f3 0f 58 dc "},
        {"pxor mm0,mm0", [] { xMmxOpRegReg(xOp::PXOR, mm0, mm0); }, "0f ef c0 "},
        {"movaps load [0x1000]", [] { xMovpsLoad(xMOVUPS, xmm0, ptr[(const void*)0x1000]); },
         "0f 28 05 00 10 00 00 "},
        {"movups load [0x1008]", [] { xMovpsLoad(xMOVUPS, xmm0, ptr[(const void*)0x1008]); },
         "0f 10 05 08 10 00 00 "},
        {"movups load [eax]", [] { xMovpsLoad(xMOVUPS, xmm0, ptr[eax]); }, "0f 10 00 "},
        {"movaps load [eax] aligned object", [] { xMovpsLoad(xMOVAPS, xmm0, ptr[eax]); },
         "0f 28 00 "},
        {"movaps store [0x2000]", [] { xMovpsStore(xMOVDQU, ptr[(const void*)0x2000], xmm1); },
         "0f 29 0d 00 20 00 00 "},
        {"movups store [esi+16]", [] { xMovpsStore(xMOVDQU, ptr[esi + 16], xmm1); },
         "0f 11 4e 10 "},
        {"movaps store aligned object", [] { xMovpsStore(xMOVDQA, ptr[esi + 8], xmm1); },
         "0f 29 4e 08 "},
        {"movaps xmm2,xmm2", [] { xMovapsRegReg(xMOVAPS, xmm2, xmm2); }, ""},
        {"psrad xmm5,31", [] { xXmmShiftImm(xPSRA.D, xmm5, 31); }, "66 0f 72 e5 1f "},
        {"psrldq xmm1,8", [] { xXmmByteShiftImm(xPSRL, xmm1, 8); }, "66 0f 73 d9 08 "},
        {"pmovzxwd xmm1,[eax]", [] { xPmovExtendWdMem(xPMOVZX, xmm1, ptr[eax]); },
         "66 0f 38 33 08 "},
        {"psrad mm1,31", [] { xMmxShiftImm(xPSRA.D, mm1, 31); }, "0f 72 e1 1f "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.bytes, Hex(Emit(row.emit))) << row.name;
}

TEST(EmitterSimd, EmittedSseArithmeticComputesWhatTheHostComputes) {
    ExecBuffer exec;
    // float f(const float* a, const float* b): xmm0 = a[0..3] op b[0..3], lane 0 returned.
    typedef void (*VecFn)(float* out, const float* a, const float* b);
    struct Row {
        const char* name;
        SimdOpcodeDesc desc;
        float (*reference)(float, float);
    } rows[] = {
        {"addps", xADD.PS, [](float a, float b) { return a + b; }},
        {"subps", xSUB.PS, [](float a, float b) { return a - b; }},
        {"mulps", xMULF.PS, [](float a, float b) { return a * b; }},
        {"divps", xDIVF.PS, [](float a, float b) { return a / b; }},
        {"minps", xMINF.PS, [](float a, float b) { return b < a ? b : a; }},
        {"maxps", xMAXF.PS, [](float a, float b) { return a > b ? a : b; }},
    };
    alignas(16) float a[4] = {1.5f, -2.25f, 1e30f, 3.0f};
    alignas(16) float b[4] = {0.25f, 4.0f, 1e10f, -7.5f};
    for (const Row& row : rows) {
        VecFn fn = exec.Build<VecFn>([&] {
            xMovMemToReg(eax, ptr32[esp + 4]);
            xMovMemToReg(ecx, ptr32[esp + 8]);
            xMovMemToReg(edx, ptr32[esp + 12]);
            xMovpsLoad(xMOVUPS, xmm0, ptr[ecx]);
            xMovpsLoad(xMOVUPS, xmm1, ptr[edx]);
            xSimdOpRegReg(row.desc, xmm0, xmm1);
            xMovpsStore(xMOVUPS, ptr[eax], xmm0);
            xRet();
        });
        alignas(16) float out[4];
        fn(out, a, b);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(row.reference(a[i], b[i]), out[i]) << row.name << " lane " << i;
    }
    // PSRAD by 31 spreads each lane's sign; PSHUFD 0x1B reverses the lanes.
    typedef void (*IntVecFn)(s32 * out, const s32* in);
    IntVecFn shuffle = exec.Build<IntVecFn>([] {
        xMovMemToReg(eax, ptr32[esp + 4]);
        xMovMemToReg(ecx, ptr32[esp + 8]);
        xMovpsLoad(xMOVDQU, xmm2, ptr[ecx]);
        xSimdOpRegRegImm(xOp::PSHUFD, xmm3, xmm2, 0x1B);
        xXmmShiftImm(xPSRA.D, xmm3, 31);
        xMovpsStore(xMOVDQU, ptr[eax], xmm3);
        xRet();
    });
    s32 in[4] = {-5, 7, 0, INT32_MIN};
    s32 out[4];
    shuffle(out, in);
    EXPECT_EQ(-1, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(0, out[2]);
    EXPECT_EQ(-1, out[3]);
}
