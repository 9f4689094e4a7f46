// The helper tests run on the editor's test core (EditorTest.h) with the module's own resource
// package connected, and build their documents through the object model's factory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditorTest.h"
#include "KOMHelperSupport.h"
#include "kom/KOMObjectFactory.h"

class HelperTest : public EditorTest {
public:
    static std::vector<KOSInterface*> Items(KOSCollection* collection)
    {
        std::vector<KOSInterface*> out;
        KDKPtr<KOSEnumeration> e;
        if (collection == nullptr || !collection->GetEnumeration(&e)) return out;
        while (e->HasMoreElements()) {
            KOSInterface* item = nullptr; // borrowed
            if (!e->GetNextElement(&item)) break;
            out.push_back(item);
        }
        return out;
    }

protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(KDKConnectCore(editorCore.root, u"canvasedit.krf"));
        factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
        ASSERT_TRUE(factory.IsValid());
    }
    void TearDown() override
    {
        factory.Release();
        EditorTest::TearDown();
    }

    KDKPtr<KOMPageObject> NewPage(float width = 1024, float height = 768)
    {
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(factory->CreateLayer(nullptr, &layer));
        KDKPtr<KOSList> layers;
        KDKObjectFactory->CreateList(&layers);
        layers->AddTail(layer.Get());
        KDKPtr<KOMPageObject> page;
        EXPECT_TRUE(factory->CreatePage(width, height, 0xFFFFFFFF, layers.Get(), &page));
        page->SetCurrentLayerAt(0);
        return page;
    }
    // A document of `count` new pages, the first current; `names` name the pages that have one.
    KDKPtr<KOMDocumentObject> NewDocument(uint32_t count, const std::vector<std::u16string>& names = {})
    {
        KDKPtr<KOMDocumentObject> document;
        EXPECT_TRUE(factory->CreateDocument(nullptr, &document));
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMPageObject> page = NewPage();
            if (i < names.size() && !names[i].empty()) SetText(page.Get(), u"NAME", names[i]);
            document->AddPage(page.Get());
        }
        if (count > 0) document->SetCurrentPageAt(0);
        return document;
    }
    KDKPtr<KOMObject> NewRectangle(float x1 = 10, float y1 = 10, float x2 = 60, float y2 = 40)
    {
        KDKPtr<KOMObject> object;
        EXPECT_TRUE(factory->CreateRectangle(x1, y1, x2, y2, 1, 0xFF000000, 0, 0xFFFFFFFF, 0, &object));
        return object;
    }
    KDKPtr<KOMLayerObject> CurrentLayer(KOMPageObject* page)
    {
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(page->GetCurrentLayer(&layer));
        return layer;
    }
    KDKPtr<KOMPageObject> PageAt(KOMDocumentObject* document, uint32_t index)
    {
        KDKPtr<KOMObject> child;
        EXPECT_TRUE(document->GetChild(index, &child));
        return KOMQuery<KOMPageObject>(child.Get(), IID_KOMPageObject);
    }
    static void SetText(KOMObject* object, const char16_t* name, const std::u16string& text)
    {
        KDKPtr<KOSString> value;
        ASSERT_TRUE(KOMMakeString(text, &value));
        object->SetMetaData(name, value.Get(), 0);
    }
    static std::u16string Text(KOMObject* object, const char16_t* name)
    {
        std::u16string text;
        KOMGetMetaDataText(object, name, text);
        return text;
    }
    static void SetFlag(KOMObject* object, const char16_t* name, uint8_t value)
    {
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKObjectFactory->CreateData(&value, 1, false, &data));
        object->SetMetaData(name, data.Get(), 0);
    }
    static KDKPtr<KOSList> ListOf(std::initializer_list<KOSInterface*> items)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (KOSInterface* item : items) list->AddTail(item);
        return list;
    }
    KDKPtr<KOMObjectFactory> factory;
};

inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
