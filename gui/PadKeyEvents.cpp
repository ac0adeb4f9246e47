/*
 * Turns the key events a PAD plugin reports into commands of the GS window or of the application.
 * Translate maps the virtual-key code and then either updates the modifier state of one reused
 * wxKeyEvent or sends that record on, so a Ctrl held since an earlier event counts for the next
 * key. The state lasts between calls until the modifier's release or ClearModifiers resets it.
 */
#include "PadKeyEvents.h"

#include "App.h"
#include "GSFrame.h"
#include "GlobalCommands.h"

namespace {

struct VkMapping {
    u32 vk;
    int wxKey;
};

// The Windows virtual-key codes a PAD may report and the toolkit's codes for them; letters,
// digits, the numeric pad and F1-F24 follow as ranges.
const VkMapping SingleKeys[] = {
    {0x03, WXK_CANCEL},   {0x08, WXK_BACK},     {0x09, WXK_TAB},       {0x0C, WXK_CLEAR},
    {0x0D, WXK_RETURN},   {0x10, WXK_SHIFT},    {0x11, WXK_CONTROL},   {0x12, WXK_ALT},
    {0x13, WXK_PAUSE},    {0x14, WXK_CAPITAL},  {0x1B, WXK_ESCAPE},    {0x20, WXK_SPACE},
    {0x21, WXK_PAGEUP},   {0x22, WXK_PAGEDOWN}, {0x23, WXK_END},       {0x24, WXK_HOME},
    {0x25, WXK_LEFT},     {0x26, WXK_UP},       {0x27, WXK_RIGHT},     {0x28, WXK_DOWN},
    {0x29, WXK_SELECT},   {0x2A, WXK_PRINT},    {0x2B, WXK_EXECUTE},   {0x2C, WXK_SNAPSHOT},
    {0x2D, WXK_INSERT},   {0x2E, WXK_DELETE},   {0x2F, WXK_HELP},      {0x5D, WXK_MENU},
    {0x6A, WXK_MULTIPLY}, {0x6B, WXK_ADD},      {0x6C, WXK_SEPARATOR}, {0x6D, WXK_SUBTRACT},
    {0x6E, WXK_DECIMAL},  {0x6F, WXK_DIVIDE},   {0x90, WXK_NUMLOCK},   {0x91, WXK_SCROLL},
};

} // namespace

// The ranges are tested first and the table is searched only for the rest. For example, 0x74 lies
// in the function-key range and gives WXK_F1 + 4, which is F5.
int VirtualKeyToWxKey(u32 vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return int(vk);
    if (vk >= 0x60 && vk <= 0x69) return WXK_NUMPAD0 + int(vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87) return WXK_F1 + int(vk - 0x70);
    for (const VkMapping& m : SingleKeys)
        if (m.vk == vk) return m.wxKey;
    return 0;
}

void RunKeyCommand(const wxKeyEvent& evt, GSPanel& panel) {
    panel.DispatchKeyCode(KeyCodeFromEvent(evt));
}

bool RunGlobalKeyCommand(const KeyCommandTable* table, const wxKeyEvent& evt) {
    if (!table) return false;
    const KeyCommandDescriptor* row = table->Find(KeyCodeFromEvent(evt));
    if (!row) return false;
    row->Invoke();
    return true;
}

PadKeyTranslator::PadKeyTranslator() : m_kevt(wxEVT_KEY_DOWN) {}

void PadKeyTranslator::ClearModifiers() {
    m_kevt.SetShiftDown(false);
    m_kevt.SetControlDown(false);
    m_kevt.SetAltDown(false);
}

void PadKeyTranslator::Translate(const PluginKeyEvent& ev, GSPanel* panel,
                                 wxEvtHandler* globalHandler) {
    const bool pressed = ev.evt == 1;
    m_kevt.SetEventType(pressed ? wxEVT_KEY_DOWN : wxEVT_KEY_UP);
    const int key = VirtualKeyToWxKey(ev.key);
    switch (key) {
    case WXK_SHIFT:
        m_kevt.SetShiftDown(pressed);
        return;
    case WXK_CONTROL:
        m_kevt.SetControlDown(pressed);
        return;
    case WXK_ALT:
    case WXK_MENU:
        m_kevt.SetAltDown(pressed);
        return;
    default:
        break;
    }
    // The code is stored for a release too, so Record shows the last key that was not a modifier.
    // A code without a mapping is stored as 0 and, when pressed, still goes on to the dispatch
    // below.
    m_kevt.m_keyCode = key;
    if (!pressed) return;
    if (panel) {
        RunKeyCommand(m_kevt, *panel);
    } else if (globalHandler) {
        m_kevt.SetId(PadKeyEventId);
        globalHandler->ProcessEvent(m_kevt);
    }
}
