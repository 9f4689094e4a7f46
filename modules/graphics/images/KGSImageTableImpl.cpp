#include "KGSImageTableImpl.h"

#include "KGSImageManagerImpl.h"
#include "KGSImageSerializers.h"
#include "kos/KOSXML.h"

#include <vector>

namespace {

// The element children of `node`, in document order.
std::vector<KDKPtr<KOSXMLElement>> ChildElements(KOSXMLNode* node)
{
    std::vector<KDKPtr<KOSXMLElement>> elements;
    KDKPtr<KOSXMLNode> child;
    if (node == nullptr || !node->GetFirstChild(&child)) return elements;
    while (child.IsValid()) {
        KDKPtr<KOSXMLElement> element;
        if (child->GetNodeType() == KOS_XML_ELEMENT_NODE &&
            child->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)))
            elements.push_back(element);
        KDKPtr<KOSXMLNode> next;
        if (!child->GetNextSibling(&next)) break;
        child = next;
    }
    return elements;
}

bool HasTag(KOSXMLElement* element, const char16_t* tag)
{
    KDKPtr<KOSString> name;
    return element != nullptr && element->GetTagName(&name) && name->IsEqual(tag);
}

// The first child element of `node` with exactly that tag.
KDKPtr<KOSXMLElement> FirstChildElement(KOSXMLNode* node, const char16_t* tag)
{
    for (const auto& element : ChildElements(node))
        if (HasTag(element.Get(), tag)) return element;
    return {};
}

std::u16string Attribute(KOSXMLElement* element, const char16_t* name)
{
    KDKPtr<KOSString> value;
    if (!element->GetAttribute(name, &value) || !value.IsValid()) return {};
    return value->GetBuffer();
}

} // namespace

uint32_t KGSImageTableImpl::AddRef()
{
    if (m_resource != nullptr) m_resource->AddRef();
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KGSImageTableImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) {
        delete this;
        return 0;
    }
    if (m_resource != nullptr) m_resource->Release();
    return static_cast<uint32_t>(n);
}

bool KGSImageTableImpl::QueryInterface(const GUID* id, void** out)
{
    return KGSAnswerQuery(this, id, out, IID_KGSImageTable, IID_KOSResourceProperty, IID_KOSInterface);
}

bool KGSImageTableImpl::GetKind(KOSString** out)
{
    *out = KGSNewString(KOS_RESOURCE_IMAGETABLE);
    return *out != nullptr;
}

bool KGSImageTableImpl::Load(KOSResource* resource)
{
    m_resource = resource;
    KDKPtr<KOSXMLDocument> document;
    if (resource == nullptr || !resource->GetResourceDocument(&document)) return false;
    // The document's element is RESOURCE (or holds it).
    KDKPtr<KOSXMLElement> top;
    if (!document->GetDocumentElement(&top) || !top.IsValid()) return false;
    KDKPtr<KOSXMLElement> root = HasTag(top.Get(), u"RESOURCE") ? top : FirstChildElement(top.Get(), u"RESOURCE");
    KDKPtr<KOSXMLElement> table = FirstChildElement(root.Get(), u"IMAGETABLE");
    if (!table.IsValid()) return false;
    for (const auto& element : ChildElements(table.Get())) {
        if (!HasTag(element.Get(), u"IMAGE")) continue;
        const std::u16string name = Attribute(element.Get(), u"NAME");
        const std::u16string file = Attribute(element.Get(), u"FILE");
        if (name.empty() || file.empty()) continue;
        if (!m_names.emplace(name, file).second && KDKDebug.IsValid())
            KDKDebug->Log("KGSImageTableImpl", 227, "KGSImageTableImpl::ParseImages", KOS_LOG_FAILURE, KOS_LOG_RING, 0,
                          nullptr, u"Duplicate image %ls\n", name.c_str());
    }
    return true;
}

bool KGSImageTableImpl::GetImage(const char16_t* name, KGSImage** out)
{
    *out = nullptr;
    if (name == nullptr || m_resource == nullptr) return false;
    auto it = m_names.find(name);
    if (it == m_names.end()) return false;
    const std::u16string& file = it->second;
    // The extension: exactly three characters after the first dot.
    const size_t dot = file.find(u'.');
    if (dot == std::u16string::npos || file.size() - dot != 4) return false;
    KGSImageManagerImpl* manager = KGSGetImageManager();
    KDKPtr<KOSString> mimeType;
    if (manager == nullptr || !manager->GetImageTypeForExtension(file.substr(dot + 1).c_str(), &mimeType)) return false;
    KDKPtr<KOSIO> stream;
    if (!m_resource->OpenEntry(file.c_str(), &stream)) return false;
    return KGSLoadImage(stream.Get(), mimeType->GetBuffer(), out);
}
