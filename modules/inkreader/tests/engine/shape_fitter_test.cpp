// The engine's shape fitter over hand-made point lists.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "InkDrawing.h"
#include "KIRShapeFitter.h"

using inktest::P;
using kir::ShapeKind;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

kir::Stroke K(const inktest::Stroke& s)
{
    kir::Stroke out;
    for (const P& p : s) out.push_back({p.x, p.y});
    return out;
}

struct Case {
    const char* name;
    inktest::Stroke stroke;
    ShapeKind kind;
    const char* label;
    size_t points; // Lines and DecoratedLine: the vertex count
    bool closed;
};

std::vector<Case> Cases()
{
    inktest::Jitter j2(2.0f), j1(1.0f), j15(1.5f);
    inktest::Stroke lineV = inktest::Chain({{50, 200}, {350, 200}, {320, 180}, {350, 200}, {320, 220}}, false, 20);
    inktest::Stroke doubleV = inktest::Chain({{80, 180}, {50, 200}, {80, 220}, {50, 200}, {350, 200}, {320, 180},
                                              {350, 200}, {320, 220}},
                                             false, 20);
    return {
        {"straight", inktest::Chain({{10, 10}, {210, 60}}, false, 60, &j1), ShapeKind::Lines, "line", 2, false},
        {"square with jitter", inktest::Chain({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, true, 40, &j2),
         ShapeKind::Lines, "rectangle", 4, true},
        {"triangle", inktest::Chain({{100, 300}, {200, 100}, {300, 300}}, true, 40), ShapeKind::Lines, "triangle", 3, true},
        {"pentagon", inktest::Chain({{200, 100}, {295, 169}, {259, 281}, {141, 281}, {105, 169}}, true, 30),
         ShapeKind::Lines, "polygon", 5, true},
        {"open corner", inktest::Chain({{100, 100}, {100, 300}, {250, 300}}, false, 40), ShapeKind::Lines, "polyline", 3, false},
        {"line with a V at its end", lineV, ShapeKind::DecoratedLine, "arrow", 2, false},
        {"line with a V at both ends", doubleV, ShapeKind::DecoratedLine, "double arrow", 2, false},
        {"scribble", inktest::Scribble({100, 100}, 120), ShapeKind::Ink, "", 0, false},
    };
}

TEST(ShapeFitterTest, HandMadeStrokesTakeTheirShapes)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const kir::ShapeResult r = kir::FitShape(K(c.stroke));
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind));
        EXPECT_EQ(r.label, c.label);
        if (c.kind == ShapeKind::Lines || c.kind == ShapeKind::DecoratedLine) {
            EXPECT_EQ(r.points.size(), c.points);
            EXPECT_EQ(r.closed, c.closed);
        }
        if (c.kind == ShapeKind::Ink) {
            EXPECT_EQ(r.first, 0u);
            EXPECT_EQ(r.last, c.stroke.size() - 1) << "the whole stroke stays ink";
        }
    }
}

TEST(ShapeFitterTest, CornersAndArrowEndsLieWhereTheyWereDrawn)
{
    inktest::Jitter j2(2.0f);
    const kir::ShapeResult square = kir::FitShape(K(inktest::Chain({{100, 100}, {300, 100}, {300, 300}, {100, 300}}, true, 40, &j2)));
    ASSERT_EQ(square.points.size(), 4u);
    for (const auto& corner : square.points) {
        const float dx = std::min(std::fabs(corner.x - 100), std::fabs(corner.x - 300));
        const float dy = std::min(std::fabs(corner.y - 100), std::fabs(corner.y - 300));
        EXPECT_LE(dx, 5) << corner.x;
        EXPECT_LE(dy, 5) << corner.y;
    }
    const kir::ShapeResult arrow = kir::FitShape(K(inktest::Chain({{50, 200}, {350, 200}, {320, 180}, {350, 200}, {320, 220}}, false, 20)));
    ASSERT_EQ(arrow.points.size(), 2u);
    EXPECT_NEAR(arrow.points[0].x, 50, 1);
    EXPECT_NEAR(arrow.points[1].x, 350, 1);
    EXPECT_EQ(arrow.startDecoration, 0);
    EXPECT_EQ(arrow.endDecoration, 1);
}

TEST(ShapeFitterTest, RoundStrokesBecomeEllipsesOrArcs)
{
    inktest::Jitter j15(1.5f);
    const kir::ShapeResult circle = kir::FitShape(K(inktest::Arc({300, 200}, 100, 100, 0, 2 * kPi, 150, 0, &j15)));
    ASSERT_EQ(static_cast<int>(circle.kind), static_cast<int>(ShapeKind::Ellipse));
    EXPECT_EQ(circle.label, "circle");
    EXPECT_NEAR(circle.cx, 300, 3);
    EXPECT_NEAR(circle.cy, 200, 3);
    EXPECT_NEAR(circle.rx, 100, 3);
    EXPECT_NEAR(circle.ry, 100, 3);
    EXPECT_EQ(circle.rx, circle.ry);
    EXPECT_EQ(circle.orientation, 0) << "a circle stands upright";

    const kir::ShapeResult ellipse = kir::FitShape(K(inktest::Arc({250, 250}, 150, 60, 0.3f, 0.3f + 2 * kPi, 150, kPi / 6)));
    ASSERT_EQ(static_cast<int>(ellipse.kind), static_cast<int>(ShapeKind::Ellipse));
    EXPECT_EQ(ellipse.label, "ellipse");
    const bool alongX = ellipse.rx > ellipse.ry;
    EXPECT_NEAR(alongX ? ellipse.rx : ellipse.ry, 150, 2);
    EXPECT_NEAR(alongX ? ellipse.ry : ellipse.rx, 60, 2);
    // The long axis lies at 30 degrees (either way along it).
    const float longAxis = alongX ? ellipse.orientation : ellipse.orientation + kPi / 2;
    EXPECT_NEAR(std::fabs(std::sin(longAxis - kPi / 6)), 0, 0.02);

    const kir::ShapeResult half = kir::FitShape(K(inktest::Arc({200, 200}, 100, 100, kPi, 2 * kPi, 80)));
    ASSERT_EQ(static_cast<int>(half.kind), static_cast<int>(ShapeKind::Arc));
    EXPECT_EQ(half.label, "arc");
    EXPECT_NEAR(std::fabs(half.endAngle - half.startAngle), kPi, 0.05);
    // The start angle puts the start on the first point drawn.
    const float sx = half.cx + half.rx * std::cos(half.startAngle) * std::cos(half.orientation) -
                     half.ry * std::sin(half.startAngle) * std::sin(half.orientation);
    const float sy = half.cy + half.rx * std::cos(half.startAngle) * std::sin(half.orientation) +
                     half.ry * std::sin(half.startAngle) * std::cos(half.orientation);
    EXPECT_NEAR(sx, 100, 1);
    EXPECT_NEAR(sy, 200, 1);
}

TEST(ShapeFitterTest, AVDrawnAsTheNextStrokeIsTheLinesArrowHead)
{
    const std::vector<kir::Stroke> strokes = {K(inktest::Chain({{50, 200}, {350, 200}}, false, 40)),
                                              K(inktest::Chain({{320, 180}, {350, 200}, {320, 220}}, false, 10)),
                                              K(inktest::Chain({{50, 300}, {350, 300}}, false, 40)),
                                              K(inktest::Chain({{80, 280}, {50, 300}, {80, 320}}, false, 10))};
    const auto r = kir::FitShapes(strokes);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(static_cast<int>(r[0].kind), static_cast<int>(ShapeKind::DecoratedLine));
    EXPECT_EQ(r[0].endDecoration, 1);
    EXPECT_EQ(r[0].startDecoration, 0);
    EXPECT_EQ(static_cast<int>(r[1].kind), static_cast<int>(ShapeKind::None)) << "the head makes nothing of its own";
    EXPECT_EQ(r[2].startDecoration, 1);
    EXPECT_EQ(r[2].endDecoration, 0);
    EXPECT_EQ(static_cast<int>(r[3].kind), static_cast<int>(ShapeKind::None));
    // Without the line before it, a V is an open chain.
    EXPECT_EQ(kir::FitShapes({strokes[1]})[0].label, "polyline");
}

TEST(ShapeFitterTest, SwitchedOffLabelsStayInk)
{
    const kir::ShapeResult r = kir::FitShape(K(inktest::Arc({300, 200}, 100, 100, 0, 2 * kPi, 150)), {"circle"});
    EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(ShapeKind::Ink));
    EXPECT_EQ(r.last, 149u);
    const auto arrows = kir::FitShapes({K(inktest::Chain({{50, 200}, {350, 200}}, false, 40)),
                                        K(inktest::Chain({{320, 180}, {350, 200}, {320, 220}}, false, 10))},
                                       {"arrow"});
    EXPECT_EQ(arrows[0].label, "line");
    EXPECT_EQ(arrows[1].label, "polyline");
}

TEST(ShapeFitterTest, DegenerateAndHostileStrokesStayInk)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Bad {
        const char* name;
        kir::Stroke stroke;
    };
    const Bad bad[] = {{"empty", {}},
                       {"one point", {{5, 5}}},
                       {"one place", {{5, 5}, {5, 5}, {5, 5}}},
                       {"not a number", {{0, 0}, {nan, 10}, {100, 100}}},
                       {"infinite", {{0, 0}, {inf, 10}, {100, 100}}}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const kir::ShapeResult r = kir::FitShape(b.stroke);
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(ShapeKind::Ink));
        EXPECT_EQ(r.first, 0u);
        EXPECT_EQ(r.last, b.stroke.empty() ? 0u : b.stroke.size() - 1);
    }
}

// Points far apart in the float range: whatever is made lies within floats.
TEST(ShapeFitterTest, FarFlungPointsMakeNothingBeyondFloats)
{
    const kir::Stroke stroke = {{-9.20430784e+27f, 2.4367179e-41f}, {6.17477404e-39f, -8.18520226e-34f},
                                {-8.21730061e-34f, -131092.0f},      {9.24856986e-44f, 4.88806071e+33f},
                                {-8.21328831e-34f, -8.21730061e-34f}, {-5.82347595e+27f, -3.4018852e+38f},
                                {-1.62243996e+35f, -1.62243996e+35f}, {-1.62243996e+35f, -1.62243996e+35f},
                                {-1.62243996e+35f, -9.16955064e+27f}, {4.38383881e-28f, -9.17605983e+27f}};
    const kir::ShapeResult r = kir::FitShape(stroke);
    for (float v : {r.cx, r.cy, r.rx, r.ry, r.startAngle, r.endAngle}) EXPECT_TRUE(std::isfinite(v)) << r.label;
    for (const auto& p : r.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << r.label;
}

TEST(ShapeFitterTest, AHundredThousandPointStrokeIsResampled)
{
    inktest::Jitter j(0.5f);
    inktest::Stroke line = inktest::Chain({{0, 0}, {1000, 400}}, false, 100000, &j);
    ASSERT_EQ(line.size(), 100001u);
    const kir::ShapeResult r = kir::FitShape(K(line));
    EXPECT_EQ(r.label, "line");
    inktest::Stroke circle = inktest::Arc({500, 500}, 300, 300, 0, 2 * kPi, 100000);
    EXPECT_EQ(kir::FitShape(K(circle)).label, "circle");
}

} // namespace
