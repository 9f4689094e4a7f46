#include "KOMPdfDocument.h"

#include <new>

#include "KOMPdfPageObject.h"
#include "kpl/format.h"

namespace {

// The page list holds pages as their KOSInterface base.
KOMPdfPageObject* PageAt(KOSArray* pages, uint32_t index)
{
    KOSInterface* page = nullptr;
    pages->GetAt(index, &page);
    return static_cast<KOMPdfPageObject*>(page);
}

}  // namespace

KOMPdfDocument* KOMPdfDocument::Create()
{
    if (!KDKObjectFactory.IsValid()) return nullptr;
    auto* document = new (std::nothrow) KOMPdfDocument();
    if (document == nullptr) return nullptr;
    if (!document->Build()) {
        document->Release();
        return nullptr;
    }
    return document;
}

bool KOMPdfDocument::Build()
{
    if (!KDKObjectFactory->CreateArray(&m_pageList) || !KDKObjectFactory->CreateArray(&m_objects)) return false;
    m_catalog.Attach(NewDictionary(false));
    m_pages.Attach(NewDictionary(false));
    m_trailer.Attach(NewDictionary(true));
    if (!m_catalog.IsValid() || !m_pages.IsValid() || !m_trailer.IsValid()) return false;
    return m_catalog->SetText(u"/Type", u"/Catalog") && m_catalog->SetObject(u"/Pages", m_pages.Get()) &&
           m_pages->SetText(u"/Type", u"/Pages") && m_trailer->SetObject(u"/Root", m_catalog.Get());
}

KOMPdfDocument::~KOMPdfDocument()
{
    // Pages and their parent refer to each other, and so do images and the pages' resources:
    // emptying every object first lets each go with its last holder.
    if (m_pageList.IsValid()) {
        for (uint32_t i = 0; i < m_pageList->GetCount(); ++i) PageAt(m_pageList.Get(), i)->ForgetDocument();
    }
    if (m_objects.IsValid()) {
        for (uint32_t i = 0; i < m_objects->GetCount(); ++i) {
            KOSInterface* object = nullptr;
            if (m_objects->GetAt(i, &object)) static_cast<KOMPdfObject*>(object)->DropValues();
        }
    }
    if (m_trailer.IsValid()) m_trailer->DropValues();
}

KOMPdfDictionaryObject* KOMPdfDocument::NewDictionary(bool direct)
{
    KOMPdfDictionaryObject* dictionary = KOMPdfDictionaryObject::Create(direct, direct ? -1 : m_nextNumber);
    if (dictionary != nullptr && !direct) {
        ++m_nextNumber;
        m_objects->Add(dictionary);
    }
    return dictionary;
}

KOMPdfArrayObject* KOMPdfDocument::NewArray(bool direct)
{
    KOMPdfArrayObject* array = KOMPdfArrayObject::Create(direct, direct ? -1 : m_nextNumber);
    if (array != nullptr && !direct) {
        ++m_nextNumber;
        m_objects->Add(array);
    }
    return array;
}

KOMPdfPageObject* KOMPdfDocument::AddPage(float left, float top, float right, float bottom)
{
    KDKPtr<KOMPdfDictionaryObject> page, resources, contents;
    page.Attach(NewDictionary(false));
    resources.Attach(NewDictionary(false));
    contents.Attach(NewDictionary(false));
    KDKPtr<KOSArray> images;
    if (!page.IsValid() || !resources.IsValid() || !contents.IsValid() || !KDKObjectFactory->CreateArray(&images))
        return nullptr;

    // Letter portrait only for a rectangle strictly taller than wide; a square is landscape.
    const bool portrait = bottom - top > right - left;
    const float width = portrait ? 612.0f : 792.0f;
    const float height = portrait ? 792.0f : 612.0f;
    const bool filled =
        page->SetText(u"/Type", u"/Page") &&
        page->SetText(u"/MediaBox", kpl::Format(u"[%f %f %f %f]", 0.0, 0.0, static_cast<double>(width),
                                                static_cast<double>(height)).c_str()) &&
        page->SetObject(u"/Parent", m_pages.Get()) && page->SetObject(u"/Resources", resources.Get()) &&
        page->SetObject(u"/Contents", contents.Get()) &&
        resources->SetText(u"/ProcSet", u"[/PDF /Text /ImageB /ImageC /ImageI]");
    if (!filled) return nullptr;

    auto* object = new (std::nothrow)
        KOMPdfPageObject(this, page.Get(), resources.Get(), contents.Get(), images.Get(), width, height);
    if (object == nullptr) return nullptr;
    m_pageList->Add(object);
    return object;
}

bool KOMPdfDocument::Read(KOSIO*) { return true; }

bool KOMPdfDocument::Write(KOSIO* stream)
{
    if (m_written) return false;
    m_written = true;

    bool ok = KOMPdfWriteText(stream, u"%PDF-1.2\r\n%\u00E2\u00E3\u00CF\u00D3\r\n") && m_catalog->Write(stream);

    const uint32_t pageCount = m_pageList->GetCount();
    if (ok) {
        KDKPtr<KOMPdfArrayObject> kids;
        kids.Attach(NewArray(true));
        ok = kids.IsValid();
        for (uint32_t i = 0; ok && i < pageCount; ++i) kids->Add(PageAt(m_pageList.Get(), i)->GetPageDictionary());
        ok = ok && m_pages->SetText(u"/Count", kpl::Format(u"%u", pageCount).c_str()) &&
             m_pages->SetObject(u"/Kids", kids.Get()) && m_pages->Write(stream);
    }
    for (uint32_t i = 0; ok && i < pageCount; ++i) ok = PageAt(m_pageList.Get(), i)->Write(stream);

    uint32_t tablePosition = 0;
    stream->GetPosition(&tablePosition);

    const uint32_t objectCount = m_objects->GetCount();
    ok = ok && KOMPdfWriteText(stream, kpl::Format(u"xref\r\n0 %u\r\n0000000000 65535 f\r\n", objectCount + 1));
    for (uint32_t i = 0; ok && i < objectCount; ++i) {
        KOSInterface* object = nullptr;
        m_objects->GetAt(i, &object);
        ok = KOMPdfWriteText(stream, kpl::Format(u"%.10u 00000 n\r\n", static_cast<KOMPdfObject*>(object)->GetOffset()));
    }
    ok = ok && KOMPdfWriteText(stream, u"trailer\r\n") &&
         m_trailer->SetText(u"/Size", kpl::Format(u"%u", objectCount + 1).c_str()) && m_trailer->Write(stream) &&
         KOMPdfWriteText(stream, kpl::Format(u"startxref\r\n%u\r\n", tablePosition)) &&
         KOMPdfWriteText(stream, u"%%EOF");
    return ok;
}
