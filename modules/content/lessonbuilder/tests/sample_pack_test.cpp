// The activity model end to end over the local repository with the sample pack imported: the
// define and topic steps' questions, loading the buckets and filling the choice pool by age range.
#include <filesystem>

#include "RepositoryTest.h"
#include "TemplatePackage.h"

namespace {

class SamplePackTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        const std::string pack = folder + "/sample.zip";
        ASSERT_EQ(RunCommandStatus("python3 " + std::string(KAVRA_SAMPLE_PACK) + " '" + pack + "'"), 0);
        ASSERT_TRUE(ImportPack(pack)) << Logged();
        KDKPtr<KICKnowledgeBase> knowledge;
        KDKPtr<KICAssetBase> assets;
        ASSERT_TRUE(repository->GetKnowledgeBase(&knowledge));
        ASSERT_TRUE(repository->GetAssetBase(&assets));
        service.Attach(new KICActivityDataService(u"en_us", knowledge.Get(), assets.Get()));
        KICRandom::Shared().SetClock([]() -> uint32_t { return 7; });
    }
    void TearDown() override
    {
        KICRandom::Shared().SetClock(nullptr);
        service.Release();
        RepositoryTest::TearDown();
    }
    KICItem* Find(KOSList* list, const std::u16string& key)
    {
        for (KICItem* item : KICElements<KICItem>(list))
            if (KICKeyName(item) == key) return item;
        return nullptr;
    }
    // Entity keys of item views, each with its bucket's caption: "DOG@furry animals".
    static std::vector<std::string> Describe(KOSList* views)
    {
        std::vector<std::string> out;
        for (KICActivityItemDAO* view : KICElements<KICActivityItemDAO>(views)) {
            KDKPtr<KOSString> name, caption;
            KDKPtr<KICActivityBucketDAO> bucket;
            view->GetProperty(KIC_NAME_KEY, &name);
            if (view->GetBucket(&bucket)) bucket->GetProperty(u"en_us", &caption);
            out.push_back(U8(name.Get()) + "@" + U8(caption.Get()));
        }
        return out;
    }

    KDKPtr<KICActivityDataService> service;
};

TEST_F(SamplePackTest, ChoicePoolByAgeRange)
{
    KDKPtr<KOSList> subjects;
    ASSERT_TRUE(service->GetSubjects(&subjects));
    EXPECT_EQ(subjects->GetCount(), 2u);
    service->SetSelectedSubject(u"SCIENCE");
    KDKPtr<KOSArray> ages;
    ASSERT_TRUE(service->GetAges(&ages));
    EXPECT_EQ(ages->GetCount(), 13u); // 5 to 17

    ASSERT_TRUE(service->SetSelectedAgeRange(5, 7));
    ASSERT_TRUE(service->SetTopicParameters(1, 2, KIC_INTERSECT_NONE));
    KDKPtr<KOSList> attributes;
    ASSERT_EQ(service->GetAttributes(&attributes), 0u);
    EXPECT_EQ(Find(attributes.Get(), u"isa"), nullptr);
    KICItem* covering = Find(attributes.Get(), u"COVERING");
    ASSERT_NE(covering, nullptr);
    KDKPtr<KOSList> values;
    KICRelatedValuesMap related;
    ASSERT_TRUE(service->GetAttributeValues(covering, &values, related));
    EXPECT_EQ(values->GetCount(), 3u);
    KICItem* fur = Find(values.Get(), u"FUR");
    KICItem* feathers = Find(values.Get(), u"FEATHERS");
    ASSERT_TRUE(fur != nullptr && feathers != nullptr);

    KDKPtr<KICAttrValues> topic;
    topic.Attach(new KICAttrValues(covering));
    topic->AddValue(fur);
    topic->AddValue(feathers);
    ASSERT_TRUE(service->SetSelectedTopics(MakeList({topic.Get()}).Get()));

    struct Range {
        uint32_t minimum, maximum, pool, distractors;
    } ranges[] = {{5, 7, 6, 2}, {8, 10, 6, 2}, {11, 13, 12, 4}, {14, 17, 12, 4}};
    int32_t sequence = 0;
    for (const Range& r : ranges) {
        ASSERT_TRUE(service->SetSelectedAgeRange(r.minimum, r.maximum));
        service->SetPoolSizes(r.pool, r.distractors);
        ASSERT_EQ(service->LoadActivityData(), ++sequence) << Logged();
        EXPECT_EQ(service->GetSupportedMode(), KIC_ACTIVITY_MODE_IMAGE);
        KDKPtr<KOSList> pool;
        ASSERT_TRUE(service->FillChoicePool(KIC_ACTIVITY_MODE_IMAGE, &pool));
        const std::vector<std::string> items = Describe(pool.Get());
        ASSERT_EQ(items.size(), r.pool + r.distractors) << r.minimum;
        size_t furry = 0, feathered = 0, others = 0;
        for (const std::string& item : items) {
            if (item.ends_with("@furry animals"))
                ++furry;
            else if (item.ends_with("@feathered animals"))
                ++feathered;
            else if (item.ends_with("@"))
                ++others;
        }
        EXPECT_EQ(furry, r.pool / 2) << r.minimum;
        EXPECT_EQ(feathered, r.pool / 2) << r.minimum;
        EXPECT_EQ(others, r.distractors) << r.minimum;
        for (const std::string& item : items) {
            EXPECT_EQ(item.find("MAMMAL"), std::string::npos) << "a text-only item in an image activity";
            EXPECT_EQ(item.find("ROCK"), std::string::npos);
        }
        for (KICActivityItemDAO* view : KICElements<KICActivityItemDAO>(pool.Get())) {
            EXPECT_TRUE(view->HasImage());
            KDKPtr<KGSImage> thumbnail;
            EXPECT_TRUE(view->GetThumbnail(&thumbnail));
        }
    }
}

TEST_F(SamplePackTest, IncludedItemsAreInAndExcludedOut)
{
    service->SetSelectedSubject(u"SCIENCE");
    ASSERT_TRUE(service->SetSelectedAgeRange(11, 13));
    service->SetPoolSizes(12, 4);
    ASSERT_TRUE(service->SetTopicParameters(1, 2, KIC_INTERSECT_NONE));
    KDKPtr<KOSList> attributes, values;
    ASSERT_EQ(service->GetAttributes(&attributes), 0u);
    KICItem* habitat = Find(attributes.Get(), u"HABITAT");
    ASSERT_NE(habitat, nullptr);
    KICRelatedValuesMap related;
    ASSERT_TRUE(service->GetAttributeValues(habitat, &values, related));
    KDKPtr<KICAttrValues> topic;
    topic.Attach(new KICAttrValues(habitat));
    topic->AddValue(Find(values.Get(), u"AIR"));
    topic->AddValue(Find(values.Get(), u"WATER"));
    ASSERT_TRUE(service->SetSelectedTopics(MakeList({topic.Get()}).Get()));
    ASSERT_EQ(service->LoadActivityData(), 1);

    // The BAT flies (its own value), the SNAKE has no legs: the overrides reach the buckets.
    KDKPtr<KOSList> buckets;
    ASSERT_TRUE(service->GetBuckets(&buckets));
    const std::vector<KICActivityBucketDAO*> views = KICElements<KICActivityBucketDAO>(buckets.Get());
    ASSERT_EQ(views.size(), 3u);
    KDKPtr<KOSList> air;
    ASSERT_TRUE(service->GetBucketItems(views[0], KIC_ACTIVITY_MODE_IMAGE, &air, KIC_INCLUSION_ANY));
    std::vector<std::string> flying = Describe(air.Get());
    EXPECT_NE(std::find(flying.begin(), flying.end(), "BAT@flying animals"), flying.end());
    EXPECT_EQ(flying.size(), 7u); // six birds and the bat

    // Force two land animals of the distractor bucket in and every fish out.
    KDKPtr<KOSList> land, water, added, removed;
    ASSERT_TRUE(service->GetBucketItems(views[2], KIC_ACTIVITY_MODE_IMAGE, &land, KIC_INCLUSION_ANY));
    ASSERT_TRUE(service->GetBucketItems(views[1], KIC_ACTIVITY_MODE_IMAGE, &water, KIC_INCLUSION_ANY));
    const std::vector<KICActivityItemDAO*> landItems = KICElements<KICActivityItemDAO>(land.Get());
    ASSERT_GE(landItems.size(), 6u);
    KDKPtr<KOSList> forced = MakeList({landItems[4], landItems[5]});
    KDKPtr<KOSList> pool;
    ASSERT_TRUE(service->FillChoicePool(KIC_ACTIVITY_MODE_IMAGE, &pool));
    ASSERT_TRUE(service->SetInclusionSetting(KIC_ACTIVITY_MODE_IMAGE, forced.Get(), KIC_INCLUSION_INCLUDE, &added,
                                             &removed));
    const std::vector<KICActivityItemDAO*> fish = KICElements<KICActivityItemDAO>(water.Get());
    KDKPtr<KOSList> firstFish = MakeList({fish[0]});
    ASSERT_TRUE(service->SetInclusionSetting(KIC_ACTIVITY_MODE_IMAGE, firstFish.Get(), KIC_INCLUSION_EXCLUDE, &added,
                                             &removed));

    for (uint32_t seed : {1u, 2u, 3u}) {
        static uint32_t clock;
        clock = seed;
        KICRandom::Shared().SetClock([]() -> uint32_t { return clock; });
        ASSERT_TRUE(service->FillChoicePool(KIC_ACTIVITY_MODE_IMAGE, &pool));
        const std::vector<KICActivityItemDAO*> chosen = KICElements<KICActivityItemDAO>(pool.Get());
        EXPECT_EQ(chosen.size(), 16u);
        auto in = [&](KICActivityItemDAO* item) { return std::find(chosen.begin(), chosen.end(), item) != chosen.end(); };
        EXPECT_TRUE(in(landItems[4]) && in(landItems[5])) << seed;
        EXPECT_FALSE(in(fish[0])) << seed;
        for (KICActivityItemDAO* item : chosen) EXPECT_NE(item->GetInclusion(), KIC_INCLUSION_EXCLUDE);
    }

    // A replacement moves a place of the pool from the water bucket to the flying one.
    KDKPtr<KOSList> oneFish = MakeList({fish[1]});
    ASSERT_TRUE(service->ReplaceActivityItems(KIC_ACTIVITY_MODE_IMAGE, views[0], 1, oneFish.Get(), &added));
    EXPECT_EQ(added->GetCount(), 1u);
    EXPECT_EQ(views[0]->CountSelected(), 7u);
    KICMetaDataMap meta;
    ASSERT_TRUE(KICElements<KICActivityItemDAO>(added.Get())[0]->GetMetaData(meta));
    KDKPtr<KOSList> habitats;
    ASSERT_TRUE(meta.Lookup(KDKString(u"HABITAT"), habitats));
    std::string names;
    for (KOSString* name : KICElements<KOSString>(habitats.Get())) names += U8(name) + ";";
    EXPECT_NE(names.find("AIR;"), std::string::npos) << names;
}

} // namespace

// Every shipped template sorts the sample's animals: each chosen category receives items, so the
// topic step never answers that none has any. Every animal has one covering and one habitat: a
// two-topic sort must take an animal with a value in each topic.
TEST_F(SamplePackTest, EveryShippedTemplateSortsTheSampleAnimals)
{
    std::vector<std::string> templates;
    for (const auto& entry : std::filesystem::directory_iterator(KAVRA_TEMPLATES_DIR))
        if (entry.path().extension() == ".kwt") templates.push_back(entry.path().string());
    std::sort(templates.begin(), templates.end());
    ASSERT_GE(templates.size(), 2u);
    service->SetSelectedSubject(u"SCIENCE");
    ASSERT_TRUE(service->SetSelectedAgeRange(8, 10));
    service->SetPoolSizes(8, 2);
    KDKPtr<KOSList> attributes;
    ASSERT_EQ(service->GetAttributes(&attributes), 0u);
    const auto topic = [&](const char16_t* attribute, std::initializer_list<const char16_t*> keys) {
        KICItem* item = Find(attributes.Get(), attribute);
        EXPECT_NE(item, nullptr);
        KDKPtr<KOSList> values;
        KICRelatedValuesMap related;
        EXPECT_TRUE(service->GetAttributeValues(item, &values, related));
        KDKPtr<KICAttrValues> chosen;
        chosen.Attach(new KICAttrValues(item));
        for (const char16_t* key : keys) chosen->AddValue(Find(values.Get(), key));
        return chosen;
    };
    KDKPtr<KICAttrValues> covering = topic(u"COVERING", {u"FUR", u"SCALES"});
    KDKPtr<KICAttrValues> habitat = topic(u"HABITAT", {u"LAND", u"WATER"});
    for (const std::string& path : templates) {
        SCOPED_TRACE(path);
        KDKPtr<RecordingImageTable> images;
        images.Attach(new RecordingImageTable());
        bool loaded = false;
        KDKPtr<KICTemplateInfo> info = LoadTemplate(path, images.Get(), &loaded);
        ASSERT_TRUE(loaded);
        const uint32_t topics = info->GetTopicCount();
        ASSERT_TRUE(topics == 1 || topics == 2);
        ASSERT_TRUE(service->SetTopicParameters(static_cast<int32_t>(topics), 2, info->GetIntersection()));
        KDKPtr<KOSList> chosen = topics == 1 ? MakeList({covering.Get()}) : MakeList({covering.Get(), habitat.Get()});
        ASSERT_TRUE(service->SetSelectedTopics(chosen.Get()));
        ASSERT_GT(service->LoadActivityData(), 0) << Logged();
        KDKPtr<KOSList> buckets;
        ASSERT_TRUE(service->GetBuckets(&buckets));
        const std::vector<KICActivityBucketDAO*> views = KICElements<KICActivityBucketDAO>(buckets.Get());
        ASSERT_GE(views.size(), 2u);
        // Every category bucket (all but the last, the distractors') has items; in the two-topic
        // sort furry water animals are none of the sample's, the other three pairs are.
        size_t filled = 0;
        for (size_t i = 0; i + 1 < views.size(); ++i) {
            KDKPtr<KOSList> items;
            ASSERT_TRUE(service->GetBucketItems(views[i], KIC_ACTIVITY_MODE_IMAGE, &items, KIC_INCLUSION_ANY));
            if (items->GetCount() != 0) ++filled;
        }
        EXPECT_EQ(filled, topics == 1 ? 2u : 3u);
        KDKPtr<KOSList> pool;
        ASSERT_TRUE(service->FillChoicePool(KIC_ACTIVITY_MODE_IMAGE, &pool));
        size_t sorted = 0;
        for (const std::string& item : Describe(pool.Get()))
            if (!item.ends_with("@")) ++sorted;
        EXPECT_GE(sorted, 3u) << "the pool holds items to sort";
    }
}

// The starter pack that ships: its two subjects, at least 150 pictured entities, and a two-topic
// sort of real data in each subject (every animal has a covering and a habitat, every number is
// odd or even and a multiple of 3 or not).
class StarterPackTest : public RepositoryTest {};

TEST_F(StarterPackTest, OffersItsSubjectsAndSortsByTwoTopics)
{
    ASSERT_TRUE(ImportPack(KAVRA_STARTER_PACK)) << Logged();
    KDKPtr<KICKnowledgeBase> knowledge;
    KDKPtr<KICAssetBase> assets;
    ASSERT_TRUE(repository->GetKnowledgeBase(&knowledge));
    ASSERT_TRUE(repository->GetAssetBase(&assets));
    KDKPtr<KICActivityDataService> service;
    service.Attach(new KICActivityDataService(u"en_us", knowledge.Get(), assets.Get()));
    KDKPtr<KOSList> subjects;
    ASSERT_TRUE(service->GetSubjects(&subjects));
    EXPECT_EQ(subjects->GetCount(), 2u);

    const auto find = [](KOSList* list, const std::u16string& key) -> KICItem* {
        for (KICItem* item : KICElements<KICItem>(list))
            if (KICKeyName(item) == key) return item;
        return nullptr;
    };
    struct Sort {
        const char16_t* subject;
        const char16_t* first;
        std::vector<const char16_t*> firstValues;
        const char16_t* second;
        std::vector<const char16_t*> secondValues;
    } sorts[] = {{u"SCIENCE", u"COVERING", {u"FUR", u"FEATHERS"}, u"HABITAT", {u"LAND", u"WATER"}},
                 {u"MATH", u"ODD_EVEN", {u"ODD", u"EVEN"}, u"MULTIPLE", {u"MULTIPLE_3", u"NOT_MULTIPLE_3"}}};
    size_t pictured = 0;
    for (const Sort& sort : sorts) {
        SCOPED_TRACE(U8(sort.subject));
        service->SetSelectedSubject(sort.subject);
        ASSERT_TRUE(service->SetSelectedAgeRange(5, 7));
        service->SetPoolSizes(8, 2);
        ASSERT_TRUE(service->SetTopicParameters(2, 2, KIC_INTERSECT_FULL));
        KDKPtr<KOSList> attributes;
        ASSERT_EQ(service->GetAttributes(&attributes), 0u);
        std::vector<KDKPtr<KICAttrValues>> topics;
        for (const auto& [attribute, values] :
             {std::pair{sort.first, sort.firstValues}, std::pair{sort.second, sort.secondValues}}) {
            KICItem* item = find(attributes.Get(), attribute);
            ASSERT_NE(item, nullptr) << U8(attribute);
            KDKPtr<KOSList> offered;
            KICRelatedValuesMap related;
            ASSERT_TRUE(service->GetAttributeValues(item, &offered, related));
            KDKPtr<KICAttrValues> topic;
            topic.Attach(new KICAttrValues(item));
            for (const char16_t* value : values) {
                KICItem* chosen = find(offered.Get(), value);
                ASSERT_NE(chosen, nullptr) << U8(value);
                topic->AddValue(chosen);
            }
            topics.push_back(topic);
        }
        ASSERT_TRUE(service->SetSelectedTopics(MakeList({topics[0].Get(), topics[1].Get()}).Get()));
        ASSERT_GT(service->LoadActivityData(), 0) << Logged();
        KDKPtr<KOSList> buckets;
        ASSERT_TRUE(service->GetBuckets(&buckets));
        const std::vector<KICActivityBucketDAO*> views = KICElements<KICActivityBucketDAO>(buckets.Get());
        ASSERT_EQ(views.size(), 5u);
        for (size_t i = 0; i < views.size(); ++i) {
            KDKPtr<KOSList> items;
            ASSERT_TRUE(service->GetBucketItems(views[i], KIC_ACTIVITY_MODE_TEXT, &items, KIC_INCLUSION_ANY));
            // The four cells; the last bucket holds the distractors, which a sort of every number lacks.
            if (i + 1 < views.size()) {
                EXPECT_GT(items->GetCount(), 0u) << "cell " << i << " is empty";
            }
            for (KICActivityItemDAO* view : KICElements<KICActivityItemDAO>(items.Get()))
                if (view->HasImage()) ++pictured;
        }
    }
    EXPECT_GE(pictured, 90u) << "the animals and the numbers have pictures";
}

// Every entity's picture and thumbnail differ from every other's: the pieces of a page are told
// apart (the pack once drew every animal as the same card).
TEST_F(StarterPackTest, EveryEntityHasAPictureOfItsOwn)
{
    const std::string count =
        "import sys, zipfile\n"
        "pack = zipfile.ZipFile(sys.argv[1])\n"
        "for folder in ('data/', 'thumbs/'):\n"
        "    files = [pack.read(n) for n in pack.namelist() if n.startswith(folder)]\n"
        "    print(folder, len(files) >= 150, len(set(files)) == len(files))\n";
    const std::string counts = RunCommand("python3 -c \"" + count + "\" '" + std::string(KAVRA_STARTER_PACK) + "'");
    EXPECT_EQ(counts, "data/ True True\nthumbs/ True True\n");
}
