#pragma once

// What the command line asks of the start-up, for the current run only; never saved.

#include "AppConfig.h"

struct StartupOptions {
    bool ForceWizard = false;  // "forcewiz"
    bool ForceConsole = false; // "console"
    bool PortableMode = false; // "portable"
    bool NoFastBoot = false;   // "fullboot"
    wxString IsoFile;
    CdvdSourceType CdvdSource = CDVD_SourceType_Iso;
    bool SysAutoRun = false;
    // "elf": the ELF to boot (an absolute path), with the disc source of the run.
    wxString ElfFile;

    // An ISO file, "usecd" or "nodisc" was given.
    bool HasDiscChoice() const { return !IsoFile.empty() || CdvdSource != CDVD_SourceType_Iso; }
};
