#pragma once

// The console's BIOS image, supplied by the user: loading it into the ROM area of the EE
// memory block, its checksum (recorded by savestates), its version record and the
// optional companion images ROM1, ROM2 and EROM kept beside it.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

class InputStreamWrapper;
struct EeRomArea;

// XOR of the 1,048,576 32-bit words of the 4 MB ROM area after loading.
extern u32 BiosChecksum;
// major << 8 | minor.
extern u32 BiosVersion;
extern wxString BiosDescription;

// Loads the configured BIOS (EmuConfig.BiosPath) into the ROM area of the committed EE
// memory block, then the companion images. Every failure is Exception::BiosLoadFailed.
void LoadBiosImage();

// True when the file can be opened, is at least 512 KB long and its version record can be
// read; fills the description. Never throws.
bool IsBiosFile(const wxString& filename, wxString& description);

// Reads the ROM directory and the version record. Throws Exception::BadStream (or the
// stream's own errors) when the directory or the version record cannot be found.
void ParseBiosRomDirectory(InputStreamWrapper& stream, u32& version, wxString& description,
                           wxString& zone);
void ReadBiosDescription(InputStreamWrapper& stream, u32& version, wxString& description);

// XORs all 32-bit words of the 4 MB ROM area into BiosChecksum (which the caller zeroes).
void ComputeBiosChecksum(const u8* romArea);

// Loads one companion image of `biosPath` (biosPath + ".rom1", else the extension replaced
// by "rom1") into its area of the EE block, at most the area's size. Missing or unreadable
// images are logged and skipped; returns whether one was loaded.
bool LoadBiosModule(const wxString& biosPath, const EeRomArea& area, u8* eeBlock);
