// The write-anywhere decision of the scribehook library: whether a press of the left button is
// handwriting or a click, and the stroke messages it posts to the writing pad. The machine knows
// nothing of X: the clock, the posting, the replayed input and the grab's cursor go through a port,
// so that tests drive it with a fake clock and record what it does.
#pragma once

#include <cstdint>
#include <mutex>

// Messages posted to the pad window.
constexpr uint32_t KSH_STROKE_BEGIN = 1824;   // x, y of the stroke's start
constexpr uint32_t KSH_STROKE_POINT = 1825;   // x, y
constexpr uint32_t KSH_STROKE_END = 1826;     // 1 for the first stroke of a phrase, else 0
constexpr uint32_t KSH_PHRASE_DISCARD = 1827; // the press was a click and has been handed back
constexpr uint32_t KSH_PHRASE_FINISH = 1828;  // recognize what was written
constexpr uint32_t KSH_FOCUS_CHANGED = 1829;  // window gaining, window losing the focus

// Replayed input: a move, the left button down, the left button up.
constexpr uint32_t KSH_MOUSE_MOVE = 0x1;
constexpr uint32_t KSH_MOUSE_DOWN = 0x2;
constexpr uint32_t KSH_MOUSE_UP = 0x4;

enum KSH_STATE : uint32_t { KSH_IDLE = 0, KSH_PRESSED = 1, KSH_WRITING = 2, KSH_LIFTED = 3 };

class KSHHookPort {
public:
    virtual ~KSHHookPort() = default;
    virtual uint32_t Now() = 0;
    virtual void Post(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
    // Gives the grabbed press back to the program under the pointer: the grab goes and each
    // flag of `flags` is injected at (x, y) in the order move, down, up.
    virtual void SendMouse(uint32_t flags, int32_t x, int32_t y) = 0;
    virtual void ShowPenCursor() = 0;
    // The cursor shown before writing began, back on the grab.
    virtual void RestoreCursor() = 0;
    // The grab of the current press ends.
    virtual void ReleaseCapture() = 0;
};

class KSHHookState {
public:
    explicit KSHHookState(KSHHookPort& port) : m_port(port) {}

    std::recursive_timed_mutex& Lock() { return m_lock; }

    bool IsLiveActive();
    void ChangeLiveState(bool on);
    void ChangeState(uint32_t state);
    // The time limits without input, measured up to `now` (the port's Now() when left out): the
    // caller has handled every event that happened before it. Acts only when the lock comes
    // within 200 ms.
    void CheckIdleState();
    void CheckIdleState(uint32_t now);

    // Grabbed input; each returns true when the event is to pass to the program under the pointer
    // untouched. `nonClient`: the press is on a window's frame, outside its client. `time`: when
    // the event happened, on the port's clock (-1: now); the time limits count from it, so that
    // events read late (the program was stopped or busy) are timed as they were made.
    bool OnPress(int32_t x, int32_t y, bool nonClient, int64_t time = -1);
    bool OnMove(int32_t x, int32_t y, int64_t time = -1);
    bool OnRelease(int32_t x, int32_t y, int64_t time = -1);

    uint32_t State();
    bool Synthetic();
    bool ButtonDown();

private:
    void CheckAndUpdateState(bool down);
    void TakeTime(int64_t time) { m_eventTime = time < 0 ? m_port.Now() : static_cast<uint32_t>(time); }
    bool Moved() const;
    void HandBack(bool release);

    KSHHookPort& m_port;
    std::recursive_timed_mutex m_lock;
    bool m_live = false;
    bool m_synthetic = false;
    bool m_buttonDown = false;
    bool m_captured = false;
    bool m_cursorSaved = false;
    uint32_t m_state = KSH_IDLE;
    uint32_t m_tick = 0;
    uint32_t m_eventTime = 0; // when the event being handled happened
    int32_t m_pressX = 0, m_pressY = 0;
    int32_t m_anchorX = 0, m_anchorY = 0;
    int32_t m_currentX = 0, m_currentY = 0;
};
