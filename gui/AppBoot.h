#pragma once

// Booting the virtual machine and the two launchers that open a settings dialog modally
// when an error needs the user's choice.

#include "System/SysExecEvent.h"

#include <wx/string.h>

// Boots (or re-boots) the virtual machine on the executor: saves the settings, closes the
// core thread with a machine reset pending, switches the disc source, hands over a boot ELF
// and resumes the core thread. A boot while a plugin is missing is refused with a log line.
//
// Its first step waits for the main thread to save the settings: it must not run while the
// main thread waits for the executor.
class SysExecuteEvent : public SysExecEvent {
public:
    // No overrides: the disc source in use (no disc when none was ever chosen) and the
    // configured boot.
    SysExecuteEvent() = default;
    // Switches to the disc source kind (0 ISO image, 1 CDVD plugin, 2 no disc) and boots
    // the ELF at `elfPath` (empty: the disc's own).
    SysExecuteEvent(int sourceKind, const wxString& elfPath)
        : m_UseCDVDsrc(true), m_UseELFOverride(true), m_cdvdsrc_type(sourceKind),
          m_elf_override(elfPath) {}
    SysExecEvent* Clone() const override { return new SysExecuteEvent(*this); }

    wxString GetEventName() const override { return L"SysExecute"; }
    wxString GetProgressMessage() const override;

protected:
    void Invoke() override;

    bool m_UseCDVDsrc = false;
    bool m_UseELFOverride = false;
    int m_cdvdsrc_type = 0;
    wxString m_elf_override;
};

// The launchers (main thread). Each raises and runs modally the open dialog of that name
// ("Dialog:AppSettings", "Dialog:BiosSelector"), or builds, runs and destroys a new one;
// returns the modal result. An open window that is no dialog, or a dialog already shown
// modally, gives 5101 (cancel) at once.
int ShowComponentsSelectorDialog();
int ShowBiosChoiceDialog();

// The format text with the application's name for its one "%s".
wxString FormatWithAppName(const wxString& format);
