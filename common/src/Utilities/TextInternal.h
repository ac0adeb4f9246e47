#pragma once

// UTF-8 decoding shared by the conversions and the wide formatter.

#include "Utilities/Dependencies.h"

namespace TextInternal {

// The next character of UTF-8 text at p (before end), advancing p. Text that the strict
// rules reject (files, plugins and the guest supply it) keeps every byte: a malformed byte
// stands for itself as the character of the same value, so that a log line or a name is
// never lost whole for one bad byte.
inline u32 NextUtf8Char(const u8*& p, const u8* end) {
    const u32 lead = *p;
    const int extra = lead < 0x80             ? 0
                      : (lead & 0xE0) == 0xC0 ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : -1;
    if (extra == 0 || extra < 0 || end - p <= extra) {
        ++p;
        return lead;
    }
    static const u32 leadMask[] = {0x7F, 0x1F, 0x0F, 0x07};
    static const u32 minimum[] = {0, 0x80, 0x800, 0x10000};
    u32 code = lead & leadMask[extra];
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return lead;
        }
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++p;
        return lead;
    }
    p += extra + 1;
    return code;
}

} // namespace TextInternal
