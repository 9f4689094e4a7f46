#include "KOMPDFDocumentSerializerImpl.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KOMBECTASerializerImpl.h"
#include "KOMPdfDocument.h"
#include "KOMPdfPageObject.h"
#include "KOMPrintCaptureImport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMContainers.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCollections.h"
#include "kos/KOSDebug.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSIO.h"
#include "kpl/text.h"

namespace {

// The scanner of GetFileRotation; its state carries over from chunk to chunk.
class RotationScanner {
public:
    // Feeds bytes; true once a dictionary with a box or a rotation has closed.
    bool Feed(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size && !m_found; ++i) Step(data[i]);
        return m_found;
    }

    int32_t Result() const
    {
        if (!m_found) return 0;
        float m[4] = {0, 0, 0, 0}, c[4] = {0, 0, 0, 0};
        if (m_mediaFound) sscanf(m_media.c_str(), "%f %f %f %f", &m[0], &m[1], &m[2], &m[3]);
        if (m_cropFound) sscanf(m_crop.c_str(), "%f %f %f %f", &c[0], &c[1], &c[2], &c[3]);
        long long r = 0;
        if (!m_rotate.empty()) {
            int read = 0;
            if (sscanf(m_rotate.c_str(), "%d", &read) == 1) r = read;
            if (KDKDebug.IsValid()) {
                const std::u16string text = kpl::Utf8ToUtf16Lossy(m_rotate);
                KDKDebug->Log(__FILE__, __LINE__, "KOMPDFDocumentSerializerImpl::GetFileRotation", KOS_LOG_TRACE,
                              KOS_LOG_RING, 0, nullptr, u"PDF Doc Serial rotation %ls", text.c_str());
            }
        }
        r %= 360;
        if (r < 0) r += 360;
        const float cropWidth = c[2] - c[0];
        const bool useMedia = cropWidth > -0.000001f && cropWidth < 0.000001f;
        const float width = useMedia ? m[2] - m[0] : cropWidth;
        const float height = useMedia ? m[3] - m[1] : c[3] - c[1];
        if (height < width) r += 90;
        return static_cast<int32_t>(r % 180);
    }

private:
    struct Matcher {
        const char* text;
        size_t at = 0;
        // Advances; true when the text has just been completed (the matcher starts again).
        bool Advance(uint8_t byte)
        {
            if (byte != static_cast<uint8_t>(text[at])) {
                at = 0;
                return false;
            }
            if (text[++at] != 0) return false;
            at = 0;
            return true;
        }
    };
    enum Capture { None, Media, Crop, Rotate };

    void Step(uint8_t byte)
    {
        if (m_capture == Media || m_capture == Crop) {
            std::string& text = m_capture == Media ? m_media : m_crop;
            if (byte == '[') {
                m_collecting = true;
            } else if (byte == ']') {
                m_capture = None;
                m_collecting = false;
            } else if (m_collecting) {
                text += static_cast<char>(byte);
            }
            return;
        }
        if (m_capture == Rotate) {
            if (strchr("/()<>[]{}%", byte) == nullptr || byte == 0) {
                m_rotate += static_cast<char>(byte);
                return;
            }
            m_capture = None;  // the byte is looked at again below
        }
        if (m_depth == 1) {
            if (m_mediaKey.Advance(byte)) m_capture = Media;
            if (m_cropKey.Advance(byte)) m_capture = Crop;
            if (m_rotateKey.Advance(byte)) m_capture = Rotate;
        }
        if (m_open.Advance(byte)) ++m_depth;
        if (m_close.Advance(byte) && --m_depth == 0) {
            m_mediaFound = !m_media.empty();
            m_cropFound = !m_crop.empty();
            m_found = m_mediaFound || m_cropFound || !m_rotate.empty();
        }
    }

    long long m_depth = 0;
    std::string m_media, m_crop, m_rotate;
    Capture m_capture = None;
    bool m_collecting = false;
    bool m_mediaFound = false, m_cropFound = false, m_found = false;
    Matcher m_mediaKey{"MediaBox"}, m_cropKey{"CropBox"}, m_rotateKey{"Rotate"}, m_open{"<<"}, m_close{">>"};
};

// The pages of `objects`: a document's pages in order, a page itself, nothing else.
std::vector<KDKPtr<KOMObject>> PagesOf(KOSCollection* objects)
{
    std::vector<KDKPtr<KOMObject>> pages;
    KDKPtr<KOSEnumeration> e;
    if (objects == nullptr || !objects->GetEnumeration(&e) || !e.IsValid()) return pages;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!e->GetNextElement(&item) || item == nullptr) continue;
        KDKPtr<KOMObject> object;
        if (!item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)) || !object.IsValid()) continue;
        if (object->GetType() == KOM_TYPE_DOCUMENT) {
            KDKPtr<KOMGroupObject> document;
            if (!object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document))) continue;
            for (uint32_t i = 0; i < document->GetChildCount(); ++i) {
                KDKPtr<KOMObject> child;
                if (document->GetChild(i, &child) && child.IsValid() && child->GetType() == KOM_TYPE_PAGE)
                    pages.push_back(child);
            }
        } else if (object->GetType() == KOM_TYPE_PAGE) {
            pages.push_back(object);
        }
    }
    return pages;
}

}  // namespace

KOMPDFDocumentSerializerImpl::KOMPDFDocumentSerializerImpl(KOMObjectFactory* factory, uint32_t eventType)
    : KOMPrintSerializerBase(u"pdf", u"Acrobat (pdf)", factory, eventType)
{
}

int32_t KOMPDFDocumentSerializerImpl::GetRotationOfBytes(const uint8_t* data, size_t size)
{
    RotationScanner scanner;
    scanner.Feed(data, size);
    return scanner.Result();
}

int32_t KOMPDFDocumentSerializerImpl::GetFileRotation(const char16_t* path)
{
    KDKPtr<KOSIO> file;
    if (path == nullptr || !KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&file) || !file.IsValid() ||
        !file->Open(path, KOS_IO_READ))
        return 0;
    RotationScanner scanner;
    uint8_t chunk[2048];
    uint32_t done = 0;
    while (file->Read(chunk, 1, sizeof chunk, &done) && done > 0)
        if (scanner.Feed(chunk, done)) break;
    file->Close();
    return scanner.Result();
}

uint32_t KOMPDFDocumentSerializerImpl::Import(KOSList* documents, const char16_t* path, KOSEventListener* progress,
                                              const std::atomic<bool>* stop)
{
    // The backend draws every page upright already (the page's own rotation applied, landscape
    // boxes kept landscape): the pictures are not turned again. The file's rotation is still read,
    // and logged.
    GetFileRotation(path);
    return KOMPrintCaptureLoad(documents, path, KOM_CONVERSION_PDF, 0, m_factory.Get(), stop, progress, m_eventType);
}

bool KOMPDFDocumentSerializerImpl::DrawPage(KOMPdfPageObject* pdfPage, KOMObject* page, uint32_t width,
                                            uint32_t height, float scale)
{
    // The writer keeps a picture's RGB bytes in one stream of at most 4 GiB.
    if (uint64_t{width} * height * 3 > std::numeric_limits<uint32_t>::max()) return false;
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory.IsValid() || width == 0 || height == 0 ||
        !KDKGraphicsFactory->CreateBitmapGraphics(width, height, &graphics) || !graphics.IsValid())
        return false;
    // The bitmap starts transparent and the PDF keeps no alpha: the page is drawn over white, as
    // it shows on paper.
    graphics->FillRectangle(0, 0, static_cast<float>(width), static_cast<float>(height), 0xFFFFFFFFu);
    graphics->SetSmoothing(true);
    KDKPtr<KOSTransform> scaling;
    if (KDKGeometryFactory.IsValid() && KDKGeometryFactory->CreateScaling(scale, scale, &scaling))
        graphics->SetTransform(scaling.Get());
    page->Draw(graphics.Get(), 0);
    graphics->SetTransform(nullptr);
    KGSImage* image = nullptr;  // lent by the context
    if (!graphics->GetImage(&image) || image == nullptr || image->GetWidth() != width ||
        image->GetHeight() != height)
        return false;
    pdfPage->DrawImageAt(image, 0, 0);
    return true;
}

uint32_t KOMPDFDocumentSerializerImpl::Save(KOSCollection* objects, const char16_t* path, uint32_t width,
                                            uint32_t height, const char16_t*, KOSEventListener* progress, uint32_t)
{
    const std::vector<KDKPtr<KOMObject>> pages = PagesOf(objects);
    KDKPtr<KOSIO> file;
    if (path == nullptr || !KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&file) || !file.IsValid() ||
        !file->Open(path, KOS_IO_WRITE | KOS_IO_CREATE))
        return 1;
    KDKPtr<KOMPdfDocument> pdf;
    pdf.Attach(KOMPdfDocument::Create());
    bool drawn = pdf.IsValid();
    const uint32_t n = static_cast<uint32_t>(pages.size());
    for (uint32_t i = 1; drawn && i <= n; ++i) {
        KOMObject* page = pages[i - 1].Get();
        KOMIWBNotifyProgress(progress, m_eventType, 2, n, i);
        uint32_t W = width, H = height;
        if (W == 0 || H == 0) {
            KOS_POINTF first{}, second{};
            float rotation = 0;
            page->GetRect(&first, &second, &rotation);
            if (W == 0) W = second.x > 0 && second.x < 4294967295.0f ? static_cast<uint32_t>(second.x) : 0;
            if (H == 0) H = second.y > 0 && second.y < 4294967295.0f ? static_cast<uint32_t>(second.y) : 0;
        }
        KOSRECT bounds{};
        page->GetBoundingRect(&bounds);
        const float pageWidth = bounds.right - bounds.left, pageHeight = bounds.bottom - bounds.top;
        // A page without area becomes an empty PDF page.
        if (!(pageWidth > 0) || !(pageHeight > 0) || W == 0 || H == 0) {
            KDKPtr<KOMPdfPageObject> empty;
            empty.Attach(pdf->AddPage(0, 0, static_cast<float>(W), static_cast<float>(H)));
            drawn = empty.IsValid();
            continue;
        }
        float s = std::min(W / pageWidth, H / pageHeight);
        if (s <= 0.9999f || s >= 1.0001f) {
            W = static_cast<uint32_t>(std::floor(pageWidth * s));
            H = static_cast<uint32_t>(std::floor(pageHeight * s));
        }
        KDKPtr<KOMPdfPageObject> pdfPage;
        pdfPage.Attach(pdf->AddPage(0, 0, static_cast<float>(W), static_cast<float>(H)));
        drawn = pdfPage.IsValid() && DrawPage(pdfPage.Get(), page, W, H, s);
    }
    if (!drawn) {
        // A page that could not be drawn leaves no file behind.
        file->Close();
        unlink(kpl::ToUtf8(path).c_str());
        return 1;
    }
    const uint32_t result = pdf->Write(file.Get()) ? 0 : 1;
    file->Close();
    return result;
}
