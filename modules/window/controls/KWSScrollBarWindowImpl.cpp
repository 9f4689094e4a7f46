#include "KWSScrollBarWindowImpl.h"

#include "kpl/controls.h"
#include "kpl/scrollbar.h"

using namespace kpl;

KWSScrollBarWindowImpl::KWSScrollBarWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                               uint32_t style, uint32_t placement, KWSWindow* parent,
                                               int32_t minimum, int32_t maximum, int32_t position)
{
    m_controlClass = WC_SCROLLBAR;
    Create(this, style, KWS_TYPE_SCROLL_BAR, name, x, y, width, height, placement, parent, false, WC_SCROLLBAR,
           (style & kVertical) ? SBS_VERT : SBS_HORZ, 0, 0);
    SetRange(minimum, maximum);
    SetRangePosition(position);
    SetPageSize(1);
}

bool KWSScrollBarWindowImpl::IsVertical()
{
    return Marshal(false, [&] { return (GetWindowLongPtr(GetWindowHandle(), GWL_STYLE) & SBS_VERT) != 0; });
}

void KWSScrollBarWindowImpl::GetRange(int32_t* minimum, int32_t* maximum)
{
    int lo = 0, hi = 0;
    Marshal(false, [&] {
        SendMessage(GetWindowHandle(), SBM_GETRANGE, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
        return true;
    });
    *minimum = lo;
    *maximum = hi;
}

void KWSScrollBarWindowImpl::SetRange(int32_t minimum, int32_t maximum)
{
    Marshal(false, [&] {
        SendMessage(GetWindowHandle(), SBM_SETRANGE, static_cast<WPARAM>(static_cast<intptr_t>(minimum)), maximum);
        RaiseRange(KWS_RANGE_SET, -1);
        return true;
    });
}

int32_t KWSScrollBarWindowImpl::GetRangePosition()
{
    return Marshal(int32_t{0}, [&] { return static_cast<int32_t>(SendMessage(GetWindowHandle(), SBM_GETPOS, 0, 0)); });
}

bool KWSScrollBarWindowImpl::SetRangePosition(int32_t position)
{
    Marshal(false, [&] {
        SendMessage(GetWindowHandle(), SBM_SETPOS, static_cast<WPARAM>(static_cast<intptr_t>(position)), TRUE);
        return true;
    });
    return true;
}

int32_t KWSScrollBarWindowImpl::GetPageSize()
{
    return Marshal(int32_t{0}, [&] {
        SCROLLINFO info{sizeof info, SIF_PAGE, 0, 0, 0, 0, 0};
        SendMessage(GetWindowHandle(), SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info));
        return static_cast<int32_t>(info.nPage);
    });
}

bool KWSScrollBarWindowImpl::SetPageSize(int32_t size)
{
    Marshal(false, [&] {
        SCROLLINFO info{sizeof info, SIF_PAGE, 0, 0, static_cast<UINT>(std::max(size, 0)), 0, 0};
        SendMessage(GetWindowHandle(), SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
        return true;
    });
    return true;
}

uint32_t KWSScrollBarWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    SeeMessage(hwnd, message);
    switch (message) {
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        // The bar moves itself here; only the thumb's tracking is announced.
        const auto thumb = static_cast<int32_t>(HIWORD(static_cast<uintptr_t>(wParam)));
        switch (LOWORD(static_cast<uintptr_t>(wParam))) {
        case SB_LINEUP: LineUp(); break;
        case SB_LINEDOWN: LineDown(); break;
        case SB_PAGEUP: PageUp(); break;
        case SB_PAGEDOWN: PageDown(); break;
        case SB_THUMBPOSITION: SetRangePosition(thumb); break;
        case SB_THUMBTRACK: RaiseRange(KWS_RANGE_TRACK, thumb); break;
        case SB_TOP:
        case SB_BOTTOM: {
            int32_t minimum = 0, maximum = 0;
            GetRange(&minimum, &maximum);
            SetRangePosition(LOWORD(static_cast<uintptr_t>(wParam)) == SB_TOP ? minimum : maximum);
            break;
        }
        default: break;
        }
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    default:
        return KWS_PRE_CONTINUE;
    }
}
