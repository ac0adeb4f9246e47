#pragma once

// Entering generated code from C++ and carrying C++ errors back out of it.
//
// Exceptions cannot unwind through generated code. C++ enters it through
// xEnterGeneratedCode; a C++ function that generated code calls and that can throw is
// called through xGuardedCall<&Function>::Call (cdecl) or xGuardedFastcall<&Function>::Call
// (fastcall). The guard catches any error, stores it in the innermost entry frame and leaves
// straight back to xEnterGeneratedCode (the generated-code frames are dropped; callee-saved
// registers are restored), which re-throws the stored error with its exact type.

#include "x86types.h"

#include <csetjmp>
#include <exception>

struct xGeneratedCodeEntry {
    std::jmp_buf Resume;
    std::exception_ptr Error;
    xGeneratedCodeEntry* Outer;
};

// The innermost active entry of this thread, or null outside generated code.
xGeneratedCodeEntry* xGetGeneratedCodeEntry();

// Calls generated code (a cdecl function without arguments). Re-throws an error that a
// guarded helper caught while it ran.
void xEnterGeneratedCode(void (*code)());

// Leaves the generated code of the innermost entry, which re-throws entry->Error. Called
// only by the guards below, with no C++ object alive between them and the entry.
[[noreturn]] void xLeaveGeneratedCode(xGeneratedCodeEntry* entry);

// The body of both guards. Nothing with a destructor may live in the guard's frame: the
// way out skips it.
template <typename R, typename Call> __fi R xCallGuarded(const Call& call) {
    xGeneratedCodeEntry* entry = xGetGeneratedCodeEntry();
    if (!entry) return call();
    try {
        return call();
    } catch (...) {
        entry->Error = std::current_exception();
    }
    // Outside the handler: the exception object now lives in entry->Error only.
    xLeaveGeneratedCode(entry);
}

template <auto Function> struct xGuardedCall;

template <typename R, typename... Args, R (*Function)(Args...)> struct xGuardedCall<Function> {
    static __ealign R Call(Args... args) {
        return xCallGuarded<R>([&] { return Function(args...); });
    }
};

template <auto Function> struct xGuardedFastcall;

template <typename R, typename... Args, R(__fastcall* Function)(Args...)>
struct xGuardedFastcall<Function> {
    static __ealign __fastcall R Call(Args... args) {
        return xCallGuarded<R>([&] { return Function(args...); });
    }
};
