#include "KMSAudioClipTableImpl.h"

#include "KMSModuleGlobals.h"
#include "kdk/KDKObjectModel.h"
#include "kos/KOSXML.h"

uint32_t KMSAudioClipTableImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSAudioClipTableImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr ||
        (*id != IID_KMSAudioClipTable && *id != IID_KOSResourceProperty && *id != IID_KOSInterface))
        return false;
    AddRef();
    *out = static_cast<KMSAudioClipTable*>(this);
    return true;
}

bool KMSAudioClipTableImpl::GetKind(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(KOS_RESOURCE_AUDIOTABLE, out);
}

bool KMSAudioClipTableImpl::Parse()
{
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    if (m_resource == nullptr || !m_resource->GetResourceDocument(&document) || !document.IsValid() ||
        !document->GetDocumentElement(&root) || !root.IsValid())
        return false;
    KDKPtr<KOSString> rootTag;
    const bool rootIsResource =
        root->GetTagName(&rootTag) && rootTag.IsValid() && std::u16string(rootTag->GetBuffer()) == u"RESOURCE";
    // The elements found come with a reference each.
    KDKPtr<KOSXMLElement> resource, table;
    if (rootIsResource) resource = root;
    else resource.Attach(KDKFindChildElement(root.Get(), u"RESOURCE"));
    if (resource.IsValid()) table.Attach(KDKFindChildElement(resource.Get(), u"AUDIOTABLE"));
    if (!table.IsValid()) return false;
    KDKPtr<KOSXMLNode> node;
    table->GetFirstChild(&node);
    while (node.IsValid()) {
        KDKPtr<KOSXMLElement> element;
        KDKPtr<KOSString> tag, name, file;
        if (node->GetNodeType() == KOS_XML_ELEMENT_NODE &&
            node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)) && element.IsValid() &&
            element->GetTagName(&tag) && tag.IsValid() && std::u16string(tag->GetBuffer()) == u"AUDIO" &&
            element->GetAttribute(u"NAME", &name) && name.IsValid() && element->GetAttribute(u"FILE", &file) &&
            file.IsValid()) {
            const std::u16string key = name->GetBuffer();
            if (m_sounds.count(key) != 0)
                KMSLog("KMSAudioClipTableImpl::ParseAudioClips", 2, nullptr, u"Duplicate image %ls\n", key.c_str());
            else
                m_sounds.emplace(key, file->GetBuffer());
        }
        KDKPtr<KOSXMLNode> next;
        node->GetNextSibling(&next);
        node = next;
    }
    return true;
}

bool KMSAudioClipTableImpl::GetAudioClip(const char16_t* name, KMSAudioClip** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (name == nullptr || m_resource == nullptr) return false;
    const auto found = m_sounds.find(name);
    if (found == m_sounds.end()) return false;
    const size_t dot = found->second.rfind(u'.');
    if (dot == std::u16string::npos || found->second.size() - dot - 1 > 255) return false;
    const std::u16string extension = KMSLower(found->second.substr(dot + 1));
    KDKPtr<KOSIO> entry;
    if (!m_resource->OpenEntry(found->second.c_str(), &entry) || !entry.IsValid()) return false;
    return KMSCreateAudioClip(entry.Get(), extension.c_str(), out);
}
