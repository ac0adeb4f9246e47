#pragma once

// The least of an executor event that the system core posts: a named unit of work run on
// the executor thread. The executor owns a posted event, runs InvokeEvent once and reports
// an exception it throws; the next queued event still runs.

#include <wx/string.h>

class SysExecEvent {
public:
    virtual ~SysExecEvent() = default;
    virtual SysExecEvent* Clone() const = 0;
    virtual wxString GetEventName() const = 0;
    virtual void InvokeEvent() = 0;
};
