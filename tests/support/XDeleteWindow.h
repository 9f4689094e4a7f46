// The close box of a window, for X display tests that run without a window manager: the
// WM_DELETE_WINDOW client message a window manager sends when the user presses it.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

// The atom named `name` on the connection `c`, interned if need be; XCB_ATOM_NONE on failure.
inline xcb_atom_t AtomOf(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name), nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply != nullptr) atom = reply->atom;
    std::free(reply);
    return atom;
}

// Sends the close box's message to the window `id` (decimal, as xdotool prints it). The request is
// checked, so that the server has handled it before the connection closes.
inline bool SendDeleteWindowMessage(const std::string& id)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool sent = false;
    if (xcb_connection_has_error(c) == 0) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(std::stoul(id));
        event.type = AtomOf(c, "WM_PROTOCOLS");
        event.data.data32[0] = AtomOf(c, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_send_event_checked(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)));
        sent = error == nullptr;
        std::free(error);
    }
    xcb_disconnect(c);
    return sent;
}
