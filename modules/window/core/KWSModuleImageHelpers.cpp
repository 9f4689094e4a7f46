// The image, icon and bitmap conversions of the module helpers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kgs/KGSImageManager.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"
#include "kpl/icon.h"
#include "kpl/monitor.h"

using namespace kpl;

namespace {

struct Pixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// The image's pixels; an image that is not a bitmap is drawn onto transparent pixels first.
Pixels ReadImage(KGSImage* image)
{
    Pixels out;
    if (image == nullptr) return out;
    const uint32_t width = image->GetWidth(), height = image->GetHeight();
    if (width == 0 || height == 0) return out;
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
    void* face = nullptr;
    if (image->QueryInterface(&IID_KGSBitmapImage, &face) && face != nullptr) {
        KDKPtr<KGSBitmapImage> bitmap;
        bitmap.Attach(static_cast<KGSBitmapImage*>(face));
        if (!bitmap->GetPixels(argb.data())) return out;
    } else {
        KGSGraphicsFactory* factory = KWSGraphicsFactory();
        KDKPtr<KGSBitmapImage> canvas;
        if (factory == nullptr || !factory->CreateBitmapImage(width, height, argb.data(), &canvas)) return out;
        {
            KDKPtr<KGSGraphics> g;
            if (!factory->CreateImageGraphics(canvas.Get(), &g)) return out;
            g->DrawImageAt(image, 0, 0);
        }
        if (!canvas->GetPixels(argb.data())) return out;
    }
    out.width = width;
    out.height = height;
    out.argb = std::move(argb);
    return out;
}

// A 32-bit top-down DIB section filled with `argb`.
HBITMAP MakeDib(uint32_t width, uint32_t height, const uint32_t* argb)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) return nullptr;
    if (bits == nullptr) {
        DeleteObject(dib);
        return nullptr;
    }
    std::memcpy(bits, argb, static_cast<size_t>(width) * height * 4);
    return dib;
}

// The pixels of a 32-bit DIB section, row after row from the top.
Pixels ReadDib(HBITMAP bitmap)
{
    Pixels out;
    BITMAP info{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) != static_cast<int>(sizeof info)) return out;
    const auto width = static_cast<uint32_t>(info.bmWidth), height = static_cast<uint32_t>(std::abs(info.bmHeight));
    if (info.bmBitsPixel != 32 || info.bmBits == nullptr || width == 0 || height == 0 ||
        info.bmWidthBytes < 0 || static_cast<uint64_t>(info.bmWidthBytes) < uint64_t{width} * 4)
        return out;
    out.argb.resize(static_cast<size_t>(width) * height);
    const auto* rows = static_cast<const unsigned char*>(info.bmBits);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&out.argb[static_cast<size_t>(y) * width], rows + static_cast<size_t>(y) * info.bmWidthBytes,
                    static_cast<size_t>(width) * 4);
    out.width = width;
    out.height = height;
    return out;
}

KGSBitmapImage* MakeImage(const Pixels& pixels)
{
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (factory == nullptr || pixels.argb.empty()) return nullptr;
    KGSBitmapImage* made = nullptr;
    if (!factory->CreateBitmapImage(pixels.width, pixels.height, pixels.argb.data(), &made)) return nullptr;
    return made;
}

// The image brought to the system icon size for a cursor, with the hot spot adjusted to match.
KDKPtr<KGSImage> FitToCursorSize(KGSImage* image, KOS_POINTF* hotSpot)
{
    KDKPtr<KGSImage> fitted;
    const uint32_t width = image->GetWidth(), height = image->GetHeight();
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    if (cx <= 0 || cy <= 0 || width == 0 || height == 0) return fitted;
    const auto sw = static_cast<uint32_t>(cx), sh = static_cast<uint32_t>(cy);
    if (width == sw && height == sh) {
        fitted = image;
        return fitted;
    }
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    const std::vector<uint32_t> clear(static_cast<size_t>(sw) * sh, 0u); // transparent black
    KDKPtr<KGSBitmapImage> canvas;
    if (factory == nullptr || !factory->CreateBitmapImage(sw, sh, clear.data(), &canvas)) return fitted;
    {
        KDKPtr<KGSGraphics> g;
        if (!factory->CreateImageGraphics(canvas.Get(), &g)) return fitted;
        if (width >= sw || height >= sh) {
            g->DrawImageStretched(image, 0, 0, static_cast<float>(sw), static_cast<float>(sh));
            hotSpot->x *= static_cast<float>(sw) / static_cast<float>(width);
            hotSpot->y *= static_cast<float>(sh) / static_cast<float>(height);
        } else {
            // Integer halves, so the picture stays on whole pixels.
            const auto dx = static_cast<float>((sw - width) / 2), dy = static_cast<float>((sh - height) / 2);
            g->DrawImageAt(image, dx, dy);
            hotSpot->x += dx;
            hotSpot->y += dy;
        }
    }
    fitted = canvas.Get();
    return fitted;
}

} // namespace

HBITMAP KDKCreateBitmapFromImage(KGSImage* image)
{
    const Pixels pixels = ReadImage(image);
    if (pixels.argb.empty()) return nullptr;
    return MakeDib(pixels.width, pixels.height, pixels.argb.data());
}

HICON KDKCreateIconFromImage(KOS_POINTF* hotSpot, KGSImage* image)
{
    if (image == nullptr) return nullptr;
    KDKPtr<KGSImage> source;
    source = image;
    if (hotSpot != nullptr) {
        source = FitToCursorSize(image, hotSpot);
        if (!source.IsValid()) return nullptr;
    }
    const Pixels pixels = ReadImage(source.Get());
    if (pixels.argb.empty()) return nullptr;
    std::vector<uint32_t> mask(pixels.argb.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = (pixels.argb[i] >> 24) == 0 ? 0x00FFFFFFu : 0u;
    HBITMAP colour = MakeDib(pixels.width, pixels.height, pixels.argb.data());
    HBITMAP maskDib = MakeDib(pixels.width, pixels.height, mask.data());
    HICON icon = nullptr;
    if (colour != nullptr && maskDib != nullptr) {
        ICONINFO info{};
        info.fIcon = hotSpot == nullptr ? TRUE : FALSE;
        // Truncated towards zero; a hot spot left of or above the picture pins to its edge.
        info.xHotspot = hotSpot != nullptr && hotSpot->x > 0 ? static_cast<DWORD>(hotSpot->x) : 0;
        info.yHotspot = hotSpot != nullptr && hotSpot->y > 0 ? static_cast<DWORD>(hotSpot->y) : 0;
        info.hbmMask = maskDib;
        info.hbmColor = colour;
        icon = CreateIconIndirect(&info);
    }
    if (colour != nullptr) DeleteObject(colour);
    if (maskDib != nullptr) DeleteObject(maskDib);
    return icon;
}

KGSBitmapImage* KDKCreateImageFromIcon(HICON icon)
{
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return nullptr;
    Pixels pixels = ReadDib(info.hbmColor);
    bool hasAlpha = false;
    for (uint32_t p : pixels.argb) hasAlpha = hasAlpha || (p >> 24) != 0;
    if (!pixels.argb.empty() && !hasAlpha) {
        const Pixels mask = ReadDib(info.hbmMask);
        if (mask.width == pixels.width && mask.height == pixels.height) {
            for (size_t i = 0; i < pixels.argb.size(); ++i)
                if ((mask.argb[i] & 0x00FFFFFFu) == 0) pixels.argb[i] |= 0xFF000000u;
        } else {
            pixels.argb.clear();
        }
    }
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return MakeImage(pixels);
}

KGSBitmapImage* KDKCreateImageFromBitmap(HBITMAP bitmap)
{
    Pixels pixels = ReadDib(bitmap);
    for (uint32_t& p : pixels.argb) p |= 0xFF000000u;
    return MakeImage(pixels);
}

KOSString* KWSGetPngImageType()
{
    KDKPtr<KOSString> type;
    if (KDKRoot.IsValid()) {
        KDKPtr<KOSInterface> service;
        KDKPtr<KGSImageManager> manager;
        if (KDKRoot->GetService(&IID_KGSImageManager, &service) && service.IsValid())
            service->QueryInterface(&IID_KGSImageManager, reinterpret_cast<void**>(&manager));
        if (manager.IsValid()) manager->GetImageTypeForExtension(u"png", &type);
    }
    if (!type.IsValid() && KDKObjectFactory.IsValid()) KDKObjectFactory->CreateString(u"", &type);
    KOSString* out = type.Get();
    if (out != nullptr) out->AddRef(); // the holder gives its own reference back
    return out;
}
