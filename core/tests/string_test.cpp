// KOSString searching, sub-strings and ordinal comparison.
#include "TestObjects.h"

namespace {

class StringTest : public FactoryTest {};

TEST_F(StringTest, FindAndReverseFind)
{
    struct Case {
        const char16_t* text;
        const char16_t* needle;
        uint32_t start;
        bool reverse;
        uint32_t expected;
    } cases[] = {
        {u"abc", u"", 3, false, 3},
        {u"ab", u"", 3, false, KOS_NPOS},
        {u"abcb", u"b", 0, false, 1},
        {u"abcb", u"b", 2, false, 3},
        {u"abcb", u"cb", 0, false, 2},
        {u"abc", u"abcd", 0, false, KOS_NPOS},
        {u"abc", u"c", 3, false, KOS_NPOS},
        {u"abcb", u"b", KOS_NPOS, true, 3},
        {u"abcb", u"b", 2, true, 1},
        {u"abcb", u"a", 0, true, 0},
        {u"abc", u"", 10, true, 3},
        {u"ab", u"abc", KOS_NPOS, true, KOS_NPOS},
        {u"abcb", u"x", KOS_NPOS, true, KOS_NPOS},
    };
    for (const Case& c : cases) {
        auto s = Str(c.text);
        uint32_t got = c.reverse ? s->ReverseFind(c.needle, c.start) : s->Find(c.needle, c.start);
        EXPECT_EQ(got, c.expected) << (c.reverse ? "reverse " : "") << "start " << c.start;
        if (std::u16string_view(c.needle).size() == 1) {
            uint32_t gotChar = c.reverse ? s->ReverseFindChar(c.needle[0], c.start) : s->FindChar(c.needle[0], c.start);
            EXPECT_EQ(gotChar, c.expected);
        }
    }
}

TEST_F(StringTest, SubStringClampsAndRefusesAStartBeyondTheEnd)
{
    auto s = Str(u"abc");
    Held<KOSString> sub;
    ASSERT_TRUE(s->SubString(1, 100, sub.out()));
    EXPECT_TRUE(sub->IsEqual(u"bc"));
    ASSERT_TRUE(s->SubString(3, 1, sub.out()));
    EXPECT_TRUE(sub->IsEmpty());
    EXPECT_FALSE(s->SubString(4, 1, sub.out()));
    EXPECT_EQ(sub.get(), nullptr);
}

TEST_F(StringTest, OrdinalComparisonsAndEditing)
{
    auto s = Str(u"abc");
    EXPECT_TRUE(s->IsLess(u"abd"));
    EXPECT_TRUE(s->IsGreater(u"ab"));
    EXPECT_TRUE(s->IsLessOrEqual(u"abc"));
    EXPECT_TRUE(s->IsGreaterOrEqual(u"abc"));
    EXPECT_TRUE(s->IsNotEqual(u"ABC"));
    EXPECT_TRUE(Str(u"Z")->IsLess(u"a"));
    EXPECT_TRUE(Str(u"\xFFFF")->IsGreater(u"a")); // units compare unsigned

    EXPECT_EQ(s->GetAt(3), u'\0');
    s->SetAt(0, u'x');
    s->AppendChar(u'!');
    s->Append(s->GetBuffer()); // appending its own text
    EXPECT_TRUE(s->IsEqual(u"xbc!xbc!"));
    s->SetChar(u'q');
    EXPECT_EQ(s->GetLength(), 1u);
    s->Clear();
    EXPECT_TRUE(s->IsEmpty());
    Held<KOSString> one;
    ASSERT_TRUE(factory->CreateStringFromChar(u'\u20AC', one.out()));
    EXPECT_TRUE(one->IsEqual(u"\u20AC"));
}

} // namespace
