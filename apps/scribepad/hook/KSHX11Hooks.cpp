// The scribehook library on X11. It runs in scribepad's process on its own XCB connection and
// thread and draws into no other program: a passive asynchronous grab of the left button on the
// root (any modifier) brings presses, moves and releases to the state machine; a press that is a
// click goes back to the program under the pointer by dropping the grab and injecting it with
// XTEST, and the grab is taken again once the button is up. Because the grab is asynchronous, a
// hung scribepad holds nobody's input: the server ends the grab at the release.
#include "scribehook.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "KSHHookState.h"
#include "kpl/stamp_clock.h"
#include "kpl/time.h"
#include "kpl/window.h"

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

constexpr uint16_t kGrabMask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                               XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION;

class X11Hooks final : public KSHHookPort {
public:
    KSHHookState state{*this};
    std::atomic<void*> pad{nullptr};
    std::atomic<void*> second{nullptr};
    std::atomic<uint32_t> penCursor{0};
    std::atomic<uint32_t> captureWindow{0};

    ~X11Hooks() override { Stop(); }

    void Start()
    {
        std::lock_guard guard(m_startLock);
        if (m_c != nullptr) return;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (c == nullptr || xcb_connection_has_error(c) != 0) {
            if (c != nullptr) xcb_disconnect(c);
            return;
        }
        m_c = c;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        m_activeAtom = Atom("_NET_ACTIVE_WINDOW");
        m_wmState = Atom("WM_STATE");
        m_wmCheck = Atom("_NET_SUPPORTING_WM_CHECK");
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_active = ActiveWindow();
        m_running = true;
        UpdateGrab();
        m_thread = std::thread([this] { Run(); });
    }

    void Stop()
    {
        std::lock_guard guard(m_startLock);
        if (m_c == nullptr) return;
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
        xcb_ungrab_button(m_c, XCB_BUTTON_INDEX_1, m_root, XCB_MOD_MASK_ANY);
        xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        xcb_disconnect(m_c);
        m_c = nullptr;
        m_grabbed = false;
    }

    // The passive grab is held exactly while write anywhere is live and no handed-back press is
    // waiting for its release.
    void UpdateGrab()
    {
        // The state's lock is never taken inside the grab's: the state machine holds its own
        // while it hands a press back (state, then grab).
        const bool want = state.IsLiveActive() && !m_handedBack;
        std::lock_guard guard(m_grabLock);
        if (m_c == nullptr) return;
        if (want == m_grabbed) return;
        if (want)
            xcb_grab_button(m_c, 0, m_root, kGrabMask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                            XCB_BUTTON_INDEX_1, XCB_MOD_MASK_ANY);
        else
            xcb_ungrab_button(m_c, XCB_BUTTON_INDEX_1, m_root, XCB_MOD_MASK_ANY);
        xcb_flush(m_c);
        m_grabbed = want;
    }

    void SetFocus(uint32_t window)
    {
        if (window == 0 || m_c == nullptr) return;
        const uint32_t active = ActiveWindow();
        if (window == active) return;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_activeAtom;
        message.data.data32[0] = 2; // a pager's request: the window manager obeys it at once
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = active;
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        if (!WindowManagerRuns())
            xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        // Keystrokes typed next over another connection find the focus already moved.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    // ---- KSHHookPort
    uint32_t Now() override { return kpl::GetTickCount(); }

    void Post(uint32_t message, intptr_t wParam, intptr_t lParam) override
    {
        if (void* target = pad.load(); target != nullptr)
            kpl::PostMessage(static_cast<kpl::HWND>(target), message, static_cast<kpl::WPARAM>(wParam),
                             static_cast<kpl::LPARAM>(lParam));
    }

    void SendMouse(uint32_t flags, int32_t x, int32_t y) override
    {
        if (m_c == nullptr) return;
        std::lock_guard guard(m_grabLock);
        m_handedBack = true;
        if (flags & KSH_MOUSE_DOWN) {
            // A held press: the server still has the button down and would drop a second press, so
            // it is let go first inside a grab of our own, where nobody else sees that release.
            Reply<xcb_query_pointer_reply_t> pointer(
                xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr), &std::free);
            if (pointer && (pointer->mask & XCB_BUTTON_MASK_1) != 0) {
                std::free(xcb_grab_pointer_reply(
                    m_c,
                    xcb_grab_pointer(m_c, 0, m_root, XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                    nullptr));
                ++m_swallowReleases;
                xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
            }
        }
        xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
        if (m_grabbed) xcb_ungrab_button(m_c, XCB_BUTTON_INDEX_1, m_root, XCB_MOD_MASK_ANY);
        m_grabbed = false;
        // A move to where the replay already put the pointer is left out.
        const bool moved = (flags & KSH_MOUSE_DOWN) != 0 || x != m_injectedX || y != m_injectedY;
        if ((flags & KSH_MOUSE_MOVE) && moved)
            xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(x),
                                static_cast<int16_t>(y), 0);
        m_injectedX = x;
        m_injectedY = y;
        if (flags & KSH_MOUSE_DOWN)
            xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, XCB_BUTTON_INDEX_1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (flags & KSH_MOUSE_UP)
            xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }

    void ShowPenCursor() override { ChangeGrabCursor(penCursor.load()); }
    void RestoreCursor() override { ChangeGrabCursor(XCB_NONE); }

    void ReleaseCapture() override
    {
        if (m_c == nullptr) return;
        xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
        xcb_flush(m_c);
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The first 32-bit value of a window property, 0 when it has none.
    uint32_t Property32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, type, 0, 1), nullptr), &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
        uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply.get()), 4);
        return value;
    }

    bool HasProperty(xcb_window_t window, xcb_atom_t property)
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr),
            &std::free);
        return reply && reply->type != XCB_ATOM_NONE;
    }

    uint32_t ActiveWindow() { return Property32(m_root, m_activeAtom, XCB_ATOM_ANY); }
    bool WindowManagerRuns() { return Property32(m_root, m_wmCheck, XCB_ATOM_ANY) != 0; }

    void ChangeGrabCursor(uint32_t cursor)
    {
        if (m_c == nullptr) return;
        xcb_change_active_pointer_grab(m_c, cursor, XCB_CURRENT_TIME, kGrabMask);
        xcb_flush(m_c);
    }

    // A press on a frame outside the client it holds: the top-level window under the pointer has
    // no WM_STATE itself, and the child that has it does not contain the point.
    bool NonClient(xcb_window_t topLevel, int16_t rootX, int16_t rootY)
    {
        if (topLevel == XCB_NONE || HasProperty(topLevel, m_wmState)) return false;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, topLevel), nullptr),
                                           &std::free);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (!HasProperty(children[i], m_wmState)) continue;
            Reply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, children[i]), nullptr), &std::free);
            Reply<xcb_translate_coordinates_reply_t> origin(
                xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, children[i], m_root, 0, 0),
                                                nullptr),
                &std::free);
            if (!geometry || !origin) return false;
            const bool inside = rootX >= origin->dst_x && rootX < origin->dst_x + geometry->width &&
                                rootY >= origin->dst_y && rootY < origin->dst_y + geometry->height;
            return !inside;
        }
        return false;
    }

    void Press(const xcb_button_press_event_t& e)
    {
        if (e.detail != XCB_BUTTON_INDEX_1) return;
        captureWindow = ActiveWindow();
        const bool nonClient = NonClient(e.child, e.root_x, e.root_y);
        if (state.OnPress(e.root_x, e.root_y, nonClient, EventTime(e.time)) && state.IsLiveActive())
            SendMouse(KSH_MOUSE_MOVE | KSH_MOUSE_DOWN, e.root_x, e.root_y);
    }

    // Input the grab brought in before a press was handed back belongs to that press now: the
    // program under the pointer gets it too.
    void Forward(uint8_t type, int16_t x, int16_t y)
    {
        std::lock_guard guard(m_grabLock);
        if (type == XCB_MOTION_NOTIFY)
            xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, x, y, 0);
        else
            xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }

    // Once a handed-back press is released, the library's replay is over and the grab returns.
    void WatchRelease()
    {
        if (!m_handedBack) return;
        Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr),
                                                 &std::free);
        if (!pointer || (pointer->mask & XCB_BUTTON_MASK_1) != 0) return;
        state.OnRelease(pointer->root_x, pointer->root_y);
        m_handedBack = false;
        UpdateGrab();
    }

    // When the event stamped `stamp` happened, on the port's clock.
    int64_t EventTime(xcb_timestamp_t stamp) { return m_stamps.Local(stamp, static_cast<int64_t>(kpl::GetTickCount64())); }

    // The time limits of the state machine, measured up to a moment before which every event is
    // handled: the server answers a request after every event it made before, so the events read
    // up to its answer are all that happened before the request. A program stopped or busy for a
    // while therefore sees the moves it missed before it counts the pen as held still.
    void CheckIdle()
    {
        if (m_handedBack || state.State() == KSH_IDLE) return;
        const uint32_t now = Now();
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(m_c)) Handle(event);
        state.CheckIdleState(now);
    }

    void Run()
    {
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        while (m_running && xcb_connection_has_error(m_c) == 0) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) Handle(event);
            WatchRelease();
            UpdateGrab();
            CheckIdle();
            poll(&fd, 1, m_handedBack ? 5 : 50);
        }
    }

    // Takes and frees `event`.
    void Handle(xcb_generic_event_t* event)
    {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        switch (event->response_type & 0x7F) {
        case XCB_BUTTON_PRESS:
            Press(*reinterpret_cast<xcb_button_press_event_t*>(event));
            break;
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            if (m_handedBack) Forward(XCB_MOTION_NOTIFY, e->root_x, e->root_y);
            else state.OnMove(e->root_x, e->root_y, EventTime(e->time));
            break;
        }
        case XCB_BUTTON_RELEASE: {
            const auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
            if (e->detail != XCB_BUTTON_INDEX_1) break;
            if (m_swallowReleases > 0) --m_swallowReleases;
            else if (m_handedBack) Forward(XCB_BUTTON_RELEASE, e->root_x, e->root_y);
            else state.OnRelease(e->root_x, e->root_y, EventTime(e->time));
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window != m_root || e->atom != m_activeAtom) break;
            const uint32_t active = ActiveWindow();
            if (active != m_active) Post(KSH_FOCUS_CHANGED, active, m_active);
            m_active = active;
            break;
        }
        default:
            break;
        }
    }

    std::mutex m_startLock;
    std::mutex m_grabLock;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_activeAtom = 0, m_wmState = 0, m_wmCheck = 0;
    uint32_t m_active = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_handedBack{false};
    bool m_grabbed = false;
    std::atomic<int> m_swallowReleases{0};
    int32_t m_injectedX = -1, m_injectedY = -1;
    kpl::StampClock m_stamps; // the hook thread's
    std::thread m_thread;
};

X11Hooks& Hooks()
{
    static X11Hooks hooks;
    return hooks;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void StartHooks() { Hooks().Start(); }
__attribute__((visibility("default"))) void StopHooks() { Hooks().Stop(); }

__attribute__((visibility("default"))) void* SetupWindowHandles(void* padWindow, void* secondWindow)
{
    Hooks().pad = padWindow;
    Hooks().second = secondWindow;
    return padWindow;
}

__attribute__((visibility("default"))) uint32_t SetPenCursor(uint32_t cursor)
{
    Hooks().penCursor = cursor;
    return cursor;
}

__attribute__((visibility("default"))) uint32_t GetCaptureWindow() { return Hooks().captureWindow; }
__attribute__((visibility("default"))) void ChangeState(uint32_t state) { Hooks().state.ChangeState(state); }

// The time limits are checked on the hook's own thread, which reads the events they depend on;
// the pad's timer only keeps the grab in step.
__attribute__((visibility("default"))) void CheckIdleState() { Hooks().UpdateGrab(); }

__attribute__((visibility("default"))) void ChangeLiveState(bool on)
{
    Hooks().state.ChangeLiveState(on);
    Hooks().UpdateGrab();
}

__attribute__((visibility("default"))) void SetFocusWindow(uint32_t window) { Hooks().SetFocus(window); }
}
