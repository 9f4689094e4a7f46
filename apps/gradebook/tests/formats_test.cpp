// The cell texts: score formats, answer letters, day headers, typed scores and the sort keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSAGradebookFormats.h"

namespace {

std::string N(const std::u16string& text) { return std::string(text.begin(), text.end()); }

} // namespace

TEST(GradebookFormats, ScoresLettersAndDayHeaders)
{
    EXPECT_EQ(N(FormatScoreOfPossible(7, 9)), "7.0/9.0 (77.8%)");
    EXPECT_EQ(N(FormatScore(2.25f)), "2.3");
    EXPECT_EQ(N(FormatPair(2.25f, 3.04f)), "2.3/3.0");
    EXPECT_EQ(N(ResponseLetters(2, 0x5)), "AC");
    EXPECT_EQ(N(ResponseLetters(2, 0x1F)), "ABCDE");
    EXPECT_EQ(N(ResponseLetters(1, 0x2)), "F");
    EXPECT_EQ(N(ResponseLetters(1, 0x1)), "T");
    EXPECT_EQ(N(ResponseLetters(3, 0x1)), "");
    EXPECT_EQ(LettersToBits(u"ca"), 5);
    EXPECT_EQ(LettersToBits(u"F"), 2);
    EXPECT_EQ(LettersToBits(u"xyz"), 0);
    const char16_t *mdy = u"%d/%d/%d", *dmy = u"%d.%d.%d", *ymd = u"%d-%d-%d";
    EXPECT_EQ(N(FormatDayHeader(u"DMY", mdy, dmy, ymd, 2012, 3, 19)), "19.3.2012");
    EXPECT_EQ(N(FormatDayHeader(u"MDY", mdy, dmy, ymd, 2012, 3, 19)), "3/19/2012");
    EXPECT_EQ(N(FormatDayHeader(u"YMD", mdy, dmy, ymd, 2012, 3, 19)), "2012-3-19");
    EXPECT_EQ(N(FormatDayHeader(u"dmy", mdy, dmy, ymd, 2012, 3, 19)), "");
}

TEST(GradebookFormats, TypedScoresFromZeroToAThousand)
{
    const struct {
        const char16_t* text;
        bool accepted;
        float value;
    } cases[] = {{u"1000", true, 1000}, {u"0", true, 0}, {u"7.5", true, 7.5f}, {u"", true, -1},
                 {u"1000.5", false, 0}, {u"-1", false, 0},  {u"abc", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.text));
        float value = 123;
        EXPECT_EQ(ParsePoints(c.text, &value), c.accepted);
        if (c.accepted) {
            EXPECT_FLOAT_EQ(value, c.value);
        }
    }
}

// A reported score with zero possible points has no percentage: "(--)", which sorts as a cell
// without a value instead of "inf" or "nan".
TEST(GradebookFormats, ZeroPossiblePointsShowNoPercentage)
{
    for (float possible : {0.0f, 0.00005f, -0.00005f}) {
        const std::u16string text = FormatScoreOfPossible(3, possible);
        EXPECT_EQ(text.substr(text.find(u'(')), u"(--)") << N(text);
        EXPECT_FLOAT_EQ(ParsePercent(text), ParsePercent(u"--"));
    }
    EXPECT_FLOAT_EQ(ParsePercent(u"7.0/9.0 (77.8%)"), 77.8f);
    EXPECT_FLOAT_EQ(ParsePercent(u"2.3"), 2.3f);
    EXPECT_FLOAT_EQ(ParsePercent(u"--"), -1);
}

// Lengths decide only between two texts of digits: the order of two cells no longer depends on
// which one the sort asks about first.
TEST(GradebookFormats, CellTextsOrderTheSameWhicheverComesFirst)
{
    const struct {
        const char16_t *a, *b;
        int order;
    } cases[] = {{u"9", u"10", -1},    {u"100", u"9x", -1}, {u"9x", u"100", 1}, {u"", u"0", -1},
                 {u"Zed", u"adam", -1}, {u"Lee", u"Lee", 0}, {u"Lee", u"Leeds", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.a) + " / " + N(c.b));
        EXPECT_EQ(CompareCellText(c.a, c.b, false), c.order);
        EXPECT_EQ(CompareCellText(c.b, c.a, false), -c.order);
        EXPECT_EQ(CompareCellText(c.a, c.b, true), -c.order);
    }
}
