#include "KCSPanelPlacement.h"

#include <cmath>

namespace {

constexpr double kTolerance = 0.0001;

bool HasExtent(double extent) { return std::isfinite(extent) && extent != 0; }

} // namespace

void KCSPanelMap::GetMatrix(double out[6]) const
{
    out[0] = sx;
    out[1] = 0;
    out[2] = tx;
    out[3] = 0;
    out[4] = sy;
    out[5] = ty;
}

KOS_POINTF KCSPanelMap::ToDevice(KOS_POINTF p) const
{
    return {static_cast<float>(sx * p.x + tx), static_cast<float>(sy * p.y + ty)};
}

KOS_POINTF KCSPanelMap::ToForm(KOS_POINTF p) const
{
    return {static_cast<float>((p.x - tx) / sx), static_cast<float>((p.y - ty) / sy)};
}

std::optional<KCSPanelMap> KCSMakePanelMap(const KOSRECT& form, const KOSRECT& placement)
{
    const double fw = static_cast<double>(form.right) - form.left;
    const double fh = static_cast<double>(form.bottom) - form.top;
    const double pw = static_cast<double>(placement.right) - placement.left;
    const double ph = static_cast<double>(placement.bottom) - placement.top;
    if (!(fw > 0) || !(fh > 0) || !std::isfinite(fw) || !std::isfinite(fh) || !HasExtent(pw) || !HasExtent(ph) ||
        !std::isfinite(placement.left) || !std::isfinite(placement.top))
        return std::nullopt;
    KCSPanelMap map;
    map.sx = pw / fw;
    map.sy = ph / fh;
    map.tx = placement.left - map.sx * form.left;
    map.ty = placement.top - map.sy * form.top;
    return map;
}

std::optional<KOSRECT> KCSJudgeCheckTap(const KCSCornerTaps& taps, KOS_POINTF tap, const KOSRECT& form,
                                        const KOSRECT& check, float margin)
{
    const double pw = static_cast<double>(form.right) - form.left;
    const double ph = static_cast<double>(form.bottom) - form.top;
    const double spanX = static_cast<double>(taps.bottomRight.x) - taps.topLeft.x;
    const double spanY = static_cast<double>(taps.bottomRight.y) - taps.topLeft.y;
    if (!(pw > 0) || !(ph > 0) || !HasExtent(spanX) || !HasExtent(spanY)) return std::nullopt;
    const double dx = (static_cast<double>(check.right) - check.left) * (spanX / pw);
    const double dy = (static_cast<double>(check.bottom) - check.top) * (spanY / ph);
    const KOSRECT placement{static_cast<float>(taps.topLeft.x - dx), static_cast<float>(taps.topLeft.y - dy),
                            static_cast<float>(taps.bottomRight.x + dx), static_cast<float>(taps.bottomRight.y + dy)};
    const std::optional<KCSPanelMap> map = KCSMakePanelMap(form, placement);
    if (!map) return std::nullopt;
    const KOS_POINTF p = map->ToForm(tap);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    const double left = static_cast<double>(check.left) - margin - kTolerance;
    const double top = static_cast<double>(check.top) - margin - kTolerance;
    const double right = static_cast<double>(check.right) + margin + kTolerance;
    const double bottom = static_cast<double>(check.bottom) + margin + kTolerance;
    if (p.x < left || p.x > right || p.y < top || p.y > bottom) return std::nullopt;
    return placement;
}

double KCSAngleDegrees(KOS_POINTF a, KOS_POINTF b)
{
    return std::atan2(static_cast<double>(b.y) - a.y, static_cast<double>(b.x) - a.x) * 180.0 / 3.14159265358979323846;
}
