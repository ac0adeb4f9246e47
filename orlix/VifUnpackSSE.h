#pragma once

// The SSE code generator of the VIF unpack: one element of an UNPACK expanded into a vector
// register and stored into VU data memory. Two emitters share the expansions: the
// interpreter emitter writes the 256 single-element routines that the MODE 0 loops call,
// the recompiler emitter (VifUnpackRec.h) writes whole unpack blocks.
//
// Generated routines and blocks are fastcall: ECX holds the destination (host address of
// the quadword in VU data memory, 16-byte aligned), EDX the source element. They call no
// C++ code, so nothing can unwind through them. Loads are unaligned and read at most 16
// bytes from the element's start; the feeding side keeps that much readable behind the
// data. The instruction sets come from HostCpu when the code is emitted.

#include "VifUnpack.h"

#include "emitter/x86emitter.h"

// The three 16-entry mask tables that masked MODE 0 routines apply, entry 4r + field for
// MASK row r; each row is one 16-byte aligned vector. They are read when a routine runs.
struct VifUnpackMaskTableRefs {
    const u32* dataMask;    // all ones where the field takes the unpacked value
    const u32* protectMask; // all ones where the field keeps VU memory
    const u32* fill;        // ROW or COL values where the mask says so, else 0
};

class VifUnpackSSE_Base {
public:
    bool usn;    // zero-extend 8- and 16-bit values (else sign-extend)
    bool doMask; // the store applies the mask
    s32 dstDisp; // byte offset of the current write from ECX
    s32 srcDisp; // byte offset of the current element from EDX
    xRegisterSSE workReg;
    xRegisterSSE destReg; // holds the four fields after an expansion

    VifUnpackSSE_Base();
    virtual ~VifUnpackSSE_Base() = default;

    // Expands the element at the source operand into destReg (formats 3, 7 and 11 report
    // through the assertion handler and emit nothing; a format above 15 emits nothing).
    virtual void xUnpack(int format);
    virtual bool IsPlainStore() const = 0;
    virtual void EmitStore();
    virtual void EmitMaskedStore(const xRegisterSSE& reg) = 0;
    virtual void EmitShiftRight(const xRegisterSSE& reg, int count);
    virtual void EmitExtendBytes(const xRegisterSSE& reg);
    virtual void EmitExtendWords(const xRegisterSSE& reg);

    virtual void EmitS32();
    virtual void EmitS16();
    virtual void EmitS8();
    virtual void EmitV2_32();
    virtual void EmitV2_16();
    virtual void EmitV2_8();
    virtual void EmitV3_32();
    virtual void EmitV3_16();
    virtual void EmitV3_8();
    virtual void EmitV4_32();
    virtual void EmitV4_16();
    virtual void EmitV4_8();
    virtual void EmitV4_5();

    xIndirectOperand Dest() const { return ptr[ecx + dstDisp]; }
    xIndirectOperand Source() const { return ptr[edx + srcDisp]; }

    DeclareNoncopyableObject(VifUnpackSSE_Base);

protected:
    void LoadScalar(const xRegisterSSE& reg); // MOVSS reg, source
    void LoadVector(const xRegisterSSE& reg); // MOVUPS reg, source
    // Interleave-and-shift: the byte or word lands in the top of each lane, the right shift
    // extends it by USN.
    void WidenBytes(const xRegisterSSE& reg);
    void WidenWords(const xRegisterSSE& reg);
    void Broadcast(const xRegisterSSE& to, const xRegisterSSE& from, u8 order);
};

// The emitter of the interpreter routines: one format, USN, M and MASK row per routine.
class VifUnpackInterpEmitter : public VifUnpackSSE_Base {
public:
    VifUnpackInterpEmitter(bool usn, bool doMask, int row, const VifUnpackMaskTableRefs& masks);

    bool IsPlainStore() const override { return !doMask; }
    void EmitMaskedStore(const xRegisterSSE& reg) override;

private:
    int m_row;
    VifUnpackMaskTableRefs m_masks;
};

// Writes the 16 formats of one (USN, M, row) at CodeWritePtr into their table entries
// (null for the formats without elements). Every routine must end at or below limit:
// past it Exception::OutOfMemory is thrown.
void vifUnpackInterpGenerateOne(bool usn, bool doMask, int row, const VifUnpackMaskTableRefs& masks,
                                VifUnpackRoutine* table, const u8* limit);

// All 256 entries at CodeWritePtr; returns the bytes written. Exception::OutOfMemory when the
// code would pass limit (the table is then left untouched).
uptr vifUnpackSSEGenerateInto(const VifUnpackMaskTableRefs& masks, VifUnpackRoutine* table,
                              const u8* limit);

// Generates the routines into their own write-protected 64 KB reserve, once per process,
// and fills table (256 entries, laid out as vifUnpackSseTable). Exception::OutOfMemory when
// the reserve cannot be mapped.
void vifUnpackSSEGenerateAll(const VifUnpackMaskTableRefs& masks, VifUnpackRoutine* table);

// True once vifUnpackSSEGenerateAll has made the routines.
bool vifUnpackSSEGenerated();
