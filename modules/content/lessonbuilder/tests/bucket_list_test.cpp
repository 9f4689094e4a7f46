// The bucket list: sharing out the pool, placing entities, the cross-bucket inclusion change,
// replacing items, and reapplying a saved choice pool.
#include "LessonTest.h"

namespace {

class BucketListTest : public LessonTest {
protected:
    void SetUp() override
    {
        LessonTest::SetUp();
        topicAttributes = MakeList({A("isa")});
    }
    void Make(uint32_t poolSize, uint32_t distractors, const std::vector<std::string>& categories)
    {
        list.Attach(new KICActivityBucketList(u"en_us", assets.Get(), poolSize, distractors));
        for (const std::string& c : categories) {
            KDKPtr<KICActivityBucketFilter> f;
            f.Attach(new KICActivityBucketFilter(A("isa"), V(c), false));
            ASSERT_TRUE(list->AddBucket({f}));
        }
    }
    KIC_ADD_ITEM_RESULT Add(const std::string& entity, const std::vector<std::string>& isa)
    {
        KICValuesMap values;
        for (const std::string& v : isa) values[A("isa")->GetId()].emplace_back(V(v));
        return list->AddItem(E(entity), values, topicAttributes.Get());
    }
    std::string Capacities()
    {
        std::string out;
        for (const auto& b : list->GetBuckets()) out += (out.empty() ? "" : ",") + std::to_string(b->GetCapacity());
        return out;
    }
    KICActivityBucket* Bucket(size_t i) { return list->GetBuckets()[i].Get(); }
    KDKPtr<KICActivityItem> Item(size_t bucket, size_t i) { return Bucket(bucket)->Items()[i]; }

    KDKPtr<KOSList> topicAttributes;
    KDKPtr<KICActivityBucketList> list;
};

TEST_F(BucketListTest, PoolIsSharedOutOverTheCategories)
{
    Make(6, 2, {"A", "B", "C", "D"});
    EXPECT_EQ(Capacities(), "2,2,1,1,2");
    EXPECT_EQ(list->GetPoolSize(), 8u);
    Make(6, 2, {"A", "B", "C", "D", "E", "F", "G", "H"});
    EXPECT_EQ(Capacities(), "1,1,1,1,1,1,1,1,2");
    Make(7, 1, {"A", "B"});
    EXPECT_EQ(Capacities(), "4,3,1");
}

TEST_F(BucketListTest, EntitiesGoToTheOneBucketTheyMatch)
{
    Make(6, 2, {"MAMMAL", "PET"});
    EXPECT_EQ(Add("LION", {"MAMMAL"}), KIC_ADD_ITEM_CATEGORY);
    EXPECT_EQ(Add("DOG", {"MAMMAL", "PET"}), KIC_ADD_ITEM_DROPPED);
    EXPECT_EQ(Add("ROCK", {}), KIC_ADD_ITEM_DISTRACTOR);
    EXPECT_EQ(Add("FISH", {"PET"}), KIC_ADD_ITEM_CATEGORY);
    EXPECT_EQ(list->AddItem(nullptr, {}, topicAttributes.Get()), KIC_ADD_ITEM_DROPPED);
    EXPECT_EQ(Bucket(0)->Items().size(), 1u);
    EXPECT_EQ(Bucket(1)->Items().size(), 1u);
    EXPECT_EQ(U8(KICKeyName(list->Distractor()->Items()[0]->Entity())), "ROCK");

    // Pictures anywhere: the text-only items go everywhere.
    EXPECT_FALSE(list->HasImageItems());
    assets->AddPictures("FISH", 1);
    Make(6, 2, {"MAMMAL", "PET"});
    Add("LION", {"MAMMAL"});
    Add("FISH", {"PET"});
    Add("ROCK", {});
    EXPECT_TRUE(list->HasImageItems());
    EXPECT_TRUE(list->FitCapacities());
    EXPECT_EQ(Capacities(), "0,1,0");
}

TEST_F(BucketListTest, InclusionAcrossBucketsIsCheckedFirst)
{
    Make(4, 0, {"A", "B"});
    for (const char* e : {"A1", "A2", "A3"}) Add(e, {"A"});
    for (const char* e : {"B1", "B2"}) Add(e, {"B"});
    KICActivityItemList pool, added, removed;
    ASSERT_TRUE(list->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, pool));
    EXPECT_EQ(pool.size(), 4u);

    // Three of A would exceed its capacity of 2: nothing changes, in B either.
    const KICActivityItemList tooMany{Item(1, 0), Item(0, 0), Item(0, 1), Item(0, 2)};
    EXPECT_FALSE(list->SetInclusionSetting(KIC_ACTIVITY_MODE_TEXT, tooMany, KIC_INCLUSION_INCLUDE, added, removed));
    for (const auto& item : tooMany) EXPECT_EQ(item->GetInclusion(), KIC_INCLUSION_EITHER);

    // Items already at the setting are in neither out list.
    Item(0, 2)->SetInclusion(KIC_INCLUSION_INCLUDE);
    const bool wasSelected = Item(0, 2)->IsSelected();
    ASSERT_TRUE(list->SetInclusionSetting(KIC_ACTIVITY_MODE_TEXT, {Item(0, 2), Item(1, 0)}, KIC_INCLUSION_INCLUDE,
                                          added, removed));
    EXPECT_EQ(Item(0, 2)->IsSelected(), wasSelected);
    for (const auto& item : added) EXPECT_NE(item.Get(), Item(0, 2).Get());
    for (const auto& item : removed) EXPECT_NE(item.Get(), Item(0, 2).Get());
    EXPECT_EQ(Item(1, 0)->GetInclusion(), KIC_INCLUSION_INCLUDE);
    EXPECT_TRUE(Item(1, 0)->IsSelected());
}

TEST_F(BucketListTest, UnSelectAndReplace)
{
    Make(2, 0, {"A", "B"});
    Add("A1", {"A"});
    Add("A2", {"A"});
    Add("B1", {"B"});
    Add("B2", {"B"});
    KICActivityItemList pool, added;
    ASSERT_TRUE(list->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, pool));

    // Capacity 0 stays 0, with a log line.
    KDKPtr<KICActivityItem> unselected = Item(0, 0)->IsSelected() ? Item(0, 1) : Item(0, 0);
    Bucket(0)->SetCapacity(0);
    ClearLog();
    EXPECT_EQ(list->UnSelect({unselected}, true), 1u);
    EXPECT_EQ(Bucket(0)->GetCapacity(), 0u);
    EXPECT_TRUE(LoggedHas("Bucket capacity would be negative\n"));

    // Two replacements from B, which has one candidate left: refused and undone.
    Bucket(0)->SetCapacity(1);
    const uint32_t capacity = Bucket(1)->GetCapacity();
    EXPECT_FALSE(list->ReplaceItems(KIC_ACTIVITY_MODE_TEXT, Bucket(1), 2, {unselected}, added));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(Bucket(1)->GetCapacity(), capacity);
    EXPECT_EQ(Bucket(1)->CountSelected(), 1u);

    // One replacement moves a place of the pool from A to B; an INCLUDE item removed becomes EITHER.
    KDKPtr<KICActivityItem> removedItem;
    for (const auto& item : Bucket(0)->Items())
        if (item->IsSelected()) removedItem = item;
    ASSERT_TRUE(removedItem.IsValid());
    removedItem->SetInclusion(KIC_INCLUSION_INCLUDE);
    ASSERT_TRUE(list->ReplaceItems(KIC_ACTIVITY_MODE_TEXT, Bucket(1), 1, {removedItem}, added));
    EXPECT_EQ(added.size(), 1u);
    EXPECT_EQ(Capacities(), "0,2,0");
    EXPECT_FALSE(removedItem->IsSelected());
    EXPECT_EQ(removedItem->GetInclusion(), KIC_INCLUSION_EITHER);
    EXPECT_FALSE(list->ReplaceItems(KIC_ACTIVITY_MODE_TEXT, Bucket(1), 0, {removedItem}, added));
}

TEST_F(BucketListTest, SavedChoicesSetTheCapacities)
{
    Make(6, 2, {"A", "B", "C"});
    for (const char* e : {"A1", "A2", "A3", "A4"}) Add(e, {"A"});
    Add("B1", {"B"});
    Add("R1", {});
    Add("R2", {});
    const KICActivityItemKeys included{{u"A4", u""}}, excluded{{u"A1", u""}, {u"NOBODY", u"SIG"}};
    const KICActivityItemKeys chosen{{u"A2", u""}, {u"A3", u""}, {u"A4", u""}, {u"R2", u""}};
    KICActivityItemList out;
    ClearLog();
    ASSERT_TRUE(list->ApplySavedChoices(included, excluded, chosen, out));
    EXPECT_TRUE(LoggedHas("Failure to set include/exclude: Activity bucket not found for item [NOBODY:SIG]\n"));
    EXPECT_EQ(Capacities(), "3,0,0,1");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(Item(0, 3)->GetInclusion(), KIC_INCLUSION_INCLUDE);
    EXPECT_EQ(Item(0, 0)->GetInclusion(), KIC_INCLUSION_EXCLUDE);
    EXPECT_TRUE(list->Distractor()->Items()[1]->IsSelected());
    EXPECT_FALSE(list->Distractor()->Items()[0]->IsSelected());

    // A key no bucket knows fails the selection.
    EXPECT_FALSE(list->ApplySavedChoices({}, {}, {{u"GHOST", u""}}, out));
    EXPECT_TRUE(LoggedHas("Failure to select item: Activity item not found [GHOST:]\n"));
    EXPECT_EQ(Capacities(), "0,0,0,0");

    Make(0, 0, {"A"});
    EXPECT_FALSE(list->FillChoicePool(KIC_ACTIVITY_MODE_TEXT, out));
}

} // namespace
