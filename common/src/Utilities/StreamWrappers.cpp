#include "Utilities/StreamWrappers.h"

#include "Utilities/Exceptions.h"

#include <cerrno>

namespace {

// Throws the stream exception of `err` for `name`, its diagnostic text prefixed; err 0 means
// the toolkit failed without a runtime-library error (bad handle, closed stream).
[[noreturn]] void ThrowStreamError(int err, const wxString& name, const wxChar* noErrnoText,
                                   const wxChar* prefix) {
    if (err == 0) throw Exception::BadStream(name).SetDiagMsg(noErrnoText);

    std::unique_ptr<Exception::BaseException> ex(Exception::StreamErrorFromErrno(err, name));
    ex->DiagMsg = wxString(prefix) + ex->DiagMsg;
    ex->Rethrow();
    __builtin_unreachable();
}

[[noreturn]] void ThrowClosedStream(const wxString& name) {
    throw Exception::BadStream(name).SetDiagMsg(L"The stream is closed.");
}

void WriteBytes(OutputStreamWrapper& output, const wxString& text) {
    if (text.IsEmpty()) return;
    const wxScopedCharBuffer utf8(text.ToUTF8());
    output.Write(utf8.data(), utf8.length());
}

} // namespace

wxFileOffset StreamWrapperBase::Length() const {
    const wxStreamBase* stream = GetWxStream();
    return stream ? stream->GetLength() : 0;
}

// --------------------------------------------------------------------------------------
//  InputStreamWrapper
// --------------------------------------------------------------------------------------

InputStreamWrapper::InputStreamWrapper(const wxString& name, wxInputStream* stream)
    : StreamWrapperBase(name), m_stream(stream) {}

InputStreamWrapper::~InputStreamWrapper() = default;

void InputStreamWrapper::Close() {
    m_stream.reset();
}

wxFileOffset InputStreamWrapper::Tell() const {
    return m_stream ? m_stream->TellI() : wxInvalidOffset;
}

wxFileOffset InputStreamWrapper::Seek(wxFileOffset ofs, wxSeekMode mode) {
    return m_stream ? m_stream->SeekI(ofs, mode) : wxInvalidOffset;
}

size_t InputStreamWrapper::Read(void* dest, size_t size) {
    // A closed wrapper reports its name instead of dereferencing a missing stream.
    if (!m_stream) ThrowClosedStream(m_name);

    // errno is cleared first so that a stale value from earlier calls is not blamed.
    errno = 0;
    m_stream->Read(dest, size);
    const int err = errno;

    if (m_stream->GetLastError() == wxSTREAM_READ_ERROR)
        ThrowStreamError(err, m_name, L"Cannot read from file (bad file handle?)",
                         L"cannot read from file: ");

    const size_t got = m_stream->LastRead();
    if (got < size) throw Exception::EndOfStream().SetStreamName(m_name);

    return got;
}

// --------------------------------------------------------------------------------------
//  OutputStreamWrapper
// --------------------------------------------------------------------------------------

OutputStreamWrapper::OutputStreamWrapper(const wxString& name, wxOutputStream* stream)
    : StreamWrapperBase(name), m_stream(stream) {}

OutputStreamWrapper::~OutputStreamWrapper() = default;

void OutputStreamWrapper::Close() {
    m_stream.reset();
}

wxFileOffset OutputStreamWrapper::Tell() const {
    return m_stream ? m_stream->TellO() : wxInvalidOffset;
}

wxFileOffset OutputStreamWrapper::Seek(wxFileOffset ofs, wxSeekMode mode) {
    return m_stream ? m_stream->SeekO(ofs, mode) : wxInvalidOffset;
}

void OutputStreamWrapper::Write(const void* src, size_t size) {
    if (!m_stream) ThrowClosedStream(m_name);

    errno = 0;
    m_stream->Write(src, size);
    const int err = errno;

    if (m_stream->GetLastError() == wxSTREAM_WRITE_ERROR)
        ThrowStreamError(err, m_name, L"Cannot write to file/stream.", L"Cannot write to file: ");
    // A device that took only part of the bytes without reporting an error (a full fixed
    // buffer, a short write) would otherwise lose the rest while the save reports success.
    if (m_stream->LastWrite() < size)
        throw Exception::BadStream(m_name).SetDiagMsg(L"Cannot write to file/stream.");
}

// --------------------------------------------------------------------------------------
//  Text lines
// --------------------------------------------------------------------------------------

void WriteTextLine(OutputStreamWrapper& output, const wxString& text) {
    WriteBytes(output, text);
    WriteTextLine(output);
}

void WriteTextLine(OutputStreamWrapper& output) {
    output.Write("\n", 1);
}

void WriteNormalizedText(OutputStreamWrapper& output, const wxString& text) {
    if (text.IsEmpty()) return;
    wxString normalized(text);
    normalized.Replace(L"\r\n", L"\n");
    normalized.Replace(L"\r", L"\n");
    WriteBytes(output, normalized);
}

bool ReadLineBytes(std::string& dest, wxInputStream& input) {
    dest.clear();
    bool highBit = false;

    for (int c = input.GetC(); c != wxEOF && c != 0; c = input.GetC()) {
        if (c == '\n') break;
        if (c == '\r') {
            const int next = input.GetC();
            if (next != wxEOF && next != '\n') input.Ungetch((char)next);
            break;
        }
        dest += (char)c;
        highBit |= (c & 0x80) != 0;
    }
    return highBit;
}

void ReadLine(wxInputStream& input, wxString& dest) {
    std::string bytes;
    dest.clear();
    if (ReadLineBytes(bytes, input)) {
        dest = wxString::FromUTF8(bytes.data(), bytes.length());
        // Invalid UTF-8 decodes to nothing: a Latin-1 or Shift-JIS comment would drop the
        // whole line of a patch file or the game database, so widen its bytes instead.
        if (!dest.IsEmpty()) return;
    }
    dest.reserve(bytes.length());
    for (unsigned char c : bytes)
        dest += (wxChar)c;
}
