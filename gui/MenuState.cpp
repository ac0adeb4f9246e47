/*
 * Switches groups of menu items on or off for callers on any thread. Each public function first
 * offers itself to HandedOver; when posted, the same function runs again on the main thread, where
 * the offer is declined and it goes on to EnableItems. Functions that call one another there
 * change the items directly, without a second post.
 */
#include "MenuState.h"

#include "App.h"
#include "AppStatusEvents.h"
#include "MainFrame.h"

#include <wx/menu.h>

namespace {

const int MenuId_Restart = 33;
const int MenuId_Shutdown = 34;
const int MenuId_LoadState = 35;
const int MenuId_SaveState = 36;

// True when the call was posted to the main thread (the caller returns); false on the main
// thread or without an application (nowhere to post: the caller runs on, and finds no frame).
bool HandedOver(FnType_Void* method) {
    wxAppWithHelpers* app = GetAppWithHelpers();
    if (!app || wxAppWithHelpers::IsMainThread()) return false;
    app->PostMethodAsync(method);
    return true;
}

void EnableItems(std::initializer_list<int> ids, bool enable) {
    // HandedOver also returns false off the main thread when there is no application, so this
    // check keeps such a caller away from the menus.
    if (!wxAppWithHelpers::IsMainThread()) return;
    MainFrame* frame = GetMainFramePtr();
    if (!frame) return;
    wxMenuBar* bar = frame->GetMenuBar();
    if (!bar) return;
    for (int id : ids)
        if (wxMenuItem* item = bar->FindItem(id)) item->Enable(enable);
}

// A posted method takes no argument, so each value of the flag has its own function:
// MenuState_SetStateMenus(true) on a worker thread posts this one, which calls it again with true
// on the main thread.
void EnableStatesNow() {
    MenuState_SetStateMenus(true);
}
void DisableStatesNow() {
    MenuState_SetStateMenus(false);
}

} // namespace

void MenuState_EnableVmActions() {
    if (HandedOver(MenuState_EnableVmActions)) return;
    EnableItems({MenuId_Restart, MenuId_Shutdown}, true);
}

void MenuState_DisableVmActions() {
    if (HandedOver(MenuState_DisableVmActions)) return;
    EnableItems({MenuId_Restart, MenuId_Shutdown}, false);
}

void MenuState_SetStateMenus(bool enable) {
    // The argument travels with the posted call.
    if (HandedOver(enable ? EnableStatesNow : DisableStatesNow)) return;
    EnableItems({MenuId_LoadState, MenuId_SaveState}, enable);
}

void MenuState_EnableStates() {
    if (HandedOver(MenuState_EnableStates)) return;
    MenuState_SetStateMenus(true);
}

void MenuState_DisableStates() {
    if (HandedOver(MenuState_DisableStates)) return;
    MenuState_SetStateMenus(false);
}

// Posted as a whole, so both pairs of items change within one call on the main thread.
void MenuState_EnableAll() {
    if (HandedOver(MenuState_EnableAll)) return;
    EnableItems({MenuId_Restart, MenuId_Shutdown}, true);
    MenuState_SetStateMenus(true);
}

void MenuState_DisableAll() {
    if (HandedOver(MenuState_DisableAll)) return;
    EnableItems({MenuId_Restart, MenuId_Shutdown}, false);
    MenuState_SetStateMenus(false);
}

// The shutdown item keeps whatever state it had.
void MenuState_DisableRestartAndStates() {
    if (HandedOver(MenuState_DisableRestartAndStates)) return;
    EnableItems({MenuId_Restart}, false);
    MenuState_SetStateMenus(false);
}

void MenuState_EnableStatesAfterEvent() {
    // Handing over comes first, so the status event below is posted once, by the run on the main
    // thread, and not by the worker's pass too.
    if (HandedOver(MenuState_EnableStatesAfterEvent)) return;
    if (wxAppWithHelpers* app = GetAppWithHelpers())
        PostEventClone(app, CoreStateChangedEvent(CoreThread_Indeterminate));
    MenuState_SetStateMenus(true);
}
