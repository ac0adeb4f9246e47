#pragma once

// The full EE reset, which puts the machine at the BIOS entry, and the two boot hooks
// that the CPU's Execute runs: the fast-boot hook, which stops the BIOS at its hand-over
// point and makes it start the game in place of the system menu, and the game-start
// hook, run once when the game's entry point is reached.
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

// The running game's ELF: its XOR CRC (0 when none), the disc serial and the ELF file
// name; set by the ELF loading, cleared by the reset. ElfEntry is in EeEventSeams.h.
extern u32 ElfCrc;
extern wxString DiscSerial;
extern wxString LastElfPath;

extern bool eeGameStarted;
// Where the fast-boot hook found the system menu's path and the word that points at it;
// 0 when the search of the current boot found nothing.
extern u32 eeOsdsysPathAddr;
extern u32 eeOsdsysArgAddr;

// Where the fast-boot hook writes the game's boot path (guest physical).
static const u32 EeFastBootPathAddr = 0x01100000;

void eeCpuFullReset();
void eeFastBootHook();
void eeGameStartHook();

