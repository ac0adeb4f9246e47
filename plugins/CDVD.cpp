// Orlix's own CDVD plugin: a drive with its tray closed and no disc in it.

#include "OwnPlugin.h"

namespace {
// This record is the whole freeze block: FreezeOwnState copies it byte for byte and refuses to
// load any other size, so adding a field makes blocks saved before the change fail to load.
struct CdvdState {
    uint32_t trayOpen;
};
CdvdState state;

const int32_t NoDisc = 0;     // disk type
const int32_t TrayClosed = 0; // tray status
const int32_t TrayOpened = 1;
} // namespace

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_CDVD, VOXA_CDVD_VERSION, "Orlix CDVD")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(CDVD)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(CDVD, state)

VOXA_EXPORT int32_t VOXA_CALLBACK CDVDinit(void) {
    // Zeroing the record also closes the tray, since trayOpen 0 reads back as TrayClosed.
    state = CdvdState{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK CDVDclose(void) {}
VOXA_EXPORT void VOXA_CALLBACK CDVDkeyEvent(PluginKeyEvent*) {}

// Opening succeeds without a disc and ignores the name; the absence shows only in CDVDgetDiskType
// and the failing reads.
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDopen(const char*) {
    return 0;
}
// Every read fails: there is nothing to read.
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDreadTrack(uint32_t, int32_t) {
    return -1;
}
VOXA_EXPORT uint8_t* VOXA_CALLBACK CDVDgetBuffer(void) {
    return nullptr;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDreadSubQ(uint32_t, CdvdSubQ*) {
    return -1;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDgetTN(CdvdTN*) {
    return -1;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDgetTD(uint8_t, CdvdTD*) {
    return -1;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDgetTOC(void*) {
    return -1;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDgetDiskType(void) {
    return NoDisc;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDgetTrayStatus(void) {
    // Any nonzero value counts as open, including one restored by a freeze load.
    return state.trayOpen ? TrayOpened : TrayClosed;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDctrlTrayOpen(void) {
    state.trayOpen = 1;
    return 0;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDctrlTrayClose(void) {
    state.trayOpen = 0;
    return 0;
}
// The caller's buffer is left untouched, so only the -1 tells it that no data came.
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDreadSector(uint8_t*, uint32_t, int32_t) {
    return -1;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDgetBuffer2(uint8_t*) {
    return -1;
}
VOXA_EXPORT int32_t VOXA_CALLBACK CDVDgetDualInfo(int32_t*, uint32_t*) {
    return 0;
}
