// Orlix's own SPU2 plugin: a register file that keeps what is written to it; no sound.

#include "OwnPlugin.h"

namespace {
// Register writes land in one zero-initialised array and reads return what is stored there; init
// and reset clear that same array, which is also the object given to the state entries. The DMA
// reads hand back zeros, while the DMA writes, interrupts and callback registration do nothing.
const uint32_t RegisterBase = 0x1F900000;
const uint32_t RegisterCount = 0x400; // 16-bit registers of 0x1F900000-0x1F9007FF

struct Spu2State {
    uint16_t regs[RegisterCount];
};
Spu2State state;
} // namespace

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_SPU2, VOXA_SPU2_VERSION, "Orlix SPU2")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(SPU2)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(SPU2, state)

VOXA_EXPORT int32_t VOXA_CALLBACK SPU2init(void) {
    state = Spu2State{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK SPU2close(void) {}
VOXA_EXPORT void VOXA_CALLBACK SPU2keyEvent(PluginKeyEvent*) {}

VOXA_EXPORT int32_t VOXA_CALLBACK SPU2open(void*) {
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK SPU2reset(void) {
    state = Spu2State{};
}
VOXA_EXPORT void VOXA_CALLBACK SPU2write(uint32_t addr, uint16_t value) {
    // The byte offset is halved into an index and the modulo keeps it inside the array: 0x1F900006
    // gives 3, while 0x1F900802 gives 0x401 and wraps to 1. SPU2read has to use the same mapping.
    state.regs[((addr - RegisterBase) >> 1) % RegisterCount] = value;
}
VOXA_EXPORT uint16_t VOXA_CALLBACK SPU2read(uint32_t addr) {
    return state.regs[((addr - RegisterBase) >> 1) % RegisterCount];
}
VOXA_EXPORT void VOXA_CALLBACK SPU2readDMA4Mem(uint16_t* mem, uint32_t size) {
    // size counts 16-bit units, hence the doubling to bytes.
    if (mem) std::memset(mem, 0, size_t(size) * 2); // silence
}
VOXA_EXPORT void VOXA_CALLBACK SPU2readDMA7Mem(uint16_t* mem, uint32_t size) {
    if (mem) std::memset(mem, 0, size_t(size) * 2);
}
VOXA_EXPORT void VOXA_CALLBACK SPU2writeDMA4Mem(uint16_t*, uint32_t) {}
VOXA_EXPORT void VOXA_CALLBACK SPU2writeDMA7Mem(uint16_t*, uint32_t) {}
VOXA_EXPORT void VOXA_CALLBACK SPU2interruptDMA4(void) {}
VOXA_EXPORT void VOXA_CALLBACK SPU2interruptDMA7(void) {}
VOXA_EXPORT uint32_t VOXA_CALLBACK SPU2ReadMemAddr(int32_t) {
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK SPU2irqCallback(PluginCallback, PluginCallback, PluginCallback) {}
