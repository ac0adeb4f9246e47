#pragma once

// The layout of the project's own test ROM, used by the tests that build a ROM at test time
// and by the packer that builds the ROM of the end-to-end boot at build time: the code as
// the RESET file at offset 0 (guest 0xBFC00000), the ROM directory (the ROMDIR file) right
// after it, then the 14-byte ROMVER file; the rest of the 4 MB is zero. Only the standard
// library, so that the packer builds without the emulator.

#include <cstdint>
#include <cstring>
#include <vector>

namespace TestRom {

static const std::uint32_t ResetVector = 0xBFC00000;
static const std::uint32_t RomSize = 0x400000;
// major 01, minor 00, zone X (test), kind C (console), 2026-12-26.
static const char DefaultRomVer[] = "0100XC20261226";

struct DirEntry {
    const char* name;
    std::uint32_t size;
};

inline std::uint32_t Align16(std::uint32_t n) {
    return (n + 15) & ~15u;
}

// The image, or an empty one when the code leaves no room for the directory and ROMVER.
inline std::vector<std::uint8_t> Image(const std::vector<std::uint8_t>& code,
                                       const char* romver = DefaultRomVer) {
    const std::uint32_t codeSize = static_cast<std::uint32_t>(code.size());
    // Code that big would have the directory written past the end of the ROM.
    if (code.size() > RomSize - 5 * 16 - 16) return {};
    std::vector<std::uint8_t> rom(RomSize, 0);
    // An empty image's data may be null, which memcpy must not be given.
    if (!code.empty()) std::memcpy(rom.data(), code.data(), code.size());
    const DirEntry dir[] = {{"RESET", codeSize}, {"ROMDIR", 4 * 16}, {"ROMVER", 14}};
    std::uint32_t pos = Align16(codeSize);
    const std::uint32_t romverAt = pos + 4 * 16;
    for (const DirEntry& e : dir) {
        std::memcpy(&rom[pos], e.name, std::strlen(e.name));
        std::memcpy(&rom[pos + 12], &e.size, 4);
        pos += 16;
    }
    pos += 16; // the zero entry that ends the directory
    std::memcpy(&rom[romverAt], romver, 14);
    return rom;
}

} // namespace TestRom
