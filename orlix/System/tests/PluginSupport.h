#pragma once

// Helpers for tests that load real plugin libraries: the paths of the recording plugins
// (built in the test tree) and of Orlix's own plugins, and a clean call log.

#include "System/Plugins.h"
#include "RecordingLog.h"

#include <wx/string.h>

#include <dlfcn.h>

#include <string>
#include <vector>

inline wxString RecordingPlugin(const char* name) {
    return wxString::FromUTF8(RECORDING_PLUGINS_DIR "/") + wxString::FromUTF8(name) + L".so";
}

inline wxString OwnPlugin(const char* kind) {
    return wxString::FromUTF8(ORLIX_PLUGINS_DIR "/libOrlix") + wxString::FromUTF8(kind) + L".so";
}

// The recording plugin of every kind, indexed by plugin id.
struct RecordingSet {
    wxString files[PluginId_Count];
    RecordingSet() {
        for (int pid = 0; pid < PluginId_Count; ++pid)
            files[pid] =
                RecordingPlugin((std::string("rec_") + PluginKinds[pid].shortname).c_str());
    }
};

// Takes the lines logged so far and clears the log.
inline std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    std::lock_guard<std::mutex> locked(RecordingLogMutex());
    calls.swap(RecordedCalls());
    return calls;
}

// The 8-byte state of a loaded recording plugin (found through the library already loaded).
inline char* RecordingState(const wxString& file) {
    void* library = dlopen(file.utf8_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) return nullptr;
    auto state = reinterpret_cast<char* (*)()>(dlsym(library, "RecordingPluginState"));
    dlclose(library); // drops only the reference taken here
    return state ? state() : nullptr;
}
