#pragma once

// Named streams: every file access goes through a wrapper around one of the toolkit's
// streams, so that a short read or a failed write becomes a stream exception carrying the
// stream's name and callers never test return codes. Text files are read line by line as
// UTF-8 and written as UTF-8 with "\n" line ends.

#include "Utilities/Dependencies.h"

#include <wx/stream.h>
#include <wx/string.h>

#include <memory>
#include <string>

class StreamWrapperBase {
    DeclareNoncopyableObject(StreamWrapperBase);

public:
    virtual ~StreamWrapperBase() = default;

    virtual wxStreamBase* GetWxStream() const = 0;
    // Deletes the wrapped stream; afterwards the wrapper holds none.
    virtual void Close() = 0;
    virtual wxFileOffset Tell() const = 0;
    virtual wxFileOffset Seek(wxFileOffset ofs, wxSeekMode mode = wxFromStart) = 0;
    // The wrapped stream's length; 0 when there is no stream.
    virtual wxFileOffset Length() const;

    const wxString& GetStreamName() const { return m_name; }

protected:
    explicit StreamWrapperBase(const wxString& name) : m_name(name) {}

    wxString m_name;
};

class InputStreamWrapper : public StreamWrapperBase {
public:
    // Takes ownership of `stream`.
    InputStreamWrapper(const wxString& name, wxInputStream* stream);
    ~InputStreamWrapper() override;

    wxStreamBase* GetWxStream() const override { return m_stream.get(); }
    wxInputStream* GetStream() const { return m_stream.get(); }
    void Close() override;
    wxFileOffset Tell() const override;
    wxFileOffset Seek(wxFileOffset ofs, wxSeekMode mode = wxFromStart) override;

    // Reads exactly `size` bytes: throws Exception::EndOfStream when fewer are available and
    // the stream exception of the error number on a device or handle error.
    size_t Read(void* dest, size_t size);

    template <typename T> void Read(T& dest) { Read(&dest, sizeof(dest)); }

protected:
    std::unique_ptr<wxInputStream> m_stream;
};

class OutputStreamWrapper : public StreamWrapperBase {
public:
    // Takes ownership of `stream`.
    OutputStreamWrapper(const wxString& name, wxOutputStream* stream);
    ~OutputStreamWrapper() override;

    wxStreamBase* GetWxStream() const override { return m_stream.get(); }
    wxOutputStream* GetStream() const { return m_stream.get(); }
    void Close() override;
    wxFileOffset Tell() const override;
    wxFileOffset Seek(wxFileOffset ofs, wxSeekMode mode = wxFromStart) override;

    // Writes `size` bytes; a write error throws the stream exception of the error number,
    // bytes the stream did not take throw Exception::BadStream.
    void Write(const void* src, size_t size);

    template <typename T> void Write(const T& data) { Write(&data, sizeof(data)); }

protected:
    std::unique_ptr<wxOutputStream> m_stream;
};

// Writes the text's UTF-8 bytes (when not empty), then "\n".
void WriteTextLine(OutputStreamWrapper& output, const wxString& text);
// Writes only the line end "\n".
void WriteTextLine(OutputStreamWrapper& output);
// Writes the text's UTF-8 bytes with every "\r\n" and then every lone "\r" turned into "\n";
// adds no line end.
void WriteNormalizedText(OutputStreamWrapper& output, const wxString& text);

// Reads one line as bytes: a line ends at "\n", "\r", "\r\n", a NUL byte or the end of the
// stream (none of them is kept). Returns whether any byte had its top bit set.
bool ReadLineBytes(std::string& dest, wxInputStream& input);
// Reads one line as text: UTF-8 when it holds bytes above 127 and is valid UTF-8, otherwise
// each byte widened to one character.
void ReadLine(wxInputStream& input, wxString& dest);
