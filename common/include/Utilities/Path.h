#pragma once

// Folders and file paths of the system's settings: the toolkit's file-name type for files
// and wxDirName for folders, with the combination rules the folder settings rely on.

#include "Utilities/Dependencies.h"

#include <wx/filename.h>
#include <wx/string.h>

// A folder. Derived from the toolkit's file-name type with an empty name, so that a
// path text is always taken as a folder, with or without a trailing separator.
class wxDirName : protected wxFileName {
public:
    wxDirName() = default;
    explicit wxDirName(const wxFileName& src);
    explicit wxDirName(const wxString& path) { Assign(path); }
    explicit wxDirName(const char* path) { Assign(wxString::FromUTF8(path)); }
    explicit wxDirName(const wchar_t* path) { Assign(wxString(path)); }

    void Assign(const wxString& path) { AssignDir(path); }
    void Clear() { wxFileName::Clear(); }

    // The folder's path including its volume, in the native format, without a trailing
    // separator (the root folder keeps its separator).
    wxString ToString() const;

    // `right` made absolute against this folder, with environment variables, "." and ".."
    // resolved, whether or not it was absolute already.
    wxDirName Combine(const wxDirName& right) const;
    // `file` taken as a file path; a relative one is made absolute from this folder.
    wxFileName CombineFile(const wxString& file) const;

    bool IsOk() const { return wxFileName::IsOk(); }
    bool IsAbsolute() const { return wxFileName::IsAbsolute(); }
    bool IsRelative() const { return wxFileName::IsRelative(); }
    bool Exists() const { return wxFileName::DirExists(); }

    // The underlying file-name object, for the toolkit calls that take one.
    const wxFileName& GetFilename() const { return *this; }
    wxFileName& GetFilename() { return *this; }

    bool operator==(const wxDirName& right) const { return SameAs(right); }
    bool operator!=(const wxDirName& right) const { return !SameAs(right); }
};

namespace PathTools {
// `path` unchanged when it is absolute, otherwise resolved against `base`.
wxFileName MakeAbsoluteFrom(const wxFileName& path, const wxDirName& base);
wxDirName MakeAbsoluteFrom(const wxDirName& path, const wxDirName& base);
// MakeAbsoluteFrom writing into `result`.
void MakeAbsoluteFromTo(const wxFileName& path, const wxDirName& base, wxFileName& result);
// A copy of `path` normalised against `base`: environment variables, "." and "..", and
// the absolute form resolved, whether or not it was absolute already.
wxDirName ForceAbsoluteFrom(const wxDirName& base, const wxDirName& path);
// The size in bytes of the file at `path` (64-bit: images and ELFs may pass 2 GB); -1 when
// there is no such file (a folder is not one).
s64 SizeOfFile(const wxString& path);
} // namespace PathTools

// "orlix_portable.ini" made absolute from `folder`.
wxFileName GetPortableIniPath(const wxDirName& folder);
