#pragma once

// Loads the game database on its own thread at start-up, so that the first boot does not
// wait for it. Exit waits for a running load: the application's exiting status blocks
// until the thread has ended.

#include "AppStatusEvents.h"

#include "Utilities/Threading.h"

class GameDatabaseLoader : public Threading::kxThread, public AppStatusSubscriber {
public:
    GameDatabaseLoader();
    ~GameDatabaseLoader() override;

protected:
    void RunTask() override;
    // Hands the object to the main thread for deletion.
    void OnCleanupInThread() override;
    void OnAppExiting() override;
};
