#include "GameDatabaseLoader.h"

#include "App.h"

GameDatabaseLoader::GameDatabaseLoader() : kxThread(L"GameDatabaseLoader") {}

GameDatabaseLoader::~GameDatabaseLoader() {
    try {
        Cancel();
    }
    DESTRUCTOR_CATCHALL
}

void GameDatabaseLoader::RunTask() {
    // A short pause lets the start-up's own work on the main thread go first.
    Threading::Sleep(2);
    if (OrlixApp* app = GetOrlixApp()) app->OpenGameDatabase();
}

void GameDatabaseLoader::OnCleanupInThread() {
    kxThread::OnCleanupInThread();
    if (OrlixApp* app = GetOrlixApp()) app->DeleteThreadLater(this);
}

void GameDatabaseLoader::OnAppExiting() {
    Block();
}
