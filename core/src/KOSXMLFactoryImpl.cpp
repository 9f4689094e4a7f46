#include "KOSXMLFactoryImpl.h"

#include <new>

#include "KOSXMLAttributeImpl.h"
#include "KOSXMLCharacters.h"
#include "KOSXMLCharacterDataImpl.h"
#include "KOSXMLDocumentImpl.h"
#include "KOSXMLElementImpl.h"
#include "KOSXMLParserCoreImpl.h"
#include "KOSXMLProcessingInstructionImpl.h"

namespace {

template <class Out, class Impl>
bool Hand(Impl* made, Out** out)
{
    *out = made;
    return made != nullptr;
}

std::u16string_view TextOf(const char16_t* text) { return KOSXMLNodeCoreImpl::TextOf(text); }

} // namespace

KOSXMLFactoryImpl* KOSXMLFactoryImpl::Create() { return new (std::nothrow) KOSXMLFactoryImpl(); }

bool KOSXMLFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSXMLFactory, IID_KOSInterface);
}

bool KOSXMLFactoryImpl::CreateParser(KOSXMLParser** out) { return Hand(KOSXMLParserCoreImpl::Create(), out); }

bool KOSXMLFactoryImpl::CreateDocument(KOSXMLDocument** out) { return Hand(KOSXMLDocumentImpl::Create(), out); }

bool KOSXMLFactoryImpl::CreateElement(const char16_t* tagName, KOSXMLElement** out)
{
    if (!KOSXMLIsName(TextOf(tagName))) return Hand<KOSXMLElement, KOSXMLElementImpl>(nullptr, out);
    return Hand(KOSXMLElementImpl::Create(TextOf(tagName)), out);
}

bool KOSXMLFactoryImpl::CreateAttribute(const char16_t* name, const char16_t* value, KOSXMLAttribute** out)
{
    if (!KOSXMLIsName(TextOf(name))) return Hand<KOSXMLAttribute, KOSXMLAttributeImpl>(nullptr, out);
    return Hand(KOSXMLAttributeImpl::Create(TextOf(name), TextOf(value)), out);
}

bool KOSXMLFactoryImpl::CreateProcessingInstruction(const char16_t* target, const char16_t* data,
                                                    KOSXMLProcessingInstruction** out)
{
    if (!KOSXMLIsTarget(TextOf(target)))
        return Hand<KOSXMLProcessingInstruction, KOSXMLProcessingInstructionImpl>(nullptr, out);
    return Hand(KOSXMLProcessingInstructionImpl::Create(TextOf(target), TextOf(data)), out);
}

bool KOSXMLFactoryImpl::CreateComment(const char16_t* text, KOSXMLCharacterData** out)
{
    return Hand(KOSXMLCharacterDataImpl::Create(KOS_XML_COMMENT_NODE, TextOf(text)), out);
}

bool KOSXMLFactoryImpl::CreateTextNode(const char16_t* text, KOSXMLCharacterData** out)
{
    return Hand(KOSXMLCharacterDataImpl::Create(KOS_XML_TEXT_NODE, TextOf(text)), out);
}

bool KOSXMLFactoryImpl::CreateCDATASection(const char16_t* text, KOSXMLCharacterData** out)
{
    return Hand(KOSXMLCharacterDataImpl::Create(KOS_XML_CDATA_SECTION_NODE, TextOf(text)), out);
}
