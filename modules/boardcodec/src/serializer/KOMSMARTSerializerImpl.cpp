// The serializer object, Load, the manifest, the pages and the image and clip caches of a load.
#include "KOMSMARTSerializerImpl.h"

#include <new>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMObject.h"
#include "kom/KOMTypes.h"
#include "kos/KOSDebug.h"
#include "kpl/text.h"

namespace {

bool NewString(const char16_t* text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text, out) && *out != nullptr;
}

KDKPtr<KOSXMLElement> FirstChild(KOSXMLNode* parent, std::u16string_view tag)
{
    for (KDKPtr<KOSXMLElement>& element : KOMSMARTChildElements(parent))
        if (KOMSMARTTagName(element.Get()) == tag) return element;
    return {};
}

// The entry that the zip stream has open, parsed; null when it inflates beyond the limit or is no
// XML document.
KDKPtr<KOSXMLDocument> ReadOpenEntry(KOSZipFileIO* zip)
{
    KDKPtr<KOSIO> memory;
    KDKPtr<KOSXMLDocument> xml;
    if (!KDKIOFactory.IsValid() || !KDKXMLFactory.IsValid() || !KDKIOFactory->CreateMemoryIO(&memory) ||
        !memory.IsValid() || !memory->Open(nullptr, 7) || !KOMReadBoundedStream(zip, memory.Get(), KOM_SMART_MAX_PAGE) ||
        !KDKXMLFactory->CreateDocument(&xml) || !xml.IsValid() || !xml->Load(memory.Get()))
        return {};
    return xml;
}

// At most this many characters of a name go into a log line.
std::u16string Cut(std::u16string_view text, size_t most) { return std::u16string(text.substr(0, most)); }

} // namespace

std::vector<KDKPtr<KOSXMLElement>> KOMSMARTChildElements(KOSXMLNode* parent)
{
    std::vector<KDKPtr<KOSXMLElement>> out;
    KDKPtr<KOSXMLNode> node;
    if (parent == nullptr || !parent->GetFirstChild(&node)) return out;
    while (node.IsValid()) {
        if (node->GetNodeType() == KOS_XML_ELEMENT_NODE) out.emplace_back(static_cast<KOSXMLElement*>(node.Get()));
        KDKPtr<KOSXMLNode> next;
        if (!node->GetNextSibling(&next)) break;
        node = next;
    }
    return out;
}

std::u16string KOMSMARTTagName(KOSXMLElement* element)
{
    KDKPtr<KOSString> name;
    if (element == nullptr || !element->GetTagName(&name) || !name.IsValid() || name->GetBuffer() == nullptr) return {};
    return name->GetBuffer();
}

KOMSMARTSerializerImpl::KOMSMARTSerializerImpl(KOMObjectFactory* factory, KGSImageManager* images)
    : m_factory(factory), m_images(images)
{
}

uint32_t KOMSMARTSerializerImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KOMSMARTSerializerImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMSMARTSerializerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && (*id == IID_KOMSerializer || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KOMSerializer*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KOMSMARTSerializerImpl::GetExtension(KOSString** out) { return NewString(u"notebook", out); }

bool KOMSMARTSerializerImpl::GetDescription(KOSString** out)
{
    return NewString(u"SMART Notebook Files (notebook)", out);
}

void KOMSMARTSerializerImpl::Log(uint32_t level, const char* function, const std::u16string& text)
{
    if (KDKDebug.IsValid())
        KDKDebug->LogText("KOMSmartserializerImpl", __LINE__, function, level, KOS_LOG_RING, 0, this,
                          kpl::ToUtf8(text).c_str());
}

uint32_t KOMSMARTSerializerImpl::Load(KOSList* documents, const char16_t* path, const char16_t*, KOSEventListener*,
                                      uint32_t)
{
    if (documents == nullptr) return 1;
    const std::u16string file = path != nullptr ? path : u"";
    Log(KOS_LOG_TRACE, "KOMSMARTSerializerImpl::Load", u"Loading Smart Notebook document: " + Cut(file, 990));
    KOM_SMART_CONTEXT context;
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateZipFileIO(&context.zip) || !context.zip.IsValid() ||
        file.empty() || !context.zip->Open(file.c_str(), KOS_IO_READ))
        return 2;
    KDKPtr<KOMDocumentObject> document;
    if (m_factory.IsValid() && m_factory->CreateDocument(nullptr, &document) && document.IsValid()) {
        try {
            if (context.zip->OpenEntry(u"imsmanifest.xml")) {
                KDKPtr<KOSXMLDocument> manifest = ReadOpenEntry(context.zip.Get());
                context.zip->CloseEntry();
                if (manifest.IsValid()) context.pages = ReadManifest(manifest.Get());
            }
            for (const std::u16string& entry : context.pages) {
                Log(KOS_LOG_TRACE, "KOMSMARTSerializerImpl::Load", u"Reading SVG page: " + Cut(entry, 990));
                if (!context.zip->OpenEntry(entry.c_str())) continue;
                KDKPtr<KOSXMLDocument> xml = ReadOpenEntry(context.zip.Get());
                context.zip->CloseEntry();
                if (!xml.IsValid()) continue;
                if (KDKPtr<KOSXMLElement> svg = FirstChild(xml.Get(), u"svg"); svg.IsValid()) {
                    if (KDKPtr<KOMPageObject> page = ReadPage(svg.Get(), context); page.IsValid())
                        document->AddPage(page.Get());
                }
                document->SetCurrentPageAt(0);
                document->ClearUndo();
            }
        } catch (const std::bad_alloc&) {
            // What was read so far stays: the document holds the pages made before memory ran out.
        }
    }
    context.zip->Close();
    // A lesson without one readable page is no lesson: the caller reports the file as invalid
    // rather than opening an empty document.
    if (document.IsValid() && document->GetChildCount() == 0) {
        Log(KOS_LOG_FAILURE, "KOMSMARTSerializerImpl::Load", u"No readable page in: " + Cut(file, 990));
        return context.result;
    }
    if (document.IsValid()) {
        document->ClearUndo();
        document->ClearRedo();
        documents->AddTail(document.Get());
        context.result = 0;
    }
    return context.result;
}

int KOMSMARTSerializerImpl::ReadOrganizations(KOSXMLElement* manifest)
{
    int count = 0;
    for (KDKPtr<KOSXMLElement>& organizations : KOMSMARTChildElements(manifest)) {
        if (KOMSMARTTagName(organizations.Get()) != u"organizations") continue;
        for (KDKPtr<KOSXMLElement>& organization : KOMSMARTChildElements(organizations.Get())) {
            if (KOMSMARTTagName(organization.Get()) != u"organization" ||
                KOMSMARTAttributeReader::Value(organization.Get(), u"id") != u"pagegroups")
                continue;
            for (KDKPtr<KOSXMLElement>& item : KOMSMARTChildElements(organization.Get()))
                if (!KOMSMARTAttributeReader::Value(item.Get(), u"identifierref").empty()) ++count;
        }
    }
    return count;
}

std::vector<std::u16string> KOMSMARTSerializerImpl::ReadManifest(KOSXMLDocument* document)
{
    std::vector<std::u16string> pages;
    KDKPtr<KOSXMLElement> manifest = FirstChild(document, u"manifest");
    if (!manifest.IsValid()) return pages;
    const int groups = ReadOrganizations(manifest.Get());
    for (KDKPtr<KOSXMLElement>& resources : KOMSMARTChildElements(manifest.Get())) {
        if (KOMSMARTTagName(resources.Get()) != u"resources") continue;
        for (KDKPtr<KOSXMLElement>& resource : KOMSMARTChildElements(resources.Get())) {
            if (KOMSMARTTagName(resource.Get()) != u"resource") continue;
            const bool named = KOMSMARTAttributeReader::Value(resource.Get(), u"identifier") == u"pages";
            if (groups == 0 ? !named : named) continue;
            for (KDKPtr<KOSXMLElement>& file : KOMSMARTChildElements(resource.Get())) {
                std::u16string href = KOMSMARTAttributeReader::Value(file.Get(), u"href");
                if (!href.empty()) pages.push_back(std::move(href));
            }
        }
    }
    return pages;
}

KDKPtr<KOMPageObject> KOMSMARTSerializerImpl::ReadPage(KOSXMLElement* svg, KOM_SMART_CONTEXT& context)
{
    float width = 0, height = 0;
    m_attributes.ReadSize(svg, width, height);
    uint32_t background = 0xFFFFFFFFu;
    KDKPtr<KOSXMLElement> rect = FirstChild(svg, u"rect");
    if (rect.IsValid()) m_attributes.ReadFill(rect.Get(), background);
    KDKPtr<KOMPageObject> page;
    if (!m_factory->CreatePage(width, height, background, nullptr, &page) || !page.IsValid()) return {};
    const std::vector<KDKPtr<KOSXMLElement>> children = KOMSMARTChildElements(svg);
    for (const KDKPtr<KOSXMLElement>& child : children)
        if (KOMSMARTTagName(child.Get()) == u"defs") ReadDefs(child.Get(), context);
    if (rect.IsValid()) {
        const std::u16string id = m_attributes.ReadUrlReference(rect.Get(), u"style");
        auto found = id.empty() ? context.defs.end() : context.defs.find(id);
        KDKPtr<KOMImageObject> image;
        if (found != context.defs.end() && found->second.IsValid() &&
            found->second->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&image)) && image.IsValid()) {
            // The page keeps a copy of its own.
            page->SetBackground(found->second.Get(), 0x20000);
        }
    }
    KDKPtr<KOMLayerObject> layer;
    if (!m_factory->CreateLayer(nullptr, &layer) || !layer.IsValid()) return {};
    context.offsetX = context.offsetY = context.scaleX = context.scaleY = context.rotation = 0;
    for (const KDKPtr<KOSXMLElement>& group : children) {
        if (KOMSMARTTagName(group.Get()) != u"g") continue;
        for (KDKPtr<KOSXMLElement>& element : KOMSMARTChildElements(group.Get()))
            if (KDKPtr<KOMObject> object = ReadChild(element.Get(), context); object.IsValid())
                layer->AddObject(object.Get());
    }
    page->AddLayer(layer.Get());
    page->SetCurrentLayer(layer.Get());
    return page;
}

KDKPtr<KGSImage> KOMSMARTSerializerImpl::GetImage(const std::u16string& entry, KOM_SMART_CONTEXT& context)
{
    return KOMLoadPackageImage(context.zip.Get(), m_images.Get(), context.images, entry);
}

KDKPtr<KMSMultimediaClip> KOMSMARTSerializerImpl::GetClip(const std::u16string& entry, KOM_SMART_CONTEXT& context)
{
    return KOMOpenPackageClip(context.zip.Get(), context.clips, entry);
}
