// Stand-ins for the VU's lower operations until the unit that executes them is built;
// that unit replaces this file. Each call reports that the instruction was skipped, so a
// program that needs one is not mistaken for one that ran.

#include "VUops.h"

#include "Utilities/Console.h"

namespace {
void vuLowerNotBuilt(const char* name) {
    MainConsole.WriteWarning("VU instruction %s is not built yet; it was skipped", name);
}
} // namespace

// VU0 has no XTOP and no XGKICK: they are entries of their own that do nothing.
template <> void vuExecXTOP<0>() {}
template <> void vuExecXGKICK<0>() {}

// (An explicit instantiation after the specialisations above leaves them in place.)
#define VU_PENDING(name)                                                                           \
    template <unsigned U> void vuExec##name() {                                                    \
        vuLowerNotBuilt(#name);                                                                    \
    }                                                                                              \
    template void vuExec##name<0>();                                                               \
    template void vuExec##name<1>();
VU_LOWER_OPS(VU_PENDING)
