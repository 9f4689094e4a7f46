// Text laid out with pango and images drawn through Graphics, checked by measures and pixels.
#include <gtest/gtest.h>

#include "kpl/gdiplus.h"
#include "kpl/text.h"

using namespace kpl::gdiplus;

namespace {

const Font kDejaVu{u"DejaVu Sans", 12.0f, FontStyleRegular};

// The box of pixels that are not transparent: left, top, right, bottom (exclusive); all -1 when none.
struct Ink {
    int left = -1, top = -1, right = -1, bottom = -1;
};
Ink InkOf(const Bitmap& b)
{
    Ink ink;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            if (b.Pixels()[y * b.GetWidth() + x] != 0) {
                if (ink.left < 0 || x < ink.left) ink.left = x;
                if (ink.top < 0) ink.top = y;
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = y + 1;
            }
    return ink;
}

TEST(FontFamilies, InstalledFamiliesAndStylesAreKnown)
{
    EXPECT_TRUE(IsFontFamilyInstalled(u"DejaVu Sans"));
    EXPECT_TRUE(IsFontFamilyInstalled(u"dejavu sans"));
    EXPECT_FALSE(IsFontFamilyInstalled(u"No Such Family 12345"));
    EXPECT_TRUE(IsFontStyleAvailable(u"DejaVu Sans", FontStyleBold));
    EXPECT_TRUE(IsFontStyleAvailable(u"DejaVu Sans", FontStyleUnderline));
    EXPECT_FALSE(IsFontStyleAvailable(u"No Such Family 12345", FontStyleRegular));
    EXPECT_TRUE(IsFontFamilyInstalled(GenericSansSerifFamily()));
    // A 12-point DejaVu Sans is 16 pixels; its ascent is a little less than its line.
    const float ascent = GetFontAscent(kDejaVu);
    EXPECT_GT(ascent, 12.0f);
    EXPECT_LT(ascent, 17.0f);
}

TEST(Text, MeasuresWithThePinnedFontAtItsSize)
{
    Bitmap b(1, 1);
    auto g = Graphics::FromImage(&b);
    RectF one{}, two{}, big{};
    ASSERT_EQ(g->MeasureString(u"Hello", -1, kDejaVu, {0, 0, 0, 0}, {}, &one), Ok);
    g->MeasureString(u"Hello Hello", -1, kDejaVu, {0, 0, 0, 0}, {}, &two);
    g->MeasureString(u"Hello", -1, {u"DejaVu Sans", 24.0f, 0}, {0, 0, 0, 0}, {}, &big);
    // DejaVu Sans advances at 16 px: H 12.0, e 9.8, l 4.4, o 9.8.
    EXPECT_NEAR(one.Width, 40.6f, 1.5f);
    EXPECT_NEAR(one.Height, 18.6f, 1.0f);
    EXPECT_GT(two.Width, 2 * one.Width);
    EXPECT_NEAR(big.Width, 2 * one.Width, 1.0f);
}

TEST(Text, WrapsInItsBoxOrTrimsWithAnEllipsis)
{
    Bitmap b(1, 1);
    auto g = Graphics::FromImage(&b);
    const char16_t* text = u"one two three four five six";
    RectF wrapped{}, single{}, trimmed{};
    g->MeasureString(text, -1, kDejaVu, {0, 0, 60, 0}, {}, &wrapped);
    StringFormat noWrap;
    noWrap.flags = StringFormatFlagsNoWrap;
    g->MeasureString(text, -1, kDejaVu, {0, 0, 60, 0}, noWrap, &single);
    StringFormat ellipsis = noWrap;
    ellipsis.trimming = StringTrimmingEllipsisCharacter;
    g->MeasureString(text, -1, kDejaVu, {0, 0, 60, 0}, ellipsis, &trimmed);
    EXPECT_GT(wrapped.Height, 2.5f * single.Height);
    EXPECT_GT(single.Width, 60.0f);
    EXPECT_LE(trimmed.Width, 60.0f);
    EXPECT_NEAR(trimmed.Height, single.Height, 0.5f);
}

// Combining marks carried by spaces, in glyphs wider than the box: measured and drawn (pango
// aborted on these).
TEST(Text, MarksOnSpacesWrapInTooNarrowABox)
{
    Bitmap b(40, 40);
    auto g = Graphics::FromImage(&b);
    const Font huge{u"DejaVu Sans", 2000.0f, 0};
    for (const char16_t* text : {u"x\u05BC \u05BCp", u"a \u0301 \u0301b"}) {
        RectF box{};
        EXPECT_EQ(g->MeasureString(text, -1, huge, {0, 0, 120, 0}, {}, &box), Ok);
        EXPECT_GT(box.Height, 0.0f);
        EXPECT_EQ(g->DrawString(text, -1, huge, {0, 0, 120, 4000}, {}, 0xFF000000), Ok);
    }
    std::u16string text = u"a \u0301b \U0001D165c  d ";
    kpl::JoinMarksToSpaces(text);
    EXPECT_EQ(text, u"a\u00A0\u0301b\u00A0\U0001D165c  d ");
}

TEST(Text, IsDrawnInsideItsBoxAtItsAlignment)
{
    struct Case {
        StringAlignment h, v;
        bool nearLeft, nearTop;
    };
    for (const Case c : {Case{StringAlignmentNear, StringAlignmentNear, true, true},
                         Case{StringAlignmentFar, StringAlignmentFar, false, false}}) {
        Bitmap b(200, 100);
        auto g = Graphics::FromImage(&b);
        StringFormat format;
        format.alignment = c.h;
        format.lineAlignment = c.v;
        ASSERT_EQ(g->DrawString(u"Hi", -1, kDejaVu, {10, 10, 180, 80}, format, 0xFF000000), Ok);
        const Ink ink = InkOf(b);
        ASSERT_GE(ink.left, 10);
        EXPECT_LE(ink.right, 190);
        EXPECT_GE(ink.top, 10);
        EXPECT_LE(ink.bottom, 90);
        EXPECT_EQ(ink.left < 30, c.nearLeft);
        EXPECT_EQ(ink.top < 30, c.nearTop);
    }
}

TEST(Text, IsClippedToItsBoxUnlessToldNot)
{
    Bitmap clipped(200, 60), free(200, 60);
    Graphics::FromImage(&clipped)->DrawString(u"Wide text here", -1, kDejaVu, {0, 0, 30, 40}, {}, 0xFF000000);
    StringFormat noClip;
    noClip.flags = StringFormatFlagsNoClip | StringFormatFlagsNoWrap;
    Graphics::FromImage(&free)->DrawString(u"Wide text here", -1, kDejaVu, {0, 0, 30, 40}, noClip, 0xFF000000);
    EXPECT_LE(InkOf(clipped).right, 30);
    EXPECT_GT(InkOf(free).right, 60);
}

TEST(Images, AreDrawnScaledAndFaded)
{
    Bitmap red(2, 2);
    for (int i = 0; i < 4; ++i) red.Pixels()[i] = 0xFFFF0000;
    Bitmap target(20, 20);
    auto g = Graphics::FromImage(&target);
    ASSERT_EQ(g->DrawImage(red, {5, 5, 10, 10}, {0, 0, 2, 2}, 0.5f), Ok);
    const Ink ink = InkOf(target);
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.right, 15);
    EXPECT_EQ(ink.bottom, 15);
    const uint32_t centre = target.Pixels()[10 * 20 + 10];
    EXPECT_EQ(centre & 0xFFFFFF, 0xFF0000u);
    EXPECT_NEAR(static_cast<int>(centre >> 24), 128, 1);
}

TEST(Images, TakeTheWorldTransformAndTheClip)
{
    Bitmap blue(4, 4);
    for (int i = 0; i < 16; ++i) blue.Pixels()[i] = 0xFF0000FF;
    Bitmap target(30, 30);
    auto g = Graphics::FromImage(&target);
    g->SetTransform(Matrix(1, 0, 0, 1, 10, 0));
    GraphicsPath clip;
    clip.AddRectangle({0, 0, 2, 30});
    g->SetClip(clip, CombineModeReplace);
    g->DrawImage(blue, {0, 0, 4, 4}, {0, 0, 4, 4});
    const Ink ink = InkOf(target);
    EXPECT_EQ(ink.left, 10);
    EXPECT_EQ(ink.right, 12);
    EXPECT_EQ(ink.bottom, 4);
    EXPECT_EQ(target.Pixels()[0 * 30 + 10], 0xFF0000FFu);
}

} // namespace

namespace {

// A picture of distinct opaque pixels.
void FillOpaque(Bitmap& b)
{
    for (int i = 0; i < b.GetWidth() * b.GetHeight(); ++i)
        b.Pixels()[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x0F1D37 + 0x204060);
}

// A target half translucent, half opaque, with a fill still held back on its opaque half.
std::unique_ptr<Graphics> PreparedTarget(Bitmap& target)
{
    for (int i = 0; i < target.GetWidth() * target.GetHeight(); ++i)
        target.Pixels()[i] = i % target.GetWidth() < target.GetWidth() / 2 ? 0x80FF8000u : 0xFFFFFFFFu;
    auto g = Graphics::FromImage(&target);
    g->SetDrawingThreads(2);
    g->FillRectangle(0xFF0000FF, {10, 0, 4, 20});
    return g;
}

} // namespace

// An opaque picture at its own size on whole pixels is copied; the pixels must be those the
// general path (forced here by a clip over the whole target) leaves.
TEST(Images, OpaqueUnscaledPicturesMatchTheGeneralPath)
{
    Bitmap picture(6, 5);
    FillOpaque(picture);
    struct Case {
        const char* name;
        Matrix world;
        RectF dest, source;
    };
    const Case cases[] = {
        {"placed", Matrix(), {3, 2, 6, 5}, {0, 0, 6, 5}},
        {"moved by the transform, partly above", Matrix(1, 0, 0, 1, 4, -2), {1, 0, 6, 5}, {0, 0, 6, 5}},
        {"a part of the picture", Matrix(), {0, 0, 3, 2}, {2, 1, 3, 2}},
        {"partly beyond right and bottom", Matrix(), {12, 8, 6, 5}, {0, 0, 6, 5}},
        {"partly left of the target", Matrix(1, 0, 0, 1, -5, 0), {2, 3, 6, 5}, {0, 0, 6, 5}},
        {"over the held fill", Matrix(), {8, 4, 6, 5}, {0, 0, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap copied(16, 12), general(16, 12);
        auto a = PreparedTarget(copied);
        auto b = PreparedTarget(general);
        GraphicsPath all;
        all.AddRectangle({-100, -100, 300, 300});
        ASSERT_EQ(b->SetClip(all, CombineModeReplace), Ok);
        for (Graphics* g : {a.get(), b.get()}) {
            g->SetTransform(c.world);
            ASSERT_EQ(g->DrawImage(picture, c.dest, c.source), Ok);
        }
        a.reset();
        b.reset();
        for (int i = 0; i < 16 * 12; ++i) ASSERT_EQ(copied.Pixels()[i], general.Pixels()[i]) << "pixel " << i;
    }
}

// An opaque part of a picture is read in place (without a premultiplied copy): drawn scaled, it
// gives what a picture holding just that part gives.
TEST(Images, OpaquePartsScaleFromTheirOwnPixels)
{
    Bitmap picture(5, 4), part(3, 2);
    FillOpaque(picture);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) part.Pixels()[y * 3 + x] = picture.Pixels()[(2 + y) * 5 + 1 + x];
    Bitmap fromPicture(7, 5), fromPart(7, 5);
    Graphics::FromImage(&fromPicture)->DrawImage(picture, {0.5f, 0, 6, 4}, {1, 2, 3, 2});
    Graphics::FromImage(&fromPart)->DrawImage(part, {0.5f, 0, 6, 4}, {0, 0, 3, 2});
    EXPECT_NE(fromPicture.Pixels()[2 * 7 + 3], 0u);
    for (int i = 0; i < 7 * 5; ++i) ASSERT_EQ(fromPicture.Pixels()[i], fromPart.Pixels()[i]) << "pixel " << i;
}
