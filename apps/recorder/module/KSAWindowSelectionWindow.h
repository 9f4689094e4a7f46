// KSAWindowSelectionWindow: the window picker's thread inside the recorder's module library. It
// keeps its own X connection: an active pointer grab on the root stands for a desktop-wide mouse
// hook (no program gets a click while it lasts), and four override-redirect bars form the ring
// around the framed window, so nothing is drawn into another program's window. Other threads
// talk to it through an eventfd; the callbacks run on its thread.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "KSAWindowSelection.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSThread.h"

class KSAWindowSelectionWindow final : public KOSThreadCallback {
public:
    // Starts the thread and waits until it is ready.
    KSAWindowSelectionWindow(KSAWindowSelectionCallback* callback, KOSThreadFactory* threads);
    // Ends the grab and the thread and waits for it.
    ~KSAWindowSelectionWindow() override;

    bool IsRunning() const { return m_thread.IsValid(); }
    void Start();
    uint32_t Selected() const { return m_highlighted.load(); }

    uint32_t Run() override;

private:
    enum : uint64_t { kStart = 1, kQuit = 2 };
    void Post(uint64_t command);
    void Grab();
    void Ungrab();
    void Frame();
    void ShowRing(xcb_window_t window);

    KSAWindowSelectionCallback* const m_callback;
    KDKPtr<KOSThread> m_thread;
    KDKPtr<KOSThreadEvent> m_started;
    int m_wake = -1;
    std::atomic<uint64_t> m_commands{0};
    std::atomic<uint32_t> m_highlighted{0};
    // The selection thread's own.
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_cursor_t m_cursor = XCB_NONE;
    std::vector<xcb_window_t> m_ring;
    bool m_grabbed = false;
};
