// The wizard's value records in the SDK's collections: copies keep every field, boxed copies
// compare by the identity of what they hold, and copying an array that was never made.
#include "LessonTest.h"
#include "kic/KICWizardRecords.h"

namespace {

class WizardRecordsTest : public LessonTest {};

TEST_F(WizardRecordsTest, CopiesKeepTheContentButNotTheIdentity)
{
    KIC_CATEGORY_DATA category;
    category.CaptionObjectIndex = 3;
    category.AreaObjectIndex = 4;
    category.AreaFlags = 0x21;
    category.ChosenValue = V("RED");
    category.OfferedValues.Add(KDKPtr<KICItem>(V("RED")));
    category.OfferedValues.Add(KDKPtr<KICItem>(V("BLUE")));
    category.CaptionObject.Bounds[2] = 40;

    KDKArray<KIC_CATEGORY_DATA> categories;
    categories.Add(category);
    const KIC_CATEGORY_DATA back = categories.GetAt(0);
    EXPECT_EQ(back.CaptionObjectIndex, 3);
    EXPECT_EQ(back.AreaObjectIndex, 4);
    EXPECT_EQ(back.AreaFlags, 0x21u);
    EXPECT_EQ(back.ChosenValue.Get(), V("RED"));
    EXPECT_EQ(back.CaptionObject.Bounds[2], 40);
    ASSERT_EQ(back.OfferedValues.GetCount(), 2u);
    EXPECT_EQ(back.OfferedValues.GetAt(1).Get(), V("BLUE"));

    // A record holding a string or a collection: its copy is another object, so the boxes differ.
    KIC_ACTIVITY_ITEM_DTO item{u"DOG", u"SIG"};
    KDKPtr<KDKObject<KIC_ACTIVITY_ITEM_DTO>> source, copy, same;
    source.Attach(new KDKObject<KIC_ACTIVITY_ITEM_DTO>(item));
    copy.Attach(new KDKObject<KIC_ACTIVITY_ITEM_DTO>(source->GetValue()));
    EXPECT_EQ(source->Compare(source.Get()), 0);
    EXPECT_NE(source->Compare(copy.Get()), 0);
    EXPECT_EQ(std::u16string(copy->GetValue().Name.GetBuffer()), u"DOG");
    EXPECT_EQ(std::u16string(copy->GetValue().Signature.GetBuffer()), u"SIG");
}

TEST_F(WizardRecordsTest, CopyingAnArrayThatWasNeverMade)
{
    KIC_TOPIC_DATA_DTO topic;
    topic.Name = u"COLOR";
    const KIC_TOPIC_DATA_DTO copy = topic;
    // The source made its array to be cloned; each now holds an empty one of its own.
    EXPECT_EQ(topic.CategoryNames.GetCount(), 0u);
    EXPECT_EQ(copy.CategoryNames.GetCount(), 0u);
    topic.CategoryNames.Add(KDKString(u"RED"));
    EXPECT_EQ(copy.CategoryNames.GetCount(), 0u);
    EXPECT_EQ(std::u16string(copy.Name.GetBuffer()), u"COLOR");

    KIC_DEFINE_ACTIVITY_DATA entry;
    EXPECT_EQ(entry.Available, 0);
    EXPECT_EQ(entry.Enabled, 0);
    EXPECT_FALSE(entry.ShownImage.IsValid());
    EXPECT_TRUE(entry.Caption.IsEmpty());
}

} // namespace
