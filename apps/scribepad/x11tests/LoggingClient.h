// A test client of the X server: one mapped window whose events are read on a thread and logged
// as the words `describe` gives them (nothing for an empty string). Consecutive "drag ..."
// entries keep only the last one.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoggingClient {
public:
    using Describe = std::function<std::string(xcb_connection_t*, const xcb_generic_event_t*)>;

    LoggingClient(int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t eventMask, Describe describe)
        : m_describe(std::move(describe))
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) != 0) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
        window = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel, eventMask};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // Where it asks to be, its inside exactly there under a window manager too (the user's
        // position and size, static gravity).
        uint32_t hints[18] = {1 | 2 | 512, static_cast<uint32_t>(x), static_cast<uint32_t>(y), width, height};
        hints[17] = XCB_GRAVITY_STATIC;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            hints);
        xcb_map_window(c, window);
        // A window manager maps it when it has framed it.
        for (int i = 0; i < 500 && !Viewable(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Sync();
        m_reader = std::thread([this] { Read(); });
    }
    ~LoggingClient()
    {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        if (c != nullptr) xcb_disconnect(c);
    }
    LoggingClient(const LoggingClient&) = delete;
    LoggingClient& operator=(const LoggingClient&) = delete;

    std::vector<std::string> Events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    void Clear()
    {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }
    void Sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    bool Viewable()
    {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0, window = 0;

private:
    void Read()
    {
        while (!m_stop) {
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (e == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const std::string entry = m_describe(c, e);
            std::free(e);
            if (entry.empty()) continue;
            std::lock_guard guard(m_lock);
            const bool drag = entry.rfind("drag ", 0) == 0;
            if (drag && !m_events.empty() && m_events.back().rfind("drag ", 0) == 0) m_events.back() = entry;
            else m_events.push_back(entry);
        }
    }

    Describe m_describe;
    std::mutex m_lock;
    std::vector<std::string> m_events;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// "press x,y", "release x,y" and "drag x,y" (button motion) in the window's coordinates.
inline std::string DescribePointer(xcb_connection_t*, const xcb_generic_event_t* e)
{
    const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e);
    const char* word = nullptr;
    switch (e->response_type & 0x7F) {
    case XCB_BUTTON_PRESS:
        word = "press ";
        break;
    case XCB_BUTTON_RELEASE:
        word = "release ";
        break;
    case XCB_MOTION_NOTIFY:
        word = "drag ";
        break;
    default:
        return {};
    }
    return word + std::to_string(b->event_x) + "," + std::to_string(b->event_y);
}
