/*
 * Loads and saves typed settings as keys in the application's shared wxConfig store. The reader
 * and the writer take matching calls, so one list of settings can run in either direction: the
 * reader fills the caller's variables, the writer stores them. Both inherit a store pointer that
 * is fetched without creating a store and may be null; loading then falls back to the supplied
 * default or current value, and saving stores nothing. The text formats are shared, so a change to
 * one half needs the same change in the other.
 */
#include "Utilities/IniInterface.h"

#include "Utilities/Console.h"

namespace {

// Part of the stored format: if this word changes, settings already saved as true will load as
// false.
const wxChar* const EnabledText = wxS("enabled");
const wxChar* const DisabledText = wxS("disabled");

const wxChar* BoolToText(bool value) {
    return value ? EnabledText : DisabledText;
}

// Only the exact "enabled" (or "1") is true; other capitalisations read as false.
bool TextToBool(const wxString& text) {
    return text == EnabledText || text == wxS("1");
}

} // namespace

// --------------------------------------------------------------------------------------
//  IniAccessor
// --------------------------------------------------------------------------------------

IniAccessor::IniAccessor() : m_Config(wxConfigBase::Get(false)) {}

// The derived destructors add nothing, so pending changes are flushed here when a reader or writer
// goes out of scope.
IniAccessor::~IniAccessor() {
    Flush();
}

// The path belongs to the shared config object, not to this accessor, so it stays in force after
// the accessor is gone.
void IniAccessor::SetPath(const wxString& path) {
    if (m_Config) m_Config->SetPath(path);
}

void IniAccessor::Flush() {
    if (m_Config) m_Config->Flush();
}

// Counts the names up to the terminating nullptr, which the table must have, and corrects the
// caller's default in place. With three names, a default of 7 or -1 becomes 2. An empty table
// returns 0 and leaves the default at -1, so callers must test the count before indexing.
int IniAccessor::CheckEnumDefault(const wxChar* const* enumArray, int& defvalue,
                                  const wxChar* errorLine) {
    int cnt = 0;
    while (enumArray[cnt] != nullptr)
        ++cnt;

    if (defvalue < 0 || defvalue >= cnt) {
        MainConsole.WriteError(wxString(errorLine));
        defvalue = cnt - 1;
    }
    return cnt;
}

// --------------------------------------------------------------------------------------
//  IniReader
// --------------------------------------------------------------------------------------

IniReader::IniReader() : IniAccessor() {}
IniReader::~IniReader() = default;

// A missing key yields the default; when the store records defaults, wxConfig also writes that
// default back under the key.
wxString IniReader::ReadText(const wxString& var, const wxString& defaultText) const {
    return m_Config ? m_Config->Read(var, defaultText) : defaultText;
}

void IniReader::Entry(const wxString& var, wxString& value, const wxString defvalue) {
    value = ReadText(var, defvalue);
}

void IniReader::Entry(const wxString& var, wxDirName& value, const wxDirName defvalue) {
    // Reading with an empty default makes a missing key and a blank stored value look alike, so
    // both end up as defvalue.
    const wxString text = ReadText(var, wxEmptyString);
    if (text.IsEmpty())
        value = defvalue;
    else
        value = wxDirName(text);
}

void IniReader::Entry(const wxString& var, wxFileName& value, const wxFileName defvalue) {
    value = wxFileName(ReadText(var, defvalue.GetFullPath()));
}

void IniReader::Entry(const wxString& var, int& value, const int defvalue) {
    if (m_Config) {
        // The toolkit's int form takes its argument as the default (so it must be set) and
        // asserts on a stored 2147483647; the 64-bit form does neither.
        wxLongLong_t stored = defvalue;
        // An out-of-range number is refused rather than truncated: 3000000000 gives defvalue.
        if (m_Config->Read(var, &stored) && stored >= INT32_MIN && stored <= INT32_MAX) {
            value = (int)stored;
            return;
        }
        // This form of Read takes no default to record, so recording is done by hand. It also
        // replaces a stored value that was refused above.
        if (m_Config->IsRecordingDefaults()) m_Config->Write(var, defvalue);
    }
    value = defvalue;
}

void IniReader::Entry(const wxString& var, unsigned int& value, const unsigned int defvalue) {
    if (m_Config) {
        // Read through the 64-bit form so that both the stored text of a word above
        // 0x7FFFFFFF ("-1") and its unsigned decimal text load.
        wxLongLong_t stored = defvalue;
        // The range spans signed and unsigned 32-bit values: -1 and 4294967295 both load as
        // 0xFFFFFFFF, while 4294967296 is refused.
        if (m_Config->Read(var, &stored) && stored >= INT32_MIN && stored <= UINT32_MAX) {
            value = (unsigned int)stored;
            return;
        }
        if (m_Config->IsRecordingDefaults()) m_Config->Write(var, defvalue);
    }
    value = defvalue;
}

// The default applies just to a missing key. Unrecognised text such as "yes" loads as false even
// when defvalue is true.
void IniReader::Entry(const wxString& var, bool& value, const bool defvalue) {
    value = TextToBool(ReadText(var, BoolToText(defvalue)));
}

// Works by value because a C++ bit-field cannot bind to a bool reference; the caller assigns the
// result back.
bool IniReader::EntryBitBool(const wxString& var, bool value, const bool defvalue) {
    Entry(var, value, defvalue);
    return value;
}

int IniReader::EntryBitfield(const wxString& var, int value, const int defvalue) {
    unsigned int loaded = (unsigned int)value;
    Entry(var, loaded, (unsigned int)defvalue);
    return (int)loaded;
}

// There is no separate default: the incoming value serves as one, so it must be set before the
// call.
void IniReader::Entry(const wxString& var, FixedInt<100>& value) {
    FixedInt<100>::TryParse(value, ReadText(var, value.ToString()));
}

// The default is used twice, as text for a missing key and as the fallback handed to the parser.
// The comma must match the writer's.
void IniReader::Entry(const wxString& var, wxPoint& value, const wxPoint defvalue) {
    ParsePoint(value, ReadText(var, PointToText(defvalue, L",")), defvalue, L",");
}

void IniReader::Entry(const wxString& var, wxSize& value, const wxSize defvalue) {
    ParseSize(value, ReadText(var, SizeToText(defvalue, L",")), defvalue, L",");
}

void IniReader::Entry(const wxString& var, wxRect& value, const wxRect defvalue) {
    ParseRect(value, ReadText(var, RectToText(defvalue, L",")), defvalue, L",");
}

// Matches the stored name exactly, so reordering the table keeps old settings valid but renaming
// an entry does not. With duplicate names the lowest index wins.
void IniReader::EnumEntry(const wxString& var, int& value, const wxChar* const* enumArray,
                          int defvalue) {
    const int cnt =
        CheckEnumDefault(enumArray, defvalue,
                         L"(LoadSettings) Default enumeration index is out of bounds. Truncating.");
    // Must come before any use of enumArray[defvalue], since defvalue is -1 for an empty table.
    if (cnt == 0) {
        value = -1;
        return;
    }
    if (!m_Config) {
        value = defvalue;
        return;
    }

    const wxString text = m_Config->Read(var, enumArray[defvalue]);
    for (int i = 0; i < cnt; ++i) {
        if (text == enumArray[i]) {
            value = i;
            return;
        }
    }

    MainConsole.WriteWarning(L"(LoadSettings) Warning: Unrecognized value '%s' on key "
                             L"'%s'\n\tUsing the default setting of '%s'.",
                             text.wc_str(), var.wc_str(), enumArray[defvalue]);
    value = defvalue;
}

// --------------------------------------------------------------------------------------
//  IniWriter
// --------------------------------------------------------------------------------------

IniWriter::IniWriter() : IniAccessor() {}
IniWriter::~IniWriter() = default;

void IniWriter::WriteText(const wxString& var, const wxString& text) {
    if (m_Config) m_Config->Write(var, text);
}

// Here and in the other writer overloads defvalue goes unused for storing; a value equal to its
// default is still written.
void IniWriter::Entry(const wxString& var, wxString& value, const wxString defvalue) {
    WriteText(var, value);
}

void IniWriter::Entry(const wxString& var, wxDirName& value, const wxDirName defvalue) {
    WriteText(var, value.ToString());
}

void IniWriter::Entry(const wxString& var, wxFileName& value, const wxFileName defvalue) {
    WriteText(var, value.GetFullPath());
}

void IniWriter::Entry(const wxString& var, int& value, const int defvalue) {
    if (m_Config) m_Config->Write(var, value);
}

void IniWriter::Entry(const wxString& var, unsigned int& value, const unsigned int defvalue) {
    if (m_Config) m_Config->Write(var, value);
}

// A setting loaded from "1" is saved back as "enabled".
void IniWriter::Entry(const wxString& var, bool& value, const bool defvalue) {
    WriteText(var, BoolToText(value));
}

bool IniWriter::EntryBitBool(const wxString& var, bool value, const bool defvalue) {
    Entry(var, value, defvalue);
    return value;
}

// Stored through the unsigned overload, as on loading: -1 is passed on as 4294967295. The original
// value is returned, so the caller's assignment changes nothing.
int IniWriter::EntryBitfield(const wxString& var, int value, const int defvalue) {
    unsigned int saved = (unsigned int)value;
    Entry(var, saved, (unsigned int)defvalue);
    return value;
}

void IniWriter::Entry(const wxString& var, FixedInt<100>& value) {
    WriteText(var, value.ToString());
}

void IniWriter::Entry(const wxString& var, wxPoint& value, const wxPoint defvalue) {
    WriteText(var, PointToText(value, L","));
}

void IniWriter::Entry(const wxString& var, wxSize& value, const wxSize defvalue) {
    WriteText(var, SizeToText(value, L","));
}

void IniWriter::Entry(const wxString& var, wxRect& value, const wxRect defvalue) {
    WriteText(var, RectToText(value, L","));
}

void IniWriter::EnumEntry(const wxString& var, int& value, const wxChar* const* enumArray,
                          int defvalue) {
    const int cnt =
        CheckEnumDefault(enumArray, defvalue,
                         L"(SaveSettings) Default enumeration index is out of bounds. Truncating.");
    // An empty table has no name to write; writing "its last name" would index before it.
    if (!m_Config || cnt == 0) return;

    // With four names and a default of 1, a value of 9 is reported and names[1] is stored.
    if (value < 0 || value >= cnt) {
        MainConsole.WriteWarning(
            L"(SaveSettings) An illegal enumerated index was detected when saving '%s'",
            var.wc_str());
        MainConsole.WithExtraIndent(MainConsole.ExtraIndent + 1)
            .WriteWarning(L"Illegal Value: %d\nUsing Default: %d (%s)\n", value, defvalue,
                          enumArray[defvalue]);
        // value is a reference, so saving also corrects the caller's variable.
        value = defvalue;
    }
    m_Config->Write(var, enumArray[value]);
}
