// Packs the code of the test ROM (the raw bytes of its .text, linked at the reset vector)
// into a whole ROM image in the test ROM's layout.
//
//     orlix-pack-test-rom <code.bin> <rom.bin>

#include "TestRomLayout.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <code.bin> <rom.bin>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> code((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    const std::vector<std::uint8_t> rom = TestRom::Image(code);
    if (code.empty() || rom.empty()) {
        std::fprintf(stderr, "%s: %s holds %zu bytes of code; a ROM holds 1 to %u\n", argv[0],
                     argv[1], code.size(), unsigned(TestRom::RomSize - 6 * 16));
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
