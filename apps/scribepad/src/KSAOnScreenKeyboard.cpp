#include "KSAOnScreenKeyboard.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

extern char** environ;

namespace {

constexpr std::string_view kKeyboardClass = "Onboard";

template <class T>
struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}


} // namespace

struct KSAOnScreenKeyboard::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t clientList = 0, protocols = 0, deleteWindow = 0;

    ~Connection()
    {
        if (c != nullptr) xcb_disconnect(c);
    }
    bool Open()
    {
        if (c != nullptr && xcb_connection_has_error(c) == 0) return true;
        if (c != nullptr) xcb_disconnect(c);
        c = nullptr;
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') return false;
        int screenNumber = 0;
        c = xcb_connect(display, &screenNumber);
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            c = nullptr;
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
        root = it.data->root;
        clientList = Atom(c, "_NET_CLIENT_LIST");
        protocols = Atom(c, "WM_PROTOCOLS");
        deleteWindow = Atom(c, "WM_DELETE_WINDOW");
        return true;
    }
    // The managed windows of a window manager, else the root's children.
    std::vector<xcb_window_t> TopLevels()
    {
        std::vector<xcb_window_t> windows;
        Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr));
        if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            windows.assign(ids, ids + xcb_get_property_value_length(list.get()) / 4);
            if (!windows.empty()) return windows;
        }
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const xcb_window_t* ids = xcb_query_tree_children(tree.get());
            windows.assign(ids, ids + xcb_query_tree_children_length(tree.get()));
        }
        return windows;
    }
    // A window hidden by its program (withdrawn, or minimized) is not on screen.
    bool Shown(xcb_window_t window)
    {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // WM_CLASS is "instance\0class\0".
    bool IsKeyboard(xcb_window_t window)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
        if (!reply || reply->format != 8) return false;
        const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const std::string_view value(text, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
        const size_t end = value.find('\0');
        if (end == std::string_view::npos) return false;
        std::string_view cls = value.substr(end + 1);
        if (const size_t stop = cls.find('\0'); stop != std::string_view::npos) cls = cls.substr(0, stop);
        return cls == kKeyboardClass;
    }
};

KSAOnScreenKeyboard::KSAOnScreenKeyboard() : m_x(std::make_unique<Connection>()) {}

KSAOnScreenKeyboard::~KSAOnScreenKeyboard() { ReapChildren(); }

// The keyboards this program started are reaped once they end, so that none stays a zombie.
void KSAOnScreenKeyboard::ReapChildren()
{
    std::erase_if(m_children, [this](pid_t child) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) return false;
        // A start that found a keyboard running hands over to it and ends well.
        if (ended == child && child == m_latest) m_latestFailed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        return true;
    });
}

bool KSAOnScreenKeyboard::StartFailed()
{
    ReapChildren();
    const bool failed = m_latestFailed;
    m_latestFailed = false;
    if (failed) m_latest = 0;
    return failed;
}

void KSAOnScreenKeyboard::End()
{
    ReapChildren();
    for (pid_t child : m_children) kill(child, SIGTERM);
    // A keyboard gets two seconds to end before it is killed.
    for (int i = 0; i < 100 && !m_children.empty(); ++i) {
        usleep(20 * 1000);
        ReapChildren();
    }
    for (pid_t child : m_children) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    m_children.clear();
    m_latest = 0;
}

uint32_t KSAOnScreenKeyboard::Find()
{
    ReapChildren();
    if (!m_x->Open()) return 0;
    for (xcb_window_t window : m_x->TopLevels())
        if (m_x->IsKeyboard(window) && m_x->Shown(window)) return window;
    return 0;
}

bool KSAOnScreenKeyboard::Start()
{
    char program[] = "onboard";
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    ReapChildren();
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) return false;
    m_children.push_back(child);
    m_latest = child;
    m_latestFailed = false;
    return true;
}

bool KSAOnScreenKeyboard::Close(uint32_t window)
{
    if (window == 0 || !m_x->Open()) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = m_x->protocols;
    message.data.data32[0] = m_x->deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_x->c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    return xcb_flush(m_x->c) > 0;
}
