/*
 * Feeds one set of instruction lists through macros passed in as arguments, so that handler
 * declarations, table declarations and, in the opcode table source, the records themselves come
 * from the same entries. A lookup starts at the top six bits of eeRegs.code and follows selectors
 * until it meets a record without one; that leaf holds the cost and the handlers. The selectors
 * take no argument, so eeRegs.code must hold the word before eeDecodeLeaf is called. eeDecodeOp
 * takes the word as an argument and returns a decoded form with the leaf's cost and handler filled
 * in.
 */
#pragma once

// The R5900 instruction set, described once. Every instruction has one record holding its
// name, its cost in eighths of an EE cycle and its three handlers (interpreter,
// recompiler, disassembler). The records sit in fifteen tables that follow the encoding:
// the main table by primary opcode, and fourteen sub-tables reached through records that
// carry a selector instead of handlers. The interpreter and the recompiler decode by
// walking these tables.
//
// The tables are constant-initialised (built at compile time), so that code running
// during static initialisation of any other file already sees them filled.

#include "R5900.h"

#include "Utilities/Dependencies.h"

#include <array>
#include <string>

// A record is either a leaf or a link to a sub-table, and getsubclass tells which: null marks a
// leaf, while a link has null in its handler fields. Code that calls a handler must therefore
// reach the record through eeDecodeLeaf. The constructors are constexpr, which lets the compiler
// build the tables.
struct EeOpcodeInfo {
    // Holds at most 15 characters, so the last byte stays zero and the field can be read as a C
    // string. The longest names here, such as COP0_Unknown with 12, fit.
    char Name[16]; // zero-padded mnemonic
    // One byte limits a cost to 255 eighths, just under 32 cycles; the dearest entry, MmiDiv, uses
    // 176.
    u8 Cycles;     // eighths of a cycle; 0 in sub-table records
    // Sub-table records: returns the record of the sub-table that eeRegs.code selects.
    const EeOpcodeInfo* (*getsubclass)();
    // Reads its operands from eeRegs.code, for callers that set the word themselves.
    void (*interpret)();
    // Can be null even in a leaf, because eeRec_NAME is a weak reference that resolves to null
    // when nothing defines it. Test it before calling; the fallback is interpret, with eeRegs.code
    // set to the word.
    void (*recompile)();
    // Hands back the instruction's text through the caller's string. Set in leaves, unknown
    // records included, and null in sub-table records.
    void (*disasm)(std::string& output);
    // The same handler taking the decoded word: what the interpreter's loop calls.
    EeInterpOpHandler interpretOp;

    // Needed by eeBuildTable, which creates its array blank before it copies the unknown record
    // into the slots. No such blank record is left in a finished table.
    constexpr EeOpcodeInfo()
        : Name{}, Cycles(0), getsubclass(nullptr), interpret(nullptr), recompile(nullptr),
          disasm(nullptr), interpretOp(nullptr) {}

    // A leaf record.
    constexpr EeOpcodeInfo(const char* name, u8 cycles, void (*interp)(), void (*rec)(),
                           void (*dis)(std::string&), EeInterpOpHandler interpOp)
        : Name{}, Cycles(cycles), getsubclass(nullptr), interpret(interp), recompile(rec),
          disasm(dis), interpretOp(interpOp) {
        // Name was zeroed in the initialiser list, so the bytes after the copied text are already
        // zero.
        CopyName(name);
    }

    // A sub-table record.
    constexpr EeOpcodeInfo(const char* name, const EeOpcodeInfo* (*select)())
        : Name{}, Cycles(0), getsubclass(select), interpret(nullptr), recompile(nullptr),
          disasm(nullptr), interpretOp(nullptr) {
        CopyName(name);
    }

private:
    // Copies by hand because a library call such as strcpy cannot run in constant evaluation. It
    // relies on the constructor having cleared Name and writes no terminator itself. The name must
    // not be null.
    constexpr void CopyName(const char* name) {
        // Stopping at 15 keeps Name[15] zero: a name of 20 characters would be cut to its first 15
        // without an error. For ADDU the loop ends with i equal to 4.
        for (int i = 0; i < 15 && name[i] != 0; ++i)
            Name[i] = name[i];
    }
};

// --------------------------------------------------------------------------------------
//  Costs, in eighths of a cycle
// --------------------------------------------------------------------------------------

namespace EeCycles {
static const u8 SubTable = 0;
// Used by the coprocessor moves, the TLB instructions, ERET, EI, DI and the simpler FPU
// operations: 7 eighths, or 0.875 of a cycle, less than an integer instruction.
static const u8 Cop = 7;        // COP0 and COP1 leaves not listed further down
// Nine eighths is 1.125 cycles: eight such instructions in a row cost 72 eighths, which is 9
// cycles. The unknown records carry this cost too, so a word without a named record still has a
// price.
static const u8 Default = 9;    // integer ALU, shifts, moves, jumps, SYSCALL ...
// The BC0 and BC1 branches use it as well, not Cop. The cost belongs to the record, so it is the
// same whether or not the branch is taken.
static const u8 Branch = 11;    // conditional branches and traps
// 14 eighths, or 1.75 cycles. The MMI forms of the HI and LO moves, MFHI1 to MTLO1, are not among
// them and use Default.
static const u8 LoadStore = 14; // loads, stores and the plain MMI instructions
// Two cycles, for the multiplies of both SPECIAL and MMI and for the multiply-adds from MADD to
// MADDU1.
static const u8 Mult = 16;
// Three cycles, for the packed multiplies and multiply-adds of MMI2 and MMI3. PMFHI and PMFLO
// carry it too, while PMTHI and PMTLO are priced as LoadStore.
static const u8 MmiMult = 24;
// Four cycles, for MUL_S and MULA_S and for the forms that multiply and then add or subtract.
static const u8 FpuMult = 32;
static const u8 FpuDiv = 48;
static const u8 FpuRsqrt = 64;
// Fourteen cycles, for DIV, DIVU and their MMI twins DIV1 and DIVU1.
static const u8 Div = 112;
// Twenty-two cycles, for PDIVW, PDIVUW and PDIVBW. This is the largest value here; a cost above
// 255 would not fit the u8 and would lose its upper bits.
static const u8 MmiDiv = 176;
} // namespace EeCycles

// --------------------------------------------------------------------------------------
//  The instruction lists: one entry per record, X(index, NAME, cost, owner)
// --------------------------------------------------------------------------------------
// The owner names the file group that defines the interpreter handler eeInterp_NAME:
// Int (R5900OpCodeImpl.cpp), Br (R5900Branches.cpp), Mmi, Fpu, Cop0, Cop2.
// Sub-table records are S(index, NAME).

#define EE_TABLE_STANDARD(X, S)                                                                    \
    S(0, SPECIAL)                                                                                  \
    S(1, REGIMM)                                                                                   \
    X(2, J, Default, Br)                                                                           \
    X(3, JAL, Default, Br)                                                                         \
    X(4, BEQ, Branch, Br)                                                                          \
    X(5, BNE, Branch, Br)                                                                          \
    X(6, BLEZ, Branch, Br)                                                                         \
    X(7, BGTZ, Branch, Br)                                                                         \
    X(8, ADDI, Default, Int)                                                                       \
    X(9, ADDIU, Default, Int)                                                                      \
    X(10, SLTI, Default, Int)                                                                      \
    X(11, SLTIU, Default, Int)                                                                     \
    X(12, ANDI, Default, Int)                                                                      \
    X(13, ORI, Default, Int)                                                                       \
    X(14, XORI, Default, Int)                                                                      \
    X(15, LUI, Default, Int)                                                                       \
    S(16, COP0)                                                                                    \
    S(17, COP1)                                                                                    \
    X(18, COP2, Default, Int)                                                                      \
    X(20, BEQL, Branch, Br)                                                                        \
    X(21, BNEL, Branch, Br)                                                                        \
    X(22, BLEZL, Branch, Br)                                                                       \
    X(23, BGTZL, Branch, Br)                                                                       \
    X(24, DADDI, Default, Int)                                                                     \
    X(25, DADDIU, Default, Int)                                                                    \
    X(26, LDL, LoadStore, Int)                                                                     \
    X(27, LDR, LoadStore, Int)                                                                     \
    S(28, MMI)                                                                                     \
    X(30, LQ, LoadStore, Int)                                                                      \
    X(31, SQ, LoadStore, Int)                                                                      \
    X(32, LB, LoadStore, Int)                                                                      \
    X(33, LH, LoadStore, Int)                                                                      \
    X(34, LWL, LoadStore, Int)                                                                     \
    X(35, LW, LoadStore, Int)                                                                      \
    X(36, LBU, LoadStore, Int)                                                                     \
    X(37, LHU, LoadStore, Int)                                                                     \
    X(38, LWR, LoadStore, Int)                                                                     \
    X(39, LWU, LoadStore, Int)                                                                     \
    X(40, SB, LoadStore, Int)                                                                      \
    X(41, SH, LoadStore, Int)                                                                      \
    X(42, SWL, LoadStore, Int)                                                                     \
    X(43, SW, LoadStore, Int)                                                                      \
    X(44, SDL, LoadStore, Int)                                                                     \
    X(45, SDR, LoadStore, Int)                                                                     \
    X(46, SWR, LoadStore, Int)                                                                     \
    X(47, CACHE, Default, Int)                                                                     \
    X(49, LWC1, LoadStore, Fpu)                                                                    \
    X(51, PREF, Default, Int)                                                                      \
    X(54, LQC2, LoadStore, Cop2)                                                                   \
    X(55, LD, LoadStore, Int)                                                                      \
    X(57, SWC1, LoadStore, Fpu)                                                                    \
    X(62, SQC2, LoadStore, Cop2)                                                                   \
    X(63, SD, LoadStore, Int)

// Reached from slot 0 of the main table and indexed by bits 0 to 5. The word 0x00851021 has 0 in
// its top six bits and 0x21 in its low six, so it lands on slot 33, ADDU. A word of zero gives SLL
// on register zero, the usual MIPS nop, so slot 0 must stay a real instruction. Gaps such as 1, 5,
// 14 and 28 to 31 are filled with the Unknown record.
#define EE_TABLE_SPECIAL(X, S)                                                                     \
    X(0, SLL, Default, Int)                                                                        \
    X(2, SRL, Default, Int)                                                                        \
    X(3, SRA, Default, Int)                                                                        \
    X(4, SLLV, Default, Int)                                                                       \
    X(6, SRLV, Default, Int)                                                                       \
    X(7, SRAV, Default, Int)                                                                       \
    X(8, JR, Default, Br)                                                                          \
    X(9, JALR, Default, Br)                                                                        \
    X(10, MOVZ, Default, Int)                                                                      \
    X(11, MOVN, Default, Int)                                                                      \
    X(12, SYSCALL, Default, Int)                                                                   \
    X(13, BREAK, Default, Int)                                                                     \
    X(15, SYNC, Default, Int)                                                                      \
    X(16, MFHI, Default, Int)                                                                      \
    X(17, MTHI, Default, Int)                                                                      \
    X(18, MFLO, Default, Int)                                                                      \
    X(19, MTLO, Default, Int)                                                                      \
    X(20, DSLLV, Default, Int)                                                                     \
    X(22, DSRLV, Default, Int)                                                                     \
    X(23, DSRAV, Default, Int)                                                                     \
    X(24, MULT, Mult, Int)                                                                         \
    X(25, MULTU, Mult, Int)                                                                        \
    X(26, DIV, Div, Int)                                                                           \
    X(27, DIVU, Div, Int)                                                                          \
    X(32, ADD, Default, Int)                                                                       \
    X(33, ADDU, Default, Int)                                                                      \
    X(34, SUB, Default, Int)                                                                       \
    X(35, SUBU, Default, Int)                                                                      \
    X(36, AND, Default, Int)                                                                       \
    X(37, OR, Default, Int)                                                                        \
    X(38, XOR, Default, Int)                                                                       \
    X(39, NOR, Default, Int)                                                                       \
    X(40, MFSA, Default, Int)                                                                      \
    X(41, MTSA, Default, Int)                                                                      \
    X(42, SLT, Default, Int)                                                                       \
    X(43, SLTU, Default, Int)                                                                      \
    X(44, DADD, Default, Int)                                                                      \
    X(45, DADDU, Default, Int)                                                                     \
    X(46, DSUB, Default, Int)                                                                      \
    X(47, DSUBU, Default, Int)                                                                     \
    X(48, TGE, Branch, Int)                                                                        \
    X(49, TGEU, Branch, Int)                                                                       \
    X(50, TLT, Branch, Int)                                                                        \
    X(51, TLTU, Branch, Int)                                                                       \
    X(52, TEQ, Branch, Int)                                                                        \
    X(54, TNE, Branch, Int)                                                                        \
    X(56, DSLL, Default, Int)                                                                      \
    X(58, DSRL, Default, Int)                                                                      \
    X(59, DSRA, Default, Int)                                                                      \
    X(60, DSLL32, Default, Int)                                                                    \
    X(62, DSRL32, Default, Int)                                                                    \
    X(63, DSRA32, Default, Int)

// Reached from slot 1 of the main table; bits 16 to 20, a register field in other instructions,
// name the operation. The branches follow a pattern: adding 2 gives the likely form and adding 16
// the linking form, so BLTZ is 0, BLTZL 2, BLTZAL 16 and BLTZALL 18. For 0x04110003 the main index
// is 1 and (code >> 16) & 0x1F is 17, which is BGEZAL.
#define EE_TABLE_REGIMM(X, S)                                                                      \
    X(0, BLTZ, Branch, Br)                                                                         \
    X(1, BGEZ, Branch, Br)                                                                         \
    X(2, BLTZL, Branch, Br)                                                                        \
    X(3, BGEZL, Branch, Br)                                                                        \
    X(8, TGEI, Branch, Int)                                                                        \
    X(9, TGEIU, Branch, Int)                                                                       \
    X(10, TLTI, Branch, Int)                                                                       \
    X(11, TLTIU, Branch, Int)                                                                      \
    X(12, TEQI, Branch, Int)                                                                       \
    X(14, TNEI, Branch, Int)                                                                       \
    X(16, BLTZAL, Branch, Br)                                                                      \
    X(17, BGEZAL, Branch, Br)                                                                      \
    X(18, BLTZALL, Branch, Br)                                                                     \
    X(19, BGEZALL, Branch, Br)                                                                     \
    X(24, MTSAB, Default, Int)                                                                     \
    X(25, MTSAH, Default, Int)

// Reached from slot 28 of the main table and indexed by bits 0 to 5, with four records that lead
// one level further. Their order is not numeric: 8 and 9 lead to MMI0 and MMI2, 40 and 41 to MMI1
// and MMI3. The second set of HI and LO moves, multiplies and divides keeps the numbers of its
// SPECIAL twins, so MFLO1 is 18 like MFLO and DIV1 is 26 like DIV.
#define EE_TABLE_MMI(X, S)                                                                         \
    X(0, MADD, Mult, Mmi)                                                                          \
    X(1, MADDU, Mult, Mmi)                                                                         \
    X(4, PLZCW, LoadStore, Mmi)                                                                    \
    S(8, MMI0)                                                                                     \
    S(9, MMI2)                                                                                     \
    X(16, MFHI1, Default, Mmi)                                                                     \
    X(17, MTHI1, Default, Mmi)                                                                     \
    X(18, MFLO1, Default, Mmi)                                                                     \
    X(19, MTLO1, Default, Mmi)                                                                     \
    X(24, MULT1, Mult, Mmi)                                                                        \
    X(25, MULTU1, Mult, Mmi)                                                                       \
    X(26, DIV1, Div, Mmi)                                                                          \
    X(27, DIVU1, Div, Mmi)                                                                         \
    X(32, MADD1, Mult, Mmi)                                                                        \
    X(33, MADDU1, Mult, Mmi)                                                                       \
    S(40, MMI1)                                                                                    \
    S(41, MMI3)                                                                                    \
    X(48, PMFHL, LoadStore, Mmi)                                                                   \
    X(49, PMTHL, LoadStore, Mmi)                                                                   \
    X(52, PSLLH, LoadStore, Mmi)                                                                   \
    X(54, PSRLH, LoadStore, Mmi)                                                                   \
    X(55, PSRAH, LoadStore, Mmi)                                                                   \
    X(60, PSLLW, LoadStore, Mmi)                                                                   \
    X(62, PSRLW, LoadStore, Mmi)                                                                   \
    X(63, PSRAW, LoadStore, Mmi)

// Reached from slot 8 of MMI and indexed by bits 6 to 10. Within a family the element size moves
// the index by 4: PADDW is 0, PADDH 4 and PADDB 8, and the saturating PADDSW, PADDSH and PADDSB
// are 16, 20 and 24. For 0x70000488 the main index is 28, the low six bits give 8 and (code >> 6)
// & 0x1F gives 18, so the walk ends at PEXTLW after two selectors.
#define EE_TABLE_MMI0(X, S)                                                                        \
    X(0, PADDW, LoadStore, Mmi)                                                                    \
    X(1, PSUBW, LoadStore, Mmi)                                                                    \
    X(2, PCGTW, LoadStore, Mmi)                                                                    \
    X(3, PMAXW, LoadStore, Mmi)                                                                    \
    X(4, PADDH, LoadStore, Mmi)                                                                    \
    X(5, PSUBH, LoadStore, Mmi)                                                                    \
    X(6, PCGTH, LoadStore, Mmi)                                                                    \
    X(7, PMAXH, LoadStore, Mmi)                                                                    \
    X(8, PADDB, LoadStore, Mmi)                                                                    \
    X(9, PSUBB, LoadStore, Mmi)                                                                    \
    X(10, PCGTB, LoadStore, Mmi)                                                                   \
    X(16, PADDSW, LoadStore, Mmi)                                                                  \
    X(17, PSUBSW, LoadStore, Mmi)                                                                  \
    X(18, PEXTLW, LoadStore, Mmi)                                                                  \
    X(19, PPACW, LoadStore, Mmi)                                                                   \
    X(20, PADDSH, LoadStore, Mmi)                                                                  \
    X(21, PSUBSH, LoadStore, Mmi)                                                                  \
    X(22, PEXTLH, LoadStore, Mmi)                                                                  \
    X(23, PPACH, LoadStore, Mmi)                                                                   \
    X(24, PADDSB, LoadStore, Mmi)                                                                  \
    X(25, PSUBSB, LoadStore, Mmi)                                                                  \
    X(26, PEXTLB, LoadStore, Mmi)                                                                  \
    X(27, PPACB, LoadStore, Mmi)                                                                   \
    X(30, PEXT5, LoadStore, Mmi)                                                                   \
    X(31, PPAC5, LoadStore, Mmi)

// Reached from slot 40 of MMI, with the same index bits as MMI0. Many entries are counterparts at
// the same number: PCGTW and PCEQW are both 2, PMAXW and PMINW both 3, PADDSW and PADDUW both 16.
// An index therefore means nothing without the low six bits that chose the table. QFSRV at 27
// breaks the pattern, as MMI0 has PPACB there; it shifts by the SA register, which MTSA, MTSAB and
// MTSAH set.
#define EE_TABLE_MMI1(X, S)                                                                        \
    X(1, PABSW, LoadStore, Mmi)                                                                    \
    X(2, PCEQW, LoadStore, Mmi)                                                                    \
    X(3, PMINW, LoadStore, Mmi)                                                                    \
    X(4, PADSBH, LoadStore, Mmi)                                                                   \
    X(5, PABSH, LoadStore, Mmi)                                                                    \
    X(6, PCEQH, LoadStore, Mmi)                                                                    \
    X(7, PMINH, LoadStore, Mmi)                                                                    \
    X(10, PCEQB, LoadStore, Mmi)                                                                   \
    X(16, PADDUW, LoadStore, Mmi)                                                                  \
    X(17, PSUBUW, LoadStore, Mmi)                                                                  \
    X(18, PEXTUW, LoadStore, Mmi)                                                                  \
    X(20, PADDUH, LoadStore, Mmi)                                                                  \
    X(21, PSUBUH, LoadStore, Mmi)                                                                  \
    X(22, PEXTUH, LoadStore, Mmi)                                                                  \
    X(24, PADDUB, LoadStore, Mmi)                                                                  \
    X(25, PSUBUB, LoadStore, Mmi)                                                                  \
    X(26, PEXTUB, LoadStore, Mmi)                                                                  \
    X(27, QFSRV, LoadStore, Mmi)

// Reached from slot 9 of MMI and indexed by bits 6 to 10. Costs are mixed here, so a neighbour's
// cost cannot simply be copied: the shifts, logic and copies use LoadStore, the multiplies
// MmiMult, the divides MmiDiv. For 0x70000489 the low six bits are 9 and the next five are 18,
// which is PAND; the same five bits under 8 would give PEXTLW.
#define EE_TABLE_MMI2(X, S)                                                                        \
    X(0, PMADDW, MmiMult, Mmi)                                                                     \
    X(2, PSLLVW, LoadStore, Mmi)                                                                   \
    X(3, PSRLVW, LoadStore, Mmi)                                                                   \
    X(4, PMSUBW, MmiMult, Mmi)                                                                     \
    X(8, PMFHI, MmiMult, Mmi)                                                                      \
    X(9, PMFLO, MmiMult, Mmi)                                                                      \
    X(10, PINTH, LoadStore, Mmi)                                                                   \
    X(12, PMULTW, MmiMult, Mmi)                                                                    \
    X(13, PDIVW, MmiDiv, Mmi)                                                                      \
    X(14, PCPYLD, LoadStore, Mmi)                                                                  \
    X(16, PMADDH, MmiMult, Mmi)                                                                    \
    X(17, PHMADH, MmiMult, Mmi)                                                                    \
    X(18, PAND, LoadStore, Mmi)                                                                    \
    X(19, PXOR, LoadStore, Mmi)                                                                    \
    X(20, PMSUBH, MmiMult, Mmi)                                                                    \
    X(21, PHMSBH, MmiMult, Mmi)                                                                    \
    X(26, PEXEH, LoadStore, Mmi)                                                                   \
    X(27, PREVH, LoadStore, Mmi)                                                                   \
    X(28, PMULTH, MmiMult, Mmi)                                                                    \
    X(29, PDIVBW, MmiDiv, Mmi)                                                                     \
    X(30, PEXEW, LoadStore, Mmi)                                                                   \
    X(31, PROT3W, LoadStore, Mmi)

// Reached from slot 41 of MMI and indexed by bits 6 to 10. The unsigned forms share the number of
// their signed twins in MMI2: PMADDUW and PMADDW are 0, PMULTUW and PMULTW 12, PDIVUW and PDIVW
// 13. Only 13 of the 32 slots are named, so most indexes end at MMI_Unknown.
#define EE_TABLE_MMI3(X, S)                                                                        \
    X(0, PMADDUW, MmiMult, Mmi)                                                                    \
    X(3, PSRAVW, LoadStore, Mmi)                                                                   \
    X(8, PMTHI, LoadStore, Mmi)                                                                    \
    X(9, PMTLO, LoadStore, Mmi)                                                                    \
    X(10, PINTEH, LoadStore, Mmi)                                                                  \
    X(12, PMULTUW, MmiMult, Mmi)                                                                   \
    X(13, PDIVUW, MmiDiv, Mmi)                                                                     \
    X(14, PCPYUD, LoadStore, Mmi)                                                                  \
    X(18, POR, LoadStore, Mmi)                                                                     \
    X(19, PNOR, LoadStore, Mmi)                                                                    \
    X(26, PEXCH, LoadStore, Mmi)                                                                   \
    X(27, PCPYH, LoadStore, Mmi)                                                                   \
    X(30, PEXCW, LoadStore, Mmi)

// Reached from slot 16 of the main table and indexed by bits 21 to 25, not by the low bits. Slots
// 17 to 31 are empty, so a system operation is found only when the field is exactly 16: 0x42000018
// gives 16 here and then 24 in COP0_C0, which is ERET.
#define EE_TABLE_COP0(X, S)                                                                        \
    X(0, MFC0, Cop, Cop0)                                                                          \
    X(4, MTC0, Cop, Cop0)                                                                          \
    S(8, COP0_BC0)                                                                                 \
    S(16, COP0_C0)

// Bit 0 of the index tells true from false and bit 1 picks the likely form, so BC0TL is 3. The
// table has 32 entries, but its selector masks with 0x03, so slots 4 to 31 are not reached through
// it. A word with 5 in bits 16 to 20 ends at 5 & 3, or 1, which is BC0T.
#define EE_TABLE_COP0_BC0(X, S)                                                                    \
    X(0, BC0F, Branch, Br)                                                                         \
    X(1, BC0T, Branch, Br)                                                                         \
    X(2, BC0FL, Branch, Br)                                                                        \
    X(3, BC0TL, Branch, Br)

// Indexed by bits 0 to 5 once bits 21 to 25 have given 16. Seven of the 64 slots are named; the
// others take COP0_Unknown, whose handler logs a warning and returns.
#define EE_TABLE_COP0_C0(X, S)                                                                     \
    X(1, TLBR, Cop, Cop0)                                                                          \
    X(2, TLBWI, Cop, Cop0)                                                                         \
    X(6, TLBWR, Cop, Cop0)                                                                         \
    X(8, TLBP, Cop, Cop0)                                                                          \
    X(24, ERET, Cop, Cop0)                                                                         \
    X(56, EI, Cop, Cop0)                                                                           \
    X(57, DI, Cop, Cop0)

// Reached from slot 17 of the main table and indexed by bits 21 to 25. The field holds a move at
// 0, 2, 4 and 6, the branch group at 8, and a number format at 16 for single and 20 for word.
// Format 17, double in the MIPS encoding, has no record here and ends at COP1_Unknown.
#define EE_TABLE_COP1(X, S)                                                                        \
    X(0, MFC1, Cop, Fpu)                                                                           \
    X(2, CFC1, Cop, Fpu)                                                                           \
    X(4, MTC1, Cop, Fpu)                                                                           \
    X(6, CTC1, Cop, Fpu)                                                                           \
    S(8, COP1_BC1)                                                                                 \
    S(16, COP1_S)                                                                                  \
    S(20, COP1_W)

// Numbered like COP0_BC0, but the selector keeps all five bits of the field, so the empty slots
// can be reached. With 5 in bits 16 to 20 the walk ends at COP1_Unknown here, where BC0 would give
// BC0T.
#define EE_TABLE_COP1_BC1(X, S)                                                                    \
    X(0, BC1F, Branch, Br)                                                                         \
    X(1, BC1T, Branch, Br)                                                                         \
    X(2, BC1FL, Branch, Br)                                                                        \
    X(3, BC1TL, Branch, Br)

// Indexed by bits 0 to 5 for words whose format field is 16. The underscore stands where assembler
// syntax has a dot, because these names are pasted into function names such as eeInterpOp_ADD_S.
// For 0x46000002 the walk reads 17, 16 and 2 and ends at MUL_S. The compares start at 48 and add
// the MIPS condition number: C_EQ is 48 + 2, C_LT 48 + 4 and C_LE 48 + 6; the odd conditions
// between them have no record.
#define EE_TABLE_COP1_S(X, S)                                                                      \
    X(0, ADD_S, Cop, Fpu)                                                                          \
    X(1, SUB_S, Cop, Fpu)                                                                          \
    X(2, MUL_S, FpuMult, Fpu)                                                                      \
    X(3, DIV_S, FpuDiv, Fpu)                                                                       \
    X(4, SQRT_S, FpuDiv, Fpu)                                                                      \
    X(5, ABS_S, Cop, Fpu)                                                                          \
    X(6, MOV_S, Cop, Fpu)                                                                          \
    X(7, NEG_S, Cop, Fpu)                                                                          \
    X(22, RSQRT_S, FpuRsqrt, Fpu)                                                                  \
    X(24, ADDA_S, Cop, Fpu)                                                                        \
    X(25, SUBA_S, Cop, Fpu)                                                                        \
    X(26, MULA_S, FpuMult, Fpu)                                                                    \
    X(28, MADD_S, FpuMult, Fpu)                                                                    \
    X(29, MSUB_S, FpuMult, Fpu)                                                                    \
    X(30, MADDA_S, FpuMult, Fpu)                                                                   \
    X(31, MSUBA_S, FpuMult, Fpu)                                                                   \
    X(36, CVT_W, Cop, Fpu)                                                                         \
    X(40, MAX_S, Cop, Fpu)                                                                         \
    X(41, MIN_S, Cop, Fpu)                                                                         \
    X(48, C_F, Cop, Fpu)                                                                           \
    X(50, C_EQ, Cop, Fpu)                                                                          \
    X(52, C_LT, Cop, Fpu)                                                                          \
    X(54, C_LE, Cop, Fpu)

// The format field names the source, so the conversion from word to single sits alone here while
// its reverse, CVT_W, is in COP1_S. For 0x46800020 bits 21 to 25 give 20 and the low six bits give
// 32, which is CVT_S. Other low bits end at COP1_Unknown.
#define EE_TABLE_COP1_W(X, S) X(32, CVT_S, Cop, Fpu)

// Every table: T(table list, table name, entries, unknown record of its empty slots).
#define EE_ALL_TABLES(T)                                                                           \
    T(EE_TABLE_STANDARD, Standard, 64, Unknown)                                                    \
    T(EE_TABLE_SPECIAL, SPECIAL, 64, Unknown)                                                      \
    T(EE_TABLE_REGIMM, REGIMM, 32, Unknown)                                                        \
    T(EE_TABLE_MMI, MMI, 64, MMI_Unknown)                                                          \
    T(EE_TABLE_MMI0, MMI0, 32, MMI_Unknown)                                                        \
    T(EE_TABLE_MMI1, MMI1, 32, MMI_Unknown)                                                        \
    T(EE_TABLE_MMI2, MMI2, 32, MMI_Unknown)                                                        \
    T(EE_TABLE_MMI3, MMI3, 32, MMI_Unknown)                                                        \
    T(EE_TABLE_COP0, COP0, 32, COP0_Unknown)                                                       \
    T(EE_TABLE_COP0_BC0, COP0_BC0, 32, COP0_Unknown)                                               \
    T(EE_TABLE_COP0_C0, COP0_C0, 64, COP0_Unknown)                                                 \
    T(EE_TABLE_COP1, COP1, 32, COP1_Unknown)                                                       \
    T(EE_TABLE_COP1_BC1, COP1_BC1, 32, COP1_Unknown)                                               \
    T(EE_TABLE_COP1_S, COP1_S, 64, COP1_Unknown)                                                   \
    T(EE_TABLE_COP1_W, COP1_W, 64, COP1_Unknown)

// --------------------------------------------------------------------------------------
//  Handlers and tables
// --------------------------------------------------------------------------------------

// A record's recompile slot is the EE recompiler's eeRec_NAME when the recompiler defines
// one, else null (the recompiler then runs the record's `interpret` from generated code).
// The routines are weak references: the core links without the recompiler, and a routine
// joins its record by being defined, with no list to keep beside this one.
#define EE_DECLARE_RECOMPILE(name) void eeRec_##name() __attribute__((weak));

// Every leaf record has its interpreter handler eeInterpOp_NAME, which takes the decoded
// word, and its assembler-syntax printer eeDisasm_NAME (debug/R5900Disasm.cpp): a record
// without either does not link. eeInterp_NAME, the form that reads eeRegs.code, is made
// from eeInterpOp_NAME with the opcode tables.
#define EE_DECLARE_LEAF(index, name, cost, owner)                                                  \
    void __fastcall eeInterpOp_##name(const EeDecodedOp& op);                                      \
    void eeInterp_##name();                                                                        \
    void eeDisasm_##name(std::string& output);                                                     \
    EE_DECLARE_RECOMPILE(name)
// A sub-table record needs a selector and no handlers. The selectors are written by hand in the
// opcode table source, so a new S entry also needs its function there and a row for its table in
// EE_ALL_TABLES.
#define EE_DECLARE_SELECT(index, name) const EeOpcodeInfo* eeSelect_##name();
// The first argument is the name of a list macro, which expands once it is followed by parentheses
// and given the two macros to apply. X(33, ADDU, Default, Int) yields the declarations of
// eeInterpOp_ADDU, eeInterp_ADDU, eeDisasm_ADDU and eeRec_ADDU, and S(1, REGIMM) that of
// eeSelect_REGIMM.
#define EE_DECLARE_TABLE_FUNCTIONS(list, table, entries, unknown)                                  \
    list(EE_DECLARE_LEAF, EE_DECLARE_SELECT)
// Handler names share one space across the tables, so an instruction name may appear in one list
// only. A repeat in another table would pass these declarations but define its eeInterp function
// twice. MADD in MMI and MADD_S in COP1_S are kept apart by the suffix.
EE_ALL_TABLES(EE_DECLARE_TABLE_FUNCTIONS)
#undef EE_DECLARE_TABLE_FUNCTIONS
#undef EE_DECLARE_SELECT
#undef EE_DECLARE_LEAF

// The unknown records' interpreter handlers: "Unknown" does nothing, the other three log.
void eeInterp_Unknown();
// The unknown records are in none of the lists, so their functions are declared by hand. Their
// recompile slots follow the weak rule too: with no definition the slot is null.
EE_DECLARE_RECOMPILE(Unknown)
EE_DECLARE_RECOMPILE(MMI_Unknown)
EE_DECLARE_RECOMPILE(COP0_Unknown)
EE_DECLARE_RECOMPILE(COP1_Unknown)
void eeInterp_MMI_Unknown();
void eeInterp_COP0_Unknown();
void eeInterp_COP1_Unknown();
void __fastcall eeInterpOp_Unknown(const EeDecodedOp& op);
// Serves the empty slots of MMI and of MMI0 to MMI3 alike, so its warning does not say which of
// the five tables was reached or what the word was.
void __fastcall eeInterpOp_MMI_Unknown(const EeDecodedOp& op);
void __fastcall eeInterpOp_COP0_Unknown(const EeDecodedOp& op);
void __fastcall eeInterpOp_COP1_Unknown(const EeDecodedOp& op);
// The unknown records store the addresses of these four printers, and unlike the eeRec routines
// they are not weak, so each must be defined for the program to link.
void eeDisasm_Unknown(std::string& output);
void eeDisasm_MMI_Unknown(std::string& output);
void eeDisasm_COP0_Unknown(std::string& output);
void eeDisasm_COP1_Unknown(std::string& output);

// A const object at namespace scope would be private to its source unit; extern makes one shared
// table per name. The size is part of the type and must match the definition, so both take it from
// the same row of EE_ALL_TABLES.
#define EE_DECLARE_TABLE(list, table, entries, unknown)                                            \
    extern const std::array<EeOpcodeInfo, entries> eeTable_##table;
EE_ALL_TABLES(EE_DECLARE_TABLE)
#undef EE_DECLARE_TABLE

// The leaf record of the instruction word in eeRegs.code. Inline: the interpreter's decode
// memo refills through it.
__fi const EeOpcodeInfo& eeDecodeLeaf() {
    // The word is unsigned, so the shift leaves 0 to 63 and cannot run past the 64 entries.
    // 0x70000488 gives 28, the MMI record.
    const EeOpcodeInfo* op = &eeTable_Standard[eeRegs.code >> 26];
    // Each selector reads its own bits of the same eeRegs.code, so the word must not change during
    // the walk. The loop ends after at most two calls, because links only lead downwards: from
    // Standard to SPECIAL, REGIMM, MMI, COP0 or COP1, and from the last three to tables without
    // links of their own. Empty slots have a null getsubclass and stop it too. A link back to an
    // earlier table could make it run forever.
    while (op->getsubclass != nullptr)
        op = op->getsubclass();
    // Refers to a constant table entry, so it stays valid after eeRegs.code changes. It is a leaf,
    // named or unknown: interpret, interpretOp and disasm are set, while recompile may be null.
    return *op;
}

// The whole decode of a word: the leaf's handler and cost from the tables, and its fields.
EeDecodedOp eeDecodeOp(u32 code);

// Calls a handler with the fields of the word in eeRegs.code: the eeInterp_NAME forms, for
// the tests and the recompiler's fallbacks, which set the word and call a record's
// `interpret`.
void eeInterpByCode(EeInterpOpHandler handler);
