// The register blocks of VU0 and VU1.

#include "VuRegs.h"

VuUnitRegs vuRegs[2];
