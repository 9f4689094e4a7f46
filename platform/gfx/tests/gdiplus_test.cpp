#include "kpl/gdiplus.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "kpl/region.h"
#include "kpl/surface.h"

using namespace kpl::gdiplus;

namespace {

uint32_t At(const Bitmap& b, int x, int y) { return b.Pixels()[y * b.GetWidth() + x]; }

GraphicsPath Rect(float x, float y, float w, float h)
{
    GraphicsPath p;
    p.AddRectangle({x, y, w, h});
    return p;
}

} // namespace

TEST(GdiplusCompositing, StraightAlphaFillKeepsTheColourExactly)
{
    Bitmap b(4, 4);
    auto g = Graphics::FromImage(&b);
    ASSERT_NE(g, nullptr);
    g->FillRectangle(0x80112233, {0, 0, 2, 4});
    EXPECT_EQ(At(b, 0, 0), 0x80112233u);
    EXPECT_EQ(At(b, 1, 3), 0x80112233u);
    EXPECT_EQ(At(b, 2, 0), 0u);
    // Half-transparent red over opaque blue: opaque, red and blue mixed by half.
    g->FillRectangle(0xFF0000FF, {2, 0, 2, 4});
    g->FillRectangle(0x80FF0000, {2, 0, 2, 4});
    const uint32_t mixed = At(b, 2, 0);
    EXPECT_EQ(mixed >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((mixed >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>(mixed & 0xFF), 127, 1);
}

TEST(GdiplusBitmap, PageSizedPixelsStartTransparentAndCloneWhole)
{
    // 1024 x 600 pixels fill more than one 2 MiB huge page, and not a whole number of them.
    Bitmap page(1024, 600);
    ASSERT_TRUE(page.IsValid());
    const uint32_t* pixels = page.Pixels();
    EXPECT_EQ(std::count(pixels, pixels + 1024 * 600, 0u), 1024 * 600);
    auto g = Graphics::FromImage(&page);
    g->FillRectangle(0xFF2050C0, {0, 590, 1024, 10});
    auto copy = page.Clone();
    ASSERT_TRUE(copy->IsValid());
    EXPECT_TRUE(std::equal(pixels, pixels + 1024 * 600, copy->Pixels()));
    EXPECT_EQ(At(*copy, 1023, 599), 0xFF2050C0u);
    EXPECT_EQ(At(*copy, 1023, 589), 0u);
}

TEST(GdiplusCompositing, AliasedFillCoversPixelsWhoseCentresAreInside)
{
    Bitmap b(10, 10);
    auto g = Graphics::FromImage(&b);
    g->SetTransform(Matrix(1, 0, 0, 1, 0.5f, 0));
    // Device x from 2.5 to 5.5: of the pixel centres 2.5 .. 5.5 the two on the edges count once.
    g->FillRectangle(0xFF000000, {2, 2, 3, 3});
    int covered = 0;
    for (int x = 0; x < 10; ++x) covered += At(b, x, 3) != 0;
    EXPECT_EQ(covered, 3);
    EXPECT_EQ(At(b, 3, 1), 0u);
    EXPECT_EQ(At(b, 3, 5), 0u);
}

struct ClipCase {
    CombineMode mode;
    bool inFirstOnly, inBoth, inSecondOnly, outside;
};

class GdiplusClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(GdiplusClip, CombinesWithTheCurrentClip)
{
    const ClipCase c = GetParam();
    Bitmap b(30, 10);
    auto g = Graphics::FromImage(&b);
    g->SetClip(Rect(0, 0, 20, 10), CombineModeReplace);
    g->SetClip(Rect(10, 0, 15, 10), c.mode);
    g->FillRectangle(0xFF00FF00, {0, 0, 30, 10});
    EXPECT_EQ(At(b, 5, 5) != 0, c.inFirstOnly);
    EXPECT_EQ(At(b, 15, 5) != 0, c.inBoth);
    EXPECT_EQ(At(b, 22, 5) != 0, c.inSecondOnly);
    EXPECT_EQ(At(b, 27, 5) != 0, c.outside);
}

INSTANTIATE_TEST_SUITE_P(Modes, GdiplusClip,
                         ::testing::Values(ClipCase{CombineModeReplace, false, true, true, false},
                                           ClipCase{CombineModeIntersect, false, true, false, false},
                                           ClipCase{CombineModeUnion, true, true, true, false},
                                           ClipCase{CombineModeXor, true, false, true, false},
                                           ClipCase{CombineModeExclude, true, false, false, false}));

TEST(GdiplusState, RestoreBringsBackTransformAndClipAndForgetsLaterStates)
{
    Bitmap b(20, 20);
    auto g = Graphics::FromImage(&b);
    const uint32_t outer = g->Save();
    g->SetTransform(Matrix(1, 0, 0, 1, 5, 5));
    g->SetClip(Rect(0, 0, 2, 2), CombineModeReplace);
    const uint32_t inner = g->Save();
    g->ResetClip();
    g->Restore(inner);
    EXPECT_FALSE(g->IsClipInfinite());
    g->Restore(outer);
    EXPECT_TRUE(g->IsClipInfinite());
    EXPECT_TRUE(g->GetTransform().IsIdentity());
    // `inner` was dropped with `outer`: restoring it changes nothing.
    g->SetTransform(Matrix(2, 0, 0, 2, 0, 0));
    g->Restore(inner);
    EXPECT_FALSE(g->GetTransform().IsIdentity());
}

// A clip of rectangles set as paths is applied from its paths where it can be, and through its
// mask where the drawing goes through a layer (an unclipped-path drawing, a picture, a further
// combination, the clip as a region); every way leaves exactly the clip's pixels painted.
TEST(GdiplusClip, APathClipGivesTheSamePixelsWhereverItsMaskIsNeeded)
{
    constexpr int kW = 40, kH = 30;
    // Inside [5, 25) x [4, 19) and [10, 40) x [0, 30); without [12, 16) x [6, 10) once excluded.
    const auto inClip = [](int x, int y, bool excluded) {
        const bool in = x >= 10 && x < 25 && y >= 4 && y < 19;
        return in && !(excluded && x >= 12 && x < 16 && y >= 6 && y < 10);
    };
    Bitmap picture(kW, kH);
    std::fill(picture.Pixels(), picture.Pixels() + kW * kH, 0xFF3060C0u);
    for (int way = 0; way < 5; ++way) {
        Bitmap b(kW, kH);
        std::fill(b.Pixels(), b.Pixels() + kW * kH, 0xFFFFFFFFu); // opaque: strokes may go straight on
        auto g = Graphics::FromImage(&b);
        g->SetSmoothingMode(SmoothingModeAntiAlias);
        g->SetClip(Rect(5, 4, 20, 15), CombineModeReplace);
        const uint32_t before = g->Save();
        g->SetClip(Rect(10, 0, 30, 30), CombineModeIntersect);
        EXPECT_FALSE(g->IsClipInfinite());
        const bool excluded = way == 3;
        if (excluded) g->SetClip(Rect(12, 6, 4, 4), CombineModeExclude);
        if (way == 1) g->SetDrawAsPaths(false);
        if (way == 2) {
            g->DrawImage(picture, RectF{0, 0, kW, kH}, RectF{0, 0, kW, kH});
        } else if (way == 4) {
            kpl::HRGN region = g->GetClipHRGN();
            ASSERT_NE(region, nullptr);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(kpl::PtInRegion(region, x, y), inClip(x, y, false)) << x << "," << y;
            kpl::DeleteObject(region);
            // The mask made for the region stays with the state: restoring the earlier state
            // brings back the earlier clip.
            g->Restore(before);
            g->FillRectangle(0xFF3060C0, {0, 0, kW, kH});
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(At(b, x, y) != 0xFFFFFFFFu, x >= 5 && x < 25 && y >= 4 && y < 19) << x << "," << y;
            continue;
        } else {
            g->FillRectangle(0xFF3060C0, {0.5f, 0.5f, kW, kH});
        }
        g.reset();
        for (int y = 1; y < kH; ++y)
            for (int x = 1; x < kW; ++x)
                ASSERT_EQ(At(b, x, y), inClip(x, y, excluded) ? 0xFF3060C0u : 0xFFFFFFFFu) << "way " << way << " at " << x << "," << y;
    }
}

TEST(GdiplusPen, DashesRepeatThreeOnOneOffInPenWidths)
{
    Bitmap b(40, 10);
    auto g = Graphics::FromImage(&b);
    Pen pen;
    pen.width = 2;
    pen.dash = DashStyleDash;
    GraphicsPath line;
    line.AddLine({0, 5}, {40, 5});
    g->DrawPath(pen, line);
    std::string row;
    for (int x = 0; x < 16; ++x) row += At(b, x, 5) != 0 ? '#' : '.';
    EXPECT_EQ(row, "######..######..");
}

TEST(GdiplusPen, TriangleCapReachesHalfTheWidthBeyondTheEnd)
{
    Bitmap b(40, 20);
    auto g = Graphics::FromImage(&b);
    Pen pen;
    pen.width = 10;
    pen.startCap = LineCapFlat;
    pen.endCap = LineCapTriangle;
    GraphicsPath line;
    line.AddLine({5, 10}, {25, 10});
    g->DrawPath(pen, line);
    EXPECT_NE(At(b, 27, 10), 0u); // inside the triangle's tip region
    EXPECT_EQ(At(b, 28, 6), 0u);  // beside the tip, outside the triangle
    EXPECT_EQ(At(b, 31, 10), 0u); // beyond the tip
    EXPECT_EQ(At(b, 3, 10), 0u);  // flat start
}

TEST(GdiplusPen, InsetAlignmentKeepsTheStrokeInsideTheOutline)
{
    Bitmap centred(20, 20), inset(20, 20);
    Pen pen;
    pen.width = 4;
    Graphics::FromImage(&centred)->DrawPath(pen, Rect(5, 5, 10, 10));
    pen.alignment = PenAlignmentInset;
    Graphics::FromImage(&inset)->DrawPath(pen, Rect(5, 5, 10, 10));
    EXPECT_NE(At(centred, 4, 10), 0u);
    EXPECT_EQ(At(inset, 4, 10), 0u);
    EXPECT_NE(At(inset, 8, 10), 0u);
    EXPECT_EQ(At(inset, 10, 10), 0u);
}

TEST(GdiplusPen, ZeroWidthDrawsOneDevicePixelWhateverTheScale)
{
    Bitmap b(40, 40);
    auto g = Graphics::FromImage(&b);
    g->SetTransform(Matrix(8, 0, 0, 8, 0, 0));
    Pen pen;
    pen.width = 0;
    GraphicsPath line;
    line.AddLine({0, 2.0625f}, {4, 2.0625f});
    g->DrawPath(pen, line);
    int rows = 0;
    for (int y = 0; y < 40; ++y) rows += At(b, 10, y) != 0;
    EXPECT_EQ(rows, 1);
}

TEST(GdiplusSurface, DrawsOnADcWithItsOriginAndClip)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    const kpl::RECT clip{5, 5, 15, 15};
    kpl::HDC dc = kpl::CreateDCForSurface(s, {5, 5}, &clip);
    cairo_surface_destroy(s); // the DC holds its own reference
    ASSERT_NE(dc, nullptr);
    {
        auto g = Graphics::FromHDC(dc);
        ASSERT_NE(g, nullptr);
        g->FillRectangle(0xFFFF0000, {-5, -5, 30, 30});
    }
    // Reach the surface through a blit into a memory DC.
    kpl::HDC memory = kpl::CreateCompatibleDC(nullptr);
    kpl::BITMAPINFO info{};
    info.bmiHeader = {sizeof(kpl::BITMAPINFOHEADER), 20, -20, 1, 32, kpl::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    kpl::HBITMAP dib = kpl::CreateDIBSection(nullptr, &info, kpl::DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    kpl::HGDIOBJ old = kpl::SelectObject(memory, dib);
    // Device (0, 0) of `dc` is surface (5, 5): copying its device (-5, -5) .. (15, 15) gives the surface.
    ASSERT_TRUE(kpl::BitBlt(memory, 0, 0, 20, 20, dc, -5, -5, kpl::SRCCOPY));
    const auto* px = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(px[4 * 20 + 4] & 0xFFFFFF, 0u);         // outside the clip
    EXPECT_EQ(px[5 * 20 + 5] & 0xFFFFFF, 0xFF0000u);  // the clip's first pixel
    EXPECT_EQ(px[14 * 20 + 14] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[15 * 20 + 15] & 0xFFFFFF, 0u);
    kpl::SelectObject(memory, old);
    EXPECT_TRUE(kpl::DeleteObject(dib));
    EXPECT_TRUE(kpl::DeleteDC(memory));
    EXPECT_TRUE(kpl::DeleteDC(dc));
}

TEST(GdiplusSurface, ASurfaceOfUnknownSizeNeedsAClip)
{
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    EXPECT_DEBUG_DEATH(
        {
            kpl::HDC dc = kpl::CreateDCForSurface(recording, {0, 0}, nullptr);
            EXPECT_EQ(dc, nullptr);
        },
        "needs a clip");
    const kpl::RECT clip{0, 0, 8, 8};
    kpl::HDC dc = kpl::CreateDCForSurface(recording, {0, 0}, &clip);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(kpl::GetDeviceCaps(dc, kpl::HORZRES), 8);
    EXPECT_TRUE(kpl::DeleteDC(dc));
    cairo_surface_destroy(recording);
    EXPECT_EQ(kpl::CreateDCForSurface(nullptr, {0, 0}, &clip), nullptr);
}

namespace {

// One stroke or fill of the comparison table: drawn on an opaque page as a path and, for
// reference, through a coverage mask.
struct PathCase {
    const char* name;
    ARGB color;
    float width; // 0: a fill
    LineCap startCap, endCap;
    bool inset;
    int clip; // -1: none; -2: a rectangle on whole pixels; else the CombineMode of an ellipse with it
    bool transformed;
};

GraphicsPath CaseFigure(const PathCase& c)
{
    GraphicsPath path(FillModeWinding);
    if (c.inset) {
        path.AddEllipse({20, 15, 70, 55});
        return path;
    }
    // A loop that crosses itself twice.
    const PointF points[] = {{10, 70}, {100, 15}, {105, 65}, {15, 20}, {60, 80}, {55, 5}};
    path.AddLines(points, 6);
    return path;
}

void DrawCase(Bitmap& page, const PathCase& c, bool asPaths, PointF offset = {0, 0}, unsigned threads = 1)
{
    std::fill(page.Pixels(), page.Pixels() + page.GetWidth() * page.GetHeight(), 0xFFFFFFFFu);
    auto g = Graphics::FromImage(&page);
    g->SetDrawingThreads(threads);
    g->SetDrawAsPaths(asPaths);
    g->SetSmoothingMode(SmoothingModeAntiAlias);
    if (c.transformed) g->SetTransform(Matrix(0.8f, 0.35f, -0.3f, 0.9f, 14.5f, -3.25f));
    if (c.clip != -1) g->SetClip(Rect(8, 10, 80, 60), CombineModeReplace);
    if (c.clip >= 0) {
        GraphicsPath ellipse;
        ellipse.AddEllipse({40, 20, 70, 55});
        g->SetClip(ellipse, static_cast<CombineMode>(c.clip));
    }
    GraphicsPath path = CaseFigure(c);
    path.Transform(Matrix(1, 0, 0, 1, offset.X, offset.Y));
    if (c.width == 0) {
        g->FillPath(c.color, path);
        return;
    }
    Pen pen;
    pen.color = c.color;
    pen.width = c.width;
    pen.join = LineJoinRound;
    pen.startCap = c.startCap;
    pen.endCap = c.endCap;
    if (c.inset) pen.alignment = PenAlignmentInset;
    g->DrawPath(pen, path);
}

// Rounding may differ by one level anywhere; more only on antialiased edges (where a clip's edge
// meets the stroke's, cairo intersects the shapes instead of multiplying coverages), on at most
// 0.5 % of the pixels of the figure's 120 x 90 page.
void ExpectWithinAntialiasing(const Bitmap& asPaths, const Bitmap& masked)
{
    const int count = asPaths.GetWidth() * asPaths.GetHeight();
    int beyondOne = 0, painted = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t p = asPaths.Pixels()[i], m = masked.Pixels()[i];
        painted += m != 0xFFFFFFFFu;
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((m >> shift) & 0xFF)));
        beyondOne += worst > 1;
    }
    EXPECT_GT(painted, 300) << "the case draws something";
    EXPECT_LE(beyondOne, 120 * 90 / 200);
}

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class GdiplusPaths : public ::testing::TestWithParam<PathCase> {};

} // namespace

TEST_P(GdiplusPaths, MatchTheMaskResultWithinAntialiasing)
{
    const PathCase& c = GetParam();
    Bitmap asPaths(120, 90), masked(120, 90);
    DrawCase(asPaths, c, true);
    DrawCase(masked, c, false);
    ExpectWithinAntialiasing(asPaths, masked);
}

const PathCase kPathCases[] = {
    PathCase{"opaque", 0xFF2050C0, 6, LineCapRound, LineCapRound, false, -1, false},
    PathCase{"translucent", 0x80C02020, 6, LineCapRound, LineCapRound, false, -1, false},
    PathCase{"thin", 0xFF000000, 1.5f, LineCapFlat, LineCapFlat, false, -1, false},
    PathCase{"translucent_caps", 0x90208020, 9, LineCapTriangle, LineCapRound, false, -1, false},
    PathCase{"translucent_fill", 0x6040A0F0, 0, LineCapFlat, LineCapFlat, false, -1, false},
    PathCase{"inset", 0xC0802080, 8, LineCapFlat, LineCapFlat, true, -1, false},
    PathCase{"rectangle", 0xA0000080, 7, LineCapRound, LineCapRound, false, -2, false},
    PathCase{"rectangle_transformed", 0xFF000080, 7, LineCapRound, LineCapRound, false, -2, true},
    PathCase{"replace", 0xA0000080, 7, LineCapRound, LineCapRound, false, CombineModeReplace, false},
    PathCase{"intersect", 0xFF008080, 7, LineCapRound, LineCapRound, false, CombineModeIntersect, false},
    PathCase{"union", 0xA0008000, 7, LineCapRound, LineCapRound, false, CombineModeUnion, false},
    PathCase{"xor", 0xFF800000, 7, LineCapRound, LineCapRound, false, CombineModeXor, false},
    PathCase{"exclude", 0xA0404040, 7, LineCapRound, LineCapRound, false, CombineModeExclude, false},
    PathCase{"transformed", 0xB02050C0, 5, LineCapSquare, LineCapSquare, false, -1, true},
    PathCase{"transformed_fill", 0xFF205020, 0, LineCapFlat, LineCapFlat, false, CombineModeReplace, true},
};

INSTANTIATE_TEST_SUITE_P(
    Table, GdiplusPaths, ::testing::ValuesIn(kPathCases),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Away from the page's edges no clip applies: the strokes go onto the pixels without one.
TEST(GdiplusPaths, StrokesAwayFromTheEdgesMatchTheMaskResultToo)
{
    int cases = 0;
    for (const PathCase& c : kPathCases) {
        if (c.clip != -1) continue;
        SCOPED_TRACE(c.name);
        ++cases;
        Bitmap asPaths(220, 200), masked(220, 200);
        DrawCase(asPaths, c, true, {40, 40});
        DrawCase(masked, c, false, {40, 40});
        ExpectWithinAntialiasing(asPaths, masked);
    }
    EXPECT_GE(cases, 6);
}

TEST(GdiplusPaths, ATranslucentStrokeDoesNotDarkenWhereItCrossesItself)
{
    Bitmap page(120, 90);
    DrawCase(page, {"crossing", 0x80000000, 6, LineCapTriangle, LineCapRound, false, -1, false}, true);
    // The loop's first crossing and a plain stretch of the same stroke get the same grey.
    const uint32_t plain = At(page, 30, 58);
    EXPECT_NE(plain, 0xFFFFFFFFu);
    int crossings = 0;
    for (int i = 0; i < 120 * 90; ++i) {
        const uint32_t p = page.Pixels()[i] & 0xFF;
        EXPECT_GE(p, (plain & 0xFF) - 1) << "pixel " << i << " darker than one layer";
        crossings += p == (plain & 0xFF);
    }
    EXPECT_GT(crossings, 100);
}

TEST(GdiplusPaths, AreasThatAreNotOpaqueKeepTheStraightAlphaResult)
{
    // Half the page opaque, half transparent: a stroke over both keeps exact straight alpha
    // where the page was transparent.
    Bitmap page(40, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) page.Pixels()[y * 40 + x] = 0xFFFFFFFFu;
    auto g = Graphics::FromImage(&page);
    g->FillRectangle(0x80112233, {0, 2, 40, 6});
    EXPECT_EQ(At(page, 30, 5), 0x80112233u);
    EXPECT_EQ(At(page, 5, 5) >> 24, 0xFFu);
    // On an opaque stretch of its own the same fill goes straight onto the pixels.
    g->FillRectangle(0x80112233, {0, 0, 20, 2});
    EXPECT_EQ(At(page, 5, 1), At(page, 5, 5));
}

namespace {

// Pixels of `a` that differ from `b` by more than one level in a channel.
int BeyondOneLevel(const Bitmap& a, const Bitmap& b)
{
    int beyond = 0;
    for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i) {
        const uint32_t p = a.Pixels()[i], q = b.Pixels()[i];
        int worst = 0;
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
        beyond += worst > 1;
    }
    return beyond;
}

} // namespace

// Held back and drawn in bands (the 90 rows of the page cut into five, every figure crossing
// band edges), each case gives what drawing it at once gives, and still matches the mask result.
TEST_P(GdiplusPaths, DrawnInBandsMatchDrawingAtOnce)
{
    const PathCase& c = GetParam();
    Bitmap banded(120, 90), atOnce(120, 90), masked(120, 90);
    DrawCase(banded, c, true, {0, 0}, 5);
    DrawCase(atOnce, c, true, {0, 0}, 1);
    DrawCase(masked, c, false);
    EXPECT_EQ(BeyondOneLevel(banded, atOnce), 0);
    ExpectWithinAntialiasing(banded, masked);
}

namespace {

// A page of many strokes of every kind, some near or over the edges, some clipped by rectangles
// (which the held strokes keep), some translucent and crossing themselves, with text-free
// masked drawing (an elliptic clip) between them, drawn with `threads`.
void DrawManyStrokes(Bitmap& page, unsigned threads)
{
    std::fill(page.Pixels(), page.Pixels() + page.GetWidth() * page.GetHeight(), 0xFFFAFAF5u);
    auto g = Graphics::FromImage(&page);
    g->SetDrawingThreads(threads);
    g->SetSmoothingMode(SmoothingModeAntiAlias);
    uint32_t seed = 7;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) % range);
    };
    static const ARGB kColours[] = {0xFF000000, 0xFF2050C0, 0x80F0E000, 0xC0C02020};
    for (int i = 0; i < 400; ++i) {
        const int kind = i % 8;
        g->ResetTransform();
        g->ResetClip();
        if (kind == 3) g->SetTransform(Matrix(0.9f, 0.2f, -0.25f, 1.1f, 20.5f, -10.25f));
        if (kind == 5) g->SetClip(Rect(40, 30, 200, 140), CombineModeReplace);
        if (kind == 7) {
            GraphicsPath ellipse;
            ellipse.AddEllipse({60, 40, 200, 120});
            g->SetClip(ellipse, CombineModeReplace); // kept as a mask: drawn at once, in order
        }
        std::vector<PointF> points;
        PointF at{next(340) - 10, next(260) - 10};
        for (int k = 0; k < 12; ++k) {
            points.push_back(at);
            at.X += next(41) - 20;
            at.Y += next(41) - 20;
        }
        GraphicsPath path;
        path.AddLines(points.data(), static_cast<int>(points.size()));
        Pen pen;
        pen.color = kColours[i % 4];
        pen.width = pen.color == 0x80F0E000 ? 12.0f : 1.0f + next(5);
        pen.join = kind == 6 ? LineJoinMiter : LineJoinRound;
        pen.startCap = kind == 4 ? LineCapTriangle : LineCapRound;
        pen.endCap = LineCapRound;
        if (kind == 2) {
            path.CloseFigure();
            g->FillPath(0x6040A0F0, path);
        } else {
            g->DrawPath(pen, path);
        }
    }
}

} // namespace

TEST(GdiplusBands, ManyStrokesDrawnInBandsMatchDrawingThemAtOnce)
{
    Bitmap atOnce(320, 240);
    DrawManyStrokes(atOnce, 1);
    for (unsigned threads : {0u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        Bitmap banded(320, 240);
        DrawManyStrokes(banded, threads);
        EXPECT_LE(BeyondOneLevel(banded, atOnce), 320 * 240 / 200);
    }
}

TEST(GdiplusBands, HeldStrokesAreDrawnBeforeThePixelsAreReadOrDrawnOverOtherwise)
{
    Bitmap page(64, 64);
    std::fill(page.Pixels(), page.Pixels() + 64 * 64, 0xFFFFFFFFu);
    auto g = Graphics::FromImage(&page);
    g->SetDrawingThreads(4);
    g->FillRectangle(0xFF0000FF, {0, 0, 64, 64});
    // Read through the bitmap while the Graphics still holds the fill.
    EXPECT_EQ(At(page, 10, 10), 0xFF0000FFu);
    // Held again, then drawn over by a fill through a mask (an excluding clip): the held fill
    // comes first.
    g->FillRectangle(0xFF00FF00, {0, 0, 64, 64});
    g->SetClip(Rect(0, 0, 32, 64), CombineModeExclude);
    g->FillRectangle(0xFFFF0000, {0, 0, 64, 64});
    g->ResetClip();
    EXPECT_EQ(At(page, 10, 10), 0xFF00FF00u);
    EXPECT_EQ(At(page, 50, 10), 0xFFFF0000u);
    // A copy of the bitmap holds what was held.
    g->FillRectangle(0xFF123456, {0, 0, 8, 8});
    const std::unique_ptr<Bitmap> copy = page.Clone();
    EXPECT_EQ(At(*copy, 2, 2), 0xFF123456u);
    // Written through the bitmap, then drawn over: the write stays under the later fill.
    g->FillRectangle(0xFF654321, {0, 0, 8, 8});
    page.Pixels()[63 * 64 + 63] = 0xFF000000u;
    g->FillRectangle(0xFFABCDEF, {60, 60, 4, 4});
    g.reset();
    EXPECT_EQ(At(page, 2, 2), 0xFF654321u);
    EXPECT_EQ(At(page, 63, 63), 0xFFABCDEFu);
}

TEST(GdiplusBands, TwoGraphicsOnOneBitmapKeepTheirOrder)
{
    Bitmap page(32, 32);
    std::fill(page.Pixels(), page.Pixels() + 32 * 32, 0xFFFFFFFFu);
    auto first = Graphics::FromImage(&page);
    auto second = Graphics::FromImage(&page);
    first->SetDrawingThreads(2);
    second->SetDrawingThreads(2);
    first->FillRectangle(0xFF0000FF, {0, 0, 32, 32});
    second->FillRectangle(0xFF00FF00, {0, 0, 16, 32});
    first->FillRectangle(0xFFFF0000, {0, 0, 8, 32});
    EXPECT_EQ(At(page, 4, 4), 0xFFFF0000u);
    EXPECT_EQ(At(page, 12, 4), 0xFF00FF00u);
    EXPECT_EQ(At(page, 24, 4), 0xFF0000FFu);
}
