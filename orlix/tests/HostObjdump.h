#pragma once

// The host's MIPS disassembler over a batch of little-endian words, in one run.

#include "HostTools.h"

#include "Utilities/Dependencies.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace HostObjdump {

// (mnemonic, operands) per word, in order; `options` chooses the machine and the names,
// e.g. "-m mips:5900 -M no-aliases". Lines look like "  100014:\t1000ffff \tbeq\tzero,...".
inline std::vector<std::pair<std::string, std::string>>
Disassemble(const std::vector<u32>& words, u32 vma, const std::string& options) {
    std::vector<std::pair<std::string, std::string>> lines;
    HostTools::TempDir dir;
    EXPECT_TRUE(dir.ok());
    const std::string bin = dir / "words.bin";
    EXPECT_TRUE(HostTools::WriteFile(bin, words.data(), words.size() * 4));
    char adjust[32];
    snprintf(adjust, sizeof(adjust), "0x%x", vma);
    const HostTools::Result r =
        HostTools::Run("mipsel-linux-gnu-objdump -D -b binary -EL " + options +
                           " --adjust-vma=" + adjust + " '" + bin + "'",
                       120);
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t'))
            fields.push_back(field);
        if (fields.size() >= 3 && !fields[0].empty() && fields[0].back() == ':')
            lines.push_back({fields[2], fields.size() > 3 ? fields[3] : ""});
    }
    return lines;
}

} // namespace HostObjdump
