#pragma once

// The recording plugins loaded into the process's plugin manager, for tests whose core
// thread must find every plugin loaded before it starts, and that include the memory tests'
// support (which has a RecordingSet of its own, so the plugin tests' one cannot be used).

#include "System/Plugins.h"

#include "RecordingLog.h"

#include <wx/string.h>

#include <mutex>
#include <string>
#include <vector>

// The recording plugin of every kind, indexed by plugin id.
struct RecordingPlugins {
    wxString files[PluginId_Count];
    RecordingPlugins() {
        for (int pid = 0; pid < PluginId_Count; ++pid)
            files[pid] = wxString::FromUTF8(RECORDING_PLUGINS_DIR "/rec_") +
                         wxString::FromUTF8(PluginKinds[pid].shortname) + L".so";
    }
};

// Takes the plugins' calls logged so far and clears the log.
inline std::vector<std::string> TakeRecordedCalls() {
    std::vector<std::string> calls;
    std::lock_guard<std::mutex> locked(RecordingLogMutex());
    calls.swap(RecordedCalls());
    return calls;
}

// Loads the recording plugins for the scope; shuts them down and unloads them at its end
// (after the scope's core threads have ended, so declare it before them).
class ScopedRecordingPlugins {
public:
    ScopedRecordingPlugins() { GetCorePlugins().Load(plugins.files); }
    ~ScopedRecordingPlugins() {
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
        TakeRecordedCalls();
    }
    ScopedRecordingPlugins(const ScopedRecordingPlugins&) = delete;
    ScopedRecordingPlugins& operator=(const ScopedRecordingPlugins&) = delete;

    bool AllLoaded() const { return GetCorePlugins().AllLoaded(); }

    RecordingPlugins plugins;
};
