// A choice pool of text or picture items for the review step, made by the activity data service over a
// knowledge base of one attribute's facts and a repository that opens and holds nothing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KICItemImpl.h"
#include "KICLessonCommon.h"
#include "kic/KICActivityDataService.h"
#include "kic/KICRepository.h"
#include "kdk/KDKObject.h"
#include "kic/KICContentModel.h"

// A knowledge base of one attribute's facts.
class Facts final : public KICRefCounted<KICKnowledgeBase> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICKnowledgeBase); }
    bool GetSubjects(const char16_t*, int32_t, int32_t, KOSList** out, uint32_t) override
    {
        if (ages.empty()) return false;
        *out = KICNewList();
        for (const auto& [subject, list] : ages) {
            KDKPtr<KOSString> key;
            if (KICNewString(subject.c_str(), &key)) (*out)->AddTail(key.Get());
        }
        return true;
    }
    bool GetAges(const char16_t* subject, KOSArray** out) override
    {
        const auto found = ages.find(subject != nullptr ? subject : u"");
        if (found == ages.end() || !KDKObjectFactory->CreateArray(out)) return false;
        for (int32_t age : found->second) {
            KDKPtr<KDKObject<int32_t>> number;
            number.Attach(new KDKObject<int32_t>(age));
            (*out)->Add(number.Get());
        }
        return true;
    }
    uint32_t GetAttributes(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, KOSList** out, uint32_t) override
    {
        *out = KICNewList();
        for (const auto& a : attributes) (*out)->AddTail(a.Get());
        return 0;
    }
    bool GetAttributeValues(const char16_t*, const char16_t*, int32_t, int32_t, KICItem*, KOSList**, uint32_t) override
    {
        return false;
    }
    bool GetFacts(const char16_t*, KICItem*, KICItem* attribute, KICItem*, const char16_t*, int32_t, int32_t,
                  KOSList** out, uint32_t) override
    {
        *out = KICNewList();
        for (const auto& fact : facts) {
            KDKPtr<KICItem> of;
            if (attribute != nullptr && fact->GetAttribute(&of) && of->GetId() == attribute->GetId())
                (*out)->AddTail(fact.Get());
        }
        return true;
    }
    bool GetEntities(const char16_t*, KICItem*, KICItem*, const char16_t*, int32_t, int32_t, KOSList**, uint32_t) override
    {
        return false;
    }
    bool GetRepository(KICRepository**) override { return false; }
    std::vector<KDKPtr<KICFact>> facts;
    std::vector<KDKPtr<KICItem>> attributes;
    // Subjects by key with the ages their content covers.
    std::map<std::u16string, std::vector<int32_t>> ages;
};

// A repository that opens and holds nothing.
class EmptyRepository final : public KICRefCounted<KICRepository> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICRepository); }
    uint32_t Open(uint32_t, uint32_t) override { return 0; }
    uint32_t Close() override { return 0; }
    bool IsOpen() override { return true; }
    bool GetName(KOSString** out) override { return KICNewString(u"empty", out); }
    uint32_t GetType() override { return 0; }
    bool GetAssetBase(KICAssetBase**) override { return false; }
    bool GetKnowledgeBase(KICKnowledgeBase**) override { return false; }
    bool Import(const char16_t*, KIC_IMPORT_PROGRESS_PROC) override { return false; }
    uint32_t Export(uint32_t, uint32_t, uint32_t) override { return 0; }
};

// The first (and only) repository the wizard's manager finds: its knowledge base is `facts`.
class OneRepository final : public KICRefCounted<KICRepositoryManager> {
public:
    class Repository final : public KICRefCounted<KICRepository> {
    public:
        explicit Repository(KICKnowledgeBase* facts) : m_facts(facts) {}
        bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICRepository); }
        uint32_t Open(uint32_t, uint32_t) override { return 0; }
        uint32_t Close() override { return 0; }
        bool IsOpen() override { return true; }
        bool GetName(KOSString** out) override { return KICNewString(u"one", out); }
        uint32_t GetType() override { return 0; }
        bool GetAssetBase(KICAssetBase** out) override;
        bool GetKnowledgeBase(KICKnowledgeBase** out) override
        {
            *out = m_facts.Get();
            (*out)->AddRef();
            return true;
        }
        bool Import(const char16_t*, KIC_IMPORT_PROGRESS_PROC) override { return false; }
        uint32_t Export(uint32_t, uint32_t, uint32_t) override { return 0; }

    private:
        KDKPtr<KICKnowledgeBase> m_facts;
    };
    explicit OneRepository(KICKnowledgeBase* facts) { repository.Attach(new Repository(facts)); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KICRepositoryManager);
    }
    bool AddRepositoryFactory(KOSInterface*) override { return false; }
    bool RemoveRepositoryFactory(KOSInterface*) override { return false; }
    bool GetRepositoryFactories(KOSList**, uint32_t) override { return false; }
    bool AddRepository(KOSInterface*) override { return false; }
    bool RemoveRepository(KOSInterface*) override { return false; }
    bool GetRepositories(KOSList** out, uint32_t) override
    {
        *out = KICNewList();
        (*out)->AddTail(static_cast<KICRepository*>(repository.Get()));
        return true;
    }
    KDKPtr<Repository> repository;
};

class NoPictures final : public KICRefCounted<KICAssetBase> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICAssetBase); }
    bool GetRepository(KICRepository** out) override
    {
        *out = new EmptyRepository();
        return true;
    }
    bool GetAssetObject(KICAssetData*, KOMObject**) override { return false; }
    bool GetAssets(const char16_t*, uint32_t, uint32_t, const char16_t*, KOSList**, uint32_t) override { return false; }
};

// Pictures by entity tag ("[KEY]"): each tag in `objects` has one picture asset whose page
// object is made by `objects` (empty: the asset gives no object).
class PictureAssets final : public KICRefCounted<KICAssetBase> {
public:
    using Maker = std::function<KDKPtr<KOMObject>()>;
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICAssetBase); }
    bool GetRepository(KICRepository** out) override
    {
        *out = new EmptyRepository();
        return true;
    }
    bool GetAssetObject(KICAssetData* asset, KOMObject** out) override
    {
        *out = nullptr;
        KDKPtr<KOSString> tag;
        if (asset == nullptr || !asset->GetSignature(&tag) || !tag.IsValid()) return false;
        const auto found = objects.find(tag->GetBuffer());
        if (found == objects.end() || found->second == nullptr) return false;
        KDKPtr<KOMObject> object = found->second();
        *out = object.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool GetAssets(const char16_t* tag, uint32_t, uint32_t, const char16_t*, KOSList** out, uint32_t) override
    {
        if (objects.find(tag) == objects.end()) return false;
        KDKPtr<KICAssetData> asset;
        asset.Attach(new KICAssetDataImpl(++nextId, 0x10100, u"", nullptr));
        asset->SetSignature(tag);
        *out = KICNewList();
        (*out)->AddTail(asset.Get());
        return true;
    }
    std::map<std::u16string, Maker> objects;
    int32_t nextId = 100;
};

// A pool of `count` entities, entity i of values[i % values.size()] of `attribute`; false when
// the service gives none.
inline bool MakeTextPool(KICItem* attribute, const std::vector<KDKPtr<KICItem>>& values,
                         const std::vector<KDKPtr<KICItem>>& entities, KDKPtr<KICActivityDataService>& service,
                         KDKPtr<KOSList>& pool, KICAssetBase* pictures = nullptr, int32_t mode = KIC_ACTIVITY_MODE_TEXT)
{
    KDKPtr<Facts> facts;
    facts.Attach(new Facts());
    facts->attributes = {KDKPtr<KICItem>(attribute)};
    for (size_t i = 0; i < entities.size(); ++i) {
        KDKPtr<KICFact> fact;
        fact.Attach(new KICFactImpl(0, entities[i].Get(), attribute, values[i % values.size()].Get(), u"S", 5, 17,
                                    false, nullptr));
        facts->facts.push_back(fact);
    }
    KDKPtr<KICAssetBase> assets = pictures;
    if (!assets.IsValid()) assets.Attach(new NoPictures());
    service.Attach(new KICActivityDataService(u"en_us", facts.Get(), assets.Get()));
    service->SetSelectedSubject(u"S");
    if (!service->SetSelectedAgeRange(5, 7)) return false;
    service->SetPoolSizes(static_cast<uint32_t>(entities.size()), 0);
    KDKPtr<KICAttrValues> selected;
    selected.Attach(new KICAttrValues(attribute));
    for (const auto& v : values) selected->AddValue(v.Get());
    KDKPtr<KOSList> topics;
    topics.Attach(KICNewList());
    topics->AddTail(selected.Get());
    if (!service->SetTopicParameters(1, static_cast<int32_t>(values.size()), KIC_INTERSECT_NONE) ||
        !service->SetSelectedTopics(topics.Get()))
        return false;
    service->LoadActivityData();
    return service->FillChoicePool(mode, &pool) && pool.IsValid();
}

inline bool OneRepository::Repository::GetAssetBase(KICAssetBase** out)
{
    *out = new NoPictures();
    return true;
}
