// Orlix's own USB plugin: a USB host controller with nothing attached; its registers keep what is written to them.

#include "OwnPlugin.h"

namespace {
struct USBState {
    RegisterFile<0x100> regs;
};
USBState state;
PluginCycleCallback scheduleIrq = nullptr; // never called: nothing raises an interrupt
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
VOXA_EXPORT uint8_t VOXA_CALLBACK USBread8(uint32_t addr) {
    return state.regs.Read<uint8_t>(addr);
}
VOXA_EXPORT uint16_t VOXA_CALLBACK USBread16(uint32_t addr) {
    return state.regs.Read<uint16_t>(addr);
}
VOXA_EXPORT uint32_t VOXA_CALLBACK USBread32(uint32_t addr) {
    return state.regs.Read<uint32_t>(addr);
}
VOXA_EXPORT void VOXA_CALLBACK USBwrite8(uint32_t addr, uint8_t value) {
    state.regs.Write(addr, value);
}
VOXA_EXPORT void VOXA_CALLBACK USBwrite16(uint32_t addr, uint16_t value) {
    state.regs.Write(addr, value);
}
VOXA_EXPORT void VOXA_CALLBACK USBwrite32(uint32_t addr, uint32_t value) {
    state.regs.Write(addr, value);
}
VOXA_EXPORT void VOXA_CALLBACK USBirqCallback(PluginCycleCallback schedule) {
    scheduleIrq = schedule;
}
VOXA_EXPORT PluginIrqHandler VOXA_CALLBACK USBirqHandler(void) {
    return NoInterruptPending;
}
