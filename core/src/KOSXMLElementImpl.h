// KOSXMLElementImpl: an element node (kind 1): a tag name and any children but a document.
#pragma once

#include <string>

#include "KOSXMLNodeBase.h"

class KOSXMLAttributeImpl;

class KOSXMLElementImpl final : public KOSXMLNodeBase<KOSXMLElement> {
public:
    // Null when it cannot be allocated.
    static KOSXMLElementImpl* Create(std::u16string_view tagName);

    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSXMLElement; }

    bool GetTagName(KOSString** out) override { return HandOutText(m_tagName, out); }
    bool GetAttribute(const char16_t* name, KOSString** out) override;
    bool GetAttributeNode(const char16_t* name, KOSXMLAttribute** out) override;
    bool SetAttribute(const char16_t* name, const char16_t* value) override;
    bool SetAttributeNode(KOSXMLAttribute* attribute) override { return AppendChild(attribute); }
    bool RemoveAttribute(const char16_t* name) override;
    bool RemoveAttributeNode(KOSXMLAttribute* attribute) override;

    const std::u16string& TagName() const { return m_tagName; }
    // The last attribute child named `name`; borrowed, null when none.
    KOSXMLAttributeImpl* FindAttribute(std::u16string_view name) const;

private:
    explicit KOSXMLElementImpl(std::u16string_view tagName)
        : KOSXMLNodeBase(KOS_XML_ELEMENT_NODE), m_tagName(tagName)
    {
    }
    ~KOSXMLElementImpl() override = default;

    std::u16string m_tagName;
};
