#include "KSAScreenAreaWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSKeys.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint16_t kStartCommand = 0;
constexpr uint16_t kRedrawCommand = 2;
// Top-most, painted from one buffer, left out of screen captures.
constexpr uint32_t kStyle = KWS_STYLE_TOPMOST | KWS_STYLE_WHOLE_BUFFER | KWS_STYLE_CAPTURE_TRANSPARENT;
constexpr float kMinimum = 5.0f;
constexpr float kEpsilon = 0.0001f;

void* NoEventData(void*, uint32_t) { return nullptr; }

KOSRECT Normalised(float x1, float y1, float x2, float y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool Empty(const KOSRECT& r) { return r.right - r.left <= kEpsilon || r.bottom - r.top <= kEpsilon; }

KOSRECT Union(const KOSRECT& a, const KOSRECT& b)
{
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

KDKPtr<KOSShape> RectShape(const KOSRECT& r)
{
    KDKPtr<KOSShape> shape;
    if (KDKGeometryFactory.IsValid()) KDKGeometryFactory->CreateRectShape(r.left, r.top, r.right, r.bottom, nullptr, &shape);
    return shape;
}

} // namespace

KSAScreenAreaWindow::KSAScreenAreaWindow()
{
    if (KDKEventFactory.IsValid()) {
        KDKEventFactory->CreateEventCaster(&m_caster);
        m_eventType = KDKEventFactory->GetEventType(&KSA_RECORDER_EVENT);
    }
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateWindow(u"WINDOW_SCREEN_CAPTURE", 0, 0, 100, 100, kStyle, 0, nullptr, &m_window))
        m_window = nullptr;
    if (m_window != nullptr && m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KSAScreenAreaWindow::~KSAScreenAreaWindow()
{
    if (m_active) EndPick(true);
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    m_snapshot.Release();
    m_caster.Release();
}

uint32_t KSAScreenAreaWindow::AddRef() { return ++m_refCount; }

uint32_t KSAScreenAreaWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSAScreenAreaWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    *out = static_cast<KOSInterface*>(static_cast<KOSEventCaster*>(this));
    AddRef();
    return true;
}

bool KSAScreenAreaWindow::AddListener(KOSEventListener* listener) { return m_caster.IsValid() && m_caster->AddListener(listener); }
bool KSAScreenAreaWindow::RemoveListener(KOSEventListener* listener)
{
    return m_caster.IsValid() && m_caster->RemoveListener(listener);
}
bool KSAScreenAreaWindow::HasListener(KOSEventListener* listener) { return m_caster.IsValid() && m_caster->HasListener(listener); }

bool KSAScreenAreaWindow::IsOwnWindow(KWSWindow* window) const
{
    return window != nullptr && m_window != nullptr && window->GetID() == m_window->GetID();
}

void KSAScreenAreaWindow::Show(int32_t mode)
{
    if (m_window == nullptr || !KDKWindowSystem.IsValid()) return;
    std::lock_guard hold(m_showLock);
    m_requestedMode = mode;
    m_acknowledged = false;
    KDKWindowSystem->SendCommand(m_window, kStartCommand, KWS_SENDCOMMAND_SEND_OR_POST);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    while (!m_acknowledged && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

KOSRECT KSAScreenAreaWindow::Selection() const { return Normalised(m_start[0], m_start[1], m_end[0], m_end[1]); }

KOSRECT KSAScreenAreaWindow::GetSelectedArea() const
{
    KOSRECT r = Normalised(std::trunc(m_start[0] + m_screen.left), std::trunc(m_start[1] + m_screen.top),
                           std::trunc(m_end[0] + m_screen.left), std::trunc(m_end[1] + m_screen.top));
    if (r.right - r.left < kMinimum) r.right = r.left + kMinimum;
    if (r.bottom - r.top < kMinimum) r.bottom = r.top + kMinimum;
    return r;
}

void KSAScreenAreaWindow::Cast(uint32_t code)
{
    if (!m_caster.IsValid() || !KDKEventFactory.IsValid()) return;
    KOS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(m_eventType, 0, code);
    record.accessor = &NoEventData;
    KDKPtr<KOSEvent> event;
    if (KDKEventFactory->CreateEvent(&record, &event) && event.IsValid()) m_caster->Cast(event.Get());
}

void KSAScreenAreaWindow::TakeSnapshot()
{
    m_start[0] = m_start[1] = m_end[0] = m_end[1] = 0;
    m_buttonDown = m_dragging = false;
    m_snapshot.Release();
    m_monitors.clear();
    if (!KDKWindowSystem.IsValid()) return;
    m_screen = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_VIRTUAL_SCREEN);
    KDKWindowSystem->CaptureScreenBehindWindows(m_screen.left, m_screen.top, m_screen.right, m_screen.bottom, &m_snapshot);
    const uint32_t count = KDKWindowSystem->GetMonitorCount();
    for (uint32_t i = 0; i < count; ++i) {
        const KOSRECT r = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, static_cast<int32_t>(i));
        m_monitors.push_back({r.left - m_screen.left, r.top - m_screen.top, r.right - m_screen.left, r.bottom - m_screen.top});
    }
}

void KSAScreenAreaWindow::StartPick()
{
    const int32_t mode = m_requestedMode;
    // 1.
    KDKPtr<KGSImage> cursor;
    if (mode == KSA_AREA_MODE_AREA && KDKGetImage(u"IMAGE_CURSOR_CROSSHAIR", &cursor))
        m_window->SetCursor(cursor.Get(), 11, 11);
    else
        m_window->SetCursor(nullptr, 0, 0);
    // 2.
    if (m_window->IsVisible()) {
        m_window->SetVisible(false);
        m_window->SetFullScreen(false, KWS_MONITOR_OF_WINDOW);
    }
    // 3.
    if (mode != m_mode) {
        m_mode = mode;
        Cast(KSA_AREA_MODE_CHANGED);
    }
    // 4-5.
    TakeSnapshot();
    m_window->SetFullScreen(true, KWS_MONITOR_VIRTUAL_SCREEN);
    m_window->SetVisible(true);
    m_window->BringToForeground();
    m_window->SetFocus();
    m_active = true;
    m_window->Redraw(0, nullptr);
}

void KSAScreenAreaWindow::EndPick(bool cancelled)
{
    m_active = false;
    m_buttonDown = m_dragging = false;
    if (m_window != nullptr) {
        m_window->SetVisible(false);
        m_window->SetFullScreen(false, KWS_MONITOR_OF_WINDOW);
    }
    m_snapshot.Release();
    m_mode = -1;
    Cast(cancelled ? KSA_AREA_CANCELLED : KSA_AREA_PICKED);
}

void KSAScreenAreaWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!IsOwnWindow(window)) return;
    if (command == kStartCommand) {
        m_acknowledged = true;
        StartPick();
    } else if (command == kRedrawCommand && !Empty(m_dirty)) {
        const float area[4] = {m_dirty.left - 2, m_dirty.top - 2, m_dirty.right + 2, m_dirty.bottom + 2};
        m_window->Redraw(KWS_REDRAW_NOW, area);
        m_dirty = {};
    }
}

void KSAScreenAreaWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (!IsOwnWindow(window) || graphics == nullptr) return;
    graphics->Save();
    graphics->SetClip(RectShape(update).Get(), KGS_CLIP_REPLACE);
    float width = 0, height = 0;
    if (m_snapshot.IsValid()) {
        width = static_cast<float>(m_snapshot->GetWidth());
        height = static_cast<float>(m_snapshot->GetHeight());
        graphics->DrawImage(m_snapshot.Get(), update.left, update.top, update.right, update.bottom, update.left,
                            update.top, update.right, update.bottom);
    }
    const KOSRECT selection = Selection();
    if (m_mode == KSA_AREA_MODE_AREA && !Empty(selection)) graphics->SetClip(RectShape(selection).Get(), KGS_CLIP_EXCLUDE);
    graphics->FillRectangle(0, 0, width, height, kVeil);
    if (m_mode == KSA_AREA_MODE_MONITOR) {
        const char16_t* text = KDKGetString(u"STR_SELECT_DESKTOP_MSG");
        for (const KOSRECT& m : m_monitors) {
            graphics->FillRectangle(m.left, m.top, m.right, m.bottom, kMonitorFill);
            graphics->DrawRectangle(m.left, m.top, m.right, m.bottom, kMonitorLine, 0, KGS_DASH_SOLID, 2, false);
            if (text != nullptr)
                graphics->DrawText(text, m.left, m.top, m.right, m.bottom, nullptr, 16, 1, 2, 18, kMonitorText);
        }
    }
    graphics->Restore();
    m_dirty = {};
}

void KSAScreenAreaWindow::OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!m_active || !IsOwnWindow(window)) return;
    if (key != KWS_KEY_LEFT_BUTTON) {
        m_start[0] = m_start[1] = m_end[0] = m_end[1] = 0;
        EndPick(true);
        return;
    }
    if (m_mode == KSA_AREA_MODE_AREA) {
        m_buttonDown = true;
        m_start[0] = m_end[0] = x;
        m_start[1] = m_end[1] = y;
        return;
    }
    for (const KOSRECT& m : m_monitors) {
        if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) {
            m_start[0] = m.left;
            m_start[1] = m.top;
            m_end[0] = m.right;
            m_end[1] = m.bottom;
            EndPick(false);
            return;
        }
    }
}

void KSAScreenAreaWindow::OnMouseMove(KWSWindow* window, uint8_t, float x, float y, uint32_t)
{
    if (!m_active || !IsOwnWindow(window) || !m_buttonDown) return;
    m_dragging = true;
    const KOSRECT before = Selection();
    m_end[0] = x;
    m_end[1] = y;
    m_dirty = Union(m_dirty, Union(before, Selection()));
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->SendCommand(m_window, kRedrawCommand, KWS_SENDCOMMAND_POST);
}

void KSAScreenAreaWindow::OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (!m_active || !IsOwnWindow(window) || key != KWS_KEY_LEFT_BUTTON || !m_buttonDown) return;
    m_buttonDown = false;
    m_end[0] = x;
    m_end[1] = y;
    EndPick(false);
}

void KSAScreenAreaWindow::OnKeyDown(KWSWindow* window, uint8_t)
{
    if (!m_active || !IsOwnWindow(window)) return;
    m_start[0] = m_start[1] = m_end[0] = m_end[1] = 0;
    EndPick(true);
}

void KSAScreenAreaWindow::OnFocusChanged(KWSWindow* window)
{
    if (!m_active || !IsOwnWindow(window) || m_window->HasFocus()) return;
    m_start[0] = m_start[1] = m_end[0] = m_end[1] = 0;
    EndPick(true);
}

void KSAScreenAreaWindow::OnActivationChanged(KWSWindow* window)
{
    // Another program taking over is a lost focus too.
    if (!m_active || !IsOwnWindow(window) || m_window->IsActive()) return;
    m_start[0] = m_start[1] = m_end[0] = m_end[1] = 0;
    EndPick(true);
}

void KSAScreenAreaWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!m_active || !IsOwnWindow(window) || !m_snapshot.IsValid()) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    if (std::fabs(width - static_cast<float>(m_snapshot->GetWidth())) > kEpsilon ||
        std::fabs(height - static_cast<float>(m_snapshot->GetHeight())) > kEpsilon)
        TakeSnapshot();
}
