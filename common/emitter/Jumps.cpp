// Jumps, calls and fixups.

#include "Jumps.h"

#include "Utilities/Console.h"

namespace {
// The opcode takes one byte for JMP and two for Jcc, followed by four displacement bytes.
// xAutoSizedJump reserves this many bytes and later finds its body by the same sum, so it must
// match what WriteLongOpcode emits.
int LongJumpLength(s32 cc) {
    return cc == xcc_Always ? 5 : 6;
}

void WriteShortOpcode(s32 cc) {
    xWrite8(cc == xcc_Always ? 0xEB : (u8)(0x70 | cc));
}

void WriteLongOpcode(s32 cc) {
    if (cc == xcc_Always) {
        xWrite8(0xE9);
    } else {
        xWrite8(0x0F);
        xWrite8((u8)(0x80 | cc));
    }
}

s32* WriteJccRel32(u8 cc, s32 disp) {
    WriteLongOpcode(cc);
    // Taken after the opcode, whose length varies, so the caller gets the address of the
    // displacement itself.
    s32* at = (s32*)CodeWritePtr;
    xWrite32((u32)disp);
    return at;
}

s32 DistanceTo(const void* target, const u8* end) {
    return (s32)((uptr)target - (uptr)end);
}
} // namespace

s32* xJeRel32(s32 disp) {
    return WriteJccRel32(xcc_E, disp);
}
s32* xJneRel32(s32 disp) {
    return WriteJccRel32(xcc_NE, disp);
}

void xJccTo(xCondition cc, const void* target) {
    // Both short forms are two bytes long. A jump to its own first byte therefore gets -2, written
    // as 0xFE.
    s32 shortDisp = DistanceTo(target, CodeWritePtr + 2);
    if (xIsS8(shortDisp)) {
        WriteShortOpcode(cc);
        xWrite8((u8)shortDisp);
        return;
    }
    WriteLongOpcode(cc);
    // The opcode is already out, so four more bytes end the instruction for JMP and Jcc alike.
    xWrite32((u32)DistanceTo(target, CodeWritePtr + 4));
}

void xCallRel32(const void* target) {
    xWrite8(0xE8);
    xWrite32((u32)DistanceTo(target, CodeWritePtr + 4));
}

void xJmpReg(const xRegister32& reg) {
    xWrite8(0xFF);
    xEncodeModRmRegReg(4, reg.Id);
}

void xCallOrJmpMem(const xImplCallOrJmp& op, const xIndirectOperand& mem) {
    xWrite8(0xFF);
    xEncodeModRmSib(mem, op.IsJmp ? 4 : 2);
}

xForwardJump::xForwardJump(int size, xCondition cc) : m_size(size) {
    if (size == 1)
        WriteShortOpcode(cc);
    else
        WriteLongOpcode(cc);
    // The displacement bytes are skipped, not written; they hold no valid distance until SetTarget
    // runs.
    CodeWritePtr += size;
    m_base = CodeWritePtr;
}

void xForwardJump::SetTarget() const {
    s32 disp = (s32)(CodeWritePtr - m_base);
    if (m_size == 1) {
        // A truncated byte would send the jump into the middle of some instruction.
        if (!xIsS8(disp))
            throw Exception::JumpOutOfRange(
                wxString::Format(L"Short forward jump out of range (%d bytes)", (int)disp));
        m_base[-1] = (u8)disp;
    } else {
        std::memcpy(m_base - 4, &disp, 4);
    }
}

void xFixupJump8(u8* addr) {
    // Unsigned arithmetic turns a target behind the jump into a huge value, so the single test
    // below rejects backward distances too.
    u32 disp = (u32)(CodeWritePtr - addr - 1);
    if (disp > 0x7F) {
        MainConsole.WriteError("j8 greater than 0x7f!!");
        // Writing the truncated byte would make the block jump into the middle of an
        // instruction: fail the block instead.
        throw Exception::JumpOutOfRange(
            wxString::Format(L"Short jump fixup out of range (%u bytes)", disp));
    }
    *addr = (u8)disp;
}

xAutoSizedJump::xAutoSizedJump(xCondition cc) : m_site(CodeWritePtr), m_cc(cc) {
    // Room for the long form is reserved because the body's length is not yet known.
    CodeWritePtr += LongJumpLength(cc);
}

xAutoSizedJump::~xAutoSizedJump() {
    if (!m_site) return;
    u8* end = CodeWritePtr;
    u8* bodyStart = m_site + LongJumpLength(m_cc);
    s32 disp = (s32)(end - bodyStart);
    CodeWritePtr = m_site;
    if (xIsS8(disp)) {
        WriteShortOpcode(m_cc);
        xWrite8((u8)disp);
        // The regions can overlap, hence memmove. A 10-byte body after a JMP moves from offset 5
        // to offset 2, and code generation resumes at offset 12.
        std::memmove(CodeWritePtr, bodyStart, (size_t)disp);
        CodeWritePtr += disp;
    } else {
        WriteLongOpcode(m_cc);
        xWrite32((u32)disp);
        // The long form fills the reserved bytes exactly, so the body stays put and only the write
        // position is restored.
        CodeWritePtr = end;
    }
}
