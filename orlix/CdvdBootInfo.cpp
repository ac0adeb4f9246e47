// The disc's boot executable, its serial, CRC and entry point.

#include "CdvdBootInfo.h"

#include "CdvdAccess.h"
#include "Cdvd.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "R5900.h"
#include "System/ElfImage.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "Utilities/StringFormat.h"
#include "Utilities/StringHelpers.h"

#include <wx/filefn.h>

#include <exception>
#include <memory>

Threading::RecursiveMutex cdvdElfInfoLock;

namespace {

// The ELF header's entry point is the word at 24: a shorter file has none.
const u32 ElfEntryFieldEnd = 28;

// How an error of the resolution leaves: through the EE's rethrow on the core thread, as a
// plain throw on a disc source's thread (it is caught there).
typedef void (*Raise)(const Exception::BaseException& ex);

void RaiseThroughEe(const Exception::BaseException& ex) {
    if (eeCpu && eeCpu->ThrowException) eeCpu->ThrowException(ex);
    ex.Rethrow();
}

void RaiseHere(const Exception::BaseException& ex) {
    ex.Rethrow();
}

// What follows the last `separator`; empty when there is none.
wxString AfterLastOf(const wxString& path, wxChar separator) {
    const size_t at = path.rfind(separator);
    return at == wxString::npos ? wxString() : path.substr(at + 1);
}

wxString FileNameOf(const wxString& path) {
    wxString name = AfterLastOf(path, L'\\');
    if (name.empty()) name = AfterLastOf(path, L'/');
    if (name.empty()) name = AfterLastOf(path, L':');
    return name;
}

std::unique_ptr<ElfImage> LoadHostElf(const wxString& path) {
    const wxString host = path.AfterFirst(L':');
    const s64 size = PathTools::SizeOfFile(host);
    if (size == -1) throw Exception::FileNotFound(host);
    return std::unique_ptr<ElfImage>(new ElfImage(host, size));
}

std::unique_ptr<ElfImage> LoadDiscElf(const wxString& path) {
    const wxString name = path.BeforeFirst(L';') + L";1";
    if (name != path)
        MainConsole.WriteLineColored(
            Color_Blue, L"(LoadELF) Non-conforming version suffix detected and replaced.");
    std::unique_ptr<DiscFile> file = cdvdOpenDiscFile(name);
    return ElfImage::ElfImageFromDisc(*file, name, s64(file->GetSize()));
}

void Resolve(const wxString& requested, Raise raise) {
    wxString path = requested;
    // A path the disc names is always a disc path: its SYSTEM.CNF must not reach host files.
    const bool fromDisc = path.empty();
    if (fromDisc) {
        switch (GetElfName(path)) {
        case ElfDisc_Ps2:
            break;
        case ElfDisc_Ps1: {
            Exception::RuntimeError refusal;
            refusal.SetDiagMsg(L"PSX game discs are not supported by ORLIX.");
            refusal.SetUserMsg(TranslateText(
                L"!Notice:PsxDisc",
                L"Playstation game discs are not supported by ORLIX.  If you want to emulate "
                L"PSX games then you'll have to download a PSX-specific emulator."));
            raise(refusal);
            return;
        }
        default:
            return;
        }
    }

    Threading::ScopedMutexLock locked(cdvdElfInfoLock);
    if (path == LastElfPath) return;
    LastElfPath = path;
    const wxString serial = cdvdSerialOf(FileNameOf(path));
    if (!serial.empty()) DiscSerial = serial;

    try {
        const std::unique_ptr<ElfImage> elf =
            !fromDisc && path.StartsWith(L"host") ? LoadHostElf(path) : LoadDiscElf(path);
        ElfCrc = elf->ComputeCrc();
        if (elf->GetSize() < ElfEntryFieldEnd) {
            ElfEntry = ElfEntryUnknown;
            MainConsole.WriteError(L"(LoadELF) %s is too short to hold an entry point.",
                                   path.wc_str());
        } else {
            ElfEntry = elf->GetHeader().e_entry;
        }
        MainConsole.WriteLine(L"ELF (%s) CRC=0x%08X, EntryPoint=0x%08X", path.wc_str(), ElfCrc,
                              ElfEntry);
    } catch (Exception::FileNotFound& ex) {
        raise(ex);
    }
}

} // namespace

wxString cdvdSerialOf(const wxString& fileName) {
    if (!wxMatchWild(L"????_???.??*", fileName, false)) return wxString();
    return fileName.Mid(0, 4) + L"-" + fileName.Mid(5, 3) + fileName.Mid(9, 2);
}

void cdvdResolveBootElf(const wxString& path) {
    Resolve(path, RaiseThroughEe);
}

s32 cdvdQueryDiscType() {
    cdvd.discType = u8(cdvdGetDiscType());
    return cdvd.discType;
}

void cdvdRefreshDiscInfo() {
    cdvdQueryDiscType();
    cdvdResolveBootElf(wxString());
}

void VOXA_CALLBACK cdvdOnNewDisc() {
    Threading::ScopedMutexLock locked(cdvdElfInfoLock, true);
    if (!locked.IsLocked()) return;
    cdvdResetDiscType();
    // The source's thread is not the EE's and its caller is C code: an error ends here,
    // logged, and the next resolution of the boot hook meets it again and reports it.
    const wxString before = LastElfPath;
    try {
        cdvdQueryDiscType();
        Resolve(wxString(), RaiseHere);
        return;
    } catch (Exception::BaseException& ex) {
        MainConsole.WriteError(ex.FormatDiagnosticMessage());
    } catch (std::exception& ex) {
        MainConsole.WriteError(L"(cdvdOnNewDisc) %s", FromUTF8(ex.what()).wc_str());
    }
    // Forgotten, so that the boot hook's resolution of the same path runs and reports.
    if (LastElfPath != before) LastElfPath.clear();
}
