// KDKString: construction and conversions, searching, cutting (and its error texts), editing,
// splitting and formatting.
#include "SdkTest.h"

#include <climits>
#include <memory>
#include <set>
#include <string>

#include "kdk/KDKLocaleIO.h"

namespace {

using KDKStringTest = SdkTest;

TEST_F(KDKStringTest, ConstructionAndConversions)
{
    EXPECT_EQ(KDKString().GetLength(), 0u);
    EXPECT_TRUE(KDKString().IsEmpty());
    EXPECT_EQ(Text(KDKString(static_cast<const char16_t*>(nullptr))), u"");
    EXPECT_EQ(Text(KDKString(u'x')), u"x");

    struct Narrow {
        const char* in;
        std::u16string out;
    } narrow[] = {
        {"plain", u"plain"},
        {"h\xC3\xA9llo \xE2\x82\xAC", u"h\u00E9llo \u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // a surrogate pair
        {"", u""},
        {nullptr, u""},
        {"\xED\xA0\x80", u""}, // an encoded surrogate: ill-formed, the whole text is dropped
        {"ab\xC3", u""},       // cut off
    };
    for (const auto& c : narrow) {
        KDKString s(c.in);
        EXPECT_EQ(Text(s), c.out) << (c.in ? c.in : "(null)");
        EXPECT_EQ(s.GetLength(), c.out.size());
    }

    struct Number {
        long in;
        std::u16string out;
    } numbers[] = {{0, u"0"}, {-42, u"-42"}, {1234567890123L, u"1234567890123"}, {LONG_MIN, u"-9223372036854775808"}};
    for (const auto& c : numbers) EXPECT_EQ(Text(KDKString(c.in)), c.out);
    EXPECT_EQ(Text(KDKString(INT_MIN)), u"-2147483648");
    EXPECT_EQ(Text(KDKString(7)), u"7");
}

TEST_F(KDKStringTest, CopiesNeverShareText)
{
    KDKString original(u"abc");
    KDKString copy(original);
    copy += u"d";
    copy.SetAt(0, u'X');
    EXPECT_EQ(Text(original), u"abc");
    EXPECT_EQ(Text(copy), u"Xbcd");

    KDKString assigned;
    assigned = original;
    assigned.Clear();
    EXPECT_EQ(Text(original), u"abc");
    KDKString& same = original;
    original = same;
    EXPECT_EQ(Text(original), u"abc");
    original = KDKString(); // a never-created source is the empty text
    EXPECT_TRUE(original.IsEmpty());
    original = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(Text(original), u"");

    // A copy of a never-created string is an empty string of its own.
    KDKString unset;
    KDKString fromUnset(unset);
    fromUnset += u"x";
    EXPECT_EQ(Text(unset), u"");
    EXPECT_EQ(Text(fromUnset), u"x");
}

TEST_F(KDKStringTest, AddressOperatorAdoptsANewCoreString)
{
    KDKString s(u"old");
    ASSERT_TRUE(KDKObjectFactory->CreateString(u"made", &s));
    EXPECT_EQ(Text(s), u"made");
    ASSERT_TRUE(KDKObjectFactory->CreateString(u"twice", &s));
    EXPECT_EQ(Text(s), u"twice");
}

TEST_F(KDKStringTest, ComparisonAndAppending)
{
    KDKString s(u"ab");
    EXPECT_TRUE(s == u"ab");
    EXPECT_FALSE(s == u"aB");
    EXPECT_TRUE(s != u"abc");
    EXPECT_TRUE(KDKString() == u"");
    EXPECT_FALSE(KDKString() != u"");
    s += u'c';
    s += static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(Text(s), u"abc");
    EXPECT_EQ(s.GetAt(2), u'c');
    EXPECT_EQ(s.GetAt(3), u'\0');
    EXPECT_EQ(Text(s + u"-" + "\xC3\xA9" + 12 + -3L), u"abc-\u00E912-3");
    EXPECT_EQ(Text(s), u"abc");
}

TEST_F(KDKStringTest, Searching)
{
    const KDKString s(u"banana");
    struct Case {
        const char16_t* needle;
        int32_t start;
        int32_t find, reverseFind;
    } cases[] = {
        {u"an", 0, 1, -1},   // reverse from 0: nothing starts at or before 0
        {u"an", 2, 3, 1},    // first at or after 2; last starting at or before 2
        {u"an", -1, -1, 3},  // -1 is the end for a reverse search
        {u"na", 5, -1, 4},   // a forward search near the end; reverse clamps to the last fit
        {u"x", 0, -1, -1},
        {u"banana!", 0, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.Find(c.needle, c.start), c.find) << std::u16string(c.needle).size() << " " << c.start;
        EXPECT_EQ(s.ReverseFind(c.needle, c.start), c.reverseFind) << c.start;
    }
    EXPECT_EQ(s.Find(u'n'), 2);
    EXPECT_EQ(s.Find(u'n', 3), 4);
    EXPECT_EQ(s.ReverseFind(u'b'), 0);
    EXPECT_EQ(s.ReverseFind(u'n', 3), 2);
    EXPECT_TRUE(s.Contains(u"nan"));
    EXPECT_FALSE(s.Contains(u"nab"));

    struct Ends {
        const char16_t* text;
        const char16_t* suffix;
        bool expected;
    } ends[] = {{u"banana", u"na", true}, {u"nab", u"na", false}, {u"na", u"banana", false}, {u"abc", u"", true}};
    for (const auto& c : ends) EXPECT_EQ(KDKString(c.text).EndsWith(c.suffix), c.expected) << Text(c.text).size();

    EXPECT_EQ(Text(s.GetSubString(2, 3)), u"nan");
    EXPECT_EQ(Text(s.GetSubString(4, 100)), u"na");
    EXPECT_EQ(Text(s.GetSubString(6, 1)), u"");
    EXPECT_EQ(Text(s.GetSubString(7, 1)), u""); // refused by the core
}

// The text a cutting operation throws, or "no throw" followed by what it returned.
template <class F>
std::u16string Outcome(F f)
{
    try {
        return u"no throw:" + Text(f());
    } catch (const KDKString& error) {
        return Text(error);
    }
}

TEST_F(KDKStringTest, CuttingAndItsErrorTexts)
{
    const KDKString abc(u"abc");
    const KDKString pair(u"key=value");
    struct Case {
        std::u16string outcome, expected;
    } cases[] = {
        {Outcome([&] { return abc.GetLeft(3); }), u"no throw:abc"},
        {Outcome([&] { return abc.GetLeft(0); }), u"no throw:"},
        {Outcome([&] { return abc.GetRight(2); }), u"no throw:bc"},
        {Outcome([&] { return abc.GetRight(0); }), u"no throw:"},
        {Outcome([&] { return pair.GetBefore(u"="); }), u"no throw:key"},
        {Outcome([&] { return pair.GetAfter(u"="); }), u"no throw:value"},
        {Outcome([&] { return KDKString(u"a::b::c").GetAfter(u"::"); }), u"no throw:b::c"},
        {Outcome([&] { return abc.GetLeft(5); }),
         u"Insufficient string length for GetLeft operation. String: abc requested count: 5\n"
         u"components/kdklib/KDKString 419"},
        {Outcome([&] { return abc.GetRight(4); }),
         u"Insufficient string length for GetRight operation. String: abc requested count: 4\n"
         u"components/kdklib/KDKString 426"},
        {Outcome([&] { return pair.GetBefore(u";"); }),
         u"String: key=value does not contain: ;\ncomponents/kdklib/KDKString 433"},
        {Outcome([&] { return pair.GetAfter(u";"); }),
         u"String: key=value does not contain: ;\ncomponents/kdklib/KDKString 440"},
        {Outcome([&] { return KDKString().GetLeft(1); }),
         u"Insufficient string length for GetLeft operation. String:  requested count: 1\n"
         u"components/kdklib/KDKString 419"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.outcome, c.expected);
}

TEST_F(KDKStringTest, Replace)
{
    struct Case {
        const char16_t *text, *from, *to, *expected;
    } cases[] = {
        {u"banana", u"a", u"aa", u"baanaanaa"}, // inserted text is not searched again
        {u"banana", u"", u"x", u"banana"},
        {u"banana", u"q", u"x", u"banana"},
        {u"banana", u"an", u"", u"ba"},
        {u"aaaa", u"aa", u"b", u"bb"},
        {u"abc", u"abc", u"", u""},
    };
    for (const auto& c : cases) {
        KDKString s(c.text);
        EXPECT_EQ(std::addressof(s.Replace(c.from, c.to)), std::addressof(s));
        EXPECT_EQ(Text(s), c.expected) << Text(c.text).size();
    }

    KDKString self(u"ab");
    self.Replace(self, KDKString(u"[ab]")); // the argument is the string itself
    EXPECT_EQ(Text(self), u"[ab]");

    // Many occurrences (no recursion per occurrence).
    std::u16string many(100000, u'a');
    KDKString big(many.c_str());
    big.Replace(u"a", u"bc");
    EXPECT_EQ(big.GetLength(), 200000u);
    EXPECT_EQ(big.Find(u"a"), -1);
}

TEST_F(KDKStringTest, Split)
{
    struct Case {
        const char16_t* text;
        bool skipEmpty;
        std::vector<std::u16string> parts;
    } cases[] = {
        {u"a,,b", false, {u"a", u"", u"b"}},
        {u"a,,b", true, {u"a", u"b"}},
        {u"a,", false, {u"a"}}, // an empty rest is never kept
        {u"a,", true, {u"a"}},
        {u",a", false, {u"", u"a"}},
        {u",a", true, {u"a"}},
        {u"abc", true, {u"abc"}},
        {u",,", false, {u"", u""}},
        {u",,", true, {}},
        {u"", false, {}},
    };
    for (const auto& c : cases) {
        KDKArray<KDKString> parts;
        parts.Add(KDKString(u"stale")); // the target is cleared first
        EXPECT_EQ(KDKString(c.text).Split(u',', parts, c.skipEmpty), !c.parts.empty()) << Text(c.text).size();
        EXPECT_EQ(Texts(parts), c.parts) << Text(c.text).size() << " " << c.skipEmpty;
    }
}

TEST_F(KDKStringTest, TrimAndLower)
{
    struct Trim {
        const char16_t *text, *left, *right;
    } cases[] = {
        {u"  \t a b \r\n", u"a b \r\n", u"  \t a b"},
        {u"\u3000\u00A0x\u2003", u"x\u2003", u"\u3000\u00A0x"},
        {u" \n ", u"", u""},
        {u"", u"", u""},
        {u"x", u"x", u"x"},
    };
    for (const auto& c : cases) {
        KDKString left(c.text), right(c.text);
        EXPECT_EQ(std::addressof(left.TrimLeft()), std::addressof(left));
        EXPECT_EQ(Text(left), c.left);
        EXPECT_EQ(std::addressof(right.TrimRight()), std::addressof(right));
        EXPECT_EQ(Text(right), c.right);
    }

    KDKString s(u"\u00C0BC \u03A9x-\u0416");
    s.MakeLower();
    EXPECT_EQ(Text(s), u"\u00E0bc \u03C9x-\u0436");
}

TEST_F(KDKStringTest, Format)
{
    KDKString s(u"old");
    s.Format(u"%ls=%d (%hs) %.2f %s", u"n", -5, "\xC3\xA9", 2.5, u"wide");
    EXPECT_EQ(Text(s), u"n=-5 (\u00E9) 2.50 wide");
    // The string's own text as an argument.
    s.Format(u"[%ls]", s.GetBuffer());
    EXPECT_EQ(Text(s), u"[n=-5 (\u00E9) 2.50 wide]");

    struct Case {
        size_t length;
        bool replaces;
    } cases[] = {{1023, true}, {1024, true}, {2000, true}, {4095, true}, {4096, false}, {5000, false}};
    for (const auto& c : cases) {
        std::u16string text(c.length, u'z');
        KDKString f(u"keep");
        f.Format(u"%ls", text.c_str());
        EXPECT_EQ(Text(f), c.replaces ? text : u"keep") << c.length;
    }
}

TEST(KDKStringUnconnectedTest, BehavesAsTheEmptyText)
{
    ASSERT_FALSE(KDKObjectFactory.IsValid());
    KDKString s(u"text");
    s += u"more";
    s.Format(u"%d", 1);
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(Text(s), u"");
    EXPECT_TRUE(s == u"");
    EXPECT_EQ(s.Find(u"t"), -1);
    KDKString copy(s);
    EXPECT_EQ(Text(copy), u"");
}

// Random file names (for the locale stream's temporary files).
TEST_F(KDKStringTest, RandomNamesAreEightDigitsOrCapitalsThatDifferFromCallToCall)
{
    std::set<std::u16string> seen;
    for (int i = 0; i < 200; ++i) {
        KDKString name(u"old");
        KDKMakeRandomName(name);
        const std::u16string text = name.GetBuffer();
        ASSERT_EQ(text.size(), 8u);
        for (char16_t c : text) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) << std::string(text.begin(), text.end());
        seen.insert(text);
    }
    // Names drawn within one second differ (36^8 names: a repeat among 200 is all but impossible).
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace
