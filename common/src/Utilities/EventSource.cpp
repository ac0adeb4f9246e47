// Fault isolation of event listeners: one listener's error is logged and the dispatch goes
// on with the next.

#include "Utilities/EventSource.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

void EventSourceDetail::CallIsolated(void (*invoke)(void* listener, const void* evt),
                                     void* listener, const void* evt) {
    try {
        invoke(listener, evt);
    } catch (const Exception::RuntimeError& ex) {
        MainConsole.WriteError(L"Ignoring runtime error thrown from event listener: " +
                               ex.FormatDiagnosticMessage());
    } catch (const Exception::BaseException& ex) {
        MainConsole.WriteError(L"Ignoring non-runtime BaseException thrown from event listener: " +
                               ex.FormatDiagnosticMessage());
    }
}
