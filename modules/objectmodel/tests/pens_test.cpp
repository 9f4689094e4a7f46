// Pens: shape pens with grid snap, the constrain rule, the preview style and the update
// rectangle; the ink and brush pens from pen points to a stroke on a page layer.
#include <cmath>

#include "KOMStrokePens.h"
#include "LeafTest.h"

namespace {

class PensTest : public LeafTest {
protected:
    KDKPtr<KOMObjectPen> ShapePen(uint32_t type, uint32_t line = 0xFF000000, uint32_t fill = 0, uint8_t alpha = 255)
    {
        KDKPtr<KOMObjectPen> pen;
        bool made = false;
        if (type == KOM_TYPE_LINE) made = factory->CreateLinePen(2, line, 0, 0, alpha, &pen);
        if (type == KOM_TYPE_RECTANGLE) made = factory->CreateRectanglePen(2, line, 0, fill, alpha, &pen);
        if (type == KOM_TYPE_ELLIPSE) made = factory->CreateEllipsePen(2, line, 0, fill, alpha, &pen);
        EXPECT_TRUE(made);
        return pen;
    }
    KDKPtr<KOMObjectPen> StrokePen(uint32_t style, float width = 3, uint32_t line = 0xFF0000FF, uint8_t alpha = 255)
    {
        KDKPtr<KOMObjectPen> pen;
        EXPECT_TRUE(factory->CreateStrokePen(width, line, alpha, style, 0, &pen));
        return pen;
    }
    static KOSRECT Rect(KOMObject* o)
    {
        KOS_POINTF a{}, b{};
        float r = 0;
        o->GetRect(&a, &b, &r);
        return {a.x, a.y, b.x, b.y};
    }
    static KOSRECT Update(KOMObjectPen* pen)
    {
        KOSRECT r{};
        pen->GetUpdateRect(&r, nullptr);
        return r;
    }
    static void ExpectRect(const KOSRECT& r, float l, float t, float rr, float b)
    {
        EXPECT_FLOAT_EQ(r.left, l);
        EXPECT_FLOAT_EQ(r.top, t);
        EXPECT_FLOAT_EQ(r.right, rr);
        EXPECT_FLOAT_EQ(r.bottom, b);
    }
    static std::vector<uint32_t> Times(KOMObject* o)
    {
        KDKPtr<KOMStrokeObject> stroke;
        o->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke));
        KOSData* data = nullptr;
        if (!stroke.IsValid() || !stroke->GetTimeStamps(&data)) return {};
        auto* t = static_cast<const uint32_t*>(data->GetBuffer());
        return {t, t + data->GetSize() / 4};
    }
};

} // namespace

TEST_F(PensTest, ConstrainedShapePensKeepTheRatio)
{
    struct Case {
        uint32_t type;
        KOS_POINTF to;
        KOSRECT want;
    } cases[] = {{KOM_TYPE_RECTANGLE, {10, 4}, {0, 0, 10, 10}},
                 {KOM_TYPE_RECTANGLE, {-3, 8}, {-8, 0, 0, 8}},
                 {KOM_TYPE_ELLIPSE, {0, -5}, {0, -5, 5, 0}},
                 {KOM_TYPE_LINE, {-30, 12}, {0, 0, -30, 0}}};
    for (const auto& c : cases) {
        auto pen = ShapePen(c.type);
        pen->PenDown(0, 0, 0, 0, 0);
        pen->PenMove(c.to.x * 0.5f, c.to.y * 0.5f, 0, KOM_PEN_FLAG_CONSTRAIN, 0);
        KDKPtr<KOMObject> made;
        ASSERT_TRUE(pen->PenUp(c.to.x, c.to.y, 0, &made, KOM_PEN_FLAG_CONSTRAIN, 0));
        EXPECT_EQ(made->GetType(), c.type);
        const KOSRECT r = Rect(made.Get());
        ExpectRect(r, c.want.left, c.want.top, c.want.right, c.want.bottom);
        EXPECT_FALSE(made->IsAnimating());
        KDKPtr<KOMObject> parent;
        EXPECT_FALSE(made->GetParent(&parent));
    }
}

TEST_F(PensTest, LinesKeepTheirDirectionAndSnapToTheGrid)
{
    auto pen = ShapePen(KOM_TYPE_LINE);
    pen->PenDown(14, 16, 0, KOM_PEN_FLAG_SNAP_TO_GRID, 10);
    KDKPtr<KOMObject> line;
    ASSERT_TRUE(pen->PenUp(-7, 31, 0, &line, KOM_PEN_FLAG_SNAP_TO_GRID, 10));
    ExpectRect(Rect(line.Get()), 10, 20, -10, 30);
    pen->PenMove(1, 1, 0, 0, 0);
    EXPECT_FALSE(pen->PenUp(1, 1, 0, &line, 0, 0)) << "nothing without a pen-down";
    EXPECT_FALSE(line.IsValid());
}

TEST_F(PensTest, UpdateRectangleCoversBeforeAndAfter)
{
    auto pen = ShapePen(KOM_TYPE_RECTANGLE);
    pen->PenDown(0, 0, 0, 0, 0);
    ExpectRect(Update(pen.Get()), -4, -4, 4, 4);
    pen->PenMove(10.2f, 5, 0, 0, 0);
    {
        SCOPED_TRACE("bounds with the border, grown by 4, rounded outwards");
        ExpectRect(Update(pen.Get()), -5, -5, 16, 10);
    }
    KDKPtr<KOSTransform> zoom;
    KDKGeometryFactory->CreateScaling(2, 2, &zoom);
    KOSRECT r{};
    pen->GetUpdateRect(&r, zoom.Get());
    {
        SCOPED_TRACE("the margin and rounding count in window pixels");
        ExpectRect(r, -3, -3, 13.5f, 8);
    }
}

TEST_F(PensTest, InvisibleStylesPreviewInFaintBlack)
{
    auto pen = ShapePen(KOM_TYPE_RECTANGLE, 0, 0, 255);
    pen->PenDown(0, 0, 0, 0, 0);
    pen->PenMove(10, 10, 0, 0, 0);
    PaintRecorder paint;
    pen->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"DrawRectangle"}));
    EXPECT_EQ(paint.calls[0].colour, 0xFF000000u);
    EXPECT_EQ(paint.opacity, 255) << "opacity restored after drawing";
    KDKPtr<KOMObject> made;
    ASSERT_TRUE(pen->PenUp(10, 10, 0, &made, 0, 0));
    EXPECT_EQ(made->GetLineColor(), 0u);
    EXPECT_EQ(made->GetTransparency(), 255);
}

TEST_F(PensTest, StyleSettersFollowTheSupportedMask)
{
    auto line = ShapePen(KOM_TYPE_LINE);
    line->SetFillColor(0xFF00FF00);
    EXPECT_EQ(line->GetFillColor(), 0u);
    EXPECT_EQ(line->GetSupportedProperties(), 0x2Fu);
    KDKPtr<KOMTextObjectPen> text;
    EXPECT_FALSE(line->QueryInterface(&IID_KOMTextObjectPen, reinterpret_cast<void**>(&text)));
    auto ink = StrokePen(0);
    ink->SetLineStyle(3);
    ink->SetFillColor(5);
    EXPECT_EQ(ink->GetLineStyle(), 0u);
    EXPECT_EQ(ink->GetFillColor(), 0u);
    EXPECT_EQ(ink->GetSupportedProperties(), 0x23u);
    KDKPtr<KOMObjectPen> none;
    EXPECT_FALSE(factory->CreateStrokePen(1, 0xFF000000, 255, 2, 0, &none));
}

TEST_F(PensTest, InkPenPointsBecomeAStrokeOnThePage)
{
    auto document = Document();
    auto layer = CurrentLayer(document.Get());
    auto pen = StrokePen(0x00050000, 3, 0xFF0000FF, 200);
    std::vector<KOS_POINTF> sent;
    for (uint32_t i = 0; i < 200; ++i) {
        const float a = static_cast<float>(i) * 0.05f;
        sent.push_back({100 + 50 * std::cos(a), 100 + 50 * std::sin(a)});
    }
    pen->PenDown(sent[0].x, sent[0].y, 1000, 0, 0);
    for (uint32_t i = 1; i < 199; ++i) pen->PenMove(sent[i].x, sent[i].y, 1000 + 5 * i, 0, 0);
    KDKPtr<KOMObject> made;
    ASSERT_TRUE(pen->PenUp(sent[199].x, sent[199].y, 1995, &made, 0, 0));
    KDKPtr<KOMStrokeObject> stroke;
    ASSERT_TRUE(made->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke)));
    EXPECT_EQ(stroke->GetStrokeStyle(), 0x00050000u);
    EXPECT_FLOAT_EQ(stroke->GetLineWidth(), 3);
    EXPECT_EQ(stroke->GetLineColor(), 0xFF0000FFu);
    EXPECT_EQ(stroke->GetTransparency(), 200);
    KOSData* times = reinterpret_cast<KOSData*>(1);
    EXPECT_FALSE(stroke->GetTimeStamps(&times));
    EXPECT_EQ(times, nullptr) << "plain ink carries no time stamps";
    // A curve keeps every point through the thinning at 0.02.
    ASSERT_EQ(stroke->GetPointCount(), 200u);
    ExpectPoints({stroke->GetPoints(), stroke->GetPoints() + 200}, sent);

    ASSERT_TRUE(layer->AddObject(made.Get()));
    const auto added = recorder.Made(KOM_GROUP_CHILDREN, KOM_CODE_CHILD_ADDED);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].child, static_cast<void*>(made.Get()));
    EXPECT_EQ(layer->GetChildCount(), 1u);
}

TEST_F(PensTest, InkPenThinsStraightRunsAndKeepsATap)
{
    auto pen = StrokePen(0);
    pen->PenDown(0, 0, 0, 0, 0);
    for (int i = 1; i < 50; ++i) pen->PenMove(static_cast<float>(i), 0, 0, 0, 0);
    KDKPtr<KOMObject> made;
    ASSERT_TRUE(pen->PenUp(50, 0, 0, &made, 0, 0));
    KDKPtr<KOMStrokeObject> line;
    made->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&line));
    EXPECT_EQ(line->GetPointCount(), 2u);

    pen->PenDown(7, 7, 0, 0, 0);
    ASSERT_TRUE(pen->PenUp(7, 7, 0, &made, 0, 0));
    KDKPtr<KOMStrokeObject> tap;
    made->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&tap));
    ExpectPoints({tap->GetPoints(), tap->GetPoints() + tap->GetPointCount()}, {{7, 7}, {7, 7}});
}

TEST_F(PensTest, InkPenUpdateRectangleRestartsAfterEachRepaint)
{
    auto pen = StrokePen(0, 2);
    pen->PenDown(0, 0, 0, 0, 0);
    ExpectRect(Update(pen.Get()), -5, -5, 5, 5);
    pen->PenMove(100, 0, 0, 0, 0);
    {
        SCOPED_TRACE("the new point, the previous one and the segment");
        ExpectRect(Update(pen.Get()), -5, -5, 105, 5);
    }
    pen->PenMove(100, 50, 0, 0, 0);
    {
        SCOPED_TRACE("only what was added since the last repaint");
        ExpectRect(Update(pen.Get()), 95, -5, 105, 55);
    }
}

TEST_F(PensTest, InkPenBuffersGrowAndPreviewFollowsTheColour)
{
    auto pen = StrokePen(0, 2, 0x80FF0000, 255);
    auto* ink = static_cast<KOMStrokeObjectPenImpl*>(pen.Get());
    pen->PenDown(0, 0, 0, 0, 0);
    for (int i = 1; i < 4097; ++i) pen->PenMove(static_cast<float>(i % 7), static_cast<float>(i), 0, 0, 0);
    EXPECT_EQ(ink->Count(), 4097u);
    EXPECT_EQ(ink->Capacity(), 8192u);
    PaintRecorder paint;
    pen->Draw(&paint, 0);
    ASSERT_EQ(paint.calls.size(), 1u);
    EXPECT_EQ(paint.calls[0].colour, 0xFFFF0000u) << "the pen's transparency replaces the colour's alpha";
    EXPECT_EQ(paint.calls[0].points.size(), 4097u);

    for (auto [color, alpha] : {std::pair<uint32_t, uint8_t>{0, 255}, {0xFF000000, 0}}) {
        auto quiet = StrokePen(0, 2, color, alpha);
        quiet->PenDown(0, 0, 0, 0, 0);
        quiet->PenMove(5, 5, 0, 0, 0);
        paint.calls.clear();
        quiet->Draw(&paint, 0);
        EXPECT_TRUE(paint.calls.empty());
    }
}

TEST_F(PensTest, BrushPenSpreadsEqualTimeStamps)
{
    auto pen = StrokePen(1, 6);
    auto* brush = static_cast<KOMBrushObjectPenImpl*>(pen.Get());
    pen->PenDown(0, 0, 100, 0, 0);
    pen->PenMove(0, 0, 100, 0, 0); // repeated triple: stored once
    pen->PenMove(10, 0, 130, 0, 0);
    pen->PenMove(20, 0, 130, 0, 0);
    pen->PenMove(30, 0, 130, 0, 0);
    pen->PenMove(40, 0, 150, 0, 0); // flushes the run of 130
    EXPECT_EQ(brush->Count(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(brush->Times(), brush->Times() + 4), (std::vector<uint32_t>{100, 110, 120, 130}));
    KDKPtr<KOMObject> made;
    ASSERT_TRUE(pen->PenUp(40, 0, 150, &made, 0, 0));
    EXPECT_EQ(Times(made.Get()), (std::vector<uint32_t>{0, 10, 10, 10, 20}));
    KDKPtr<KOMStrokeObject> stroke;
    made->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke));
    EXPECT_EQ(stroke->GetStrokeStyle(), 1u);
    EXPECT_EQ(stroke->GetPointCount(), 5u);
}

TEST_F(PensTest, BrushPenTapGivesTwoPoints)
{
    auto pen = StrokePen(1, 6);
    pen->PenDown(5, 5, 1000, 0, 0);
    KDKPtr<KOMObject> made;
    ASSERT_TRUE(pen->PenUp(5, 5, 1000, &made, 0, 0));
    KDKPtr<KOMStrokeObject> stroke;
    made->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke));
    ExpectPoints({stroke->GetPoints(), stroke->GetPoints() + stroke->GetPointCount()}, {{5, 5}, {5, 5}});
    EXPECT_EQ(Times(made.Get()), (std::vector<uint32_t>{0, 1}));
}

TEST_F(PensTest, BrushPenPreviewsTheBuildersOutline)
{
    auto pen = StrokePen(1, 8, 0xFF00FF00, 128);
    pen->PenDown(0, 0, 0, 0, 0);
    pen->PenMove(10, 0, 20, 0, 0);
    PaintRecorder paint;
    pen->Draw(&paint, 0);
    EXPECT_TRUE(paint.calls.empty()) << "one point in the builder: no outline yet";
    pen->PenMove(20, 0, 40, 0, 0);
    pen->Draw(&paint, 0);
    ASSERT_EQ(paint.Names(), (std::vector<std::string>{"FillPath"}));
    EXPECT_EQ(paint.calls[0].colour, 0x8000FF00u);
    EXPECT_LT(paint.calls[0].points[0].x, 0.5f);
    EXPECT_GT(paint.calls[0].points[1].x, 9.5f);
}
