#pragma once

// Boot ELFs for the EE's boot hooks: a few instructions at a chosen entry point, linked by
// the mipsel binutils into a host file, so that the boot ELF's resolution reads a real
// header.

#include "HostTools.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace HostElf {

// The ELF `name` in `dir`, its code and entry point at `entry` (16-byte aligned: the linker
// aligns the text so); empty (with a test failure) when the cross tools fail.
inline std::string Make(const HostTools::TempDir& dir, const std::string& name, uint32_t entry) {
    const std::string src = dir / (name + ".S"), obj = dir / (name + ".o"), elf = dir / name;
    const std::string text = ".text\n.globl __start\n__start:\n    b __start\n    nop\n";
    if (!HostTools::WriteFile(src, text.data(), text.size())) return std::string();
    char at[16];
    std::snprintf(at, sizeof(at), "0x%08x", entry);
    const bool built = HostTools::RunAll({
        "mipsel-linux-gnu-as -march=r5900 -o '" + obj + "' '" + src + "'",
        "mipsel-linux-gnu-ld -static -Ttext=" + std::string(at) + " -e __start -o '" + elf + "' '" +
            obj + "'",
    });
    return built ? elf : std::string();
}

} // namespace HostElf
