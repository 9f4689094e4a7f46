// Text and images on the drawing context.
#include <gtest/gtest.h>

#include <vector>

#include "PaintkitTestCore.h"
#include "context/KGSGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "images/KGSVectorImageImpl.h"
#include "kpl/gdiplus.h"
#include "metafile/KGSEmfWriter.h"

namespace {

struct Canvas {
    KDKPtr<KGSBitmapImageImpl> image;
    KGSGraphicsImpl* g;
    Canvas(uint32_t w, uint32_t h) : w(w), h(h)
    {
        image.Attach(new KGSBitmapImageImpl(w, h));
        g = KGSGraphicsImpl::CreateOnImage(image.Get());
    }
    ~Canvas()
    {
        if (g != nullptr) G()->Release();
    }
    KGSGraphics* G() { return static_cast<KGSPrinterGraphics*>(g); }
    std::vector<uint32_t> Pixels()
    {
        if (g != nullptr) G()->Release();
        g = nullptr;
        std::vector<uint32_t> p(w * h);
        image->GetPixels(p.data());
        return p;
    }
    std::vector<int> Ink()
    {
        const auto p = Pixels();
        std::vector<int> box{-1, -1, -1, -1};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (p[y * w + x] != 0) {
                    if (box[0] < 0 || static_cast<int>(x) < box[0]) box[0] = static_cast<int>(x);
                    if (box[1] < 0) box[1] = static_cast<int>(y);
                    box[2] = std::max(box[2], static_cast<int>(x) + 1);
                    box[3] = static_cast<int>(y) + 1;
                }
        return box;
    }
    uint32_t w, h;
};

TEST(ContextText, IsMeasuredWithThePinnedFont)
{
    Canvas c(1, 1);
    const KOSSIZE hello = c.G()->MeasureText(u"Hello", u"DejaVu Sans", 12, 0, 0, 0);
    EXPECT_NEAR(hello.width, 40.6f, 1.5f);
    EXPECT_NEAR(hello.height, 18.6f, 1.0f);
    const KOSSIZE bold = c.G()->MeasureText(u"Hello", u"DejaVu Sans", 12, KGS_FONT_BOLD, 0, 0);
    EXPECT_GT(bold.width, hello.width);
    // A family that is not installed measures as the sans-serif family.
    const std::u16string sans = kpl::gdiplus::GenericSansSerifFamily();
    const KOSSIZE missing = c.G()->MeasureText(u"Hello", u"No Such Family 12345", 12, 0, 0, 0);
    const KOSSIZE generic = c.G()->MeasureText(u"Hello", sans.c_str(), 12, 0, 0, 0);
    EXPECT_FLOAT_EQ(missing.width, generic.width);
    EXPECT_FLOAT_EQ(c.G()->MeasureText(u"", u"DejaVu Sans", 12, 0, 0, 0).width, 0);
}

TEST(ContextText, IsDrawnAtItsAlignmentWithinTheBox)
{
    struct Case {
        uint32_t alignment;
        bool top, left;
    };
    // 0x03: top wins over vertical centre; 0x30: centre wins over right.
    for (const Case c : {Case{0x03, true, true}, Case{0x24, false, false}, Case{0x30, true, false}}) {
        Canvas canvas(200, 100);
        canvas.G()->DrawText(u"Ab", 0, 0, 200, 100, u"DejaVu Sans", 12, 0, 0, c.alignment, 0xFF000000);
        const std::vector<int> ink = canvas.Ink();
        ASSERT_GE(ink[0], 0) << c.alignment;
        EXPECT_EQ(ink[1] < 10, c.top) << c.alignment;
        EXPECT_EQ(ink[0] < 10, c.left) << c.alignment;
        if (c.alignment == 0x30) {
            EXPECT_NEAR((ink[0] + ink[2]) / 2.0, 100, 4);
        }
    }
}

TEST(ContextText, EllipsisKeepsNoWrapTextInsideItsBox)
{
    const char16_t* text = u"a rather long line of text";
    Canvas plain(300, 40), trimmed(300, 40);
    plain.G()->DrawText(text, 0, 0, 80, 40, u"DejaVu Sans", 12, 0, KGS_TEXT_NO_WRAP, 0, 0xFF000000);
    trimmed.G()->DrawText(text, 0, 0, 80, 40, u"DejaVu Sans", 12, 0, KGS_TEXT_NO_WRAP | KGS_TEXT_ELLIPSIS, 0,
                          0xFF000000);
    Canvas m(1, 1);
    EXPECT_LE(m.G()->MeasureText(text, u"DejaVu Sans", 12, 0, KGS_TEXT_NO_WRAP | KGS_TEXT_ELLIPSIS, 0).width,
              m.G()->MeasureText(text, u"DejaVu Sans", 12, 0, KGS_TEXT_NO_WRAP, 0).width);
    EXPECT_NE(plain.Pixels(), trimmed.Pixels());
    EXPECT_LE(trimmed.Ink()[2], 80);
}

TEST(ContextImages, BitmapsAreDrawnPlacedScaledAndFaded)
{
    KDKPtr<KGSBitmapImage> picture;
    std::vector<uint32_t> red(100 * 50, 0xFFFF0000);
    ASSERT_TRUE(KGSCreateBitmapImage(100, 50, red.data(), &picture));
    Canvas at(150, 100);
    at.G()->DrawImageAt(picture.Get(), 10, 20);
    EXPECT_EQ(at.Ink(), (std::vector<int>{10, 20, 110, 70}));

    Canvas faded(150, 100);
    faded.G()->SetOpacity(128);
    faded.G()->DrawImageStretched(picture.Get(), 0, 0, 50, 25);
    const auto p = faded.Pixels();
    EXPECT_EQ(p[10 * 150 + 10] & 0xFFFFFF, 0xFF0000u);
    EXPECT_NEAR(static_cast<int>(p[10 * 150 + 10] >> 24), 128, 1);
    EXPECT_EQ(p[30 * 150 + 10], 0u);
}

} // namespace

namespace {

// A vector image of a 20 x 20 metafile whose left-top quarter is red.
KDKPtr<KGSVectorImage> RedQuarter()
{
    KGSEmfWriter emf(20, 20);
    emf.Record(39, {1, 0, 0x0000FF, 0});
    emf.Record(37, {1});
    emf.Record(37, {0x80000008});
    emf.Record(43, {0, 0, 10, 10});
    kpl::HENHMETAFILE mf = emf.Finish();
    KDKPtr<KGSVectorImage> image;
    EXPECT_TRUE(KGSCreateVectorImage(mf, &image));
    kpl::DeleteEnhMetaFile(mf);
    return image;
}

TEST(ContextImages, VectorImagesArePlayedIntoTheDestination)
{
    KDKPtr<KGSVectorImage> image = RedQuarter();
    ASSERT_TRUE(image.IsValid());
    Canvas opaque(60, 60);
    opaque.G()->DrawImageStretched(image.Get(), 10, 10, 50, 50);
    EXPECT_EQ(opaque.Ink(), (std::vector<int>{10, 10, 30, 30}));

    // Under an opacity the image is drawn through a bitmap, faded as a whole.
    Canvas faded(60, 60);
    faded.G()->SetOpacity(128);
    faded.G()->DrawImageStretched(image.Get(), 10, 10, 50, 50);
    const auto p = faded.Pixels();
    EXPECT_EQ(p[20 * 60 + 20] & 0xFFFFFF, 0xFF0000u);
    EXPECT_NEAR(static_cast<int>(p[20 * 60 + 20] >> 24), 128, 1);
    EXPECT_EQ(p[40 * 60 + 40], 0u);
}

} // namespace
