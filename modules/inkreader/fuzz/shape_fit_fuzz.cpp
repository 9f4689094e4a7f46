// Arbitrary bytes as point lists into the engine's shape fitter: each stroke is a 16-bit point
// count and that many pairs of floats (as many as the bytes hold). Every result must be finite
// and its ink range must lie in its stroke.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KIRShapeFitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<kir::Stroke> strokes;
    size_t at = 0;
    while (at + 2 <= size && strokes.size() < 16) {
        uint16_t count = 0;
        std::memcpy(&count, data + at, 2);
        at += 2;
        kir::Stroke stroke;
        for (uint16_t i = 0; i < count && at + 8 <= size; ++i, at += 8) {
            kir::Point p;
            std::memcpy(&p.x, data + at, 4);
            std::memcpy(&p.y, data + at + 4, 4);
            stroke.push_back(p);
        }
        strokes.push_back(std::move(stroke));
    }
    const auto results = kir::FitShapes(strokes, {"polygon"});
    if (results.size() != strokes.size()) abort();
    for (size_t i = 0; i < results.size(); ++i) {
        const kir::ShapeResult& r = results[i];
        if (r.kind == kir::ShapeKind::Ink) {
            if (r.first > r.last || (!strokes[i].empty() && r.last >= strokes[i].size())) abort();
            continue;
        }
        if (r.label == "polygon") abort(); // switched off
        for (const kir::Point& p : r.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) abort();
        if ((r.kind == kir::ShapeKind::Ellipse || r.kind == kir::ShapeKind::Arc) &&
            !(std::isfinite(r.cx) && std::isfinite(r.cy) && std::isfinite(r.rx) && std::isfinite(r.ry)))
            abort();
    }
    return 0;
}
