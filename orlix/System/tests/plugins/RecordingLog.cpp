/*
 * Holds the state shared by the recording plugins and the tests in function-local statics, built
 * on first use and returned by reference. RecordCall locks the log itself; code using
 * RecordedCalls directly must take RecordingLogMutex.
 */
#include "RecordingLog.h"

std::vector<std::string>& RecordedCalls() {
    static std::vector<std::string> calls;
    return calls;
}

std::mutex& RecordingLogMutex() {
    static std::mutex lock;
    return lock;
}

void RecordCall(const std::string& line) {
    std::lock_guard<std::mutex> locked(RecordingLogMutex());
    RecordedCalls().push_back(line);
}

RecordingFailureModes& RecordingFailures() {
    static RecordingFailureModes modes;
    return modes;
}

std::vector<std::vector<unsigned char>>& Path1Blocks() {
    static std::vector<std::vector<unsigned char>> blocks;
    return blocks;
}

RecordingPadReplies& RecordingPad() {
    static RecordingPadReplies replies;
    return replies;
}
