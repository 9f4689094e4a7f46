#include "KWSWindowImpl.h"

#include "KWSWindowEventRaise.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"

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

void KWSWindowImpl::FreeBuffer()
{
    if (m_memoryDc != nullptr) {
        SelectObject(m_memoryDc, m_previousBitmap);
        DeleteDC(m_memoryDc);
    }
    if (m_bitmap != nullptr) DeleteObject(m_bitmap);
    m_memoryDc = nullptr;
    m_bitmap = nullptr;
    m_previousBitmap = nullptr;
}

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

void KWSWindowImpl::Paint()
{
    const HWND hwnd = GetWindowHandle();
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(hwnd, &paint);
    const RECT area = paint.rcPaint;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (dc != nullptr && area.left != area.right && area.top != area.bottom && factory != nullptr) {
        HDC target = dc;
        if (m_buffered) {
            // Notes: the platform's DCs have no viewport origin, so the buffer covers the whole
            // client area (drawing keeps client coordinates) and only the update area is copied.
            RECT client{};
            GetClientRect(hwnd, &client);
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = client.right;
            info.bmiHeader.biHeight = -client.bottom;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            m_bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            m_memoryDc = m_bitmap != nullptr ? CreateCompatibleDC(dc) : nullptr;
            if (m_memoryDc != nullptr) {
                m_previousBitmap = SelectObject(m_memoryDc, m_bitmap);
                target = m_memoryDc;
            } else {
                FreeBuffer();
            }
        }
        KGS_GRAPHICS_TARGET graphicsTarget{16, 0, target == dc ? hwnd : nullptr, target};
        KDKPtr<KGSGraphics> graphics;
        // Without a drawing context there is nothing to hand the listeners: no paint event.
        if (factory->CreateGraphics(&graphicsTarget, &graphics)) {
            KWSRaisePaintEvent(this, graphics.Get(), GetCaster(), static_cast<float>(area.left),
                               static_cast<float>(area.top), static_cast<float>(area.right),
                               static_cast<float>(area.bottom));
        }
        graphics.Release();
        if (target != dc) {
            BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, m_memoryDc, area.left,
                   area.top, SRCCOPY);
        }
        FreeBuffer();
    }
    EndPaint(hwnd, &paint);
}
