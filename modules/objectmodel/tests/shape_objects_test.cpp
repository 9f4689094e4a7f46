// Lines with arrow heads, rectangles and ellipses: outlines, drawing, hit tests and clones.
#include "KOMShapeObjects.h"
#include "LeafTest.h"

namespace {

class ShapeObjectsTest : public LeafTest {
protected:
    KDKPtr<KOMObject> MakeLine(float x2, float width, uint32_t style, uint32_t caps)
    {
        KDKPtr<KOMObject> line;
        EXPECT_TRUE(factory->CreateLine(0, 0, x2, 0, width, 0xFF000000, style, caps, 255, &line));
        return line;
    }
    static const KOMLineObjectImpl::Outline& OutlineOf(KOMObject* line)
    {
        return static_cast<KOMLineObjectImpl*>(KOMCoreOf(line))->GetOutline();
    }
    static std::vector<KOS_POINTF> Points(const KOS_POINTF* p, uint32_t n) { return {p, p + n}; }
};

} // namespace

TEST_F(ShapeObjectsTest, LineOutlinesByCapsAndStyle)
{
    struct Case {
        float x2, width;
        uint32_t style, caps;
        std::vector<KOS_POINTF> outline;
    } cases[] = {
        {100, 2, 0, 0, {{0, -1}, {0, 1}, {100, 1}, {100, -1}}},
        {100, 2, 1, 0, {{0, 0}, {100, 0}}},
        {100, 2, 0, 1, {{0, 0}, {8, 4}, {8, 1}, {100, 1}, {100, -1}, {8, -1}, {8, -4}}},
        {100, 2, 0, 3, {{0, 0}, {8, 4}, {8, 1}, {92, 1}, {92, 4}, {100, 0}, {92, -4}, {92, -1}, {8, -1}, {8, -4}}},
        {100, 2, 1, 3, {{12, 0}, {89, 0}}},
        {10, 2, 0, 3, {{-3, 0}, {5, 4}, {13, 0}, {5, -4}}},
        {8, 2, 0, 1, {{8, -4}, {8, 4}, {0, 0}}},
        {20, 2, 1, 3, {{0, 0}, {8, 4}, {8, 1}, {12, 1}, {12, 4}, {20, 0}, {12, -4}, {12, -1}, {8, -1}, {8, -4}}},
        {20, 4, 1, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "end " << c.x2 << " width " << c.width << " style " << c.style << " caps "
                                        << c.caps);
        auto line = MakeLine(c.x2, c.width, c.style, c.caps);
        const auto& o = OutlineOf(line.Get());
        ExpectPoints(Points(o.outline, o.outlineCount), c.outline);
    }
    auto dashed = MakeLine(100, 2, 1, 3);
    const auto& heads = OutlineOf(dashed.Get());
    ASSERT_EQ(heads.arrowCount, 7u);
    ExpectPoints(Points(heads.startArrow, 7), {{0, 0}, {8, 4}, {8, 1}, {10, 1}, {10, -1}, {8, -1}, {8, -4}});
    ExpectPoints(Points(heads.endArrow, 7), {{100, 0}, {92, 4}, {92, 1}, {90, 1}, {90, -1}, {92, -1}, {92, -4}});
    auto shortDashed = MakeLine(20, 2, 1, 3);
    EXPECT_TRUE(OutlineOf(shortDashed.Get()).fillOutline) << "too little body for dashes: one filled polygon";
    auto stub = MakeLine(20, 4, 1, 1);
    EXPECT_EQ(OutlineOf(stub.Get()).arrowCount, 7u) << "only the head with its stub";
}

TEST_F(ShapeObjectsTest, LineBoundsHitTestsAndHeadSize)
{
    auto plain = MakeLine(100, 2, 0, 0);
    KOSRECT b = Bounds(plain.Get());
    EXPECT_FLOAT_EQ(b.top, -1);
    EXPECT_FLOAT_EQ(b.right, 100);
    auto dashed = MakeLine(100, 2, 1, 0);
    const auto& o = OutlineOf(dashed.Get());
    ExpectPoints(Points(o.hit, o.hitCount), {{0, 1}, {100, 1}, {100, -1}, {0, -1}});
    EXPECT_NE(plain->HitTest(50, 2.5f, 0, nullptr) & 0xFF, 0u) << "1.5 outside the body";
    EXPECT_EQ(plain->HitTest(50, 3.5f, 0, nullptr) & 0xFF, 0u) << "2.5 outside the body";

    auto wide = MakeLine(100, 4, 0, 1);
    EXPECT_FLOAT_EQ(Points(OutlineOf(wide.Get()).outline, 7)[1].x, 12) << "head size 3 × width";
    b = Bounds(wide.Get());
    EXPECT_FLOAT_EQ(b.top, -6) << "the bounds cover the head";

    KDKPtr<KOMObject> dot;
    ASSERT_TRUE(factory->CreateLine(5, 5, 5.00005f, 5, 2, 0xFF000000, 0, 3, 255, &dot));
    EXPECT_EQ(OutlineOf(dot.Get()).outlineCount, 0u);
}

TEST_F(ShapeObjectsTest, DashedLinesDrawHeadsAndCentreLine)
{
    auto line = MakeLine(100, 2, 1, 3);
    PaintRecorder paint;
    line->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"FillPolygon", "FillPolygon", "DrawLines"}));
    EXPECT_EQ(paint.calls[0].points.size(), 7u);
    EXPECT_EQ(paint.calls[2].startCap, KGS_CAP_FLAT);
    EXPECT_EQ(paint.calls[2].dash, 1u);
    auto solid = MakeLine(100, 2, 0, 3);
    paint.calls.clear();
    solid->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"FillPolygon"}));
    EXPECT_EQ(paint.calls[0].points.size(), 10u);
}

TEST_F(ShapeObjectsTest, LineRotationIsFoldedIntoItsEndPoints)
{
    auto line = MakeLine(100, 2, 0, 0);
    line->Rotate(90, 0, 0);
    KOS_POINTF a{}, b{};
    float rotation = 1;
    line->GetRect(&a, &b, &rotation);
    EXPECT_FLOAT_EQ(rotation, 0);
    EXPECT_NEAR(a.x, 50, 1e-4);
    EXPECT_NEAR(a.y, -50, 1e-4);
    EXPECT_NEAR(b.y, 50, 1e-4);
    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(line->Clone(&copy));
    EXPECT_EQ(copy->Compare(line.Get()), 0);
}

TEST_F(ShapeObjectsTest, RectangleAndEllipseDrawing)
{
    KDKPtr<KOMObject> rect;
    ASSERT_TRUE(factory->CreateRectangle(10, 10, 0, 0, 4, 0xFF000000, 0, 0xFF00FF00, 128, &rect));
    PaintRecorder paint;
    rect->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"FillRectangle", "DrawRectangle"}));
    ExpectPoints(paint.calls[0].points, {{2, 2}, {8, 8}});
    ExpectPoints(paint.calls[1].points, {{0, 0}, {10, 10}});
    EXPECT_EQ(paint.calls[1].join, KGS_JOIN_MITER);
    rect->SetTransparency(255);
    paint.calls.clear();
    rect->Draw(&paint, 0);
    ExpectPoints(paint.calls[0].points, {{0, 0}, {10, 10}});

    KDKPtr<KOMObject> ellipse;
    ASSERT_TRUE(factory->CreateEllipse(0, 0, 20, 10, 2, 0xFF000000, 0, 0, 255, &ellipse));
    paint.calls.clear();
    ellipse->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"DrawEllipse"}));
    EXPECT_EQ(paint.calls[0].join, KGS_JOIN_ROUND);
}

TEST_F(ShapeObjectsTest, RectangleAndEllipseHitTests)
{
    KDKPtr<KOMObject> hollow, thick, clear, filledEllipse, turned;
    ASSERT_TRUE(factory->CreateRectangle(0, 0, 100, 100, 2, 0xFF000000, 0, 0, 255, &hollow));
    ASSERT_TRUE(factory->CreateRectangle(100, 100, 0, 0, 6, 0xFF000000, 0, 0, 255, &thick));
    ASSERT_TRUE(factory->CreateRectangle(0, 0, 100, 100, 20, 0, 0, 0, 255, &clear));
    ASSERT_TRUE(factory->CreateEllipse(0, 0, 100, 50, 2, 0xFF000000, 0, 0xFF00FF00, 255, &filledEllipse));
    ASSERT_TRUE(factory->CreateRotatedRectangle(0, 0, 100, 10, 90, 2, 0xFF000000, 0, 0xFF00FF00, 255, &turned));
    struct Case {
        KOMObject* object;
        float x, y;
        uint32_t mode;
        bool hit;
    } cases[] = {
        {hollow.Get(), 50, 50, 0, false}, {hollow.Get(), 50, 50, 1, true},
        {thick.Get(), 50, -5, 0, true},   {thick.Get(), 50, -5.1f, 0, false},
        {thick.Get(), 50, -9, 1, true},   {thick.Get(), 50, -9.1f, 1, false},
        {clear.Get(), 50, -2, 0, true},   {clear.Get(), 50, -2.1f, 0, false},
        {filledEllipse.Get(), 50, 25, 0, true}, {filledEllipse.Get(), 3, 3, 0, false},
        {filledEllipse.Get(), 50, -2.9f, 0, true},
        {turned.Get(), 52, -30, 0, true},  {turned.Get(), 80, 5, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ((c.object->HitTest(c.x, c.y, c.mode, nullptr) & 0xFF) != 0, c.hit)
            << c.object->GetType() << " at " << c.x << "," << c.y << " mode " << c.mode;
    KOSRECT b = Bounds(filledEllipse.Get());
    EXPECT_FLOAT_EQ(b.left, -1);
    EXPECT_FLOAT_EQ(b.bottom, 51);
}

TEST_F(ShapeObjectsTest, ClonesKeepRotationAndStartVisible)
{
    KDKPtr<KOMObject> rect;
    ASSERT_TRUE(factory->CreateRotatedEllipse(0, 0, 10, 20, 30, 1, 0xFF000000, 0, 0, 255, &rect));
    rect->SetVisible(false);
    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(rect->Clone(&copy));
    KDKPtr<KOMObject> clone;
    ASSERT_TRUE(copy->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&clone)));
    EXPECT_FLOAT_EQ(Rotation(clone.Get()), 30);
    EXPECT_TRUE(clone->IsVisible());
    EXPECT_EQ(clone->GetType(), KOM_TYPE_ELLIPSE);
    EXPECT_NE(clone->GetId(), rect->GetId());
}
