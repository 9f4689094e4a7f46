// KVMVoteViewSelfPacedWindow: the full-screen classroom display of a self-paced test. A status
// line over the clock (test starting, in progress, complete), the clock that counts the test down
// from a limit or up from zero, the self-paced display under it (its start and stop button), and
// two counters in the bottom-left corner: the students who completed the test and the raised
// hands; a click on a counter lists its students. The host's top-level window is hidden while
// this window is up and comes back when it goes.
//
// The vote toolbar makes it for its manager, listens to it (a close asks the toolbar, which asks
// the teacher while a test runs) and releases it when the window is destroyed. Its destruction
// sends every handset the end of the test and ends the session.
//
// Window thread only; the display's events and the clock's ticks are replayed there.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KVMVoteViewDisplays.h"
#include "KVMVoteViewStudentWindow.h"
#include "KVMVoteViewTimerWindow.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"

class KVMVoteViewManagerImpl;

class KVMVoteViewSelfPacedWindow final : public KDKWindow<KWSWindow>,
                                         public KVMVoteViewVoteTimerCallback,
                                         public KVMVoteViewStudentCallback {
public:
    // Score feedback codes sent to every handset: the clock ran out or the test was stopped, and
    // the window went away.
    static constexpr uint32_t kFeedbackTestEnded = 0x04000000;
    static constexpr uint32_t kFeedbackWindowClosed = 0x02000000;

    // The hidden window "Self Paced Window" over the default monitor, owned by `parent` (the
    // toolbar's strip), for `manager` (not counted; it outlives the window). Hides the host.
    KVMVoteViewSelfPacedWindow(KWSWindow* parent, KVMVoteViewManagerImpl* manager);

    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release();

    KWSWindow* GetWindow() const { return m_window; }

    // Stops the clock (a running one reports OnTimerExpired) and shows the manager's state on
    // the display.
    void RefreshMode();
    void AddRaisedHand(bool hidden, uint32_t studentId, int32_t handset, const char16_t* name);
    void RemoveRaisedHand(uint32_t studentId);
    void RemoveFromUnanswered(uint32_t studentId);
    // 4 (yes) while nothing runs; otherwise the teacher's answer, 4 yes or 8 no.
    uint32_t ConfirmStop();
    void SetCompletedCount(uint32_t count);
    // The clock starts (down from a set limit, up from zero) when it is not running.
    void StartClock();
    // Starts the test, or offers to stop a running one; a completed test stays complete.
    void ToggleTest();

    // KVMVoteViewVoteTimerCallback: the test is over.
    void OnTimerExpired() override;
    // KVMVoteViewStudentCallback: a click in the raised-hands window lowers the hand.
    void OnStudentClicked(KWSWindow* dialog, uint32_t studentId) override;
    void OnAllStudentsReset(KWSWindow*) override {}

    // Read by tests.
    KVMVoteViewTimerWindow* GetClock() const { return m_clock; }
    KWSWindow* GetDisplayWindow() const { return m_displayWindow.Get(); }
    KMSMultimediaPlayer* GetDisplay() const { return m_display.Get(); }
    KWSWindow* GetExitButton() const { return m_exit.Get(); }
    KWSWindow* GetMinimizeButton() const { return m_minimize.Get(); }
    uint16_t GetExitCommand() const { return m_exitCommand; }
    uint16_t GetMinimizeCommand() const { return m_minimizeCommand; }
    KWSWindow* GetHost() const { return m_host.Get(); }
    // The status line now ("" when none).
    std::u16string GetStatusText() const;
    const std::u16string& GetCompletedText() const { return m_completedText; }
    const std::u16string& GetRaisedHandText() const { return m_raisedText; }
    const KOSRECT& GetCompletedArea() const { return m_completedArea; }
    const KOSRECT& GetRaisedHandArea() const { return m_raisedArea; }
    const std::map<uint32_t, KVM_STUDENT_DATA>& GetRaisedHands() const { return m_raisedHands; }
    bool IsStartRequested() const { return m_startRequested; }
    KVMVoteViewStudentWindow* GetUnansweredWindow() const { return m_unansweredWindow; }
    KVMVoteViewStudentWindow* GetRaisedHandsWindow() const { return m_raisedHandsWindow; }
    void Paint(KGSGraphics* graphics, const KOSRECT& update);

    // Asks the teacher yes or no (4 or 8); replaceable for tests.
    using Ask = uint32_t (*)(KWSWindow* owner, const char16_t* title, const char16_t* message);
    static Ask& AskHook();
    // Runs a student window modally; replaceable for tests.
    using RunStudentWindow = uint32_t (*)(KVMVoteViewStudentWindow* window, KWSWindow* owner);
    static RunStudentWindow& RunStudentWindowHook();

    void OnEvent(KOSEvent* event) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnSizeChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnEnabledChanged(KWSWindow* window) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

private:
    ~KVMVoteViewSelfPacedWindow() override;

    void SetMode();
    void LayOutButtons();
    void ShowUnanswered();
    void ShowRaisedHands();
    bool IsClockEnabled() const;
    void Redraw();

    uint32_t m_refCount = 1;
    KVMVoteViewManagerImpl* m_manager;
    KDKPtr<KWSWindow> m_host;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KMSMultimediaPlayer> m_display;
    KDKPtr<KOSEventSource> m_displaySource;
    KDKPtr<KWSWindow> m_displayWindow;
    KVMVoteViewTimerWindow* m_clock = nullptr;
    uint16_t m_exitCommand = 0xFFFF, m_minimizeCommand = 0xFFFF;
    KDKPtr<KWSWindow> m_exit, m_minimize;
    KDKPtr<KGSImage> m_raisedImage, m_completedImage;
    KOSRECT m_raisedImageRect{}, m_raisedTextRect{}, m_raisedArea{};
    KOSRECT m_completedImageRect{}, m_completedTextRect{}, m_completedArea{};
    std::u16string m_raisedText = u"00", m_completedText = u"00";
    std::map<uint32_t, KVM_STUDENT_DATA> m_raisedHands;
    KVMVoteViewStudentWindow* m_unansweredWindow = nullptr;
    KVMVoteViewStudentWindow* m_raisedHandsWindow = nullptr;
    bool m_startRequested = false;
    int32_t m_showState = -1;
};
