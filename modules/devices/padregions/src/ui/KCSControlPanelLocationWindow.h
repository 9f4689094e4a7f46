// KCSControlPanelLocationWindow: the full-screen window that tells the system where a control
// panel lies on a board. It shows one panel at a time (its display image with the corner to tap
// next, its name, an instruction), previous and next buttons, and a last page that closes the
// window after a countdown. The decisions are KCSLocatingState's; this class draws them.
//
// Threads: the manager calls HandleTap and NextPanel from its threads; they change the state and
// post a command, so the window is touched on the GUI thread only. The 500 ms timer ticks on the
// process event host and posts the tick command likewise. Releasing the manager's handle posts
// the end: the listener is removed, the timer stopped, the window closed and this object deleted
// on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KCSLocatingState.h"
#include "KCSLocatingWindow.h"
#include "KCSPanelRefCounted.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"

class KCSControlPanelLocationWindow final : public KCSPanelRefCounted<KOSInterface>,
                                            public KDKWindow<KWSWindow>,
                                            public KCSLocatingWindow {
public:
    static constexpr float kWidth = 1024;
    static constexpr float kHeight = 768;

    // Null without the window services or when no window can be made.
    static std::shared_ptr<KCSLocatingWindow> Open(std::vector<KDKPtr<KCSControlPanel>> panels,
                                                   KCSLocationWindowCallback* done);

    bool QueryInterface(const GUID* id, void** out) override;

    bool IsShown() override;
    void HandleTap(KCSDevice* device, float x, float y) override;
    void NextPanel() override;

    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnCloseRequest(KWSWindow* window, bool* veto) override;

private:
    enum Command : uint32_t { kNext, kPrevious, kClose, kRefresh, kTick, kEnd, kCommandCount };

    KCSControlPanelLocationWindow(std::vector<KDKPtr<KCSControlPanel>> panels, KCSLocationWindowCallback* done);
    ~KCSControlPanelLocationWindow() override;
    bool Create(bool show);
    bool Ours(KWSWindow* window) const;
    void Post(Command command);
    void Located();
    void End();

    class TickListener;
    std::unique_ptr<TickListener> m_ticks;

    KCSLocatingState m_state;
    KCSLocationWindowCallback* m_done; // the manager; not counted
    uint16_t m_commands[kCommandCount] = {};
    uint32_t m_windowId = 0;
    KWSWindow* m_previous = nullptr;
    KWSWindow* m_next = nullptr;
    KDKPtr<KGSImage> m_point;
    KDKPtr<KGSImage> m_exit;
    KDKPtr<KOSTimerEventSource> m_timer;
    KDKPtr<KOSEventListener> m_tickListener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_lock;
    bool m_ending = false;
    bool m_shown = false;
    bool m_located = false; // the locating ended: the manager was told once
};
