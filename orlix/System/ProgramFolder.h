#pragma once

// The folder the program's own data files are found in ("GameIndex.dbf", the "cheats"
// folder): the folder of the running executable, never the current directory, so that
// the files are found whatever folder the program was started from.

#include "Utilities/Path.h"

wxDirName GetProgramFolder();
