#include "IopCore.h"

IopCoreRegs iopRegs;
