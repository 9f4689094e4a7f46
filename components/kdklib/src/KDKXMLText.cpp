#include "kdk/KDKXMLText.h"

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"

void KDKXMLSetText(KOSXMLElement* element, const char16_t* text)
{
    if (element == nullptr) return;
    if (text == nullptr) text = u"";
    KDKPtr<KOSXMLNode> child;
    element->GetFirstChild(&child);
    while (child.IsValid()) {
        KDKPtr<KOSXMLCharacterData> data;
        if (child->GetNodeType() == KOS_XML_CDATA_SECTION_NODE &&
            child->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) && data.IsValid()) {
            data->SetData(text);
            return;
        }
        KDKPtr<KOSXMLNode> next;
        child->GetNextSibling(&next);
        child = next;
    }
    KDKPtr<KOSXMLCharacterData> section;
    if (KDKXMLFactory.IsValid() && KDKXMLFactory->CreateCDATASection(text, &section) && section.IsValid())
        element->AppendChild(section.Get());
}
