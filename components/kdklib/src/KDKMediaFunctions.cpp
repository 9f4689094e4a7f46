#include "kdk/KDKMediaFunctions.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "KDKServiceUtil.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImageManager.h"
#include "kos/KOSIO.h"

KDKString KDKGetImageMimeType(const char16_t* extension)
{
    KDKString mimeType;
    if (extension == nullptr) return mimeType;
    KDKPtr<KGSImageManager> manager;
    manager.Attach(KDKGetServiceAs<KGSImageManager>(KDKRoot.Get(), IID_KGSImageManager));
    if (manager.IsValid()) manager->GetImageTypeForExtension(extension, &mimeType);
    return mimeType;
}

bool KDKLoadPackageImage(const char16_t* package, const char16_t* entry, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (package == nullptr || *package == u'\0' || entry == nullptr || *entry == u'\0' || !KDKIOFactory.IsValid() ||
        !KDKGraphicsFactory.IsValid())
        return false;
    KDKPtr<KOSZipFileIO> zip;
    if (!KDKIOFactory->CreateZipFileIO(&zip) || !zip.IsValid() || !zip->Open(package, KOS_IO_READ)) return false;
    const KDKString type = KDKGetImageMimeType(u"png");
    if (zip->OpenEntry(entry) && !type.IsEmpty() && !KDKGraphicsFactory->LoadImage(zip.Get(), type.GetBuffer(), out))
        *out = nullptr;
    zip->Close();
    return *out != nullptr;
}

namespace {

// Luminance of one 0xAARRGGBB pixel, alpha kept. The sum is formed in double precision in this
// order and truncated, so (128, 128, 128) gives 127.
uint32_t GrayPixel(uint32_t argb)
{
    const double blue = argb & 0xFF;
    const double green = (argb >> 8) & 0xFF;
    const double red = (argb >> 16) & 0xFF;
    const double sum = (0.587 * green + 0.299 * red) + 0.114 * blue;
    const uint32_t gray = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(sum)) & 0xFF);
    return (argb & 0xFF000000u) | gray << 16 | gray << 8 | gray;
}

} // namespace

bool KDKCreateGrayImage(KGSImage* image, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (image == nullptr || !KDKGraphicsFactory.IsValid()) return false;
    const uint32_t width = image->GetWidth();
    const uint32_t height = image->GetHeight();
    if (width == 0 || height == 0) return false;

    // Only bitmap images have pixels to read.
    KDKPtr<KGSBitmapImage> bitmap;
    if (!image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) || !bitmap.IsValid())
        return false;

    std::vector<uint32_t> pixels;
    try {
        pixels.resize(static_cast<size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!bitmap->GetPixels(pixels.data())) return false;
    for (uint32_t& pixel : pixels) pixel = GrayPixel(pixel);

    KGSBitmapImage* gray = nullptr;
    if (!KDKGraphicsFactory->CreateBitmapImage(width, height, pixels.data(), &gray)) gray = nullptr;
    *out = gray;
    return *out != nullptr;
}

bool KDKScaleImage(KGSImage* image, float width, float height, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    // Also refuses NaN, and sizes a whole number cannot hold.
    if (image == nullptr || !KDKGraphicsFactory.IsValid() || !(width >= 1.0f && height >= 1.0f) ||
        !(width < 4294967296.0f && height < 4294967296.0f))
        return false;
    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory->CreateBitmapGraphics(w, h, &graphics) || !graphics.IsValid()) return false;
    graphics->SetSmoothing(true);
    graphics->DrawImageStretched(image, 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
    KGSImage* drawn = nullptr;  // lent by the context
    if (!graphics->GetImage(&drawn) || drawn == nullptr) return false;
    drawn->AddRef();
    *out = drawn;
    return true;
}

bool KDKFitImage(KGSImage* image, float maxWidth, float maxHeight, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (image == nullptr || image->GetWidth() == 0 || image->GetHeight() == 0) return false;
    const float width = static_cast<float>(image->GetWidth()), height = static_cast<float>(image->GetHeight());
    const float scale = std::min({maxWidth / width, maxHeight / height, 1.0f});
    return KDKScaleImage(image, width * scale, height * scale, out);
}

void KDKDrawImageFitted(KGSGraphics* graphics, KGSImage* image, float x1, float y1, float x2, float y2)
{
    if (graphics == nullptr || image == nullptr || image->GetWidth() == 0 || image->GetHeight() == 0) return;
    const auto width = static_cast<float>(image->GetWidth()), height = static_cast<float>(image->GetHeight());
    const float left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
    const float scale = std::min({(right - left) / width, (bottom - top) / height, 1.0f});
    const float drawnWidth = width * scale, drawnHeight = height * scale;
    const float x = left + (right - left - drawnWidth) / 2, y = top + (bottom - top - drawnHeight) / 2;
    graphics->DrawImage(image, 0, 0, width, height, x, y, x + drawnWidth, y + drawnHeight);
}

KDKString KDKGetDefaultFontName()
{
    KDKString name;
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->ExpandString(u"%DEFAULT_FONT%", &name);
    return name;
}

bool KDKIsSupportedMediaType(const char16_t* extension)
{
    if (extension == nullptr || !KDKMultimediaManager.IsValid()) return false;
    KDKPtr<KOSList> extensions;
    if (!KDKMultimediaManager->GetSupportedTypes(KMS_MEDIA_SOUND, &extensions) || !extensions.IsValid())
        return false;
    KOSInterface* item = nullptr;
    while (extensions->TakeHead(&item)) {
        KDKPtr<KOSInterface> held;
        held.Attach(item);
        KDKPtr<KOSString> text;
        if (item != nullptr && item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) &&
            text.IsValid() && text->IsEqual(extension))
            return true;
    }
    return false;
}

void* KDKGetEventRecordData(void* context, uint32_t what) { return what == 1 ? context : nullptr; }
