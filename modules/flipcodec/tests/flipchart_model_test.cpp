// The flipchart object model and its accessors: typed getters and their search order, inks,
// transforms, placements, actions, images, connectors and text.
#include <gtest/gtest.h>

#include <cmath>

#include "FlipchartWriter.h"
#include "KPSObjectRegistry.h"
#include "KPSObjectStream.h"

using namespace flipchart;

namespace {

class FlipchartModel : public ::testing::Test {
protected:
    // Reads top-level object records into the registry and answers the first.
    template <typename T = KPSPrometheanObject> T* Make(std::initializer_list<QByteArray> objects)
    {
        QByteArray bytes = ObjectStream(objects);
        QDataStream in(bytes);
        in.setByteOrder(QDataStream::LittleEndian);
        const size_t before = registry.Objects().size();
        KPSReadObjectStream(in, registry);
        return dynamic_cast<T*>(registry.Objects()[before].get());
    }
    KPSObjectRegistry registry;
};

bool Near(const QPointF& a, const QPointF& b) { return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9; }

} // namespace

TEST_F(FlipchartModel, AnAnnotationWithoutInkOrTransformAnswersItsDefaults)
{
    auto* a = Make<KPSAnnotation>({Object(3, 1, {})});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetPenWidth(), 1.0);
    uint32_t line = 0, fill = 0;
    a->GetLineColor(line);
    a->GetFillColor(fill);
    EXPECT_EQ(line, kKPSOpaqueBlack);
    EXPECT_EQ(fill, kKPSOpaqueBlack);
    int32_t flag = 5, style = 5;
    EXPECT_FALSE(a->GetFillFlag(flag));
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(a->GetLineStyle(style));
    EXPECT_EQ(style, 5);
    EXPECT_FALSE(a->InkTypeIsTwo());
    EXPECT_EQ(a->GetRotation(), 0.0f);
    EXPECT_TRUE(a->PropertiesToString().isEmpty());
    EXPECT_FALSE(a->GetBoolProperty(6));
    int32_t i = 9;
    EXPECT_FALSE(a->GetIntProperty(4, i));
    EXPECT_EQ(i, 0);
    double d = 9;
    EXPECT_FALSE(a->GetDoubleProperty(4, d));
    EXPECT_EQ(d, 9);
}

TEST_F(FlipchartModel, GettersSearchTheObjectBeforeItsChildren)
{
    auto* a = Make<KPSAnnotation>({Object(
        3, 1,
        IntProperty(8, 1) + UIntProperty(45, 1) + UIntProperty(45, 2) + BoolProperty(18, true) +
            BoolProperty(18, false) +
            Nested(20, 2, IntProperty(8, 2) + UIntProperty(3, 4) + ColorProperty(7, 255, 0, 0, 255) +
                              ColorProperty(7, 0, 0, 255, 255) + IntProperty(4, 3) + IntProperty(2, 2) + IntProperty(8, 1)) +
            Nested(15, 3, DoubleProperty(3, 45)))});
    ASSERT_NE(a, nullptr);
    int32_t order = 0;
    EXPECT_TRUE(a->GetIntProperty(8, order));
    EXPECT_EQ(order, 1) << "the annotation's own value beats its ink's";
    EXPECT_EQ(a->GetUIntProperty(45), 2u) << "unsigned: the last match";
    EXPECT_TRUE(a->GetBoolProperty(18)) << "bool: the first match";
    EXPECT_EQ(a->GetPenWidth(), 4.0);
    uint32_t line = 0;
    a->GetLineColor(line);
    EXPECT_EQ(line, 0xFF0000FFu) << "an ink's colour: the last match";
    int32_t style = -1;
    EXPECT_TRUE(a->GetLineStyle(style));
    EXPECT_EQ(style, 2);
    EXPECT_TRUE(a->InkTypeIsTwo());
    EXPECT_FLOAT_EQ(a->GetRotation(), 45.0f);
}

TEST_F(FlipchartModel, TransformsApplyMirrorScaleRotationAndOffset)
{
    struct Case {
        const char* what;
        QByteArray body;
        double angle;
        QList<QPointF> expected;
    };
    const QList<QPointF> points{{0, 0}, {2, 0}, {2, 4}};
    const Case cases[] = {
        {"scale and offset", PointProperty(4, 2, 0.5) + PointProperty(2, 10, 20), 0, {{10, 20}, {14, 20}, {14, 22}}},
        {"mirrored both ways about the centre (1, 2)", BoolProperty(5, true) + BoolProperty(6, true) +
                                                           PointProperty(4, 1, 1),
         0, {{2, 4}, {0, 4}, {0, 0}}},
        {"rotation of 90 degrees", PointProperty(4, 1, 1), 90, {{0, 0}, {0, 2}, {-4, 2}}},
        {"no scale keeps the size", PointProperty(2, 1, 1), 0, {{1, 1}, {3, 1}, {3, 5}}},
    };
    int32_t id = 50;
    for (const Case& c : cases) {
        auto* t = Make<KPSTransform>({Object(15, ++id, c.body)});
        ASSERT_NE(t, nullptr);
        QList<QPointF> p = points;
        t->ApplyToPoints(p, c.angle);
        ASSERT_EQ(p.size(), c.expected.size()) << c.what;
        for (int i = 0; i < p.size(); ++i)
            EXPECT_TRUE(Near(p[i], c.expected[i])) << c.what << ": " << p[i].x() << "," << p[i].y();
    }
    KPSRect bounds;
    KPSTransform::GetBounds({}, bounds);
    EXPECT_TRUE(std::isinf(bounds.left) && std::isinf(bounds.top));
    EXPECT_EQ(bounds.right, 0.0f);
    EXPECT_EQ(bounds.bottom, 0.0f);
    KPSTransform::GetBounds({{-5, -3}, {-1, -7}}, bounds);
    EXPECT_EQ(bounds.right, -1.0f);
    EXPECT_EQ(bounds.bottom, -3.0f);
}

TEST_F(FlipchartModel, ActionsImagesPagesAndBackgrounds)
{
    struct Link {
        int32_t stored;
        const char* target;
    };
    int32_t id = 100;
    for (const Link& l : {Link{90, "page://prev"}, Link{91, "page://next"}, Link{260, "page://first"},
                          Link{261, "page://last"}, Link{262, ""}}) {
        auto* action = Make<KPSAction>({Object(23, ++id, IntProperty(4, l.stored))});
        EXPECT_EQ(action->GetLinkTarget(), l.target) << l.stored;
    }
    EXPECT_EQ(Make<KPSAction>({Object(23, ++id, {})})->GetPageCommand(), -1);
    struct Mode {
        QByteArray body;
        int32_t mode;
    };
    for (const Mode& m : {Mode{IntProperty(42, 0), 0x20000}, Mode{IntProperty(42, 3), 34}, Mode{IntProperty(42, 4), 17},
                          Mode{IntProperty(42, 7), 0x10000}, Mode{{}, 0x10000}})
        EXPECT_EQ(Make<KPSImageAnnotation>({Object(9, ++id, m.body)})->GetBackgroundImageMode(), m.mode);
    auto* page = Make<KPSPage>({Object(2, ++id, SizeFProperty(6, 1024, 768))});
    EXPECT_EQ(page->GetWidth(), 1024.0f);
    EXPECT_EQ(page->GetHeight(), 768.0f);
    EXPECT_EQ(Make<KPSBackground>({Object(29, ++id, {})})->GetBackgroundColor(), kKPSOpaqueWhite);
    auto* image = Make<KPSImageAnnotation>({Object(9, ++id, PositionProperty(1, 10, 20, 30, 40) +
                                                                 ColorProperty(40, 1, 2, 3, 4) +
                                                                 Nested(15, 0, PointProperty(2, 100, 0)))});
    KPSRect position;
    image->GetPositionRect(position);
    EXPECT_EQ(position.left, 20.0f);
    EXPECT_EQ(position.bottom, 50.0f);
    uint32_t argb = 0;
    EXPECT_TRUE(image->GetColor40Argb(argb));
    EXPECT_EQ(argb, 0x04010203u);
    KPSRect placed;
    image->GetPlacement({0, 0, 10, 10}, placed);
    EXPECT_EQ(placed.left, 100.0f) << "moved by the transform's offset";
    EXPECT_EQ(placed.right, 110.0f);
}

TEST_F(FlipchartModel, ConnectorsAndTextReachTheirResources)
{
    auto shapeWith = [&](int32_t id, std::initializer_list<std::pair<double, double>> points) {
        return Make({Object(40, id, Property(1, 127).I16(2).I32(1).I32(10).Bytes(PointBytes(points)).Take())});
    };
    struct Case {
        std::initializer_list<std::pair<double, double>> points;
        bool closed;
    };
    int32_t id = 200;
    for (const Case& c : {Case{{{0, 0}, {5, 5}, {0.05, 0}}, true}, Case{{{0, 0}, {5, 5}, {0.1, 0}}, false},
                          Case{{}, true}}) {
        auto* connector = Make<KPSConnector>({Object(7, ++id, {})});
        connector->AddResource(shapeWith(++id, c.points));
        EXPECT_EQ(connector->IsClosedPath(), c.closed);
    }
    auto* text = Make<KPSTextAnnotation>({Object(11, ++id, {})});
    text->AddResource(Make({Object(40, ++id, StringProperty(5, "<!DOCTYPE HTML PUBLIC first") +
                                                  StringProperty(5, "plain") +
                                                  StringProperty(5, "<!DOCTYPE HTML PUBLIC last") +
                                                  Nested(31, 0, {}))}));
    QString html = "unchanged";
    text->GetHtmlText(html);
    EXPECT_EQ(html, "<!DOCTYPE HTML PUBLIC last");
    std::vector<KPSPrometheanObject*> runs;
    text->GetTextRuns(runs);
    EXPECT_EQ(runs.size(), 1u);
    auto* annotation = Make<KPSAnnotation>({Object(3, ++id, {})});
    annotation->AddResource(Make({Object(40, ++id, PointsProperty(1, {{1, 2}, {3, 4}}))}));
    QList<QPointF> points;
    annotation->GetPoints(points);
    EXPECT_EQ(points, (QList<QPointF>{{3, 4}, {1, 2}}));
}
