#include "KWSImageWindowImpl.h"

#include "KWSModuleState.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/gdi.h"

using namespace kpl;

KWSImageWindowImpl::KWSImageWindowImpl(const char16_t* name, float x, float y, float width, float height,
                                       uint32_t style, uint32_t placement, KWSWindow* parent, KGSImage* image)
{
    m_image = KWSCopyImage(image);
    Create(this, style, KWS_TYPE_IMAGE, name, x, y, width, height, placement, parent, false, nullptr, 0, 0, 0);
}

bool KWSImageWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSImageWindow) {
        AddRef();
        *out = static_cast<KWSImageWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

bool KWSImageWindowImpl::GetImage(KGSImage** out)
{
    *out = nullptr;
    return Marshal(false, [&] { return KWSHandOutImage(m_image.Get(), out); });
}

bool KWSImageWindowImpl::SetImage(KGSImage* image)
{
    Marshal(false, [&] {
        m_image = KWSCopyImage(image);
        return true;
    });
    Redraw(0, nullptr);
    return true;
}

// The window's surface keeps what is painted until it is presented, so the face is drawn on the
// paint context directly, without a bitmap of its own.
void KWSImageWindowImpl::Paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    KDKPtr<KGSGraphics> g;
    KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), 0, nullptr, dc};
    if (dc != nullptr && factory != nullptr && factory->CreateGraphics(&target, &g) && g.IsValid()) {
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        const uint32_t argb = 0xFF000000u | (static_cast<uint32_t>(GetRValue(face)) << 16) |
                              (static_cast<uint32_t>(GetGValue(face)) << 8) | GetBValue(face);
        const int w = client.right, h = client.bottom;
        g->FillRectangle(0, 0, static_cast<float>(w), static_cast<float>(h), argb);
        if (m_image.IsValid()) {
            const int x = (w - static_cast<int>(m_image->GetWidth())) / 2;
            const int y = (h - static_cast<int>(m_image->GetHeight())) / 2;
            g->DrawImageAt(m_image.Get(), static_cast<float>(x), static_cast<float>(y));
        }
    }
    g.Release();
    EndPaint(hwnd, &ps);
}

uint32_t KWSImageWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT* result)
{
    SeeMessage(hwnd, message);
    switch (message) {
    case WM_MOUSEMOVE:
        TrackLeave(hwnd);
        return KWS_PRE_CONTINUE;
    case WM_ERASEBKGND:
        *result = 1;
        return KWS_PRE_HANDLED;
    case WM_PAINT:
        Paint(hwnd);
        *result = 0;
        return KWS_PRE_HANDLED;
    default:
        return KWS_PRE_CONTINUE;
    }
}
