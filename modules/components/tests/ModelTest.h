// The component model against the core's object, XML, IO and system services, attached in-process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCMComponentImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKXML.h"

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KDKSystem.Attach(KOSSystemImpl::Create());
    }
    void TearDown() override
    {
        KDKSystem.Release();
        KDKXMLFactory.Release();
        KDKIOFactory.Release();
        KDKThreadFactory.Release();
        KDKEventFactory.Release();
        KDKObjectFactory.Release();
    }

    // A component read from a SOFTPKG text; null when it is none.
    static KDKPtr<KCMComponentImpl> Component(const std::u16string& xml, KOSList* known = nullptr,
                                              uint32_t defaultState = KCM_STATE_AVAILABLE)
    {
        KDKPtr<KOSXMLDocument> document;
        KDKPtr<KOSXMLElement> root;
        KDKPtr<KCMComponentImpl> component;
        if (KDKXMLFromString(xml.c_str(), &document) && document->GetDocumentElement(&root))
            component.Attach(KCMComponentImpl::FromElement(root.Get(), {}, known, defaultState));
        return component;
    }
    static std::u16string Package(const char16_t* name, const char16_t* version, const std::u16string& body = {})
    {
        return std::u16string(u"<SOFTPKG NAME=\"") + name + u"\" VERSION=\"" + version + u"\">" + body + u"</SOFTPKG>";
    }
    static KDKPtr<KOSList> List(std::initializer_list<KCMComponent*> components)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (KCMComponent* c : components) list->AddTail(c);
        return list;
    }
    template <class T>
    static std::vector<KDKPtr<T>> Items(KOSList* list, const GUID& id)
    {
        std::vector<KDKPtr<T>> out;
        KDKPtr<KOSEnumeration> items;
        if (list == nullptr || !list->GetEnumeration(&items)) return out;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            KDKPtr<T> typed;
            if (items->GetNextElement(&item) && item != nullptr &&
                item->QueryInterface(&id, reinterpret_cast<void**>(&typed)))
                out.push_back(typed);
        }
        return out;
    }
    static std::vector<std::u16string> Strings(KOSList* list)
    {
        std::vector<std::u16string> out;
        for (const auto& text : Items<KOSString>(list, IID_KOSString)) out.emplace_back(text->GetBuffer());
        return out;
    }
    static std::u16string Text(KOSString* text) { return text != nullptr ? text->GetBuffer() : u"(null)"; }
};
