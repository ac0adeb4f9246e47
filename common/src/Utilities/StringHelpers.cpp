// Text helpers: fixed-point text, point/size/rectangle text, key = value lines, split and
// join, and the byte hash of the hash tables.

#include "Utilities/StringHelpers.h"

#include <cwctype>

#include "Utilities/Exceptions.h"

void ThrowFixedIntParseError(int precision) {
    const wxString diag = wxString::Format(L"Parse error on FixedInt<%d>::FromString", precision);
    throw Exception::ParseError().SetDiagMsg(diag);
}

namespace {

// A decimal integer that fills the whole text and fits 32 bits.
bool ParseDecimal(const wxString& text, long& value) {
    return !text.empty() && text.ToLong(&value, 10);
}

// Only digits: a sign or a space in the fraction would still parse as an integer, yet be
// counted in its length and scale the value wrongly ("1. 5" would read as 1.05).
bool AllDigits(const wxString& text) {
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
        if (*it < L'0' || *it > L'9') return false;
    return true;
}

long PowerOfTen(size_t exponent) {
    long power = 1;
    while (exponent--)
        power *= 10;
    return power;
}

// The fraction is cut to this many digits, which keeps 10^digits within 32 bits.
const size_t MaxFractionDigits = 5;

} // namespace

bool ParseFixedIntText(const wxString& text, int precision, s32& raw) {
    const int point = text.Find(L'.');
    const wxString wholeText = point == wxNOT_FOUND ? text : text.Left(point);
    const wxString fractionText =
        point == wxNOT_FOUND ? wxString() : text.Mid(point + 1).Left(MaxFractionDigits);

    long whole = 0;
    if (!wholeText.empty() && !ParseDecimal(wholeText, whole)) return false;
    long fraction = 0;
    if (!fractionText.empty() &&
        (!AllDigits(fractionText) || !ParseDecimal(fractionText, fraction)))
        return false;

    s64 fractionUnits = 0;
    if (fraction != 0)
        fractionUnits = s64(fraction) * precision / PowerOfTen(fractionText.length());
    // The sign of the whole part applies to the fraction too, so that ToString's "-1.25"
    // reads back as -125.
    const bool negative = wholeText.Strip(wxString::leading).StartsWith(L"-");
    const s64 value = s64(whole) * precision + (negative ? -fractionUnits : fractionUnits);
    // A text from a settings file must not wrap into an unrelated value.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    raw = s32(value);
    return true;
}

wxString FixedIntRawToString(s32 raw, int precision) {
    int digits = 0;
    for (int step = precision; step > 1; step /= 10)
        ++digits;
    const u32 magnitude = raw < 0 ? 0u - u32(raw) : u32(raw);
    const wxString text = wxString::Format(L"%u.%0*u", magnitude / u32(precision), digits,
                                           magnitude % u32(precision));
    return raw < 0 ? L"-" + text : text;
}

wxString PointToText(const wxPoint& point, const wxString& separator) {
    return wxString::Format(L"%d", point.x) + separator + wxString::Format(L"%d", point.y);
}

wxString SizeToText(const wxSize& size, const wxString& separator) {
    return wxString::Format(L"%d", size.GetWidth()) + separator +
           wxString::Format(L"%d", size.GetHeight());
}

wxString RectToText(const wxRect& rect, const wxString& separator) {
    return PointToText(rect.GetPosition(), separator) + separator +
           SizeToText(rect.GetSize(), separator);
}

namespace {

// Two decimal fields into a point or a size; dest changes only when both parse.
template <typename Pair> bool ReadPair(wxStringTokenizer& parts, Pair& dest) {
    long first, second;
    if (!parts.HasMoreTokens() || !ParseDecimal(parts.GetNextToken(), first)) return false;
    if (!parts.HasMoreTokens() || !ParseDecimal(parts.GetNextToken(), second)) return false;
    dest = Pair(int(first), int(second));
    return true;
}

} // namespace

bool ParsePointFields(wxStringTokenizer& parts, wxPoint& dest) {
    return ReadPair(parts, dest);
}

bool ParseSizeFields(wxStringTokenizer& parts, wxSize& dest) {
    return ReadPair(parts, dest);
}

namespace {

// dest := defval, then the value read by readFields when the whole read succeeds.
template <typename T>
bool ParseWithDefault(T& dest, const wxString& text, const T& defval, const wxString& delims,
                      bool (*readFields)(wxStringTokenizer&, T&)) {
    dest = defval;
    wxStringTokenizer parts(text, delims, wxTOKEN_RET_EMPTY_ALL);
    T parsed;
    if (!readFields(parts, parsed)) return false;
    dest = parsed;
    return true;
}

bool ParseRectFields(wxStringTokenizer& parts, wxRect& dest) {
    wxPoint position;
    wxSize size;
    if (!ParsePointFields(parts, position) || !ParseSizeFields(parts, size)) return false;
    dest = wxRect(position, size);
    return true;
}

} // namespace

bool ParsePoint(wxPoint& dest, const wxString& text, const wxPoint& defval,
                const wxString& delims) {
    return ParseWithDefault(dest, text, defval, delims, ParsePointFields);
}

bool ParseSize(wxSize& dest, const wxString& text, const wxSize& defval, const wxString& delims) {
    return ParseWithDefault(dest, text, defval, delims, ParseSizeFields);
}

bool ParseRect(wxRect& dest, const wxString& text, const wxRect& defval, const wxString& delims) {
    return ParseWithDefault(dest, text, defval, delims, ParseRectFields);
}

namespace {

// Only characters below 127 count as white space: the files also hold Japanese text.
bool IsTrimmedSpace(wxUniChar c) {
    return c.GetValue() < 127 && std::iswspace(wint_t(c.GetValue()));
}

wxString TrimmedSpaces(const wxString& text) {
    size_t first = 0;
    size_t end = text.length();
    while (first < end && IsTrimmedSpace(text[first]))
        ++first;
    while (end > first && IsTrimmedSpace(text[end - 1]))
        --end;
    return text.Mid(first, end - first);
}

} // namespace

bool ParseKeyValueLine(const wxString& line, wxString& key, wxString& value) {
    if (line.StartsWith(L"--") || line.StartsWith(L"//") || line.StartsWith(L";")) return false;
    const int equals = line.Find(L'=');
    if (equals == wxNOT_FOUND) {
        key = TrimmedSpaces(line);
        value.clear();
    } else {
        key = TrimmedSpaces(line.Left(equals));
        value = TrimmedSpaces(line.Mid(equals + 1));
    }
    return true;
}

void SplitString(const wxString& text, std::vector<wxString>& dest, const wxString& delims) {
    if (text.empty()) return;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find_first_of(delims, start);
        if (at == wxString::npos) {
            dest.push_back(text.Mid(start));
            return;
        }
        dest.push_back(text.Mid(start, at - start));
        start = at + 1;
    }
}

namespace {

void AppendJoined(wxString& joined, const wxString& element, const wxString& separator) {
    if (element.empty()) return;
    if (!joined.empty()) joined += separator;
    joined += element;
}

} // namespace

wxString JoinStrings(const std::vector<wxString>& list, const wxString& separator) {
    wxString joined;
    for (const wxString& element : list)
        AppendJoined(joined, element, separator);
    return joined;
}

wxString JoinTextList(const wxChar* const* list, const wxString& separator) {
    wxString joined;
    for (; list && *list; ++list)
        AppendJoined(joined, *list, separator);
    return joined;
}

namespace {

__fi u32 Read16(const u8* data) {
    return u32(data[0]) | (u32(data[1]) << 8);
}

// The last odd byte is taken as a signed byte.
__fi u32 SignedByte(u8 byte) {
    return u32(s32(s8(byte)));
}

} // namespace

u32 ComputeDataHash(const u8* data, s32 length) {
    if (!data || length <= 0) return 0;

    u32 hash = u32(length);
    const int rem = length & 3;
    for (s32 blocks = length >> 2; blocks > 0; --blocks, data += 4) {
        hash += Read16(data);
        const u32 tmp = (Read16(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        hash += hash >> 11;
    }

    switch (rem) {
    case 3:
        hash += Read16(data);
        hash ^= hash << 16;
        hash ^= SignedByte(data[2]) << 18;
        hash += hash >> 11;
        break;
    case 2:
        hash += Read16(data);
        hash ^= hash << 11;
        hash += hash >> 17;
        break;
    case 1:
        hash += SignedByte(data[0]);
        hash ^= hash << 10;
        hash += hash >> 1;
        break;
    }

    // Final avalanche of the last bits.
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    return hash;
}
