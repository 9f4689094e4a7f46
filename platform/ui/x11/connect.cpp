// Connecting to the X display, again when the server closed a connection it had just accepted.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "kpl/display.h"

namespace kpl {

xcb_connection_t* ConnectX11(const char* name, int* screen)
{
    const char* display = name != nullptr ? name : std::getenv("DISPLAY");
    // Without a display name there is nothing to wait for.
    const bool named = display != nullptr && display[0] != 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::minstd_rand jitter(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0;; ++attempt) {
        int number = 0;
        xcb_connection_t* c = xcb_connect(name, &number);
        if (c != nullptr && xcb_connection_has_error(c) == 0) {
            if (screen != nullptr) *screen = number;
            return c;
        }
        if (c != nullptr) xcb_disconnect(c);
        // Pauses 10 ms longer each time, with up to 30 ms more at random, so that clients that
        // collided do not collide again.
        const auto pause = std::chrono::milliseconds(10 * (attempt + 1) + static_cast<int>(jitter() % 30));
        if (!named || std::chrono::steady_clock::now() + pause > end) return nullptr;
        std::this_thread::sleep_for(pause);
    }
}

} // namespace kpl
