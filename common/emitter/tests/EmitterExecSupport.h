#pragma once

// Running what the emitter writes: small functions emitted into an executable buffer and
// called from the test (the host is i386, so generated code runs natively).

#include "emitter/CodeBuffer.h"
#include "emitter/x86emitter.h"

#include <functional>

namespace EmitterTest {

class ExecBuffer {
public:
    ExecBuffer() : m_buffer(1 << 16), m_next(m_buffer.GetPtr()) {}

    // Emits body at a fresh place in the buffer and returns it as a function of type Fn.
    template <typename Fn> Fn Build(const std::function<void()>& body) {
        u8* start = m_next;
        CodeWritePtr = start;
        body();
        m_next = (u8*)(((uptr)CodeWritePtr + 15) & ~(uptr)15);
        return reinterpret_cast<Fn>(start);
    }

private:
    xCodeBuffer m_buffer;
    u8* m_next;
};

// Saves the callee-saved registers around body (cdecl function; arguments at [esp+20...]).
inline void EmitSavingCalleeRegs(const std::function<void()>& body) {
    xPushReg(ebx);
    xPushReg(esi);
    xPushReg(edi);
    xPushReg(ebp);
    body();
    xPopReg(ebp);
    xPopReg(edi);
    xPopReg(esi);
    xPopReg(ebx);
    xRet();
}

// The first cdecl argument inside EmitSavingCalleeRegs.
inline xIndirectOperand SavedArg(int n) {
    return ptr32[esp + (20 + 4 * n)];
}

} // namespace EmitterTest
