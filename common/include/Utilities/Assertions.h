#pragma once

// Run-time checks and their reports.
//
// Build switches: ORLIX_DEBUG (on whenever NDEBUG is not defined) enables the debug-only
// checks; ORLIX_DEVBUILD (on in debug builds, or when defined by the build) enables the
// developer checks. Release checks (pxAssertRel, pxFailRel) are always compiled in.
//
// Every failed check builds an AssertionOrigin and goes through pxOnAssert, which calls the
// installed AssertionHandler (the application replaces it with its dialog). The default
// handler is AssertionTrap: it writes the report to the debugger and stops there.

#include "Dependencies.h"

#include <wx/string.h>

#if !defined(NDEBUG) && !defined(ORLIX_DEBUG)
#define ORLIX_DEBUG 1
#endif
#if defined(ORLIX_DEBUG) && !defined(ORLIX_DEVBUILD)
#define ORLIX_DEVBUILD 1
#endif

#ifdef ORLIX_DEBUG
static const bool IsDebugBuild = true;
#else
static const bool IsDebugBuild = false;
#endif

#ifdef ORLIX_DEVBUILD
static const bool IsDevBuild = true;
#else
static const bool IsDevBuild = false;
#endif

// Where a check failed. The texts are not owned: assertion sites pass literals.
struct AssertionOrigin {
    const wxChar* srcfile;   // source file
    const char* function;    // function name, may be null
    const wxChar* condition; // text of the failed condition, may be null
    int line;

    AssertionOrigin(const wxChar* file, int lineNum, const char* func = nullptr,
                    const wxChar* cond = nullptr)
        : srcfile(file), function(func), condition(cond), line(lineNum) {}
};

// The report text: location line, then the Function, Thread, Condition and Message lines
// (each ending in "\n"); lines for absent parts are left out.
wxString FormatAssertionText(const AssertionOrigin& origin, const wxChar* msg = nullptr);

// Writes the report to the debugger and raises a breakpoint. Without an attached debugger
// the report goes to the program log and standard error and the process aborts. Returns
// only when a debugger continues past the breakpoint.
void AssertionTrap(const AssertionOrigin& origin, const wxChar* msg = nullptr);

// Stops in an attached debugger (SIGTRAP); without one, aborts the process.
void pxTrapIntoDebugger();

// True when a tracer (debugger) is attached to this process (asked anew at every call).
bool pxIsDebuggerAttached();

// The assertion handler receives the origin and the message (null when none); it returns
// true when the assertion site should stop in the debugger.
typedef bool AssertionHandlerFn(const AssertionOrigin& origin, const wxChar* msg);

// The installed handler; null means the default (AssertionTrap). Set at start-up and at
// exit only, before or after other threads run.
extern AssertionHandlerFn* AssertionHandler;

// Reports a failed check through the handler. A per-thread count of reports in progress
// keeps a handler that itself asserts from recursing: the handler is called only while at
// most two reports (this one included) run on the thread. Stops in the debugger when the
// handler asks for it. Always returns false, so that checks can be used in expressions.
bool pxOnAssert(const AssertionOrigin& origin, const wxChar* msg = nullptr);
bool pxOnAssert(const AssertionOrigin& origin, const wxString& msg);
bool pxOnAssert(const AssertionOrigin& origin, const char* msg);

// Stands in for a check that is compiled out; a call, so that a statement of it is not
// reported as having no effect.
static __fi bool pxCheckSkipped() {
    return true;
}
static __fi bool pxFailSkipped() {
    return false;
}

#define pxWIDEN_(text) L##text
#define pxWIDEN(text) pxWIDEN_(text)

#define pxAssertionOriginHere(cond) AssertionOrigin(pxWIDEN(__FILE__), __LINE__, __func__, cond)

// Checks that stay in every build.
#define pxAssertRel(cond, msg)                                                                     \
    (likely(cond) ? true : pxOnAssert(pxAssertionOriginHere(pxWIDEN(#cond)), msg))
#define pxFailRel(msg) pxOnAssert(pxAssertionOriginHere(nullptr), msg)

// Developer checks (dev and debug builds). The condition is not evaluated otherwise.
#ifdef ORLIX_DEVBUILD
#define pxAssertMsg(cond, msg) pxAssertRel(cond, msg)
#define pxAssert(cond) pxAssertRel(cond, (const wxChar*)nullptr)
#define pxFail(msg) pxFailRel(msg)
#else
#define pxAssertMsg(cond, msg) pxCheckSkipped()
#define pxAssert(cond) pxCheckSkipped()
#define pxFail(msg) pxFailSkipped()
#endif
#define pxAssertDev(cond, msg) pxAssertMsg(cond, msg)
#define pxFailDev(msg) pxFail(msg)

// Debug-only checks (too costly for developer builds, e.g. on hot paths).
#ifdef ORLIX_DEBUG
#define pxAssertDebug(cond, msg) pxAssertRel(cond, msg)
#define pxFailDebug(msg) pxFailRel(msg)
#else
#define pxAssertDebug(cond, msg) pxCheckSkipped()
#define pxFailDebug(msg) pxFailSkipped()
#endif
