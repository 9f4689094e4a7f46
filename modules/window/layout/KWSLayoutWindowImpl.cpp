#include "KWSLayoutWindowImpl.h"

#include "KWSWindowEventRaise.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"

using namespace kpl;

KWSLayoutWindowImpl::KWSLayoutWindowImpl(const char16_t* text, float x, float y, float width, float height,
                                         uint32_t style, uint32_t placement, KWSWindow* parent)
{
    InitLayout(placement);
    if (Create(this, style, KWS_TYPE_LAYOUT, text, x, y, width, height, placement, parent, parent == nullptr,
               nullptr, 0, 0, 0))
        AttachRoot(this);
}

uint32_t KWSLayoutWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
    }
    if (hwnd == GetWindowHandle()) {
        switch (message) {
        case WM_SIZE:
            if ((GetStyle() & KWS_STYLE_SIZING_FRAME) != 0) KWSLayoutCoreImpl::UpdateLayout(false);
            return KWS_PRE_CONTINUE;
        case WM_PAINT:
            Paint();
            *result = 0;
            return KWS_PRE_HANDLED;
        case WM_ERASEBKGND:
            if (lParam == static_cast<LPARAM>(-1)) return KWS_PRE_CONTINUE;
            *result = 1;
            return KWS_PRE_HANDLED;
        default:
            return KWS_PRE_CONTINUE;
        }
    }
    if (hwnd != nullptr && hwnd == GetFrameHandle() && message == WM_DESTROY) KWSLayoutCoreImpl::RemoveAllWindows();
    return KWS_PRE_CONTINUE;
}

void KWSLayoutWindowImpl::Paint()
{
    const HWND hwnd = GetWindowHandle();
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(hwnd, &paint);
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (dc != nullptr && factory != nullptr) {
        KGS_GRAPHICS_TARGET target{16, 0, hwnd, dc};
        KDKPtr<KGSGraphics> graphics;
        if (factory->CreateGraphics(&target, &graphics)) {
            const RECT& area = paint.rcPaint;
            KWSRaisePaintEvent(this, graphics.Get(), GetCaster(), static_cast<float>(area.left),
                               static_cast<float>(area.top), static_cast<float>(area.right),
                               static_cast<float>(area.bottom));
        }
    }
    EndPaint(hwnd, &paint);
}
