// KISCalibrationWindowImpl: the borderless, top-most, full-screen window of a calibration. It
// shows the instruction text and one target at a time (a red circle crossed by two black
// diagonals) at the nine positions of the target layout, and asks the manager to cancel on a
// click, on Escape or on a close request; Return moves it to the next monitor.
//
// Threads: the manager makes it and calls the calibration operations on its own thread while it
// holds its state lock; the window's events arrive on the GUI thread, which may at that moment
// wait for the manager's state lock (a cancel). So nothing the manager calls waits for the GUI
// thread: the operations change the fields under the window's lock and post the window work
// (redraw, hide, move to another monitor) as one private command that the GUI thread carries out.
// Releasing the manager's handle posts the end as well: the listener is removed, the window
// closed and this object deleted on the GUI thread, so no event can reach a deleted object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "KISManagerHost.h"
#include "KISRefCounted.h"
#include "kdk/KDKWindow.h"

class KISCalibrationWindowImpl final : public KISRefCounted<KOSInterface>,
                                       public KDKWindow<KWSWindow>,
                                       public KISCalibrationWindow {
public:
    // The window's style: top-most, double-buffered, an application window of its own.
    static constexpr uint32_t kStyle = 0x14800;
    static constexpr int32_t kMargin = 32;
    // Key codes of the window system.
    static constexpr uint8_t kKeyEscape = 71;
    static constexpr uint8_t kKeyReturn = 74;

    // Opens the window full screen on the primary monitor. `cancel` is called on the GUI thread
    // when the user cancels (it must not wait for the GUI thread). Null without the window
    // services or when no window can be made. Releasing the handle ends the window (see above).
    static std::shared_ptr<KISCalibrationWindow> Open(std::function<void()> cancel);

    // The nine target centres of a client area of w x h, in the order of the calibration.
    static KISPointSet LayOutTargets(float width, float height);

    int32_t GetTargetIndex() override;
    bool AdvanceTarget() override;
    KISPointSet GetTargets() override;
    int32_t GetMonitor() override;
    void NextMonitor() override;

    void OnClientSizeChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnMouseClick(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    // Work for the GUI thread, collected under the lock.
    enum Work : uint32_t { kRedraw = 0x1, kHide = 0x2, kMove = 0x4, kEnd = 0x8 };

    explicit KISCalibrationWindowImpl(std::function<void()> cancel);
    ~KISCalibrationWindowImpl() override;

    bool Create();
    // Full screen on monitor number `monitor`.
    void FullScreen(int32_t monitor);
    bool Ours(KWSWindow* window) const;
    void Post(uint32_t work);
    void Cancel();
    // The end on the GUI thread (or on the caller's when the window is gone): listener removed,
    // window closed and released, command id freed, object released.
    void End();

    std::mutex m_lock;
    int32_t m_index = 0;
    int32_t m_monitor = 0;
    KISPointSet m_targets{};
    uint32_t m_work = 0;
    bool m_ending = false;
    std::function<void()> m_cancel;
    uint16_t m_command = 0;
    uint32_t m_windowId = 0;
    bool m_pressed = false; // GUI thread
};
