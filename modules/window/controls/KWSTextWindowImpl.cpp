#include "KWSTextWindowImpl.h"

#include "kpl/controls.h"

using namespace kpl;

KWSTextWindowImpl::KWSTextWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                     uint32_t style, uint32_t placement, KWSWindow* parent, const char16_t* text)
{
    m_controlClass = WC_STATIC;
    Create(this, style, KWS_TYPE_TEXT, name, x, y, width, height, placement, parent, false, WC_STATIC, SS_NOPREFIX,
           WS_EX_NOPARENTNOTIFY, 0);
    SetWindowText(text);
}

bool KWSTextWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSTextWindow) {
        AddRef();
        *out = static_cast<KWSTextWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

uint32_t KWSTextWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*)
{
    SeeMessage(hwnd, message);
    switch (message) {
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_SETTEXT:
        // Cast before the control stores the text; the core's window-text event is skipped, since
        // the shown text does not name the window.
        KWSRaiseControlEvent(KWS_FAMILY_TEXT, 0, this, GetCaster());
        return KWS_PRE_DEFAULT;
    default:
        return KWS_PRE_CONTINUE;
    }
}
