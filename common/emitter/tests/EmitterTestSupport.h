#pragma once

// Test support for the emitter: emitting into a scratch buffer, and the host's disassembler
// and assembler as outside oracles (one objdump and one as run per batch of cases).

#include "emitter/x86emitter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace EmitterTest {

typedef std::vector<u8> Bytes;

// Runs emit with CodeWritePtr in a scratch buffer and returns what it wrote.
inline Bytes Emit(const std::function<void()>& emit) {
    static u8 scratch[4096];
    CodeWritePtr = scratch;
    emit();
    return Bytes(scratch, CodeWritePtr);
}

inline std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (u8 v : b) {
        snprintf(buf, sizeof(buf), "%02x ", v);
        s += buf;
    }
    return s;
}

inline std::string HexImm(u32 v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

// Collapses runs of blanks to one space and trims.
inline std::string Squeeze(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// A scratch directory removed at the end of the test.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/orlix-emitter-XXXXXX";
        const char* p = mkdtemp(tmpl);
        m_path = p ? p : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell command under a hard time-out; returns its standard output.
inline std::string RunTool(const std::string& command, int* status = nullptr) {
    std::string full = "timeout 30 " + command;
    FILE* pipe = popen(full.c_str(), "r");
    std::string out;
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One emitted instruction sequence and what the oracles should say about it.
struct OracleCase {
    std::string Name;     // shown when the case fails
    Bytes Code;           // what the emitter wrote
    std::string Expected; // objdump's intel text; instructions joined by "; "
    bool Assemble;        // the encoding is unique: as must give the same bytes
    std::string AsmText;  // what as is given (Expected with "; " as line breaks when empty)
};

// Strips the operand-size words from objdump text ("DWORD PTR " ...).
inline std::string StripPtrSizes(std::string s) {
    static const char* const sizes[] = {"XMMWORD PTR ", "QWORD PTR ", "DWORD PTR ", "WORD PTR ",
                                        "BYTE PTR "};
    for (const char* size : sizes) {
        size_t at;
        while ((at = s.find(size)) != std::string::npos)
            s.erase(at, strlen(size));
    }
    return s;
}

// objdump's text of each case (lines of one case joined by "; "); "(bad)" lines included.
inline std::vector<std::string> Disassemble(const std::vector<OracleCase>& cases) {
    TempDir dir;
    std::string image;
    std::vector<u32> starts;
    for (const OracleCase& c : cases) {
        starts.push_back((u32)image.size());
        image.append((const char*)c.Code.data(), c.Code.size());
    }
    WriteFile(dir.File("code.bin"), image);
    std::string text = RunTool("objdump -D -b binary -m i386 -M intel --insn-width=16 '" +
                               dir.File("code.bin") + "'");
    std::vector<std::string> result(cases.size());
    std::istringstream lines(text);
    std::string line;
    size_t current = 0;
    while (std::getline(lines, line)) {
        // "   1a:\t8b 45 00 \tmov    eax,DWORD PTR [ebp+0x0]"
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        char* end = nullptr;
        unsigned long offset = strtoul(line.c_str(), &end, 16);
        if (end != line.c_str() + colon) continue;
        size_t tab = line.find('\t', colon + 2);
        std::string insn = tab == std::string::npos ? std::string() : Squeeze(line.substr(tab + 1));
        while (current + 1 < cases.size() && offset >= starts[current + 1])
            ++current;
        if (!result[current].empty()) result[current] += "; ";
        result[current] += insn;
    }
    return result;
}

// The bytes as gives for each case's text; a label before each case marks where it starts.
inline std::vector<Bytes> Assemble(const std::vector<OracleCase>& cases) {
    TempDir dir;
    std::string source = ".intel_syntax noprefix\n.text\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string text = cases[i].AsmText.empty() ? cases[i].Expected : cases[i].AsmText;
        size_t at;
        while ((at = text.find("; ")) != std::string::npos)
            text.replace(at, 2, "\n");
        source += "case" + std::to_string(i) + ":\n" + text + "\n";
    }
    source += "case" + std::to_string(cases.size()) + ":\n";
    WriteFile(dir.File("code.s"), source);
    int status = 0;
    std::string errors = RunTool("sh -c \"as --32 -o '" + dir.File("code.o") + "' '" +
                                     dir.File("code.s") + "' 2>&1 && objcopy -O binary -j .text '" +
                                     dir.File("code.o") + "' '" + dir.File("code.bin") + "'\"",
                                 &status);
    EXPECT_EQ(0, status) << errors;
    std::vector<u32> starts(cases.size() + 1, 0);
    std::istringstream symbols(RunTool("nm '" + dir.File("code.o") + "'"));
    std::string line;
    while (std::getline(symbols, line)) {
        // "00000012 t case3"
        size_t at = line.find(" case");
        if (at == std::string::npos) continue;
        size_t index = strtoul(line.c_str() + at + 5, nullptr, 10);
        if (index < starts.size()) starts[index] = (u32)strtoul(line.c_str(), nullptr, 16);
    }
    std::string image = ReadFile(dir.File("code.bin"));
    std::vector<Bytes> result;
    for (size_t i = 0; i < cases.size(); ++i) {
        Bytes code;
        for (u32 k = starts[i]; k < starts[i + 1] && k < image.size(); ++k)
            code.push_back((u8)image[k]);
        result.push_back(code);
    }
    return result;
}

// Holds every case against both oracles; compares texts after transform (identity by default).
inline void CheckAgainstOracles(const std::vector<OracleCase>& cases,
                                std::string (*transform)(std::string) = nullptr) {
    ASSERT_FALSE(cases.empty());
    std::vector<std::string> texts = Disassemble(cases);
    int failures = 0;
    for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
        std::string got = transform ? transform(texts[i]) : texts[i];
        std::string want = transform ? transform(cases[i].Expected) : cases[i].Expected;
        EXPECT_EQ(std::string::npos, texts[i].find("(bad)"))
            << cases[i].Name << ": " << Hex(cases[i].Code);
        if (got != want) {
            ++failures;
            ADD_FAILURE() << cases[i].Name << ": bytes " << Hex(cases[i].Code)
                          << "\n  objdump:  " << texts[i] << "\n  expected: " << cases[i].Expected;
        }
    }
    std::vector<OracleCase> unique;
    for (const OracleCase& c : cases)
        if (c.Assemble) unique.push_back(c);
    if (unique.empty()) return;
    std::vector<Bytes> assembled = Assemble(unique);
    failures = 0;
    for (size_t i = 0; i < unique.size() && failures < 20; ++i) {
        if (assembled[i] != unique[i].Code) {
            ++failures;
            ADD_FAILURE() << unique[i].Name << ": emitted " << Hex(unique[i].Code)
                          << " but as gives " << Hex(assembled[i])
                          << " for: " << unique[i].Expected;
        }
    }
}

} // namespace EmitterTest
