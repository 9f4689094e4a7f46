#include "KWSSliderWindowImpl.h"

#include "kpl/controls.h"
#include "kpl/scrollbar.h"

using namespace kpl;

KWSSliderWindowImpl::KWSSliderWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                         uint32_t style, uint32_t placement, KWSWindow* parent, int32_t minimum,
                                         int32_t maximum, int32_t position)
    : m_vertical((style & kVertical) != 0)
{
    m_controlClass = TRACKBAR_CLASS;
    Create(this, style, KWS_TYPE_SLIDER, name, x, y, width, height, placement, parent, false, TRACKBAR_CLASS,
           m_vertical ? TBS_VERT : TBS_HORZ, 0, 0);
    SetRange(minimum, maximum);
    SetRangePosition(position);
    SetPageSize(1);
    Send(TBM_SETLINESIZE, 0, 1);
}

LRESULT KWSSliderWindowImpl::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return Marshal(LRESULT{0}, [&] { return SendMessage(GetWindowHandle(), message, wParam, lParam); });
}

void KWSSliderWindowImpl::GetRange(int32_t* minimum, int32_t* maximum)
{
    *minimum = static_cast<int32_t>(Send(TBM_GETRANGEMIN));
    *maximum = static_cast<int32_t>(Send(TBM_GETRANGEMAX));
}

void KWSSliderWindowImpl::SetRange(int32_t minimum, int32_t maximum)
{
    Send(TBM_SETRANGEMAX, TRUE, maximum);
    Send(TBM_SETRANGEMIN, TRUE, minimum);
    Marshal(false, [&] {
        RaiseRange(KWS_RANGE_SET, -1);
        return true;
    });
}

int32_t KWSSliderWindowImpl::GetRangePosition() { return static_cast<int32_t>(Send(TBM_GETPOS)); }

bool KWSSliderWindowImpl::SetRangePosition(int32_t position)
{
    Send(TBM_SETPOS, TRUE, position);
    return true;
}

int32_t KWSSliderWindowImpl::GetPageSize() { return static_cast<int32_t>(Send(TBM_GETPAGESIZE)); }

bool KWSSliderWindowImpl::SetPageSize(int32_t size)
{
    Send(TBM_SETPAGESIZE, 0, size);
    return true;
}

uint32_t KWSSliderWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    SeeMessage(hwnd, message);
    switch (message) {
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_PAINT:
    case WM_ERASEBKGND:
        return PaintThroughPrint(hwnd, message, lParam, result);
    case WM_HSCROLL:
    case WM_VSCROLL: {
        // The control has moved already; the slider's own step comes on top of it.
        const auto thumb = static_cast<int32_t>(HIWORD(static_cast<uintptr_t>(wParam)));
        switch (LOWORD(static_cast<uintptr_t>(wParam))) {
        case TB_LINEUP: LineUp(); RaiseRange(KWS_RANGE_POSITION, GetRangePosition()); break;
        case TB_LINEDOWN: LineDown(); RaiseRange(KWS_RANGE_POSITION, GetRangePosition()); break;
        case TB_PAGEUP: PageUp(); RaiseRange(KWS_RANGE_POSITION, GetRangePosition()); break;
        case TB_PAGEDOWN: PageDown(); RaiseRange(KWS_RANGE_POSITION, GetRangePosition()); break;
        case TB_THUMBPOSITION: RaiseRange(KWS_RANGE_POSITION, thumb); break;
        case TB_THUMBTRACK: RaiseRange(KWS_RANGE_TRACK, thumb); break;
        case TB_TOP:
        case TB_BOTTOM: {
            int32_t minimum = 0, maximum = 0;
            GetRange(&minimum, &maximum);
            SetRangePosition(LOWORD(static_cast<uintptr_t>(wParam)) == TB_TOP ? minimum : maximum);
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
