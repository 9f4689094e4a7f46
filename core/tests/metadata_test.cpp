// The in-memory store of named values copies values in and out.
#include "TestObjects.h"

namespace {

class MetadataTest : public FactoryTest {};

TEST_F(MetadataTest, ValuesAreCopiedInAndOut)
{
    Held<KOSMetadata> md;
    ASSERT_TRUE(factory->CreateMetadata(md.out()));
    auto value = Str(u"blue");
    md->SetValue(u"colour", value.get());
    value->Set(u"red"); // the caller's object is not the stored one

    Held<KOSObject> first, second;
    ASSERT_TRUE(md->GetValue(u"colour", first.out()));
    ASSERT_TRUE(md->GetValue(u"colour", second.out()));
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->Compare(second.get()), 0);
    EXPECT_TRUE(static_cast<KOSString*>(first.get())->IsEqual(u"blue"));

    md->SetValue(u"colour", value.get());
    EXPECT_EQ(md->GetCount(), 1u);
    md->SetValue(u"Colour", nullptr); // names are case-sensitive; null values allowed
    EXPECT_EQ(md->GetCount(), 2u);
    Held<KOSObject> none;
    EXPECT_TRUE(md->GetValue(u"Colour", none.out()));
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_FALSE(md->GetValue(u"never", none.out()));
    md->RemoveValue(u"Colour");
    EXPECT_EQ(md->GetCount(), 1u);
}

TEST_F(MetadataTest, CloneAndCompare)
{
    Held<KOSMetadata> md;
    ASSERT_TRUE(factory->CreateMetadata(md.out()));
    auto v = Str(u"1");
    md->SetValue(u"b", v.get());
    md->SetValue(u"a", v.get());
    Held<KOSObject> copy;
    ASSERT_TRUE(md->Clone(copy.out()));
    EXPECT_EQ(md->Compare(copy.get()), 0);
    static_cast<KOSMetadata*>(copy.get())->SetValue(u"c", v.get());
    EXPECT_LT(md->Compare(copy.get()), 0);

    Held<KOSEnumeration> e;
    ASSERT_TRUE(md->GetEnumeration(e.out()));
    KOSInterface* name = nullptr;
    ASSERT_TRUE(e->GetNextElement(&name));
    EXPECT_TRUE(static_cast<KOSString*>(name)->IsEqual(u"a"));
}

} // namespace
