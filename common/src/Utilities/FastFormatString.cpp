// The fast formatters over per-thread pooled scratch buffers, the UTF-8 conversions and
// the translation lookups.
//
// Buffer sizes are counted in wide characters for the wide formatter (wchar_t is 4 bytes
// here); the narrow formatter uses the same buffers as bytes.

#include "Utilities/StringFormat.h"

#include <cwctype>

#include <wx/file.h>
#include <wx/intl.h>
#include <wx/strconv.h>

#include "Utilities/Exceptions.h"
#include "Utilities/TlsVariable.h"

#include "TextInternal.h"

bool tlsFormatBuffersAvailable = false;

FastFormatBuffers::FastFormatBuffers() {
    for (auto& buffer : Buffers)
        buffer.Alloc(InitialBytes);
}

namespace {

// The pool's thread-local variable: usable from the creation of its key until program
// exit begins (static destruction), when every formatter falls back to its own buffer.
class FormatBuffersTls : public Threading::BaseTlsVariable<FastFormatBuffers> {
public:
    FormatBuffersTls() { tlsFormatBuffersAvailable = IsAvailable(); }
    ~FormatBuffersTls() override {
        tlsFormatBuffersAvailable = false;
        Dispose();
    }
};

FormatBuffersTls s_formatBuffers;

} // namespace

FastFormatBuffers& FastFormatBuffers::ForThisThread() {
    return *s_formatBuffers.GetPtr();
}

FormatBuffer* GetFastFormatBuffer(bool& owned) {
    if (tlsFormatBuffersAvailable) {
        FastFormatBuffers* pool = s_formatBuffers.GetPtr();
        if (pool && pool->InUse < u32(FastFormatBuffers::MaxLent)) {
            owned = false;
            return &pool->Buffers[++pool->InUse];
        }
    }
    owned = true;
    FormatBuffer* buffer = new (std::nothrow) FormatBuffer();
    if (!buffer) ThrowOutOfMemory(L"ScopedAlignedAlloc");
    try {
        buffer->Alloc(FastFormatBuffers::OwnedBytes);
    } catch (...) {
        delete buffer;
        throw;
    }
    return buffer;
}

void ReleaseFastFormatBuffer(FormatBuffer* buffer, bool owned) {
    if (!buffer) return;
    if (owned) {
        delete buffer;
        return;
    }
    if (!tlsFormatBuffersAvailable) return;
    if (FastFormatBuffers* pool = s_formatBuffers.GetPtr())
        if (pool->InUse > 0) --pool->InUse;
}

// -------------------------------------------------------------------------------------
// FastFormatWide
// -------------------------------------------------------------------------------------

FastFormatWide::FastFormatWide() : m_buffer(GetFastFormatBuffer(m_owned)), m_length(0) {
    Chars()[0] = 0;
}

FastFormatWide::~FastFormatWide() {
    ReleaseFastFormatBuffer(m_buffer, m_owned);
}

wxChar* FastFormatWide::Chars() const {
    return reinterpret_cast<wxChar*>(m_buffer->GetPtr());
}

size_t FastFormatWide::CapacityChars() const {
    return m_buffer->GetSizeInBytes() / sizeof(wxChar);
}

const wxChar* FastFormatWide::GetResult() const {
    return Chars();
}

FastFormatWide& FastFormatWide::Write(const wxChar* fmt, ...) {
    va_list list;
    va_start(list, fmt);
    WriteV(fmt, list);
    va_end(list);
    return *this;
}

FastFormatWide& FastFormatWide::WriteV(const wxChar* fmt, va_list argptr) {
    for (;;) {
        const size_t capacity = CapacityChars();
        va_list args;
        va_copy(args, argptr);
        int written = FormatWideV(Chars() + m_length, capacity - m_length, fmt, args);
        va_end(args);
        Chars()[capacity - 1] = 0;

        // Whether the text fit is tested before the size limit: a buffer that once grew to
        // the limit stays that large, and every later text on the thread must still come
        // back whole rather than as the limit's worth of stale characters.
        if (written >= 0 && size_t(m_length) + size_t(written) < capacity) {
            m_length += written;
            return *this;
        }
        if (capacity >= MaxChars) {
            m_length = s32(capacity - 1); // truncated
            return *this;
        }
        if (written < 0) written = int(capacity + capacity / 4);
        m_buffer->Resize((size_t(m_length) + size_t(written) + 128) * sizeof(wxChar));
    }
}

FastFormatWide& FastFormatWide::WriteNarrow(const char* fmt, ...) {
    va_list list;
    va_start(list, fmt);
    WriteNarrowV(fmt, list);
    va_end(list);
    return *this;
}

FastFormatWide& FastFormatWide::WriteNarrowV(const char* fmt, va_list argptr) {
    FastFormatNarrow narrow;
    narrow.WriteV(fmt, argptr);
    AppendUtf8(narrow.GetResult(), narrow.Length());
    return *this;
}

void FastFormatWide::AppendUtf8(const char* text, size_t bytes) {
    // A byte never becomes more than one character.
    const size_t needed = size_t(m_length) + bytes + 64;
    if (CapacityChars() < needed) m_buffer->Resize(needed * sizeof(wxChar));
    m_length += s32(DecodeUtf8(text, bytes, Chars() + m_length));
    Chars()[m_length] = 0;
}

void FastFormatWide::Clear() {
    m_length = 0;
    Chars()[0] = 0;
}

bool FastFormatWide::IsEmpty() const {
    return Chars()[0] == 0;
}

FastFormatWide& FastFormatWide::ToUpper() {
    wxChar* chars = Chars();
    for (s32 i = 0; i < m_length; ++i)
        chars[i] = wxChar(std::towupper(wint_t(chars[i])));
    return *this;
}

wxString FastFormatWide::ToString() const {
    return wxString(Chars(), size_t(m_length));
}

wxString FastFormatWide::CopyToString() const {
    return m_buffer ? wxString(Chars()) : wxString();
}

wxString FastFormatWide::ConcatText(const wxChar* text) const {
    wxString result = ToString();
    if (text) result += text;
    return result;
}

wxString FastFormatWide::ConcatString(const wxString& text) const {
    return ToString() + text;
}

wxString ConcatWithFormatted(const wxString& text, const FastFormatWide& formatted) {
    return text + formatted.ToString();
}

// -------------------------------------------------------------------------------------
// FastFormatNarrow
// -------------------------------------------------------------------------------------

FastFormatNarrow::FastFormatNarrow() : m_buffer(GetFastFormatBuffer(m_owned)) {
    *m_buffer->GetPtr() = 0;
}

FastFormatNarrow::~FastFormatNarrow() {
    ReleaseFastFormatBuffer(m_buffer, m_owned);
}

const char* FastFormatNarrow::GetResult() const {
    return m_buffer->GetPtr();
}

size_t FastFormatNarrow::Length() const {
    return std::strlen(m_buffer->GetPtr());
}

void FastFormatNarrow::Clear() {
    *m_buffer->GetPtr() = 0;
}

bool FastFormatNarrow::IsEmpty() const {
    return *m_buffer->GetPtr() == 0;
}

FastFormatNarrow& FastFormatNarrow::Write(const char* fmt, ...) {
    va_list list;
    va_start(list, fmt);
    WriteV(fmt, list);
    va_end(list);
    return *this;
}

FastFormatNarrow& FastFormatNarrow::WriteV(const char* fmt, va_list argptr) {
    if (!fmt) return *this;
    const size_t length = Length();
    for (;;) {
        const size_t size = m_buffer->GetSizeInBytes();
        char* text = m_buffer->GetPtr();
        va_list args;
        va_copy(args, argptr);
        int written = std::vsnprintf(text + length, size - length, fmt, args);
        va_end(args);
        text[size - 1] = 0;

        if (written >= 0 && length + size_t(written) < size) return *this;
        // The runtime reports a text that does not fit by its full length; -1 means a
        // conversion failed (a wide character with no narrow form), which more room cannot
        // mend: growing would only swell the thread's pool buffer to the limit. The text up
        // to the failed conversion stands.
        if (written < 0) return *this;
        if (size >= MaxBufferBytes) return *this; // the truncated text stands
        m_buffer->Resize(length + size_t(written) + 128);
    }
}

void WriteFormattedToStream(wxFile& file, const char* fmt, ...) {
    FastFormatNarrow text;
    va_list list;
    va_start(list, fmt);
    text.WriteV(fmt, list);
    va_end(list);
    file.Write(text.GetResult(), text.Length());
}

// -------------------------------------------------------------------------------------
// Conversions
// -------------------------------------------------------------------------------------

wxString FromUTF8(const char* utf8) {
    if (!utf8 || !*utf8) return wxString();
    const size_t bytes = std::strlen(utf8);
    wxString result;
    {
        // Never more characters than bytes.
        wxStringBufferLength buffer(result, bytes);
        const size_t count = DecodeUtf8(utf8, bytes, buffer);
        buffer.SetLength(count);
    }
    return result;
}

size_t DecodeUtf8(const char* utf8, size_t bytes, wxChar* dest) {
    const u8* p = reinterpret_cast<const u8*>(utf8);
    const u8* const end = p + bytes;
    size_t count = 0;
    while (p < end)
        dest[count++] = wxChar(TextInternal::NextUtf8Char(p, end));
    return count;
}

wxString FromAsciiCString(const char* ascii) {
    return FromUTF8(ascii);
}

wxCharBuffer ToUTF8(const wxString& text) {
    // Encoded here rather than by the toolkit's converter, which gives an empty result for
    // a whole text when one character is not a valid code point (a lone surrogate).
    const wchar_t* chars = text.wc_str();
    const size_t count = text.length();
    wxCharBuffer utf8(count * 4);
    u8* out = reinterpret_cast<u8*>(utf8.data());
    for (size_t i = 0; i < count; ++i) {
        u32 c = u32(chars[i]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            *out++ = u8(c);
        } else if (c < 0x800) {
            *out++ = u8(0xC0 | (c >> 6));
            *out++ = u8(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = u8(0xE0 | (c >> 12));
            *out++ = u8(0x80 | ((c >> 6) & 0x3F));
            *out++ = u8(0x80 | (c & 0x3F));
        } else {
            *out++ = u8(0xF0 | (c >> 18));
            *out++ = u8(0x80 | ((c >> 12) & 0x3F));
            *out++ = u8(0x80 | ((c >> 6) & 0x3F));
            *out++ = u8(0x80 | (c & 0x3F));
        }
    }
    *out = 0;
    return utf8;
}

// -------------------------------------------------------------------------------------
// Translations
// -------------------------------------------------------------------------------------

const wxChar* LookupTranslation(const wxChar* text) {
    if (!text) return text;
    wxLocale* locale = wxGetLocale();
    if (!locale) return text;
    const wxString& translated = locale->GetString(text);
    // GetString answers with a reference into the catalogue, or to a process-wide copy of
    // the text when there is no translation; both outlive the call.
    return translated.wc_str();
}

wxString TranslateOrEmpty(const wxChar* text) {
    if (!text) return wxString();
    const wxChar* translated = LookupTranslation(text);
    return translated ? wxString(translated) : wxString();
}

wxString TranslateText(const wxChar* key, const wxChar* englishText) {
    const wxString english = englishText ? wxString(englishText) : wxString();
    wxLocale* locale = wxGetLocale();
    if (!locale || !key) return english;
    const int language = locale->GetLanguage();
    if (language == wxLANGUAGE_UNKNOWN || language == wxLANGUAGE_DEFAULT ||
        language == wxLANGUAGE_ENGLISH || language == wxLANGUAGE_ENGLISH_US)
        return english;
    const wxString translated = locale->GetString(key);
    return translated == key ? english : translated;
}
