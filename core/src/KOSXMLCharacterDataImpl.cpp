#include "KOSXMLCharacterDataImpl.h"

#include <algorithm>
#include <new>

KOSXMLCharacterDataImpl* KOSXMLCharacterDataImpl::Create(uint32_t kind, std::u16string_view text)
{
    assert(kind == KOS_XML_COMMENT_NODE || kind == KOS_XML_TEXT_NODE || kind == KOS_XML_CDATA_SECTION_NODE);
    try {
        return new KOSXMLCharacterDataImpl(kind, text);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool KOSXMLCharacterDataImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(static_cast<KOSXMLCharacterData*>(this), id, out, IID_KOSXMLCharacterData, IID_KOSXMLNode,
                          IID_KOSObject, IID_KOSInterface);
}

bool KOSXMLCharacterDataImpl::SetData(const char16_t* text)
{
    m_text = TextOf(text);
    return true;
}

bool KOSXMLCharacterDataImpl::SubstringData(uint32_t offset, uint32_t count, KOSString** out)
{
    if (offset > m_text.size()) {
        *out = nullptr;
        return false;
    }
    return HandOutText(std::u16string_view(m_text).substr(offset, count), out);
}

bool KOSXMLCharacterDataImpl::InsertData(uint32_t offset, const char16_t* text)
{
    if (offset > m_text.size()) return false;
    m_text.insert(offset, TextOf(text));
    return true;
}

bool KOSXMLCharacterDataImpl::DeleteData(uint32_t offset, uint32_t count)
{
    if (offset > m_text.size()) return false;
    m_text.erase(offset, count); // a count past the end stops at the end
    return true;
}

bool KOSXMLCharacterDataImpl::AppendData(const char16_t* text)
{
    m_text.append(TextOf(text));
    return true;
}

bool KOSXMLCharacterDataImpl::ReplaceData(uint32_t offset, uint32_t count, const char16_t* text)
{
    return DeleteData(offset, count) && InsertData(offset, text);
}
