// The system's wide printf. The system's wide format texts are written for a runtime whose
// wide printf reads "%s" as a wide string; the runtime library here reads it as narrow, so
// every wide format goes through this routine instead of vswprintf.
//
// Strings and characters are written here; numbers are converted by the runtime's narrow
// snprintf from a rebuilt narrow conversion, so they read exactly as narrow text does.

#include "Utilities/StringFormat.h"

#include <cwchar>
#include <vector>

#include "TextInternal.h"

// ClassOf fetches arguments of l, z and t length as a 4-byte int. With wider types, every argument
// after such a one would be read from the wrong place.
static_assert(sizeof(long) == 4 && sizeof(size_t) == 4 && sizeof(ptrdiff_t) == 4,
              "argument classes assume the i386 ABI");

namespace {

// Names what va_arg must take from the list, not how the value is printed: char and short
// arguments arrive promoted to int and so share Arg_Int.
enum ArgClass : u8 { Arg_None, Arg_Int, Arg_Int64, Arg_Double, Arg_LongDouble, Arg_Pointer };

// Carries no tag. A reader must use the member that matches the class the value was fetched with,
// which ClassOf yields again from the same spec.
union ArgValue {
    s32 i;
    s64 ll;
    double d;
    long double ld;
    const void* p;
};

enum Length : u8 { Len_None, Len_hh, Len_h, Len_l, Len_ll, Len_L, Len_j, Len_z, Len_t };

// One parsed conversion. Width and precision come either from the format text or from an argument;
// in the second case the number here stays -1 and WriteConversion fetches the real one.
struct ConversionSpec {
    const wxChar* start = nullptr; // the '%'
    const wxChar* end = nullptr;   // one past the conversion character
    bool left = false, plus = false, space = false, alt = false, zero = false, group = false;
    int width = -1;     // -1: none
    int precision = -1; // -1: none
    int widthArg = 0;   // 1-based argument index of a '*' width, 0: none
    int precisionArg = 0;
    int valueArg = 0; // 1-based argument index of the value, 0: the conversion takes none
    Length length = Len_None;
    wxChar conversion = 0;
    bool valid = false;
};

// Argument indexes start at 1, so the arrays sized by this have one more element and element 0
// stays unused.
const int MaxPositionalArgs = 64;

// Consumes all digits but stops accumulating once the value has nine, so the largest result is
// 999999999 and the int cannot overflow.
int ReadNumber(const wxChar*& p) {
    int value = 0;
    while (*p >= L'0' && *p <= L'9') {
        if (value < 100000000) value = value * 10 + (*p - L'0');
        ++p;
    }
    return value;
}

// "n$" at p: the argument index (1-based), or 0 when p does not start one.
int ReadPosition(const wxChar*& p) {
    // Reads through a copy so that a plain width is left for the caller: in "12d" no '$' follows
    // and p does not move, while "12$d" moves p on to the 'd'.
    const wxChar* q = p;
    // A leading 0 is refused because it is the zero-padding flag, not an index.
    if (*q < L'1' || *q > L'9') return 0;
    const int n = ReadNumber(q);
    if (*q != L'$') return 0;
    p = q + 1;
    return n;
}

ArgClass ClassOf(const ConversionSpec& spec) {
    switch (spec.conversion) {
    case L'd':
    case L'i':
    case L'u':
    case L'o':
    case L'x':
    case L'X':
        // The l, z and t lengths fall to Arg_Int, which the size assertion above makes correct.
        return (spec.length == Len_ll || spec.length == Len_L || spec.length == Len_j) ? Arg_Int64
                                                                                       : Arg_Int;
    case L'c':
    case L'C':
        return Arg_Int;
    case L'e':
    case L'E':
    case L'f':
    case L'F':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
        return spec.length == Len_L ? Arg_LongDouble : Arg_Double;
    case L's':
    case L'S':
    case L'p':
    case L'n':
        return Arg_Pointer;
    default:
        return Arg_None;
    }
}

// Parses one conversion after '%'. nextArg numbers the arguments taken in order.
ConversionSpec ParseSpec(const wxChar* percent, int& nextArg) {
    ConversionSpec spec;
    spec.start = percent;
    const wxChar* p = percent + 1;
    // Must come before the flags, since the digits of an argument index could otherwise be taken
    // for a width.
    const int position = ReadPosition(p);

    // Flags may come in any order and may repeat.
    for (;; ++p) {
        if (*p == L'-')
            spec.left = true;
        else if (*p == L'+')
            spec.plus = true;
        else if (*p == L' ')
            spec.space = true;
        else if (*p == L'#')
            spec.alt = true;
        else if (*p == L'0')
            spec.zero = true;
        else if (*p == L'\'')
            spec.group = true;
        else
            break;
    }
    if (*p == L'*') {
        ++p;
        spec.widthArg = ReadPosition(p);
        // Arguments are numbered in the order C takes them, width, then precision, then value:
        // "%*.*f" gives 1, 2 and 3.
        if (!spec.widthArg) spec.widthArg = ++nextArg;
    } else if (*p >= L'1' && *p <= L'9') {
        spec.width = ReadNumber(p);
    }
    if (*p == L'.') {
        ++p;
        if (*p == L'*') {
            ++p;
            spec.precisionArg = ReadPosition(p);
            if (!spec.precisionArg) spec.precisionArg = ++nextArg;
        } else {
            // A '.' without digits reads as precision 0, which differs from -1, no precision.
            spec.precision = ReadNumber(p);
        }
    }
    switch (*p) {
    case L'h':
        ++p;
        spec.length = (*p == L'h') ? (++p, Len_hh) : Len_h;
        break;
    case L'l':
        ++p;
        spec.length = (*p == L'l') ? (++p, Len_ll) : Len_l;
        break;
    case L'w':
        ++p;
        spec.length = Len_l;
        break;
    case L'L':
    case L'q':
        ++p;
        spec.length = Len_L;
        break;
    case L'j':
        ++p;
        spec.length = Len_j;
        break;
    case L'z':
        ++p;
        spec.length = Len_z;
        break;
    case L't':
        ++p;
        spec.length = Len_t;
        break;
    case L'I':
        if (p[1] == L'6' && p[2] == L'4') {
            p += 3;
            spec.length = Len_ll;
        } else if (p[1] == L'3' && p[2] == L'2') {
            p += 3;
            spec.length = Len_l;
        } else {
            ++p;
            spec.length = Len_z;
        }
        break;
    default:
        break;
    }
    spec.conversion = *p;
    // At the end of the format, end stays on the terminator so that the loops over the format do
    // not run past it. Such a spec is invalid, and a lone '%' at the end is written as it stands.
    spec.end = *p ? p + 1 : p;
    spec.valid = *p && (spec.conversion == L'%' || ClassOf(spec) != Arg_None);
    // "%%" takes no argument, so it must not advance the numbering.
    if (spec.valid && spec.conversion != L'%') spec.valueArg = position ? position : ++nextArg;
    return spec;
}

// Where the argument values come from: in order from the list, or from a table filled in
// advance when the format numbers its arguments.
class ArgSource {
public:
    // Keeps a reference, so the list must outlive this object and advances as values are taken.
    ArgSource(va_list& list) : m_list(list) {}

    // A va_list can be read only forwards, so numbered arguments are all fetched first, from 1 to
    // the highest. An index that no conversion mentions is assumed to be an int, because something
    // must be skipped to reach the next one.
    void Prefetch(const ArgClass* classes, int count) {
        for (int i = 1; i <= count; ++i)
            m_table[i] = Fetch(classes[i] == Arg_None ? Arg_Int : classes[i]);
        m_positional = true;
    }

    // Without a table the index is ignored and the next value is taken, so calls must follow the
    // order in which ParseSpec numbered the arguments. With a table, an index above the limit
    // yields a zero value.
    ArgValue Take(int index, ArgClass cls) {
        if (m_positional)
            return (index >= 1 && index <= MaxPositionalArgs) ? m_table[index] : ArgValue{};
        return Fetch(cls);
    }

private:
    ArgValue Fetch(ArgClass cls) {
        ArgValue v{};
        switch (cls) {
        case Arg_Int64:
            v.ll = va_arg(m_list, long long);
            break;
        case Arg_Double:
            v.d = va_arg(m_list, double);
            break;
        case Arg_LongDouble:
            v.ld = va_arg(m_list, long double);
            break;
        case Arg_Pointer:
            v.p = va_arg(m_list, const void*);
            break;
        default:
            v.i = va_arg(m_list, int);
            break;
        }
        return v;
    }

    va_list& m_list;
    bool m_positional = false;
    ArgValue m_table[MaxPositionalArgs + 1];
};

// Counts every character but stores only those that fit, always leaving room for the terminator.
// The count can therefore pass the room, which is how Finish learns that the text was cut.
class WideOutput {
public:
    WideOutput(wxChar* dest, size_t room) : m_dest(dest), m_room(room) {}

    // True only when the terminator no longer fits: with room 8, seven characters are still
    // complete and the eighth makes the output full.
    bool Full() const { return m_count + 1 > m_room; }
    size_t Count() const { return m_count; }
    size_t Remaining() const { return m_count < m_room ? m_room - m_count : 0; }

    void Put(wxChar c) {
        if (m_count + 1 < m_room) m_dest[m_count] = c;
        ++m_count;
    }
    void Put(const wxChar* text, size_t len) {
        // Stores the part that fits before the last place, which is kept for the terminator; the
        // count still grows by the full length.
        const size_t fits = m_count + 1 < m_room ? std::min(len, m_room - 1 - m_count) : 0;
        std::wmemcpy(m_dest + m_count, text, fits);
        m_count += len;
    }
    void PutAscii(const char* text, size_t len) {
        for (size_t i = 0; i < len; ++i)
            Put(wxChar(u8(text[i])));
    }
    void Pad(size_t count) {
        for (size_t i = 0; i < count; ++i)
            Put(L' ');
    }

    // -1 when the text and its terminator did not fit (the fitting part is terminated).
    int Finish() {
        // With no room at all not even a terminator can be written, so this is tested before dest
        // is touched.
        if (m_room == 0) return -1;
        if (m_count + 1 > m_room) {
            m_dest[m_room - 1] = 0;
            return -1;
        }
        m_dest[m_count] = 0;
        return int(m_count);
    }

private:
    wxChar* m_dest;
    size_t m_room;
    size_t m_count = 0;
};

// Narrow (UTF-8) text; bytes past the precision are never read, so fixed-size fields
// need no terminator.
void WriteNarrowString(WideOutput& out, const ConversionSpec& spec, const char* text, int width,
                       size_t maxChars) {
    size_t bytes = 0;
    // The precision limits the bytes looked at, and its test comes first so that the byte just
    // past the limit is not read.
    while (bytes < maxChars && text[bytes])
        ++bytes;
    const u8* p = reinterpret_cast<const u8*>(text);
    const u8* const end = p + bytes;
    size_t len = 0;
    // Decodes once only to count characters, because right-aligned padding has to be written
    // before the text and its length is in characters, not bytes.
    for (const u8* q = p; q < end && len < maxChars; ++len)
        TextInternal::NextUtf8Char(q, end);
    const size_t pad = (width > 0 && size_t(width) > len) ? size_t(width) - len : 0;
    if (!spec.left) out.Pad(pad);
    for (size_t i = 0; i < len; ++i)
        out.Put(wxChar(TextInternal::NextUtf8Char(p, end)));
    if (spec.left) out.Pad(pad);
}

// Narrow text goes to WriteNarrowString, which does its own padding; wide text and the null text
// share the padding below.
void WriteString(WideOutput& out, const ConversionSpec& spec, const void* arg, bool narrow,
                 int width, int precision) {
    const size_t maxChars = precision < 0 ? size_t(-1) : size_t(precision);
    static const wxChar nullText[] = L"(null)";
    const wxChar* wide = nullptr;
    size_t len = 0;

    if (!arg) {
        wide = nullText;
        len = (precision >= 0 && precision < 6) ? 0 : 6; // as the runtime prints a null
    } else if (narrow) {
        WriteNarrowString(out, spec, static_cast<const char*>(arg), width, maxChars);
        return;
    } else {
        wide = static_cast<const wxChar*>(arg);
        // The limit is tested before the character is read, so a wide field of exactly the
        // precision's length needs no terminator.
        while (len < maxChars && wide[len])
            ++len;
    }
    const size_t pad = (width > 0 && size_t(width) > len) ? size_t(width) - len : 0;
    if (!spec.left) out.Pad(pad);
    out.Put(wide, len);
    if (spec.left) out.Pad(pad);
}

void WriteChar(WideOutput& out, const ConversionSpec& spec, s32 value, bool narrow, int width) {
    // A narrow character is one byte: the character of its value.
    const wxChar c = narrow ? wxChar(u8(value)) : wxChar(value);
    // The character takes one place of the width. A zero character is written and counted like any
    // other.
    const size_t pad = (width > 1) ? size_t(width) - 1 : 0;
    if (!spec.left) out.Pad(pad);
    out.Put(c);
    if (spec.left) out.Pad(pad);
}

// Integers written directly, by the runtime's rules: a precision drops "0" padding, a zero
// value with precision 0 has no digits, "#" adds 0x/0X to non-zero hex and makes octal
// start with 0; "h" and "hh" cut the value to 16 and 8 bits.
void WriteInteger(WideOutput& out, const ConversionSpec& spec, const ArgValue& value, int width,
                  int precision) {
    const wxChar conv = spec.conversion;
    const bool isSigned = conv == L'd' || conv == L'i';
    const bool wide = ClassOf(spec) == Arg_Int64;
    u64 magnitude;
    bool negative = false;
    if (isSigned) {
        s64 v = wide ? value.ll : s64(value.i);
        // The argument arrived as an int, so h and hh cut it back: 65535 with "%hd" becomes -1.
        if (spec.length == Len_h) v = s16(v);
        if (spec.length == Len_hh) v = s8(v);
        negative = v < 0;
        // Negating in unsigned arithmetic also gives the right magnitude for the most negative
        // value, which has no positive signed counterpart.
        magnitude = negative ? u64(0) - u64(v) : u64(v);
    } else {
        magnitude = wide ? u64(value.ll) : u64(u32(value.i));
        if (spec.length == Len_h) magnitude = u16(magnitude);
        if (spec.length == Len_hh) magnitude = u8(magnitude);
    }

    const unsigned base = (conv == L'o') ? 8 : (conv == L'x' || conv == L'X') ? 16 : 10;
    const char* digitSet = (conv == L'X') ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits are collected from the lowest up and written in reverse. The longest case, 64 bits in
    // octal, needs 22 places.
    wxChar digits[24];
    int count = 0;
    for (u64 m = magnitude; m != 0; m /= base)
        digits[count++] = wxChar(digitSet[m % base]);
    if (count == 0 && precision != 0) digits[count++] = L'0';

    int zeros = precision > count ? precision - count : 0;
    // Adds one 0 only if the digits or the precision do not already begin with one: 8 gives "010",
    // and 0 with precision 0 gives "0" rather than nothing.
    if (spec.alt && base == 8 && zeros == 0 && (count == 0 || digits[count - 1] != L'0')) zeros = 1;
    const wxChar* prefix =
        (spec.alt && base == 16 && magnitude != 0) ? (conv == L'X' ? L"0X" : L"0x") : L"";
    const int prefixLen = int(std::wcslen(prefix));
    // A minus wins over the plus flag, and plus over space; unsigned conversions take no sign.
    const wxChar sign = !isSigned ? 0 : negative ? L'-' : spec.plus ? L'+' : spec.space ? L' ' : 0;

    const int body = (sign ? 1 : 0) + prefixLen + zeros + count;
    const int fill = width > body ? width - body : 0;
    // Zero padding goes after the sign and prefix, space padding before them: "%#06x" of 255 has a
    // body of 4 and a fill of 2, and reads 0x00ff.
    const bool zeroPad = spec.zero && !spec.left && precision < 0;
    if (!spec.left && !zeroPad) out.Pad(size_t(fill));
    if (sign) out.Put(sign);
    out.Put(prefix, size_t(prefixLen));
    for (int i = zeroPad ? fill : 0; i > 0; --i)
        out.Put(L'0');
    for (int i = zeros; i > 0; --i)
        out.Put(L'0');
    while (count > 0)
        out.Put(digits[--count]);
    if (spec.left) out.Pad(size_t(fill));
}

// Other numbers through the runtime's narrow snprintf with the same flags, width and
// precision, so that they read exactly as narrow text does.
void WriteNumber(WideOutput& out, const ConversionSpec& spec, const ArgValue& value, int width,
                 int precision) {
    // Just large enough for the longest conversion: '%', 6 flags, 10 digits of width, '.' with 10
    // digits of precision, 2 length letters, the conversion and the terminator make 32.
    char format[32];
    char* f = format;
    *f++ = '%';
    if (spec.left) *f++ = '-';
    if (spec.plus) *f++ = '+';
    if (spec.space) *f++ = ' ';
    if (spec.alt) *f++ = '#';
    if (spec.zero) *f++ = '0';
    if (spec.group) *f++ = '\'';
    // Width and precision are already resolved numbers here, so the rebuilt format has no '*' and
    // snprintf takes just the one value.
    if (width >= 0) f += std::snprintf(f, 12, "%d", width);
    if (precision >= 0) f += std::snprintf(f, 13, ".%d", precision);

    const ArgClass cls = ClassOf(spec);
    switch (spec.length) {
    case Len_hh:
        *f++ = 'h';
        *f++ = 'h';
        break;
    case Len_h:
        *f++ = 'h';
        break;
    // The narrow runtime defines L for floating-point conversions; for an integer fetched as 64
    // bits it is rewritten as ll.
    case Len_L:
        *f++ = (cls == Arg_LongDouble) ? 'L' : 'l';
        if (cls == Arg_Int64) *f++ = 'l';
        break;
    case Len_ll:
    case Len_j:
        *f++ = 'l';
        *f++ = 'l';
        break;
    // The l, z and t lengths add no letter, since their values were fetched as a plain int.
    default:
        break;
    }
    *f++ = char(spec.conversion == L'F' ? 'F' : spec.conversion);
    *f = 0;

    char local[128];
    std::vector<char> large;
    char* text = local;
    // Passes the union member of the class the value was fetched with. It is a lambda because the
    // same call may be needed twice, with the second buffer.
    auto format_into = [&](char* dest, size_t size) -> int {
        switch (cls) {
        case Arg_Int64:
            return std::snprintf(dest, size, format, value.ll);
        case Arg_Double:
            return std::snprintf(dest, size, format, value.d);
        case Arg_LongDouble:
            return std::snprintf(dest, size, format, value.ld);
        case Arg_Pointer:
            return std::snprintf(dest, size, format, value.p);
        default:
            return std::snprintf(dest, size, format, value.i);
        }
    };
    int len = format_into(local, sizeof(local));
    if (len < 0) return;
    // snprintf returns the full length even when it cuts the text, so the second pass has the
    // exact size, plus one for the terminator. A length of 128 already needs it, as local holds
    // 127 characters.
    if (size_t(len) >= sizeof(local)) {
        large.resize(size_t(len) + 1);
        text = large.data();
        len = format_into(text, large.size());
        if (len < 0) return;
    }
    out.PutAscii(text, size_t(len));
}

// Stores the number of characters put out so far through the pointer argument, in the integer type
// the length names. The pointer must refer to an object of that type; null is ignored.
void StoreCount(const ConversionSpec& spec, const void* target, size_t count) {
    if (!target) return;
    void* dest = const_cast<void*>(target);
    switch (spec.length) {
    case Len_hh:
        *static_cast<signed char*>(dest) = static_cast<signed char>(count);
        break;
    case Len_h:
        *static_cast<short*>(dest) = static_cast<short>(count);
        break;
    case Len_ll:
    case Len_L:
    case Len_j:
        *static_cast<long long*>(dest) = static_cast<long long>(count);
        break;
    default:
        *static_cast<int*>(dest) = static_cast<int>(count);
        break;
    }
}

// Which strings and characters are narrow: "%S", "%C", "%hs" and "%hc" (and never those
// with "l" or "w").
bool IsNarrowText(const ConversionSpec& spec) {
    // The length decides before the letter: "%hs" is narrow and "%ls" wide, but "%lS" is wide too,
    // although a bare "%S" is narrow.
    if (spec.length == Len_h || spec.length == Len_hh) return true;
    if (spec.length == Len_l) return false;
    return spec.conversion == L'S' || spec.conversion == L'C';
}

// Fetches width, precision and value in that order, as ParseSpec numbered them; another order
// would mix up the arguments of a format without positions.
void WriteConversion(WideOutput& out, const ConversionSpec& spec, ArgSource& args) {
    int width = spec.width;
    int precision = spec.precision;
    ConversionSpec adjusted = spec;
    if (spec.widthArg) {
        width = args.Take(spec.widthArg, Arg_Int).i;
        if (width < 0) {
            // A negative '*' width means left alignment with its absolute value: -8 pads on the
            // right to 8. The flag is set in a copy because spec is constant.
            adjusted.left = true;
            // INT32_MIN has no positive counterpart in an int, so the largest width stands in for
            // it.
            width = (width == INT32_MIN) ? INT32_MAX : -width;
        }
    }
    if (spec.precisionArg) {
        precision = args.Take(spec.precisionArg, Arg_Int).i;
        // A negative '*' precision counts as none given, which is not the same as precision 0.
        if (precision < 0) precision = -1;
    }
    if (spec.conversion == L'%') {
        out.Put(L'%');
        return;
    }
    const ArgClass cls = ClassOf(spec);
    const ArgValue value = args.Take(spec.valueArg, cls);

    // A field wider than what is left cannot fit: the caller grows the buffer instead of
    // this formatting a field of any size.
    if ((width > 0 && size_t(width) >= out.Remaining()) ||
        (precision > 0 && size_t(precision) >= out.Remaining() && spec.conversion != L's' &&
         spec.conversion != L'S')) {
        // Counts past the end on purpose, so that Full stops the main loop and Finish returns -1.
        // A string's precision is exempt from the test above because it only shortens the text.
        out.Pad(out.Remaining() + 1);
        return;
    }
    switch (spec.conversion) {
    case L's':
    case L'S':
        WriteString(out, adjusted, value.p, IsNarrowText(spec), width, precision);
        break;
    case L'c':
    case L'C':
        WriteChar(out, adjusted, value.i, IsNarrowText(spec), width);
        break;
    case L'n':
        StoreCount(spec, value.p, out.Count());
        break;
    case L'd':
    case L'i':
    case L'u':
    case L'o':
    case L'x':
    case L'X':
        // Digit grouping follows the locale, which only the runtime's formatter knows.
        if (spec.group)
            WriteNumber(out, adjusted, value, width, precision);
        else
            WriteInteger(out, adjusted, value, width, precision);
        break;
    default:
        WriteNumber(out, adjusted, value, width, precision);
        break;
    }
}

// Fills the argument table of a format that numbers its arguments.
void PrefetchPositional(const wxChar* fmt, ArgSource& args) {
    // Starts out as Arg_None, which Prefetch turns into an int for indexes that stay unmentioned.
    ArgClass classes[MaxPositionalArgs + 1] = {};
    int highest = 0;
    int next = 0;
    for (const wxChar* p = fmt; *p; ++p) {
        if (*p != L'%') continue;
        const ConversionSpec spec = ParseSpec(p, next);
        // Ignores index 0, meaning no argument, and indexes beyond the table. If conversions share
        // an argument, the class of the last one is kept, so they must agree on it.
        auto note = [&](int index, ArgClass cls) {
            if (index >= 1 && index <= MaxPositionalArgs) {
                classes[index] = cls;
                highest = std::max(highest, index);
            }
        };
        if (spec.valid) {
            note(spec.widthArg, Arg_Int);
            note(spec.precisionArg, Arg_Int);
            if (spec.valueArg) note(spec.valueArg, ClassOf(spec));
        }
        // Steps to the last character of the conversion, as the loop's increment moves past it.
        p = spec.end - 1;
    }
    args.Prefetch(classes, highest);
}

// One numbered value is enough to make the whole format use the table. "%%" is skipped as a pair
// so that its second '%' does not start a conversion.
bool UsesPositions(const wxChar* fmt) {
    for (const wxChar* p = fmt; *p; ++p) {
        if (*p != L'%') continue;
        const wxChar* q = p + 1;
        if (*q == L'%') {
            p = q;
            continue;
        }
        if (ReadPosition(q)) return true;
    }
    return false;
}

} // namespace

// Returns the number of characters without the terminator, or -1 when the text did not fit in
// room, in which case the part that fits is terminated unless room is 0. A null format gives an
// empty text.
int FormatWideV(wxChar* dest, size_t room, const wxChar* fmt, va_list argptr) {
    WideOutput out(dest, room);
    if (!fmt) return out.Finish();

    va_list list;
    // Reads from a copy, so the caller's list does not advance and can be used again for another
    // attempt with a larger buffer.
    va_copy(list, argptr);
    ArgSource args(list);
    // Has to run before the first conversion is written, while the copied list still stands at its
    // first argument.
    if (UsesPositions(fmt)) PrefetchPositional(fmt, args);

    int next = 0;
    // Stops as soon as the output is full, since the result is then -1 whatever follows. The
    // numbering in next restarts at 0 as in the prefetch, so both passes give each conversion the
    // same index.
    for (const wxChar* p = fmt; *p && !out.Full();) {
        if (*p != L'%') {
            out.Put(*p++);
            continue;
        }
        const ConversionSpec spec = ParseSpec(p, next);
        if (spec.valid)
            WriteConversion(out, spec, args);
        else
            out.Put(spec.start, size_t(spec.end - spec.start)); // not a conversion: as written
        p = spec.end;
    }
    va_end(list);
    return out.Finish();
}
