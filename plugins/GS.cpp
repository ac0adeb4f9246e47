// Orlix's own GS plugin: it accepts the GIF data of every path and records it (calls,
// units and a CRC-32 of the bytes per path; vsyncs, frame skips and resets), answers the
// register and FIFO entries, and draws no picture: given a window (GSopen2 with an X11
// window id), it fills it with one colour at open and at each vsync, over a connection of
// its own. Without a window (a null handle) it opens as a plugin without output.

#include "GsRecord.h"
#include "HostDisplay.h"
#include "OwnPlugin.h"

#include <cstdio>

namespace {
struct GsState {
    uint32_t gifUnits[3]; // 16-byte units received per GIF path (1, 2, 3)
    uint32_t vsyncs;
    uint32_t csr; // the last CSR value written
    uint32_t opened;
};
GsState state;
void* registers = nullptr; // the GS privileged registers (not owned)
OrlixGsRecord record;

// The window of the last GSopen2, filled on the GS ring thread.
OwnDisplay display;
Window window = 0;
GC fillGc = nullptr;

void FillWindow() {
    Display* d = display.Get();
    if (!d || !window) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes) || !display.Sync()) {
        // The window went away: nothing more to draw into.
        window = 0;
        return;
    }
    record.windowWidth = uint32_t(attributes.width);
    record.windowHeight = uint32_t(attributes.height);
    XFillRectangle(d, window, fillGc, 0, 0, unsigned(attributes.width),
                   unsigned(attributes.height));
    if (display.Sync()) ++record.fills;
}

void CloseWindow() {
    if (fillGc) XFreeGC(display.Get(), fillGc);
    fillGc = nullptr;
    window = 0;
    display.Close();
}

struct Crc32Table {
    uint32_t entry[256];
    Crc32Table() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};
const Crc32Table crcTable;

void Receive(int path, const void* mem, uint32_t units) {
    OrlixGsPathRecord& p = record.path[path];
    ++p.calls;
    p.units += units;
    uint32_t crc = ~p.crc;
    const uint8_t* bytes = static_cast<const uint8_t*>(mem);
    for (size_t i = 0, n = size_t(units) * 16; i < n; ++i)
        crc = crcTable.entry[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    p.crc = ~crc;
}
} // namespace

VOXA_EXPORT OrlixGsRecord* OrlixGsGetRecord() {
    return &record;
}

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_GS, VOXA_GS_VERSION, "Orlix GS")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(GS)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(GS, state)

VOXA_EXPORT int32_t VOXA_CALLBACK GSinit(void) {
    state = GsState{};
    record = OrlixGsRecord{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK GSclose(void) {
    state.opened = 0;
    CloseWindow();
}
VOXA_EXPORT void VOXA_CALLBACK GSkeyEvent(PluginKeyEvent*) {}

VOXA_EXPORT int32_t VOXA_CALLBACK GSopen(void*, const char*, int32_t) {
    state.opened = 1;
    return 0;
}
VOXA_EXPORT int32_t VOXA_CALLBACK GSopen2(void** dsp, uint32_t flags) {
    state.opened = 1;
    ++record.open2Calls;
    record.lastOpen2Flags = flags;
    CloseWindow();
    const uintptr_t id = dsp ? reinterpret_cast<uintptr_t>(*dsp) : 0;
    record.window = uint32_t(id);
    if (!id || !display.Open()) return 0;
    window = Window(id);
    XGCValues values;
    values.foreground = OrlixGsFillColour;
    fillGc = XCreateGC(display.Get(), window, GCForeground, &values);
    if (!display.Sync()) {
        // Not a window of this display: open without output.
        fillGc = nullptr;
        CloseWindow();
        return 0;
    }
    FillWindow();
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK GSgetTitleInfo2(char* dest, size_t length) {
    if (dest && length) std::snprintf(dest, length, "%s", "Orlix GS");
}
VOXA_EXPORT void VOXA_CALLBACK GSsetVsync(int32_t enabled) {
    ++record.setVsyncCalls;
    record.lastVsync = enabled;
}
VOXA_EXPORT void VOXA_CALLBACK GSchangeSaveState(int32_t slot, const char*) {
    ++record.changeSaveStateCalls;
    record.lastSaveStateSlot = slot;
}
VOXA_EXPORT void VOXA_CALLBACK GSmakeSnapshot(const char*) {
    ++record.snapshotCalls;
}
VOXA_EXPORT int32_t VOXA_CALLBACK GSsetupRecording(int32_t start, void*) {
    ++record.recordingCalls;
    record.lastRecording = start;
    return 1;
}
VOXA_EXPORT void VOXA_CALLBACK GSvsync(int32_t field) {
    FillWindow();
    ++state.vsyncs;
    ++record.vsyncs;
    record.lastField = uint32_t(field);
}
VOXA_EXPORT void VOXA_CALLBACK GSgifTransfer(const uint32_t* mem, uint32_t units) {
    state.gifUnits[0] += units;
    Receive(0, mem, units);
}
VOXA_EXPORT void VOXA_CALLBACK GSgifTransfer2(uint32_t* mem, uint32_t units) {
    state.gifUnits[1] += units;
    Receive(1, mem, units);
}
VOXA_EXPORT void VOXA_CALLBACK GSgifTransfer3(uint32_t* mem, uint32_t units) {
    state.gifUnits[2] += units;
    Receive(2, mem, units);
}
VOXA_EXPORT void VOXA_CALLBACK GSsetFrameSkip(int32_t frameskip) {
    ++record.frameSkipCalls;
    if (frameskip) ++record.framesSkipped;
}
VOXA_EXPORT void VOXA_CALLBACK GSreset(void) {
    ++record.resets;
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
