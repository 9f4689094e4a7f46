// One activity bucket: filters and captions, counting, dropping text-only items, filling its share
// of the choice pool with a seeded generator, and forcing items in or out.
#include <set>

#include "LessonTest.h"

namespace {

class ActivityBucketTest : public LessonTest {
protected:
    void SetUp() override
    {
        LessonTest::SetUp();
        topicAttributes = MakeList({A("isa")});
        bucket.Attach(new KICActivityBucket(u"en_us", nullptr, assets.Get()));
    }
    void TearDown() override
    {
        bucket->RemoveAllItems();
        LessonTest::TearDown();
    }
    // Items named `prefix`0, 1, ... with the inclusions given.
    void Fill(const std::string& prefix, const std::vector<int32_t>& inclusions)
    {
        for (size_t i = 0; i < inclusions.size(); ++i) {
            ASSERT_TRUE(bucket->AddItem(E(prefix + std::to_string(i)), {}, topicAttributes.Get()));
            bucket->Items().back()->SetInclusion(inclusions[i]);
        }
    }
    static std::string Names(const KICActivityItemList& items)
    {
        std::string out;
        for (const auto& item : items) out += (out.empty() ? "" : ",") + U8(KICKeyName(item->Entity()));
        return out;
    }
    std::string Selected()
    {
        KICActivityItemList selected;
        for (const auto& item : bucket->Items())
            if (item->IsSelected()) selected.push_back(item);
        return Names(selected);
    }
    KICActivityItemList Pick(const std::vector<size_t>& indexes)
    {
        KICActivityItemList out;
        for (size_t i : indexes) out.push_back(bucket->Items()[i]);
        return out;
    }

    KDKPtr<KOSList> topicAttributes;
    KDKPtr<KICActivityBucket> bucket;
};

TEST_F(ActivityBucketTest, FiltersAndCaptions)
{
    auto filter = [&](const std::string& attribute, const std::string& value, bool negated) {
        KDKPtr<KICActivityBucketFilter> f;
        f.Attach(new KICActivityBucketFilter(A(attribute), V(value), negated));
        return f;
    };
    KICValuesMap dog;
    dog[A("isa")->GetId()] = {V("MAMMAL")};
    dog[A("LEGS")->GetId()] = {V("4")};
    EXPECT_TRUE(filter("isa", "MAMMAL", false)->Matches(dog));
    EXPECT_FALSE(filter("isa", "MAMMAL", true)->Matches(dog));
    EXPECT_FALSE(filter("isa", "BIRD", false)->Matches(dog));
    EXPECT_TRUE(filter("isa", "BIRD", true)->Matches(dog));
    EXPECT_FALSE(filter("COLOR", "RED", false)->Matches(dog)); // no value for the attribute
    EXPECT_TRUE(filter("COLOR", "RED", true)->Matches(dog));

    const KICBucketFilters filters{filter("isa", "MAMMAL", false), filter("COLOR", "RED", true),
                                   filter("LEGS", "4", false)};
    KDKPtr<KICActivityBucket> both;
    both.Attach(new KICActivityBucket(u"en_us", &filters, assets.Get()));
    EXPECT_TRUE(both->Matches(dog));
    KDKPtr<KOSString> caption;
    ASSERT_TRUE(both->GetProperty(KIC_NAME_KEY, &caption));
    EXPECT_EQ(U8(caption.Get()), "MAMMALS:4S");
    ASSERT_TRUE(bucket->GetProperty(KIC_NAME_KEY, &caption));
    EXPECT_EQ(U8(caption.Get()), "");
    EXPECT_TRUE(bucket->Matches(dog));
}

TEST_F(ActivityBucketTest, CountsByModeAndInclusion)
{
    assets->AddPictures("P0", 1);
    assets->AddPictures("G0", 2);
    Fill("T", {1, 2, 3});
    Fill("P", {3});
    Fill("G", {3});
    bucket->Items()[4]->GetGroupItems()[0]->SetInclusion(1);
    bucket->Items()[4]->GetGroupItems()[1]->SetSelected(true);
    EXPECT_EQ(bucket->CountItems(KIC_ACTIVITY_MODE_TEXT), 6u);
    EXPECT_EQ(bucket->CountItems(KIC_ACTIVITY_MODE_IMAGE), 3u);
    EXPECT_EQ(bucket->CountItems(0), 0u);
    EXPECT_EQ(bucket->CountItems(KIC_ACTIVITY_MODE_IMAGE, KIC_INCLUSION_EITHER), 2u);
    EXPECT_EQ(bucket->CountByInclusion(KIC_INCLUSION_INCLUDE), 2u);
    EXPECT_EQ(bucket->CountSelected(), 1u);
    KICActivityItemList items;
    EXPECT_TRUE(bucket->GetItems(KIC_ACTIVITY_MODE_TEXT, items, KIC_INCLUSION_ANY));
    EXPECT_EQ(Names(items), "T0,T1,T2,P0,G0,G0");
    EXPECT_TRUE(bucket->GetItems(KIC_ACTIVITY_MODE_TEXT, items, KIC_INCLUSION_INCLUDE));
    EXPECT_EQ(Names(items), "T0,G0");
    EXPECT_FALSE(bucket->GetItems(KIC_ACTIVITY_MODE_TEXT, items, 4));
    EXPECT_FALSE(bucket->GetItems(3, items, 1));
}

TEST_F(ActivityBucketTest, TextOnlyItemsGoWhenPicturesExist)
{
    assets->AddPictures("I5", 1);
    Fill("I", {3, 3, 3, 3, 3, 3});
    bucket->SetCapacity(4);
    EXPECT_TRUE(bucket->FitCapacity(false));
    EXPECT_EQ(bucket->Items().size(), 6u);
    EXPECT_EQ(bucket->GetCapacity(), 4u);

    bucket->SetCapacity(10);
    bucket->FitCapacity(false);
    EXPECT_EQ(bucket->GetCapacity(), 6u);

    ClearLog();
    EXPECT_TRUE(bucket->FitCapacity(true));
    ASSERT_EQ(bucket->Items().size(), 1u);
    EXPECT_EQ(U8(KICKeyName(bucket->Items()[0]->Entity())), "I5");
    EXPECT_EQ(bucket->GetCapacity(), 1u);
    EXPECT_TRUE(LoggedHas("Removing text only item [Name=I0] \n"));
}

TEST_F(ActivityBucketTest, FillTakesIncludedThenRandomNeverExcluded)
{
    Fill("I", {2, 3, 1, 3, 3, 2, 3});
    bucket->SetCapacity(3);
    std::set<std::string> seen;
    static uint32_t clock;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        clock = seed;
        KICRandom::Shared().SetClock([]() -> uint32_t { return clock; });
        bucket->ClearSelection();
        KICActivityItemList pool;
        ASSERT_TRUE(bucket->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, pool));
        ASSERT_EQ(pool.size(), 3u);
        EXPECT_EQ(U8(KICKeyName(pool[0]->Entity())), "I2");
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(pool[i]->GetInclusion(), KIC_INCLUSION_EITHER) << seed;
            EXPECT_TRUE(pool[i]->IsSelected());
        }
        EXPECT_NE(pool[1].Get(), pool[2].Get());
        seen.insert(Names(pool));
        EXPECT_EQ(bucket->CountSelected(), 3u);
    }
    EXPECT_GT(seen.size(), 3u) << "the draws do not vary with the seed";

    // The same seed gives the same draws.
    bucket->ClearSelection();
    KICActivityItemList first, second;
    bucket->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, first);
    bucket->ClearSelection();
    bucket->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, second);
    EXPECT_EQ(Names(first), Names(second));
    EXPECT_FALSE(bucket->FillChoicePool(0, first));
}

TEST_F(ActivityBucketTest, TooFewCandidatesAreAllTakenInOrder)
{
    assets->AddPictures("I3", 1);
    assets->AddPictures("I1", 1);
    Fill("I", {3, 3, 2, 3});
    bucket->SetCapacity(5);
    KICActivityItemList pool;
    ASSERT_TRUE(bucket->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, pool));
    EXPECT_EQ(Names(pool), "I0,I1,I3");
    // In IMAGE mode only the pictured ones are candidates.
    bucket->ClearSelection();
    ASSERT_TRUE(bucket->FillChoicePool(KIC_ACTIVITY_MODE_IMAGE, pool));
    EXPECT_EQ(Names(pool), "I1,I3");
}

TEST_F(ActivityBucketTest, IncludeMakesRoomAndExcludeRefills)
{
    Fill("I", {3, 3, 3, 3, 3, 3});
    bucket->SetCapacity(3);
    KICActivityItemList pool, added, removed;
    ASSERT_TRUE(bucket->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, pool));
    const std::string chosen = Selected();
    std::vector<size_t> unselected;
    for (size_t i = 0; i < 6; ++i)
        if (!bucket->Items()[i]->IsSelected()) unselected.push_back(i);
    ASSERT_EQ(unselected.size(), 3u);

    // INCLUDE of 4 does not fit a capacity of 3; of 2 it does.
    EXPECT_FALSE(bucket->CanSetInclusion(KIC_ACTIVITY_MODE_TEXT, Pick({0, 1, 2, 3}), KIC_INCLUSION_INCLUDE));
    const KICActivityItemList two = Pick({unselected[0], unselected[1]});
    ASSERT_TRUE(bucket->CanSetInclusion(KIC_ACTIVITY_MODE_TEXT, two, KIC_INCLUSION_INCLUDE));
    ASSERT_TRUE(bucket->SetInclusionSetting(KIC_ACTIVITY_MODE_TEXT, two, KIC_INCLUSION_INCLUDE, added, removed));
    EXPECT_EQ(Names(added), Names(two));
    // The first two selected items in bucket order made room.
    EXPECT_EQ(Names(removed), chosen.substr(0, chosen.rfind(',')));
    EXPECT_EQ(bucket->CountSelected(), 3u);
    for (const auto& item : two) EXPECT_TRUE(item->IsSelected());

    // EXCLUDE of a selected EITHER item: another EITHER candidate takes its place.
    KDKPtr<KICActivityItem> leaving;
    for (const auto& item : bucket->Items())
        if (item->IsSelected() && item->GetInclusion() == KIC_INCLUSION_EITHER) leaving = item;
    ASSERT_TRUE(leaving.IsValid());
    ASSERT_TRUE(bucket->CanSetInclusion(KIC_ACTIVITY_MODE_TEXT, {leaving}, KIC_INCLUSION_EXCLUDE));
    ASSERT_TRUE(
        bucket->SetInclusionSetting(KIC_ACTIVITY_MODE_TEXT, {leaving}, KIC_INCLUSION_EXCLUDE, added, removed));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].Get(), leaving.Get());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->GetInclusion(), KIC_INCLUSION_EITHER);
    EXPECT_FALSE(leaving->IsSelected());
    EXPECT_EQ(bucket->CountSelected(), 3u);

    // EITHER only changes the setting; anything else is refused.
    EXPECT_TRUE(bucket->SetInclusionSetting(KIC_ACTIVITY_MODE_TEXT, {leaving}, KIC_INCLUSION_EITHER, added, removed));
    EXPECT_EQ(leaving->GetInclusion(), KIC_INCLUSION_EITHER);
    EXPECT_FALSE(leaving->IsSelected());
    EXPECT_FALSE(bucket->SetInclusionSetting(KIC_ACTIVITY_MODE_TEXT, {leaving}, 0, added, removed));
}

TEST_F(ActivityBucketTest, FindAndSelectByKey)
{
    assets->AddPictures("DOG", 1);
    assets->AddPictures("CAT", 3);
    Fill("ROCK", {3});
    ASSERT_TRUE(bucket->AddItem(E("DOG"), {}, topicAttributes.Get()));
    ASSERT_TRUE(bucket->AddItem(E("CAT"), {}, topicAttributes.Get()));
    KDKPtr<KICActivityItem> found;
    EXPECT_TRUE(bucket->FindItem({u"DOG", u""}, found));
    EXPECT_EQ(found.Get(), bucket->Items()[1].Get());
    EXPECT_TRUE(bucket->FindItem({u"DOG", u"DOG-0"}, found));
    EXPECT_FALSE(bucket->FindItem({u"DOG", u"DOG-9"}, found));
    EXPECT_TRUE(bucket->FindItem({u"CAT", u""}, found));
    EXPECT_EQ(found.Get(), bucket->Items()[2].Get());
    EXPECT_TRUE(bucket->FindItem({u"CAT", u"CAT-1"}, found));
    EXPECT_EQ(found.Get(), bucket->Items()[2]->GetGroupItems()[1].Get());
    EXPECT_FALSE(bucket->FindItem({u"COW", u""}, found));

    EXPECT_TRUE(bucket->SetItemInclusion(KIC_INCLUSION_EXCLUDE, {u"CAT", u"CAT-2"}));
    EXPECT_EQ(bucket->Items()[2]->GetGroupItems()[2]->GetInclusion(), KIC_INCLUSION_EXCLUDE);
    EXPECT_TRUE(bucket->SelectItem({u"ROCK0", u""}, found));
    EXPECT_TRUE(found->IsSelected());
    EXPECT_EQ(bucket->GetCapacity(), 1u);
}

// The picks' generator: state * 214013 + 2531011, bits 16 to 30, seeded from the clock.
TEST_F(ActivityBucketTest, GeneratorSequence)
{
    KICRandom& random = KICRandom::Shared();
    random.Seed(1);
    EXPECT_EQ(random.Next(), 41u);
    EXPECT_EQ(random.Next(), 18467u);
    EXPECT_EQ(random.Next(), 6334u);
    random.SetClock([]() -> uint32_t { return 1; });
    random.Next();
    random.Reseed();
    EXPECT_EQ(random.Next(), 41u);
}

// The generator's numbers stop at 32767: a bucket with more candidates than that still fills.
TEST_F(ActivityBucketTest, FillEndsBeyondTheGeneratorsRange)
{
    KDKPtr<KICActivityBucket> big;
    big.Attach(new KICActivityBucket(u"en_us", nullptr, nullptr));
    KDKPtr<KICItem> entity = MakeItem(1, KIC_ITEM_TYPE_ENTITY, "ANT");
    for (int i = 0; i < 33000; ++i) ASSERT_TRUE(big->AddItem(entity.Get(), {}, topicAttributes.Get()));
    big->SetCapacity(32900);
    KICActivityItemList pool;
    ASSERT_TRUE(big->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, pool));
    EXPECT_EQ(pool.size(), 32900u);
    EXPECT_EQ(big->CountSelected(), 32900u);
    big->RemoveAllItems();
}

} // namespace
