// Polygons and ink strokes: base and display points, fitting into the rectangle, hit tests,
// outlines, drawing, comparison and clones; erasing along a path with real strokes.
#include "KOMStrokeObjectCoreImpl.h"
#include "KOMVariablePointObjectCoreImpl.h"
#include "LeafTest.h"

namespace {

class PointObjectsTest : public LeafTest {
protected:
    KDKPtr<KOMVariablePointObject> Polygon(std::vector<KOS_POINTF> points, float width = 10,
                                           uint32_t line = 0xFF000000, uint32_t fill = 0)
    {
        KDKPtr<KOMObject> made;
        EXPECT_TRUE(factory->CreatePolygonFromPen(points.data(), static_cast<uint32_t>(points.size()), width, line, 0,
                                                  fill, 255, &made));
        KDKPtr<KOMVariablePointObject> polygon;
        made->QueryInterface(&IID_KOMVariablePointObject, reinterpret_cast<void**>(&polygon));
        return polygon;
    }
    KDKPtr<KOMStrokeObject> Stroke(std::vector<KOS_POINTF> points, float width = 4, uint32_t line = 0xFF0000FF,
                                   uint32_t style = 0, KOSData* times = nullptr)
    {
        KDKPtr<KOMObject> made;
        EXPECT_TRUE(factory->CreateStroke(points.data(), static_cast<uint32_t>(points.size()), width, line, 255, style,
                                          times, &made));
        KDKPtr<KOMStrokeObject> stroke;
        if (made.IsValid()) made->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke));
        return stroke;
    }
    static std::vector<KOS_POINTF> Display(KOMObject* o)
    {
        auto* core = dynamic_cast<KOMVariablePointObjectCoreImpl*>(KOMCoreOf(o));
        return {core->GetDisplayPoints(), core->GetDisplayPoints() + core->GetPointCount()};
    }
    static bool Shares(KOMObject* o) { return dynamic_cast<KOMVariablePointObjectCoreImpl*>(KOMCoreOf(o))->SharesBasePoints(); }
    KDKPtr<KOSData> Data(std::vector<uint32_t> values)
    {
        KDKPtr<KOSData> data;
        KDKObjectFactory->CreateData(values.data(), static_cast<uint32_t>(values.size() * 4), false, &data);
        return data;
    }
};

} // namespace

TEST_F(PointObjectsTest, DisplayPointsFollowTheRectangleWhileBasePointsStay)
{
    auto polygon = Polygon({{10, 10}, {20, 10}, {20, 30}});
    EXPECT_EQ(polygon->GetType(), KOM_TYPE_POLYGON);
    EXPECT_EQ(*polygon->GetTypeId(), IID_KOMVariablePointObject);
    EXPECT_FLOAT_EQ(TopLeft(polygon.Get()).x, 10);
    EXPECT_TRUE(Shares(polygon.Get()));

    polygon->SetRect(10, 10, 30, 30, 0); // twice as wide
    ExpectPoints(Display(polygon.Get()), {{10, 10}, {30, 10}, {30, 30}});
    ExpectPoints({polygon->GetPoints(), polygon->GetPoints() + 3}, {{10, 10}, {20, 10}, {20, 30}});
    EXPECT_FALSE(Shares(polygon.Get()));

    polygon->SetRect(30, 10, 10, 30, 0); // given right to left: mirrored about the centre
    ExpectPoints(Display(polygon.Get()), {{30, 10}, {10, 10}, {10, 30}});

    polygon->SetRect(10, 10, 20, 30, 90); // turned about the centre (15, 20)
    ExpectPoints(Display(polygon.Get()), {{25, 15}, {25, 25}, {5, 25}});

    polygon->SetRect(10, 10, 20, 30, 0);
    EXPECT_TRUE(Shares(polygon.Get())) << "back on the point box: the base array again";
}

TEST_F(PointObjectsTest, DegeneratePointBoxes)
{
    auto same = Polygon({{5, 5}, {5, 5}, {5, 5}});
    same->SetRect(0, 0, 10, 20, 30);
    ExpectPoints(Display(same.Get()), {{5, 10}, {5, 10}, {5, 10}});

    auto vertical = Polygon({{5, 0}, {5, 10}});
    vertical->SetRect(0, 0, 8, 10, 0); // flat box, wide rectangle: every x goes to the left edge
    ExpectPoints(Display(vertical.Get()), {{0, 0}, {0, 10}});

    KDKPtr<KOMObject> empty;
    ASSERT_TRUE(factory->CreatePolygon(0, 0, 10, 10, 0, nullptr, 0, 1, 0xFF000000, 0, 0xFF00FF00, 255, &empty));
    EXPECT_EQ(empty->HitTest(5, 5, 0, nullptr) & 0xFF, 0u);
}

TEST_F(PointObjectsTest, PolygonHitTolerance)
{
    // A wide square so that the interior lies well away from every edge.
    const std::vector<KOS_POINTF> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    auto outlined = Polygon(square, 10);
    struct Case {
        float x, y;
        uint32_t mode;
        bool hit;
    } cases[] = {{50, -7.0f, 0, true},   {50, -7.01f, 0, false}, {50, 7.0f, 0, true},   {50, 7.01f, 0, false},
                 {50, -11.0f, 1, true},  {50, -11.01f, 1, false}, {50, 50, 0, false}, {50, 50, 1, true}};
    for (const auto& c : cases)
        EXPECT_EQ((outlined->HitTest(c.x, c.y, c.mode, nullptr) & 0xFF) != 0, c.hit) << c.x << "," << c.y << " " << c.mode;

    auto transparentBlack = Polygon(square, 10, 0);
    EXPECT_NE(transparentBlack->HitTest(50, -2.0f, 0, nullptr) & 0xFF, 0u);
    EXPECT_EQ(transparentBlack->HitTest(50, -2.5f, 0, nullptr) & 0xFF, 0u) << "line colour 0: tolerance 2";

    auto filled = Polygon(square, 10, 0xFF000000, 0xFF00FF00);
    auto* core = dynamic_cast<KOMVariablePointObjectCoreImpl*>(KOMCoreOf(filled.Get()));
    EXPECT_EQ(core->HitTestPointRun(nullptr, 0, true, 50, 50), 1u);
    EXPECT_EQ(core->HitTestPointRun(nullptr, 0, true, 50, 3), 2u);
}

TEST_F(PointObjectsTest, PolygonDrawsFillOutsideItsTranslucentOutline)
{
    KDKPtr<KOMObject> polygon;
    const KOS_POINTF points[] = {{0, 0}, {10, 0}, {10, 10}};
    ASSERT_TRUE(factory->CreatePolygonFromPen(points, 3, 4, 0xFF000000, 0, 0xFF00FF00, 128, &polygon));
    PaintRecorder paint;
    polygon->Draw(&paint, 0);
    EXPECT_EQ(paint.Names(), (std::vector<std::string>{"SetClipPath", "FillPolygon", "DrawPolygon"}));
    EXPECT_EQ(paint.calls[0].colour, KGS_CLIP_EXCLUDE);
    EXPECT_FLOAT_EQ(paint.calls[0].width, 4);
    KOSRECT b = Bounds(polygon.Get());
    EXPECT_FLOAT_EQ(b.left, -2);
    EXPECT_FLOAT_EQ(b.bottom, 12);
}

TEST_F(PointObjectsTest, ComparisonAndClones)
{
    auto a = Polygon({{0, 0}, {10, 0}, {10, 10}});
    auto b = Polygon({{0, 0}, {10.00005f, 0}, {10, 10}});
    auto c = Polygon({{0, 0}, {10, 0}, {10, 10.5f}});
    EXPECT_EQ(a->Compare(b.Get()), 0);
    EXPECT_NE(a->Compare(c.Get()), 0);
    EXPECT_EQ(a->Compare(c.Get()), -c->Compare(a.Get()));

    a->SetFillColor(0xFF00FF00);
    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(a->Clone(&copy));
    KDKPtr<KOMVariablePointObject> clone;
    ASSERT_TRUE(copy->QueryInterface(&IID_KOMVariablePointObject, reinterpret_cast<void**>(&clone)));
    EXPECT_EQ(clone->Compare(a.Get()), 0);
    EXPECT_EQ(clone->GetDefinedProperties(), 0x37u);
    EXPECT_NE(clone->GetPoints(), a->GetPoints()) << "the clone has points of its own";
}

TEST_F(PointObjectsTest, StrokesByKind)
{
    const KOS_POINTF points[] = {{0, 0}, {10, 0}};
    KDKPtr<KOMObject> made;
    EXPECT_TRUE(factory->CreateStroke(points, 2, 2, 0xFF000000, 255, 0x00020000, nullptr, &made));
    KDKPtr<KOMStrokeObject> stroke;
    ASSERT_TRUE(made->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke)));
    EXPECT_EQ(stroke->GetStrokeStyle(), 0x00020000u);
    EXPECT_EQ(*stroke->GetTypeId(), IID_KOMStrokeObject);
    EXPECT_NE(dynamic_cast<KOMStrokeObjectImpl*>(KOMCoreOf(made.Get())), nullptr);
    EXPECT_FALSE(factory->CreateStroke(points, 2, 2, 0xFF000000, 255, 2, nullptr, &made));
    EXPECT_FALSE(made.IsValid());
    EXPECT_FALSE(factory->CreateStroke(points, 0, 2, 0xFF000000, 255, 0, nullptr, &made));
    EXPECT_FALSE(factory->CreateStrokeWithRect(0, 0, 1, 1, 0, points, 2, 2, 0xFF000000, 255, 3, nullptr, &made));
}

TEST_F(PointObjectsTest, StrokeHitToleranceAndBounds)
{
    auto stroke = Stroke({{0, 0}, {100, 0}}, 4, 0xFF0000FF);
    struct Case {
        float x, y;
        uint32_t mode;
        bool hit;
    } cases[] = {{50, 4.0f, 0, true}, {50, 4.01f, 0, false}, {50, 8.0f, 1, true}, {50, 8.01f, 1, false},
                 {103.9f, 0, 0, true}, {104.1f, 0, 0, false}, {102.8f, 2.8f, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ((stroke->HitTest(c.x, c.y, c.mode, nullptr) & 0xFF) != 0, c.hit) << c.x << "," << c.y << " " << c.mode;
    KOSRECT b = Bounds(stroke.Get());
    EXPECT_FLOAT_EQ(b.left, -4);
    EXPECT_FLOAT_EQ(b.top, -4);
    EXPECT_FLOAT_EQ(b.right, 104);

    auto invisible = Stroke({{0, 0}, {100, 0}}, 4, 0);
    b = Bounds(invisible.Get());
    EXPECT_FLOAT_EQ(b.top, 0);
    EXPECT_NE(invisible->HitTest(50, 2, 0, nullptr) & 0xFF, 0u);
    EXPECT_EQ(invisible->HitTest(50, 2.5f, 0, nullptr) & 0xFF, 0u);
    PaintRecorder paint;
    invisible->Draw(&paint, 0);
    EXPECT_TRUE(paint.calls.empty());

    stroke->Rotate(45, 0, 0);
    b = Bounds(stroke.Get());
    EXPECT_NEAR(b.top, -35.3553f - 4, 1e-3) << "the turned display points plus the margin";
    stroke->Rotate(315, 0, 0);
    b = Bounds(stroke.Get());
    EXPECT_FLOAT_EQ(b.top, -4);
}

TEST_F(PointObjectsTest, StrokeDrawsPlainOrOutlined)
{
    auto stroke = Stroke({{0, 0}, {10, 0}, {10, 10}}, 3, 0xFF0000FF);
    PaintRecorder paint;
    stroke->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"DrawLines"}));
    EXPECT_EQ(paint.calls[0].startCap, KGS_CAP_ROUND);
    EXPECT_EQ(paint.calls[0].join, KGS_JOIN_ROUND);
    EXPECT_FLOAT_EQ(paint.calls[0].width, 3);

    KDKPtr<KOMLayerObject> layer;
    factory->CreateLayer(nullptr, &layer);
    layer->AddObject(stroke.Get());
    paint.calls.clear();
    stroke->Draw(&paint, KOM_DRAW_INK_PASS);
    ASSERT_EQ(paint.calls.size(), 2u);
    EXPECT_FLOAT_EQ(paint.calls[0].width, 11);
    EXPECT_EQ(paint.calls[1].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(paint.calls[1].width, 7);

    KDKPtr<KOMGroupObject> group;
    layer->GroupObjects(List({stroke.Get()}).Get(), &group, 1);
    paint.calls.clear();
    stroke->Draw(&paint, KOM_DRAW_INK_PASS);
    ASSERT_EQ(paint.calls.size(), 1u) << "inside a group the plain form";
}

TEST_F(PointObjectsTest, StrokeClonesCopyTheTimeStamps)
{
    auto stroke = Stroke({{0, 0}, {10, 0}}, 2, 0xFF000000, 0x10001, Data({0, 15}).Get());
    KDKPtr<KOSObject> copy;
    ASSERT_TRUE(stroke->Clone(&copy));
    KDKPtr<KOMStrokeObject> clone;
    ASSERT_TRUE(copy->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&clone)));
    KOSData *mine = nullptr, *theirs = nullptr;
    stroke->GetTimeStamps(&mine);
    clone->GetTimeStamps(&theirs);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(mine, theirs);
    stroke.Release();
    EXPECT_EQ(static_cast<const uint32_t*>(theirs->GetBuffer())[1], 15u);
    EXPECT_EQ(clone->GetStrokeStyle(), 0x10001u);
    EXPECT_EQ(clone->GetDefinedProperties(), 0x23u);
}

TEST_F(PointObjectsTest, ErasingCutsRealStrokesIntoPieces)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    std::vector<KOS_POINTF> points;
    for (int i = 0; i <= 10; ++i) points.push_back({static_cast<float>(i * 10), 50});
    auto stroke = Stroke(points, 3, 0xFF00FF00, 1, Data({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}).Get());
    stroke->Move(0, 10, 0, 0); // the eraser meets the displayed points
    layer->AddObject(stroke.Get());
    const KOS_POINTF path[] = {{45, 0}, {45, 100}};
    layer->EraseAlongPath(path, 2, 6);
    ASSERT_EQ(layer->GetChildCount(), 2u);
    KDKPtr<KOMObject> first, second;
    layer->GetChild(0, &first);
    layer->GetChild(1, &second);
    KDKPtr<KOMStrokeObject> left, right;
    ASSERT_TRUE(first->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&left)));
    ASSERT_TRUE(second->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&right)));
    ASSERT_EQ(left->GetPointCount(), 4u);
    ASSERT_EQ(right->GetPointCount(), 5u);
    EXPECT_FLOAT_EQ(left->GetPoints()[3].y, 60);
    EXPECT_FLOAT_EQ(right->GetPoints()[0].x, 60);
    EXPECT_EQ(right->GetStrokeStyle(), 1u);
    KOSData* times = nullptr;
    ASSERT_TRUE(right->GetTimeStamps(&times));
    EXPECT_EQ(static_cast<const uint32_t*>(times->GetBuffer())[0], 0u);
    EXPECT_EQ(static_cast<const uint32_t*>(times->GetBuffer())[1], 7u);
    EXPECT_EQ(left->GetLineColor(), 0xFF00FF00u);
    document->Undo();
    EXPECT_EQ(layer->GetChildIndex(stroke.Get()), 0);
}
