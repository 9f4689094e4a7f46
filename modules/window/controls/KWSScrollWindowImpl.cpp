#include "KWSScrollWindowImpl.h"

#include <cmath>
#include <tuple>

#include "KWSModuleState.h"
#include "KWSWindowEventRaise.h"
#include "KWSWindowPaint.h"
#include "kdk/KDKCore.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowEvents.h"

using namespace kpl;

namespace {

constexpr UINT_PTR kAutoScrollTimer = 0x5C01;
constexpr UINT kAutoScrollPeriod = 50; // ms, on the message clock
constexpr int kEdgeZone = 10;
constexpr uint32_t kBufferStyles = KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_WHOLE_BUFFER;
constexpr DWORD kWantArrows = 0x4; // DLGC_WANTARROWS

KWSWindow* AsWindow(KWSAttachedScrollBarImpl* bar) { return static_cast<KWSRangeWindow*>(bar); }

} // namespace

KWSScrollWindowImpl::KWSScrollWindowImpl(bool isVirtual, const char16_t* text, float x, float y, float width,
                                         float height, uint32_t style, uint32_t placement, KWSWindow* parent,
                                         float virtualWidth, float virtualHeight)
    : KWSWindowBase(KWS_CORE_COLLECT_POINTS | KWS_CORE_NATIVE_TEXT), m_virtual(isVirtual),
      m_buffered((style & kBufferStyles) != 0)
{
    if (KDKEventFactory.IsValid()) KDKEventFactory->CreateEventListener(&m_listenerCallback, false, &m_scrollListener);
    Create(Self(), style, m_virtual ? KWS_TYPE_VIRTUAL_SCROLL : KWS_TYPE_SCROLL, text, x, y, width, height,
           placement, parent, true, nullptr, 0, 0, 0);
    if (m_virtual && IsCreated()) {
        m_virtualWidth = virtualWidth;
        m_virtualHeight = virtualHeight;
        UpdateScrollBars();
        if (m_scrollListener.IsValid()) CoreAddListener(m_scrollListener.Get());
    }
}

KWSScrollWindowImpl::~KWSScrollWindowImpl()
{
    if (m_scrollListener.IsValid()) {
        // Whatever still casts to the listener must not reach this object any more.
        if (m_virtual) CoreRemoveListener(m_scrollListener.Get());
        if (m_content != nullptr) m_content->RemoveListener(m_scrollListener.Get());
        for (bool vertical : {false, true}) {
            if (HasAttachedScrollBar(vertical)) GetAttachedScrollBar(vertical)->RemoveListener(m_scrollListener.Get());
        }
    }
    m_scrollListener.Reset();
}

bool KWSScrollWindowImpl::QueryInterface(const GUID* id, void** out)
{
    const bool own = m_virtual ? *id == IID_KWSVirtualScrollWindow : *id == IID_KWSScrollWindow;
    if (own || *id == IID_KWSWindow || *id == IID_KOSEventCaster || *id == IID_KOSInterface) {
        CoreAddRef();
        *out = Self();
        return true;
    }
    *out = nullptr;
    return false;
}

uint32_t KWSScrollWindowImpl::GetStyle()
{
    // The buffer is per paint (never whole-client), so only 0x4000 is reported.
    return CoreGetStyle() | (m_buffered && IsCreated() ? static_cast<uint32_t>(KWS_STYLE_DOUBLE_BUFFER) : 0u);
}

bool KWSScrollWindowImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    if (((remove | add) & kBufferStyles) != 0) return false;
    return CoreModifyStyle(remove, add);
}

// ---- Content and virtual size ------------------------------------------------------------------

bool KWSScrollWindowImpl::GetContent(KWSWindow** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        if (m_content == nullptr) return false;
        m_content->AddRef();
        *out = m_content;
        return true;
    });
}

uint32_t KWSScrollWindowImpl::GetContentFlags()
{
    return Marshal(0u, [&] { return m_contentFlags; });
}

bool KWSScrollWindowImpl::SetContent(KWSWindow* content, uint32_t flags)
{
    return Marshal(false, [&] {
        SetContentWorker(content, flags);
        ForgetSizes();
        UpdateScrollBars();
        return true;
    });
}

bool KWSScrollWindowImpl::SetContentFlags(uint32_t flags)
{
    return Marshal(false, [&] {
        m_contentFlags = flags;
        // Unchanged sizes would end the update at once and leave the new alignment unused.
        ForgetSizes();
        UpdateScrollBars();
        return true;
    });
}

void KWSScrollWindowImpl::SetContentWorker(KWSWindow* content, uint32_t flags)
{
    if (m_content != nullptr) {
        if (m_scrollListener.IsValid()) m_content->RemoveListener(m_scrollListener.Get());
        m_content->SetParent(nullptr);
    }
    m_contentFlags = flags;
    m_content = content;
    if (content != nullptr) {
        if (m_scrollListener.IsValid()) content->AddListener(m_scrollListener.Get());
        content->SetParent(Self());
        content->SetPosition(0, 0);
    }
}

void KWSScrollWindowImpl::GetVirtualSize(float* width, float* height)
{
    *width = *height = 0;
    Marshal(false, [&] {
        *width = m_virtualWidth;
        *height = m_virtualHeight;
        return true;
    });
}

bool KWSScrollWindowImpl::SetVirtualSize(float width, float height)
{
    return Marshal(false, [&] {
        m_virtualWidth = width;
        m_virtualHeight = height;
        UpdateScrollBars();
        return true;
    });
}

// ---- Scroll bars and scrolling (GUI thread) ----------------------------------------------------

bool KWSScrollWindowImpl::Bars(KWSAttachedScrollBarImpl** horizontal, KWSAttachedScrollBarImpl** vertical)
{
    *horizontal = GetAttachedScrollBar(false);
    *vertical = GetAttachedScrollBar(true);
    return *horizontal != nullptr && *vertical != nullptr;
}

void KWSScrollWindowImpl::UpdateScrollBars()
{
    if (m_updateSuppressed || KWSIsShuttingDown() || !IsCreated()) return;
    // A pass can cause another update (bars shown, content moved): it only asks for one more pass.
    if (m_updateCounter > 0) {
        ++m_updateCounter;
        return;
    }
    m_updateCounter = 1;
    while (m_updateCounter > 0) {
        UpdatePass();
        --m_updateCounter;
    }
}

void KWSScrollWindowImpl::UpdatePass()
{
    KWSAttachedScrollBarImpl* hBar = nullptr;
    KWSAttachedScrollBarImpl* vBar = nullptr;
    if (!Bars(&hBar, &vBar)) return;

    float contentWidth = 0, contentHeight = 0;
    if (m_virtual) {
        contentWidth = m_virtualWidth;
        contentHeight = m_virtualHeight;
    } else if (m_content != nullptr) {
        m_content->GetSize(&contentWidth, &contentHeight);
    }
    bool hShown = hBar->IsVisible();
    bool vShown = vBar->IsVisible();
    float clientWidth = 0, clientHeight = 0;
    CoreGetClientSize(&clientWidth, &clientHeight);
    float barWidth = 0, barHeight = 0;
    // The client area as it would be without bars.
    if (hShown) {
        hBar->GetSize(&barWidth, &barHeight);
        clientHeight += barHeight;
    }
    if (vShown) {
        vBar->GetSize(&barWidth, &barHeight);
        clientWidth += barWidth;
    }
    if (contentWidth == m_lastContentWidth && contentHeight == m_lastContentHeight &&
        clientWidth == m_lastClientWidth && clientHeight == m_lastClientHeight) {
        return;
    }
    m_lastContentWidth = contentWidth;
    m_lastContentHeight = contentHeight;
    m_lastClientWidth = clientWidth;
    m_lastClientHeight = clientHeight;

    const int32_t hPosition = hShown ? hBar->GetRangePosition() : 0;
    const int32_t vPosition = vShown ? vBar->GetRangePosition() : 0;

    bool needH = contentWidth > clientWidth;
    bool needV = contentHeight > clientHeight;
    if (needH && !needV) {
        needV = contentHeight > clientHeight - static_cast<float>(GetSystemMetrics(SM_CYHSCROLL));
    } else if (needV && !needH) {
        needH = contentWidth > clientWidth - static_cast<float>(GetSystemMetrics(SM_CXVSCROLL));
    }
    for (auto [bar, shown, need] : {std::tuple{hBar, hShown, needH}, std::tuple{vBar, vShown, needV}}) {
        if (shown == need) continue;
        bar->SetVisible(need);
        if (!m_scrollListener.IsValid()) continue;
        if (need) bar->AddListener(m_scrollListener.Get());
        else bar->RemoveListener(m_scrollListener.Get());
    }
    hShown = needH;
    vShown = needV;

    CoreGetClientSize(&clientWidth, &clientHeight);
    const auto fit = [](KWSAttachedScrollBarImpl* bar, float content, float page, int32_t position) {
        int32_t minimum = 0, maximum = 0;
        bar->GetRange(&minimum, &maximum);
        if (maximum != static_cast<int32_t>(content)) bar->SetRange(minimum, static_cast<int32_t>(content));
        if (bar->GetPageSize() != static_cast<int32_t>(page)) bar->SetPageSize(static_cast<int32_t>(page));
        bar->SetRangePosition(position);
    };
    if (hShown) fit(hBar, contentWidth, clientWidth, hPosition);
    if (vShown) fit(vBar, contentHeight, clientHeight, vPosition);

    float x = 0, y = 0;
    if (hShown) x = -static_cast<float>(hBar->GetRangePosition());
    else if (m_contentFlags & KWS_SCROLL_ALIGN_RIGHT) x = clientWidth - contentWidth;
    else if (m_contentFlags & KWS_SCROLL_ALIGN_CENTRE_HORIZONTAL) x = clientWidth * 0.5f - contentWidth * 0.5f;
    if (vShown) y = -static_cast<float>(vBar->GetRangePosition());
    else if (m_contentFlags & KWS_SCROLL_ALIGN_BOTTOM) y = clientHeight - contentHeight;
    else if (m_contentFlags & KWS_SCROLL_ALIGN_CENTRE_VERTICAL) y = clientHeight * 0.5f - contentHeight * 0.5f;

    if (!m_virtual) {
        if (m_content != nullptr) m_content->SetPosition(x, y);
        return;
    }
    const bool moved = x != m_originX || y != m_originY;
    m_originX = x;
    m_originY = y;
    RefreshToolTips();
    // What was painted at the old origin is stale now.
    if (moved) InvalidateRect(GetWindowHandle(), nullptr, false);
}

void KWSScrollWindowImpl::ScrollTo(float vertical, float horizontal)
{
    KWSAttachedScrollBarImpl* hBar = nullptr;
    KWSAttachedScrollBarImpl* vBar = nullptr;
    Bars(&hBar, &vBar);
    KWSWindowCoreImpl* content = m_virtual ? nullptr : KWSWindowCoreImpl::FromWindow(m_content);
    if (!m_virtual && content == nullptr) return;
    float currentX = m_originX, currentY = m_originY;
    if (!m_virtual) m_content->GetPosition(&currentX, &currentY);
    const float x = hBar != nullptr && hBar->IsVisible() ? -horizontal : currentX;
    const float y = vBar != nullptr && vBar->IsVisible() ? -vertical : currentY;
    if (std::fabs(x - currentX) <= 0.1f && std::fabs(y - currentY) <= 0.1f) return;
    if (m_virtual) {
        m_originX = x;
        m_originY = y;
        RefreshToolTips();
        CoreRedraw(0, nullptr);
        return;
    }
    // One redraw of the content after the move instead of one per step of it.
    const HWND outer = content->GetHandle();
    SendMessage(outer, WM_SETREDRAW, 0, 0);
    m_content->SetPosition(x, y);
    SendMessage(outer, WM_SETREDRAW, 1, 0);
    RedrawWindow(outer, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

// ---- Edge auto-scrolling (GUI thread) ----------------------------------------------------------

void KWSScrollWindowImpl::CheckAutoScroll(float x, float y)
{
    if (m_virtual) {
        x += m_originX;
        y += m_originY;
    }
    POINT point{static_cast<LONG>(x), static_cast<LONG>(y)};
    const HWND inner = GetWindowHandle();
    if (!m_virtual) {
        KWSWindowCoreImpl* content = KWSWindowCoreImpl::FromWindow(m_content);
        if (content == nullptr) return;
        ClientToScreen(content->GetWindowHandle(), &point);
        ScreenToClient(inner, &point);
    }
    KWSAttachedScrollBarImpl* hBar = nullptr;
    KWSAttachedScrollBarImpl* vBar = nullptr;
    if (!Bars(&hBar, &vBar)) return;
    RECT client{};
    GetClientRect(inner, &client);
    int32_t dx = 0, dy = 0;
    bool inZone = false;
    if (vBar->IsVisible()) {
        if (point.y < kEdgeZone) dy = point.y - kEdgeZone;
        else if (point.y > client.bottom - kEdgeZone) dy = point.y - client.bottom + kEdgeZone;
        inZone = dy != 0;
    }
    if (hBar->IsVisible()) {
        if (point.x < kEdgeZone) dx = point.x - kEdgeZone;
        else if (point.x > client.right - kEdgeZone) dx = point.x - client.right + kEdgeZone;
        inZone = inZone || dx != 0;
    }
    if (inZone) {
        m_autoDx = dx;
        m_autoDy = dy;
        m_autoCapture = GetCapture();
        if (!m_autoScrolling) {
            m_autoScrolling = SetTimer(inner, kAutoScrollTimer, kAutoScrollPeriod, &CALLBACK_AutoScrollTimer) != 0;
        }
    } else if (m_autoScrolling) {
        StopAutoScroll();
        m_autoCapture = nullptr;
    }
}

void KWSScrollWindowImpl::StopAutoScroll()
{
    if (!m_autoScrolling) return;
    KillTimer(GetWindowHandle(), kAutoScrollTimer);
    m_autoScrolling = false;
}

void KWSScrollWindowImpl::CALLBACK_AutoScrollTimer(HWND hwnd, UINT, UINT_PTR, DWORD)
{
    SendMessage(hwnd, KWS_MSG_AUTOSCROLL, 0, 0);
}

void KWSScrollWindowImpl::AutoScrollTick()
{
    if (!m_autoScrolling) return;
    if (GetCapture() != m_autoCapture) {
        StopAutoScroll();
        return;
    }
    KWSAttachedScrollBarImpl* hBar = nullptr;
    KWSAttachedScrollBarImpl* vBar = nullptr;
    if (!Bars(&hBar, &vBar)) return;
    // Each bar clamps the new position and casts it, which scrolls the view.
    const auto step = [](KWSAttachedScrollBarImpl* bar, int32_t delta) {
        if (!bar->IsVisible()) return;
        int64_t position = static_cast<int64_t>(bar->GetRangePosition()) + delta;
        if (delta < 0 && position < 0) position = 0;
        bar->SetRangePosition(static_cast<int32_t>(position));
    };
    step(vBar, m_autoDy);
    step(hBar, m_autoDx);
    if (m_autoDx != 0 || m_autoDy != 0) CoreRedraw(0, nullptr);
}

// ---- Messages and events -----------------------------------------------------------------------

void KWSScrollWindowImpl::Paint()
{
    KWSPaintWindow(this, m_buffered, m_virtual ? m_originX : 0, m_virtual ? m_originY : 0);
}

uint32_t KWSScrollWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result); // asks for the leave notification
    if (message == WM_DESTROY && (hwnd == GetWindowHandle() || IsHandle(hwnd))) {
        // The outer window hears it first, before its windows are unmapped from this core.
        // The timer would otherwise keep ticking into a window that is gone.
        StopAutoScroll();
        // The content is detached, not destroyed with the window.
        if (m_content != nullptr) SetContentWorker(nullptr, 0);
        return KWS_PRE_CONTINUE;
    }
    if (hwnd != GetWindowHandle()) return KWS_PRE_CONTINUE;
    if (IsOwnInput(message)) {
        HandleInput(message, wParam, lParam, true);
        return KWS_PRE_DEFAULT;
    }
    switch (message) {
    case WM_SIZE:
        InvalidateRect(hwnd, nullptr, false);
        m_updateSuppressed = true;
        KWSRaiseWindowEvent(KWS_STATE_CLIENT_SIZE, Self(), GetCaster());
        m_updateSuppressed = false;
        UpdateScrollBars();
        return KWS_PRE_DEFAULT;
    case WM_PAINT:
        Paint();
        *result = 0;
        return KWS_PRE_HANDLED;
    case WM_ERASEBKGND:
        *result = 1;
        return KWS_PRE_HANDLED;
    case WM_GETDLGCODE:
        *result = DefWindowProc(hwnd, message, wParam, lParam) | kWantArrows;
        return KWS_PRE_HANDLED;
    case KWS_MSG_AUTOSCROLL:
        AutoScrollTick();
        return KWS_PRE_DEFAULT;
    default:
        return KWS_PRE_CONTINUE;
    }
}

void KWSScrollWindowImpl::Listener::OnEvent(KOSEvent* event)
{
    const auto* data = static_cast<const KWS_WINDOW_EVENT_DATA*>(event->GetData());
    if (data == nullptr || KOSEventTypeOf(data->code) != (KWSModule().windowEventType & 0xFFF)) return;
    KWSScrollWindowImpl& window = *m_window;
    const uint32_t family = KOSEventGroupOf(data->code);
    const uint32_t code = KOSEventCodeOf(data->code);
    const bool fromView = data->window != nullptr && (data->window == window.m_content || data->window == window.Self());
    if (family == KWS_FAMILY_RANGE && code == KWS_RANGE_POSITION) {
        KWSAttachedScrollBarImpl* hBar = nullptr;
        KWSAttachedScrollBarImpl* vBar = nullptr;
        window.Bars(&hBar, &vBar);
        const bool fromBar = (hBar != nullptr && data->window == AsWindow(hBar)) ||
                             (vBar != nullptr && data->window == AsWindow(vBar));
        if (!fromBar) return;
        window.ScrollTo(vBar != nullptr ? static_cast<float>(vBar->GetRangePosition()) : 0,
                        hBar != nullptr ? static_cast<float>(hBar->GetRangePosition()) : 0);
    } else if (family == KWS_FAMILY_STATE && fromView) {
        if (code == KWS_STATE_CLIENT_SIZE) window.UpdateScrollBars();
        // A content released while hosted must not be reached again.
        if (code == KWS_STATE_DESTROYED && data->window == window.m_content) window.m_content = nullptr;
    } else if (family == KWS_FAMILY_INPUT && fromView) {
        const auto* input = static_cast<const KWS_INPUT_EVENT*>(data);
        if (code == KWS_INPUT_MOUSE_MOVE && (input->key == KWS_KEY_LEFT_BUTTON || input->key == KWS_KEY_RIGHT_BUTTON)) {
            window.CheckAutoScroll(input->x, input->y);
        } else if (code == KWS_INPUT_BUTTON_DOWN || code == KWS_INPUT_BUTTON_UP) {
            window.StopAutoScroll();
        }
    } else if (family == KWS_FAMILY_DRAG && fromView) {
        const auto* drag = static_cast<const KWS_DRAG_EVENT_DATA*>(data);
        if (code == 0 || code == 1) window.CheckAutoScroll(drag->x, drag->y);
        else if (code == 2 || code == 3) window.StopAutoScroll();
    }
}
