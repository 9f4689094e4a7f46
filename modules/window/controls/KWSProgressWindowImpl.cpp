#include "KWSProgressWindowImpl.h"

#include <algorithm>

#include "kpl/controls.h"

using namespace kpl;

KWSProgressWindowImpl::KWSProgressWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                             uint32_t style, uint32_t placement, KWSWindow* parent, int32_t minimum,
                                             int32_t maximum, int32_t position)
{
    m_controlClass = PROGRESS_CLASS;
    Create(this, style, KWS_TYPE_PROGRESS, name, x, y, width, height, placement, parent, false, PROGRESS_CLASS,
           PBS_SMOOTH | ((style & kVertical) ? PBS_VERTICAL : 0), 0, 0);
    SetRange(minimum, maximum);
    SetRangePosition(position);
    SetPageSize(1);
}

uint32_t KWSProgressWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*)
{
    SeeMessage(hwnd, message);
    if (message == WM_MOUSEMOVE) TrackLeave(hwnd);
    return KWS_PRE_CONTINUE;
}

bool KWSProgressWindowImpl::IsVertical()
{
    return Marshal(false, [&] { return (GetWindowLongPtr(GetWindowHandle(), GWL_STYLE) & PBS_VERTICAL) != 0; });
}

void KWSProgressWindowImpl::GetRange(int32_t* minimum, int32_t* maximum)
{
    *minimum = *maximum = 0;
    Marshal(false, [&] {
        *minimum = static_cast<int32_t>(SendMessage(GetWindowHandle(), PBM_GETRANGE, TRUE, 0));
        *maximum = static_cast<int32_t>(SendMessage(GetWindowHandle(), PBM_GETRANGE, FALSE, 0));
        return true;
    });
}

void KWSProgressWindowImpl::SetRange(int32_t minimum, int32_t maximum)
{
    Marshal(false, [&] {
        SendMessage(GetWindowHandle(), PBM_SETRANGE32, static_cast<WPARAM>(static_cast<intptr_t>(minimum)), maximum);
        RaiseRange(KWS_RANGE_SET, -1);
        return true;
    });
}

int32_t KWSProgressWindowImpl::GetRangePosition()
{
    return Marshal(int32_t{0}, [&] { return static_cast<int32_t>(SendMessage(GetWindowHandle(), PBM_GETPOS, 0, 0)); });
}

bool KWSProgressWindowImpl::SetRangePosition(int32_t position)
{
    Marshal(false, [&] {
        const HWND hwnd = GetWindowHandle();
        SendMessage(hwnd, PBM_SETPOS, static_cast<WPARAM>(static_cast<intptr_t>(position)), 0);
        // The control keeps the position inside its range: the event reports where it is.
        RaiseRange(KWS_RANGE_POSITION, static_cast<int32_t>(SendMessage(hwnd, PBM_GETPOS, 0, 0)));
        return true;
    });
    return true;
}

int32_t KWSProgressWindowImpl::GetPageSize()
{
    return Marshal(int32_t{0}, [&] { return m_page; });
}

bool KWSProgressWindowImpl::SetPageSize(int32_t size)
{
    Marshal(false, [&] {
        m_page = size;
        return true;
    });
    return true;
}

bool KWSProgressWindowImpl::PageStep(int64_t delta)
{
    int32_t minimum = 0, maximum = 0;
    GetRange(&minimum, &maximum);
    const int64_t to = static_cast<int64_t>(GetRangePosition()) + delta;
    return SetRangePosition(static_cast<int32_t>(std::clamp<int64_t>(to, minimum, std::max(minimum, maximum))));
}

bool KWSProgressWindowImpl::PageDown() { return PageStep(GetPageSize()); }
bool KWSProgressWindowImpl::PageUp() { return PageStep(-static_cast<int64_t>(GetPageSize())); }
