#include "KOSXMLElementImpl.h"

#include <new>

#include "KOSXMLAttributeImpl.h"
#include "KOSXMLCharacters.h"

KOSXMLElementImpl* KOSXMLElementImpl::Create(std::u16string_view tagName)
{
    try {
        return new KOSXMLElementImpl(tagName);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool KOSXMLElementImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(static_cast<KOSXMLElement*>(this), id, out, IID_KOSXMLElement, IID_KOSXMLNode,
                          IID_KOSObject, IID_KOSInterface);
}

KOSXMLAttributeImpl* KOSXMLElementImpl::FindAttribute(std::u16string_view name) const
{
    KOSXMLAttributeImpl* found = nullptr;
    uint32_t left = AttributeCount();
    for (KOSXMLNodeCoreImpl* child = FirstChild(); child != nullptr && left != 0; child = child->NextSibling()) {
        if (child->Kind() != KOS_XML_ATTRIBUTE_NODE) continue;
        --left;
        auto* attribute = static_cast<KOSXMLAttributeImpl*>(child);
        if (attribute->Name() == name) found = attribute;
    }
    return found;
}

bool KOSXMLElementImpl::GetAttribute(const char16_t* name, KOSString** out)
{
    KOSXMLAttributeImpl* attribute = FindAttribute(TextOf(name));
    if (attribute == nullptr) {
        *out = nullptr;
        return false;
    }
    return HandOutText(attribute->Value(), out);
}

bool KOSXMLElementImpl::GetAttributeNode(const char16_t* name, KOSXMLAttribute** out)
{
    KOSXMLAttributeImpl* attribute = FindAttribute(TextOf(name));
    if (attribute != nullptr) attribute->AddRef();
    *out = attribute;
    return attribute != nullptr;
}

bool KOSXMLElementImpl::SetAttribute(const char16_t* name, const char16_t* value)
{
    if (!KOSXMLIsName(TextOf(name))) return false;
    KOSXMLAttributeImpl* attribute = KOSXMLAttributeImpl::Create(TextOf(name), TextOf(value));
    if (attribute == nullptr) return false;
    bool appended = AppendNode(attribute);
    attribute->Release();
    return appended;
}

bool KOSXMLElementImpl::RemoveAttribute(const char16_t* name)
{
    if (KOSXMLAttributeImpl* attribute = FindAttribute(TextOf(name))) RemoveChild(attribute);
    return true;
}

bool KOSXMLElementImpl::RemoveAttributeNode(KOSXMLAttribute* attribute)
{
    RemoveChild(attribute);
    return true;
}
