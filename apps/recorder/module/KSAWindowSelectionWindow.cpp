#include "KSAWindowSelectionWindow.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "KSAXWindows.h"

namespace {

constexpr int kRing = 3; // pixels
constexpr int kGrabTries = 20;
constexpr auto kGrabPause = std::chrono::milliseconds(50);

// The one picker of the process.
KSAWindowSelectionWindow* g_selection = nullptr;

} // namespace

KSAWindowSelectionWindow::KSAWindowSelectionWindow(KSAWindowSelectionCallback* callback, KOSThreadFactory* threads)
    : m_callback(callback)
{
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0 || threads == nullptr || !threads->CreateThreadEvent(false, false, &m_started) ||
        !m_started.IsValid())
        return;
    if (!threads->CreateThread(this, u"Recorder Window Selection Thread", 3, 0, &m_thread) || !m_thread.IsValid() ||
        !m_thread->Start()) {
        m_thread.Release();
        return;
    }
    m_started->Wait(0);
    m_started.Release();
}

KSAWindowSelectionWindow::~KSAWindowSelectionWindow()
{
    if (m_thread.IsValid()) {
        Post(kQuit);
        m_thread->Stop();
        m_thread.Release();
    }
    if (m_wake >= 0) close(m_wake);
}

void KSAWindowSelectionWindow::Post(uint64_t command)
{
    m_commands.fetch_or(command);
    const uint64_t one = 1;
    if (m_wake >= 0) (void)!write(m_wake, &one, sizeof one);
}

void KSAWindowSelectionWindow::Start() { Post(kStart); }

uint32_t KSAWindowSelectionWindow::Run()
{
    m_connection = xcb_connect(nullptr, nullptr);
    const bool connected = xcb_connection_has_error(m_connection) == 0;
    if (connected) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        // The ring: four black bars that never take input focus or a window manager's frame.
        for (int i = 0; i < 4; ++i) {
            const xcb_window_t bar = xcb_generate_id(m_connection);
            const uint32_t values[] = {screen->black_pixel, 1};
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, bar, m_root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            m_ring.push_back(bar);
        }
        // The cross-hair pointer of the cursor font.
        const xcb_font_t font = xcb_generate_id(m_connection);
        xcb_open_font(m_connection, font, 6, "cursor");
        m_cursor = xcb_generate_id(m_connection);
        xcb_create_glyph_cursor(m_connection, m_cursor, font, font, 34, 35, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
        xcb_close_font(m_connection, font);
        xcb_flush(m_connection);
    }
    if (m_started.IsValid()) m_started->Set();

    bool quit = false;
    // Events a reply brought along wait in the connection's queue, not on its socket: every pass
    // takes them before it waits.
    auto drain = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> held(event, &std::free);
            const uint8_t kind = event->response_type & 0x7F;
            if (!m_grabbed || quit) continue;
            if (kind == XCB_MOTION_NOTIFY) {
                Frame();
            } else if (kind == XCB_BUTTON_PRESS) {
                const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
                if (press->detail == 1) {
                    Frame();
                    Ungrab();
                    if (m_callback != nullptr) m_callback->OnWindowSelected();
                } else if (press->detail == 3) {
                    Ungrab();
                    if (m_callback != nullptr) m_callback->OnSelectionCancelled();
                }
            }
        }
    };
    while (!quit) {
        if (connected) {
            drain();
            if (xcb_connection_has_error(m_connection) != 0) break;
        }
        pollfd waits[2] = {{m_wake, POLLIN, 0}, {connected ? xcb_get_file_descriptor(m_connection) : -1, POLLIN, 0}};
        if (poll(waits, connected ? 2 : 1, -1) < 0 && errno != EINTR) break;
        uint64_t count = 0;
        (void)!read(m_wake, &count, sizeof count);
        const uint64_t commands = m_commands.exchange(0);
        if ((commands & kQuit) != 0) quit = true;
        if (!quit && (commands & kStart) != 0) {
            if (connected) Grab();
            else if (m_callback != nullptr) m_callback->OnSelectionCancelled(); // nothing to pick from
        }
    }
    if (connected) {
        if (m_grabbed) Ungrab();
        for (xcb_window_t bar : m_ring) xcb_destroy_window(m_connection, bar);
        xcb_free_cursor(m_connection, m_cursor);
        xcb_flush(m_connection);
    }
    m_ring.clear();
    xcb_disconnect(m_connection);
    m_connection = nullptr;
    return 0;
}

void KSAWindowSelectionWindow::Grab()
{
    if (m_grabbed) return;
    // A button still held from the click that started the picking may hold a grab for a moment.
    for (int attempt = 0; attempt < kGrabTries && !m_grabbed; ++attempt) {
        std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> reply(
            xcb_grab_pointer_reply(m_connection,
                                   xcb_grab_pointer(m_connection, 0, m_root,
                                                    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                                                        XCB_EVENT_MASK_BUTTON_RELEASE,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, m_cursor,
                                                    XCB_CURRENT_TIME),
                                   nullptr),
            &std::free);
        m_grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        if (!m_grabbed) std::this_thread::sleep_for(kGrabPause);
    }
    if (!m_grabbed) {
        if (m_callback != nullptr) m_callback->OnSelectionCancelled();
        return;
    }
    m_highlighted = 0;
    Frame();
}

void KSAWindowSelectionWindow::Ungrab()
{
    xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
    for (xcb_window_t bar : m_ring) xcb_unmap_window(m_connection, bar);
    xcb_flush(m_connection);
    m_grabbed = false;
}

void KSAWindowSelectionWindow::Frame()
{
    const xcb_window_t current = m_highlighted.load();
    const xcb_window_t window = KSAXClientUnderPointer(m_connection, m_root, m_ring, current);
    if (window == current && window != XCB_NONE) return;
    m_highlighted = window;
    ShowRing(window);
}

void KSAWindowSelectionWindow::ShowRing(xcb_window_t window)
{
    KSAXRect r;
    if (window == XCB_NONE || !KSAXWindowRect(m_connection, window, false, &r)) {
        for (xcb_window_t bar : m_ring) xcb_unmap_window(m_connection, bar);
        xcb_flush(m_connection);
        return;
    }
    const int width = std::max(r.right - r.left, 1), height = std::max(r.bottom - r.top, 1);
    const int bars[4][4] = {{r.left, r.top, width, kRing},
                            {r.left, r.bottom - kRing, width, kRing},
                            {r.left, r.top, kRing, height},
                            {r.right - kRing, r.top, kRing, height}};
    for (size_t i = 0; i < m_ring.size(); ++i) {
        const uint32_t values[] = {static_cast<uint32_t>(bars[i][0]), static_cast<uint32_t>(bars[i][1]),
                                   static_cast<uint32_t>(std::max(bars[i][2], 1)),
                                   static_cast<uint32_t>(std::max(bars[i][3], 1)), XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_connection, m_ring[i],
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        xcb_map_window(m_connection, m_ring[i]);
    }
    xcb_flush(m_connection);
}

// ---- Exports -------------------------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) void CreateWindowSelectionWindow(KSAWindowSelectionCallback* callback,
                                                                                  KOSThreadFactory* threads)
{
    if (g_selection != nullptr) return;
    g_selection = new KSAWindowSelectionWindow(callback, threads);
}

extern "C" __attribute__((visibility("default"))) void DestroyWindowSelectionWindow()
{
    delete g_selection;
    g_selection = nullptr;
}

extern "C" __attribute__((visibility("default"))) void StartWindowSelection()
{
    if (g_selection != nullptr) g_selection->Start();
}

extern "C" __attribute__((visibility("default"))) uint32_t GetSelectedWindow()
{
    return g_selection != nullptr ? g_selection->Selected() : 0;
}
