// Entry into generated code and the way back out for C++ errors.

#include "GeneratedCode.h"

namespace {
thread_local xGeneratedCodeEntry* s_innermostEntry = nullptr;
}

xGeneratedCodeEntry* xGetGeneratedCodeEntry() {
    return s_innermostEntry;
}

// Generated code may leave ESP unaligned; the entry itself is called from C++.
void xEnterGeneratedCode(void (*code)()) {
    xGeneratedCodeEntry entry;
    entry.Outer = s_innermostEntry;
    if (setjmp(entry.Resume) == 0) {
        s_innermostEntry = &entry;
        code();
        s_innermostEntry = entry.Outer;
        return;
    }
    s_innermostEntry = entry.Outer;
    std::exception_ptr error = entry.Error;
    entry.Error = nullptr;
    std::rethrow_exception(error);
}

void xLeaveGeneratedCode(xGeneratedCodeEntry* entry) {
    std::longjmp(entry->Resume, 1);
}
