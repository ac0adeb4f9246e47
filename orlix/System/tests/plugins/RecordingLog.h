#pragma once

// The call log shared by the recording plugins and the tests that load them: one shared
// library, so every plugin appends to the same list. Each line reads
// "<kind> <entry>(arguments)".

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#define RECORDING_LOG_API __attribute__((visibility("default")))

RECORDING_LOG_API std::vector<std::string>& RecordedCalls();
RECORDING_LOG_API void RecordCall(const std::string& line);

// The blocks the "GSgifTransfer1" calls were handed, each as many units as its GIF tags span.
RECORDING_LOG_API std::vector<std::vector<unsigned char>>& Path1Blocks();

// Guards the call log: plugin entries may run on the GS ring thread while a test reads.
RECORDING_LOG_API std::mutex& RecordingLogMutex();

// What the PAD entries answer, set by the tests while no entry runs: "PADstartPoll" gives
// `startPoll` and starts the transfer over; the n-th "PADpoll" after it gives poll[n - 1]
// (0xFF past the script's end); "PADsetSlot" gives `setSlot`.
struct RecordingPadReplies {
    uint8_t startPoll = 0;
    std::vector<uint8_t> poll;
    size_t next = 0;
    int32_t setSlot = 0;

    void Clear() {
        startPoll = 0;
        poll.clear();
        next = 0;
        setSlot = 0;
    }
};
RECORDING_LOG_API RecordingPadReplies& RecordingPad();

// Failures the tests ask of the recording plugins. Set while no entry runs.
struct RecordingFailureModes {
    // The entry (e.g. "GSgifTransfer3") that throws std::runtime_error; empty for none.
    std::string throwIn;
    // The entry (e.g. "GSvsync", "GSopen") that waits, before it returns, until the gate
    // opens; empty for none. `held` counts the calls waiting there.
    std::string holdIn;
    std::atomic<bool> gateOpen{false};
    std::atomic<int> held{0};
    // What GSopen and GSopen2 return.
    std::atomic<int> openResult{0};

    void Clear() {
        throwIn.clear();
        holdIn.clear();
        gateOpen = false;
        held = 0;
        openResult = 0;
    }
};
RECORDING_LOG_API RecordingFailureModes& RecordingFailures();
