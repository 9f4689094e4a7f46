#include "KWSWindowPaint.h"

#include "KWSModuleState.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"

using namespace kpl;

void KWSPaintBuffer::Free()
{
    if (memoryDc != nullptr) {
        SelectObject(memoryDc, previousBitmap);
        DeleteDC(memoryDc);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    memoryDc = nullptr;
    bitmap = nullptr;
    previousBitmap = nullptr;
}

namespace {

HDC MakeBuffer(HWND hwnd, HDC dc, KWSPaintBuffer* buffer)
{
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
    buffer->bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    buffer->memoryDc = buffer->bitmap != nullptr ? CreateCompatibleDC(dc) : nullptr;
    if (buffer->memoryDc == nullptr) {
        buffer->Free();
        return dc;
    }
    buffer->previousBitmap = SelectObject(buffer->memoryDc, buffer->bitmap);
    return buffer->memoryDc;
}

} // namespace

void KWSPaintWindow(KWSWindowCoreImpl* core, KWSPaintBuffer* buffer, float originX, float originY)
{
    const HWND hwnd = core->GetWindowHandle();
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(hwnd, &paint);
    const RECT area = paint.rcPaint;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (dc != nullptr && area.left != area.right && area.top != area.bottom && factory != nullptr) {
        const HDC target = buffer != nullptr ? MakeBuffer(hwnd, dc, buffer) : dc;
        KGS_GRAPHICS_TARGET graphicsTarget{16, 0, target == dc ? hwnd : nullptr, target};
        KDKPtr<KGSGraphics> graphics;
        // Without a drawing context there is nothing to hand the listeners: no paint event.
        if (factory->CreateGraphics(&graphicsTarget, &graphics)) {
            if ((originX != 0 || originY != 0) && KDKGeometryFactory.IsValid()) {
                KDKPtr<KOSTransform> translation;
                if (KDKGeometryFactory->CreateTranslation(originX, originY, &translation)) {
                    graphics->SetTransform(translation.Get());
                }
            }
            KWSRaisePaintEvent(core->GetWindow(), graphics.Get(), core->GetCaster(),
                               static_cast<float>(area.left) - originX, static_cast<float>(area.top) - originY,
                               static_cast<float>(area.right) - originX, static_cast<float>(area.bottom) - originY);
        }
        graphics.Release();
        if (target != dc) {
            BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, buffer->memoryDc,
                   area.left, area.top, SRCCOPY);
        }
        if (buffer != nullptr) buffer->Free();
    }
    EndPaint(hwnd, &paint);
}
