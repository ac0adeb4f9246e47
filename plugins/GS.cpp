// Orlix's own GS plugin: it accepts the GIF data of every path and counts it, answers the
// register and FIFO entries, and draws nothing.

#include "OwnPlugin.h"

namespace {
struct GsState {
    uint32_t gifUnits[3]; // 16-byte units received per GIF path (1, 2, 3)
    uint32_t vsyncs;
    uint32_t csr; // the last CSR value written
    uint32_t opened;
};
GsState state;
void* registers = nullptr; // the GS privileged registers (not owned)
} // namespace

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_GS, VOXA_GS_VERSION, "Orlix GS")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(GS)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(GS, state)

VOXA_EXPORT int32_t VOXA_CALLBACK GSinit(void) {
    state = GsState{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK GSclose(void) {
    state.opened = 0;
}
VOXA_EXPORT void VOXA_CALLBACK GSkeyEvent(PluginKeyEvent*) {}

VOXA_EXPORT int32_t VOXA_CALLBACK GSopen(void*, const char*, int32_t) {
    state.opened = 1;
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK GSvsync(int32_t) {
    ++state.vsyncs;
}
VOXA_EXPORT void VOXA_CALLBACK GSgifTransfer(const uint32_t*, uint32_t units) {
    state.gifUnits[0] += units;
}
VOXA_EXPORT void VOXA_CALLBACK GSgifTransfer2(uint32_t*, uint32_t units) {
    state.gifUnits[1] += units;
}
VOXA_EXPORT void VOXA_CALLBACK GSgifTransfer3(uint32_t*, uint32_t units) {
    state.gifUnits[2] += units;
}
VOXA_EXPORT void VOXA_CALLBACK GSreadFIFO2(uint64_t* mem, int32_t qwc) {
    // No picture, so the downloaded data is zero.
    if (mem && qwc > 0) std::memset(mem, 0, size_t(qwc) * 16);
}
VOXA_EXPORT void VOXA_CALLBACK GSsetBaseMem(void* regs) {
    registers = regs;
}
VOXA_EXPORT void VOXA_CALLBACK GSwriteCSR(uint32_t csr) {
    state.csr = csr;
}
