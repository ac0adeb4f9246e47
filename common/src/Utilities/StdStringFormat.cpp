// The system's own printf engine, appending to a narrow std::string. The disassemblers and
// many log lines depend on its particular rules, which differ from the runtime library's:
// integers are 32 bits unless qualified with "L"; "#" always prints the 0x or 0 prefix;
// a precision of 0 still prints a zero digit; "0" padding is kept with a precision;
// exponents have three digits; "%hs" takes a std::string; "%a" prints addresses.

#include "Utilities/StringFormat.h"

#include <cmath>
#include <stdexcept>

namespace {

// What stands between the percent sign and the conversion letter. An absent precision must stay
// apart from 0: absent means six digits for a float and the whole text for a string, while 0 asks
// for none.
struct FieldSpec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = -1;     // -1: none
    int precision = -1; // -1: none
    char qualifier = 0; // 'h', 'l', 'L' or 0
};

class EngineOutput {
public:
    explicit EngineOutput(std::string& dest) : m_dest(dest) {}

    // Compared by subtraction, since size() + count could wrap around and pass the test.
    void Grow(size_t count) const {
        if (count > m_dest.max_size() - m_dest.size()) throw std::length_error("string too long");
    }
    void Put(char c) const {
        Grow(1);
        m_dest.push_back(c);
    }
    void Put(const char* text, size_t len) const {
        Grow(len);
        m_dest.append(text, len);
    }
    void Repeat(char c, int count) const {
        // Callers pass differences such as precision - count without checking them, so a negative
        // count has to mean nothing to add.
        if (count <= 0) return;
        Grow(size_t(count));
        m_dest.append(size_t(count), c);
    }
    size_t Length() const { return m_dest.size(); }
    std::string& Dest() const { return m_dest; }

private:
    std::string& m_dest;
};

const char LowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char UpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// ---------------------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------------------

void FormatIntegerField(const EngineOutput& out, u64 magnitude, bool negative, bool isSigned,
                        int base, bool upper, FieldSpec spec) {
    // Writes, in this order, space padding, sign, prefix, zero padding, precision zeros, digits,
    // and the padding of a left-aligned field. For example "%#06x" with 255 has a body of 4 ("0x"
    // and two digits) and a fill of 2, which gives "0x00ff".
    if (base < 2 || base > 36) return;
    const char* digitSet = upper ? UpperDigits : LowerDigits;

    char sign = 0;
    if (isSigned) sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;

    const char* prefix = "";
    if (spec.alt) prefix = (base == 16) ? "0x" : (base == 8) ? "0" : "";
    const int prefixLen = int(std::strlen(prefix));

    // Base 2 is the longest case, with 64 digits for a 64-bit value.
    char digits[66];
    int count = 0;
    // Digits come out lowest first and are printed backwards below. The test stands at the end so
    // that a value of 0 still yields one digit.
    do {
        digits[count++] = digitSet[magnitude % u64(base)];
        magnitude /= u64(base);
    } while (magnitude != 0);

    const int precision = std::max(spec.precision, 0);
    const int body = (sign ? 1 : 0) + prefixLen + std::max(count, precision);
    const int fill = spec.width > body ? spec.width - body : 0;

    if (!spec.left && !spec.zero) out.Repeat(' ', fill);
    if (sign) out.Put(sign);
    out.Put(prefix, size_t(prefixLen));
    if (!spec.left && spec.zero) out.Repeat('0', fill);
    out.Repeat('0', precision - count);
    while (count > 0)
        out.Put(digits[--count]);
    if (spec.left) out.Repeat(' ', fill);
}

// ---------------------------------------------------------------------------------------
// Floating point
// ---------------------------------------------------------------------------------------

const int FloatDigitBuffer = 349;

// The digits of v (v >= 0) rounded to n digits (exponent form) or to n fraction digits
// (fixed form). Returns the count of digits; point receives the decimal-point position.
int GenerateFloatDigits(double v, int n, bool exponentForm, int& point, char* buf) {
    // The digits read as 0.d1d2d3... times ten to the power of point: 12.5 gives "125" with point
    // 2, and 0.05 gives "5" with point -1. The value must be finite, or the loops below would not
    // work on real digits.
    char* const end = buf + FloatDigitBuffer;
    int position = 0;
    double integral;
    double fraction = std::modf(v, &integral);
    char* p = buf;

    if (integral != 0) {
        char* q = end;
        while (q > buf && integral != 0) {
            // Dividing by ten leaves the last digit as the fraction, so 12 leaves about 0.2. The
            // 0.03 makes up for a fraction that falls slightly short, which would otherwise be cut
            // to the digit below: (0.2 + 0.03) * 10 is cut to 2.
            double part = std::modf(integral / 10, &integral);
            *--q = char(int((part + 0.03) * 10) + '0');
            ++position;
        }
        while (q < end)
            *p++ = *q++;
    } else if (fraction > 0) {
        double scaled;
        while ((scaled = fraction * 10) < 1) {
            fraction = scaled;
            --position;
        }
    }

    // This is the place of the first digit that is not kept; it is generated as well, because
    // rounding is decided on it. In fixed form n counts from the decimal point, so the integer
    // digits, or the missing leading zeros, shift it.
    char* last = buf + n;
    if (!exponentForm) last += position;
    point = position;
    // The rounding digit lies before the first non-zero digit, so nothing remains: 0.001 with one
    // fraction digit has position -2 and ends here with no digits.
    if (last < buf) {
        buf[0] = 0;
        return 0;
    }
    while (p <= last && p < end) {
        double digit;
        fraction = std::modf(fraction * 10, &digit);
        *p++ = char(int(digit) + '0');
    }
    // The buffer is full before the rounding place is reached, so the digits are cut off without
    // rounding.
    if (last >= end) {
        buf[FloatDigitBuffer - 1] = 0;
        return FloatDigitBuffer - 1;
    }

    p = last;
    *last += 5;
    // Adding 5 to the rounding digit may carry leftwards. With 9.96 kept to one fraction digit,
    // "996" turns into "10" and point rises from 1 to 2. Fixed form then needs one more digit to
    // keep its fraction length, hence the appended '0': "100" with point 2 reads 10.0.
    while (*last > '9') {
        *last = '0';
        if (last > buf) {
            ++*--last;
        } else {
            *last = '1';
            ++point;
            if (!exponentForm) {
                if (p > buf) *p = '0';
                ++p;
            }
        }
    }
    *p = 0;
    return int(p - buf);
}

// A digit of the generated text, or '0' past its end.
char DigitAt(const char* digits, int count, int index) {
    return index < count ? digits[index] : '0';
}

// The precision counts the digits after the point, so one more is generated for the digit in front
// of it.
void ExponentText(std::string& text, double v, int precision, bool upper) {
    char digits[FloatDigitBuffer + 1];
    int point;
    // At least the leading digit: "%.0G" reaches here with a precision of -1, and rounding
    // to no digits at all would print every value as 0.
    const int count = GenerateFloatDigits(v, std::max(precision + 1, 1), true, point, digits);
    text += DigitAt(digits, count, 0);
    if (precision > 0) {
        text += '.';
        for (int i = 1; i <= precision; ++i)
            text += DigitAt(digits, count, i);
    }
    // Both 0 and 0.5 come back with point 0. The value tells them apart: 0 takes exponent 0, and
    // 0.5 takes -1, as in "5.0e-001".
    int exponent = (point == 0) ? (v != 0 ? -1 : 0) : point - 1;
    text += upper ? 'E' : 'e';
    text += exponent < 0 ? '-' : '+';
    if (exponent < 0) exponent = -exponent;
    text += char('0' + (exponent / 100) % 10);
    text += char('0' + (exponent / 10) % 10);
    text += char('0' + exponent % 10);
}

void FixedText(std::string& text, double v, int precision) {
    char digits[FloatDigitBuffer + 1];
    int point;
    const int count = GenerateFloatDigits(v, precision, false, point, digits);
    // The value rounded away entirely, or is 0 with no fraction digits asked for; the zeros have
    // to be written here because the buffer holds none.
    if (count == 0) {
        text += '0';
        if (precision > 0) {
            text += '.';
            text.append(size_t(precision), '0');
        }
        return;
    }
    // The point goes in only when a digit follows it, so precision 0 prints none. Halves round up:
    // "%.0f" with 12.5 gives "13".
    if (point > 0) {
        for (int i = 0; i < count; ++i) {
            if (i == point) text += '.';
            text += digits[i];
        }
        return;
    }
    text += "0.";
    // A negative point counts the zeros between the decimal point and the first digit: 0.05 with
    // two places has point -1 and digit "5", which gives "0.05".
    text.append(size_t(-point), '0');
    text.append(digits, size_t(count));
}

void ConvertFloatText(std::string& text, double v, int precision, char conversion) {
    const bool upper = conversion == 'E' || conversion == 'G';
    switch (conversion) {
    case 'e':
    case 'E':
        ExponentText(text, v, precision, upper);
        break;
    case 'f':
        FixedText(text, v, precision);
        break;
    default: { // g, G
        char digits[FloatDigitBuffer + 1];
        int point;
        // This first pass only finds the exponent after rounding, which can be one higher than
        // before it: 999999.9 at six digits becomes 1000000, with point 7, and so goes to exponent
        // form.
        GenerateFloatDigits(v, precision, true, point, digits);
        // The exponent is point - 1. The precision counts significant digits here, so it is
        // converted for each form: 1234567 at precision 6 has exponent 6, above 5, and prints as
        // "1.23457e+006" with five places.
        if (point - 1 < -4 || point - 1 > precision - 1)
            ExponentText(text, v, precision - 1, upper);
        else
            FixedText(text, v, precision - point);
        break;
    }
    }
}

// Puts the point where a fraction would begin, before any exponent: "3" becomes "3." and "3e+000"
// becomes "3.e+000".
void ForceDecimalPoint(std::string& text) {
    const size_t exponent = text.find_first_of("eE");
    if (exponent == std::string::npos)
        text += '.';
    else
        text.insert(exponent, 1, '.');
}

// Only zeros after a decimal point may go, so "100" stays whole. The exponent is kept:
// "1.20000e+010" becomes "1.2e+010", and "2.00000" loses its point too and becomes "2".
void CropTrailingZeros(std::string& text) {
    const size_t point = text.find('.');
    if (point == std::string::npos) return;
    size_t exponent = text.find_first_of("eE");
    if (exponent == std::string::npos) exponent = text.size();
    size_t cut = exponent;
    while (cut > point + 1 && text[cut - 1] == '0')
        --cut;
    if (cut == point + 1) --cut;
    text.erase(cut, exponent - cut);
}

void FormatFloatField(const EngineOutput& out, double value, char conversion, FieldSpec spec) {
    const bool negative = value < 0;
    // The digit generator takes no negative values. Keeping the sign apart also lets zero padding
    // go between it and the digits: "%08.2f" with -3.14159 gives "-0003.14".
    if (negative) value = -value;
    const char sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
    int precision = spec.precision < 0 ? 6 : spec.precision;
    if (precision == 0 && conversion == 'g') precision = 1;

    std::string text;
    if (std::isnan(value) || std::isinf(value)) {
        // The digit generator never ends on these; they read as the runtime prints them.
        const bool upper = conversion == 'E' || conversion == 'G';
        text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        // Pads these words with spaces, since zeros in front of "inf" would read as part of a
        // number.
        spec.zero = false;
    } else {
        // Precisions past the digit buffer cannot add digits: the generator stops there.
        precision = std::min(precision, FloatDigitBuffer);
        ConvertFloatText(text, value, precision, conversion);
        if (spec.alt && precision == 0) ForceDecimalPoint(text);
        if (conversion == 'g' && !spec.alt) CropTrailingZeros(text);
    }

    const int body = int(text.size()) + (sign ? 1 : 0);
    const int fill = spec.width > body ? spec.width - body : 0;
    if (!spec.left && !spec.zero) out.Repeat(' ', fill);
    if (sign) out.Put(sign);
    if (!spec.left && spec.zero) out.Repeat('0', fill);
    out.Put(text.data(), text.size());
    if (spec.left) out.Repeat(' ', fill);
}

// ---------------------------------------------------------------------------------------
// Text, characters and addresses
// ---------------------------------------------------------------------------------------

void PutPadded(const EngineOutput& out, const char* text, size_t len, const FieldSpec& spec) {
    // Text is padded with spaces even when the "0" flag is set.
    const int fill = spec.width > int(len) ? spec.width - int(len) : 0;
    if (!spec.left) out.Repeat(' ', fill);
    out.Put(text, len);
    if (spec.left) out.Repeat(' ', fill);
}

void FormatText(const EngineOutput& out, const char* text, size_t available,
                const FieldSpec& spec) {
    // The precision is not applied to this marker, so "%.2s" with a null pointer still prints all
    // six characters.
    if (!text) {
        PutPadded(out, "<NULL>", 6, spec);
        return;
    }
    size_t len = 0;
    const size_t limit =
        spec.precision < 0 ? available : std::min(available, size_t(spec.precision));
    // The limit is tested before the byte is read, so a buffer without a terminator can be printed
    // when a precision bounds it. A std::string also ends at its first zero byte.
    while (len < limit && text[len])
        ++len;
    PutPadded(out, text, len, spec);
}

// The caller's pointer must lead to six bytes for the mac form and four for the dotted one. The
// longest results, 17 and 15 characters, fit the buffer.
void FormatAddress(const EngineOutput& out, const u8* bytes, bool mac, bool upper,
                   const FieldSpec& spec) {
    if (!bytes) {
        PutPadded(out, "<NULL>", 6, spec);
        return;
    }
    char text[24];
    int len;
    if (mac) {
        const char* digits = upper ? UpperDigits : LowerDigits;
        len = 0;
        for (int i = 0; i < 6; ++i) {
            if (i) text[len++] = ':';
            text[len++] = digits[bytes[i] >> 4];
            text[len++] = digits[bytes[i] & 15];
        }
    } else {
        len = std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2],
                            bytes[3]);
    }
    PutPadded(out, text, size_t(len), spec);
}

// ---------------------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------------------

const char* ParseFieldSpec(const char* p, FieldSpec& spec, va_list& args) {
    // Starts just past the percent sign and returns the place of the conversion letter, which may
    // be the end of the format. The argument list comes by reference because "*" takes values from
    // it, and the caller must go on after them.
    for (;; ++p) {
        if (*p == '-')
            spec.left = true;
        else if (*p == '+')
            spec.plus = true;
        else if (*p == ' ')
            spec.space = true;
        else if (*p == '#')
            spec.alt = true;
        else if (*p == '0')
            spec.zero = true;
        else
            break;
    }
    if (*p == '*') {
        ++p;
        int width = va_arg(args, int);
        if (width < 0) {
            spec.left = true;
            // A negative width means left alignment with its absolute value; INT32_MIN has no
            // positive counterpart in an int, so the largest one stands in.
            width = (width == INT32_MIN) ? INT32_MAX : -width;
        }
        spec.width = width;
    } else if (*p >= '0' && *p <= '9') {
        spec.width = 0;
        while (*p >= '0' && *p <= '9')
            spec.width = std::min(spec.width * 10 + (*p++ - '0'), 0x3FFFFFFF);
    }
    if (*p == '.') {
        ++p;
        spec.precision = 0;
        if (*p == '*') {
            ++p;
            // A negative precision argument counts as 0 here, not as an absent precision.
            spec.precision = std::max(va_arg(args, int), 0);
        } else {
            while (*p >= '0' && *p <= '9')
                spec.precision = std::min(spec.precision * 10 + (*p++ - '0'), 0x3FFFFFFF);
        }
    }
    // This has to follow the width, because a negative "*" width can still turn left alignment on.
    if (spec.left) spec.zero = false;
    // One qualifier letter is read at most, so a 64-bit integer is written "%Ld"; in "%lld" the
    // second "l" would be taken as the conversion.
    if (*p == 'h' || *p == 'l' || *p == 'L') spec.qualifier = *p++;
    return p;
}

void FormatInteger(const EngineOutput& out, char conversion, const FieldSpec& spec, va_list& args) {
    // Neither "h" nor "l" changes what is read: both take 32 bits. The width must match the
    // argument passed, or the fields after it read the wrong values.
    const bool wide = spec.qualifier == 'L';
    if (conversion == 'd' || conversion == 'i') {
        const s64 value = wide ? va_arg(args, s64) : s64(va_arg(args, s32));
        // Negating in unsigned arithmetic also works for the lowest s64, whose magnitude of 2^63
        // does not fit the signed type.
        const u64 magnitude = value < 0 ? u64(0) - u64(value) : u64(value);
        FormatIntegerField(out, magnitude, value < 0, true, 10, false, spec);
        return;
    }
    const u64 value = wide ? va_arg(args, u64) : u64(va_arg(args, u32));
    const int base = conversion == 'o' ? 8 : conversion == 'u' ? 10 : 16;
    FormatIntegerField(out, value, false, false, base, conversion == 'X', spec);
}

// Copies literal runs as they are and hands each field to the formatter of its conversion, which
// takes its own argument. Arguments are read strictly in format order, so a conversion that takes
// one must read it even when it prints a marker instead.
void PrintfEngineAppend(std::string& dest, const char* fmt, va_list argptr) {
    if (!fmt) return;
    const EngineOutput out(dest);
    va_list args;
    // Reading from a copy leaves the caller's list where it was, and gives the helpers a real
    // va_list object to refer to.
    va_copy(args, argptr);

    const char* p = fmt;
    while (*p) {
        const char* literal = p;
        while (*p && *p != '%')
            ++p;
        out.Put(literal, size_t(p - literal));
        if (!*p) break;

        FieldSpec spec;
        p = ParseFieldSpec(p + 1, spec, args);
        const char conversion = *p;
        if (!conversion) {
            // A format that ends inside a field prints the percent sign alone.
            out.Put('%');
            break;
        }
        ++p;
        switch (conversion) {
        case 'c': {
            const char c = char(va_arg(args, int));
            // Goes past FormatText, which would stop at a zero byte; here a zero character is
            // written like any other.
            PutPadded(out, &c, 1, spec);
            break;
        }
        case 's':
            if (spec.qualifier == 'h') {
                const std::string* text = va_arg(args, const std::string*);
                FormatText(out, text ? text->c_str() : nullptr, text ? text->size() : 0, spec);
            } else {
                FormatText(out, va_arg(args, const char*), size_t(-1), spec);
            }
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            FormatInteger(out, conversion, spec, args);
            break;
        case 'p': {
            FieldSpec pointer = spec;
            // Without a width, addresses are filled with zeros to 8 digits. This is a minimum, so
            // longer ones print in full: 0x1234 gives "00001234".
            if (pointer.width < 0) {
                pointer.width = 8;
                pointer.zero = true;
            }
            FormatIntegerField(out, uptr(va_arg(args, const void*)), false, false, 16, false,
                               pointer);
            break;
        }
        case 'n':
            // Counts everything in the destination, including text that was there before an
            // append.
            if (int* target = va_arg(args, int*)) *target = int(out.Length());
            break;
        case 'a':
        case 'A':
            FormatAddress(out, va_arg(args, const u8*), spec.qualifier == 'l', conversion == 'A',
                          spec);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            FormatFloatField(out, va_arg(args, double), conversion, spec);
            break;
        case '%':
            out.Put('%');
            break;
        default:
            // An unknown letter is echoed after a percent sign and takes no argument; its flags
            // and width are dropped.
            out.Put('%');
            out.Put(conversion);
            break;
        }
    }
    va_end(args);
}

} // namespace

void StdStringAppendFormatV(std::string& dest, const char* fmt, va_list argptr) {
    PrintfEngineAppend(dest, fmt, argptr);
}

void StdStringAppendFormat(std::string& dest, const char* fmt, ...) {
    va_list list;
    va_start(list, fmt);
    PrintfEngineAppend(dest, fmt, list);
    va_end(list);
}

void StdStringFormatV(std::string& dest, const char* fmt, va_list argptr) {
    // Clearing comes first, so no argument may point into dest: its old text is gone before the
    // fields are read.
    dest.clear();
    dest.reserve(96);
    PrintfEngineAppend(dest, fmt, argptr);
}

void StdStringFormat(std::string& dest, const char* fmt, ...) {
    va_list list;
    va_start(list, fmt);
    StdStringFormatV(dest, fmt, list);
    va_end(list);
}
