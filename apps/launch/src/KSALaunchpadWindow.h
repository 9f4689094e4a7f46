// KSALaunchpadWindow: the launch pad: a window in the middle of the primary monitor with the
// product logo and one tile per application whose manifest has a LAUNCH value. A click on a
// tile starts the application (or hands its running instances the activation command); then,
// as on Escape or a loss of the focus, the window shrinks away and the program ends.
//
// The window grows from its centre to its full width in 16 steps of 10 ms when made, and
// shrinks back the same way when closed. The ticks come from a timer on the core's event host,
// which only posts each step to the window as a command: the step itself runs on the GUI thread.
// A window call made on the event host's thread would wait for the GUI thread while holding the
// host's lock, and the GUI thread takes that lock to stop the timer.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "KSAShortcut.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphics.h"
#include "kws/KWSWindow.h"

// The picture an application's manifest names (its ICON value) and the package that holds it.
struct KSAManifestPicture {
    std::u16string package;
    std::u16string entry;
};

class KSALaunchpadWindow final : public KDKWindow<KWSWindow> {
public:
    // Mode words: the low 16 bits 1 opening or open, 2 closing or closed; the high 16 bits 1
    // while an animation runs.
    static constexpr uint32_t kOpening = 0x10001;
    static constexpr uint32_t kClosing = 0x10002;
    static constexpr uint32_t kOpen = 1;
    static constexpr uint32_t kClosed = 2;
    static constexpr int32_t kSteps = 16;
    static constexpr uint32_t kStepMs = 10;
    static constexpr uint32_t kTimerEventCode = 0xFFFFFFFFu;
    static constexpr uint8_t kEscape = 71;

    // Makes the window (shown at once) with a tile per launchable application and starts the
    // opening animation.
    KSALaunchpadWindow();

    uint32_t AddRef() { return ++m_count; }
    uint32_t Release();

    void OnEvent(KOSEvent* event) override;
    void OnFocusChanged(KWSWindow* window) override;
    void OnMenuDestroyed(KWSWindow* window) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyUp(KWSWindow* window, uint8_t key) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    // The animation step posted by the timer.
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // Borrowed; null when the window could not be made.
    KWSWindow* Window() const { return m_window; }
    uint32_t Mode() const { return m_mode.load(); }
    float FullWidth() const { return m_fullWidth; }
    float FullHeight() const { return m_fullHeight; }
    const std::vector<KDKPtr<KSAShortcut>>& Tiles() const { return m_tiles; }
    // (width, height) a tile needs: 104 high; as wide as the wider of its label's two lines, at
    // least 64; a one-word label is not measured.
    KOSSIZE MeasureShortcut(KSAShortcut* tile) const;
    // Starts the tile's application with "<start>", or activates each running instance.
    void LaunchShortcut(KSAShortcut* tile);
    void Paint(KGSGraphics* graphics);

private:
    ~KSALaunchpadWindow() override;
    bool IsOurs(KWSWindow* window) const { return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID(); }
    void BuildShortcuts();
    void AddShortcut(const char16_t* name, const char16_t* programPath, const char16_t* systemName,
                     const char16_t* launchValue, const KSAManifestPicture& picture);
    void LayoutShortcuts();
    void CenterOnPrimaryMonitor(float width, float height);
    void StartAnimation(uint32_t mode);
    void OnAnimationStep();
    void StopAnimation();
    void DrawShortcut(KSAShortcut* tile, KGSGraphics* graphics);

    std::atomic<uint32_t> m_count{1};
    KDKPtr<KGSImage> m_logo;
    float m_logoWidth = 0;
    float m_logoHeight = 0;
    std::vector<KDKPtr<KSAShortcut>> m_tiles;
    std::atomic<uint32_t> m_mode{0};
    std::atomic<int32_t> m_step{0};
    float m_fullWidth = 0;
    float m_fullHeight = 0;
    uint16_t m_stepCommand = 0; // the command id of an animation step
    std::mutex m_timerLock;     // the timer and its event
    KDKPtr<KOSTimerEventSource> m_timer;
    KDKPtr<KOSEvent> m_timerEvent;
};
