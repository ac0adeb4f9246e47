#pragma once

// Enabling and greying the main frame's machine items (restart 33, "Shutdown" 34) and its
// savestate submenus ("Load state" 35, "Save state" 36) from any thread. Menu items change
// only on the main thread: called elsewhere, each member posts itself there and returns at
// once, so the items may not have changed yet when it returns; calls posted in order run in
// that order. Without an application or a main frame no item changes (an item missing from
// the menus is skipped: there is no item 33).

void MenuState_EnableVmActions();
void MenuState_DisableVmActions();
void MenuState_SetStateMenus(bool enable);
void MenuState_EnableStates();
void MenuState_DisableStates();
void MenuState_EnableAll();
void MenuState_DisableAll();
void MenuState_DisableRestartAndStates();
// Posts a core-thread status 0 to the application (its listeners that take every value
// refresh themselves: the main frame re-applies its core status), then enables the savestate
// submenus. The executor calls it each time it runs out of work.
void MenuState_EnableStatesAfterEvent();
