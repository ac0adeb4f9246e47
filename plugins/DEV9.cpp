// Orlix's own DEV9 plugin: an expansion bay with no device in it; its registers keep what is written to them.

#include "OwnPlugin.h"

namespace {
struct DEV9State {
    RegisterFile<0x100> regs;
};
DEV9State state;
PluginCycleCallback scheduleIrq = nullptr; // never called: nothing raises an interrupt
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
VOXA_EXPORT uint8_t VOXA_CALLBACK DEV9read8(uint32_t addr) {
    return state.regs.Read<uint8_t>(addr);
}
VOXA_EXPORT uint16_t VOXA_CALLBACK DEV9read16(uint32_t addr) {
    return state.regs.Read<uint16_t>(addr);
}
VOXA_EXPORT uint32_t VOXA_CALLBACK DEV9read32(uint32_t addr) {
    return state.regs.Read<uint32_t>(addr);
}
VOXA_EXPORT void VOXA_CALLBACK DEV9write8(uint32_t addr, uint8_t value) {
    state.regs.Write(addr, value);
}
VOXA_EXPORT void VOXA_CALLBACK DEV9write16(uint32_t addr, uint16_t value) {
    state.regs.Write(addr, value);
}
VOXA_EXPORT void VOXA_CALLBACK DEV9write32(uint32_t addr, uint32_t value) {
    state.regs.Write(addr, value);
}
VOXA_EXPORT void VOXA_CALLBACK DEV9irqCallback(PluginCycleCallback schedule) {
    scheduleIrq = schedule;
}
VOXA_EXPORT PluginIrqHandler VOXA_CALLBACK DEV9irqHandler(void) {
    return NoInterruptPending;
}
// No device answers a DMA transfer: reads give zero, writes are taken and dropped.
VOXA_EXPORT void VOXA_CALLBACK DEV9readDMA8Mem(uint32_t* mem, int32_t size) {
    if (mem && size > 0) std::memset(mem, 0, size_t(size));
}
VOXA_EXPORT void VOXA_CALLBACK DEV9writeDMA8Mem(uint32_t*, int32_t) {}
