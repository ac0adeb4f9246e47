#include "RecordingLog.h"

std::vector<std::string>& RecordedCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void RecordCall(const std::string& line) {
    RecordedCalls().push_back(line);
}

std::vector<std::vector<unsigned char>>& Path1Blocks() {
    static std::vector<std::vector<unsigned char>> blocks;
    return blocks;
}
