// The calibration model: fitting nine point pairs, mapping pen points, the LU helpers and the
// stability test of calibration samples.
#include <gtest/gtest.h>

#include <cmath>

#include "KISManagerHost.h"
#include "KISMatrix.h"

namespace {

// A 3 x 3 grid in target order, with its three x and three y values.
KISPointSet GridPoints(float x0, float x1, float x2, float y0, float y1, float y2)
{
    return {{{x0, y0}, {x1, y0}, {x2, y0}, {x2, y1}, {x2, y2}, {x1, y2}, {x0, y2}, {x0, y1}, {x1, y1}}};
}

} // namespace

TEST(CalibrationSolver, AnIdentityGridGivesTheIdentityRows)
{
    const KISPointSet grid = GridPoints(32, 512, 992, 32, 384, 736);
    KISCoefficients c{};
    ASSERT_TRUE(KISManagerHost::SolveCalibration(grid, grid, c));
    for (size_t k = 0; k < 9; ++k) {
        EXPECT_NEAR(c[k], k == 0 ? 1.0 : 0.0, 1e-9) << "row 1, column " << k;
        EXPECT_NEAR(c[9 + k], k == 2 ? 1.0 : 0.0, 1e-9) << "row 2, column " << k;
    }
}

TEST(CalibrationSolver, ACurvedGridMapsEachDevicePointBackOntoItsDisplayPoint)
{
    const KISPointSet display = GridPoints(32, 512, 992, 32, 384, 736);
    // A board seen at an angle and slightly bent: every device point moved differently.
    KISPointSet device{};
    for (size_t i = 0; i < 9; ++i) {
        const float x = display[i].x / 10.0f;
        const float y = display[i].y / 10.0f;
        device[i] = {x + 0.002f * x * y + 3.0f, y * 0.9f + 0.0005f * x * x - 2.0f};
    }
    KISCoefficients c{};
    ASSERT_TRUE(KISManagerHost::SolveCalibration(display, device, c));
    for (size_t i = 0; i < 9; ++i) {
        KOS_POINTF p = device[i];
        EXPECT_TRUE(KISManagerHost::MapCalibratedPoint(p, c));
        EXPECT_NEAR(p.x, display[i].x, 1e-3) << "point " << i;
        EXPECT_NEAR(p.y, display[i].y, 1e-3) << "point " << i;
    }
}

TEST(CalibrationSolver, CoincidentDevicePointsFailAndLeaveTheOutputAsItWas)
{
    const KISPointSet display = GridPoints(32, 512, 992, 32, 384, 736);
    KISCoefficients c;
    c.fill(7.0);
    EXPECT_FALSE(KISManagerHost::SolveCalibration(display, KISPointSet{}, c));
    for (double v : c) EXPECT_EQ(v, 7.0);
    // Points on one line leave the y terms without a pivot.
    const KISPointSet line = GridPoints(0, 10, 20, 5, 5, 5);
    EXPECT_FALSE(KISManagerHost::SolveCalibration(display, line, c));
    for (double v : c) EXPECT_EQ(v, 7.0);
}

TEST(CalibrationSolver, PivotSearchKeepsTheUpperRowAmongEqualMagnitudes)
{
    struct Case {
        double a21;
        size_t pivot;
    };
    for (const Case& c : {Case{-1.0, 1}, Case{1.0, 1}, Case{-1.5, 2}}) {
        KISMatrix a(2, 2);
        a(1, 1) = 1.0, a(1, 2) = 2.0, a(2, 1) = c.a21, a(2, 2) = 3.0;
        std::vector<size_t> pivots;
        ASSERT_EQ(KISMatrix::LUFactor(a, pivots), 0);
        EXPECT_EQ(pivots[0], c.pivot) << "a21 " << c.a21;
        // Solving gives back x for b = A x whatever the row exchanges were.
        KISMatrix original(2, 2);
        original(1, 1) = 1.0, original(1, 2) = 2.0, original(2, 1) = c.a21, original(2, 2) = 3.0;
        KISVector x(2);
        x(1) = 0.5, x(2) = -2.0;
        KISVector b = original.Multiply(x);
        EXPECT_EQ(KISMatrix::LUSolve(a, pivots, b), 0);
        EXPECT_NEAR(b(1), 0.5, 1e-12);
        EXPECT_NEAR(b(2), -2.0, 1e-12);
    }
    KISMatrix zero(2, 2);
    std::vector<size_t> pivots;
    EXPECT_EQ(KISMatrix::LUFactor(zero, pivots), 1);
    KISMatrix empty;
    EXPECT_EQ(KISMatrix::LUFactor(empty, pivots), 0);
}

TEST(CalibrationSolver, SampleStability)
{
    const KOS_POINTF same[5] = {{4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}};
    EXPECT_TRUE(KISManagerHost::IsSampleStable(5, same, 0.0f));
    // Mean (1, 0): both points lie exactly at distance 1.
    const KOS_POINTF pair[2] = {{0, 0}, {2, 0}};
    EXPECT_TRUE(KISManagerHost::IsSampleStable(2, pair, 1.0f));
    EXPECT_FALSE(KISManagerHost::IsSampleStable(2, pair, 0.99f));
    const KOS_POINTF drift[5] = {{10, 10}, {10, 10}, {10, 10}, {10, 10}, {10.3f, 10}};
    EXPECT_FALSE(KISManagerHost::IsSampleStable(5, drift, 0.16666667f));
}
