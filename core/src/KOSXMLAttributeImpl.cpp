#include "KOSXMLAttributeImpl.h"

#include <new>

KOSXMLAttributeImpl* KOSXMLAttributeImpl::Create(std::u16string_view name, std::u16string_view value)
{
    try {
        return new KOSXMLAttributeImpl(name, value);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool KOSXMLAttributeImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(static_cast<KOSXMLAttribute*>(this), id, out, IID_KOSXMLAttribute, IID_KOSXMLNode,
                          IID_KOSObject, IID_KOSInterface);
}

bool KOSXMLAttributeImpl::SetValue(const char16_t* value)
{
    m_value = TextOf(value);
    return true;
}
