#pragma once

// The product version as the plugins are told it (0x00090700), the build revision, shown in
// the host banner and the main window's title.

#include "Utilities/Dependencies.h"

static const u32 OrlixVersionHi = 0, OrlixVersionMid = 9, OrlixVersionLo = 7;
static const int OrlixRevision = 0;
