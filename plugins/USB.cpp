// Orlix's own USB plugin: a USB host controller with nothing attached; its registers keep what is
// written to them.

#include "OwnPlugin.h"

namespace {
struct USBState {
    RegisterFile<0x100> regs;
};
USBState state;
} // namespace

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_USB, VOXA_USB_VERSION, "Orlix USB")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(USB)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(USB, state)

VOXA_EXPORT int32_t VOXA_CALLBACK USBinit(void) {
    state = USBState{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK USBclose(void) {}
VOXA_EXPORT void VOXA_CALLBACK USBkeyEvent(PluginKeyEvent*) {}

VOXA_EXPORT int32_t VOXA_CALLBACK USBopen(void*) {
    return 0;
}
ORLIX_OWN_PLUGIN_REGISTER_ENTRIES(USB, state.regs)
