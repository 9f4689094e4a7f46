#include "KOMPdfPageObject.h"

#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "KOMPdfDocument.h"
#include "kpl/format.h"
#include "kpl/text.h"

namespace {

// The free box leaves this margin on every side of the media box.
constexpr int kMargin = 18;

struct Placement {
    int width, height, x, y;
};

// Fits a W x H picture into the media box less its margins, keeping its aspect ratio (scales
// within 0.01 of each other count as equal and fill the whole box) and centring it along the
// axis it does not fill. The scales are single precision.
Placement Place(uint32_t w, uint32_t h, float mediaWidth, float mediaHeight)
{
    const int pageWidth = static_cast<int>(mediaWidth), pageHeight = static_cast<int>(mediaHeight);
    Placement p{pageWidth - 2 * kMargin, pageHeight - 2 * kMargin, kMargin, kMargin};
    const float sx = static_cast<float>(w) / static_cast<float>(p.width);
    const float sy = static_cast<float>(h) / static_cast<float>(p.height);
    if (sy - 0.01f < sx && sx < sy + 0.01f) return p;
    if (sy > sx) {
        p.width = static_cast<int>(std::floor(static_cast<float>(w) / sy));
        p.x = kMargin + (pageWidth - p.width - 2 * kMargin) / 2;
    } else {
        p.height = static_cast<int>(std::floor(static_cast<float>(h) / sx));
        p.y = kMargin + (pageHeight - p.height - 2 * kMargin) / 2;
    }
    return p;
}

// The operator of a start cap (flat, square, round, triangle) and of a join (miter, bevel,
// round); other values set none.
const char16_t* CapOperator(uint32_t cap)
{
    switch (cap) {
    case KGS_CAP_FLAT: return u" 0 J";
    case KGS_CAP_SQUARE: return u" 2 J";
    case KGS_CAP_ROUND:
    case KGS_CAP_TRIANGLE: return u" 1 J";
    default: return u"";
    }
}

const char16_t* JoinOperator(uint32_t join)
{
    switch (join) {
    case KGS_JOIN_MITER: return u" 0 j";
    case KGS_JOIN_BEVEL: return u" 2 j";
    case KGS_JOIN_ROUND: return u" 1 j";
    default: return u"";
    }
}

double Component(uint32_t colour, int shift) { return static_cast<double>((colour >> shift) & 0xFF) / 255.0; }

}  // namespace

KOMPdfPageObject::KOMPdfPageObject(KOMPdfDocument* document, KOMPdfDictionaryObject* page,
                                   KOMPdfDictionaryObject* resources, KOMPdfDictionaryObject* contents,
                                   KOSArray* images, float mediaWidth, float mediaHeight)
    : m_document(document), m_page(page), m_resources(resources), m_contents(contents), m_images(images),
      m_mediaWidth(mediaWidth), m_mediaHeight(mediaHeight)
{
}

bool KOMPdfPageObject::GetImage(KGSImage** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

bool KOMPdfPageObject::GetTransform(KOSTransform** out)
{
    if (out != nullptr) *out = nullptr;
    return false;
}

void KOMPdfPageObject::DrawLines(const KOS_POINTF* points, uint32_t count, uint32_t colour, float width, uint32_t,
                                 uint32_t startCap, uint32_t, uint32_t join)
{
    // A stroke without a current point is not valid content.
    if (points == nullptr || count == 0) return;
    m_content += u" q";
    m_content += CapOperator(startCap);
    m_content += JoinOperator(join);
    // Colour operands are 0 to 1; a byte value would be clamped to full intensity.
    m_content += kpl::Format(u" %.3f %.3f %.3f RG", Component(colour, 16), Component(colour, 8), Component(colour, 0));
    m_content += kpl::Format(u" %f w", static_cast<double>(width));
    for (uint32_t i = 0; i < count; ++i)
        m_content += kpl::Format(i == 0 ? u" %.2f %.2f m" : u" %.2f %.2f l", static_cast<double>(points[i].x),
                                 static_cast<double>(points[i].y));
    m_content += u" S Q";
}

void KOMPdfPageObject::DrawImageAt(KGSImage* image, float, float)
{
    if (m_document == nullptr || image == nullptr) return;
    KDKPtr<KGSBitmapImage> bitmap;
    if (!image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap))) return;
    const uint32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    // The packed RGB bytes must fit one core data object.
    const uint64_t pixelCount = static_cast<uint64_t>(w) * h;
    if (pixelCount == 0 || pixelCount * 3 > std::numeric_limits<uint32_t>::max()) return;

    std::vector<uint8_t> packed;
    try {
        std::vector<uint32_t> pixels(pixelCount);
        if (!bitmap->GetPixels(pixels.data())) return;
        packed.resize(pixelCount * 3);
        uint8_t* rgb = packed.data();
        for (const uint32_t pixel : pixels) {
            *rgb++ = static_cast<uint8_t>(pixel >> 16);
            *rgb++ = static_cast<uint8_t>(pixel >> 8);
            *rgb++ = static_cast<uint8_t>(pixel);
        }
    } catch (const std::bad_alloc&) {
        return;
    }

    KDKPtr<KOSData> data;
    if (!KDKObjectFactory->CreateData(packed.data(), static_cast<uint32_t>(packed.size()), false, &data)) return;
    KDKPtr<KOMPdfDictionaryObject> dictionary;
    dictionary.Attach(m_document->NewDictionary(false));
    if (!dictionary.IsValid()) return;
    const std::u16string name = kpl::Format(u"/XImage%u", m_images->GetCount());
    dictionary->SetText(u"/Type", u"/XObject");
    dictionary->SetText(u"/Subtype", u"/Image");
    dictionary->SetText(u"/Name", name.c_str());
    dictionary->SetText(u"/Height", kpl::Format(u"%u", h).c_str());
    dictionary->SetText(u"/Width", kpl::Format(u"%u", w).c_str());
    dictionary->SetText(u"/BitsPerComponent", u"8");
    dictionary->SetText(u"/ColorSpace", u"/DeviceRGB");
    dictionary->SetData(data.Get());
    m_images->Add(dictionary.Get());

    // The unit square maps onto the placed box, the picture's top row at the top.
    const Placement p = Place(w, h, m_mediaWidth, m_mediaHeight);
    m_content += kpl::Format(u" q %d 0 0 %d %d %d cm%ls Do Q", p.width, p.height, p.x, p.y, name.c_str());

    // The resources name every image of the page.
    m_xobjects += kpl::Format(u" %ls %d 0 R", name.c_str(), dictionary->GetNumber());
    m_resources->SetText(u"/XObject", (u"<<" + m_xobjects + u" >>").c_str());
}

bool KOMPdfPageObject::Read(KOSIO*) { return true; }

bool KOMPdfPageObject::Write(KOSIO* stream)
{
    if (!m_page->Write(stream) || !m_resources->Write(stream)) return false;
    const std::string operators = kpl::ToUtf8(m_content);
    KDKPtr<KOSData> data;
    if (!KDKObjectFactory->CreateData(operators.data(), static_cast<uint32_t>(operators.size()), false, &data))
        return false;
    m_contents->SetData(data.Get());
    if (!m_contents->Write(stream)) return false;
    for (uint32_t i = 0; i < m_images->GetCount(); ++i) {
        KOSInterface* image = nullptr;
        m_images->GetAt(i, &image);
        if (!static_cast<KOMPdfObject*>(image)->Write(stream)) return false;
    }
    return true;
}
