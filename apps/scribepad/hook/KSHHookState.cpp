#include "KSHHookState.h"

#include <chrono>

namespace {

// Squared pixels the pen must move to be writing; milliseconds held still that make a press a
// held press, and without a press that end a phrase.
constexpr int64_t kMoveThreshold = 24;
constexpr uint32_t kHoldMs = 400;
constexpr uint32_t kPhraseMs = 1500;
constexpr auto kIdleLockWait = std::chrono::milliseconds(200);

} // namespace

bool KSHHookState::Moved() const
{
    const int64_t dx = int64_t{m_anchorX} - m_currentX, dy = int64_t{m_anchorY} - m_currentY;
    return dx * dx + dy * dy > kMoveThreshold;
}

bool KSHHookState::IsLiveActive()
{
    std::lock_guard guard(m_lock);
    return m_live;
}

void KSHHookState::ChangeLiveState(bool on)
{
    std::lock_guard guard(m_lock);
    if (m_live) ChangeState(KSH_IDLE);
    m_live = on;
}

uint32_t KSHHookState::State()
{
    std::lock_guard guard(m_lock);
    return m_state;
}

bool KSHHookState::Synthetic()
{
    std::lock_guard guard(m_lock);
    return m_synthetic;
}

bool KSHHookState::ButtonDown()
{
    std::lock_guard guard(m_lock);
    return m_buttonDown;
}

// The press goes back to the program under the pointer as a move and a press at the press point,
// then a move to where the pointer is now, released there unless the button is still down.
void KSHHookState::HandBack(bool release)
{
    m_port.Post(KSH_STROKE_END, 0, 0);
    m_port.Post(KSH_PHRASE_DISCARD, 0, 0);
    m_synthetic = true;
    m_port.SendMouse(KSH_MOUSE_MOVE | KSH_MOUSE_DOWN, m_pressX, m_pressY);
    m_port.SendMouse(release ? KSH_MOUSE_MOVE | KSH_MOUSE_UP : KSH_MOUSE_MOVE, m_currentX, m_currentY);
}

void KSHHookState::ChangeState(uint32_t state)
{
    std::lock_guard guard(m_lock);
    if (state == KSH_IDLE) {
        if (m_cursorSaved) m_port.RestoreCursor();
        m_cursorSaved = false;
        if (m_captured) m_port.ReleaseCapture();
        m_captured = false;
    }
    const uint32_t old = m_state;
    m_state = state;
    if (old == KSH_IDLE && state == KSH_PRESSED) {
        m_tick = m_eventTime;
    } else if (old == KSH_PRESSED && state == KSH_IDLE) {
        HandBack(!m_buttonDown);
    } else if (old == KSH_PRESSED && state == KSH_WRITING) {
        m_cursorSaved = true;
        m_port.ShowPenCursor();
        m_port.Post(KSH_STROKE_BEGIN, m_anchorX, m_anchorY);
    } else if (old == KSH_WRITING && state == KSH_LIFTED) {
        m_port.Post(KSH_STROKE_END, 1, 0);
    } else if (old == KSH_WRITING && state == KSH_IDLE) {
        HandBack(false);
    } else if (old == KSH_LIFTED && state == KSH_IDLE) {
        m_port.Post(KSH_STROKE_END, 0, 0);
        m_port.Post(KSH_PHRASE_FINISH, 0, 0);
    }
}

void KSHHookState::CheckAndUpdateState(bool down)
{
    const bool prev = m_buttonDown;
    m_buttonDown = down;
    const uint32_t now = m_eventTime;
    switch (m_state) {
    // A pen held still longer than the limit before this event was a held press even when the
    // event moves it: events read late (the program was busy) come after the hold together.
    case KSH_PRESSED:
        if (down && Moved() && now - m_tick <= kHoldMs) {
            m_tick = now;
            ChangeState(KSH_WRITING);
        } else if (!down || now - m_tick > kHoldMs) {
            ChangeState(KSH_IDLE);
        }
        break;
    case KSH_WRITING:
        if (prev && !down) {
            ChangeState(KSH_LIFTED);
        } else if (prev && down) {
            if (now - m_tick > kHoldMs) {
                ChangeState(KSH_IDLE);
                break;
            }
            if (Moved()) {
                m_tick = now;
                m_anchorX = m_currentX;
                m_anchorY = m_currentY;
            }
            m_port.Post(KSH_STROKE_POINT, m_currentX, m_currentY);
        }
        break;
    case KSH_LIFTED:
        if (prev && !down) {
            m_tick = now;
            m_port.Post(KSH_STROKE_END, 0, 0);
        } else if (!prev && down) {
            m_tick = now;
            m_port.Post(KSH_STROKE_BEGIN, m_anchorX, m_anchorY);
        } else if (prev && down) {
            m_tick = now;
            m_port.Post(KSH_STROKE_POINT, m_currentX, m_currentY);
        } else if (now - m_tick > kPhraseMs) {
            ChangeState(KSH_IDLE);
        }
        break;
    default:
        break;
    }
}

void KSHHookState::CheckIdleState() { CheckIdleState(m_port.Now()); }

void KSHHookState::CheckIdleState(uint32_t now)
{
    std::unique_lock guard(m_lock, kIdleLockWait);
    if (!guard.owns_lock() || !m_live) return;
    // An event handled meanwhile may lie after `now`: no time has passed since it.
    if (static_cast<int32_t>(now - m_tick) < 0) return;
    if (((m_state == KSH_PRESSED || m_state == KSH_WRITING) && m_buttonDown && now - m_tick > kHoldMs) ||
        (m_state == KSH_LIFTED && !m_buttonDown && now - m_tick > kPhraseMs))
        ChangeState(KSH_IDLE);
}

bool KSHHookState::OnPress(int32_t x, int32_t y, bool nonClient, int64_t time)
{
    std::lock_guard guard(m_lock);
    if (!m_live || m_synthetic) return true;
    TakeTime(time);
    if (nonClient && m_state == KSH_IDLE) return true;
    m_pressX = m_anchorX = m_currentX = x;
    m_pressY = m_anchorY = m_currentY = y;
    m_captured = true;
    if (m_state == KSH_IDLE && !nonClient) {
        m_buttonDown = true;
        ChangeState(KSH_PRESSED);
    } else {
        if (m_state == KSH_WRITING || m_state == KSH_LIFTED) m_port.ShowPenCursor();
        CheckAndUpdateState(true);
    }
    return false;
}

bool KSHHookState::OnMove(int32_t x, int32_t y, int64_t time)
{
    std::lock_guard guard(m_lock);
    if (!m_live || m_synthetic || m_state == KSH_IDLE) return true;
    TakeTime(time);
    if (m_state == KSH_WRITING || m_state == KSH_LIFTED) m_port.ShowPenCursor();
    if (m_buttonDown) {
        m_currentX = x;
        m_currentY = y;
    }
    CheckAndUpdateState(m_buttonDown);
    return false;
}

bool KSHHookState::OnRelease(int32_t x, int32_t y, int64_t time)
{
    std::lock_guard guard(m_lock);
    if (m_synthetic) {
        m_synthetic = false;
        return true;
    }
    if (!m_live) return true;
    if (m_captured) {
        m_captured = false;
        m_port.ReleaseCapture();
    }
    if (m_state == KSH_IDLE) return true;
    TakeTime(time);
    m_currentX = x;
    m_currentY = y;
    CheckAndUpdateState(false);
    return false;
}
