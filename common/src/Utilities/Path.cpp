#include "Utilities/Path.h"

#include <sys/stat.h>

wxDirName::wxDirName(const wxFileName& src) {
    // Keep the folder part only: a wxDirName never carries a file name.
    AssignDir(src.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR));
}

wxString wxDirName::ToString() const {
    return GetPath(wxPATH_GET_VOLUME);
}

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
    if (!result.IsAbsolute()) result.MakeAbsolute(base.ToString());
}

wxDirName ForceAbsoluteFrom(const wxDirName& base, const wxDirName& path) {
    wxFileName result(path.GetFilename());
    result.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE,
                     base.ToString());
    return wxDirName(result);
}

s64 SizeOfFile(const wxString& path) {
    struct stat64 st;
    if (stat64(path.fn_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return s64(st.st_size);
}

} // namespace PathTools

wxFileName GetPortableIniPath(const wxDirName& folder) {
    return PathTools::MakeAbsoluteFrom(wxFileName(wxS("orlix_portable.ini")), folder);
}
