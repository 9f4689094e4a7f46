// The wizard's ordering helpers: rectangles and integers, the kind a list of names holds, Roman
// values, the name orders by kind, and sorting repository items and bucket views by name.
#include "KICWizardHelpers.h"
#include "kic/KICSortValueItems.h"
#include "LessonTest.h"

namespace {

std::u16string Locale()
{
    KDKPtr<KOSString> locale;
    KDKSystem->GetLocale(&locale);
    return locale->GetBuffer();
}

KICNameKind Kind(const std::vector<const char16_t*>& names)
{
    std::vector<KDKString> list(names.begin(), names.end());
    return ClassifyNameList(list.data(), static_cast<uint32_t>(list.size()));
}

using WizardHelpersTest = LessonTest;

TEST_F(WizardHelpersTest, RectanglesAndIntegers)
{
    const KOSRECT inset = InsetRect(0, 0, 50, 50);
    EXPECT_EQ(inset.left, 3);
    EXPECT_EQ(inset.top, 3);
    EXPECT_EQ(inset.right, 47);
    EXPECT_EQ(inset.bottom, 47);
    const std::pair<const char16_t*, int32_t> integers[] = {
        {u"12abc", 12}, {u" -5", -5}, {u"abc", 0}, {u"", 0}, {u"+7 x", 7}, {u"99999999999", 2147483647}};
    for (const auto& [text, value] : integers) EXPECT_EQ(ParseInteger(text), value) << U8(text);
    EXPECT_EQ(ParseInteger(nullptr), 0);
}

TEST_F(WizardHelpersTest, KindsOfNameLists)
{
    const std::pair<std::vector<const char16_t*>, KICNameKind> cases[] = {
        {{u"1", u"2.5", u"10"}, KIC_NAME_DECIMAL},
        {{u"1/2", u"3/4"}, KIC_NAME_FRACTION},
        {{u"10%", u"5%"}, KIC_NAME_PERCENTAGE},
        {{u"IV", u"XII"}, KIC_NAME_ROMAN},
        {{u"apple", u"3"}, KIC_NAME_TEXT},
        {{}, KIC_NAME_DECIMAL},
        {{u"3 apples", u"10 pears"}, KIC_NAME_DECIMAL},
        {{u"1", u"1/2"}, KIC_NAME_FRACTION},
        {{u"1/2", u"50%"}, KIC_NAME_PERCENTAGE},
        // A later test runs only on the names after the earlier kinds failed.
        {{u"1", u"X"}, KIC_NAME_ROMAN},
        {{u"X", u"1"}, KIC_NAME_TEXT},
        // A name without words changes nothing; the ellipsis belongs to numbers.
        {{u"  ", u"IX"}, KIC_NAME_ROMAN},
        {{u"1\u2026", u"2"}, KIC_NAME_DECIMAL},
        {{u"x"}, KIC_NAME_TEXT},
    };
    for (const auto& [names, kind] : cases) {
        std::string joined;
        for (const char16_t* n : names) joined += U8(n) + ",";
        EXPECT_EQ(Kind(names), kind) << joined;
    }
    EXPECT_TRUE(IsDecimalNumber(u""));
    EXPECT_TRUE(IsPercentage(u"12"));
    EXPECT_FALSE(IsRomanNumeral(u"iv"));
    const std::pair<const char16_t*, uint32_t> romans[] = {
        {u"CDXLIV", 444}, {u"IIII", 4}, {u"IC", 99}, {u"", 0}, {u"MMXXVI", 2026}, {u"XA", 10}};
    for (const auto& [word, value] : romans) EXPECT_EQ(RomanValue(word), value) << U8(word);
}

TEST_F(WizardHelpersTest, NameOrdersByKind)
{
    using Compare = bool (*)(const KDKString&, const KDKString&);
    struct Case {
        Compare less;
        const char16_t *first, *second;
    } before[] = {
        {CompareNumberNames, u"9", u"10"},
        {CompareNumberNames, u"2 a", u"2 b"},
        {CompareNumberNames, u"5%", u"50%"},
        {CompareFractionNames, u"1/3", u"1/2"},
        {CompareFractionNames, u"1/2 a", u"2/4 b"},
        {CompareFractionNames, u"1/2", u"3"},
        {CompareRomanNames, u"IX", u"X"},
        {CompareRomanNames, u"IV", u"V"},
        {CompareTrimmed, u"Zebra", u"apple"},
        {CompareTrimmed, u"multiple of 2", u"multiple of 10"},
        {CompareTrimmed, u"5 sides", u"12 sides"},
        {CompareTrimmed, u"a2b", u"a2c"},
        {CompareTrimmed, u"a", u"a1"},
        {CompareTrimmed, u"07", u"7"},
        {CompareNumberNames, u"", u"1"},
    };
    for (const Case& c : before) {
        EXPECT_TRUE(c.less(c.first, c.second)) << U8(c.first) << " < " << U8(c.second);
        EXPECT_FALSE(c.less(c.second, c.first)) << U8(c.second) << " !< " << U8(c.first);
    }
    // Ties: neither sorts first.
    const Case ties[] = {{CompareTrimmed, u"  apple", u"apple"},
                         {CompareFractionNames, u"1/2", u"2/4"},
                         {CompareNumberNames, u"2.00001", u"2"},
                         {CompareRomanNames, u"IIII", u"IV"}};
    for (const Case& c : ties) {
        EXPECT_FALSE(c.less(c.first, c.second)) << U8(c.first);
        EXPECT_FALSE(c.less(c.second, c.first)) << U8(c.second);
    }
}

TEST_F(WizardHelpersTest, ItemsSortByTheKindOfTheirNames)
{
    const std::u16string locale = Locale();
    const auto sorted = [&](const std::vector<const char16_t*>& names) {
        KDKPtr<KOSArray> array;
        KDKObjectFactory->CreateArray(&array);
        int32_t id = 1;
        for (const char16_t* name : names) {
            KDKPtr<KICItem> item = MakeItem(id++, KIC_ITEM_TYPE_VALUE, "V");
            item->SetName(locale.c_str(), name);
            array->Add(item.Get());
        }
        EXPECT_EQ(SortByName(array.Get(), true), !names.empty());
        std::string out;
        for (KICItem* item : KICElements<KICItem>(array.Get())) {
            KDKPtr<KOSString> name;
            item->GetName(locale.c_str(), &name);
            out += (out.empty() ? "" : ",") + U8(name.Get());
        }
        return out;
    };
    EXPECT_EQ(sorted({u"10", u"9", u"2.5"}), "2.5,9,10");
    EXPECT_EQ(sorted({u"1/2", u"1/3", u"3/4"}), "1/3,1/2,3/4");
    EXPECT_EQ(sorted({u"50%", u"5%"}), "5%,50%");
    EXPECT_EQ(sorted({u"X", u"IX", u"XL"}), "IX,X,XL");
    EXPECT_EQ(sorted({u"apple", u"Zebra", u"10"}), "10,Zebra,apple");
    EXPECT_EQ(sorted({u"multiple of 10", u"multiple of 5", u"multiple of 2"}), "multiple of 2,multiple of 5,multiple of 10");
    EXPECT_EQ(sorted({}), "");
}

// The topic step's category lists: names of text order their numbers by value, both ways.
TEST_F(WizardHelpersTest, CategoryValuesOrderTheirNumbersByValue)
{
    const std::vector<std::u16string> names{u"multiple of 10", u" multiple of 2", u"not a multiple of 3", u"multiple of 5"};
    std::vector<size_t> order;
    KICOrderValueNames(names, true, order);
    EXPECT_EQ(order, (std::vector<size_t>{1, 3, 0, 2}));
    KICOrderValueNames(names, false, order);
    EXPECT_EQ(order, (std::vector<size_t>{2, 0, 3, 1}));
}

} // namespace
