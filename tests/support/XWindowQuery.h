// Finding the top-level windows of the X display by what they are rather than by their title
// alone: the process that made them (the server's own record of each client, X-Resource, so also
// for windows without _NET_WM_PID), WM_CLASS, window type and title. A top-level window is a
// child of the root window, or under a window manager the client in the manager's frame (the first
// window with WM_STATE below the root's child). A tray icon docked in a notification area, or any
// other embedded window, is none: it may carry a program's title, but a test looking for the
// program's window does not want it. Every X display test program links xcb and xcb-res for it.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

// What a looked-for window is; empty fields match every window.
struct XWindowQuery {
    std::string name;      // a regular expression its whole title (_NET_WM_NAME, else WM_NAME) matches
    std::string className; // its WM_CLASS instance or class name, exactly
    std::string type;      // its first _NET_WM_WINDOW_TYPE without the prefix ("NORMAL", "DIALOG", ...)
    pid_t pid = 0;         // the process whose connection made it
    bool shown = true;     // viewable only
};

struct XTopLevel {
    uint32_t id = 0;
    pid_t pid = 0; // 0 when the server does not know it (a client from another machine)
    std::string instance, className, type, name;
    bool overrideRedirect = false, viewable = false;
};

// The top-level windows from the bottom of the stack up, read through the connection `c`.
inline std::vector<XTopLevel> XTopLevelsOf(xcb_connection_t* c)
{
    std::vector<XTopLevel> found;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    };
    const xcb_atom_t wmState = atom("WM_STATE"), netName = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING"),
                     netType = atom("_NET_WM_WINDOW_TYPE");
    auto property = [&](xcb_window_t w, xcb_atom_t name, xcb_atom_t type, std::string* value) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1024), nullptr);
        const bool has = r != nullptr && r->type != XCB_ATOM_NONE;
        if (has && value != nullptr)
            value->assign(static_cast<const char*>(xcb_get_property_value(r)),
                          static_cast<size_t>(xcb_get_property_value_length(r)));
        std::free(r);
        return has;
    };
    auto children = [&](xcb_window_t w) {
        std::vector<xcb_window_t> list;
        if (xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
            const xcb_window_t* first = xcb_query_tree_children(r);
            list.assign(first, first + xcb_query_tree_children_length(r));
            std::free(r);
        }
        return list;
    };
    // The managed client in a frame: the first window with WM_STATE, breadth first, three levels down.
    auto client = [&](xcb_window_t frame) -> xcb_window_t {
        std::vector<xcb_window_t> level{frame};
        for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
            std::vector<xcb_window_t> next;
            for (xcb_window_t w : level) {
                if (property(w, wmState, XCB_ATOM_ANY, nullptr)) return w;
                if (depth < 3)
                    for (xcb_window_t child : children(w)) next.push_back(child);
            }
            level = std::move(next);
        }
        return XCB_WINDOW_NONE;
    };
    for (xcb_window_t top : children(root)) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr);
        if (a == nullptr) continue; // gone meanwhile
        XTopLevel window;
        window.overrideRedirect = a->override_redirect != 0;
        std::free(a);
        const xcb_window_t managed = window.overrideRedirect ? xcb_window_t{XCB_WINDOW_NONE} : client(top);
        window.id = managed != XCB_WINDOW_NONE ? managed : top;
        xcb_get_window_attributes_reply_t* m =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window.id), nullptr);
        if (m == nullptr) continue;
        window.viewable = m->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(m);
        std::string text;
        if (property(window.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, &text)) {
            window.instance = text.substr(0, text.find('\0'));
            const size_t second = text.find('\0') == std::string::npos ? text.size() : text.find('\0') + 1;
            window.className = text.substr(second, text.find('\0', second) - second);
        }
        if (!property(window.id, netName, utf8, &window.name) || window.name.empty())
            property(window.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, &window.name);
        if (property(window.id, netType, XCB_ATOM_ATOM, &text) && text.size() >= 4) {
            xcb_atom_t type = 0;
            std::memcpy(&type, text.data(), sizeof(type));
            if (xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, type), nullptr)) {
                const std::string full(xcb_get_atom_name_name(r), static_cast<size_t>(xcb_get_atom_name_name_length(r)));
                static const std::string prefix = "_NET_WM_WINDOW_TYPE_";
                window.type = full.rfind(prefix, 0) == 0 ? full.substr(prefix.size()) : full;
                std::free(r);
            }
        }
        xcb_res_client_id_spec_t spec{window.id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        if (xcb_res_query_client_ids_reply_t* r =
                xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr)) {
            for (xcb_res_client_id_value_iterator_t i = xcb_res_query_client_ids_ids_iterator(r); i.rem > 0;
                 xcb_res_client_id_value_next(&i))
                if ((i.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                    xcb_res_client_id_value_value_length(i.data) >= 1)
                    window.pid = static_cast<pid_t>(*xcb_res_client_id_value_value(i.data));
            std::free(r);
        }
        found.push_back(std::move(window));
    }
    return found;
}

// The same through a connection of its own; empty when the display cannot be opened.
inline std::vector<XTopLevel> XTopLevels()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::vector<XTopLevel> found;
    if (xcb_connection_has_error(c) == 0) found = XTopLevelsOf(c);
    xcb_disconnect(c);
    return found;
}

inline bool XWindowMatches(const XTopLevel& window, const XWindowQuery& query)
{
    return (!query.shown || window.viewable) && (query.pid == 0 || window.pid == query.pid) &&
           (query.className.empty() || window.instance == query.className || window.className == query.className) &&
           (query.type.empty() || window.type == query.type) &&
           (query.name.empty() || std::regex_match(window.name, std::regex(query.name)));
}

inline std::vector<std::string> XMatchingIds(const std::vector<XTopLevel>& all, const XWindowQuery& query)
{
    std::vector<std::string> ids;
    for (auto w = all.rbegin(); w != all.rend(); ++w)
        if (XWindowMatches(*w, query)) ids.push_back(std::to_string(w->id));
    return ids;
}

// The ids (decimal, as xdotool prints them and xwininfo -id takes them) of the top-level windows
// that match, from the top of the stack down.
inline std::vector<std::string> XFindWindows(const XWindowQuery& query) { return XMatchingIds(XTopLevels(), query); }

// The topmost matching window's id, or "".
inline std::string XFindWindow(const XWindowQuery& query)
{
    const std::vector<std::string> ids = XFindWindows(query);
    return ids.empty() ? std::string() : ids.front();
}

// Waits at most `seconds` for a matching window: the topmost one's id, or "" when none came. It
// looks again each time the root window's children change (a window or a window manager's frame
// is made, mapped, unmapped, moved or stacked) or its properties do, and at least every 250 ms
// (a title set on a window already shown changes nothing on the root).
inline std::string XWaitForWindow(const XWindowQuery& query, double seconds)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::string id;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
            const std::vector<std::string> ids = XMatchingIds(XTopLevelsOf(c), query);
            if (!ids.empty()) {
                id = ids.front();
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(c) != 0) break;
            if (xcb_generic_event_t* e = xcb_poll_for_queued_event(c)) {
                std::free(e); // came in during the look: look again
                continue;
            }
            pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 250)));
        }
    }
    xcb_disconnect(c);
    return id;
}
