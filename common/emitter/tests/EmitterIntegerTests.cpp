// The integer instruction forms against the host's disassembler and assembler, the
// encodings the short-form rules fix, and executed results.

#include "EmitterTestSupport.h"
#include "EmitterExecSupport.h"

#include <functional>
#include <string>

using namespace EmitterTest;

namespace {

// The index is the x86 opcode-extension digit of the operation, from 0 for add to 7 for cmp.
// kAluOps keeps the same order, because the ALU test takes the expected text and the emitting
// object by one shared index.
const char* const kAluNames[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
const xImplGroup1* const kAluOps[8] = {&xADD, &xOR, &xADC, &xSBB, &xAND, &xSUB, &xXOR, &xCMP};
// Indexed by the digit that also goes into xImplShift. Digit 6 has no documented instruction, so
// its slot is null and the loops skip it.
const char* const kShiftNames[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", nullptr, "sar"};
// Indexed by the digit given to xImplGroup3. Slots 0 and 1 stay null: digit 0 is test with an
// immediate, which has its own emit functions and its own cases.
const char* const kGroup3Names[8] = {nullptr, nullptr, "not", "neg", "mul", "imul", "div", "idiv"};
// Ordered by the x86 condition number, since the setcc and cmov cases cast the index straight to
// xCondition. Where a condition has several mnemonics, this is the spelling the disassembler
// output is compared with, such as "ae" rather than "nb".
const char* const kCondNames[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a",
                                    "s", "ns", "p", "np", "l", "ge", "le", "g"};
// Operand widths in bytes.
const s32 kWidths[3] = {1, 2, 4};

// At width 1 the ids 4 to 7 are ah, ch, dh and bh in 32-bit x86 encoding, not the low bytes of
// esp, ebp, esi and edi.
xRegOperand Reg(s32 width, int id) {
    return xRegOperand(width, id);
}
std::string Name(s32 width, int id) {
    return xGetRegName(Reg(width, id));
}
// The trailing space lets the address text be appended directly. Any width other than 1 or 2
// yields the DWORD form.
std::string PtrWord(s32 width) {
    return width == 1 ? "BYTE PTR " : width == 2 ? "WORD PTR " : "DWORD PTR ";
}
// Cuts an immediate down to the unsigned value the disassembler prints for that width: -1 at width
// 1 becomes 0xff, and -129 at width 2 becomes 0xff7f. Width 4 is handled apart because shifting a
// 32-bit value by 32 is undefined.
u32 Masked(s32 width, s32 imm) {
    return width == 4 ? (u32)imm : (u32)imm & ((1u << (8 * width)) - 1);
}

// A few memory operands with their objdump text (without the size word).
struct MemRow {
    // Builds the operand anew for the requested width, so one row serves the byte, word and dword
    // cases.
    xIndirectOperand (*make)(s32 width);
    const char* text;
};
// The rows cover a base with a one-byte displacement, a base with scaled index whose -0x200 needs
// four displacement bytes, and a bare absolute address. Only the absolute row may have text
// starting with 'd', as the mov test recognises it by that letter.
const MemRow kMems[] = {
    {[](s32 w) { return ptr[esi + 8].WithWidthOf(xOperandWidth(w)); }, "[esi+0x8]"},
    {[](s32 w) { return ptr[ebx + ecx * 4 - 0x200].WithWidthOf(xOperandWidth(w)); },
     "[ebx+ecx*4-0x200]"},
    {[](s32 w) { return ptr[(const void*)0x1000].WithWidthOf(xOperandWidth(w)); }, "ds:0x1000"},
};

// The immediates that choose between the short and the full forms.
std::vector<s32> ImmediatesFor(s32 width) {
    // 127 and -128 are the limits of a sign-extended byte, while 128 and -129 lie just outside it.
    // At width 2, 128 has to be written in full: the single byte 0x80 would be extended to 0xff80.
    if (width == 1) return {5, -1, 127, -128};
    if (width == 2) return {5, -1, 127, 128, -129, 0x1234};
    return {5, -1, 127, 128, -129, 0x1000, 0x12345678};
}

// Emits at once and stores the resulting bytes, so callers may capture loop variables by
// reference. Pass false for unique when the assembler may choose a different encoding for the same
// text.
void Add(std::vector<OracleCase>& cases, const std::string& text, const std::function<void()>& emit,
         bool unique = true) {
    cases.push_back({text, Emit(emit), text, unique, ""});
}

} // namespace

// Crosses each operation with the widths, registers, memory rows and immediates. One operation
// gives 58 cases at width 1, 80 at width 2 and 91 at width 4, plus the fixed EAX form, which makes
// 230, or 1840 for the eight.
TEST(EmitterInteger, AluFormsMatchDisassemblerAndAssembler) {
    std::vector<OracleCase> cases;
    for (int op = 0; op < 8; ++op) {
        const xImplGroup1& alu = *kAluOps[op];
        const std::string name = kAluNames[op];
        for (s32 w : kWidths) {
            for (int r = 0; r < 8; ++r) {
                for (s32 imm : ImmediatesFor(w))
                    Add(cases, name + " " + Name(w, r) + "," + HexImm(Masked(w, imm)),
                        [&] { xAluRegImm(alu, Reg(w, r), imm); });
                // Adding 3 modulo 8 never gives r itself, so exchanged source and destination
                // fields would show in the text. For r = 6 the source is 1.
                int src = (r + 3) % 8;
                Add(cases, name + " " + Name(w, r) + "," + Name(w, src),
                    [&] { xAluRegReg(alu, Reg(w, r), Reg(w, src)); });
            }
            for (const MemRow& m : kMems) {
                std::string mem = PtrWord(w) + m.text;
                // Memory forms take one register per operation and width instead of all eight,
                // which keeps the batch smaller while still varying the register field: op 7 at
                // width 4 uses register 3.
                int r = (op + w) % 8;
                Add(cases, name + " " + Name(w, r) + "," + mem,
                    [&] { xAluRegMem(alu, Reg(w, r), m.make(w)); });
                Add(cases, name + " " + mem + "," + Name(w, r),
                    [&] { xAluMemReg(alu, m.make(w), Reg(w, r)); });
                for (s32 imm : ImmediatesFor(w))
                    Add(cases, name + " " + mem + "," + HexImm(Masked(w, imm)),
                        [&] { xAluMemImm(alu, m.make(w), imm); });
            }
        }
        // The fixed five-byte EAX form: as would pick the short one.
        Add(
            cases, name + " eax,0x5", [&] { xAluEaxImm32(alu, 5); }, false);
    }
    // Up to here bytes have only been collected; the comparison of the whole batch happens in this
    // one call.
    CheckAgainstOracles(cases);
}

// Uses the loop index both to look up the expected mnemonic and to construct the operation object,
// so a null name also keeps that digit from being emitted.
TEST(EmitterInteger, ShiftGroup3IncDecAndTestFormsMatchOracles) {
    std::vector<OracleCase> cases;
    for (s32 w : kWidths) {
        for (int r = 0; r < 8; ++r) {
            for (int op = 0; op < 8; ++op) {
                if (kShiftNames[op]) {
                    xImplShift shift{(u8)op};
                    std::string head = std::string(kShiftNames[op]) + " " + Name(w, r) + ",";
                    // A shift by one has its own opcode without an immediate byte, and the
                    // disassembler prints its count as a plain 1. Counts that are stored as
                    // immediates appear in hexadecimal.
                    Add(cases, head + "1", [&] { xShiftRegImm(shift, Reg(w, r), 1); });
                    Add(cases, head + "0x2", [&] { xShiftRegImm(shift, Reg(w, r), 2); });
                    Add(cases, head + "0x1f", [&] { xShiftRegImm(shift, Reg(w, r), 31); });
                    Add(cases, head + "cl", [&] { xShiftRegCl(shift, Reg(w, r)); });
                }
                if (kGroup3Names[op]) {
                    xImplGroup3 g3{(u8)op};
                    Add(cases, std::string(kGroup3Names[op]) + " " + Name(w, r),
                        [&] { xGroup3Reg(g3, Reg(w, r)); });
                }
            }
            Add(cases, "inc " + Name(w, r), [&] { xIncDecReg(xINC, Reg(w, r)); });
            Add(cases, "dec " + Name(w, r), [&] { xIncDecReg(xDEC, Reg(w, r)); });
            // test has no sign-extended byte form for wider operands, so even 0x80 takes a
            // full-width immediate; for eax that is a9 80 00 00 00.
            Add(cases, "test " + Name(w, r) + "," + HexImm(Masked(w, 0x80)),
                [&] { xTestRegImm(Reg(w, r), 0x80); });
            Add(cases, "test " + Name(w, r) + "," + HexImm(Masked(w, -1)),
                [&] { xTestRegImm(Reg(w, r), -1); });
        }
        for (const MemRow& m : kMems) {
            std::string mem = PtrWord(w) + m.text;
            for (int op = 0; op < 8; ++op) {
                if (kShiftNames[op]) {
                    xImplShift shift{(u8)op};
                    Add(cases, std::string(kShiftNames[op]) + " " + mem + ",1",
                        [&] { xShiftMemImm(shift, m.make(w), 1); });
                    Add(cases, std::string(kShiftNames[op]) + " " + mem + ",0x7",
                        [&] { xShiftMemImm(shift, m.make(w), 7); });
                }
                if (kGroup3Names[op]) {
                    xImplGroup3 g3{(u8)op};
                    Add(cases, std::string(kGroup3Names[op]) + " " + mem,
                        [&] { xGroup3Mem(g3, m.make(w)); });
                }
            }
            Add(cases, "test " + mem + "," + HexImm(Masked(w, 0x40)),
                [&] { xTestMemImm(m.make(w), 0x40); });
        }
    }
    for (int a = 0; a < 8; ++a) {
        int b = (a + 5) % 8;
        // The text names b first although the call passes a first: a lands in the register field
        // and b in the r/m field, which is printed first. The instruction's result is the same
        // either way round.
        Add(cases, "test " + Name(4, b) + "," + Name(4, a),
            [&] { xTestRegReg(xRegister32(a), xRegister32(b)); });
        Add(cases, "bsr " + Name(4, a) + "," + Name(4, b),
            [&] { xBsrRegReg(xRegister32(a), xRegister32(b)); });
        // Unlike the shifts by one above, shld stores its count as an immediate byte, hence 0x1 in
        // the text.
        Add(cases, "shld DWORD PTR [eax]," + Name(4, a) + ",0x1",
            [&] { xShldMemRegImm1(ptr32[eax], xRegister32(a)); });
        Add(cases, "shld WORD PTR [eax]," + Name(2, a) + ",0x1",
            [&] { xShldMemRegImm1(ptr16[eax], xRegister16(a)); });
        Add(cases, "imul DWORD PTR [edx+0x10]", [&] { xImulMem(ptr32[edx + 16]); });
    }
    CheckAgainstOracles(cases);
}

// Covers the data-moving forms, including the cases where the emitter picks a different
// instruction from the one asked for, such as xor for a zero immediate.
TEST(EmitterInteger, MoveExtendSetccAndCmovFormsMatchOracles) {
    std::vector<OracleCase> cases;
    for (s32 w : kWidths) {
        for (int r = 0; r < 8; ++r) {
            // 0x1234 does not fit a byte register, so at width 1 the expected value is its low
            // byte, 0x34. Zero is missing here because it is emitted as xor, checked next.
            for (s32 imm : {5, -1, 0x1234})
                Add(cases, "mov " + Name(w, r) + "," + HexImm(Masked(w, imm)),
                    [&] { xMovRegImm(Reg(w, r), imm); });
            // Loading zero becomes xor, which is shorter but overwrites the flags, as mov would
            // not. Code that needs flags must therefore load the zero before computing them.
            Add(cases, "xor " + Name(w, r) + "," + Name(w, r), [&] { xMovRegImm(Reg(w, r), 0); });
            int src = (r + 1) % 8;
            Add(cases, "mov " + Name(w, r) + "," + Name(w, src),
                [&] { xMovRegRegAny(Reg(w, r), Reg(w, src)); });
            for (const MemRow& m : kMems) {
                std::string mem = PtrWord(w) + m.text;
                // The accumulator paired with an absolute address has a short encoding without a
                // ModRM byte, which the disassembler prints without a size word. So eax gives "mov
                // ds:0x1000,eax", while ecx gives "mov DWORD PTR ds:0x1000,ecx".
                bool moffs = r == 0 && m.text[0] == 'd';
                std::string memNoSize = moffs ? std::string(m.text) : mem;
                Add(cases, "mov " + memNoSize + "," + Name(w, r),
                    [&] { xMovRegToMem(m.make(w), Reg(w, r)); });
                Add(cases, "mov " + Name(w, r) + "," + memNoSize,
                    [&] { xMovMemToReg(Reg(w, r), m.make(w)); });
            }
        }
        for (const MemRow& m : kMems)
            Add(cases, "mov " + PtrWord(w) + m.text + "," + HexImm(Masked(w, 0x71)),
                [&] { xMovMemImm(m.make(w), 0x71); });
    }
    for (int r = 0; r < 8; ++r) {
        int src = (r + 2) % 8;
        const char* kinds[2] = {"movzx", "movsx"};
        for (int s = 0; s < 2; ++s) {
            // s selects the mnemonic and the emitting object together, so the two must stay in the
            // same order.
            const xImplMovExtend& ext = s ? xMOVSX : xMOVZX;
            std::string k = kinds[s];
            Add(cases, k + " " + Name(4, r) + "," + Name(2, src),
                [&] { xMovExtendReg16(ext, xRegister32(r), xRegister16(src)); });
            Add(cases, k + " " + Name(4, r) + "," + Name(1, src),
                [&] { xMovExtendReg8(ext, xRegister32(r), xRegister8(src)); });
            Add(cases, k + " " + Name(2, r) + "," + Name(1, src),
                [&] { xMovExtendReg8(ext, xRegister16(r), xRegister8(src)); });
            // The operand is untyped; the function called, not the operand, decides that a word is
            // read.
            Add(cases, k + " " + Name(4, r) + ",WORD PTR [esi+0x8]",
                [&] { xMovExtendMem16(ext, xRegister32(r), ptr[esi + 8]); });
            Add(cases, k + " " + Name(4, r) + ",BYTE PTR [esi+0x8]",
                [&] { xMovExtendMem8(ext, xRegister32(r), ptr[esi + 8]); });
            Add(cases, k + " " + Name(2, r) + ",BYTE PTR [esi+0x8]",
                [&] { xMovExtendMem8(ext, xRegister16(r), ptr[esi + 8]); });
        }
        Add(cases, "mov " + Name(4, r) + "," + Name(4, src),
            [&] { xMovRegReg(xRegister32(r), xRegister32(src)); });
        Add(cases, "cmove " + Name(4, r) + "," + Name(4, src),
            [&] { xCmoveRegReg(xRegister32(r), xRegister32(src)); });
        Add(cases, "push " + Name(4, r), [&] { xPushReg(xRegister32(r)); });
        Add(cases, "pop " + Name(4, r), [&] { xPopReg(xRegister32(r)); });
    }
    // The loop counter is the condition number itself, cast to xCondition for both instructions.
    for (int cc = 0; cc < 16; ++cc) {
        for (int r = 0; r < 8; ++r)
            Add(cases, std::string("set") + kCondNames[cc] + " " + Name(1, r),
                [&] { xSetccReg((xCondition)cc, xRegister8(r)); });
        Add(cases, std::string("cmov") + kCondNames[cc] + " edx,DWORD PTR [esi+0x8]",
            [&] { xCmovccRegMem((xCondition)cc, edx, ptr[esi + 8]); });
    }
    // lahf copies the sign flag to bit 7 of ah, which is bit 15 of ax. The shift by 15 spreads it
    // over ax and cwde over eax, leaving all ones or zero to store. The previous content of eax is
    // lost.
    Add(cases, "lahf; sar ax,0xf; cwde; mov ds:0x1000,eax",
        [] { xStoreSignFlagMask(ptr32[(const void*)0x1000]); });
    Add(cases, "ret", [] { xRet(); });
    CheckAgainstOracles(cases);
}

// The encodings the short-form and suppression rules fix.
TEST(EmitterInteger, ShortFormsAndSuppressionWriteTheDefinedBytes) {
    // bytes is lowercase hex with a space after each byte, including the last. Immediates and
    // addresses are little-endian, so 0x12345678 reads 78 56 34 12. The add rows show the choice
    // of form: 5 fits a sign-extended byte and takes three bytes, while 0x1000 uses the five-byte
    // eax form.
    struct Row {
        const char* name;
        std::function<void()> emit;
        const char* bytes;
    } rows[] = {
        {"mov eax,0", [] { xMovRegImm(eax, 0); }, "31 c0 "},
        {"mov al,0", [] { xMovRegImm(al, 0); }, "30 c0 "},
        {"mov ax,0x1234", [] { xMovRegImm(ax, 0x1234); }, "66 b8 34 12 "},
        {"cmp ecx,-1", [] { xCmpRegImm(ecx, -1); }, "83 f9 ff "},
        {"and al,0xf", [] { xAluRegImm(xAND, al, 0x0F); }, "24 0f "},
        {"or edx,0x100", [] { xAluRegImm(xOR, edx, 0x100); }, "81 ca 00 01 00 00 "},
        {"add eax,5", [] { xAluRegImm(xADD, eax, 5); }, "83 c0 05 "},
        {"add eax,0x1000", [] { xAluRegImm(xADD, eax, 0x1000); }, "05 00 10 00 00 "},
        {"shl eax,1", [] { xShiftRegImm(xSHL, eax, 1); }, "d1 e0 "},
        {"sar ecx,31", [] { xShiftRegImm(xSAR, ecx, 31); }, "c1 f9 1f "},
        {"shl eax,0", [] { xShiftRegImm(xSHL, eax, 0); }, ""},
        {"shl [eax],0", [] { xShiftMemImm(xSHL, ptr32[eax], 0); }, ""},
        {"dec ebx", [] { xIncDecReg(xDEC, ebx); }, "4b "},
        {"inc cl", [] { xIncDecReg(xINC, cl); }, "fe c1 "},
        {"inc ax", [] { xIncDecReg(xINC, ax); }, "66 40 "},
        {"mov [ptr],eax", [] { xMovRegToMem(ptr32[(const void*)0x12345678], eax); },
         "a3 78 56 34 12 "},
        {"mov [ptr],ecx", [] { xMovRegToMem(ptr32[(const void*)0x12345678], ecx); },
         "89 0d 78 56 34 12 "},
        {"mov [esi],eax", [] { xMovRegToMem(ptr32[esi], eax); }, "89 06 "},
        {"test eax,0x80", [] { xTestRegImm(eax, 0x80); }, "a9 80 00 00 00 "},
        {"mov eax,eax", [] { xMovRegReg(eax, eax); }, ""},
        {"mov cl,cl", [] { xMovRegRegAny(cl, cl); }, ""},
        {"mov cx,dx", [] { xMovRegRegAny(cx, dx); }, "66 89 d1 "},
        {"mov cl,dl", [] { xMovRegRegAny(cl, dl); }, "88 d1 "},
        {"logic mode 3 is OR", [] { xLogicRegImm(3, ecx, 1); }, "83 c9 01 "},
        {"logic mode 2 is XOR", [] { xLogicMemReg(2, ptr32[eax], edx); }, "31 10 "},
        {"logic mode 0 is AND", [] { xLogicRegMem(0, edx, ptr32[eax]); }, "23 10 "},
        {"logic mode 1 mem imm", [] { xLogicMemImm(1, ptr32[eax], 0x1000); }, "81 08 00 10 00 00 "},
        {"logic mode 4 emits nothing", [] { xLogicRegImm(4, ecx, 1); }, ""},
        {"sign-flag mask", [] { xStoreSignFlagMask(ptr32[esi]); }, "9f 66 c1 f8 0f 98 89 06 "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.bytes, Hex(Emit(row.emit))) << row.name;
}

// An immediate sized by an untyped, 64- or 128-bit operand has no encoding: today's bytes
// would be "c7 00" with the immediate dropped. Every such form refuses, writing nothing.
TEST(EmitterInteger, ImmediateFormsRefuseOperandsOfNoIntegerWidth) {
    // Each entry leaves only the memory operand open, so the identical call can be tried on the
    // refused operands and then on ptr32, proving that the operand width alone causes the refusal.
    const struct {
        const char* name;
        std::function<void(const xIndirectOperand&)> emit;
    } forms[] = {
        {"mov", [](const xIndirectOperand& m) { xMovMemImm(m, 5); }},
        {"add", [](const xIndirectOperand& m) { xAluMemImm(xADD, m, 0x1000); }},
        {"cmp", [](const xIndirectOperand& m) { xCmpMemImm(m, 1); }},
        {"or (logic)", [](const xIndirectOperand& m) { xLogicMemImm(1, m, 1); }},
        {"test", [](const xIndirectOperand& m) { xTestMemImm(m, 0x40); }},
        {"shl", [](const xIndirectOperand& m) { xShiftMemImm(xSHL, m, 3); }},
    };
    const struct {
        const char* name;
        xIndirectOperand mem;
    } operands[] = {{"untyped", ptr[eax]}, {"64-bit", ptr64[eax + 8]}, {"128-bit", ptr128[ecx]}};
    for (const auto& form : forms) {
        for (const auto& operand : operands) {
            SCOPED_TRACE(std::string(form.name) + " " + operand.name);
            u8 scratch[32];
            // The cursor is set by hand because the test must inspect it after the exception. It
            // still points into scratch when the round ends, so the next emission has to set it
            // again.
            CodeWritePtr = scratch;
            EXPECT_THROW(form.emit(operand.mem), Exception::InvalidOperand);
            // An unmoved cursor means the width was rejected before any prefix or opcode was
            // written, leaving no partial instruction in the stream.
            EXPECT_EQ(scratch, CodeWritePtr) << "bytes written before the refusal";
        }
        // The integer widths still encode.
        EXPECT_FALSE(Emit([&] { form.emit(ptr32[eax]); }).empty()) << form.name;
    }
}

namespace {
// Arguments arrive on the stack and the result returns in eax, the i386 cdecl convention that the
// generated frame relies on.
typedef u32 (*BinaryFn)(u32, u32);

// A cdecl function (a, b) -> eax built around body, with a in ecx and b in edx.
BinaryFn BuildBinary(ExecBuffer& exec, const std::function<void()>& body) {
    // The body runs between the register pushes and pops, so it must leave esp where it found it
    // and its result in eax, the one register of the result that is not restored. It may freely
    // change ebx, esi, edi and ebp.
    return exec.Build<BinaryFn>([&] {
        EmitSavingCalleeRegs([&] {
            // Read after four pushes: 16 bytes of saved registers and the 4-byte return address
            // put the first argument at esp+20 and the second at esp+24.
            xMovMemToReg(ecx, SavedArg(0));
            xMovMemToReg(edx, SavedArg(1));
            body();
        });
    });
}
} // namespace

// Runs each generated function on the host and compares it with a C++ lambda computing the same
// result, which catches wrong semantics that matching text alone would not show.
TEST(EmitterInteger, EmittedArithmeticComputesWhatTheHostComputes) {
    // Owns the memory the function pointers refer to, so it has to outlive every call made below.
    ExecBuffer exec;
    struct Row {
        const char* name;
        std::function<void()> body;
        u32 (*reference)(u32, u32);
    } rows[] = {
        {"add",
         [] {
             xMovRegReg(eax, ecx);
             xAluRegReg(xADD, eax, edx);
         },
         [](u32 a, u32 b) { return a + b; }},
        {"sub imm8",
         [] {
             xMovRegReg(eax, ecx);
             // Checks sign extension of the byte immediate: for a = 1 the result is 4, whereas a
             // zero-extended 0xfd would subtract 253.
             xAluRegImm(xSUB, eax, -3);
         },
         [](u32 a, u32) { return a + 3; }},
        {"shl 5",
         [] {
             xMovRegReg(eax, ecx);
             xShiftRegImm(xSHL, eax, 5);
         },
         [](u32 a, u32) { return a << 5; }},
        {"sar 31",
         [] {
             xMovRegReg(eax, ecx);
             xShiftRegImm(xSAR, eax, 31);
         },
         [](u32 a, u32) { return (u32)((s32)a >> 31); }},
        {"shr cl",
         [] {
             // The value shifted is b, because the count must be in cl and a already sits in ecx.
             // The processor uses only the low five bits of the count, which the reference mirrors
             // with a & 31, since C++ leaves shifts by 32 or more undefined.
             xMovRegReg(eax, edx);
             xShiftRegCl(xSHR, eax);
         },
         [](u32 a, u32 b) { return b >> (a & 31); }},
        {"ror 8",
         [] {
             xMovRegReg(eax, ecx);
             xShiftRegImm(xROR, eax, 8);
         },
         [](u32 a, u32) { return (a >> 8) | (a << 24); }},
        {"movsx byte", [] { xMovExtendReg8(xMOVSX, eax, cl); },
         [](u32 a, u32) { return (u32)(s32)(s8)a; }},
        {"movzx word", [] { xMovExtendReg16(xMOVZX, eax, cx); },
         [](u32 a, u32) { return a & 0xFFFF; }},
        {"neg",
         [] {
             xMovRegReg(eax, ecx);
             xGroup3Reg(xNEG, eax);
         },
         [](u32 a, u32) { return 0u - a; }},
        {"setl",
         [] {
             // The zero has to come before the compare: it is emitted as xor and would destroy the
             // flags setl reads. It is needed because setl writes only al and leaves the upper 24
             // bits alone.
             xMovRegImm(eax, 0);
             xCmpRegReg(ecx, edx);
             xSetccReg(xcc_L, al);
         },
         [](u32 a, u32 b) { return (u32)((s32)a < (s32)b); }},
        {"cmove",
         [] {
             xMovRegReg(eax, ecx);
             // Puts b in memory for the cmov form that reads a memory operand. The pop afterwards
             // rebalances esp; without it the saved registers and return address would be taken
             // from the wrong slots.
             xPushReg(edx);
             xTestRegReg(ecx, ecx);
             xCmovccRegMem(xcc_E, eax, ptr32[esp]);
             xPopReg(edx);
         },
         [](u32 a, u32 b) { return a == 0 ? b : a; }},
        {"bsr", [] { xBsrRegReg(eax, ecx); },
         [](u32 a, u32) { return (u32)(31 - __builtin_clz(a)); }},
        {"sign mask",
         [] {
             // The push only reserves a stack slot for the mask, and the pop then loads it as the
             // result. The mask follows the sign flag, not signed order: for 0x80000000 and 3 the
             // difference is 0x7FFFFFFD, giving 0 here although setl gives 1.
             xPushReg(eax);
             xCmpRegReg(ecx, edx);
             xStoreSignFlagMask(ptr32[esp]);
             xPopReg(eax);
         },
         [](u32 a, u32 b) { return (s32)(a - b) < 0 ? 0xFFFFFFFFu : 0u; }},
    };
    // The first value must not be zero, because neither bsr nor __builtin_clz defines a result for
    // it; 0x1234 gives bit 12. The pairs also include equal operands and signed overflow in the
    // subtraction.
    const u32 inputs[][2] = {
        {1, 2}, {0x80000000u, 3}, {0xFFFFFFFFu, 0x7FFFFFFFu}, {0x1234, 0x1234}, {7, 0xFFFFFF80u}};
    for (const Row& row : rows) {
        // Built once per row and called with every input pair; each build starts at a new place,
        // so earlier functions are not overwritten.
        BinaryFn fn = BuildBinary(exec, row.body);
        for (const auto& in : inputs)
            EXPECT_EQ(row.reference(in[0], in[1]), fn(in[0], in[1]))
                << row.name << " " << in[0] << "," << in[1];
    }
}
