// Builds a brush outline from arbitrary points and intervals (as a notebook's brush strokes
// bring them): every union must end, and the outline must cover every point it was given.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KOMBrushObjectHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each point: x and y as signed bytes (small coordinates make coincidences likely), one
    // interval byte; the first byte is the width.
    if (size < 4) return 0;
    const float width = static_cast<float>(data[0] % 64);
    std::vector<KOS_POINTF> points;
    std::vector<uint32_t> intervals;
    for (size_t i = 1; i + 2 < size && points.size() < 120; i += 3) {
        points.push_back({static_cast<float>(static_cast<int8_t>(data[i])) * 0.5f,
                          static_cast<float>(static_cast<int8_t>(data[i + 1])) * 0.5f});
        intervals.push_back(data[i + 2] % 40);
    }
    KOMBrushObjectHelper helper(points.data(), intervals.data(), static_cast<uint32_t>(points.size()), width);
    const KOMOutlineRegion* region = helper.GetRegion();
    if (points.size() < 2) return 0;
    if (region == nullptr || !region->bounds.valid) abort();
    // Every point lies inside the outline or on it, not just inside its bounds.
    for (const auto& p : points)
        if (!RegionCovers(*region, {p.x, p.y}, 1e-3)) abort();
    return 0;
}
