/*
 * Builds, joins and normalises folder and file paths on top of wxFileName. Folders travel as
 * wxDirName and files as wxFileName; the string functions wrap their arguments in these types and
 * hand back plain text. File joins end in MakeAbsoluteFromTo and folder joins through Combine in
 * ForceAbsoluteFrom, and in both an absolute path wins over the base folder. Mkdir and SizeOfFile
 * are the ones that go to the disk for their answer.
 */
#include "Utilities/Path.h"

#include "Utilities/Exceptions.h"

#include <sys/stat.h>

#include <wx/log.h>

wxDirName::wxDirName(const wxFileName& src) {
    // Keep the folder part only: a wxDirName never carries a file name.
    AssignDir(src.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR));
}

wxString wxDirName::ToString() const {
    return GetPath(wxPATH_GET_VOLUME);
}

// Turns the base class's bool result into an exception, so that calls can be chained as
// NormalizeFolder does.
wxDirName& wxDirName::Normalize(int flags, const wxString& base) {
    if (!wxFileName::Normalize(flags, base))
        throw Exception::ParseError().SetDiagMsg(L"wxDirName::Normalize operation failed.");
    return *this;
}

bool wxDirName::Mkdir() const {
    if (Exists()) return true;
    // The caller reports a failure in its own terms; the toolkit's own error box would
    // stop a start-up that goes on without the folder.
    wxLogNull quiet;
    return wxFileName::Mkdir(ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

// The arguments swap roles here: ForceAbsoluteFrom takes the base first, while MakeAbsoluteFrom
// takes it second.
wxDirName wxDirName::Combine(const wxDirName& right) const {
    return PathTools::ForceAbsoluteFrom(*this, right);
}

wxFileName wxDirName::CombineFile(const wxString& file) const {
    return PathTools::MakeAbsoluteFrom(wxFileName(file), *this);
}

namespace PathTools {

wxFileName MakeAbsoluteFrom(const wxFileName& path, const wxDirName& base) {
    wxFileName result;
    MakeAbsoluteFromTo(path, base, result);
    return result;
}

wxDirName MakeAbsoluteFrom(const wxDirName& path, const wxDirName& base) {
    if (path.IsAbsolute()) return path;
    wxFileName result(path.GetFilename());
    result.MakeAbsolute(base.ToString());
    return wxDirName(result);
}

void MakeAbsoluteFromTo(const wxFileName& path, const wxDirName& base, wxFileName& result) {
    result = path;
    // An absolute path stays exactly as given, dots included. A relative one is placed under the
    // base: "logs/a.txt" with base "/home/u" gives "/home/u/logs/a.txt".
    if (!result.IsAbsolute()) result.MakeAbsolute(base.ToString());
}

wxDirName ForceAbsoluteFrom(const wxDirName& base, const wxDirName& path) {
    wxDirName result(path);
    result.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE,
                     base.ToString());
    return result;
}

s64 SizeOfFile(const wxString& path) {
    struct stat64 st;
    // A missing file and a folder both give -1, so that 0 can only mean an empty file.
    if (stat64(path.fn_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return s64(st.st_size);
}

wxString NameOf(const wxString& path) {
    return wxFileName(path).GetName();
}

wxString FullNameOf(const wxString& path) {
    return wxFileName(path).GetFullName();
}

wxString ReplaceExtension(const wxString& path, const wxString& extension) {
    wxFileName name(path);
    // An empty extension takes the dot away as well: "disc.iso" becomes "disc", not "disc.".
    if (extension.IsEmpty())
        name.ClearExt();
    else
        name.SetExt(extension);
    return name.GetFullPath();
}

wxString NormalizeFile(const wxString& path) {
    wxFileName name(path);
    name.Normalize(PathNormalizeAllButCase);
    return name.GetFullPath();
}

wxString MakeAbsolutePath(const wxString& path) {
    wxFileName name(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE);
    return name.GetFullPath();
}

wxString NormalizeFolder(const wxString& folder) {
    return wxDirName(folder).Normalize(PathNormalizeAllButCase).ToString();
}

wxString JoinDirName(const wxDirName& folder, const wxFileName& file) {
    return MakeAbsoluteFrom(file, folder).GetFullPath();
}

wxString JoinFolderAndFile(const wxString& folder, const wxString& file) {
    return JoinDirName(wxDirName(folder), wxFileName(file));
}

} // namespace PathTools

wxFileName GetPortableIniPath(const wxDirName& folder) {
    return PathTools::MakeAbsoluteFrom(wxFileName(wxS("orlix_portable.ini")), folder);
}
