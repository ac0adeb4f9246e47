// The EE's COP2 instructions in assembler syntax: the moves between the EE and VU0, the
// COP2 branches and the VU0 operations issued in macro mode. The opcode tables stop at
// the record "COP2"; from there these four tables decode the word.

#include "R5900Disasm.h"

#include "DisasmNames.h"

#include "R5900.h"
#include "R5900OpCodeTables.h"

#include "Utilities/StringFormat.h"

namespace {

// Room for the four letters x, y, z, w and the terminating zero. All printers share it, so one
// format call can show only one dest suffix: a second eeDisasmDestSuffix call would overwrite the
// text that the first pointer still refers to.
char destSuffix[5];

// The order matters to two readers. eeDisasmDestSuffix maps bit 24 to index 0 and bit 21 to index
// 3, while the ftf and fsf fields index the array directly with 0-3.
const char componentLetters[4] = {'x', 'y', 'z', 'w'};

// ft (it) bits 16-20, fs (is) bits 11-15, fd (id) bits 6-10.
const char* VfT(u32 c) {
    // The mask keeps the index within 0-31, so both name tables need 32 entries. The other five
    // field helpers rely on the same rule.
    return eeAsmVfNames[(c >> 16) & 0x1F];
}
const char* VfS(u32 c) {
    return eeAsmVfNames[(c >> 11) & 0x1F];
}
const char* VfD(u32 c) {
    return eeAsmVfNames[(c >> 6) & 0x1F];
}
const char* ViT(u32 c) {
    return eeAsmViNames[(c >> 16) & 0x1F];
}
const char* ViS(u32 c) {
    return eeAsmViNames[(c >> 11) & 0x1F];
}
const char* ViD(u32 c) {
    return eeAsmViNames[(c >> 6) & 0x1F];
}

// The broadcast component is taken from the mnemonic's own ending, not decoded again from the
// word: "vaddx" gives 'x'. The mnemonic must not be empty, because length - 1 would wrap around,
// and it must end in the component that its table slot stands for.
char LastLetter(const char* m) {
    return m[std::char_traits<char>::length(m) - 1];
}

// ---- EE <-> VU0 ----

void MoveVf(std::string& out, const char* m) {
    // The general register comes first for both qmfc2 and qmtc2. The operand order therefore
    // doesn't show the direction of the move; only the mnemonic does.
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, eeAsmGprNames[EeField::Rt(c)], VfS(c));
}
// Used by cfc2 and ctc2. The layout is that of MoveVf, but bits 11-15 are looked up in the integer
// register names.
void MoveVi(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s\t%s, %s", m, eeAsmGprNames[EeField::Rt(c)], ViS(c));
}
// The target depends on eeDisasmPc as well as the word, so the caller must set both before
// printing. With the address 0x1000 and an immediate of 3, the target is 0x1000 + 4 + 12 = 0x1010.
void Branch(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s\t", m);
    eeDisasmAppendBranchTarget(out);
}

// ---- macro operations: the mnemonic, a blank, the operands ----

void Broadcast(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    // The letter follows the ft name without a blank, because it selects the one component of ft
    // that is applied to every dest component.
    StdStringAppendFormat(out, "%s.%s %s, %s, %s%c", m, eeDisasmDestSuffix(), VfD(c), VfS(c),
                          VfT(c), LastLetter(m));
}
// Takes the same fields as Broadcast but puts no blanks after the commas. The vmulx to vmulw
// printers use it, so text matched against their output has to allow for the tighter form.
void BroadcastTight(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s.%s %s,%s,%s%c", m, eeDisasmDestSuffix(), VfD(c), VfS(c), VfT(c),
                          LastLetter(m));
}
void WithQ(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s.%s %s,%s,Q", m, eeDisasmDestSuffix(), VfD(c), VfS(c));
}
void WithI(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s.%s %s,%s,I", m, eeDisasmDestSuffix(), VfD(c), VfS(c));
}
void Vector3(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s.%s %s, %s, %s", m, eeDisasmDestSuffix(), VfD(c), VfS(c), VfT(c));
}
// Integer operations work on whole registers, so no dest suffix is printed. The destination is id
// in bits 6-10, as fd is in the vector forms.
void Integer3(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s %s, %s, %s", m, ViD(c), ViS(c), ViT(c));
}
// These operations sit in the Special2 table, where bits 6-10 select the operation. No fd field is
// left, and the result goes to the accumulator, named by the fixed text ACC.
void AccBroadcast(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s.%s ACC,%s,%s%c", m, eeDisasmDestSuffix(), VfS(c), VfT(c),
                          LastLetter(m));
}
// The destination is ft, not fd, because bits 6-10 already belong to the Special2 index. It is
// printed first although its field lies above that of fs.
void Convert(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s.%s %s, %s", m, eeDisasmDestSuffix(), VfT(c), VfS(c));
}
void AccWithQ(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s.%s ACC %s, Q", m, eeDisasmDestSuffix(), VfS(eeRegs.code));
}
void AccWithI(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s.%s ACC %s, I", m, eeDisasmDestSuffix(), VfS(eeRegs.code));
}
void AccVector(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s.%s ACC %s, %s", m, eeDisasmDestSuffix(), VfS(c), VfT(c));
}
void Move(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s.%s, %s, %s", m, eeDisasmDestSuffix(), VfT(c), VfS(c));
}
// Bits 21-24 hold fsf and ftf here instead of a dest mask, so no suffix is printed. If bits 24 to
// 21 are 1001, ftf is 2 and fsf is 1: fs is shown with y and ft with z.
void DivideTwo(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s Q, %s%c, %s%c", m, VfS(c), eeDisasmFsfLetter(), VfT(c),
                          eeDisasmFtfLetter());
}
// The R register operations name their vector register from the integer table.
void RandomFromR(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s %s%s, R", m, ViT(eeRegs.code), eeDisasmDestSuffix());
}
void RandomToR(std::string& out, const char* m) {
    StdStringAppendFormat(out, "%s R, %s%s", m, ViS(eeRegs.code), eeDisasmDestSuffix());
}
// Load and store share one operand order: the data register it, then the address register is in
// parentheses. The dest letters after the address name the components of the memory quadword
// involved.
void IntegerLoadStore(std::string& out, const char* m) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(out, "%s %s, (%s)%s", m, ViT(c), ViS(c), eeDisasmDestSuffix());
}
// Appends fixed text and reads nothing from the word. The Unknown printer uses it too, so an
// unassigned encoding still yields text instead of an empty string.
void Text(std::string& out, const char* text) {
    out += text;
}

} // namespace

// The tables hold plain function pointers that take only the output string, so each operation
// needs its own function to bind a helper to a mnemonic. For example, (WithQ, VMULq, "vmulq")
// defines eeDisasmCop2_VMULq, which calls WithQ(output, "vmulq"). NAME must match the name used in
// the table slot, and for the broadcast helpers the text must end in the component letter.
#define COP2_DISASM(cls, NAME, text)                                                               \
    static void eeDisasmCop2_##NAME(std::string& output) {                                         \
        cls(output, text);                                                                         \
    }

// clang-format off
COP2_DISASM(MoveVf, QMFC2, "qmfc2") COP2_DISASM(MoveVi, CFC2, "cfc2")
COP2_DISASM(MoveVf, QMTC2, "qmtc2") COP2_DISASM(MoveVi, CTC2, "ctc2")
COP2_DISASM(Branch, BC2F, "bc2f") COP2_DISASM(Branch, BC2T, "bc2t")
COP2_DISASM(Branch, BC2FL, "bc2fl") COP2_DISASM(Branch, BC2TL, "bc2tl")
COP2_DISASM(Text, Unknown, "COP2 ??")

COP2_DISASM(Broadcast, VADDx, "vaddx") COP2_DISASM(Broadcast, VADDy, "vaddy")
COP2_DISASM(Broadcast, VADDz, "vaddz") COP2_DISASM(Broadcast, VADDw, "vaddw")
COP2_DISASM(Broadcast, VSUBx, "vsubx") COP2_DISASM(Broadcast, VSUBy, "vsuby")
COP2_DISASM(Broadcast, VSUBz, "vsubz") COP2_DISASM(Broadcast, VSUBw, "vsubw")
COP2_DISASM(Broadcast, VMADDx, "vmaddx") COP2_DISASM(Broadcast, VMADDy, "vmaddy")
COP2_DISASM(Broadcast, VMADDz, "vmaddz") COP2_DISASM(Broadcast, VMADDw, "vmaddw")
COP2_DISASM(Broadcast, VMSUBx, "vmsubx") COP2_DISASM(Broadcast, VMSUBy, "vmsuby")
COP2_DISASM(Broadcast, VMSUBz, "vmsubz") COP2_DISASM(Broadcast, VMSUBw, "vmsubw")
COP2_DISASM(Broadcast, VMAXx, "vmaxx") COP2_DISASM(Broadcast, VMAXy, "vmaxy")
COP2_DISASM(Broadcast, VMAXz, "vmaxz") COP2_DISASM(Broadcast, VMAXw, "vmaxw")
COP2_DISASM(Broadcast, VMINIx, "vminix") COP2_DISASM(Broadcast, VMINIy, "vminiy")
COP2_DISASM(Broadcast, VMINIz, "vminiz") COP2_DISASM(Broadcast, VMINIw, "vminiw")
COP2_DISASM(BroadcastTight, VMULx, "vmulx") COP2_DISASM(BroadcastTight, VMULy, "vmuly")
COP2_DISASM(BroadcastTight, VMULz, "vmulz") COP2_DISASM(BroadcastTight, VMULw, "vmulw")
COP2_DISASM(WithQ, VMULq, "vmulq") COP2_DISASM(WithQ, VADDq, "vaddq")
COP2_DISASM(WithQ, VMADDq, "vmaddq") COP2_DISASM(WithQ, VSUBq, "vsubq")
COP2_DISASM(WithQ, VMSUBq, "vmsubq")
COP2_DISASM(WithI, VMAXi, "vmaxi") COP2_DISASM(WithI, VMULi, "vmuli")
COP2_DISASM(WithI, VMINIi, "vminii") COP2_DISASM(WithI, VADDi, "vaddi")
COP2_DISASM(WithI, VMADDi, "vmaddi") COP2_DISASM(WithI, VSUBi, "vsubi")
COP2_DISASM(WithI, VMSUBi, "vmsubi")
COP2_DISASM(Vector3, VADD, "vadd") COP2_DISASM(Vector3, VMADD, "vmadd")
COP2_DISASM(Vector3, VMUL, "vmul") COP2_DISASM(Vector3, VMAX, "vmax")
COP2_DISASM(Vector3, VSUB, "vsub") COP2_DISASM(Vector3, VMSUB, "vmsub")
COP2_DISASM(Vector3, VMINI, "vmini")
COP2_DISASM(Integer3, VIADD, "viadd") COP2_DISASM(Integer3, VISUB, "visub")
COP2_DISASM(Integer3, VIAND, "viand") COP2_DISASM(Integer3, VIOR, "vior")
COP2_DISASM(Text, VCALLMS, "vcallms") COP2_DISASM(Text, VCALLMSR, "vcallmsr")

COP2_DISASM(AccBroadcast, VADDAx, "vaddax") COP2_DISASM(AccBroadcast, VADDAy, "vadday")
COP2_DISASM(AccBroadcast, VADDAz, "vaddaz") COP2_DISASM(AccBroadcast, VADDAw, "vaddaw")
COP2_DISASM(AccBroadcast, VSUBAx, "vsubax") COP2_DISASM(AccBroadcast, VSUBAy, "vsubay")
COP2_DISASM(AccBroadcast, VSUBAz, "vsubaz") COP2_DISASM(AccBroadcast, VSUBAw, "vsubaw")
COP2_DISASM(AccBroadcast, VMADDAx, "vmaddax") COP2_DISASM(AccBroadcast, VMADDAy, "vmadday")
COP2_DISASM(AccBroadcast, VMADDAz, "vmaddaz") COP2_DISASM(AccBroadcast, VMADDAw, "vmaddaw")
COP2_DISASM(AccBroadcast, VMSUBAx, "vmsubax") COP2_DISASM(AccBroadcast, VMSUBAy, "vmsubay")
COP2_DISASM(AccBroadcast, VMSUBAz, "vmsubaz") COP2_DISASM(AccBroadcast, VMSUBAw, "vmsubaw")
COP2_DISASM(AccBroadcast, VMULAx, "vmulax") COP2_DISASM(AccBroadcast, VMULAy, "vmulay")
COP2_DISASM(AccBroadcast, VMULAz, "vmulaz") COP2_DISASM(AccBroadcast, VMULAw, "vmulaw")
COP2_DISASM(Convert, VITOF0, "vitof0") COP2_DISASM(Convert, VITOF4, "vitof4")
COP2_DISASM(Convert, VITOF12, "vitof12") COP2_DISASM(Convert, VITOF15, "vitof15")
COP2_DISASM(Convert, VFTOI0, "vftoi0") COP2_DISASM(Convert, VFTOI4, "vftoi4")
COP2_DISASM(Convert, VFTOI12, "vftoi12") COP2_DISASM(Convert, VFTOI15, "vftoi15")
COP2_DISASM(Convert, VABS, "vabs")
COP2_DISASM(AccWithQ, VMULAq, "vmulaq") COP2_DISASM(AccWithQ, VADDAq, "vaddaq")
COP2_DISASM(AccWithQ, VMADDAq, "vmaddaq") COP2_DISASM(AccWithQ, VSUBAq, "vsubaq")
COP2_DISASM(AccWithQ, VMSUBAq, "vmsubaq")
COP2_DISASM(AccWithI, VADDAi, "vaddai") COP2_DISASM(AccWithI, VMULAi, "vmulai")
COP2_DISASM(AccWithI, VMADDAi, "vmaddai") COP2_DISASM(AccWithI, VSUBAi, "vsubai")
COP2_DISASM(AccWithI, VMSUBAi, "vmsubai")
COP2_DISASM(AccVector, VADDA, "vadda") COP2_DISASM(AccVector, VMADDA, "vmadda")
COP2_DISASM(AccVector, VMULA, "vmula") COP2_DISASM(AccVector, VSUBA, "vsuba")
COP2_DISASM(AccVector, VMSUBA, "vmsuba")
COP2_DISASM(Text, VNOP, "vnop") COP2_DISASM(Text, VWAITQ, "vwaitq")
COP2_DISASM(Move, VMOVE, "vmove") COP2_DISASM(Move, VMR32, "vmr32")
COP2_DISASM(DivideTwo, VDIV, "vdiv") COP2_DISASM(DivideTwo, VRSQRT, "vrsqrt")
COP2_DISASM(IntegerLoadStore, VILWR, "vilwr") COP2_DISASM(IntegerLoadStore, VISWR, "viswr")
COP2_DISASM(RandomFromR, VRNEXT, "vrnext") COP2_DISASM(RandomFromR, VRGET, "vrget")
COP2_DISASM(RandomToR, VRINIT, "vrinit") COP2_DISASM(RandomToR, VRXOR, "vrxor")
// clang-format on

#undef COP2_DISASM

                                                                                                                            static void eeDisasmCop2_VOPMSUB(
                                                                                                                                std::string&
                                                                                                                                    output) {
    // The outer product works on x, y and z, so the suffix is fixed text and the dest bits are not
    // consulted.
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vopmsub.xyz %s, %s, %s", VfD(c), VfS(c), VfT(c));
}
static void eeDisasmCop2_VIADDI(std::string& output) {
    const u32 c = eeRegs.code;
    // The immediate occupies bits 6-10, where the three-register integer forms keep id, so the
    // destination moves to it. The field is printed as its raw value, 0x0 to 0x1f.
    StdStringAppendFormat(output, "viaddi %s, %s, 0x%x", ViT(c), ViS(c), (c >> 6) & 0x1F);
}
// The components are fixed: x, y and z of fs are judged against w of ft. The dest bits are
// therefore not read.
static void eeDisasmCop2_VCLIP(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vclip %sxyz, %sw", VfS(c), VfT(c));
}
static void eeDisasmCop2_VOPMULA(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vopmula.xyz %sxyz, %sxyz", VfS(c), VfT(c));
}
// Loads put the data in ft and the address in is. The ++ after the register marks the
// post-increment; vlqd writes -- before it for the pre-decrement.
static void eeDisasmCop2_VLQI(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vlqi %s%s, (%s++)", VfT(c), eeDisasmDestSuffix(), ViS(c));
}
static void eeDisasmCop2_VLQD(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vlqd %s%s, (--%s)", VfT(c), eeDisasmDestSuffix(), ViS(c));
}
// Stores swap the roles of the two fields compared with the loads: the data comes from fs and the
// address from it. Copying the operands of vlqi here would name the wrong registers.
static void eeDisasmCop2_VSQI(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vsqi %s%s, (%s++)", VfS(c), eeDisasmDestSuffix(), ViT(c));
}
static void eeDisasmCop2_VSQD(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vsqd %s%s, (--%s)", VfS(c), eeDisasmDestSuffix(), ViT(c));
}
// Only ft is an operand, with its component chosen by ftf; the fs and fsf fields are not shown.
static void eeDisasmCop2_VSQRT(std::string& output) {
    StdStringAppendFormat(output, "vsqrt Q, %s%c", VfT(eeRegs.code), eeDisasmFtfLetter());
}
// Moves one component to an integer register, so fsf supplies a single letter. Those bits overlap
// the dest mask, which has no meaning here.
static void eeDisasmCop2_VMTIR(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vmtir %s, %s%c", ViT(c), VfS(c), eeDisasmFsfLetter());
}
// The reverse of vmtir: one integer register goes to every component in the dest mask, so the full
// suffix is printed after ft.
static void eeDisasmCop2_VMFIR(std::string& output) {
    const u32 c = eeRegs.code;
    StdStringAppendFormat(output, "vmfir %s%s, %s", VfT(c), eeDisasmDestSuffix(), ViS(c));
}

// ---- tables ----

#define U eeDisasmCop2_Unknown
// Pastes the slot name onto the common prefix. A slot whose printer has not been defined above
// fails to compile instead of leaving a hole in the table.
#define C(name) eeDisasmCop2_##name

// clang-format off
const EeDisasmPrinter eeDisasmCop2Table[32] = {
    U, C(QMFC2), C(CFC2), U, U, C(QMTC2), C(CTC2), U,
    eeDisasmCop2Bc, U, U, U, U, U, U, U,
    eeDisasmCop2Special1, eeDisasmCop2Special1, eeDisasmCop2Special1, eeDisasmCop2Special1,
    eeDisasmCop2Special1, eeDisasmCop2Special1, eeDisasmCop2Special1, eeDisasmCop2Special1,
    eeDisasmCop2Special1, eeDisasmCop2Special1, eeDisasmCop2Special1, eeDisasmCop2Special1,
    eeDisasmCop2Special1, eeDisasmCop2Special1, eeDisasmCop2Special1, eeDisasmCop2Special1};

// Bit 16 chooses between false and true, and bit 17 adds the likely form, so the value 2 prints
// bc2fl. The order of the entries is the encoding.
const EeDisasmPrinter eeDisasmCop2Bc2Table[4] = {C(BC2F), C(BC2T), C(BC2FL), C(BC2TL)};

// In slots 0-27 the low two bits are the broadcast component: slot 9 is vmaddy, and 9 & 3 = 1 is
// y. Slots 60-63 lead on to the Special2 table. Position is the only link between an encoding and
// its printer, so an entry must be replaced in place, never inserted.
const EeDisasmPrinter eeDisasmCop2Special1Table[64] = {
    C(VADDx), C(VADDy), C(VADDz), C(VADDw), C(VSUBx), C(VSUBy), C(VSUBz), C(VSUBw),
    C(VMADDx), C(VMADDy), C(VMADDz), C(VMADDw), C(VMSUBx), C(VMSUBy), C(VMSUBz), C(VMSUBw),
    C(VMAXx), C(VMAXy), C(VMAXz), C(VMAXw), C(VMINIx), C(VMINIy), C(VMINIz), C(VMINIw),
    C(VMULx), C(VMULy), C(VMULz), C(VMULw), C(VMULq), C(VMAXi), C(VMULi), C(VMINIi),
    C(VADDq), C(VMADDq), C(VADDi), C(VMADDi), C(VSUBq), C(VMSUBq), C(VSUBi), C(VMSUBi),
    C(VADD), C(VMADD), C(VMUL), C(VMAX), C(VSUB), C(VMSUB), C(VOPMSUB), C(VMINI),
    C(VIADD), C(VISUB), C(VIADDI), U, C(VIAND), C(VIOR), U, U,
    C(VCALLMS), C(VCALLMSR), U, U,
    eeDisasmCop2Special2, eeDisasmCop2Special2, eeDisasmCop2Special2, eeDisasmCop2Special2};

// The index joins two separate fields. Slot 57, vsqrt, is 14 * 4 + 1: bits 6-10 hold 14 and bits
// 0-1 hold 1. Unassigned slots hold the Unknown printer, so the lookup needs no null check.
const EeDisasmPrinter eeDisasmCop2Special2Table[128] = {
    C(VADDAx), C(VADDAy), C(VADDAz), C(VADDAw), C(VSUBAx), C(VSUBAy), C(VSUBAz), C(VSUBAw),
    C(VMADDAx), C(VMADDAy), C(VMADDAz), C(VMADDAw), C(VMSUBAx), C(VMSUBAy), C(VMSUBAz), C(VMSUBAw),
    C(VITOF0), C(VITOF4), C(VITOF12), C(VITOF15), C(VFTOI0), C(VFTOI4), C(VFTOI12), C(VFTOI15),
    C(VMULAx), C(VMULAy), C(VMULAz), C(VMULAw), C(VMULAq), C(VABS), C(VMULAi), C(VCLIP),
    C(VADDAq), C(VMADDAq), C(VADDAi), C(VMADDAi), C(VSUBAq), C(VMSUBAq), C(VSUBAi), C(VMSUBAi),
    C(VADDA), C(VMADDA), C(VMULA), U, C(VSUBA), C(VMSUBA), C(VOPMULA), C(VNOP),
    C(VMOVE), C(VMR32), U, U, C(VLQI), C(VSQI), C(VLQD), C(VSQD),
    C(VDIV), C(VSQRT), C(VRSQRT), C(VWAITQ), C(VMTIR), C(VMFIR), C(VILWR), C(VISWR),
    C(VRNEXT), C(VRGET), C(VRINIT), C(VRXOR), U, U, U, U,
    U, U, U, U, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U};
// clang-format on

#undef C
#undef U

// First of up to three lookups. Slot 8 goes on to the branches, and slots 16-31 all go to
// Special1, because there bits 21-24 are operand bits and only bit 25 identifies the group. The
// word 0x4BC31068 gives slot 30, then Special1 slot 0x28, vadd, with the suffix xyz and fd 1, fs
// 2, ft 3.
void eeDisasm_COP2(std::string& output) {
    eeDisasmCop2Table[(eeRegs.code >> 21) & 0x1F](output);
}

// Only bits 16-17 are examined. Bits 18-20 are ignored, so a word with any of them set still
// prints as one of the four branches.
void eeDisasmCop2Bc(std::string& output) {
    eeDisasmCop2Bc2Table[(eeRegs.code >> 16) & 0x03](output);
}

void eeDisasmCop2Special1(std::string& output) {
    eeDisasmCop2Special1Table[eeRegs.code & 0x3F](output);
}

// Special1 passes a word on only when its low six bits are 0x3C-0x3F. Bits 2-5 are then all ones
// and carry no information, which is why the index skips them.
void eeDisasmCop2Special2(std::string& output) {
    eeDisasmCop2Special2Table[((eeRegs.code >> 6) & 0x1F) * 4 + (eeRegs.code & 0x03)](output);
}

const char* eeDisasmDestSuffix() {
    char* p = destSuffix;
    // Runs from bit 24 down so that the letters come out in x, y, z, w order. Bits 24 and 22 alone
    // give "xz"; with no bit set the result is an empty string. At most four letters are stored,
    // which leaves room for the terminator.
    for (int bit = 24; bit >= 21; --bit)
        if (eeRegs.code & (1u << bit)) *p++ = componentLetters[24 - bit];
    *p = 0;
    // The pointer refers to the shared buffer, so the text must be used or copied before the next
    // call.
    return destSuffix;
}

// ftf and fsf lie in the same four bits as the dest mask. A printer uses either these letters or
// the dest suffix, depending on the operation, not both.
char eeDisasmFtfLetter() {
    return componentLetters[(eeRegs.code >> 23) & 0x03];
}

char eeDisasmFsfLetter() {
    return componentLetters[(eeRegs.code >> 21) & 0x03];
}
