// The system's on-screen keyboard ("onboard"): started from PATH, found as a shown top-level
// window whose WM_CLASS class is "Onboard", and closed through WM_DELETE_WINDOW, over the
// program's own X connection to $DISPLAY. Its own close button only hides its window: the
// process goes on running, and a new start shows the hidden window again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <sys/types.h>

class KSAOnScreenKeyboard {
public:
    KSAOnScreenKeyboard();
    ~KSAOnScreenKeyboard();
    KSAOnScreenKeyboard(const KSAOnScreenKeyboard&) = delete;
    KSAOnScreenKeyboard& operator=(const KSAOnScreenKeyboard&) = delete;

    // The keyboard's shown window, 0 when none is on screen (or there is no display).
    uint32_t Find();
    // Starts "onboard" found on PATH, without waiting for it; false when it cannot be started.
    bool Start();
    // True, once, when the keyboard of the latest start ended with a failure (it needs the
    // session's message bus, for one).
    bool StartFailed();
    // Asks the window to close as its title bar's close button does.
    bool Close(uint32_t window);
    // Ends the keyboards this object started that still run.
    void End();

private:
    void ReapChildren();

    struct Connection;
    std::unique_ptr<Connection> m_x;
    std::vector<pid_t> m_children;
    pid_t m_latest = 0;
    bool m_latestFailed = false;
};
