#pragma once

// Small text routines shared by the settings, the patch and cheat files, the game database,
// the disc code and the GUI.

#include "Dependencies.h"

#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

// Throws Exception::ParseError for a FixedInt text ("Parse error on FixedInt<%d>::FromString").
[[noreturn]] void ThrowFixedIntParseError(int precision);

// Parses a fixed-point text into a count of 1/precision units. False when the text does
// not parse. Out of line: one parser for every precision.
bool ParseFixedIntText(const wxString& text, int precision, s32& raw);
wxString FixedIntRawToString(s32 raw, int precision);

// A fixed-point number with Precision steps per unit, held as value * Precision
// (FixedInt<100>: 1.25 is held as 125).
template <int Precision> struct FixedInt {
    s32 Raw = 0;

    FixedInt() = default;
    explicit FixedInt(int whole) : Raw(whole * Precision) {}

    static FixedInt FromRaw(s32 raw) {
        FixedInt value;
        value.Raw = raw;
        return value;
    }

    double ToDouble() const { return double(Raw) / Precision; }
    float ToFloat() const { return float(double(Raw) / Precision); }

    bool operator==(const FixedInt& right) const { return Raw == right.Raw; }
    bool operator!=(const FixedInt& right) const { return Raw != right.Raw; }

    // "%d.%02d" for a precision of 100: 125 gives "1.25", 300 gives "3.00".
    wxString ToString() const { return FixedIntRawToString(Raw, Precision); }

    // Parses text into dest; false (dest unchanged) when the text does not parse.
    static bool TryParse(FixedInt& dest, const wxString& text) {
        s32 raw;
        if (!ParseFixedIntText(text, Precision, raw)) return false;
        dest.Raw = raw;
        return true;
    }

    // Parses text; throws Exception::ParseError when it does not parse.
    static FixedInt FromString(const wxString& text) {
        FixedInt value;
        if (!TryParse(value, text)) ThrowFixedIntParseError(Precision);
        return value;
    }
};

typedef FixedInt<100> Fixed100;

// Point, size and rectangle texts ("x,y", "w,h", "x,y,w,h" with "," as the separator).
wxString PointToText(const wxPoint& point, const wxString& separator = L",");
wxString SizeToText(const wxSize& size, const wxString& separator = L",");
wxString RectToText(const wxRect& rect, const wxString& separator = L",");

// Read two decimal fields from the tokenizer; dest changes only when both parse.
bool ParsePointFields(wxStringTokenizer& parts, wxPoint& dest);
bool ParseSizeFields(wxStringTokenizer& parts, wxSize& dest);

// dest := defval, then the parsed value when the text parses (fields split at any of the
// delimiter characters, empty fields counting as fields). Returns whether it parsed.
bool ParsePoint(wxPoint& dest, const wxString& text, const wxPoint& defval = wxPoint(0, 0),
                const wxString& delims = L",");
bool ParseSize(wxSize& dest, const wxString& text, const wxSize& defval = wxSize(0, 0),
               const wxString& delims = L",");
bool ParseRect(wxRect& dest, const wxString& text, const wxRect& defval = wxRect(),
               const wxString& delims = L",");

// Splits "key = value" at the first "=", trimming both parts. Lines beginning with "--",
// "//" or ";" are comments: false, key and value left unchanged.
bool ParseKeyValueLine(const wxString& line, wxString& key, wxString& value);

struct KeyValueLine {
    wxString Key;
    wxString Value;
    bool IsValid;

    explicit KeyValueLine(const wxString& line) { IsValid = ParseKeyValueLine(line, Key, Value); }
};

// Appends every field of text between delimiter characters to dest, empty ones included
// (also the one after a final delimiter); an empty text appends nothing.
void SplitString(const wxString& text, std::vector<wxString>& dest, const wxString& delims);

// The non-empty elements joined by the separator.
wxString JoinStrings(const std::vector<wxString>& list, const wxString& separator);
// Same for a null-terminated list of texts.
wxString JoinTextList(const wxChar* const* list, const wxString& separator);

// A 32-bit hash of the bytes (SuperFastHash); 0 for a null pointer or a length <= 0.
u32 ComputeDataHash(const u8* data, s32 length);

// Shift_JIS text of the emulated console's data (JIS X 0201 and JIS X 0208) to a wide
// string. The N form reads at most n bytes; both stop at a 0 byte and drop a lead byte
// whose trail byte is missing.
wxString ShiftJisToWxString(const char* src);
wxString ShiftJisToWxStringN(const char* src, size_t n);
