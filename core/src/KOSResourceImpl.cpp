#include "KOSResourceImpl.h"

#include <mutex>
#include <new>
#include <vector>

#include "KOSCoreGlobals.h"
#include "KOSResourceFactoryImpl.h"
#include "KOSResourceIO.h"
#include "kdk/KDKLocaleXMLDocument.h"

namespace {

// The service registered under `id` as the interface of that id.
template <class T>
KOSRef<T> ServiceAs(KOSRoot* root, const GUID& id)
{
    KOSRef<T> typed;
    KOSRef<KOSInterface> service;
    if (root != nullptr && root->GetService(&id, service.out()) && service)
        service->QueryInterface(&id, reinterpret_cast<void**>(typed.out()));
    return typed;
}

std::vector<KOSRef<KOSXMLNode>> Children(KOSXMLNode* node)
{
    std::vector<KOSRef<KOSXMLNode>> result;
    KOSRef<KOSList> list;
    if (!node->GetChildNodes(list.out(), false) || !list) return result;
    KOSInterface* item = nullptr;
    while (list->TakeHead(&item)) result.emplace_back(static_cast<KOSXMLNode*>(item));
    return result;
}

KOSRef<KOSXMLElement> AsElement(KOSXMLNode* node)
{
    KOSRef<KOSXMLElement> element;
    if (node->GetNodeType() == KOS_XML_ELEMENT_NODE)
        node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(element.out()));
    return element;
}

std::u16string TagOf(KOSXMLElement* element)
{
    KOSRef<KOSString> tag;
    return element->GetTagName(tag.out()) ? std::u16string(tag->GetBuffer()) : std::u16string();
}

// Two elements stand for the same entry when their tags are equal and, where both carry a NAME,
// their names are equal too.
bool SameEntry(KOSXMLElement* a, KOSXMLElement* b)
{
    if (TagOf(a) != TagOf(b)) return false;
    KOSRef<KOSString> nameA, nameB;
    if (!a->GetAttribute(u"NAME", nameA.out()) || !b->GetAttribute(u"NAME", nameB.out())) return true;
    return nameA->IsEqual(nameB->GetBuffer()) && nameA->GetLength() == nameB->GetLength();
}

// Merges the children of `localized` into `base`: the document elements at depth 1, the tables
// at depth 2; entries (depth 3) are not merged but replace their base entry whole. What is left
// of `localized` is appended to `base` (to its last child when `base` is the document).
bool MergeInto(KOSXMLNode* base, KOSXMLNode* localized, int depth)
{
    if (depth >= 3) return false;
    for (KOSRef<KOSXMLNode>& l : Children(localized)) {
        KOSRef<KOSXMLElement> lElement = AsElement(l.get());
        if (!lElement) continue;
        for (KOSRef<KOSXMLNode>& b : Children(base)) {
            KOSRef<KOSXMLElement> bElement = AsElement(b.get());
            if (!bElement || !SameEntry(lElement.get(), bElement.get())) continue;
            if (!MergeInto(b.get(), l.get(), depth + 1)) base->ReplaceChild(l.get(), b.get());
            localized->RemoveChild(l.get());
        }
    }
    KOSRef<KOSXMLNode> parent;
    KOSRef<KOSXMLNode> target;
    if (base->GetParentNode(parent.out()))
        target = KOSRef<KOSXMLNode>::Hold(base);
    else
        base->GetLastChild(target.out());
    for (KOSRef<KOSXMLNode>& rest : Children(localized))
        if (target) target->AppendChild(rest.get());
    return true;
}

std::vector<std::u16string> EntryNames(KOSZipFileIO* zip)
{
    std::vector<std::u16string> names;
    KOSRef<KOSArray> array;
    if (!zip->GetEntryNames(array.out())) return names;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        KOSRef<KOSString> name;
        if (array->GetAt(i, &item) && item != nullptr &&
            item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(name.out())))
            names.emplace_back(name->GetBuffer(), name->GetLength());
    }
    return names;
}

} // namespace

KOSResourceImpl* KOSResourceImpl::Create(KOSRoot* root)
{
    KOSResourceImpl* resource = new (std::nothrow) KOSResourceImpl();
    if (resource == nullptr) return nullptr;
    resource->m_ioFactory = ServiceAs<KOSIOFactory>(root, IID_KOSIOFactory);
    resource->m_system = ServiceAs<KOSSystem>(root, IID_KOSSystem);
    KOSRef<KOSString> locale;
    if (resource->m_system && resource->m_system->GetLocale(locale.out())) resource->m_locale = locale->GetBuffer();
    return resource;
}

KOSResourceImpl::~KOSResourceImpl() = default;

bool KOSResourceImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSResource, IID_KOSInterface);
}

bool KOSResourceImpl::Open(const std::u16string& path, const char16_t* documentName, KOSRoot* root,
                           KOSResourceFactoryImpl* factory)
{
    if (documentName == nullptr) return false;
    m_path = path;
    m_documentName = documentName;
    if (!BuildDocument(root)) return false;
    if (factory != nullptr)
        for (auto& [kind, property] : factory->CreateProperties(this)) m_properties.emplace(kind, std::move(property));
    return true;
}

std::u16string KOSResourceImpl::ChooseLocalizedName(const std::u16string& documentName, const std::u16string& locale,
                                                    const std::vector<std::u16string>& entries)
{
    const size_t firstDot = documentName.find(u'.');
    const size_t lastDot = documentName.rfind(u'.');
    const std::u16string base = documentName.substr(0, firstDot);
    const std::u16string extension = lastDot == std::u16string::npos ? std::u16string() : documentName.substr(lastDot);

    std::u16string code = u"en_us";
    std::vector<std::u16string> candidates;
    bool exact = false;
    for (const std::u16string& name : entries) {
        const size_t open = name.find(u'[');
        const size_t close = name.find(u']');
        if (open == std::u16string::npos || close == std::u16string::npos || close < open) continue;
        if (name.compare(0, open, base) != 0 || open != base.size()) continue;
        std::u16string candidate = name.substr(open + 1, close - open - 1);
        if (candidate == locale) {
            code = std::move(candidate);
            exact = true;
            break;
        }
        candidates.push_back(std::move(candidate));
    }
    if (!exact) {
        if (candidates.size() == 1) {
            code = candidates.front();
        } else {
            const std::u16string language = locale.substr(0, 2);
            for (const std::u16string& candidate : candidates) {
                if (candidate.compare(0, 2, language) == 0) {
                    code = candidate;
                    break;
                }
            }
        }
    }
    return base + u'[' + code + u']' + extension;
}

bool KOSResourceImpl::BuildDocument(KOSRoot* root)
{
    if (m_documentName.empty() || !m_ioFactory) return false;
    const char16_t* locale = m_locale.c_str();

    // The base document, when the package holds it.
    KOSRef<KDKLocaleXMLDocument> base;
    bool hasBase = false;
    {
        KOSRef<KOSZipFileIO> probe;
        if (m_ioFactory->CreateZipFileIO(probe.out()) && OpenPackage(probe.get())) {
            if (probe->OpenEntry(m_documentName.c_str())) {
                probe->CloseEntry();
                hasBase = true;
            }
            probe->Close();
        }
    }
    if (hasBase) {
        KOSRef<KOSIO> entry;
        if (OpenEntry(m_documentName.c_str(), entry.out())) {
            base.reset(new (std::nothrow) KDKLocaleXMLDocument(KDKLocaleXMLDocument::kAllFeatures, root, locale));
            if (base && (!base->IsUsable() || !base->Load(entry.get()))) base.reset();
        }
    }

    // The localized document of the resource's locale.
    KOSRef<KDKLocaleXMLDocument> localized;
    KOSRef<KOSZipFileIO> zip;
    if (m_ioFactory->CreateZipFileIO(zip.out()) && OpenPackage(zip.get())) {
        const std::u16string name = ChooseLocalizedName(m_documentName, m_locale, EntryNames(zip.get()));
        if (!zip->OpenEntry(name.c_str()))
            KOS_LOG("KOSResourceImpl", 395, "KOSResourceImpl::GetResourceDocument", KOS_LOG_FAILURE, this,
                    u"Error opening entry: %ls", name.c_str());
        localized.reset(new (std::nothrow) KDKLocaleXMLDocument(KDKLocaleXMLDocument::kAllFeatures, root, locale));
        if (localized && (!localized->IsUsable() || !localized->Load(zip.get()))) localized.reset();
        if (!zip->CloseEntry())
            KOS_LOG("KOSResourceImpl", 411, "KOSResourceImpl::GetResourceDocument", KOS_LOG_FAILURE, this,
                    u"Error closing entry: %ls", name.c_str());
        zip->Close();
    }

    if (base && localized) MergeInto(base.get(), localized.get(), 0);

    // The merged document element alone makes the resource document.
    KOSRef<KOSXMLElement> element;
    if (!(base && base->GetDocumentElement(element.out())) &&
        !(localized && localized->GetDocumentElement(element.out())))
        return false;
    KOSRef<KOSXMLFactory> xmlFactory = ServiceAs<KOSXMLFactory>(root, IID_KOSXMLFactory);
    KOSRef<KOSXMLDocument> document;
    if (!xmlFactory || !xmlFactory->CreateDocument(document.out()) || !document->AppendChild(element.get()))
        return false;
    m_document = std::move(document);
    return true;
}

bool KOSResourceImpl::OpenPackage(KOSIO* stream)
{
    if (stream->Open(m_path.c_str(), KOS_IO_READ)) return true;
    KOSRef<KOSFileSystem> fileSystem;
    KOSRef<KOSString> path;
    if (!m_system || !m_system->GetFileSystem(fileSystem.out()) || !fileSystem->ChangeDirectory(KOS_FOLDER_RESOURCES) ||
        !fileSystem->GetFullPath(m_path.c_str(), path.out()))
        return false;
    return stream->Open(path->GetBuffer(), KOS_IO_READ);
}

bool KOSResourceImpl::GetProperty(const char16_t* kind, KOSResourceProperty** out)
{
    *out = nullptr;
    if (kind == nullptr) return false;
    auto found = m_properties.find(kind);
    if (found == m_properties.end() || !found->second) return false;
    *out = found->second.get();
    (*out)->AddRef();
    return true;
}

bool KOSResourceImpl::GetResourceDocument(KOSXMLDocument** out)
{
    *out = m_document.get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KOSResourceImpl::OpenEntry(const char16_t* name, KOSIO** out)
{
    *out = nullptr;
    if (name == nullptr || !m_ioFactory) return false;
    if (name[0] == 0) {
        KOSRef<KOSIO> file;
        if (!m_ioFactory->CreateFileIO(file.out()) || !OpenPackage(file.get())) return false;
        *out = file.release();
        return true;
    }
    KOSRef<KOSZipFileIO> stream;
    {
        std::lock_guard lock(m_entryLock);
        if (!m_sharedBusy) {
            if (!m_sharedStream) {
                KOSRef<KOSZipFileIO> zip;
                if (m_ioFactory->CreateZipFileIO(zip.out()) && OpenPackage(zip.get())) m_sharedStream = std::move(zip);
            }
            if (m_sharedStream) {
                stream.reset(KOSResourceIO::Create(m_sharedStream.get(), this));
                if (stream) m_sharedBusy = true;
            }
        }
    }
    // The shared stream is in use (or cannot be had): a stream of this call's own.
    if (!stream && (!m_ioFactory->CreateZipFileIO(stream.out()) || !OpenPackage(stream.get()))) return false;
    // Releasing a wrapped shared stream makes it free again.
    if (!stream->OpenEntry(name)) return false;
    *out = stream.release();
    return true;
}

void KOSResourceImpl::FreeSharedStream()
{
    std::lock_guard lock(m_entryLock);
    m_sharedBusy = false;
}
