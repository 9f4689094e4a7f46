#include "KWSWindowImpl.h"

using namespace kpl;

KWSWindowImpl::KWSWindowImpl(const char16_t* text, float x, float y, float width, float height, uint32_t style,
                             uint32_t placement, KWSWindow* parent)
    : KWSWindowBase(KWS_CORE_COLLECT_POINTS | KWS_CORE_NATIVE_TEXT),
      m_buffered((style & (KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_WHOLE_BUFFER)) != 0)
{
    Create(this, style, KWS_TYPE_WINDOW, text, x, y, width, height, placement, parent, true, nullptr, 0, 0, 0);
}

KWSWindowImpl::~KWSWindowImpl() { FreeBuffer(); }

uint32_t KWSWindowImpl::GetStyle()
{
    // The buffer is per paint (never whole-client), so only 0x4000 is reported.
    return CoreGetStyle() | (m_buffered && IsCreated() ? static_cast<uint32_t>(KWS_STYLE_DOUBLE_BUFFER) : 0u);
}

bool KWSWindowImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    if (((remove | add) & (KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_WHOLE_BUFFER)) != 0) return false;
    return CoreModifyStyle(remove, add);
}

void KWSWindowImpl::FreeBuffer() { m_buffer.Free(); }

uint32_t KWSWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
    }
    if (IsHandle(hwnd)) {
        if (message == WM_WINDOWPOSCHANGED &&
            (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0) {
            FreeBuffer();
        }
        if (message == KWS_MSG_DROP_BUFFER) FreeBuffer();
    }
    if (hwnd != GetWindowHandle()) return KWS_PRE_CONTINUE;
    switch (message) {
    case WM_SIZE:
        FreeBuffer();
        return KWS_PRE_CONTINUE;
    case WM_PAINT:
        Paint();
        *result = 0;
        return KWS_PRE_HANDLED;
    case WM_ERASEBKGND:
        *result = 1;
        return KWS_PRE_HANDLED;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_MOUSELEAVE:
        HandleInput(message, wParam, lParam, true);
        return KWS_PRE_DEFAULT;
    default:
        return KWS_PRE_CONTINUE;
    }
}

void KWSWindowImpl::Paint() { KWSPaintWindow(this, m_buffered ? &m_buffer : nullptr); }
