// Orlix's own DEV9 plugin: an expansion bay with no device in it; its registers keep what is
// written to them.

#include "OwnPlugin.h"

namespace {
struct DEV9State {
    RegisterFile<0x100> regs;
};
DEV9State state;
} // namespace

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_DEV9, VOXA_DEV9_VERSION, "Orlix DEV9")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(DEV9)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(DEV9, state)

VOXA_EXPORT int32_t VOXA_CALLBACK DEV9init(void) {
    state = DEV9State{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK DEV9close(void) {}
VOXA_EXPORT void VOXA_CALLBACK DEV9keyEvent(PluginKeyEvent*) {}

VOXA_EXPORT int32_t VOXA_CALLBACK DEV9open(void*) {
    return 0;
}
ORLIX_OWN_PLUGIN_REGISTER_ENTRIES(DEV9, state.regs)
// No device answers a DMA transfer: reads give zero, writes are taken and dropped.
VOXA_EXPORT void VOXA_CALLBACK DEV9readDMA8Mem(uint32_t* mem, int32_t size) {
    if (mem && size > 0) std::memset(mem, 0, size_t(size));
}
VOXA_EXPORT void VOXA_CALLBACK DEV9writeDMA8Mem(uint32_t*, int32_t) {}
