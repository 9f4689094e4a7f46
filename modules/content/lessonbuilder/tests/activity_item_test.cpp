// Activity items over a table of pictures: no picture, one picture, a GROUP of pictures, the
// inclusion setting, the log line and the item's metadata.
#include "LessonTest.h"
#include "kgs/KGSImage.h"
#include "kom/KOMObject.h"

namespace {

class ActivityItemTest : public LessonTest {
protected:
    void SetUp() override
    {
        LessonTest::SetUp();
        distractor.Attach(new KICActivityBucket(u"en_us", nullptr, assets.Get()));
        topicAttributes = MakeList({A("isa"), A("LEGS")});
    }
    KDKPtr<KICActivityItem> Item(const std::string& entity, const KICValuesMap& values = {})
    {
        KDKPtr<KICActivityItem> item;
        item.Attach(new KICActivityItem(u"en_us", E(entity), values, topicAttributes.Get(), distractor.Get(),
                                        assets.Get()));
        return item;
    }
    void TearDown() override
    {
        distractor->RemoveAllItems();
        LessonTest::TearDown();
    }

    KDKPtr<KICActivityBucket> distractor;
    KDKPtr<KOSList> topicAttributes;
};

TEST_F(ActivityItemTest, PicturesDecideTheItemsKindAndId)
{
    // No picture.
    KDKPtr<KICActivityItem> plain = Item("ROCK");
    EXPECT_FALSE(plain->HasImage());
    EXPECT_EQ(plain->GetType(), KIC_ACTIVITY_ITEM_INDIVIDUAL);
    EXPECT_EQ(plain->GetId(), static_cast<uint64_t>(E("ROCK")->GetId()) << 32);
    KDKPtr<KOSString> signature;
    KDKPtr<KGSImage> thumbnail;
    KDKPtr<KOMObject> object;
    EXPECT_FALSE(plain->GetImageSignature(&signature));
    EXPECT_FALSE(plain->GetThumbnail(&thumbnail));
    EXPECT_FALSE(plain->GetImageObject(&object));
    EXPECT_EQ(assets->queries, 1);
    EXPECT_EQ(assets->lastType, 0x10100u);

    // One picture.
    assets->AddPictures("DOG", 1);
    KDKPtr<KICActivityItem> dog = Item("DOG");
    EXPECT_TRUE(dog->HasImage());
    EXPECT_EQ(dog->GetType(), KIC_ACTIVITY_ITEM_INDIVIDUAL);
    const uint64_t pictureId = static_cast<uint32_t>(assets->pictures["[DOG]"][0]->GetId());
    EXPECT_EQ(dog->GetId(), static_cast<uint64_t>(E("DOG")->GetId()) << 32 | pictureId);
    ASSERT_TRUE(dog->GetImageSignature(&signature));
    EXPECT_EQ(U8(signature.Get()), "DOG-0");

    // Three pictures: a GROUP of three members in the asset base's order, found by one query.
    assets->AddPictures("CAT", 3);
    const int queries = assets->queries;
    KDKPtr<KICActivityItem> cat = Item("CAT");
    EXPECT_EQ(cat->GetType(), KIC_ACTIVITY_ITEM_GROUP);
    EXPECT_FALSE(cat->HasImage());
    EXPECT_EQ(cat->GetId() & 0xFFFFFFFFu, 0u);
    ASSERT_EQ(cat->GetGroupItems().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        KICActivityItem* member = cat->GetGroupItems()[i].Get();
        EXPECT_TRUE(member->HasImage());
        EXPECT_EQ(member->GetType(), KIC_ACTIVITY_ITEM_INDIVIDUAL);
        ASSERT_TRUE(member->GetImageSignature(&signature));
        EXPECT_EQ(U8(signature.Get()), "CAT-" + std::to_string(i));
    }
    EXPECT_EQ(assets->queries, queries + 1);
}

TEST_F(ActivityItemTest, InclusionAcceptsOnlyTheThreeSettings)
{
    KDKPtr<KICActivityItem> item = Item("ROCK");
    EXPECT_EQ(item->GetInclusion(), KIC_INCLUSION_EITHER);
    EXPECT_TRUE(item->SetInclusion(3));
    for (int32_t bad : {0, 4, -1}) {
        EXPECT_FALSE(item->SetInclusion(bad)) << bad;
        EXPECT_EQ(item->GetInclusion(), 3) << bad;
    }
    EXPECT_TRUE(item->SetInclusion(1));
    EXPECT_EQ(item->GetInclusion(), 1);
}

TEST_F(ActivityItemTest, PrintDescribesTheItem)
{
    assets->AddPictures("DOG", 1);
    KDKPtr<KICActivityItem> dog = Item("DOG");
    ClearLog();
    dog->Print();
    EXPECT_EQ(Logged(), "ActivityItem [Entity=DOG] [Bucket=Invalid] [Inclusion=EITHER] [Selected=FALSE] "
                        "[HasImage=TRUE] [Type=INDIVIDUAL]\n");

    // In a category bucket, included and selected, a GROUP with its members after it.
    assets->AddPictures("CAT", 2);
    KDKPtr<KICActivityBucket> pets;
    const KICBucketFilters filters{[&] {
        KDKPtr<KICActivityBucketFilter> f;
        f.Attach(new KICActivityBucketFilter(A("isa"), V("PET"), false));
        return f;
    }()};
    pets.Attach(new KICActivityBucket(u"en_us", &filters, assets.Get()));
    pets->AddItem(E("CAT"), {}, topicAttributes.Get());
    KICActivityItem* cat = pets->Items()[0].Get();
    cat->SetInclusion(KIC_INCLUSION_INCLUDE);
    cat->GetGroupItems()[1]->SetSelected(true);
    ClearLog();
    cat->Print();
    EXPECT_EQ(Logged(), "ActivityItem [Entity=CAT] [Bucket=PETS] [Inclusion=INCLUDE] [Selected=FALSE] "
                        "[HasImage=FALSE] [Type=GROUP]\n"
                        "ActivityItem [Entity=CAT] [Bucket=PETS] [Inclusion=EITHER] [Selected=FALSE] "
                        "[HasImage=TRUE] [Type=INDIVIDUAL]\n"
                        "ActivityItem [Entity=CAT] [Bucket=PETS] [Inclusion=EITHER] [Selected=TRUE] "
                        "[HasImage=TRUE] [Type=INDIVIDUAL]\n");
    pets->RemoveAllItems();
}

TEST_F(ActivityItemTest, MetaDataNamesTheValuesByAttribute)
{
    KICMetaDataMap meta;
    meta.SetAt(KDKString(u"stale"), KDKPtr<KOSList>());
    EXPECT_TRUE(Item("ROCK")->GetMetaData(meta));
    EXPECT_EQ(meta.GetCount(), 0u);

    KICValuesMap values;
    values[A("isa")->GetId()] = {V("MAMMAL"), V("PET")};
    values[A("LEGS")->GetId()] = {V("4")};
    ASSERT_TRUE(Item("DOG", values)->GetMetaData(meta));
    EXPECT_EQ(meta.GetCount(), 2u);
    KDKPtr<KOSList> list;
    ASSERT_TRUE(meta.Lookup(KDKString(u"isa"), list));
    std::string names;
    for (KOSString* s : KICElements<KOSString>(list.Get())) names += U8(s) + ";";
    EXPECT_EQ(names, "MAMMAL;PET;");

    // A value of an attribute that is not among the activity's attributes.
    values[A("COLOR")->GetId()] = {V("RED")};
    ClearLog();
    EXPECT_FALSE(Item("DOG", values)->GetMetaData(meta));
    EXPECT_EQ(meta.GetCount(), 0u);
    EXPECT_TRUE(LoggedHas("Attribute not found for ID [" + std::to_string(A("COLOR")->GetId()) + "]\n"));
}

} // namespace
