#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "IwbTest.h"
#include "KOSIWBObject.h"

namespace {

TEST(IwbStyleValuesTest, Colours)
{
    struct Case {
        const char16_t* color;
        bool answer;
        uint8_t red, green, blue;
    } cases[] = {
        {u"#fc0", true, 255, 204, 0},         {u"#FFCC00", true, 255, 204, 0},
        {u"#0000ffff0000", true, 0, 255, 0},  {u"rgb(100%,50%,0%)", true, 255, 127, 0},
        {u"rgb(300,0,0)", true, 255, 0, 0},   {u"rgb(-20,256,12)", true, 0, 255, 12},
        {u"rgb(10, 20, 30)", true, 10, 20, 30}, {u"rgb(400%,0%,0%)", true, 255, 0, 0},
        {u"Red", false, 255, 255, 255},       {u"red", true, 255, 0, 0},
        {u"grey", true, 128, 128, 128},       {u"gray", true, 128, 128, 128},
        {u"none", true, 0, 0, 0},             {u"", true, 255, 255, 255},
        {u"lightgoldenrodyellow", true, 250, 250, 210},
    };
    for (const Case& c : cases) {
        KOSSVGColor color;
        EXPECT_EQ(color.Parse(c.color, nullptr), c.answer) << Narrow(c.color);
        EXPECT_EQ(color.Red(), c.red) << Narrow(c.color);
        EXPECT_EQ(color.Green(), c.green) << Narrow(c.color);
        EXPECT_EQ(color.Blue(), c.blue) << Narrow(c.color);
    }
    EXPECT_EQ(KOSSVGColorKeywordCount(), 150u);
}

TEST(IwbStyleValuesTest, Opacities)
{
    struct Case {
        const char16_t* opacity;
        uint8_t alpha;
    } cases[] = {{u"0.5", 127}, {u"1.0005", 255}, {u"0.0004", 0}, {u"2", 255}, {u"", 255},
                 {nullptr, 255}, {u"x", 255},   {u"-0.5", 255}, {u"0.2", 51}, {u"1e-9", 0}};
    for (const Case& c : cases) {
        KOSSVGColor color;
        color.Parse(u"red", c.opacity);
        EXPECT_EQ(color.Alpha(), c.alpha) << (c.opacity ? Narrow(c.opacity) : "null");
    }
}

TEST(IwbStyleValuesTest, Strokes)
{
    KOSSVGStroke stroke;
    std::u16string width, color = u"blue", opacity;
    EXPECT_TRUE(stroke.SetFromText(-2, width, color, opacity, u"", u"", u"5,,3"));
    EXPECT_EQ(stroke.width, 1);
    EXPECT_EQ(width, u"1.0");
    EXPECT_EQ(stroke.dashes, (std::vector<int32_t>{5, 3}));
    EXPECT_EQ(stroke.GetDashKind(), 1);

    KOSSVGStroke even;
    std::u16string width2, none = u"none", opacity2;
    EXPECT_TRUE(even.SetFromText(0.0005f, width2, none, opacity2, u"", u"round", u"4,4"));
    EXPECT_EQ(even.width, 0);
    EXPECT_EQ(width2, u"0");
    EXPECT_EQ(none, u"undefinedstroke");
    EXPECT_EQ(even.color.Alpha(), 0);
    EXPECT_EQ(even.join, 2);
    EXPECT_EQ(even.GetDashKind(), 2);

    KOSSVGStroke bad;
    std::u16string w, c = u"red", o;
    EXPECT_FALSE(bad.SetFromText(1, w, c, o, u"wavy", u"", u""));
    EXPECT_FALSE(bad.SetFromText(1, w, c, o, u"", u"sharp", u""));
    EXPECT_FALSE(bad.SetFromText(1, w, c = u"Blue", o, u"", u"", u""));

    struct DashCase {
        std::vector<int32_t> dashes;
        int kind;
    } kinds[] = {{{}, 0}, {{3}, 0}, {{6, 2, 6}, 3}, {{6, 2, 2, 6}, 4}, {{6, 7, 6}, 0}};
    for (const DashCase& k : kinds) {
        KOSSVGStroke s;
        s.dashes = k.dashes;
        EXPECT_EQ(s.GetDashKind(), k.kind);
    }
}

// Caps 2 and 5 are both round lines; a cap is written only with dashes.
TEST_F(IwbTest, StrokeCapsAreWrittenAsSvgCaps)
{
    struct Case {
        const char16_t* cap;
        const char16_t* dashes;
        const char16_t* written;
    } cases[] = {{u"round", u"4,4", u"round"},
                 {u"circle", u"4,4", u"round"},
                 {u"butt", u"4,4", u"butt"},
                 {u"round", u"", u"<none>"}};
    for (const Case& c : cases) {
        KOSSVGStroke stroke;
        std::u16string width, color = u"red", opacity = u"0.5";
        ASSERT_TRUE(stroke.SetFromText(2, width, color, opacity, c.cap, u"", c.dashes));
        KDKPtr<KOSXMLElement> e = Element();
        ASSERT_TRUE(stroke.Write(e.Get()));
        EXPECT_EQ(Attr(e.Get(), u"stroke-linecap"), c.written) << Narrow(c.cap);
        EXPECT_EQ(Attr(e.Get(), u"stroke"), u"rgb(255,0,0)");
        EXPECT_EQ(Attr(e.Get(), u"stroke-opacity"), u"0.5");
    }
    KOSSVGStroke circle;
    std::u16string width, color = u"red", opacity;
    circle.SetFromText(2, width, color, opacity, u"circle", u"", u"");
    EXPECT_EQ(circle.cap, 2);
}

TEST(IwbStyleValuesTest, Transforms)
{
    struct Case {
        const char16_t* text;
        bool answer;
        float angle, cx, cy, tx, ty;
        float sx = 1, sy = 1;
        bool scaleFirst = false;
    } cases[] = {
        {u"rotate(30)", true, 30, 0, 0, 0, 0},
        {u"rotate(30 10 20)", true, 30, 0, 0, 0, 0},
        {u"rotate(30,10)", true, 0, 0, 0, 0, 0},
        {u"rotate(30, 10, 20)", true, 30, 10, 20, 0, 0},
        {u"translate(5,6) rotate(90,1,2)", true, 90, 1, 2, 5, 6},
        {u"skewX(2)", false, 0, 0, 0, 0, 0},
        {u"scale(2)", true, 0, 0, 0, 0, 0, 2, 2},
        {u"translate(10,20) rotate(30) scale(0.67,0.5)", true, 30, 0, 0, 10, 20, 0.67f, 0.5f},
        {u"scale( 3 , 4 )", true, 0, 0, 0, 0, 0, 3, 4},
        {u"scale(3 4) translate(1,2)", true, 0, 0, 0, 1, 2, 3, 4, true},
        {u"scale(1e9)", true, 0, 0, 0, 0, 0, 1, 1},
        {u"scale()", true, 0, 0, 0, 0, 0, 1, 1},
        {u"rotate", true, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KOSSVGTransform t;
        EXPECT_EQ(t.Parse(c.text), c.answer) << Narrow(c.text);
        EXPECT_FLOAT_EQ(t.GetRotation(), c.angle) << Narrow(c.text);
        EXPECT_FLOAT_EQ(t.centerX, c.cx);
        EXPECT_FLOAT_EQ(t.centerY, c.cy);
        EXPECT_FLOAT_EQ(t.translateX, c.tx);
        EXPECT_FLOAT_EQ(t.translateY, c.ty);
        EXPECT_FLOAT_EQ(t.scaleX, c.sx) << Narrow(c.text);
        EXPECT_FLOAT_EQ(t.scaleY, c.sy) << Narrow(c.text);
        EXPECT_EQ(t.scaleFirst, c.scaleFirst) << Narrow(c.text);
    }
}

// The numbers of coordinates, lengths and point lists: what is read, where the scan stops, and
// values beyond a double's range.
TEST(IwbStyleValuesTest, Numbers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::u16string longNumber = u"-" + std::u16string(100, u'1') + u"e-98";
    struct Case {
        std::u16string text;
        bool answer;
        float value;
        size_t end; // the position after the number
    } cases[] = {
        {u"12", true, 12, 2},          {u"  -2.5,", true, -2.5f, 6},   {u"+7", true, 7, 2},
        {u".5", true, 0.5f, 2},        {u"5.", true, 5, 2},            {u"1e3", true, 1000, 3},
        {u"2E-1x", true, 0.2f, 4},     {u"1e+2", true, 100, 4},        {u"1e", true, 1, 1},
        {u"1E+", true, 1, 1},          {u"3e400", true, inf, 5},       {u"-1E400", true, -inf, 6},
        {u"1e-400", true, 0, 6},       {u"-1E-400", true, 0, 7},       {u"", false, 0, 0},
        {u"-", false, 0, 0},           {u".", false, 0, 0},            {u"abc", false, 0, 0},
        {u"+-1", false, 0, 0},         {longNumber, true, -11.111111f, longNumber.size()},
    };
    for (const Case& c : cases) {
        const std::string shown(c.text.begin(), c.text.end());
        KOSIWBScanner scan(c.text);
        float value = 0;
        ASSERT_EQ(scan.Float(value), c.answer) << shown;
        if (!c.answer) {
            EXPECT_EQ(scan.Position(), 0u) << shown;
            continue;
        }
        EXPECT_FLOAT_EQ(value, c.value) << shown;
        EXPECT_EQ(scan.Position(), c.end) << shown;
    }
}

// Numbers are written as "%.3f" writes them: values whose thousandths are ties (k / 2048),
// signed zeros, the largest floats and a spread of bit patterns, against the C library.
TEST(IwbStyleValuesTest, NumbersAreWrittenAsPrintfWrites)
{
    std::vector<float> values = {0.0f, -0.0f, 0.0005f, -0.0004f, 0.0625f, 2.5f, 1e6f, -1e6f, 16777216.0f,
                                 9.0e12f, 9.1e12f, 3.4e38f, -3.4e38f, std::numeric_limits<float>::denorm_min()};
    for (int k = -4096; k <= 4096; ++k) values.push_back(static_cast<float>(k) / 2048.0f);
    uint32_t bits = 12345;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    for (float value : values) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.3f", static_cast<double>(value));
        std::u16string written;
        KOSIWBAppendNumber(written, value);
        ASSERT_EQ(std::string(written.begin(), written.end()), expected);
    }
}

TEST(IwbStyleValuesTest, TextStyles)
{
    KOSSVGTextStyle style;
    EXPECT_EQ(style.GetAlignment(), u"start");
    style.SetAlignment(u"right");
    EXPECT_EQ(style.GetAlignment(), u"end");
    style.SetAlignmentAsSide(u"start");
    EXPECT_EQ(style.GetAlignment(), u"left");
    style.SetFontWeight(u"heavy");
    EXPECT_EQ(style.GetFont().weight, u"normal");
    style.SetFontWeight(u"bold");
    style.SetFontStyle(u"italic");
    style.SetDecoration(1);
    GetTextStyleFlags(style);
    EXPECT_TRUE(style.bold && style.italic && style.underline);
    EXPECT_EQ(style.GetFillText(), u"");
    const KOSSVGColor red(255, 0, 0);
    style.SetFill(&red);
    EXPECT_EQ(style.GetFillText(), u"rgb(255,0,0)");
}

} // namespace
