#include "KWSWindowPaint.h"

#include <memory>

#include "KWSModuleState.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/dc_origin.h"
#include "kpl/gdi.h"

using namespace kpl;

namespace {

// A memory DC with a DIB the size of the painted area, whose coordinates are the window's client
// coordinates (the area's top-left corner is the DIB's first pixel), so that a paint costs in
// proportion to the area and not to the window; freed with the object.
class BackBuffer {
public:
    BackBuffer(HDC dc, const RECT& area)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = area.right - area.left;
        info.bmiHeader.biHeight = -(area.bottom - area.top);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_dc = m_bitmap != nullptr ? CreateCompatibleDC(dc) : nullptr;
        if (m_dc != nullptr) {
            m_previous = SelectObject(m_dc, m_bitmap);
            SetViewportOrgEx(m_dc, -area.left, -area.top, nullptr);
        }
    }
    ~BackBuffer()
    {
        if (m_dc != nullptr) {
            SelectObject(m_dc, m_previous);
            DeleteDC(m_dc);
        }
        if (m_bitmap != nullptr) DeleteObject(m_bitmap);
    }
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;
    HDC Dc() const { return m_dc; }

private:
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_previous = nullptr;
};

} // namespace

void KWSPaintWithGraphics(HWND hwnd, bool buffered, const std::function<void(KGSGraphics*, const RECT&)>& paint)
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    const RECT area = ps.rcPaint;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (dc != nullptr && area.left != area.right && area.top != area.bottom && factory != nullptr) {
        std::unique_ptr<BackBuffer> buffer;
        if (buffered) buffer = std::make_unique<BackBuffer>(dc, area);
        const HDC target = buffer != nullptr && buffer->Dc() != nullptr ? buffer->Dc() : dc;
        KGS_GRAPHICS_TARGET graphicsTarget{16, 0, target == dc ? hwnd : nullptr, target};
        KDKPtr<KGSGraphics> graphics;
        if (factory->CreateGraphics(&graphicsTarget, &graphics)) paint(graphics.Get(), area);
        graphics.Release();
        if (target != dc)
            BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, target, area.left, area.top,
                   SRCCOPY);
    }
    EndPaint(hwnd, &ps);
}

void KWSPaintWindow(KWSWindowCoreImpl* core, bool buffered, float originX, float originY)
{
    KWSPaintWithGraphics(core->GetWindowHandle(), buffered, [&](KGSGraphics* graphics, const RECT& area) {
        if ((originX != 0 || originY != 0) && KDKGeometryFactory.IsValid()) {
            KDKPtr<KOSTransform> translation;
            if (KDKGeometryFactory->CreateTranslation(originX, originY, &translation))
                graphics->SetTransform(translation.Get());
        }
        KWSRaisePaintEvent(core->GetWindow(), graphics, core->GetCaster(), static_cast<float>(area.left) - originX,
                           static_cast<float>(area.top) - originY, static_cast<float>(area.right) - originX,
                           static_cast<float>(area.bottom) - originY);
    });
}
