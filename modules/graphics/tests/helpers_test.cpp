// The module's small helpers.
#include <gtest/gtest.h>

#include "KGSCommon.h"
#include "PaintkitTestCore.h"

TEST(GraphicsHelpers, SplitListSkipsEmptyPieces)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> pieces; // empty: no list
    };
    for (const Case& c : {Case{u"jpg,jpeg,jpe", {u"jpg", u"jpeg", u"jpe"}}, Case{u",a,,b,", {u"a", u"b"}},
                          Case{u"png", {u"png"}}, Case{u"", {}}, Case{u",,", {}}}) {
        KDKPtr<KOSList> list;
        EXPECT_EQ(KGSSplitList(PaintkitCore::root.Get(), c.text, &list), !c.pieces.empty());
        EXPECT_EQ(KGSStringsOf(list.Get()), c.pieces);
    }
    KDKPtr<KOSList> list;
    EXPECT_FALSE(KGSSplitList(nullptr, u"a", &list));
}

TEST(GraphicsHelpers, IntersectRectNormalisesAndDropsSlivers)
{
    struct Case {
        KGSRECTF a, b, want;
    };
    for (const Case& c : {Case{{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
                          Case{{10, 10, 0, 0}, {5, 20, 20, 5}, {5, 5, 10, 10}},
                          Case{{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}},
                          Case{{0, 0, 10, 10}, {9.99995f, 0, 20, 10}, {0, 0, 0, 0}},
                          Case{{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}}}) {
        KGSRECTF out{1, 1, 1, 1};
        KGSIntersectRect(&out, c.a, c.b);
        EXPECT_EQ(out.x1, c.want.x1);
        EXPECT_EQ(out.y1, c.want.y1);
        EXPECT_EQ(out.x2, c.want.x2);
        EXPECT_EQ(out.y2, c.want.y2);
    }
}

TEST(GraphicsHelpers, SubString3NeedsThreeCharacters)
{
    KDKPtr<KOSString> name;
    name.Attach(KGSNewString(u"icon.png"));
    KDKPtr<KOSString> three;
    three.Attach(KGSSubString3(5, name.Get()));
    ASSERT_TRUE(three.IsValid());
    EXPECT_TRUE(three->IsEqual(u"png"));
    three.Attach(KGSSubString3(6, name.Get()));
    EXPECT_FALSE(three.IsValid());
    three.Attach(KGSSubString3(100, name.Get()));
    EXPECT_FALSE(three.IsValid());
}
