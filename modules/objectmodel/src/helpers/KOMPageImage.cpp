#include "KOMPageImage.h"

#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "KOMGlobals.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImageManager.h"
#include "kom/KOMObject.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSSystem.h"

KGSImageManager* KOMModuleImageManager = nullptr;

namespace {

// Write mode that creates or empties the file.
constexpr uint32_t kWriteMode = KOS_IO_WRITE | KOS_IO_CREATE;

void RemoveFile(const char16_t* path)
{
    if (!KDKSystem.IsValid()) return;
    KDKPtr<KOSFileSystem> files;
    if (KDKSystem->GetFileSystem(&files) && files.IsValid()) files->RemoveFile(path);
}

// The MIME key of the image type listing `extension`; empty when none does.
std::u16string MimeTypeFor(const char16_t* extension)
{
    if (KOMModuleImageManager == nullptr || extension == nullptr) return {};
    KDKPtr<KOSString> mime;
    if (!KOMModuleImageManager->GetImageTypeForExtension(extension, &mime) || !mime.IsValid()) return {};
    const char16_t* text = mime->GetBuffer();
    return text != nullptr ? std::u16string(text) : std::u16string();
}

} // namespace

bool RenderPageImage(uint32_t width, uint32_t height, KOMObject* page, KOSString* path, bool smoothing, bool vector,
                     const char16_t* extension)
{
    KDKPtr<KOSString> pathHolder;
    pathHolder.Attach(path);
    const char16_t* target = (path != nullptr && path->GetBuffer() != nullptr) ? path->GetBuffer() : u"";
    if (page == nullptr || !KDKGraphicsFactory.IsValid()) return false;

    if (width == 0 || height == 0) {
        KOS_POINTF topLeft{}, bottomRight{};
        float rotation = 0;
        page->GetRect(&topLeft, &bottomRight, &rotation);
        if (width == 0) width = bottomRight.x > 0 ? static_cast<uint32_t>(bottomRight.x) : 0;
        if (height == 0) height = bottomRight.y > 0 ? static_cast<uint32_t>(bottomRight.y) : 0;
    }
    KOSRECT bounds{};
    page->GetBoundingRect(&bounds);
    const float boundsWidth = bounds.right - bounds.left, boundsHeight = bounds.bottom - bounds.top;
    if (!(boundsWidth > 0) || !(boundsHeight > 0) || width == 0 || height == 0) return false;

    const float sx = static_cast<float>(width) / boundsWidth;
    const float sy = static_cast<float>(height) / boundsHeight;
    float scale = sx;
    if (!(sy - 0.01f < sx && sx < sy + 0.01f)) {
        if (sx < sy) {
            const float h = sx * boundsHeight;
            height = static_cast<uint32_t>(std::floor(h));
        } else {
            scale = sy;
            const float w = sy * boundsWidth;
            width = static_cast<uint32_t>(std::floor(w));
        }
    }
    if (width == 0 || height == 0) return false;

    // Checked before the file is opened, so that an unknown type leaves the path alone.
    const std::u16string mimeType = MimeTypeFor(extension);
    if (mimeType.empty()) return false;

    KDKPtr<KGSGraphics> graphics;
    if (vector) {
        if (!KDKGraphicsFactory->CreateMetafileGraphics(&graphics)) return false;
    } else if (!KDKGraphicsFactory->CreateBitmapGraphics(width, height, &graphics)) {
        return false;
    }
    if (!graphics.IsValid()) return false;
    graphics->SetSmoothing(smoothing);

    // The bounds' top-left corner lands on the picture's top-left, so content left of or above
    // the page origin is kept.
    const bool scaled = scale <= 0.9999f || scale >= 1.0001f;
    if (scaled || bounds.left != 0 || bounds.top != 0) {
        const double m[6] = {scale, 0, -bounds.left * static_cast<double>(scale),
                             0,     scale, -bounds.top * static_cast<double>(scale)};
        KDKPtr<KOSTransform> transform;
        if (!KDKGeometryFactory.IsValid() || !KDKGeometryFactory->CreateFromMatrix(m, &transform)) return false;
        graphics->SetTransform(transform.Get());
    }
    page->Draw(graphics.Get(), 0);
    graphics->SetTransform(nullptr);

    if (!KDKIOFactory.IsValid()) return false;
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory->CreateFileIO(&stream) || !stream.IsValid()) return false;
    // A file that cannot be opened is left as it was: it may be somebody else's.
    if (!stream->Open(target, kWriteMode)) return false;

    bool result = false;
    KGSImage* picture = nullptr; // lent by the context
    if (graphics->GetImage(&picture) && picture != nullptr) result = picture->Save(stream.Get(), mimeType.c_str());
    if (!stream->Close()) result = false;
    if (!result) RemoveFile(target);
    return result;
}

bool CreateImageFromBitmap(KGSImage* source, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (source == nullptr || !KDKGraphicsFactory.IsValid()) return false;
    const uint64_t w = source->GetWidth(), h = source->GetHeight();
    if (w == 0 || h == 0 || w * h > std::numeric_limits<uint32_t>::max() / 4) return false;
    std::vector<uint32_t> pixels;
    try {
        pixels.assign(static_cast<size_t>(w * h), 0u);
    } catch (const std::bad_alloc&) {
        return false;
    }
    KDKPtr<KGSBitmapImage> bitmap;
    if (!KDKGraphicsFactory->CreateBitmapImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels.data(),
                                               &bitmap) ||
        !bitmap.IsValid())
        return false;
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory->CreateImageGraphics(bitmap.Get(), &graphics) || !graphics.IsValid()) return false;
    graphics->DrawImageAt(source, 0.0f, 0.0f);
    graphics.Release();
    *out = bitmap.Get();
    bitmap->AddRef();
    return true;
}

void NotifySerializerStatus(KOSEventListener* listener, uint32_t current, uint32_t total, uint32_t state)
{
    if (listener == nullptr || !KDKEventFactory.IsValid()) return;
    KOM_SERIALIZER_STATUS record{};
    record.size = sizeof record;
    record.code = KOMEventCode(8, 0);
    record.context = nullptr;
    record.accessor = KOSEventAccessor;
    // Unsigned arithmetic as the callers count from 1; a current of 0 with a total is answered 0
    // rather than a wrapped-around percentage.
    record.percent = (total != 0 && current != 0) ? static_cast<uint32_t>((uint64_t{current} - 1) * 100 / total) : 0;
    record.state = state;
    record.total = total;
    record.current = current;
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory->CreateEvent(&record, &event) || !event.IsValid()) return;
    listener->OnEvent(event.Get());
}
