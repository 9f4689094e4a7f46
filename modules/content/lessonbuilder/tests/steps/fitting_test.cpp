// Fitting text into boxes with the real text measure, and the preview transform of a page.
#include "KICWizardHelpers.h"
#include "StepTest.h"
#include "kom/KOMContainers.h"

namespace {

using FittingTest = StepTest;

constexpr float kSize = 8.0f;

TEST_F(FittingTest, CaptionsFitTheirBoxes)
{
    KDKPtr<KGSGraphics> g = CreateMeasureGraphics();
    ASSERT_TRUE(g.IsValid());
    const KDKString font = KDKGetDefaultFontName();
    const auto width = [&](const KDKString& text) {
        return g->MeasureText(text.GetBuffer(), font.GetBuffer(), kSize, 0, 0, 0x12).width;
    };
    const auto fit = [&](const char16_t* text, float w, float h) {
        return FitTextToRect(g.Get(), text, 0, 0, w, h, font.GetBuffer(), kSize, 0, 0x12, 0);
    };
    const float line = g->MeasureText(u"Xg", font.GetBuffer(), kSize, 0, 0, 0x12).height;
    ASSERT_GT(line, 0);
    // Narrower than the box: unchanged, line feeds and all.
    EXPECT_EQ(U8(fit(u"a\nb", 200, 1)), "a\nb");
    // Words become lines that each fit the width.
    const KDKString lines = fit(u"one two three four five six", width(u"one two thr"), 10 * line);
    EXPECT_NE(U8(lines).find('\n'), std::string::npos) << U8(lines);
    std::string rest = U8(lines);
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        EXPECT_LT(width(kpl::FromUtf8(rest.substr(start, end - start)).c_str()), width(u"one two thr"));
        start = end + 1;
    }
    // A word too wide ends in the ellipsis, within the width.
    const float narrow = width(u"Hippo");
    const std::string cut = U8(fit(u"Hippopotamus", narrow, 3 * line));
    EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026") << cut;
    EXPECT_LT(width(kpl::FromUtf8(cut).c_str()), narrow);
    EXPECT_EQ(cut.find('\n'), std::string::npos);
    // Too little height for even one line: nothing.
    EXPECT_EQ(U8(fit(u"Hippopotamus river", narrow, line / 2)), "");
    // Room for one line of two: the first line, ending in the ellipsis for the missing word.
    const std::string first = U8(fit(u"Hippo Hippo", narrow * 1.2f, line * 1.5f));
    EXPECT_EQ(first.find('\n'), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 3), "\u2026") << first;
    EXPECT_LT(width(kpl::FromUtf8(first).c_str()), narrow * 1.2f);
}

TEST_F(FittingTest, TruncationStopsAtTheEllipsis)
{
    KDKPtr<KGSGraphics> g = CreateMeasureGraphics();
    ASSERT_TRUE(g.IsValid());
    const KDKString font = KDKGetDefaultFontName();
    const struct {
        const char16_t* text;
        float limit;
        const char* expected;
    } cases[] = {
        // Narrower than the ellipsis itself: the ellipsis alone is left.
        {u"abcdef", 1, "\u2026"},
        {u"a", 0, "\u2026"},
        {u"abc", 1000, "abc"},
    };
    for (const auto& c : cases) {
        KDKString text = c.text;
        TruncateWithEllipsis(g.Get(), text, c.limit, font.GetBuffer(), kSize, 0, 0);
        EXPECT_EQ(U8(text), c.expected) << U8(c.text);
    }
    KDKString text = u"abcdefghijkl";
    const float limit = g->MeasureText(u"abcdef", font.GetBuffer(), kSize, 0, 0, 0).width;
    TruncateWithEllipsis(g.Get(), text, limit, font.GetBuffer(), kSize, 0, 0);
    EXPECT_LT(g->MeasureText(text.GetBuffer(), font.GetBuffer(), kSize, 0, 0, 0).width, limit);
    EXPECT_EQ(U8(text).substr(0, 3), "abc");
    EXPECT_EQ(U8(text).substr(U8(text).size() - 3), "\u2026");
}

TEST_F(FittingTest, PagesFitTheirPreviewCentred)
{
    KDKPtr<KOMObjectFactory> objects;
    ASSERT_TRUE(StepCore().root->GetService(&IID_KOMObjectFactory, reinterpret_cast<KOSInterface**>(&objects)));
    KDKPtr<KOMPageObject> page;
    ASSERT_TRUE(objects->CreatePage(800, 600, 0xFFFFFFFF, nullptr, &page));
    const struct {
        float left, top, right, bottom;
        double scale, x, y;
    } cases[] = {
        // Taller room: the width decides and the page is centred vertically.
        {10, 10, 409, 509, 0.5, 10, 110},
        // Wider room: the height decides and the page is centred horizontally.
        {0, 20, 999, 319, 0.5, 300, 20},
    };
    for (const auto& c : cases) {
        KDKPtr<KOSTransform> transform;
        ASSERT_TRUE(CreateFitTransform(&transform, page.Get(), c.left, c.top, c.right, c.bottom));
        EXPECT_DOUBLE_EQ(transform->GetScaleX(), c.scale);
        EXPECT_DOUBLE_EQ(transform->GetScaleY(), c.scale);
        EXPECT_DOUBLE_EQ(transform->GetTranslateX(), c.x);
        EXPECT_DOUBLE_EQ(transform->GetTranslateY(), c.y);
    }
    KDKPtr<KOSTransform> none;
    EXPECT_FALSE(CreateFitTransform(&none, nullptr, 0, 0, 10, 10));
    EXPECT_FALSE(none.IsValid());
}

} // namespace
