#include "kdk/KDKMediaFunctions.h"

#include <cmath>
#include <new>
#include <vector>

#include "KDKServiceUtil.h"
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
