// The drawing context on bitmap images and DCs, checked by pixels.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "PaintkitTestCore.h"
#include "PaintkitTestStreams.h"
#include "context/KGSGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "images/KGSImageSerializers.h"
#include "kpl/codecs.h"

namespace {

::testing::Environment* const kCore = ::testing::AddGlobalTestEnvironment(new PaintkitCoreEnvironment);

// A bitmap image of w x h with a context on it, and its pixels read back.
class Canvas {
public:
    Canvas(uint32_t w, uint32_t h) : m_w(w), m_h(h)
    {
        m_image.Attach(new KGSBitmapImageImpl(w, h));
        m_context = KGSGraphicsImpl::CreateOnImage(m_image.Get());
    }
    ~Canvas()
    {
        if (m_context != nullptr) static_cast<KGSPrinterGraphics*>(m_context)->Release();
    }
    KGSGraphicsImpl* operator->() { return m_context; }
    KGSGraphics* Graphics() { return static_cast<KGSPrinterGraphics*>(m_context); }
    KGSBitmapImage* Image() { return m_image.Get(); }

    // The context ends (and with it the image's lock) before reading.
    std::vector<uint32_t> Finish()
    {
        if (m_context != nullptr) static_cast<KGSPrinterGraphics*>(m_context)->Release();
        m_context = nullptr;
        std::vector<uint32_t> pixels(m_w * m_h);
        m_image->GetPixels(pixels.data());
        return pixels;
    }
    // '#' for every pixel that is not transparent, row by row.
    std::vector<std::string> Picture()
    {
        const auto pixels = Finish();
        std::vector<std::string> rows(m_h, std::string(m_w, '.'));
        for (uint32_t y = 0; y < m_h; ++y)
            for (uint32_t x = 0; x < m_w; ++x)
                if (pixels[y * m_w + x] != 0) rows[y][x] = '#';
        return rows;
    }

private:
    uint32_t m_w, m_h;
    KDKPtr<KGSBitmapImageImpl> m_image;
    KGSGraphicsImpl* m_context = nullptr;
};

KDKPtr<KOSTransform> Translation(double dx, double dy)
{
    KDKPtr<KOSTransform> t;
    EXPECT_TRUE(KDKGeometryFactory->CreateTranslation(dx, dy, &t));
    return t;
}

KDKPtr<KOSShape> RectShape(float x1, float y1, float x2, float y2)
{
    KDKPtr<KOSShape> s;
    EXPECT_TRUE(KDKGeometryFactory->CreateRectShape(x1, y1, x2, y2, nullptr, &s));
    return s;
}

// The filled cells of a picture as a rectangle, or {-1...} when none.
struct Box {
    int left = -1, top = -1, right = -1, bottom = -1; // right and bottom exclusive
    bool operator==(const Box&) const = default;
};
Box BoundsOf(const std::vector<std::string>& rows)
{
    Box b;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y)
        for (int x = 0; x < static_cast<int>(rows[y].size()); ++x)
            if (rows[y][x] == '#') {
                if (b.left < 0 || x < b.left) b.left = x;
                if (b.top < 0) b.top = y;
                b.right = std::max(b.right, x + 1);
                b.bottom = y + 1;
            }
    return b;
}
int Count(const std::vector<std::string>& rows)
{
    int n = 0;
    for (const auto& r : rows) n += static_cast<int>(std::count(r.begin(), r.end(), '#'));
    return n;
}

} // namespace

TEST(GraphicsContext, ThinRectangleIsFilledByJoinInTranslatedSpace)
{
    // DrawRectangle (0, 0, 4, 10) at width 6 covers its inside: the rectangle grown by 3, i.e.
    // (-3, -3, 7, 13), translated by (5, 5) to device (2, 2, 12, 18).
    {
        Canvas c(20, 20);
        c->SetTransform(Translation(5, 5).Get());
        c->DrawRectangle(0, 0, 4, 10, 0xFF000000, 6, 0, 0, false);
        const auto rows = c.Picture();
        EXPECT_EQ(BoundsOf(rows), (Box{2, 2, 12, 18}));
        EXPECT_EQ(Count(rows), 10 * 16);
    }
    {
        Canvas c(20, 20);
        c->SetTransform(Translation(5, 5).Get());
        c->DrawRectangle(0, 0, 4, 10, 0xFF000000, 6, 0, 2, false); // round join: the ellipse in it
        const auto rows = c.Picture();
        EXPECT_EQ(BoundsOf(rows), (Box{2, 2, 12, 18}));
        EXPECT_EQ(rows[2][2], '.');
        EXPECT_EQ(rows[10][7], '#');
        EXPECT_LT(Count(rows), 10 * 16);
    }
    {
        Canvas c(20, 20);
        c->DrawRectangle(0, 0, 4, 10, 0xFF000000, 6, 0, 5, false); // other joins draw nothing
        EXPECT_EQ(Count(c.Picture()), 0);
    }
}

TEST(GraphicsContext, WideRectangleIsStrokedAndInsetKeepsThePenInside)
{
    Canvas centred(20, 20), inset(20, 20);
    centred->DrawRectangle(4, 4, 16, 16, 0xFF000000, 2, 0, 0, false);
    inset->DrawRectangle(4, 4, 16, 16, 0xFF000000, 2, 0, 0, true);
    EXPECT_EQ(BoundsOf(centred.Picture()), (Box{3, 3, 17, 17}));
    EXPECT_EQ(BoundsOf(inset.Picture()), (Box{4, 4, 16, 16}));
}

TEST(GraphicsContext, ThinEllipseAndThinPathsAreFilled)
{
    {
        Canvas c(8, 8);
        c->SetTransform(Translation(3, 3).Get());
        c->DrawEllipse(0, 0, 1, 1, 0xFF000000, 2, 0, 0, false); // fills the ellipse in (-1, -1, 2, 2)
        EXPECT_EQ(BoundsOf(c.Picture()), (Box{2, 2, 5, 5}));
    }
    // A two-point polygon from (0, 10) to (100, 10) at width 4: bounds 100 x 0, filled grown by 2.
    const KOS_POINTF line[] = {{0, 10}, {100, 10}};
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(line, 2, nullptr, &shape));
    {
        Canvas c(110, 20);
        c->SetTransform(Translation(4, 0).Get());
        c->DrawPath(shape.Get(), 0xFF000000, 4, 0, 0, false);
        const auto rows = c.Picture();
        EXPECT_EQ(BoundsOf(rows), (Box{2, 8, 106, 12}));
        EXPECT_EQ(Count(rows), 104 * 4);
    }
    {
        Canvas c(110, 20);
        c->SetTransform(Translation(4, 0).Get());
        c->DrawPath(shape.Get(), 0xFF000000, 4, 0, 2, false); // the ellipse in that rectangle
        const auto rows = c.Picture();
        EXPECT_EQ(rows[8][2], '.');
        EXPECT_EQ(rows[10][54], '#');
        EXPECT_EQ(rows[9][104], '.');
        EXPECT_LT(Count(rows), 104 * 4);
        EXPECT_GT(Count(rows), 104 * 3);
    }
    // Bounds 10 by 1: at width 6 the shape is thin (1 < 2) and an unknown join draws nothing; at
    // width 3 (1 is not below 1) the outline is stroked.
    KDKPtr<KOSShape> flat = RectShape(10, 10, 20, 11);
    Canvas thin(30, 30), stroked(30, 30);
    thin->DrawPath(flat.Get(), 0xFF000000, 6, 0, 5, false);
    stroked->DrawPath(flat.Get(), 0xFF000000, 3, 0, 5, false);
    EXPECT_EQ(Count(thin.Picture()), 0);
    EXPECT_EQ(BoundsOf(stroked.Picture()), (Box{8, 8, 21, 12}));
}

TEST(GraphicsContext, LinesRoundTheirVerticesToDevicePixels)
{
    // Both points round to (10, 10): a dot, a square for flat caps, a disc for round ones.
    const KOS_POINTF close[] = {{10.2f, 10.2f}, {10.4f, 9.9f}};
    {
        Canvas c(20, 20);
        c->DrawLines(close, 2, 0xFF000000, 4, 0, 0, 0, 0);
        const auto rows = c.Picture();
        EXPECT_EQ(BoundsOf(rows), (Box{8, 8, 12, 12}));
        EXPECT_EQ(Count(rows), 16);
    }
    {
        Canvas c(20, 20);
        const KOS_POINTF one[] = {{10, 10}};
        c->DrawLines(one, 1, 0xFF000000, 6, 0, 2, 2, 0);
        const auto rows = c.Picture();
        EXPECT_EQ(BoundsOf(rows), (Box{7, 7, 13, 13}));
        EXPECT_EQ(rows[7][7], '.');
    }
    {
        Canvas c(20, 20);
        const KOS_POINTF one[] = {{10, 10}};
        c->DrawLines(one, 1, 0xFF000000, 6, 0, 7, 7, 0); // unknown start cap: nothing
        c->DrawLines(one, 0, 0xFF000000, 6, 0, 0, 0, 0);  // no points: nothing
        EXPECT_EQ(Count(c.Picture()), 0);
    }
    // Antialiased, a horizontal line through rounded vertices covers whole pixels only: the
    // translation by 0.3 is undone by the rounding.
    Canvas c(20, 6);
    c->SetSmoothing(true);
    c->SetTransform(Translation(0.3, 0.3).Get());
    const KOS_POINTF points[] = {{2, 2}, {12, 2}};
    c->DrawLines(points, 2, 0xFF000000, 2, 0, 0, 0, 0);
    const auto pixels = c.Finish();
    for (uint32_t x = 2; x < 12; ++x) {
        EXPECT_EQ(pixels[0 * 20 + x], 0u) << x;
        EXPECT_EQ(pixels[1 * 20 + x], 0xFF000000u) << x;
        EXPECT_EQ(pixels[2 * 20 + x], 0xFF000000u) << x;
        EXPECT_EQ(pixels[3 * 20 + x], 0u) << x;
    }
}

TEST(GraphicsContext, DashesAndArrowCaps)
{
    Canvas dotted(20, 6);
    const KOS_POINTF points[] = {{0, 3}, {20, 3}};
    dotted->DrawLines(points, 2, 0xFF000000, 2, 2, 0, 0, 0); // dot: one width on, one off
    EXPECT_EQ(dotted.Picture()[2], "##..##..##..##..##..");

    Canvas arrow(30, 20);
    const KOS_POINTF shaft[] = {{4, 10}, {20, 10}};
    arrow->DrawLines(shaft, 2, 0xFF000000, 8, 0, 0, 3, 0); // a triangle at the end
    const auto rows = arrow.Picture();
    EXPECT_EQ(BoundsOf(rows), (Box{4, 6, 24, 14}));
    EXPECT_EQ(rows[10][22], '#');
    EXPECT_EQ(rows[7][22], '.');
}

TEST(GraphicsContext, OpacityScalesTheColoursAlpha)
{
    Canvas c(4, 1);
    c->SetOpacity(128);
    EXPECT_EQ(c->GetOpacity(), 128);
    c->FillRectangle(0, 0, 2, 1, 0xFF112233);
    c->FillRectangle(2, 0, 4, 1, 0x80112233);
    EXPECT_EQ(c.Finish(), (std::vector<uint32_t>{0x80112233, 0x80112233, 0x40112233, 0x40112233}));
}

TEST(GraphicsContext, ClipByShapeByBandAndByMode)
{
    KDKPtr<KOSShape> left = RectShape(0, 0, 10, 10);
    {
        Canvas c(20, 10);
        c->SetClip(left.Get(), KGS_CLIP_REPLACE);
        c->SetClip(nullptr, KGS_CLIP_EXCLUDE);      // changes nothing
        c->SetClipPath(left.Get(), 0, 9);          // unknown mode: changes nothing
        c->FillRectangle(0, 0, 20, 10, 0xFF000000);
        EXPECT_EQ(BoundsOf(c.Picture()), (Box{0, 0, 10, 10}));
    }
    {
        Canvas c(20, 10);
        c->SetClip(left.Get(), KGS_CLIP_REPLACE);
        c->SetClip(nullptr, KGS_CLIP_REPLACE); // removes the clip
        c->FillRectangle(0, 0, 20, 10, 0xFF000000);
        EXPECT_EQ(Count(c.Picture()), 200);
    }
    {
        Canvas c(20, 10);
        c->SetClip(left.Get(), KGS_CLIP_EXCLUDE); // from the infinite clip
        c->FillRectangle(0, 0, 20, 10, 0xFF000000);
        EXPECT_EQ(BoundsOf(c.Picture()), (Box{10, 0, 20, 10}));
    }
    {
        // A band 2 wide along the outline of (5, 2, 15, 8).
        Canvas c(20, 10);
        KDKPtr<KOSShape> frame = RectShape(5, 2, 15, 8);
        c->SetClipPath(frame.Get(), 2, KGS_CLIP_REPLACE);
        c->FillRectangle(0, 0, 20, 10, 0xFF000000);
        const auto rows = c.Picture();
        EXPECT_EQ(BoundsOf(rows), (Box{4, 1, 16, 9}));
        EXPECT_EQ(rows[5][10], '.');
        EXPECT_EQ(rows[5][4], '#');
    }
}

TEST(GraphicsContext, SaveAndRestoreCoverTheTransformButNotTheOpacity)
{
    Canvas c(4, 4);
    KDKPtr<KOSTransform> t;
    EXPECT_FALSE(c->GetTransform(&t));
    EXPECT_FALSE(t.IsValid());
    c->Save();
    c->SetTransform(Translation(2, 1).Get());
    c->SetOpacity(100);
    ASSERT_TRUE(c->GetTransform(&t));
    EXPECT_EQ(t->GetTranslateX(), 2);
    EXPECT_EQ(t->GetTranslateY(), 1);
    c->Restore();
    EXPECT_FALSE(c->GetTransform(&t));
    EXPECT_EQ(c->GetOpacity(), 100);
    c->Restore(); // an empty stack changes nothing
    c->SetTransform(nullptr);
    EXPECT_FALSE(c->GetTransform(&t));
}

TEST(GraphicsContext, ImageContextHoldsTheImageAndMarksItChanged)
{
    KDKPtr<KGSBitmapImageImpl> image;
    image.Attach(new KGSBitmapImageImpl(3, 3));
    image->ModifyFlags(0, KGS_IMAGE_FLAG_JPEG);
    KGSGraphicsImpl* g = KGSGraphicsImpl::CreateOnImage(image.Get());
    KGSGraphics* graphics = static_cast<KGSPrinterGraphics*>(g);
    KGSImage* lent = nullptr;
    ASSERT_TRUE(graphics->GetImage(&lent));
    EXPECT_EQ(lent, static_cast<KGSImage*>(image.Get()));
    float size[2];
    ASSERT_TRUE(g->GetSize(size));
    EXPECT_EQ(size[0], 3);
    void* face = nullptr;
    EXPECT_FALSE(graphics->QueryInterface(&IID_KGSOffScreenGraphics, &face));
    EXPECT_FALSE(graphics->QueryInterface(&IID_KGSPrinterGraphics, &face));
    EXPECT_EQ(face, nullptr);
    ASSERT_TRUE(graphics->QueryInterface(&IID_KGSGraphicsImplId, &face));
    static_cast<KGSGraphics*>(face)->Release();
    graphics->Release();
    EXPECT_EQ(image->GetFlags(), 0u); // the content changed
}

TEST(GraphicsContext, OffScreenDrawsOnlyWhilePaintingAndCopiesWithTruncatedCoordinates)
{
    KGSGraphicsImpl* off = KGSGraphicsImpl::CreateOffScreen(20, 20);
    ASSERT_TRUE(off->IsValidContext());
    KGSOffScreenGraphics* offScreen = off;
    off->FillRectangle(0, 0, 20, 20, 0xFF00FF00); // outside BeginPaint: nothing
    offScreen->BeginPaint();
    off->FillRectangle(0, 0, 10, 10, 0xFFFF0000);
    offScreen->EndPaint();

    // The target: a window-kind context on a memory DC whose pixels the test reads.
    kpl::HDC dc = kpl::CreateCompatibleDC(nullptr);
    kpl::BITMAPINFO info{};
    info.bmiHeader = {sizeof(kpl::BITMAPINFOHEADER), 20, -20, 1, 32, kpl::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    kpl::HBITMAP dib = kpl::CreateDIBSection(nullptr, &info, kpl::DIB_RGB_COLORS, &bits, nullptr, 0);
    kpl::HGDIOBJ old = kpl::SelectObject(dc, dib);
    KGSGraphicsImpl* window = KGSGraphicsImpl::CreateOnDC(dc, nullptr, false, false);
    ASSERT_TRUE(window->IsValidContext());
    void* face = nullptr;
    EXPECT_FALSE(static_cast<KGSPrinterGraphics*>(window)->QueryInterface(&IID_KGSOffScreenGraphics, &face));

    offScreen->CopyTo(static_cast<KGSPrinterGraphics*>(window), 2, 2, 12.9f, 12.9f, 0, 0, 10, 10);
    const auto* px = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(px[2 * 20 + 2] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[11 * 20 + 11] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[12 * 20 + 12] & 0xFFFFFF, 0u); // 10 x 10, not 11 x 11
    EXPECT_EQ(px[1 * 20 + 1] & 0xFFFFFF, 0u);

    // The target's clip limits the copy.
    KDKPtr<KOSShape> clip = RectShape(0, 0, 5, 20);
    window->SetClip(clip.Get(), KGS_CLIP_REPLACE);
    offScreen->CopyAllToPoint(static_cast<KGSPrinterGraphics*>(window), 0, 0);
    EXPECT_EQ(px[15 * 20 + 1] & 0xFF00, 0u);       // copied: the off-screen's untouched black
    EXPECT_EQ(px[11 * 20 + 11] & 0xFFFFFF, 0xFF0000u); // outside the clip: kept

    static_cast<KGSPrinterGraphics*>(window)->Release();
    static_cast<KGSPrinterGraphics*>(off)->Release();
    kpl::SelectObject(dc, old);
    kpl::DeleteObject(dib);
    kpl::DeleteDC(dc);
}

// A full-HD page of ink (strokes in bands on several threads where the process may use several
// cores), written by the PNG serializer while its context still draws on it, as a page image
// export writes it: the file holds every stroke and reads back as the page's pixels.
TEST(GraphicsContext, APageOfInkWrittenAsPngWhileItsContextHoldsItReadsBackAsDrawn)
{
    constexpr uint32_t kW = 1920, kH = 1080;
    Canvas page(kW, kH);
    page->FillRectangle(0, 0, kW, kH, 0xFFFFFFFF);
    page->SetSmoothing(true);
    static const uint32_t kColours[] = {0xFF000000, 0xFF2050C0, 0xFFC02020, 0x80F0E000};
    uint32_t seed = 3;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) % range);
    };
    for (int i = 0; i < 2000; ++i) {
        std::vector<KOS_POINTF> points;
        KOS_POINTF at{next(kW), next(kH)};
        for (int k = 0; k < 20; ++k) {
            points.push_back(at);
            at.x += next(13) - 6;
            at.y += next(13) - 6;
        }
        const uint32_t colour = kColours[i % 4];
        page->DrawLines(points.data(), static_cast<uint32_t>(points.size()), colour, colour == 0x80F0E000 ? 12.0f : 3.0f,
                        0, 2, 2, 2);
    }
    KDKPtr<KOSIO> stream = MemoryStream();
    ASSERT_TRUE(KGSPngSerializer().Write(page.Image(), stream.Get()));
    const std::vector<uint32_t> drawn = page.Finish();
    size_t inked = 0;
    for (uint32_t p : drawn) inked += p != 0xFFFFFFFFu;
    EXPECT_GT(inked, size_t{kW} * kH / 10);
    const std::vector<uint8_t> png = Contents(stream.Get());
    kpl::codecs::DecodedImage decoded;
    ASSERT_TRUE(kpl::codecs::DecodeImage(kpl::codecs::ImageFormat::Png, png.data(), png.size(), decoded));
    ASSERT_EQ(decoded.width, kW);
    ASSERT_EQ(decoded.height, kH);
    EXPECT_TRUE(decoded.pixels == drawn);
}

// Another thread reading the image waits for the context's end and then finds every stroke,
// including those the context held back to draw together.
TEST(GraphicsContext, AnotherThreadReadingTheImageFindsEveryStrokeOnceTheContextEnds)
{
    auto drawLines = [](Canvas& canvas) {
        canvas->FillRectangle(0, 0, 200, 100, 0xFFFFFFFF);
        for (int y = 5; y < 100; y += 10) {
            const KOS_POINTF line[2] = {{5, static_cast<float>(y)}, {195, static_cast<float>(y)}};
            canvas->DrawLines(line, 2, 0xFF000000, 4, 0, 2, 2, 2);
        }
    };
    std::vector<uint32_t> expected;
    {
        Canvas reference(200, 100);
        drawLines(reference);
        expected = reference.Finish();
    }
    auto* page = new Canvas(200, 100);
    drawLines(*page);
    KDKPtr<KGSBitmapImage> image(page->Image());
    std::vector<uint32_t> read(200 * 100);
    std::thread reader([&] { image->GetPixels(read.data()); }); // waits for the context's lock
    delete page; // the context ends
    reader.join();
    EXPECT_TRUE(read == expected);
}
