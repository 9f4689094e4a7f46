// The metafile kind of drawing context: what it records replays to the pixels of direct drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "PaintkitTestCore.h"
#include "context/KGSGraphicsImpl.h"
#include "context/KGSMetafileGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "metafile/KGSRenderMetafile.h"

namespace {

struct Canvas {
    KDKPtr<KGSBitmapImageImpl> image;
    KGSGraphicsImpl* g;
    Canvas()
    {
        image.Attach(new KGSBitmapImageImpl(80, 60));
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
        std::vector<uint32_t> p(80 * 60);
        image->GetPixels(p.data());
        return p;
    }
};

// Every kind of recorded call, with fractional coordinates, pens thinner and wider than the
// shapes, dashes, caps, joins, shapes with transforms of their own and saved transforms.
void Scene(KGSGraphics* g)
{
    g->FillRectangle(2.3f, 3.6f, 30.7f, 20.2f, 0xFF3366CCu);
    g->DrawEllipse(5, 5, 40.5f, 28, 0xFFCC0000u, 3, KGS_DASH_DASH, KGS_JOIN_ROUND, false);
    g->DrawRectangle(0, 0, 4, 10, 0xFF00AA00u, 6, 0, KGS_JOIN_ROUND, false); // the pen covers it: filled
    g->DrawRectangle(44, 4, 70, 20, 0xFF000000u, 0, 0, KGS_JOIN_MITER, false); // thinnest pen
    g->DrawRectangle(46, 6, 68, 18, 0xFF884400u, 4, 0, KGS_JOIN_BEVEL, true);
    const KOS_POINTF line[] = {{10.4f, 40.6f}, {30.5f, 50.49f}, {50, 41}};
    g->DrawLines(line, 3, 0xFF0000FFu, 5, 0, KGS_CAP_SQUARE, KGS_CAP_SQUARE, KGS_JOIN_MITER);
    const KOS_POINTF dot[] = {{60.2f, 50.2f}, {60.4f, 49.9f}};
    g->DrawLines(dot, 2, 0xFF00FFFFu, 6, 0, KGS_CAP_ROUND, KGS_CAP_ROUND, 0);
    const KOS_POINTF triangle[] = {{55, 25}, {75, 30}, {60, 45}};
    g->FillPolygon(triangle, 3, 0xFFFFAA00u);
    g->DrawPolygon(triangle, 3, 0xFF202020u, 1.5f, KGS_DASH_DOT, KGS_JOIN_MITER, false);

    g->Save();
    KDKPtr<KOSTransform> t;
    ASSERT_TRUE(KDKGeometryFactory->CreateRotationAt(20, 40, 30, &t));
    t->Translate(0.25, 0.5);
    g->SetTransform(t.Get());
    KDKPtr<KOSTransform> own;
    ASSERT_TRUE(KDKGeometryFactory->CreateScaling(1.5, 0.75, &own));
    KDKPtr<KOSShape> rect, ellipse, segment;
    ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(20, 30, 35, 40, own.Get(), &rect));
    ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(25, 35, 45, 50, nullptr, &ellipse));
    const KOS_POINTF two[] = {{0, 10}, {60, 10}};
    ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(two, 2, nullptr, &segment));
    g->FillPath(rect.Get(), 0xFF993399u);
    g->DrawPath(rect.Get(), 0xFF000000u, 2, 0, KGS_JOIN_MITER, false);
    g->FillPath(ellipse.Get(), 0xFF66FF66u);
    g->DrawPath(segment.Get(), 0xFF444444u, 4, 0, KGS_JOIN_ROUND, false); // thin: the grown bounds filled
    g->Restore();

    g->FillEllipse(62, 2, 78, 14, 0xFFEE00EEu);
}

// A compound with a transform of its own around members with and without one, filled and
// stroked.
void CompoundScene(KGSGraphics* g)
{
    KDKPtr<KOSTransform> shift, stretch;
    ASSERT_TRUE(KDKGeometryFactory->CreateTranslation(4.5, 2.25, &shift));
    ASSERT_TRUE(KDKGeometryFactory->CreateScaling(1.25, 0.5, &stretch));
    KDKPtr<KOSShape> small, wedge, compound;
    ASSERT_TRUE(KDKGeometryFactory->CreateEllipticShape(2, 30, 14, 40, stretch.Get(), &small));
    const KOS_POINTF three[] = {{20, 44}, {36, 46}, {26, 56}};
    ASSERT_TRUE(KDKGeometryFactory->CreatePolygonShape(three, 3, nullptr, &wedge));
    KDKPtr<KOSArray> members;
    ASSERT_TRUE(KDKObjectFactory->CreateArray(&members));
    members->Add(small.Get());
    members->Add(wedge.Get());
    ASSERT_TRUE(KDKGeometryFactory->CreateComplexShape(members.Get(), shift.Get(), &compound, 0));
    g->FillPath(compound.Get(), 0xFF00CC88u);
    g->DrawPath(compound.Get(), 0xFF550000u, 1.5f, 0, KGS_JOIN_BEVEL, false);
}

// Pixels that differ between direct drawing and the replay of the recording; `drawn` counts the
// pixels the direct drawing covered.
size_t Differing(void (*scene)(KGSGraphics*), size_t* drawn)
{
    KDKPtr<KGSGraphicsFactoryImpl> factory;
    factory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSGraphics> recorder;
    EXPECT_TRUE(factory->CreateMetafileGraphics(&recorder));
    if (!recorder.IsValid()) return SIZE_MAX;
    scene(recorder.Get());
    KGSImage* image = nullptr;
    EXPECT_TRUE(recorder->GetImage(&image));
    KDKPtr<KGSVectorImage> vector;
    if (image == nullptr || !image->QueryInterface(&IID_KGSVectorImage, reinterpret_cast<void**>(&vector)))
        return SIZE_MAX;
    kpl::HENHMETAFILE metafile = nullptr;
    vector->GetMetafile(&metafile);
    EXPECT_NE(metafile, nullptr);
    Canvas direct, replayed;
    scene(direct.G());
    {
        KGSRenderMetafile renderer(replayed.G());
        EXPECT_TRUE(renderer.Convert(metafile));
    }
    kpl::DeleteEnhMetaFile(metafile);
    const std::vector<uint32_t> want = direct.Pixels(), got = replayed.Pixels();
    size_t differing = 0;
    for (size_t i = 0; i < want.size(); ++i) differing += want[i] != got[i];
    *drawn = static_cast<size_t>(std::count_if(want.begin(), want.end(), [](uint32_t p) { return p != 0; }));
    return differing;
}

TEST(MetafileGraphics, ReplaysToThePixelsOfDirectDrawing)
{
    size_t drawn = 0;
    EXPECT_EQ(Differing(Scene, &drawn), 0u);
    // The scene really drew: most of the canvas is no longer clear.
    EXPECT_GT(drawn, 1000u);
}

// An ellipse under a transform of its own is recorded in its mapped box: its outline may differ
// from the directly drawn one by rounding at a few pixel centres.
TEST(MetafileGraphics, CompoundShapesReplayWithTheirTransforms)
{
    size_t drawn = 0;
    EXPECT_LE(Differing(CompoundScene, &drawn), 4u);
    EXPECT_GT(drawn, 150u);
}

TEST(MetafileGraphics, GetImageEndsTheRecording)
{
    KGSMetafileGraphicsImpl* made = KGSMetafileGraphicsImpl::Create();
    ASSERT_NE(made, nullptr);
    KDKPtr<KGSGraphics> g;
    g.Attach(static_cast<KGSPrinterGraphics*>(made));
    KDKPtr<KGSPrinterGraphics> printer;
    EXPECT_FALSE(g->QueryInterface(&IID_KGSPrinterGraphics, reinterpret_cast<void**>(&printer)));
    float size[2];
    EXPECT_FALSE(made->GetSize(size));

    g->FillRectangle(0, 0, 50, 20, 0xFF102030u);
    KGSImage* first = nullptr;
    ASSERT_TRUE(g->GetImage(&first));
    EXPECT_GT(first->GetWidth(), 0u);
    EXPECT_GT(first->GetHeight(), 0u);
    // Drawing after the end is not recorded, and the same image is answered again.
    g->FillRectangle(0, 0, 500, 500, 0xFF000000u);
    EXPECT_EQ(made->Snapshot(), nullptr);
    KGSImage* second = nullptr;
    ASSERT_TRUE(g->GetImage(&second));
    EXPECT_EQ(first, second);
    const uint32_t width = first->GetWidth();
    EXPECT_EQ(second->GetWidth(), width);
}

TEST(MetafileGraphics, TransformStateFollowsSaveAndRestore)
{
    KDKPtr<KGSGraphics> g;
    g.Attach(static_cast<KGSPrinterGraphics*>(KGSMetafileGraphicsImpl::Create()));
    KDKPtr<KOSTransform> t, out;
    ASSERT_TRUE(KDKGeometryFactory->CreateTranslation(3, 4, &t));
    g->SetTransform(nullptr);
    EXPECT_FALSE(g->GetTransform(&out));
    g->Save();
    g->SetTransform(t.Get());
    g->SetOpacity(100);
    ASSERT_TRUE(g->GetTransform(&out));
    EXPECT_DOUBLE_EQ(out->GetTranslateX(), 3);
    g->Restore();
    KDKPtr<KOSTransform> after;
    EXPECT_FALSE(g->GetTransform(&after));
    EXPECT_EQ(g->GetOpacity(), 100);
}

} // namespace
