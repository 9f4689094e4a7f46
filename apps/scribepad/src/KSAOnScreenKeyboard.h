// The system's on-screen keyboard ("onboard"): started from PATH, found as a top-level window
// whose WM_CLASS class is "Onboard", and closed through WM_DELETE_WINDOW, over the program's
// own X connection to $DISPLAY.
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

    // The keyboard's window, 0 when none is open (or there is no display).
    uint32_t Find();
    // Starts "onboard" found on PATH, without waiting for it; false when it cannot be started.
    bool Start();
    // Asks the window to close as its title bar's close button does.
    bool Close(uint32_t window);

private:
    void ReapChildren();

    struct Connection;
    std::unique_ptr<Connection> m_x;
    std::vector<pid_t> m_children;
};
