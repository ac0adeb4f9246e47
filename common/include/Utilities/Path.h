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

    // The toolkit's normalisation of the folder with the given wxPATH_NORM_* flags, against
    // `base` (the current folder when empty); throws Exception::ParseError
    // ("wxDirName::Normalize operation failed.") when the toolkit refuses.
    wxDirName& Normalize(int flags, const wxString& base = wxEmptyString);
    // True when the folder exists or could be created (with its missing parents).
    bool Mkdir() const;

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
// the absolute form resolved, whether or not it was absolute already. Throws like
// wxDirName::Normalize.
wxDirName ForceAbsoluteFrom(const wxDirName& base, const wxDirName& path);
// The size in bytes of the file at `path` (64-bit: images and ELFs may pass 2 GB); -1 when
// there is no such file (a folder is not one).
s64 SizeOfFile(const wxString& path);

// The file name without folder and extension; with its extension.
wxString NameOf(const wxString& path);
wxString FullNameOf(const wxString& path);
// The path with its extension replaced; an empty extension removes it.
wxString ReplaceExtension(const wxString& path, const wxString& extension);
// Environment variables, "." and "..", "~" and the absolute form resolved (no case folding;
// the host has no long names or shortcuts to resolve). A path the toolkit cannot normalise
// is returned as it was.
wxString NormalizeFile(const wxString& path);
// "." and "..", "~" and the absolute form resolved.
wxString MakeAbsolutePath(const wxString& path);
// A folder normalised like NormalizeFile, as text; throws like wxDirName::Normalize.
wxString NormalizeFolder(const wxString& folder);
// The full path of `file` in `folder`.
wxString JoinDirName(const wxDirName& folder, const wxFileName& file);
wxString JoinFolderAndFile(const wxString& folder, const wxString& file);
} // namespace PathTools

// Every normalisation that means something on this host except case folding: there are no
// long names or shortcuts to resolve.
static const int PathNormalizeAllButCase =
    wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE;

// "orlix_portable.ini" made absolute from `folder`.
wxFileName GetPortableIniPath(const wxDirName& folder);
