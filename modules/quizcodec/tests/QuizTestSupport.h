// What the quiz codec's tests share: the core's strings, containers, streams and XML made in the
// test program, and the texts and pictures of an item list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOMQuestionText.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KGSGraphicsFactoryImpl.h"
#include "KOSRefCounted.h"
#include "KOSXMLFactoryImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"

class QuizCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKSystem.Attach(KOSSystemImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl());
        KOMResolveEventTypes();
        objects.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = objects.Get();
    }
    void TearDown() override
    {
        KOMModuleFactory = nullptr;
        objects.Release();
        KDKGraphicsFactory.Release();
        KDKGeometryFactory.Release();
        KDKThreadFactory.Release();
        KDKEventFactory.Release();
        KDKXMLFactory.Release();
        KDKSystem.Release();
        KDKIOFactory.Release();
        KDKObjectFactory.Release();
    }

    // The document object factory, for objects that carry metadata.
    static inline KDKPtr<KOMObjectFactoryImpl> objects;
};

// The module's strings.
class QuizStrings final : public KOSRefCounted<KOSStringTable> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSStringTable, IID_KOSInterface);
    }
    bool GetKind(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    const char16_t* GetString(const char16_t* name) override
    {
        const std::u16string n(name);
        if (n == u"STR_SEE_IMAGE_NUM_FORMAT") return u"(see picture %d)";
        if (n == u"STR_IMAGE_NUM_FORMAT") return u"Picture %d";
        return nullptr;
    }
};

inline ::testing::Environment* const kQuizCoreEnvironment = ::testing::AddGlobalTestEnvironment(new QuizCoreEnvironment);

inline KOMQuizTextTables QuizTables()
{
    KOMQuizTextTables tables;
    BuildEntityTable(tables.entities);
    BuildSymbolTable(tables.symbols);
    return tables;
}

inline KDKPtr<KGSImage> QuizPicture(uint32_t w, uint32_t h)
{
    KDKPtr<KGSImage> image;
    image.Attach(new KGSBitmapImageImpl(w, h));
    return image;
}

// The items of a list: a text run as its text, a picture as "[picture N]" with its index in
// `pictures` (or "[picture ?]").
inline std::vector<std::u16string> ItemTexts(KOSList* items, const std::vector<KGSImage*>& pictures = {})
{
    std::vector<std::u16string> texts;
    KDKPtr<KOSEnumeration> e;
    if (items == nullptr || !items->GetEnumeration(&e)) return texts;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        KDKPtr<KOSString> s;
        if (item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&s))) {
            texts.emplace_back(s->GetBuffer());
            continue;
        }
        std::u16string name = u"[picture ?]";
        for (size_t i = 0; i < pictures.size(); ++i)
            if (static_cast<KOSInterface*>(pictures[i]) == item) name = u"[picture " + std::u16string(1, u'0' + i) + u"]";
        texts.push_back(name);
    }
    return texts;
}
