// Containers leave out the children that would land wholly outside the drawing context's clip.
#include "MediaTest.h"

namespace {

class ClipCullingTest : public MediaTest {
protected:
    KDKPtr<KOMLayerObject> NewLayer()
    {
        KDKPtr<KOMLayerObject> layer;
        EXPECT_TRUE(factory->CreateLayer(nullptr, &layer));
        return layer;
    }
    KDKPtr<TestLeaf> AddLeaf(KOMLayerObject* layer, float x1, float y1, float x2, float y2)
    {
        KDKPtr<TestLeaf> leaf;
        leaf.Attach(new TestLeaf(KOM_TYPE_RECTANGLE, 0x37, x1, y1, x2, y2));
        EXPECT_TRUE(layer->AddObject(leaf.Get()));
        return leaf;
    }
    static KDKPtr<KGSGraphics> Canvas(uint32_t size)
    {
        KDKPtr<KGSGraphics> g;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(size, size, &g));
        if (g.IsValid()) g->FillRectangle(0, 0, static_cast<float>(size), static_cast<float>(size), 0xFFFFFFFF);
        return g;
    }
    static void ClipTo(KGSGraphics* g, float x1, float y1, float x2, float y2)
    {
        KDKPtr<KOSShape> shape;
        ASSERT_TRUE(KDKGeometryFactory->CreateRectShape(x1, y1, x2, y2, nullptr, &shape));
        g->SetClip(shape.Get(), KGS_CLIP_REPLACE);
    }
    static std::vector<uint32_t> PixelsOf(KGSGraphics* g)
    {
        KGSImage* image = nullptr; // borrowed from the context
        return g->GetImage(&image) && image != nullptr ? Pixels(image) : std::vector<uint32_t>{};
    }
};

// A child is drawn when it, grown by the reach of its line, meets the clip; one that lies beyond
// that, or outside the picture when nothing is clipped, is not. Under a transform the clip counts
// in the objects' units.
TEST_F(ClipCullingTest, OnlyChildrenReachingIntoTheClipAreDrawn)
{
    KDKPtr<KOMLayerObject> layer = NewLayer();
    KDKPtr<TestLeaf> inside = AddLeaf(layer.Get(), 10, 10, 20, 20);
    KDKPtr<TestLeaf> near = AddLeaf(layer.Get(), 36, 10, 46, 20);     // 6 units right of the clip
    KDKPtr<TestLeaf> beyond = AddLeaf(layer.Get(), 70, 10, 80, 20);   // well right of it
    KDKPtr<TestLeaf> offPicture = AddLeaf(layer.Get(), 900, 900, 910, 910);
    struct Case {
        float scale;
        bool clipped;
        int inside, near, beyond, offPicture;
    };
    for (const Case c : {Case{1, true, 1, 1, 0, 0}, Case{2, true, 1, 1, 0, 0}, Case{1, false, 1, 1, 1, 0}}) {
        for (TestLeaf* leaf : {inside.Get(), near.Get(), beyond.Get(), offPicture.Get()}) leaf->draws = 0;
        KDKPtr<KGSGraphics> g = Canvas(200);
        ASSERT_TRUE(g.IsValid());
        KDKPtr<KOSTransform> scaling;
        ASSERT_TRUE(KDKGeometryFactory->CreateScaling(c.scale, c.scale, &scaling));
        g->SetTransform(scaling.Get());
        if (c.clipped) ClipTo(g.Get(), 0, 0, 30, 30);
        layer->Draw(g.Get(), 0);
        EXPECT_EQ(inside->draws, c.inside) << c.scale << c.clipped;
        EXPECT_EQ(near->draws, c.near) << c.scale << c.clipped;
        EXPECT_EQ(beyond->draws, c.beyond) << c.scale << c.clipped;
        EXPECT_EQ(offPicture->draws, c.offPicture) << c.scale << c.clipped;
    }
}

// Whatever reaches into a clipped area is drawn there as without the clip: thick lines and strokes,
// sharp corners and turned shapes whose outlines end just outside it.
TEST_F(ClipCullingTest, AClippedRedrawGivesTheSamePixelsAsAWholeOne)
{
    KDKPtr<KOMLayerObject> layer = NewLayer();
    std::vector<KDKPtr<KOMObject>> objects(5);
    ASSERT_TRUE(factory->CreateLine(10, 70, 58, 70, 14, 0xFF202080, 0, 0, 0xFF, &objects[0]));
    const KOS_POINTF stroke[] = {{20, 20}, {40, 30}, {57, 45}};
    ASSERT_TRUE(factory->CreateStroke(stroke, 3, 12, 0xFF000000, 0xFF, 0, nullptr, &objects[1]));
    const KOS_POINTF spike[] = {{10, 120}, {52, 110}, {10, 100}}; // its mitred tip reaches far right
    ASSERT_TRUE(factory->CreatePolygonFromPen(spike, 3, 8, 0xFF800000, 0, 0, 0xFF, &objects[2]));
    ASSERT_TRUE(factory->CreateRotatedRectangle(20, 140, 56, 170, 30, 4, 0xFF008000, 0, 0xFFC0C0C0, 0xFF, &objects[3]));
    ASSERT_TRUE(factory->CreateEllipse(120, 100, 170, 150, 2, 0xFF000000, 0, 0xFF00FF00, 0xFF, &objects[4]));
    for (auto& o : objects) ASSERT_TRUE(layer->AddObject(o.Get()));

    KDKPtr<KGSGraphics> whole = Canvas(200);
    ASSERT_TRUE(whole.IsValid());
    layer->Draw(whole.Get(), 0);
    KDKPtr<KGSGraphics> part = Canvas(200);
    ClipTo(part.Get(), 60, 0, 200, 200);
    layer->Draw(part.Get(), 0);

    const std::vector<uint32_t> a = PixelsOf(whole.Get()), b = PixelsOf(part.Get());
    ASSERT_EQ(a.size(), 200u * 200u);
    ASSERT_EQ(b.size(), a.size());
    int reaching = 0, differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 60; x < 200; ++x) {
            const size_t i = static_cast<size_t>(y) * 200 + static_cast<size_t>(x);
            if (x < 100 && a[i] != 0xFFFFFFFF) ++reaching;
            if (a[i] != b[i]) ++differing;
        }
    EXPECT_GT(reaching, 0) << "the fixture must reach into the clipped area";
    EXPECT_EQ(differing, 0);
}

} // namespace
