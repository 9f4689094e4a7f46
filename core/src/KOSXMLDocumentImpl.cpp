#include "KOSXMLDocumentImpl.h"

#include <new>

#include "KOSXMLElementImpl.h"

KOSXMLDocumentImpl* KOSXMLDocumentImpl::Create() { return new (std::nothrow) KOSXMLDocumentImpl(); }

bool KOSXMLDocumentImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(static_cast<KOSXMLDocument*>(this), id, out, IID_KOSXMLDocument, IID_KOSXMLNode,
                          IID_KOSObject, IID_KOSInterface);
}

// Loading and saving arrive with the XML reader and writer; until then both fail and leave the
// document and the stream untouched.
bool KOSXMLDocumentImpl::Load(KOSIO*) { return false; }

bool KOSXMLDocumentImpl::Save(KOSIO*) { return false; }

KOSXMLElementImpl* KOSXMLDocumentImpl::DocumentElement() const
{
    for (KOSXMLNodeCoreImpl* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->Kind() == KOS_XML_ELEMENT_NODE) return static_cast<KOSXMLElementImpl*>(child);
    return nullptr;
}

bool KOSXMLDocumentImpl::GetDocumentElement(KOSXMLElement** out)
{
    KOSXMLElementImpl* element = DocumentElement();
    if (element != nullptr) element->AddRef();
    *out = element;
    return element != nullptr;
}
