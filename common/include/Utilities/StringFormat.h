#pragma once

// Text formatting: the fast formatters over per-thread pooled scratch buffers, the
// system's own printf engine for narrow standard-library strings, the conversions between
// wide strings and UTF-8, and the translation lookups.
//
// Wide format texts are the system's own: in them "%s" is a wide string and "%S" or "%hs"
// a narrow one, "%c" a wide character and "%C" or "%hc" a narrow one (the runtime
// library's wide printf reads "%s" as narrow, so wide formatting never goes through it).
// Narrow format texts follow the runtime library's printf ("%s" narrow, "%ls" wide).
//
// Never pass a wxString itself through "..."; pass wxString::wc_str() to wide formats and
// a UTF-8 buffer (ToUTF8) to narrow ones. Never pass stored text (a path, a name, a message)
// as the format: write it through "%s".

#include "Dependencies.h"
#include "ScopedAlloc.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include <wx/buffer.h>
#include <wx/string.h>

class wxFile;

#define ORLIX_PRINTF_NARROW(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

// -------------------------------------------------------------------------------------
// The per-thread pool of scratch buffers.
// -------------------------------------------------------------------------------------

// True from the creation of the pool's thread-local key until program exit begins; while
// false every formatter allocates its own buffer.
extern bool tlsFormatBuffersAvailable;

typedef ScopedAlignedAlloc<char, 16> FormatBuffer;

class FastFormatBuffers {
    DeclareNoncopyableObject(FastFormatBuffers);

public:
    static const int BufferCount = 6;
    static const int MaxLent = 5;
    // Sizes are counted in wide characters (wchar_t is 4 bytes here): a pool buffer starts
    // with room for 256 of them, a buffer of a formatter's own for 1024.
    static const size_t InitialBytes = 256 * sizeof(wxChar);
    static const size_t OwnedBytes = 1024 * sizeof(wxChar);

    FormatBuffer Buffers[BufferCount];
    u32 InUse = 0; // buffers lent, 0 to MaxLent

    FastFormatBuffers();
    virtual ~FastFormatBuffers() = default;

    // The calling thread's pool (created on the thread's first use); only while
    // tlsFormatBuffersAvailable.
    static FastFormatBuffers& ForThisThread();
};

// The next pool buffer of this thread (owned = false) or, with five lent or the pool
// unusable, a new buffer of OwnedBytes (owned = true, the caller deletes it). Throws
// Exception::OutOfMemory ("ScopedAlignedAlloc") when that allocation fails.
FormatBuffer* GetFastFormatBuffer(bool& owned);
// Gives a buffer back: deletes an owned one, returns a lent one to this thread's pool.
void ReleaseFastFormatBuffer(FormatBuffer* buffer, bool owned);

// -------------------------------------------------------------------------------------
// Fast formatters. Scope objects: create and destroy them on one thread, in reverse order.
// -------------------------------------------------------------------------------------
class FastFormatWide {
    DeclareNoncopyableObject(FastFormatWide);

protected:
    FormatBuffer* m_buffer;
    bool m_owned;
    s32 m_length; // wide characters of text so far (always followed by a 0 character)

public:
    // Texts stop growing at this many wide characters and are truncated instead.
    static const size_t MaxChars = 512 * 1024;

    FastFormatWide();
    virtual ~FastFormatWide();

    FastFormatWide& Write(const wxChar* fmt, ...);
    FastFormatWide& WriteV(const wxChar* fmt, va_list argptr);
    // Formats a narrow (runtime printf) format and appends the text read as UTF-8.
    FastFormatWide& WriteNarrow(const char* fmt, ...) ORLIX_PRINTF_NARROW(2, 3);
    FastFormatWide& WriteNarrowV(const char* fmt, va_list argptr);

    void Clear();
    bool IsEmpty() const;
    FastFormatWide& ToUpper();

    const wxChar* c_str() const { return GetResult(); }
    const wxChar* GetResult() const;
    s32 Length() const { return m_length; }

    wxString ToString() const;     // exactly Length() characters
    wxString CopyToString() const; // the 0-terminated text
    wxString ConcatText(const wxChar* text) const;
    wxString ConcatString(const wxString& text) const;

    operator wxString() const { return ToString(); }

protected:
    wxChar* Chars() const;
    size_t CapacityChars() const;
    void AppendUtf8(const char* text, size_t bytes);
};

// A given text followed by the formatter's text.
wxString ConcatWithFormatted(const wxString& text, const FastFormatWide& formatted);

class FastFormatNarrow {
    DeclareNoncopyableObject(FastFormatNarrow);

protected:
    FormatBuffer* m_buffer;
    bool m_owned;

public:
    // Texts stop growing at this size (in bytes) and are truncated instead.
    static const size_t MaxBufferBytes = 512 * 1024;

    FastFormatNarrow();
    virtual ~FastFormatNarrow();

    FastFormatNarrow& Write(const char* fmt, ...) ORLIX_PRINTF_NARROW(2, 3);
    FastFormatNarrow& WriteV(const char* fmt, va_list argptr);

    void Clear();
    bool IsEmpty() const;
    const char* c_str() const { return GetResult(); }
    const char* GetResult() const;
    size_t Length() const;
    operator const char*() const { return GetResult(); }
};

// Formats a narrow format and writes the bytes (no terminator) to an open file.
void WriteFormattedToStream(wxFile& file, const char* fmt, ...) ORLIX_PRINTF_NARROW(2, 3);

// The system's wide printf: formats into dest (room characters, terminator included).
// Returns the count written without the terminator, or -1 when the text did not fit (the
// fitting part is written and terminated, as the runtime library's wide printf does).
// Supports flags, width, precision, "*", positional arguments ("%1$s"), the length
// qualifiers hh, h, l, ll, L, q, j, z, t, I64, I32 and the conversions d i u o x X c C s S
// p n e E f F g G a A %; anything else is written as it stands.
int FormatWideV(wxChar* dest, size_t room, const wxChar* fmt, va_list argptr);

// -------------------------------------------------------------------------------------
// The system's own printf engine over narrow standard-library strings. Integers are 32
// bits unless qualified with "L" (64 bits); "%hs" takes a std::string pointer; "%a" prints
// an address of four bytes (dotted decimal) or, with "l", six bytes (hex pairs).
// Throws std::length_error ("string too long") when the string would pass its max size.
// -------------------------------------------------------------------------------------
void StdStringAppendFormat(std::string& dest, const char* fmt, ...);
void StdStringAppendFormatV(std::string& dest, const char* fmt, va_list argptr);
void StdStringFormat(std::string& dest, const char* fmt, ...);
void StdStringFormatV(std::string& dest, const char* fmt, va_list argptr);

// -------------------------------------------------------------------------------------
// Conversions.
// -------------------------------------------------------------------------------------

// A wide string from 0-terminated UTF-8 bytes (null gives an empty string). Malformed
// bytes are kept, each as the character of its value.
wxString FromUTF8(const char* utf8);
wxString FromAsciiCString(const char* ascii);
// Decodes bytes of UTF-8 into dest (room for at least `bytes` characters); returns the
// count of characters. A malformed byte stands for itself (the character of its value).
size_t DecodeUtf8(const char* utf8, size_t bytes, wxChar* dest);
// UTF-8 bytes of a wide string; the buffer frees itself.
wxCharBuffer ToUTF8(const wxString& text);

// -------------------------------------------------------------------------------------
// Translations through the toolkit's current locale.
// -------------------------------------------------------------------------------------

// The current locale's translation of a text, or the text itself (also when no locale is
// set). The result lives as long as the text or the locale's catalogue.
const wxChar* LookupTranslation(const wxChar* text);
// The translation as a new string; empty when the text is null or nothing is found.
wxString TranslateOrEmpty(const wxChar* text);
// A long text looked up by key ("!Notice:VirtualMemoryMap"): its translation when the
// current language is known and not English, else the English text (never the key).
wxString TranslateText(const wxChar* key, const wxChar* englishText);
