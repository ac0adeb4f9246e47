// Shift_JIS text (as the emulated console's data holds it) to wide strings.

#include "Utilities/StringHelpers.h"

#include "ShiftJisTables.h"

wxString ShiftJisToWxStringN(const char* src, size_t n) {
    wxString out;
    if (!src) return out;
    const u8* bytes = reinterpret_cast<const u8*>(src);
    size_t at = 0;
    while (at < n && bytes[at] != 0) {
        const u8 byte = bytes[at];
        switch (ShiftJisByteClass[byte]) {
        case ShiftJis_SingleByte:
            out += wxUniChar(ShiftJisSingleByte[byte]);
            at += 1;
            break;
        case ShiftJis_LeadByte: {
            // A lead byte without its trail byte ends the text.
            if (at + 1 >= n || bytes[at + 1] == 0) return out;
            out += wxUniChar(ShiftJisDoubleByte[ShiftJisLeadIndex[byte]][bytes[at + 1]]);
            at += 2;
            break;
        }
        default:
            out += wxUniChar(u32(byte));
            at += 1;
            break;
        }
    }
    return out;
}

wxString ShiftJisToWxString(const char* src) {
    return ShiftJisToWxStringN(src, size_t(-1));
}
