#pragma once

// The bits of a single-precision float and back, for the emulated floating-point units
// that keep their registers as raw words.

#include "Utilities/Dependencies.h"

#include <cstring>

__fi float AsFloat(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

__fi u32 AsBits(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
