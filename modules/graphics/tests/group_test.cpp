// Recording contexts: what they keep, how they answer, and their replay onto real contexts.
#include <gtest/gtest.h>

#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "PaintkitTestCore.h"
#include "context/KGSGraphicsImpl.h"
#include "context/KGSGroupGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"

namespace {

struct Canvas {
    KDKPtr<KGSBitmapImageImpl> image;
    KGSGraphicsImpl* g;
    Canvas(uint32_t w = 60, uint32_t h = 40) : w(w), h(h)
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
    uint32_t w, h;
};

KDKPtr<KGSGroupGraphicsImpl> NewRecording(uint32_t w = 200, uint32_t h = 100)
{
    KDKPtr<KGSGroupGraphicsImpl> r;
    r.Attach(KGSGroupGraphicsImpl::Create(w, h));
    return r;
}

KDKPtr<KOSTransform> Translation(double dx, double dy)
{
    KDKPtr<KOSTransform> t;
    EXPECT_TRUE(KDKGeometryFactory->CreateTranslation(dx, dy, &t));
    return t;
}

// The same drawing, on a recording or on a real context.
void Draw(KGSGraphics* g, float dx, float dy)
{
    const KOS_POINTF line[] = {{dx + 2, dy + 3}, {dx + 20, dy + 15}};
    g->SetSmoothing(true);
    g->FillRectangle(dx + 1, dy + 1, dx + 11, dy + 9, 0x800000FF);
    g->DrawLines(line, 2, 0xFF00FF00, 3, 0, 1, 3, 0);
    g->Save();
    KDKPtr<KOSShape> clip;
    KDKGeometryFactory->CreateRectShape(dx + 0, dy + 0, dx + 8, dy + 30, nullptr, &clip);
    g->SetClip(clip.Get(), KGS_CLIP_REPLACE);
    g->FillEllipse(dx + 4, dy + 10, dx + 16, dy + 22, 0xFFFF0000);
    g->Restore();
    g->DrawRectangle(dx + 25, dy + 2, dx + 35, dy + 12, 0xFF000000, 2, 1, 0, true);
}

TEST(Recording, AnswersItsStateAndItsImageFace)
{
    KDKPtr<KGSGroupGraphicsImpl> r = NewRecording();
    ASSERT_TRUE(r.IsValid());
    EXPECT_FALSE(r->IsSmoothing());
    EXPECT_EQ(r->GetOpacity(), 0);
    KDKPtr<KOSTransform> t;
    EXPECT_FALSE(r->GetTransform(&t));
    r->Save();
    r->SetTransform(Translation(3, 4).Get());
    r->Restore();
    ASSERT_TRUE(r->GetTransform(&t)); // the recording keeps no saved states of its own
    EXPECT_DOUBLE_EQ(t->GetTranslateX(), 3);
    r->SetTransform(nullptr);
    EXPECT_FALSE(r->GetTransform(&t));
    r->SetOpacity(77);
    EXPECT_EQ(r->GetOpacity(), 77);

    KDKPtr<KGSImage> image;
    ASSERT_TRUE(r->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(&image)));
    EXPECT_EQ(*image->GetTypeId(), IID_KGSGroupGraphicsId);
    EXPECT_EQ(image->GetWidth(), 200u);
    EXPECT_EQ(image->GetHeight(), 100u);
    EXPECT_FALSE(image->Save(nullptr, u"image/png"));
    KDKPtr<KOSObject> copy;
    EXPECT_FALSE(image->Clone(&copy));
    EXPECT_EQ(image->Compare(image.Get()), 0);
    KGSImage* lent = nullptr;
    ASSERT_TRUE(r->GetImage(&lent));
    EXPECT_EQ(lent, image.Get());
    // Measures come from its measuring context, and are not recorded.
    const size_t before = r->RecordCount();
    EXPECT_GT(r->MeasureText(u"abc", u"DejaVu Sans", 12, 0, 0, 0).width, 10);
    EXPECT_EQ(r->RecordCount(), before);
}

TEST(Recording, IsMadeByTheFactory)
{
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSGraphics> g;
    ASSERT_TRUE(factory->CreateGroupGraphics(30, 20, &g));
    KDKPtr<KGSVectorImage> image;
    ASSERT_TRUE(g->QueryInterface(&IID_KGSGroupGraphicsId, reinterpret_cast<void**>(&image)));
    EXPECT_EQ(image->GetWidth(), 30u);
    kpl::HENHMETAFILE untouched = nullptr;
    image->GetMetafile(&untouched);
    EXPECT_EQ(untouched, nullptr);
}

TEST(Recording, ReplayedAtAnOffsetMatchesDirectDrawingThere)
{
    KDKPtr<KGSGroupGraphicsImpl> r = NewRecording(200, 100);
    Draw(r.Get(), 0, 0);
    Canvas replayed, direct;
    replayed.G()->DrawImageAt(static_cast<KGSVectorImage*>(r.Get()), 10, 7);
    Draw(direct.G(), 10, 7);
    EXPECT_EQ(replayed.Pixels(), direct.Pixels());
}

TEST(Recording, ReplayComesAfterScalingAndBeforeTheContextsTransform)
{
    KDKPtr<KGSGroupGraphicsImpl> r = NewRecording(100, 100);
    r->FillRectangle(0, 0, 20, 20, 0xFF0000FF);
    Canvas replayed, direct;
    replayed.G()->SetTransform(Translation(5, 0).Get());
    replayed.G()->DrawImage(static_cast<KGSVectorImage*>(r.Get()), 0, 0, 100, 100, 10, 10, 60, 60);
    KDKPtr<KOSTransform> after;
    ASSERT_TRUE(replayed.G()->GetTransform(&after));
    EXPECT_DOUBLE_EQ(after->GetTranslateX(), 5);
    direct.G()->FillRectangle(15, 10, 25, 20, 0xFF0000FF);
    EXPECT_EQ(replayed.Pixels(), direct.Pixels());
}

TEST(Recording, NestedRecordingsReplayEachTimeAndCyclesEnd)
{
    KDKPtr<KGSGroupGraphicsImpl> inner = NewRecording(10, 10), outer = NewRecording(10, 10);
    inner->FillRectangle(0, 0, 4, 4, 0x40FF0000);
    outer->DrawImageAt(static_cast<KGSVectorImage*>(inner.Get()), 0, 0);
    outer->DrawImageAt(static_cast<KGSVectorImage*>(inner.Get()), 0, 0);
    // Drawn into itself, or into a recording it draws: refused (a cycle would never be freed).
    const size_t count = outer->RecordCount(), innerCount = inner->RecordCount();
    outer->DrawImageAt(static_cast<KGSVectorImage*>(outer.Get()), 0, 0);
    EXPECT_EQ(outer->RecordCount(), count);
    inner->DrawImageAt(static_cast<KGSVectorImage*>(outer.Get()), 0, 0);
    EXPECT_EQ(inner->RecordCount(), innerCount);

    Canvas twice(10, 10), direct(10, 10);
    twice.G()->DrawImageAt(static_cast<KGSVectorImage*>(outer.Get()), 0, 0);
    direct.G()->FillRectangle(0, 0, 4, 4, 0x40FF0000);
    direct.G()->FillRectangle(0, 0, 4, 4, 0x40FF0000);
    EXPECT_EQ(twice.Pixels(), direct.Pixels());

    // A source without width gives no scale: nothing is drawn.
    Canvas flat(10, 10);
    flat.G()->DrawImage(static_cast<KGSVectorImage*>(inner.Get()), 0, 0, 0, 10, 0, 0, 10, 10);
    EXPECT_EQ(flat.Pixels(), std::vector<uint32_t>(100, 0));

    KDKPtr<KGSGroupGraphicsImpl> empty = NewRecording(10, 10);
    Canvas none(10, 10);
    none.G()->DrawImageAt(static_cast<KGSVectorImage*>(empty.Get()), 0, 0);
    EXPECT_EQ(none.Pixels(), std::vector<uint32_t>(100, 0));
}

TEST(Recording, RecordingUnderOpacityIsDrawnThroughABitmap)
{
    KDKPtr<KGSGroupGraphicsImpl> r = NewRecording(20, 20);
    r->FillRectangle(0, 0, 10, 10, 0xFF00FF00);
    Canvas faded(30, 30);
    faded.G()->SetOpacity(128);
    faded.G()->DrawImageAt(static_cast<KGSVectorImage*>(r.Get()), 5, 5);
    const auto p = faded.Pixels();
    EXPECT_EQ(p[4 * 30 + 4], 0u);
    EXPECT_EQ(p[10 * 30 + 10] & 0xFFFFFF, 0x00FF00u);
    EXPECT_NEAR(static_cast<int>(p[10 * 30 + 10] >> 24), 128, 1);
    EXPECT_EQ(p[16 * 30 + 16], 0u);
}

} // namespace
