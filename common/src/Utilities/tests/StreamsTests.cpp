// Named stream wrappers and line-oriented text reading and writing.

#include "Utilities/Exceptions.h"
#include "Utilities/StreamWrappers.h"

#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sstream.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// The memory stream only points at the bytes it is given; callers pass temporaries, so it
// gets a copy of its own (built from an output stream, whose buffer it copies).
wxMemoryInputStream* MemoryStream(const std::string& bytes) {
    wxMemoryOutputStream out;
    out.Write(bytes.data(), bytes.size());
    // The result is a heap object; the tests hand it straight to a wrapper and never delete it
    // themselves.
    return new wxMemoryInputStream(out);
}

// Reads lines the way the patch and database loaders do: until the stream reports its end.
std::vector<wxString> ReadAllLines(const std::string& bytes) {
    wxMemoryInputStream in(bytes.data(), bytes.size());
    std::vector<wxString> lines;
    // Eof turns true only after a read has met the end. Text that closes with "\n" therefore
    // yields one more, empty line, and an empty stream yields one empty line.
    while (!in.Eof()) {
        wxString line;
        ReadLine(in, line);
        lines.push_back(line);
    }
    return lines;
}

// An input stream whose device fails with a given errno.
class FailingInputStream : public wxInputStream {
public:
    explicit FailingInputStream(int err) : m_err(err) {}

protected:
    size_t OnSysRead(void*, size_t) override {
        // errno carries the cause and m_lasterror the failure itself. With an errno of 0 the
        // wrapper sees an error without a known cause.
        errno = m_err;
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }

private:
    int m_err;
};

class FailingOutputStream : public wxOutputStream {
public:
    explicit FailingOutputStream(int err) : m_err(err) {}

protected:
    // The write counterpart: it takes no bytes, marks the stream as failed and leaves the given
    // errno behind.
    size_t OnSysWrite(const void*, size_t) override {
        errno = m_err;
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }

private:
    int m_err;
};

// An output stream that takes at most `room` bytes and then reports its end, as a device
// that accepts a short write without an error does.
class LimitedOutputStream : public wxOutputStream {
public:
    LimitedOutputStream(std::string& taken, size_t room) : m_taken(taken), m_room(room) {}

protected:
    size_t OnSysWrite(const void* src, size_t size) override {
        // With room for 3 and a write of "abcdefgh", "abc" is appended, the room drops to 0 and
        // the stream reports its end with a count of 3.
        const size_t count = std::min(size, m_room);
        m_taken.append(static_cast<const char*>(src), count);
        m_room -= count;
        m_lasterror = (count < size) ? wxSTREAM_EOF : wxSTREAM_NO_ERROR;
        return count;
    }

private:
    // Refers to the caller's string, so the test can look at the bytes while the wrapper holds the
    // stream. The string has to outlive the stream.
    std::string& m_taken;
    size_t m_room;
};

// Takes the writing function as a parameter, so the same helper serves WriteNormalizedText and
// WriteTextLine.
std::string WrittenBytes(void (*write)(OutputStreamWrapper&, const wxString&),
                         const wxString& text) {
    wxString out;
    {
        // Latin-1 maps each byte to one character, so the exact bytes can be recovered from the
        // string below. The inner scope ends the wrapper before that string is read.
        OutputStreamWrapper wrapper(L"mem", new wxStringOutputStream(&out, wxConvISO8859_1));
        write(wrapper, text);
    }
    return std::string(out.mb_str(wxConvISO8859_1));
}

} // namespace

TEST(InputStreamWrapper, ShortReadThrowsEndOfStreamNamingTheStream) {
    InputStreamWrapper reader(L"memcard.ps2", MemoryStream(std::string(10, 'x')));
    u8 buffer[16];
    try {
        reader.Read(buffer, sizeof(buffer));
        FAIL() << "a 16-byte read from a 10-byte stream must throw";
    } catch (Exception::EndOfStream& ex) {
        EXPECT_EQ(ex.StreamName, L"memcard.ps2");
        // The name has to be in the message text as well, not just in the field.
        EXPECT_NE(ex.FormatDiagnosticMessage().Find(L"memcard.ps2"), wxNOT_FOUND);
    }
}

TEST(InputStreamWrapper, ExactReadsReturnTheCountAndAdvance) {
    InputStreamWrapper reader(L"data", MemoryStream("0123456789"));
    char first[4], rest[6];
    EXPECT_EQ(reader.Read(first, 4), 4u);
    EXPECT_EQ(reader.Tell(), 4);
    EXPECT_EQ(reader.Read(rest, 6), 6u);
    EXPECT_EQ(std::string(rest, 6), "456789");
    // Length is the total size and not what is left to read: the position is already at 10 here.
    EXPECT_EQ(reader.Length(), 10);
    // Reading exactly up to the end is no error; only the next byte throws.
    EXPECT_THROW(reader.Read(first, 1), Exception::EndOfStream);
}

TEST(InputStreamWrapper, DeviceErrorsBecomeTheStreamExceptionOfTheErrno) {
    {
        InputStreamWrapper reader(L"bios.bin", new FailingInputStream(ENOENT));
        char c;
        try {
            reader.Read(&c, 1);
            FAIL();
        } catch (Exception::FileNotFound& ex) {
            EXPECT_EQ(ex.StreamName, L"bios.bin");
            // Only the start is compared, as the rest describes the errno in words.
            EXPECT_TRUE(ex.DiagMsg.StartsWith(L"cannot read from file: ")) << ex.DiagMsg;
        }
    }
    {
        // With errno 0 there is no cause to translate, so a general BadStream with a fixed message
        // is expected.
        InputStreamWrapper reader(L"bios.bin", new FailingInputStream(0));
        char c;
        try {
            reader.Read(&c, 1);
            FAIL();
        } catch (Exception::EndOfStream&) {
            // Handlers are tried in order, so this one stands first to catch an end of stream
            // before the BadStream handler is considered.
            FAIL() << "a device error is not an end of stream";
        } catch (Exception::BadStream& ex) {
            EXPECT_EQ(ex.DiagMsg, L"Cannot read from file (bad file handle?)");
            EXPECT_EQ(ex.StreamName, L"bios.bin");
        }
    }
}

TEST(StreamWrappers, ClosedWrappersThrowInsteadOfCrashing) {
    InputStreamWrapper reader(L"closed.bin", MemoryStream("abc"));
    reader.Close();
    EXPECT_EQ(reader.GetWxStream(), nullptr);
    // Asking a closed wrapper for its length gives 0, while reading from it throws.
    EXPECT_EQ(reader.Length(), 0);
    char c;
    EXPECT_THROW(reader.Read(&c, 1), Exception::BadStream);

    // A wrapper built without a stream must behave like a closed one.
    OutputStreamWrapper writer(L"closed.out", nullptr);
    EXPECT_THROW(writer.Write("x", 1), Exception::BadStream);
}

TEST(OutputStreamWrapper, WriteErrorsThrowNamingTheStream) {
    OutputStreamWrapper writer(L"save.p2s", new FailingOutputStream(EBADF));
    try {
        writer.Write("abc", 3);
        FAIL();
    } catch (Exception::BadStream& ex) {
        EXPECT_EQ(ex.StreamName, L"save.p2s");
        EXPECT_EQ(ex.DiagMsg, L"Cannot write to file: Bad file number");
    }

    // Without an errno the message has no cause attached and uses its general form.
    OutputStreamWrapper noErrno(L"save.p2s", new FailingOutputStream(0));
    try {
        noErrno.Write("abc", 3);
        FAIL();
    } catch (Exception::BadStream& ex) {
        EXPECT_EQ(ex.DiagMsg, L"Cannot write to file/stream.");
    }
}

TEST(OutputStreamWrapper, FullDeviceIsReportedNotSilentlyDropped) {
    wxLogNull quiet; // the toolkit logs the failed write itself
    // On Linux this device opens normally but refuses writes for lack of space, so the error can
    // only show up when bytes are written.
    OutputStreamWrapper writer(L"/dev/full", new wxFileOutputStream(L"/dev/full"));
    // Makes sure that the failure below comes from the write and not from opening the device.
    ASSERT_TRUE(static_cast<wxFileOutputStream*>(writer.GetStream())->IsOk());
    try {
        writer.Write("data", 4);
        FAIL() << "writing to a full device must throw";
    } catch (Exception::BadStream& ex) {
        EXPECT_EQ(ex.StreamName, L"/dev/full");
        EXPECT_TRUE(ex.DiagMsg.StartsWith(L"Cannot write to file: ")) << ex.DiagMsg;
    }
}

TEST(OutputStreamWrapper, BytesTheStreamDidNotTakeAreReported) {
    struct Row {
        const char* name;
        size_t room;  // bytes the stream takes
        bool throws;
    } rows[] = {
        {"all taken", 8, false},
        {"part taken, then its end (no error state)", 3, true},
        {"nothing taken", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string taken;
        OutputStreamWrapper writer(L"slot.p2s", new LimitedOutputStream(taken, row.room));
        // The throwing rows do not look at the bytes taken, only at the report. No errno is set by
        // this stream, hence the general message.
        if (row.throws) {
            try {
                writer.Write("abcdefgh", 8);
                FAIL() << "lost bytes must throw";
            } catch (Exception::BadStream& ex) {
                EXPECT_EQ(ex.StreamName, L"slot.p2s");
                EXPECT_EQ(ex.DiagMsg, L"Cannot write to file/stream.");
            }
        } else {
            writer.Write("abcdefgh", 8);
            EXPECT_EQ(taken, "abcdefgh");
        }
    }
}

TEST(ReadLine, LineEndings) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<wxString> lines;
    };
    // CRLF counts as one line end, so "\n\r\n\r" splits into LF, CRLF and CR and gives three empty
    // lines. A closing CR adds no further line, because looking for its LF already meets the end.
    // The NUL row passes its length, since a string built from the bare literal would stop at the
    // NUL.
    const Case cases[] = {
        {"CRLF, CR and LF", "a\r\nb\rc\n", {L"a", L"b", L"c", L""}},
        {"final line without a line end", "a\nlast", {L"a", L"last"}},
        {"NUL ends a line", std::string("ab\0cd", 5), {L"ab", L"cd"}},
        {"CR followed by text keeps the text", "x\ry", {L"x", L"y"}},
        {"empty lines", "\n\r\n\r", {L"", L"", L""}},
        {"CR at the end: its look-ahead meets the end", "z\r", {L"z"}},
        {"empty stream", "", {L""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << c.name;
    }
}

TEST(ReadLine, TextDecoding) {
    struct Case {
        const char* name;
        std::string bytes;
        wxString expected;
        // The expected result of ReadLineBytes: whether the line holds a byte of 0x80 or above.
        bool highBit;
    };
    // A line that is not valid UTF-8 as a whole is widened byte by byte, so the lone E9 becomes
    // U+00E9 and 82 A0 becomes U+0082 U+00A0.
    const Case cases[] = {
        {"ASCII is widened", "patch=1,EE", L"patch=1,EE", false},
        {"UTF-8 is decoded", "caf\xC3\xA9 \xE3\x81\x82", L"caf\u00E9 \u3042", true},
        // Invalid UTF-8 (Latin-1 here) must keep the line, byte by byte.
        {"Latin-1 survives", "// caf\xE9", L"// caf\u00E9", true},
        // A Shift-JIS comment: the bytes survive as characters, the ASCII part intact.
        {"Shift-JIS survives", "comment=\x82\xA0\x82\xA2", L"comment=\u0082\u00A0\u0082\u00A2",
         true},
    };
    for (const Case& c : cases) {
        wxMemoryInputStream in(c.bytes.data(), c.bytes.size());
        wxString line;
        ReadLine(in, line);
        EXPECT_EQ(line, c.expected) << c.name;

        // The first stream has been read to its end, so the raw read needs a new one over the same
        // bytes.
        wxMemoryInputStream again(c.bytes.data(), c.bytes.size());
        std::string raw;
        EXPECT_EQ(ReadLineBytes(raw, again), c.highBit) << c.name;
        EXPECT_EQ(raw, c.bytes) << c.name;
    }
}

TEST(WriteText, NormalisedTextAndLines) {
    // CRLF and a lone CR both become a single LF, and nothing is added after the last character.
    // WriteTextLine, by contrast, closes with "\n" even when the text is empty.
    EXPECT_EQ(WrittenBytes(WriteNormalizedText, L"x\r\ny\rz"), "x\ny\nz");
    EXPECT_EQ(WrittenBytes(WriteNormalizedText, L""), "");
    EXPECT_EQ(WrittenBytes(WriteTextLine, L"caf\u00E9"), "caf\xC3\xA9\n");
    EXPECT_EQ(WrittenBytes(WriteTextLine, L""), "\n");

    wxString out;
    {
        OutputStreamWrapper wrapper(L"mem", new wxStringOutputStream(&out));
        // Called without text, it writes just the line end.
        WriteTextLine(wrapper);
    }
    EXPECT_EQ(out, L"\n");
}

TEST(WriteText, WrittenLinesReadBack) {
    wxString out;
    {
        // The Latin-1 conversion keeps the written UTF-8 bytes apart, so ReadAllLines gets them
        // exactly as they were produced.
        OutputStreamWrapper wrapper(L"mem", new wxStringOutputStream(&out, wxConvISO8859_1));
        WriteTextLine(wrapper, L"[Serial = SLUS-12345]");
        WriteTextLine(wrapper, L"Name = \u30B2\u30FC\u30E0");
    }
    const std::string bytes(out.mb_str(wxConvISO8859_1));
    // The three characters after "Name = " travel as nine UTF-8 bytes and must come back decoded.
    // The last, empty entry follows from the line end after the second line.
    EXPECT_EQ(ReadAllLines(bytes),
              (std::vector<wxString>{L"[Serial = SLUS-12345]", L"Name = \u30B2\u30FC\u30E0", L""}));
}
