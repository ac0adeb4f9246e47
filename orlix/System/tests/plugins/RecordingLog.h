#pragma once

// The call log shared by the recording plugins and the tests that load them: one shared
// library, so every plugin appends to the same list. Each line reads
// "<kind> <entry>(arguments)".

#include <string>
#include <vector>

#define RECORDING_LOG_API __attribute__((visibility("default")))

RECORDING_LOG_API std::vector<std::string>& RecordedCalls();
RECORDING_LOG_API void RecordCall(const std::string& line);

// The blocks the "GSgifTransfer1" calls were handed, each as many units as its GIF tags span.
RECORDING_LOG_API std::vector<std::vector<unsigned char>>& Path1Blocks();
