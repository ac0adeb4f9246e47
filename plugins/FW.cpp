// Orlix's own FW plugin: a FireWire port with nothing attached; its registers keep what is
// written to them.

#include "OwnPlugin.h"

namespace {
struct FwState {
    RegisterFile<0x100> regs;
};
FwState state;
} // namespace

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_FW, VOXA_FW_VERSION, "Orlix FW")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(FW)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(FW, state)

VOXA_EXPORT int32_t VOXA_CALLBACK FWinit(void) {
    state = FwState{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK FWclose(void) {}
VOXA_EXPORT void VOXA_CALLBACK FWkeyEvent(PluginKeyEvent*) {}

VOXA_EXPORT int32_t VOXA_CALLBACK FWopen(void*) {
    return 0;
}
VOXA_EXPORT uint32_t VOXA_CALLBACK FWread32(uint32_t addr) {
    return state.regs.Read<uint32_t>(addr);
}
VOXA_EXPORT void VOXA_CALLBACK FWwrite32(uint32_t addr, uint32_t value) {
    state.regs.Write(addr, value);
}
VOXA_EXPORT void VOXA_CALLBACK FWirqCallback(PluginCallback) {}
