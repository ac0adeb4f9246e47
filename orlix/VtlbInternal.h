#pragma once

// Pieces of the EE memory map shared by its C accessors (Vtlb.cpp) and its generated
// access code (VtlbGen.cpp); not for other units.

#include "Vtlb.h"

#include <wx/string.h>

// The log text of an access to unmapped space: the guest TLB-miss error's diagnostic
// message, "(EE pc:%8.8X) TLB Miss, addr=0x%x [load|store]".
wxString VtlbFormatMissMessage(u32 addr, bool onWrite);
