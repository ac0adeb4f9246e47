#pragma once

// Shift_JIS decoding tables (generated into ShiftJisTables.cpp by scripts/gen_shiftjis.py).

#include "Utilities/Dependencies.h"

// Lead bytes 0x81-0x84, 0x88-0x9F and 0xE0-0xEA: one table of trail bytes each.
static const int ShiftJisLeadCount = 39;

enum ShiftJisByteKind : u8 {
    ShiftJis_Literal = 0,    // the byte stands for the code unit of the same value
    ShiftJis_SingleByte = 1, // mapped through ShiftJisSingleByte
    ShiftJis_LeadByte = 2,   // mapped with its trail byte through ShiftJisDoubleByte
};

extern const u8 ShiftJisByteClass[256];
extern const u8 ShiftJisLeadIndex[256]; // lead byte -> row of ShiftJisDoubleByte
extern const u16 ShiftJisSingleByte[256];
extern const u16 ShiftJisDoubleByte[ShiftJisLeadCount][256]; // 0xCDCD where empty
