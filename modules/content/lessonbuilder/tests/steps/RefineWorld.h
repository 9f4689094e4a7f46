// What the refine tests share: the real wizard manager over a knowledge base of one attribute
// (COLOR) whose values are the categories, entities named "Item NN" with a colour each (optionally
// with a picture), one topic chosen on a template, the buckets loaded; and a stand-in owner for the
// panels and grids that answers from that manager.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "ActivityPool.h"
#include "KICRefineHost.h"
#include "StepTest.h"
#include "kic/KICActivityWizardMgr.h"

// Pictures for every entity: a solid thumbnail of `colour`.
class SolidPictures final : public KICRefCounted<KICAssetBase> {
public:
    explicit SolidPictures(uint32_t colour) : m_colour(colour) {}
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICAssetBase); }
    bool GetRepository(KICRepository** out) override
    {
        *out = new EmptyRepository();
        return true;
    }
    bool GetAssetObject(KICAssetData*, KOMObject**) override { return false; }
    bool GetAssets(const char16_t*, uint32_t, uint32_t, const char16_t*, KOSList** out, uint32_t) override
    {
        KDKPtr<KICAssetData> asset;
        asset.Attach(new KICAssetDataImpl(++m_next, 0x10100, u"", nullptr));
        asset->SetThumbnail(SolidImage(m_colour, 60).Get());
        *out = KICNewList();
        (*out)->AddTail(asset.Get());
        return true;
    }

private:
    uint32_t m_colour;
    int32_t m_next = 500;
};

// A repository manager whose one repository holds the facts and the pictures.
class WorldRepositories final : public KICRefCounted<KICRepositoryManager> {
public:
    class Repository final : public KICRefCounted<KICRepository> {
    public:
        Repository(KICKnowledgeBase* facts, KICAssetBase* assets) : m_facts(facts), m_assets(assets) {}
        bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICRepository); }
        uint32_t Open(uint32_t, uint32_t) override { return 0; }
        uint32_t Close() override { return 0; }
        bool IsOpen() override { return true; }
        bool GetName(KOSString** out) override { return KICNewString(u"world", out); }
        uint32_t GetType() override { return 0; }
        bool GetAssetBase(KICAssetBase** out) override
        {
            *out = m_assets.Get();
            (*out)->AddRef();
            return true;
        }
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
        KDKPtr<KICAssetBase> m_assets;
    };
    WorldRepositories(KICKnowledgeBase* facts, KICAssetBase* assets) { repository.Attach(new Repository(facts, assets)); }
    bool QueryInterface(const GUID* id, void** out) override { return KICAnswerQuery(this, id, out, IID_KICRepositoryManager); }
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

// The window the manager reports to: the pane and the Next button's state.
struct WorldHost final : KICActivityWizardHost {
    void EnableNext() override { next = 1; }
    void DisableNext() override { next = 0; }
    KWSModalDialogWindow* GetWizardDialog() override { return nullptr; }
    KWSWindow* GetWizardPane() override { return pane; }
    KWSWindow* pane = nullptr;
    int next = -1;
};

struct RefineWorld {
    // `counts[c]` entities of category c (named by `names[c]`; "" makes the distractors' bucket
    // impossible, so names are never empty); pool `poolSize` with `distractors`.
    void Build(KWSWindow* pane, const std::vector<std::u16string>& names, const std::vector<int>& counts,
               uint32_t poolSize, uint32_t distractors = 0, KICAssetBase* pictures = nullptr,
               const std::string& folder = ::testing::TempDir())
    {
        host.pane = pane;
        colour = Item(KIC_ITEM_TYPE_ATTRIBUTE, u"COLOR", u"Colour");
        facts.Attach(new Facts());
        facts->attributes = {colour};
        facts->ages[u"S"] = {5, 6, 7};
        int n = 0;
        for (size_t c = 0; c < names.size(); ++c) {
            values.push_back(Item(KIC_ITEM_TYPE_VALUE, u"V" + Number(static_cast<int>(c)), names[c]));
            for (int i = 0; i < counts[c]; ++i, ++n) {
                KDKPtr<KICItem> entity = Item(KIC_ITEM_TYPE_ENTITY, u"E" + Number(n), u"Item " + Number(n));
                KDKPtr<KICFact> fact;
                fact.Attach(new KICFactImpl(0, entity.Get(), colour.Get(), values.back().Get(), u"S", 5, 17, false,
                                            nullptr));
                facts->facts.push_back(fact);
                entities.push_back(entity);
            }
        }
        KDKPtr<KICAssetBase> assets = pictures;
        if (!assets.IsValid()) assets.Attach(new NoPictures());
        repositories.Attach(new WorldRepositories(facts.Get(), assets.Get()));
        KICWizardRepositoryManager() = KDKPtr<KICRepositoryManager>(repositories.Get());
        manager.Attach(new KICActivityWizardMgr(&host));
        KICActivityDataService* service = manager->DataService();
        ASSERT_NE(service, nullptr);
        service->SetSelectedSubject(u"S");
        ASSERT_TRUE(service->SetSelectedAgeRange(5, 7));
        service->SetPoolSizes(poolSize, distractors);
        ASSERT_TRUE(service->SetTopicParameters(1, static_cast<int32_t>(values.size()), KIC_INTERSECT_NONE));
        std::string categories;
        for (size_t c = 0; c < values.size(); ++c) categories += "<CATEGORY/>";
        info = MakeTemplate(folder + "/refine.kwt", "<T><ID>refine</ID><TOPIC>" + categories + "</TOPIC></T>");
        ChooseCategories(values);
        KDKPtr<KICActivityData> activity;
        ASSERT_TRUE(manager->GetActivityData(&activity));
        info->AddRef();
        activity->SetTemplate(info.Get());
        ASSERT_TRUE(manager->LoadActivityData());
    }
    // Chooses `chosen` as the topic's categories (a changed topic for the next load).
    void ChooseCategories(const std::vector<KDKPtr<KICItem>>& chosen)
    {
        KIC_TOPIC_DATA topic = info->GetTopic(0);
        topic.ChosenAttribute = colour;
        for (uint32_t c = 0; c < topic.Categories.GetCount() && c < chosen.size(); ++c) {
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(c);
            category.ChosenValue = chosen[c];
            topic.Categories.SetAt(c, category);
        }
        info->SetTopic(0, topic);
    }
    void TearDown()
    {
        manager.Release();
        KICWizardRepositoryManager().Release();
        repositories.Release();
    }
    static std::u16string Number(int n)
    {
        return std::u16string(1, char16_t(u'0' + n / 10)) + std::u16string(1, char16_t(u'0' + n % 10));
    }
    KDKPtr<KICItem> Item(KIC_ITEM_TYPE type, const std::u16string& key, const std::u16string& name)
    {
        KDKPtr<KICItem> item;
        item.Attach(new KICItemImpl(++ids, type, nullptr));
        item->SetName(KIC_NAME_KEY, key.c_str());
        for (const char16_t* locale : {u"en_us", u"xx_xx"}) {
            item->SetName(locale, name.c_str());
            item->SetPluralName(locale, name.c_str());
        }
        return item;
    }
    // The manager's buckets in its order.
    std::vector<KDKPtr<KICActivityBucketDAO>> Buckets()
    {
        KDKPtr<KOSList> list;
        std::vector<KDKPtr<KICActivityBucketDAO>> out;
        if (manager->GetBuckets(&list))
            for (KICActivityBucketDAO* b : KICElements<KICActivityBucketDAO>(list.Get())) out.emplace_back(b);
        return out;
    }
    KDKPtr<KOSList> Pool(int32_t mode)
    {
        KDKPtr<KOSCollection> pool;
        KDKPtr<KOSList> list;
        list.Attach(KICNewList());
        if (manager->FillChoicePool(mode, &pool))
            for (KOSInterface* item : KICElements<KOSInterface>(pool.Get())) list->AddTail(item);
        return list;
    }

    WorldHost host;
    KDKPtr<Facts> facts;
    KDKPtr<WorldRepositories> repositories;
    KDKPtr<KICActivityWizardMgr> manager;
    KDKPtr<KICTemplateInfo> info;
    KDKPtr<KICItem> colour;
    std::vector<KDKPtr<KICItem>> values, entities;
    int32_t ids = 0;
};

// The owner of the grids and panels in tests: answers from a world and records what they ask.
class StandInOwner final : public KICRefineHost {
public:
    KWSWindow* GetStepWindow() override { return window; }
    int32_t GetMode() override { return mode; }
    void SetMode(int32_t m) override { mode = m; }
    uint32_t GetCurrentCategory() override { return category; }
    void SelectCategory(uint32_t index) override { category = index; }
    KOSList* GetChoicePool() override { return pool.Get(); }
    bool SetChoicePool(KOSList* list) override
    {
        pool = list;
        return true;
    }
    bool GetMarkImage(int32_t which, KGSImage** out) override
    {
        *out = nullptr;
        if (which != 1 && which != 2) return false;
        KDKPtr<KGSImage> mark = SolidImage(which == 1 ? 0xFF00C000 : 0xFFC00000, 16);
        *out = mark.Get();
        (*out)->AddRef();
        return true;
    }
    const std::vector<KIC_BUCKET_INFO>& GetBucketInfos() override { return buckets; }
    bool FindBucketByCommandId(KICActivityBucketDAO** out, uint16_t id) override
    {
        *out = nullptr;
        for (const auto& b : buckets)
            if (b.CommandId == id && b.Bucket.IsValid()) {
                *out = b.Bucket.Get();
                (*out)->AddRef();
                return true;
            }
        return false;
    }
    bool GetBucketImage(const KDKString& name, KGSImage** out) override
    {
        *out = nullptr;
        for (const auto& b : buckets)
            if (b.DisplayName == name.GetBuffer()) {
                *out = b.BubbleImage.Get();
                if (*out != nullptr) (*out)->AddRef();
                return *out != nullptr;
            }
        return false;
    }
    bool SetInclusion(int32_t inclusion, KWSWindow*) override
    {
        inclusions.push_back(inclusion);
        return true;
    }
    void ChangeBucket(KICActivityBucketDAO* bucket) override { changed.push_back(bucket); }
    void Refresh() override { ++refreshed; }

    KWSWindow* window = nullptr;
    int32_t mode = KIC_ACTIVITY_MODE_TEXT;
    uint32_t category = 0;
    KDKPtr<KOSList> pool;
    std::vector<KIC_BUCKET_INFO> buckets;
    std::vector<int32_t> inclusions;
    std::vector<KICActivityBucketDAO*> changed;
    int refreshed = 0;
};
