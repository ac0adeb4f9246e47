#include "HostDisplay.h"

#include <atomic>

namespace {
std::atomic<Display*> ownDisplays[2];
std::atomic<bool> ownError{false};
XErrorHandler previousHandler = nullptr;
std::atomic<bool> handlerInstalled{false};

bool IsOwn(Display* d) {
    for (auto& own : ownDisplays)
        if (own.load() == d) return true;
    return false;
}

int OnXError(Display* d, XErrorEvent* e) {
    if (IsOwn(d)) {
        ownError = true;
        return 0;
    }
    return previousHandler ? previousHandler(d, e) : 0;
}
} // namespace

bool OwnDisplay::Open() {
    if (m_display) return true;
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return false;
    for (auto& own : ownDisplays) {
        Display* empty = nullptr;
        if (own.compare_exchange_strong(empty, m_display)) break;
    }
    // Installed once and kept: another library's handler installed later chains to it.
    if (!handlerInstalled.exchange(true)) previousHandler = XSetErrorHandler(OnXError);
    return true;
}

void OwnDisplay::Close() {
    if (!m_display) return;
    XCloseDisplay(m_display);
    for (auto& own : ownDisplays) {
        Display* mine = m_display;
        own.compare_exchange_strong(mine, nullptr);
    }
    m_display = nullptr;
    for (auto& own : ownDisplays)
        if (own.load()) return;
    // The library may be unloaded next: the handler is handed back unless another one was
    // installed over it (which then chains to this one and must keep it).
    XErrorHandler current = XSetErrorHandler(previousHandler);
    if (current != OnXError)
        XSetErrorHandler(current);
    else
        handlerInstalled = false;
}

bool OwnDisplay::Sync() {
    if (!m_display) return false;
    XSync(m_display, False);
    return !ownError.exchange(false);
}
