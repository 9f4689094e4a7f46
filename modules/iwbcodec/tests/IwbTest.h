// Shared fixture of the IWB model tests: the SDK connected to the core's object and XML factories,
// a factory of the model, and readers of the XML the model writes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KOSIWBObjectFactory.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"

using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;

inline std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t ch : text) out += ch < 128 ? static_cast<char>(ch) : '?';
    return out;
}

class IwbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        factory.Attach(new KOSIWBObjectFactory);
    }
    void TearDown() override
    {
        factory.Release();
        KDKXMLFactory.Release();
        KDKObjectFactory.Release();
    }

    KDKPtr<KOSXMLElement> Element(const char16_t* name = u"target")
    {
        KDKPtr<KOSXMLElement> e;
        EXPECT_TRUE(KDKXMLFactory->CreateElement(name, &e));
        return e;
    }
    // Writes `object` into a new element and answers the element.
    KDKPtr<KOSXMLElement> Written(KOSIWBSerializable* object, bool expect = true)
    {
        KDKPtr<KOSXMLElement> e = Element();
        EXPECT_EQ(object->Serialize(e.Get()), expect);
        return e;
    }

    static std::vector<KDKPtr<KOSXMLNode>> Nodes(KOSXMLNode* node, bool attributes)
    {
        std::vector<KDKPtr<KOSXMLNode>> out;
        KDKPtr<KOSList> list;
        if (attributes ? !node->GetAttributeNodes(&list, true) : !node->GetChildNodes(&list, true)) return out;
        KDKPtr<KOSEnumeration> e;
        list->GetEnumeration(&e);
        while (e->HasMoreElements()) {
            KOSInterface* item = nullptr;
            e->GetNextElement(&item);
            out.emplace_back(static_cast<KOSXMLNode*>(item));
        }
        return out;
    }
    static Attributes Attrs(KOSXMLElement* element)
    {
        Attributes out;
        for (auto& node : Nodes(element, true)) {
            auto* a = static_cast<KOSXMLAttribute*>(node.Get());
            KDKPtr<KOSString> name, value;
            a->GetName(&name);
            a->GetValue(&value);
            out.emplace_back(name->GetBuffer(), value->GetBuffer());
        }
        return out;
    }
    static std::u16string Attr(KOSXMLElement* element, const char16_t* name)
    {
        KDKPtr<KOSString> value;
        if (!element->GetAttribute(name, &value) || !value.IsValid()) return u"<none>";
        return value->GetBuffer();
    }
    static bool HasAttr(KOSXMLElement* element, const char16_t* name) { return Attr(element, name) != u"<none>"; }
    // The element children, in order.
    static std::vector<KDKPtr<KOSXMLElement>> Children(KOSXMLElement* element)
    {
        std::vector<KDKPtr<KOSXMLElement>> out;
        for (auto& node : Nodes(element, false))
            if (node->GetNodeType() == KOS_XML_ELEMENT_NODE) out.emplace_back(static_cast<KOSXMLElement*>(node.Get()));
        return out;
    }
    static std::u16string Tag(KOSXMLElement* element)
    {
        KDKPtr<KOSString> name;
        element->GetTagName(&name);
        return name->GetBuffer();
    }
    // The text of the CDATA sections below `element` (its own children only).
    static std::u16string CharacterData(KOSXMLElement* element)
    {
        std::u16string out;
        for (auto& node : Nodes(element, false)) {
            const uint32_t type = node->GetNodeType();
            if (type != KOS_XML_TEXT_NODE && type != KOS_XML_CDATA_SECTION_NODE) continue;
            KDKPtr<KOSString> text;
            static_cast<KOSXMLCharacterData*>(node.Get())->GetData(&text);
            out += text->GetBuffer();
        }
        return out;
    }
    KDKPtr<KOSString> String(const char16_t* text)
    {
        KDKPtr<KOSString> s;
        KDKObjectFactory->CreateString(text, &s);
        return s;
    }

    KDKPtr<KOSIWBObjectFactory> factory;
};
