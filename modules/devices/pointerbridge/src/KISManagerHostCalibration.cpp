// The calibration mathematics: the biquadratic model fitted to nine point pairs, the mapping of
// one pen point, and the sample helpers of the calibration procedure.
#include <cmath>

#include "KISManagerHost.h"
#include "KISMatrix.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowSystem.h"

namespace {

// x, x^2, y, y^2, xy, x^2y, xy^2, x^2y^2, 1, in double precision.
std::array<double, 9> Terms(float fx, float fy)
{
    const double x = fx;
    const double y = fy;
    return {x, x * x, y, y * y, x * y, x * x * y, x * y * y, x * x * y * y, 1.0};
}

} // namespace

bool KISManagerHost::SolveCalibration(const KISPointSet& display, const KISPointSet& device, KISCoefficients& out)
{
    KISVector bx(9);
    KISVector by(9);
    KISMatrix a(9, 9);
    for (size_t k = 1; k <= 9; ++k) {
        bx(k) = display[k - 1].x;
        by(k) = display[k - 1].y;
        const std::array<double, 9> terms = Terms(device[k - 1].x, device[k - 1].y);
        for (size_t c = 1; c <= 9; ++c) a(k, c) = terms[c - 1];
    }
    // Both axes share one factorization: factoring a fresh copy again gives the same result.
    KISMatrix factored = a;
    std::vector<size_t> pivots;
    if (KISMatrix::LUFactor(factored, pivots) != 0) return false;
    KISMatrix::LUSolve(factored, pivots, bx);
    KISMatrix::LUSolve(factored, pivots, by);
    for (size_t k = 0; k < 9; ++k) {
        out[k] = bx(k + 1);
        out[9 + k] = by(k + 1);
    }
    return true;
}

bool KISManagerHost::MapCalibratedPoint(KOS_POINTF& point, const KISCoefficients& c)
{
    const std::array<double, 9> terms = Terms(point.x, point.y);
    double x = 0.0;
    double y = 0.0;
    for (size_t k = 0; k < 9; ++k) {
        x += c[k] * terms[k];
        y += c[9 + k] * terms[k];
    }
    point.x = static_cast<float>(x);
    point.y = static_cast<float>(y);
    return true;
}

bool KISManagerHost::IsSampleStable(uint32_t count, const KOS_POINTF* points, float radius)
{
    if (count == 0) return true;
    float sx = 0.0f;
    float sy = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    const float mx = sx / static_cast<float>(count);
    const float my = sy / static_cast<float>(count);
    const float limit = radius * radius;
    for (uint32_t i = 0; i < count; ++i) {
        const float dx = mx - points[i].x;
        const float dy = my - points[i].y;
        if (dx * dx + dy * dy > limit) return false;
    }
    return true;
}

bool KISManagerHost::GetMonitorGeometry(int32_t monitor, KOS_POINTF* size, KOS_POINTF* origin)
{
    KOSRECT r{};
    if (KDKWindowSystem.IsValid()) {
        if (monitor == -1) monitor = static_cast<int32_t>(KDKWindowSystem->GetPrimaryMonitor());
        r = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, monitor);
    }
    if (origin != nullptr) *origin = {r.left, r.top};
    if (size != nullptr) *size = {r.right - r.left, r.bottom - r.top};
    return true;
}

void KISManagerHost::PushCalibrationSample(KOS_POINTF point)
{
    KISStateLock lock(*this);
    m_samples[m_sampleCount % 5] = point;
    ++m_sampleCount;
}
