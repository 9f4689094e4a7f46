// A benchmark's view of an X display from outside, through the X server: top-level windows as
// they map, their titles and pictures, and input through XTEST.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A benchmark's own connection to the X server: top-level windows as they map and unmap (there
// may be no window manager), their titles, pictures, and pointer and key input through XTEST.
class XDesk {
public:
    XDesk()
    {
        m_c = xcb_connect(nullptr, nullptr);
        m_error = xcb_connection_has_error(m_c);
        if (m_error != 0) return;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_netWmName = Atom("_NET_WM_NAME");
        m_utf8 = Atom("UTF8_STRING");
        m_protocols = Atom("WM_PROTOCOLS");
        m_delete = Atom("WM_DELETE_WINDOW");
        m_symbols = xcb_key_symbols_alloc(m_c);
        m_ok = m_symbols != nullptr;
    }
    ~XDesk()
    {
        if (m_symbols != nullptr) xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_c);
    }
    bool Ok() const { return m_ok; }
    int Error() const { return m_error; }

    struct Mapped {
        std::chrono::steady_clock::time_point at;
        bool popup; // override-redirect and untitled: a menu or other popup
    };
    // Reads the pending events into the mapped windows; `seen`, when given, is handed each event
    // too (a configure notice among them), after it was read in. Whether there were any.
    bool Pump(const std::function<void(const xcb_generic_event_t&)>& seen = {})
    {
        bool any = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            any = true;
            switch (e->response_type & 0x7F) {
            case XCB_MAP_NOTIFY: {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                // Top-most tool windows that never take the focus are override-redirect too,
                // and titled: only untitled ones are popups.
                m_mapped[map->window] = {std::chrono::steady_clock::now(),
                                         map->override_redirect != 0 && Title(map->window).empty()};
                break;
            }
            case XCB_UNMAP_NOTIFY: m_mapped.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window); break;
            case XCB_DESTROY_NOTIFY: m_mapped.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window); break;
            case XCB_REPARENT_NOTIFY: {
                // Taken into another window (a window manager's frame, a notification area): no
                // longer a top-level window of its own.
                auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
                if (reparent->parent != m_root) m_mapped.erase(reparent->window);
                break;
            }
            default: break;
            }
            if (seen) seen(*e);
            free(e);
        }
        return any;
    }
    const std::map<xcb_window_t, Mapped>& MappedWindows() const { return m_mapped; }

    std::string Title(xcb_window_t window)
    {
        for (const auto& [property, type] : {std::pair<xcb_atom_t, xcb_atom_t>{m_netWmName, m_utf8}, {XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
            xcb_get_property_reply_t* reply =
                xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, type, 0, 1024), nullptr);
            if (reply == nullptr) continue;
            std::string title(static_cast<const char*>(xcb_get_property_value(reply)),
                              static_cast<size_t>(xcb_get_property_value_length(reply)));
            free(reply);
            if (!title.empty()) return title;
        }
        return {};
    }
    // A mapped top-level window whose title `matches`, or 0.
    xcb_window_t FindWindow(const std::function<bool(const std::string&)>& matches)
    {
        Pump();
        for (const auto& [window, mapped] : m_mapped)
            if (!mapped.popup && matches(Title(window))) return window;
        return 0;
    }
    // Whether a mapped window, popups included, is titled `title`.
    bool Shows(const std::string& title)
    {
        Pump();
        return std::any_of(m_mapped.begin(), m_mapped.end(),
                           [&](const auto& entry) { return Title(entry.first) == title; });
    }
    // The first popup mapped at or after `since`, or 0.
    xcb_window_t PopupSince(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point* at = nullptr)
    {
        Pump();
        for (const auto& [window, mapped] : m_mapped)
            if (mapped.popup && mapped.at >= since) {
                if (at != nullptr) *at = mapped.at;
                return window;
            }
        return 0;
    }
    bool AnyPopup()
    {
        Pump();
        return std::any_of(m_mapped.begin(), m_mapped.end(), [](const auto& entry) { return entry.second.popup; });
    }

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Rect Geometry(xcb_window_t window)
    {
        Rect rect;
        if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr)) {
            rect.width = g->width;
            rect.height = g->height;
            free(g);
        }
        if (xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
                m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr)) {
            rect.x = t->dst_x;
            rect.y = t->dst_y;
            free(t);
        }
        return rect;
    }

    // The window's picture in the server's own pixel format, or empty.
    std::vector<uint8_t> Picture(xcb_window_t window, const Rect& area)
    {
        std::vector<uint8_t> data;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(area.x),
                          static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                          static_cast<uint16_t>(area.height), ~0u),
            nullptr);
        if (image == nullptr) return data;
        const uint8_t* bytes = xcb_get_image_data(image);
        data.assign(bytes, bytes + xcb_get_image_data_length(image));
        free(image);
        return data;
    }
    // The colour (0xRRGGBB) of one pixel of the window, or 0xFFFFFFFF when it cannot be read.
    uint32_t Pixel(xcb_window_t window, int x, int y)
    {
        const std::vector<uint8_t> picture = Picture(window, Rect{x, y, 1, 1});
        return picture.size() < 4 ? 0xFFFFFFFFu : Colour(picture.data());
    }
    // The bounding box of the pixels of `colour` (0xRRGGBB) in a 32-bit picture `width` wide.
    Rect BoxOf(const std::vector<uint8_t>& picture, int width, uint32_t colour) const
    {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        const size_t pixels = picture.size() / 4;
        for (size_t i = 0; i < pixels; ++i) {
            if (Colour(picture.data() + i * 4) != colour) continue;
            const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
        return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
    }

    void Click(int x, int y)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // Presses the keys (X key symbols) together and lets them go in reverse order.
    void Keys(std::initializer_list<xcb_keysym_t> symbols)
    {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t symbol : symbols) {
            xcb_keycode_t* found = xcb_key_symbols_get_keycode(m_symbols, symbol);
            if (found == nullptr) return;
            codes.push_back(found[0]);
            free(found);
        }
        for (xcb_keycode_t code : codes) xcb_test_fake_input(m_c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }
    // Asks the window to close, as a window manager's close box does.
    void Close(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_delete;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(m_c);
    }

private:
    // 0xRRGGBB of a 32-bit pixel in the server's byte order.
    uint32_t Colour(const uint8_t* p) const
    {
        return m_lsbFirst ? (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                          : (uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return atom;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    bool m_lsbFirst = true;
    bool m_ok = false;
    int m_error = 0;
    xcb_atom_t m_netWmName = 0, m_utf8 = 0, m_protocols = 0, m_delete = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::map<xcb_window_t, Mapped> m_mapped;
};

// Polls `done` every millisecond for up to `seconds`; its last answer.
inline bool PollUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A connection to the display named by DISPLAY, tried again for a few seconds while the server
// turns new clients away (it may still be taking down a previous desktop's); null when none is
// made. `error` gets the connection's last error.
inline std::unique_ptr<XDesk> ConnectXDesk(int* error = nullptr)
{
    std::unique_ptr<XDesk> x;
    for (int attempt = 0; attempt < 10 && std::getenv("DISPLAY") != nullptr; ++attempt) {
        if ((x = std::make_unique<XDesk>())->Ok()) return x;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (error != nullptr) *error = x ? x->Error() : 0;
    return nullptr;
}
