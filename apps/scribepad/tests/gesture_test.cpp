// The editing gestures: lines and Ls against the length, ratio and angle bounds, and the
// simplification of a closed loop.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "KSAGesture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A polyline from `start` through legs of (angle in degrees, length), 1 px apart.
std::vector<KOS_POINTF> Legs(KOS_POINTF start, std::initializer_list<std::pair<double, double>> legs)
{
    std::vector<KOS_POINTF> points{start};
    for (const auto& [angle, length] : legs) {
        const KOS_POINTF from = points.back();
        const int steps = std::max(1, static_cast<int>(length));
        for (int i = 1; i <= steps; ++i) {
            const double d = length * i / steps;
            points.push_back({static_cast<float>(from.x + d * std::cos(angle * kPi / 180)),
                              static_cast<float>(from.y + d * std::sin(angle * kPi / 180))});
        }
    }
    return points;
}

TEST(GestureTest, LinesAndLsAgainstTheirBounds)
{
    const struct {
        const char* name;
        std::vector<KOS_POINTF> points;
        std::optional<char16_t> gesture;
    } cases[] = {
        {"right to left 16", Legs({100, 100}, {{180, 16}}), u'\b'},
        {"right to left 15", Legs({100, 100}, {{180, 15}}), std::nullopt},
        {"left to right", Legs({100, 100}, {{0, 40}}), std::nullopt},
        // The 30 degree bounds (float points land a hair either side of them).
        {"backspace at +29.9", Legs({100, 100}, {{209.9, 40}}), u'\b'},
        {"backspace at -29.9", Legs({100, 100}, {{150.1, 40}}), u'\b'},
        {"backspace at +30.2", Legs({100, 100}, {{210.2, 40}}), std::nullopt},
        {"backspace at -30.2", Legs({100, 100}, {{149.8, 40}}), std::nullopt},
        // A corner within 10 px of the chord is simplified away: a 16 px leg after one of 7.6
        // leaves a line at 25 degrees.
        {"down 7.6 then right 16", Legs({100, 100}, {{90, 16 / 2.1}, {0, 16}}), std::nullopt},
        {"down 12 then right 25.5", Legs({100, 100}, {{90, 12}, {0, 25.5}}), u' '},
        {"down then right", Legs({100, 100}, {{90, 20}, {0, 42}}), u' '},
        {"down then left", Legs({100, 100}, {{90, 20}, {180, 42}}), u'\n'},
        {"up then right", Legs({100, 100}, {{270, 20}, {0, 42}}), u'\t'},
        {"ratio exactly 2", Legs({100, 100}, {{90, 20}, {0, 40}}), std::nullopt},
        {"up then left", Legs({100, 100}, {{270, 20}, {180, 42}}), std::nullopt},
        {"down at 120 then right", Legs({100, 100}, {{120, 20}, {0, 42}}), u' '},
        {"down at 60.1 then right at 330.1", Legs({100, 100}, {{60.1, 30}, {330.1, 62}}), u' '},
        {"down at 59.8 then right", Legs({100, 100}, {{59.8, 30}, {0, 62}}), std::nullopt},
        {"four points", Legs({100, 100}, {{90, 20}, {0, 42}, {270, 42}}), std::nullopt},
        {"one point", {{5, 5}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KSARecognizeGesture(c.points), c.gesture) << c.name;
}

// A loop whose ends meet: every distance is taken to the start point, none is NaN.
TEST(GestureTest, AClosedLoopSimplifiesToItsFarPoints)
{
    std::vector<KOS_POINTF> loop;
    for (int i = 0; i <= 36; ++i)
        loop.push_back({static_cast<float>(100 + 30 * std::cos(i * kPi / 18 - kPi)) + 30,
                        static_cast<float>(100 + 30 * std::sin(i * kPi / 18 - kPi))});
    loop.back() = loop.front();
    const std::vector<KOS_POINTF> kept = KSASimplifyStroke(loop, 10);
    ASSERT_GE(kept.size(), 3u);
    for (const KOS_POINTF& p : kept) EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
    // The point opposite the start, 60 px away, is kept.
    bool opposite = false;
    for (const KOS_POINTF& p : kept) opposite = opposite || (std::abs(p.x - 160.0f) < 0.01f && std::abs(p.y - 100.0f) < 0.01f);
    EXPECT_TRUE(opposite);
    EXPECT_EQ(KSARecognizeGesture(loop), std::nullopt);
}

} // namespace
