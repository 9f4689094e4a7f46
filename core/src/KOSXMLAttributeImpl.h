// KOSXMLAttributeImpl: an attribute node (kind 2): a name and a value, no children. It is linked
// into its element's child list like any other child.
#pragma once

#include <string>

#include "KOSXMLNodeBase.h"

class KOSXMLAttributeImpl final : public KOSXMLNodeBase<KOSXMLAttribute> {
public:
    // Null when it cannot be allocated.
    static KOSXMLAttributeImpl* Create(std::u16string_view name, std::u16string_view value);

    bool QueryInterface(const GUID* id, void** out) override;
    const GUID* GetTypeId() override { return &IID_KOSXMLAttribute; }

    bool GetName(KOSString** out) override { return HandOutText(m_name, out); }
    bool GetValue(KOSString** out) override { return HandOutText(m_value, out); }
    bool SetValue(const char16_t* value) override;

    const std::u16string& Name() const { return m_name; }
    const std::u16string& Value() const { return m_value; }

private:
    KOSXMLAttributeImpl(std::u16string_view name, std::u16string_view value)
        : KOSXMLNodeBase(KOS_XML_ATTRIBUTE_NODE), m_name(name), m_value(value)
    {
    }
    ~KOSXMLAttributeImpl() override = default;

    std::u16string m_name;
    std::u16string m_value;
};
