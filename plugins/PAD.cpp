// Orlix's own PAD plugin: a digital controller in each port with no button ever pressed.
// Its key events are the keyboard's keys on the GS window: at each PADupdate it reads the
// window's id from the handle it was opened with (the window may have been made again),
// selects the window's key presses and releases on a connection of its own, and queues
// them as Windows virtual-key codes for PADkeyEvent. The keys are selected as XInput 2
// events: the toolkit that owns the window selects them so too, and the server then gives
// the window's key presses to no client that selected only the core events.

#include "HostDisplay.h"
#include "OwnPlugin.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace {
// The answer of a digital controller to a poll: its id, the ready byte, then the two
// button bytes, active low (0xFF: nothing pressed).
const uint8_t DigitalReply[] = {0x41, 0x5A, 0xFF, 0xFF};

struct PadState {
    uint32_t pollIndex; // bytes of the current poll already answered
    uint32_t polls;
};
PadState state;

// ---- keys of the GS window ----
void** windowHandle = nullptr; // the system's GS window handle variable (not owned)
OwnDisplay display;
Window keyWindow = 0;
int xiOpcode = -1; // the XInput extension's major opcode; -1 without XInput 2

const int KeyQueueSize = 64;
PluginKeyEvent keyQueue[KeyQueueSize];
int keyHead = 0, keyCount = 0;
PluginKeyEvent reported;

struct KeysymVk {
    KeySym keysym;
    uint32_t vk;
};
const KeysymVk KeysymTable[] = {
    {XK_BackSpace, 0x08}, {XK_Tab, 0x09},     {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},  {XK_Shift_L, 0x10}, {XK_Shift_R, 0x10},      {XK_Control_L, 0x11},
    {XK_Control_R, 0x11}, {XK_Alt_L, 0x12},   {XK_Alt_R, 0x12},        {XK_Meta_L, 0x12},
    {XK_Meta_R, 0x12},    {XK_Pause, 0x13},   {XK_Caps_Lock, 0x14},    {XK_Escape, 0x1B},
    {XK_space, 0x20},     {XK_Prior, 0x21},   {XK_Next, 0x22},         {XK_End, 0x23},
    {XK_Home, 0x24},      {XK_Left, 0x25},    {XK_Up, 0x26},           {XK_Right, 0x27},
    {XK_Down, 0x28},      {XK_Insert, 0x2D},  {XK_Delete, 0x2E},       {XK_Menu, 0x5D},
};

// The virtual-key code of an X key symbol; 0 for keys without one here.
uint32_t VirtualKeyOf(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return uint32_t('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return uint32_t('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return uint32_t('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F24) return uint32_t(0x70 + (sym - XK_F1));
    for (const KeysymVk& k : KeysymTable)
        if (k.keysym == sym) return k.vk;
    return 0;
}

void QueueKey(uint32_t vk, uint32_t kind) {
    // A full queue drops the newest key rather than overwrite one not yet reported.
    if (!vk || keyCount == KeyQueueSize) return;
    keyQueue[(keyHead + keyCount) % KeyQueueSize] = PluginKeyEvent{vk, kind};
    ++keyCount;
}

bool OpenDisplay() {
    if (display.Get()) return true;
    if (!display.Open()) return false;
    int event, error, major = 2, minor = 0;
    xiOpcode = -1;
    if (XQueryExtension(display.Get(), "XInputExtension", &xiOpcode, &event, &error) &&
        XIQueryVersion(display.Get(), &major, &minor) == Success)
        return true;
    xiOpcode = -1;
    return true;
}

// Selects (or with select false, stops) the window's key presses and releases.
void SelectKeys(Window window, bool select) {
    Display* d = display.Get();
    if (xiOpcode < 0) {
        XSelectInput(d, window, select ? KeyPressMask | KeyReleaseMask : NoEventMask);
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (select) {
        XISetMask(bits, XI_KeyPress);
        XISetMask(bits, XI_KeyRelease);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(d, window, &mask, 1);
}

void FollowWindow() {
    const Window current = windowHandle ? Window(reinterpret_cast<uintptr_t>(*windowHandle)) : 0;
    if (current == keyWindow) return;
    if (keyWindow && display.Get()) {
        SelectKeys(keyWindow, false);
        display.Sync();
    }
    keyWindow = 0;
    if (!current || !OpenDisplay()) return;
    SelectKeys(current, true);
    if (display.Sync()) keyWindow = current;
}

void ReadKeys() {
    Display* d = display.Get();
    if (!d) return;
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == KeyPress || ev.type == KeyRelease) {
            QueueKey(VirtualKeyOf(XLookupKeysym(&ev.xkey, 0)), ev.type == KeyPress ? 1 : 2);
            continue;
        }
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode ||
            !XGetEventData(d, cookie))
            continue;
        if (cookie->evtype == XI_KeyPress || cookie->evtype == XI_KeyRelease) {
            const XIDeviceEvent* key = static_cast<const XIDeviceEvent*>(cookie->data);
            const KeySym sym = XkbKeycodeToKeysym(d, KeyCode(key->detail), 0, 0);
            QueueKey(VirtualKeyOf(sym), cookie->evtype == XI_KeyPress ? 1 : 2);
        }
        XFreeEventData(d, cookie);
    }
}

void StopKeys() {
    keyWindow = 0;
    display.Close();
    keyHead = keyCount = 0;
}
} // namespace

ORLIX_OWN_PLUGIN_IDENTITY(VOXA_LT_PAD, VOXA_PAD_VERSION, "Orlix PAD")
ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(PAD)
ORLIX_OWN_PLUGIN_STATE_ENTRIES(PAD, state)

VOXA_EXPORT int32_t VOXA_CALLBACK PADinit(uint32_t) {
    state = PadState{};
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK PADclose(void) {
    StopKeys();
    windowHandle = nullptr;
}

VOXA_EXPORT int32_t VOXA_CALLBACK PADopen(void* dsp) {
    windowHandle = static_cast<void**>(dsp);
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK PADupdate(int32_t) {
    FollowWindow();
    ReadKeys();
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
// The oldest queued key of the GS window; null when none is left.
VOXA_EXPORT PluginKeyEvent* VOXA_CALLBACK PADkeyEvent(void) {
    if (keyCount == 0) return nullptr;
    reported = keyQueue[keyHead];
    keyHead = (keyHead + 1) % KeyQueueSize;
    --keyCount;
    return &reported;
}
