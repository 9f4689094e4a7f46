// The shape recognizer over the scripted engine: the objects made from the engine's records,
// the shape document kept between calls, and records that name nothing real.
#include <cmath>
#include <limits>

#include "InkReaderTest.h"

namespace {

KIRScriptedPrimitive Line(float x1, float y1, float x2, float y2)
{
    KIRScriptedPrimitive p;
    p.type = VO_SHAPE_LINE;
    p.line = {x1, y1, x2, y2};
    return p;
}

KIRScriptedSegment Shape(const char* label, std::vector<KIRScriptedPrimitive> primitives)
{
    KIRScriptedSegment s;
    s.candidates.push_back({VO_SHAPE_RECOGNIZED, label, std::move(primitives)});
    return s;
}

KIRScriptedSegment Ink(int32_t stroke, float first, float last)
{
    KIRScriptedSegment s;
    s.candidates.push_back({VO_SHAPE_INK, "", {}});
    s.range = {stroke, first, last};
    return s;
}

class ShapesTest : public InkReaderTest {
protected:
    void SetUp() override
    {
        InkReaderTest::SetUp();
        ASSERT_TRUE(Start());
        script = Script();
        ASSERT_NE(script, nullptr);
        recognizer = Recognizer(1);
        ASSERT_TRUE(recognizer.IsValid());
        first = Stroke({{0, 0}, {10, 10}, {20, 0}, {30, 10}}, 0xFF00FF00, 3);
        second = Stroke({{50, 50}, {60, 70}, {80, 40}}, 0xFFFF0000, 5);
    }
    std::vector<KDKPtr<KOMObject>> Recognize(const std::vector<KOMObject*>& objects, bool* result = nullptr)
    {
        KDKPtr<KOSList> out;
        const bool ok = recognizer->Recognize(List(objects).Get(), &out, 0, 0);
        if (result != nullptr) *result = ok;
        EXPECT_TRUE(out.IsValid()) << "the list is made in every case";
        return Objects(out.Get());
    }

    KIRScriptedState* script = nullptr;
    KDKPtr<KOMInkRecognizer> recognizer;
    KDKPtr<KOMObject> first, second;
};

TEST_F(ShapesTest, ATextObjectAloneComesBackAlone)
{
    KDKPtr<KOMObject> text;
    ASSERT_TRUE(Factory()->CreateText(0, 0, 100, 40, 1, 0, 0, 0, 255, u"", &text));
    bool ok = false;
    const auto out = Recognize({text.Get()}, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Get(), text.Get());
    EXPECT_EQ(script->modelsOff, (std::vector<std::string>{"polyline arrow", "polyline double arrow", "curved arrow",
                                                          "curved double arrow"}))
        << "the four arrow kinds are switched off at set-up";
}

TEST_F(ShapesTest, LinePrimitivesMakePolygonsOpenChainsAndLines)
{
    script->segments = {
        Shape("rectangle", {Line(0, 0, 100, 0), Line(100, 0, 100, 80), Line(100, 80, 0, 80), Line(0, 80, 0, 0)}),
        Shape("polyline", {Line(0, 0, 10, 0), Line(10, 0, 10, 10), Line(10, 10, 20, 10)}),
        Shape("line", {Line(5, 6, 50, 60)}),
    };
    const auto out = Recognize({first.Get(), second.Get()});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]->GetType(), uint32_t{KOM_TYPE_POLYGON});
    EXPECT_EQ(PointsOf(out[0].Get()).size(), 4u);
    EXPECT_EQ(out[1]->GetType(), uint32_t{KOM_TYPE_STROKE});
    EXPECT_EQ(PointsOf(out[1].Get()).size(), 4u);
    EXPECT_EQ(out[2]->GetType(), uint32_t{KOM_TYPE_LINE});
    EXPECT_EQ(out[2]->GetLineCaps(), 0u);
    // Every object in the last stroke's style.
    for (const auto& o : out) {
        EXPECT_EQ(o->GetLineColor(), 0xFFFF0000u);
        EXPECT_EQ(o->GetLineWidth(), 5.0f);
    }
}

TEST_F(ShapesTest, DecorationsBecomeLineCaps)
{
    auto decorated = [](int32_t start, int32_t end) {
        KIRScriptedPrimitive p;
        p.type = VO_SHAPE_DECORATED_LINE;
        p.decorated = {0, 0, 100, 0, start, end};
        return Shape("arrow", {p});
    };
    script->segments = {decorated(0, 1), decorated(1, 1), decorated(1, 0), decorated(0, 0)};
    const auto out = Recognize({first.Get()});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0]->GetLineCaps(), 2u);
    EXPECT_EQ(out[1]->GetLineCaps(), 3u);
    EXPECT_EQ(out[2]->GetLineCaps(), 1u);
    EXPECT_EQ(out[3]->GetLineCaps(), 0u);
}

TEST_F(ShapesTest, ArcsBecomeEllipsesForCirclesAndStrokesOtherwise)
{
    KIRScriptedPrimitive arc;
    arc.type = VO_SHAPE_ELLIPTIC_ARC;
    arc.arc = {200, 150, 40, 60, 0, 0.5f, 2.0f, 0};
    script->segments = {Shape("circle", {arc}), Shape("arc", {arc})};
    const auto out = Recognize({first.Get()});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->GetType(), uint32_t{KOM_TYPE_ELLIPSE});
    KOSRECT r{};
    out[0]->GetBoundingRect(&r);
    EXPECT_NEAR((r.left + r.right) / 2, 200, 0.01);
    EXPECT_NEAR((r.top + r.bottom) / 2, 150, 0.01);
    EXPECT_EQ(out[1]->GetType(), uint32_t{KOM_TYPE_STROKE});
    const auto points = PointsOf(out[1].Get());
    ASSERT_EQ(points.size(), 360u);
    EXPECT_NEAR(points[0].x, 200 + 60 * std::cos(0.5f), 1e-3);
    EXPECT_NEAR(points[0].y, 150 + 40 * std::sin(0.5f), 1e-3);
}

TEST_F(ShapesTest, TheDocumentGrowsWithAddedStrokesAndResetsOtherwise)
{
    script->segments = {Ink(0, 0, 3)};
    Recognize({first.Get()});
    ASSERT_EQ(script->document.size(), 1u);
    Recognize({first.Get(), second.Get()});
    EXPECT_EQ(script->document.size(), 2u) << "only the new stroke was added";
    EXPECT_EQ(script->resets, 0);
    Recognize({second.Get(), first.Get()});
    EXPECT_EQ(script->resets, 1) << "another order starts again";
    EXPECT_EQ(script->document.size(), 2u);
    KDKPtr<KOMObject> text;
    Factory()->CreateText(0, 0, 10, 10, 1, 0, 0, 0, 255, u"", &text);
    bool ok = false;
    const auto out = Recognize({text.Get()}, &ok);
    EXPECT_EQ(script->resets, 2) << "no stroke empties the document";
    EXPECT_TRUE(script->document.empty());
    ASSERT_EQ(out.size(), 1u) << "only what was passed through";
    EXPECT_TRUE(ok);
    EXPECT_FALSE(Recognize({}, &ok).size());
    EXPECT_FALSE(ok);
}

TEST_F(ShapesTest, InkRangesCutTheStrokesTheyName)
{
    script->segments = {Ink(0, 1.9f, 3), Ink(1, 0, 2)};
    const auto out = Recognize({first.Get(), second.Get()});
    ASSERT_EQ(out.size(), 2u);
    const auto part = PointsOf(out[0].Get());
    ASSERT_EQ(part.size(), 3u) << "the ends are cut to whole points";
    EXPECT_EQ(part[0].x, 10);
    EXPECT_EQ(out[0]->GetLineColor(), 0xFF00FF00u) << "a cut stroke keeps its own style";
    EXPECT_EQ(PointsOf(out[1].Get()).size(), 3u);
}

TEST_F(ShapesTest, RangesThatNameNoPointsMakeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const KIRScriptedSegment bad[] = {Ink(-1, 0, 1), Ink(2, 0, 1),   Ink(0, nan, 2),   Ink(0, 0, nan),
                                      Ink(0, 0, 1e30f), Ink(0, -1, 2), Ink(0, 0, 4),     Ink(0, 2, 1),
                                      Ink(0, 0, inf),   Ink(0, -inf, 1), Ink(0, 3e9f, 3e9f)};
    for (const KIRScriptedSegment& segment : bad) {
        script->segments = {segment};
        SCOPED_TRACE(testing::Message() << segment.range.stroke << " " << segment.range.first << " " << segment.range.last);
        EXPECT_TRUE(Recognize({first.Get(), second.Get()}).empty());
    }
}

TEST_F(ShapesTest, PerPointDataComesAlongOnlyWhenItCoversEveryPoint)
{
    const KOS_POINTF points[] = {{0, 0}, {5, 5}, {10, 0}, {15, 5}};
    for (uint32_t bytes : {16u, 12u, 2u}) {
        SCOPED_TRACE(bytes);
        const uint32_t stamps[4] = {7, 8, 9, 10};
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKObjectFactory->CreateData(stamps, bytes, false, &data));
        KDKPtr<KOMObject> source;
        if (!Factory()->CreateStroke(points, 4, 1, 0xFF000000, 255, 0, data.Get(), &source)) {
            // The factory refuses data shorter than the points itself.
            continue;
        }
        KDKPtr<KOMObject> part;
        ASSERT_TRUE(KOMShapeRecognizerImpl::MakeSubStroke(1, 3, source.Get(), &part));
        KDKPtr<KOMStrokeObject> stroke;
        ASSERT_TRUE(part->QueryInterface(&IID_KOMStrokeObject, reinterpret_cast<void**>(&stroke)));
        KOSData* copied = nullptr;
        if (bytes >= 16) {
            ASSERT_TRUE(stroke->GetTimeStamps(&copied));
            ASSERT_EQ(copied->GetSize(), 12u);
            EXPECT_EQ(static_cast<const uint32_t*>(copied->GetBuffer())[0], 8u);
        } else {
            EXPECT_FALSE(stroke->GetTimeStamps(&copied) && copied != nullptr && copied->GetSize() > 0);
        }
    }
    KDKPtr<KOMObject> none;
    KDKPtr<KOMObject> source = Stroke({{0, 0}, {1, 1}});
    EXPECT_FALSE(KOMShapeRecognizerImpl::MakeSubStroke(0, 2, source.Get(), &none));
    EXPECT_FALSE(KOMShapeRecognizerImpl::MakeSubStroke(1, 0, source.Get(), &none));
    EXPECT_FALSE(none.IsValid());
}

} // namespace
