#pragma once

// Which executable the disc boots, the disc's serial and the CRC and entry point of that
// executable: the serial and CRC name the game for savestates, patches and the game
// database; the entry point tells the EE when the game itself starts. Published in
// LastElfPath, DiscSerial, ElfCrc (EeReset.h) and ElfEntry (EeEventSeams.h).
//
// Thread use: the resolution runs on the core thread (the boot hook) or on the thread a
// disc source sends its new-disc notification from; the recursive ELF-information lock
// serialises them and is held whenever the globals are written.

#include "PluginApi.h"
#include "Utilities/Dependencies.h"
#include "Utilities/Threading.h"

#include <wx/string.h>

extern Threading::RecursiveMutex cdvdElfInfoLock;

// Resolves the boot executable: an empty path asks the disc's SYSTEM.CNF; "host:<path>"
// (only as passed in) reads a host file. A PS1 disc and a missing executable leave through
// the EE's rethrow.
void cdvdResolveBootElf(const wxString& path);
// Refreshes the disc type, then resolves the disc's boot executable.
void cdvdRefreshDiscInfo();
// The access layer's disc type, detected when not known, kept as the drive's `discType`
// (what its register 0x0F reads).
s32 cdvdQueryDiscType();
// A disc source's new-disc notification: dropped while a resolution runs on another thread.
void VOXA_CALLBACK cdvdOnNewDisc();

// The serial a boot file name gives ("ABCD_123.45;1" gives "ABCD-12345"); empty when the
// name does not have that form.
wxString cdvdSerialOf(const wxString& fileName);
