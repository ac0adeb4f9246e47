#pragma once

// Jumps, calls, forward-jump placeholders and their fixups, and the jump scope that picks
// the 2-byte or the long form once its body is written.
//
// Displacements count from the end of the jump instruction. Short forms: 0xEB rel8 and
// 0x70|cc rel8; long forms: 0xE9 rel32 and 0x0F 0x80|cc rel32.

#include "IntegerForms.h"

#include "Utilities/Exceptions.h"

namespace Exception {
// A short jump of generated code cannot reach its target. The block being compiled is
// wrong; the recompiler catches this, discards the block and resets its code cache.
class JumpOutOfRange : public RuntimeError {
    ORLIX_EXCEPTION_BOILERPLATE(JumpOutOfRange)

public:
    explicit JumpOutOfRange(const wxString& diag) { DiagMsg = diag; }
};
} // namespace Exception

// JE/JNE rel32 with the given displacement; returns the address of the displacement, to
// be patched with (target - (address + 4)) once the target is known.
s32* xJeRel32(s32 disp);
s32* xJneRel32(s32 disp);

// Jumps and calls to code already written (or any known address).
// Short form when the displacement fits a signed byte, else the long form.
void xJccTo(xCondition cc, const void* target);
inline void xJmpTo(const void* target) {
    xJccTo(xcc_Always, target);
}
// CALL rel32.
void xCallRel32(const void* target);

// JMP r32.
void xJmpReg(const xRegister32& reg);

struct xImplCallOrJmp {
    u8 IsJmp; // 0 CALL, 1 JMP
};
inline constexpr xImplCallOrJmp xCALL{0}, xJMP{1};
// CALL/JMP [mem].
void xCallOrJmpMem(const xImplCallOrJmp& op, const xIndirectOperand& mem);

// A jump whose target lies ahead: the opcode is written now, the displacement by SetTarget.
class xForwardJump {
public:
    // size 1 (short) or 4 (long) bytes of displacement; cc xcc_Always for JMP.
    xForwardJump(int size, xCondition cc = xcc_Always);
    // Points the jump at CodeWritePtr. Throws Exception::JumpOutOfRange when a 1-byte
    // displacement cannot reach it.
    void SetTarget() const;

    int GetSize() const { return m_size; }
    u8* GetBase() const { return m_base; }

private:
    s32 m_size;
    u8* m_base; // first byte after the jump instruction
};

// Fixes up a short jump whose 8-bit displacement is at addr, to jump to CodeWritePtr.
// A distance beyond 0x7F logs "j8 greater than 0x7f!!" and throws Exception::JumpOutOfRange.
void xFixupJump8(u8* addr);

// A scope whose body is jumped over: the destructor places a jump from the scope's start
// to the position reached, in the short form when it fits, moving the body down to close
// the gap. The body must hold no relative references to targets outside it (CALL rel32,
// jumps out) and no absolute references into it: the move would break them.
class xAutoSizedJump {
public:
    explicit xAutoSizedJump(xCondition cc = xcc_Always);
    virtual ~xAutoSizedJump();

    DeclareNoncopyableObject(xAutoSizedJump);

private:
    u8* m_site; // null when inactive
    s32 m_cc;
};
