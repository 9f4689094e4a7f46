// KVMVoteViewTimerWindow: the self-paced test's clock, a large H:MM:SS with an up arrow above and
// a down arrow below every digit. Before the test the arrows set a time limit; started at a limit
// it counts down and ends at 0:00:00, started at 0:00:00 it counts up (to 9:59:59). When it ends
// or is stopped it tells its owner through KVMVoteViewVoteTimerCallback.
//
// Window thread only; the one-second ticks are replayed there by the clock's event manager.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"

class KVMVoteViewVoteTimerCallback {
public:
    virtual ~KVMVoteViewVoteTimerCallback() = default;
    virtual void OnTimerExpired() = 0;
};

class KVMVoteViewTimerWindow final : public KDKWindow<KWSWindow> {
public:
    // The longest time, 9:59:59.
    static constexpr uint32_t kMaximum = 35999;
    static constexpr size_t kCellCount = 17;

    struct Cell {
        KOSRECT rect{0, 0, 0, 0};
        std::u16string text;
        KDKPtr<KGSImage> picture, grey;
    };

    // The window "Self Paced Window" in `parent`, at 0:00:00. `owner` is not counted.
    KVMVoteViewTimerWindow(KVMVoteViewVoteTimerCallback* owner, KWSWindow* parent);

    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release();

    KWSWindow* GetWindow() const { return m_window; }
    // Counts down from a set time, up from 0:00:00; nothing while running.
    void Start();
    // Ends a running clock: reports OnTimerExpired and goes back to 0:00:00.
    void Stop();
    // Moves the time by `delta` seconds within 0 to 9:59:59; a countdown reaching 0 stops.
    void AdjustTime(int32_t delta);
    // One second of a running clock.
    void Tick();

    uint32_t GetTime() const { return m_time; }
    bool IsRunning() const { return m_running; }
    bool IsCountingDown() const { return m_countingDown; }
    // The shown digits as "H:MM:SS".
    std::u16string GetDisplay() const;
    const Cell& GetCell(size_t index) const { return m_cells[index]; }
    float GetFontSize() const { return m_fontSize; }

    // Places the cells for a client area of `width` x `height` and fits the digits' font.
    void Layout(float width, float height);
    void Paint(KGSGraphics* graphics, const KOSRECT& update);

    void OnEvent(KOSEvent* event) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

private:
    ~KVMVoteViewTimerWindow() override;
    void SetDigits();

    uint32_t m_refCount = 1;
    KVMVoteViewVoteTimerCallback* m_owner;
    uint32_t m_time = 0;
    bool m_countingDown = false;
    bool m_running = false;
    KDKPtr<KOSTimerEventSource> m_timer;
    KDKPtr<KDKEventManager> m_events;
    uint32_t m_tickCode = 0;
    float m_fontSize = 12, m_digitWidth = 0, m_digitHeight = 0, m_arrowHeight = 0, m_colonWidth = 0;
    std::array<Cell, kCellCount> m_cells;
};
