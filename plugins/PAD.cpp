// Orlix's own PAD plugin: a digital controller in each port with no button ever pressed.

#include "OwnPlugin.h"

namespace {
// The answer of a digital controller to a poll: its id, the ready byte, then the two
// button bytes, active low (0xFF: nothing pressed).
const uint8_t DigitalReply[] = {0x41, 0x5A, 0xFF, 0xFF};

struct PadState {
    uint32_t pollIndex; // bytes of the current poll already answered
    uint32_t polls;
};
PadState state;
} // namespace

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_PAD, VOXA_PAD_VERSION, "Orlix PAD")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(PAD)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(PAD, state)

VOXA_EXPORT int32_t VOXA_CALLBACK PADinit(uint32_t) {
    state = PadState{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK PADclose(void) {}

VOXA_EXPORT int32_t VOXA_CALLBACK PADopen(void*) {
    return 0;
}
VOXA_EXPORT uint8_t VOXA_CALLBACK PADstartPoll(int32_t) {
    state.pollIndex = 0;
    ++state.polls;
    return 0xFF;
}
VOXA_EXPORT uint8_t VOXA_CALLBACK PADpoll(uint8_t) {
    if (state.pollIndex >= sizeof(DigitalReply)) return 0xFF;
    return DigitalReply[state.pollIndex++];
}
VOXA_EXPORT uint32_t VOXA_CALLBACK PADquery(int32_t) {
    return 3; // both ports
}
// No key events come from this controller.
VOXA_EXPORT PluginKeyEvent* VOXA_CALLBACK PADkeyEvent(void) {
    return nullptr;
}
