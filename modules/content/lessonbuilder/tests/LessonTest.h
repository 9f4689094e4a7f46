// What the activity model's tests share: content items made directly, a knowledge base that
// answers from a table of facts, an asset base that answers from a table of tagged pictures (and
// counts its queries), and the log of the test core.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ContentTestCore.h"
#include "KICItemImpl.h"
#include "KICLessonCommon.h"
#include "kic/KICActivityDataService.h"
#include "kic/KICRandom.h"
#include "kpl/text.h"

inline std::string U8(const std::u16string& text) { return kpl::ToUtf8(text); }
inline std::string U8(KOSString* text) { return text != nullptr ? kpl::ToUtf8(text->GetBuffer()) : "(null)"; }

// An entity, attribute or value named `key` (plural: key + "S").
inline KDKPtr<KICItem> MakeItem(int32_t id, KIC_ITEM_TYPE type, const std::string& key)
{
    KDKPtr<KICItem> item;
    item.Attach(new KICItemImpl(id, type, nullptr));
    item->SetName(KIC_NAME_KEY, kpl::FromUtf8(key).c_str());
    item->SetPluralName(KIC_NAME_KEY, kpl::FromUtf8(key + "S").c_str());
    return item;
}

inline KDKPtr<KOSList> MakeList(const std::vector<KOSInterface*>& elements)
{
    KDKPtr<KOSList> list;
    list.Attach(KICNewList());
    for (KOSInterface* e : elements) list->AddTail(e);
    return list;
}

// The "KEY" names of a list of items, joined by commas.
inline std::string Keys(KOSList* list)
{
    std::string out;
    for (KICItem* item : KICElements<KICItem>(list)) out += (out.empty() ? "" : ",") + U8(KICKeyName(item));
    return out;
}

class FakeRepository final : public KICRefCounted<KICRepository> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICRepository); }
    uint32_t Open(uint32_t, uint32_t) override { return openResult; }
    uint32_t Close() override { return 0; }
    bool IsOpen() override { return false; }
    bool GetName(KOSString** out) override { return KICNewString(u"fake", out); }
    uint32_t GetType() override { return 0; }
    bool GetAssetBase(KICAssetBase**) override { return false; }
    bool GetKnowledgeBase(KICKnowledgeBase**) override { return false; }
    bool Import(const char16_t*, KIC_IMPORT_PROGRESS_PROC) override { return false; }
    uint32_t Export(uint32_t, uint32_t, uint32_t) override { return 0; }
    uint32_t openResult = 0;
};

// Pictures by tag ("[DOG]"), in the order given.
class FakeAssetBase final : public KICRefCounted<KICAssetBase> {
public:
    FakeAssetBase() { repository.Attach(new FakeRepository()); }
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICAssetBase); }
    bool GetRepository(KICRepository** out) override
    {
        *out = repository.Get();
        repository->AddRef();
        return true;
    }
    bool GetAssetObject(KICAssetData*, KOMObject** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetAssets(const char16_t* tag, uint32_t type, uint32_t, const char16_t*, KOSList** out, uint32_t) override
    {
        ++queries;
        lastType = type;
        std::vector<KOSInterface*> found;
        for (auto& a : pictures[U8(tag)]) found.push_back(a.Get());
        KDKPtr<KOSList> list = MakeList(found);
        *out = list.Get();
        list->AddRef();
        return true;
    }
    // Adds `count` pictures for the entity `key`, signatures "<key>-<n>".
    void AddPictures(const std::string& key, int count)
    {
        for (int i = 0; i < count; ++i) {
            KDKPtr<KICAssetData> asset;
            asset.Attach(new KICAssetDataImpl(++nextId, 0x10100, u"", nullptr));
            asset->SetSignature(kpl::FromUtf8(key + "-" + std::to_string(i)).c_str());
            pictures["[" + key + "]"].push_back(asset);
        }
    }
    std::map<std::string, std::vector<KDKPtr<KICAssetData>>> pictures;
    KDKPtr<FakeRepository> repository;
    int queries = 0;
    int32_t nextId = 100;
    uint32_t lastType = 0;
};

// Facts (entity, attribute, value, negated) answered by attribute, and preset answers for the
// attribute and value queries.
class FakeKnowledgeBase final : public KICRefCounted<KICKnowledgeBase> {
public:
    struct Fact {
        KDKPtr<KICItem> entity, attribute, value;
        bool negate;
    };
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICKnowledgeBase); }
    bool GetSubjects(const char16_t*, int32_t, int32_t, KOSList**, uint32_t) override { return false; }
    bool GetAges(const char16_t*, KOSArray**) override { return false; }
    uint32_t GetAttributes(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, KOSList** out, uint32_t) override
    {
        std::vector<KOSInterface*> items;
        for (auto& a : attributes) items.push_back(a.Get());
        KDKPtr<KOSList> list = MakeList(items);
        *out = list.Get();
        list->AddRef();
        return attributesCode;
    }
    bool GetAttributeValues(const char16_t*, const char16_t*, int32_t, int32_t, KICItem* attribute, KOSList** out,
                            uint32_t) override
    {
        std::vector<KOSInterface*> items;
        for (Fact& f : facts)
            if (f.attribute.Get() == attribute && std::find(items.begin(), items.end(), f.value.Get()) == items.end())
                items.push_back(f.value.Get());
        KDKPtr<KOSList> list = MakeList(items);
        *out = list.Get();
        list->AddRef();
        return true;
    }
    bool GetFacts(const char16_t*, KICItem*, KICItem* attribute, KICItem*, const char16_t*, int32_t minimum,
                  int32_t maximum, KOSList** out, uint32_t) override
    {
        ++factQueries;
        factAges = {minimum, maximum};
        if (failFacts) return false;
        std::vector<KDKPtr<KICFact>> made;
        std::vector<KOSInterface*> items;
        for (Fact& f : facts) {
            if (f.attribute->GetId() != attribute->GetId()) continue;
            KDKPtr<KICFact> fact;
            fact.Attach(new KICFactImpl(0, f.entity.Get(), f.attribute.Get(), f.value.Get(), u"S", 5, 17, f.negate,
                                        nullptr));
            made.push_back(fact);
            items.push_back(fact.Get());
        }
        KDKPtr<KOSList> list = MakeList(items);
        *out = list.Get();
        list->AddRef();
        return true;
    }
    bool GetEntities(const char16_t*, KICItem*, KICItem*, const char16_t*, int32_t, int32_t, KOSList**,
                     uint32_t) override
    {
        return false;
    }
    bool GetRepository(KICRepository**) override { return false; }

    void Add(KICItem* entity, KICItem* attribute, KICItem* value, bool negate = false)
    {
        facts.push_back({entity, attribute, value, negate});
    }
    std::vector<Fact> facts;
    std::vector<KDKPtr<KICItem>> attributes;
    uint32_t attributesCode = 0;
    bool failFacts = false;
    int factQueries = 0;
    std::pair<int32_t, int32_t> factAges;
};

// Items by name: entities from 1, attributes from 1000, values from 2000 (ids of the three kinds
// may coincide in the engine; here they differ to catch a mix-up).
class LessonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ContentTestCore::Get().log->entries.clear();
        knowledge.Attach(new FakeKnowledgeBase());
        assets.Attach(new FakeAssetBase());
        KICRandom::Shared().SetClock([]() -> uint32_t { return 12345; });
    }
    void TearDown() override { KICRandom::Shared().SetClock(nullptr); }

    KICItem* E(const std::string& key) { return Make(entities, KIC_ITEM_TYPE_ENTITY, key, 1); }
    KICItem* A(const std::string& key) { return Make(attributes, KIC_ITEM_TYPE_ATTRIBUTE, key, 1000); }
    KICItem* V(const std::string& key) { return Make(values, KIC_ITEM_TYPE_VALUE, key, 2000); }

    static std::string Logged() { return ContentTestCore::Get().LogText(); }
    static bool LoggedHas(const std::string& text) { return Logged().find(text) != std::string::npos; }
    static void ClearLog() { ContentTestCore::Get().log->entries.clear(); }

    KDKPtr<FakeKnowledgeBase> knowledge;
    KDKPtr<FakeAssetBase> assets;

private:
    KICItem* Make(std::map<std::string, KDKPtr<KICItem>>& made, KIC_ITEM_TYPE type, const std::string& key, int32_t base)
    {
        auto& slot = made[key];
        if (!slot.IsValid()) slot = MakeItem(base + static_cast<int32_t>(made.size()), type, key);
        return slot.Get();
    }
    std::map<std::string, KDKPtr<KICItem>> entities, attributes, values;
};
