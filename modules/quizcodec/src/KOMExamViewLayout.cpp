#include "KOMExamViewLayout.h"

#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kom/KOMTextObject.h"
#include "kom/KOMTypes.h"
#include "kpl/format.h"

namespace {

constexpr float kSpacing = 10.0f;
constexpr float kCaptionSize = 10.0f;
constexpr uint32_t kCaptionColour = 0xFF000000;

// The item as a picture: a bitmap or a vector image.
KDKPtr<KGSImage> AsPicture(KOSInterface* item)
{
    KDKPtr<KGSImage> image;
    if (!item->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&image)))
        item->QueryInterface(&IID_KGSVectorImage, reinterpret_cast<void**>(&image));
    return image;
}

// A text object over the cell holding the caption of picture `number`; null when it cannot be made.
KDKPtr<KOMObject> Caption(int32_t number, float left, float top, float width, float height, KOMObjectFactory* factory)
{
    KDKPtr<KOMObject> text;
    const char16_t* format =
        KDKModuleStringTable.IsValid() ? KDKModuleStringTable->GetString(u"STR_IMAGE_NUM_FORMAT") : nullptr;
    if (format == nullptr || !KDKGraphicsFactory.IsValid()) return text;
    KDKPtr<KOSString> rich;
    if (!KDKGraphicsFactory->CreateRichText(kpl::Format(format, number).c_str(), KDKGetDefaultFontName().GetBuffer(),
                                            kCaptionSize, kCaptionColour, 0, 0, &rich) ||
        !rich.IsValid())
        return text;
    factory->CreateText(left, top, left + width, top + height, 1.0f, 0, 0, 0, 255, rich->GetBuffer(), &text);
    return text;
}

}  // namespace

void LayoutPictures(KOSList* objects, KOSList* items, int32_t& pictureCounter, const KOMExamViewRect& area,
                    KGSImage* label, KOMObjectFactory* factory)
{
    std::vector<KDKPtr<KGSImage>> pictures;
    KDKPtr<KOSEnumeration> e;
    if (items == nullptr || factory == nullptr || !items->GetEnumeration(&e)) return;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        if (KDKPtr<KGSImage> picture = item != nullptr ? AsPicture(item) : KDKPtr<KGSImage>(); picture.IsValid())
            pictures.push_back(picture);
    }
    if (pictures.empty()) return;

    float left = area.left;
    size_t n = pictures.size();
    bool twoRows = n >= 3;
    if (label != nullptr) {
        const float labelWidth = static_cast<float>(label->GetWidth());
        const float labelHeight = static_cast<float>(label->GetHeight());
        KDKPtr<KOMObject> placed;
        if (factory->CreateImageAt(left, area.top + (area.bottom - area.top) / 2 - labelHeight / 2, label, 255, &placed) &&
            placed.IsValid())
            objects->AddTail(placed.Get());
        left += labelWidth + kSpacing;
        twoRows = false;
    }
    float width, height;
    if (twoRows) {
        n += n % 2;
        width = (area.right - left) / static_cast<float>(n) * 2;
        height = (area.bottom - area.top) / 2;
    } else {
        width = (area.right - left) / static_cast<float>(n);
        height = area.bottom - area.top;
    }
    width -= kSpacing;
    height -= kSpacing;

    float cellLeft = left, cellTop = area.top;
    for (const KDKPtr<KGSImage>& item : pictures) {
        KDKPtr<KOMObject> caption = Caption(pictureCounter, cellLeft, cellTop, width, height, factory);
        KDKPtr<KOMTextObject> text;
        KOSSIZE textArea{0, 0};
        if (caption.IsValid() && caption->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&text)))
            text->GetTextAreaSize(&textArea);
        const float captionHeight = textArea.height + kSpacing;
        KDKPtr<KGSImage> scaled;
        // A cell too small for the picture below its caption leaves the picture out.
        if (KDKFitImage(item.Get(), width, height - captionHeight, &scaled) && scaled.IsValid()) {
            const float offset = (height - (static_cast<float>(scaled->GetHeight()) + captionHeight)) / 2;
            KDKPtr<KOMObject> picture;
            if (factory->CreateImageAt(cellLeft, cellTop + offset + captionHeight, scaled.Get(), 255, &picture) &&
                picture.IsValid()) {
                objects->AddTail(picture.Get());
                if (caption.IsValid()) {
                    caption->Move(0, offset, 0, 0);
                    objects->AddTail(caption.Get());
                }
            }
        }
        if (area.right <= cellLeft + width + kSpacing) {
            cellLeft = left;
            cellTop += height + kSpacing;
        } else {
            cellLeft += width + kSpacing;
        }
        ++pictureCounter;
    }
}
