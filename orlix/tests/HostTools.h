#pragma once

// Running the host's cross tools (assembler, linker, disassembler, user-mode emulators)
// from tests: every command runs under a hard time-out, its output comes back as text.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace HostTools {

struct Result {
    int status = -1; // exit status; 124 when the time-out struck
    std::string output;
};

// Runs the shell command with its standard error joined to its output, killed after
// the given seconds.
inline Result Run(const std::string& command, int timeoutSeconds = 30) {
    Result result;
    const std::string line =
        "timeout -k 2 " + std::to_string(timeoutSeconds) + " " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs the commands in order; reports the first that fails (with its output) through gtest
// and returns false.
inline bool RunAll(const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        const Result r = Run(command);
        if (r.status != 0) {
            ADD_FAILURE() << command << "\n" << r.output;
            return false;
        }
    }
    return true;
}

// True when the host has the tool (looked up once per process). When it is missing, the
// calling test fails with one line naming it; the failure is fatal, so a test's SetUp that
// returns on false keeps the test's body from running on without the tool.
inline bool Require(const std::string& tool) {
    static std::mutex lock;
    static std::map<std::string, bool> found;
    bool present;
    {
        std::lock_guard<std::mutex> locked(lock);
        auto it = found.find(tool);
        if (it == found.end())
            it = found.emplace(tool, Run("sh -c \"command -v '" + tool + "'\"", 10).status == 0)
                     .first;
        present = it->second;
    }
    if (!present)
        GTEST_MESSAGE_(
            ("The host tool '" + tool + "' is not installed; this test needs it.").c_str(),
            ::testing::TestPartResult::kFatalFailure);
    return present;
}

// A fresh directory for one test's files, removed at the end of the scope.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/orlix-test-XXXXXX";
        if (mkdtemp(pattern)) m_path = pattern;
    }
    ~TempDir() {
        if (!m_path.empty()) Run("rm -rf '" + m_path + "'");
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty file's data may be null, which fwrite must not be given.
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    unsigned char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    std::fclose(f);
    return true;
}

} // namespace HostTools
