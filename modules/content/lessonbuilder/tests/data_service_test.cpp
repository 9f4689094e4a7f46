// The activity data service over a table of facts: buckets by intersect type, when a selection
// rebuilds, the isa relation, parameter checks, stale views and the PARTIAL limits.
#include <tuple>

#include "KICWizardHelpers.h"
#include "LessonTest.h"

namespace {

class DataServiceTest : public LessonTest {
protected:
    void SetUp() override
    {
        LessonTest::SetUp();
        // COLOR: RED, GREEN, BLUE; SIZE: BIG, SMALL; BROWN things through the hierarchy.
        knowledge->Add(E("APPLE"), A("COLOR"), V("RED"));
        knowledge->Add(E("LEAF"), A("COLOR"), V("GREEN"));
        knowledge->Add(E("SEA"), A("COLOR"), V("BLUE"));
        knowledge->Add(E("FIRE"), A("COLOR"), V("RED"));
        knowledge->Add(E("FIRE"), A("COLOR"), V("BLUE"));
        knowledge->Add(E("APPLE"), A("SIZE"), V("SMALL"));
        knowledge->Add(E("SEA"), A("SIZE"), V("BIG"));
        knowledge->Add(E("LEAF"), A("SIZE"), V("SMALL"));
        knowledge->attributes = {A("COLOR"), A("SIZE"), A("isa")};
        service.Attach(new KICActivityDataService(u"en_us", knowledge.Get(), assets.Get()));
        service->SetSelectedSubject(u"S");
        ASSERT_TRUE(service->SetSelectedAgeRange(5, 7));
        service->SetPoolSizes(6, 2);
    }
    KDKPtr<KICAttrValues> Topic(const std::string& attribute, const std::vector<std::string>& values)
    {
        KDKPtr<KICAttrValues> topic;
        topic.Attach(new KICAttrValues(A(attribute)));
        for (const std::string& v : values) topic->AddValue(V(v));
        return topic;
    }
    void Select(int32_t intersect, const std::vector<KDKPtr<KICAttrValues>>& topics)
    {
        ASSERT_TRUE(service->SetTopicParameters(static_cast<int32_t>(topics.size()), 2, intersect));
        std::vector<KOSInterface*> list;
        for (const auto& t : topics) list.push_back(t.Get());
        ASSERT_TRUE(service->SetSelectedTopics(MakeList(list).Get()));
    }
    // The "KEY" captions of the bucket views, in the order GetBuckets gives them.
    std::string Captions()
    {
        KDKPtr<KOSList> views;
        if (!service->GetBuckets(&views)) return "(failed)";
        std::string out;
        for (KICActivityBucketDAO* view : KICElements<KICActivityBucketDAO>(views.Get())) {
            KDKPtr<KOSString> caption;
            view->GetProperty(KIC_NAME_KEY, &caption);
            out += "[" + U8(caption.Get()) + "]";
        }
        return out;
    }
    KDKPtr<KICActivityBucketDAO> FirstBucketView()
    {
        KDKPtr<KOSList> views;
        service->GetBuckets(&views);
        KDKPtr<KICActivityBucketDAO> first;
        if (views.IsValid() && !views->IsEmpty()) first = KICElements<KICActivityBucketDAO>(views.Get())[0];
        return first;
    }
    std::string Names(KOSList* views)
    {
        std::vector<std::string> names;
        for (KICActivityItemDAO* view : KICElements<KICActivityItemDAO>(views)) {
            KDKPtr<KOSString> name;
            view->GetProperty(KIC_NAME_KEY, &name);
            names.push_back(U8(name.Get()));
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }

    KDKPtr<KICActivityDataService> service;
};

TEST_F(DataServiceTest, BucketsByIntersectType)
{
    struct Case {
        int32_t intersect;
        std::vector<std::pair<std::string, std::vector<std::string>>> topics;
        std::string captions;
    } cases[] = {
        {KIC_INTERSECT_NONE, {{"COLOR", {"RED", "GREEN", "BLUE"}}}, "[REDS][GREENS][BLUES][]"},
        {KIC_INTERSECT_FULL, {{"COLOR", {"RED", "GREEN", "BLUE"}}}, "[REDS][GREENS][BLUES][]"},
        {KIC_INTERSECT_PARTIAL,
         {{"COLOR", {"RED", "GREEN", "BLUE"}}},
         "[REDS][GREENS][REDS:GREENS][BLUES][REDS:BLUES][GREENS:BLUES][REDS:GREENS:BLUES][]"},
        {KIC_INTERSECT_PARTIAL, {{"COLOR", {"RED", "BLUE"}}}, "[REDS][BLUES][REDS:BLUES][]"},
        {KIC_INTERSECT_FULL,
         {{"SIZE", {"BIG", "SMALL"}}, {"COLOR", {"RED", "GREEN", "BLUE"}}},
         "[BIGS:REDS][BIGS:GREENS][BIGS:BLUES][SMALLS:REDS][SMALLS:GREENS][SMALLS:BLUES][]"},
    };
    for (const Case& c : cases) {
        std::vector<KDKPtr<KICAttrValues>> topics;
        for (const auto& [attribute, values] : c.topics) topics.push_back(Topic(attribute, values));
        Select(c.intersect, topics);
        service->LoadActivityData();
        EXPECT_EQ(Captions(), c.captions) << c.intersect;
    }

    // PARTIAL puts FIRE (RED and BLUE) into the RED-with-BLUE bucket alone; NONE drops it.
    Select(KIC_INTERSECT_PARTIAL, {Topic("COLOR", {"RED", "BLUE"})});
    service->LoadActivityData();
    KDKPtr<KOSList> views;
    ASSERT_TRUE(service->GetBuckets(&views));
    std::string contents;
    for (KICActivityBucketDAO* view : KICElements<KICActivityBucketDAO>(views.Get())) {
        KDKPtr<KOSList> items;
        ASSERT_TRUE(service->GetBucketItems(view, KIC_ACTIVITY_MODE_TEXT, &items, KIC_INCLUSION_ANY));
        contents += "[" + Names(items.Get()) + "]";
    }
    EXPECT_EQ(contents, "[APPLE][SEA][FIRE][LEAF]");
    Select(KIC_INTERSECT_NONE, {Topic("COLOR", {"RED", "BLUE"})});
    service->LoadActivityData();
    KDKPtr<KOSList> pool;
    ASSERT_TRUE(service->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, &pool));
    EXPECT_EQ(Names(pool.Get()), "APPLE,LEAF,SEA");
    EXPECT_EQ(service->GetSupportedMode(), KIC_ACTIVITY_MODE_TEXT);
}

TEST_F(DataServiceTest, TheSameSelectionKeepsEverything)
{
    Select(KIC_INTERSECT_FULL, {Topic("COLOR", {"RED", "GREEN"}), Topic("SIZE", {"SMALL"})});
    EXPECT_EQ(service->LoadActivityData(), 1);
    KDKPtr<KOSList> pool;
    ASSERT_TRUE(service->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, &pool));
    ASSERT_FALSE(pool->IsEmpty());
    KICActivityItemDAO* item = KICElements<KICActivityItemDAO>(pool.Get())[0];
    KDKPtr<KICActivityBucketDAO> bucket = FirstBucketView();

    // Again, and with the topics and values in another order: nothing is rebuilt.
    EXPECT_EQ(service->LoadActivityData(), 1);
    Select(KIC_INTERSECT_FULL, {Topic("SIZE", {"SMALL"}), Topic("COLOR", {"GREEN", "RED"})});
    EXPECT_EQ(service->LoadActivityData(), 1);
    EXPECT_NE(item->GetId(), 0u);
    EXPECT_TRUE(bucket->ValidSequenceNumber());

    // A changed category rebuilds: the old views answer nothing.
    Select(KIC_INTERSECT_FULL, {Topic("COLOR", {"RED", "BLUE"}), Topic("SIZE", {"SMALL"})});
    EXPECT_EQ(service->LoadActivityData(), 2);
    ClearLog();
    EXPECT_EQ(item->GetId(), 0u);
    EXPECT_EQ(item->GetInclusion(), 0);
    KDKPtr<KOSString> name;
    EXPECT_FALSE(item->GetProperty(KIC_NAME_KEY, &name));
    EXPECT_FALSE(item->HasImage());
    EXPECT_EQ(bucket->CountSelected(), 0u);
    EXPECT_TRUE(LoggedHas("Invalid sequence number [1:2]"));

    // A stale bucket view cannot be the replacement bucket.
    KDKPtr<KOSList> fresh, added;
    ASSERT_TRUE(service->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, &fresh));
    ClearLog();
    EXPECT_FALSE(service->ReplaceActivityItems(KIC_ACTIVITY_MODE_TEXT, bucket.Get(), 1, fresh.Get(), &added));
    EXPECT_TRUE(LoggedHas("Sequence number mismatch [1:2]\n"));
    // An item view of the earlier build is not in the maps.
    ClearLog();
    EXPECT_FALSE(service->SetInclusionSetting(KIC_ACTIVITY_MODE_TEXT, pool.Get(), KIC_INCLUSION_INCLUDE, &added,
                                              &fresh));
    EXPECT_TRUE(LoggedHas("Activity Item not found in map\n"));
}

TEST_F(DataServiceTest, ParametersAreChecked)
{
    // Nothing loaded yet.
    EXPECT_EQ(service->GetSupportedMode(), KIC_ACTIVITY_MODE_TEXT);
    KDKPtr<KOSList> out;
    EXPECT_FALSE(service->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, &out));
    ClearLog();
    EXPECT_FALSE(service->SetSelectedAgeRange(10, 8));
    EXPECT_TRUE(LoggedHas("Minimum age [10] exceeds maximum age [8]\n"));
    // The ages set before stay.
    Select(KIC_INTERSECT_NONE, {Topic("COLOR", {"RED"})});
    service->LoadActivityData();
    EXPECT_EQ(knowledge->factAges, (std::pair<int32_t, int32_t>{5, 7}));
    EXPECT_TRUE(service->SetSelectedAgeRange(8, 8));
    const std::vector<std::tuple<int32_t, int32_t, int32_t>> refused{{1, 2, 0}, {1, 2, 4}, {0, 2, 1}, {1, 0, 1}};
    for (auto [count, values, intersect] : refused)
        EXPECT_FALSE(service->SetTopicParameters(count, values, intersect)) << count << values << intersect;
    EXPECT_FALSE(service->SetSelectedTopics(nullptr));
}

TEST_F(DataServiceTest, TheIsaRelationIsNeverATopicButIsKept)
{
    KDKPtr<KOSList> offered;
    EXPECT_EQ(service->GetAttributes(&offered), 0u);
    EXPECT_EQ(Keys(offered.Get()), "COLOR,SIZE");

    knowledge->attributes = {A("isa")};
    ClearLog();
    EXPECT_EQ(service->GetAttributes(&offered), 3u);
    EXPECT_TRUE(LoggedHas("Removed ISA - no attributes available - no data\n"));
    knowledge->attributesCode = 1;
    EXPECT_EQ(service->GetAttributes(&offered), 2u);
    EXPECT_TRUE(LoggedHas("Removed ISA - no attributes available - no translations\n"));
    knowledge->attributes.clear();
    EXPECT_EQ(service->GetAttributes(&offered), 2u);
    knowledge->attributesCode = 0x30000;
    EXPECT_EQ(service->GetAttributes(&offered), 3u);
    knowledge->attributesCode = 0x20000;
    EXPECT_EQ(service->GetAttributes(&offered), 1u);

    // The knowledge base no longer names isa, but the stored one still places PUPPY under DOG.
    knowledge->Add(E("DOG"), A("COLOR"), V("BROWN"));
    knowledge->Add(E("PUPPY"), A("isa"), V("DOG"));
    Select(KIC_INTERSECT_NONE, {Topic("COLOR", {"BROWN", "RED"})});
    service->LoadActivityData();
    KDKPtr<KOSList> pool;
    ASSERT_TRUE(service->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, &pool));
    EXPECT_EQ(Names(pool.Get()), "APPLE,DOG,FIRE,LEAF,PUPPY,SEA");

    // Related values of the categories on offer go through the same relation.
    KDKPtr<KOSList> values;
    KICRelatedValuesMap related;
    ASSERT_TRUE(service->GetAttributeValues(A("COLOR"), &values, related));
    EXPECT_EQ(related.GetCount(), values->GetCount());
}

TEST_F(DataServiceTest, PartialNeedsBetweenOneAndSixteenValues)
{
    std::vector<std::string> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back("V" + std::to_string(i));
    std::vector<std::string> seventeen = sixteen;
    seventeen.push_back("V16");
    struct Case {
        std::vector<std::string> values;
        bool built;
    } cases[] = {{{}, false}, {seventeen, false}, {{"RED"}, true}, {sixteen, true}};
    int32_t expected = 0;
    for (const Case& c : cases) {
        Select(KIC_INTERSECT_PARTIAL, {Topic("COLOR", c.values)});
        ClearLog();
        EXPECT_EQ(service->LoadActivityData(), ++expected) << c.values.size();
        EXPECT_EQ(LoggedHas("Create or loading of activity buckets has failed\n"), !c.built) << c.values.size();
        KDKPtr<KOSList> views;
        ASSERT_TRUE(service->GetBuckets(&views));
        // 2^n - 1 combinations and the distractor bucket.
        EXPECT_EQ(views->GetCount(), c.built ? 1u << c.values.size() : 0u) << c.values.size();
        KDKPtr<KOSList> pool;
        EXPECT_EQ(service->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, &pool), c.built) << c.values.size();
    }
}

} // namespace

// Bucket views sort by their names in the locale; the distractors (no name) go last.
TEST_F(DataServiceTest, BucketsSortByNameWithTheDistractorsLast)
{
    KDKPtr<KOSString> locale;
    KDKSystem->GetLocale(&locale);
    for (const char* key : {"Big", "Apple"}) V(key)->SetPluralName(locale->GetBuffer(), kpl::FromUtf8(key).c_str());
    knowledge->Add(E("TREE"), A("COLOR"), V("Big"));
    knowledge->Add(E("PIE"), A("COLOR"), V("Apple"));
    Select(KIC_INTERSECT_NONE, {Topic("COLOR", {"Big", "Apple"})});
    service->LoadActivityData();
    KDKPtr<KOSList> views;
    ASSERT_TRUE(service->GetBuckets(&views));
    // The distractors first, to show it moves.
    KOSInterface* last = nullptr;
    ASSERT_TRUE(views->TakeTail(&last));
    views->AddHead(last);
    last->Release();
    ASSERT_TRUE(SortBuckets(views.Get()));
    std::string names;
    for (KICActivityBucketDAO* view : KICElements<KICActivityBucketDAO>(views.Get())) {
        KDKPtr<KOSString> name;
        view->GetProperty(locale->GetBuffer(), &name);
        names += "[" + U8(name.Get()) + "]";
    }
    EXPECT_EQ(names, "[Apple][Big][]");
}
