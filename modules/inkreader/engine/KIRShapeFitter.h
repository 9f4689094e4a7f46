// The engine's shape fitter: one result for each stroke, decided from the stroke's own geometry
// (and, for an arrow head drawn apart, the stroke before it). Pure and deterministic.
//
// Each stroke is resampled to at most 512 points along its length and simplified
// (Douglas-Peucker at 2 % of its diagonal). Then, in this order:
//   line           an open stroke whose points all lie within 3 % of its chord's length of the chord
//   decorated line a straight shaft with a short V at one or both ends, drawn in the same stroke
//                  (tip, barb, back to the tip, other barb) or as the next stroke
//   polygon        a closed chain of 3 to 6 straight pieces ("triangle", "rectangle" for four near
//                  right angles, else "polygon")
//   ellipse        a stroke whose algebraic ellipse fit stays within 4 % of its size and sweeps at
//                  least 330 degrees ("circle" when the axes differ by under 10 %)
//   polyline       an open chain of straight pieces
//   arc            an open stroke fitting an ellipse that sweeps under 330 degrees
//   ink            anything else, with the stroke's whole point range
// A result whose label is switched off becomes ink.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kir {

struct Point {
    float x = 0, y = 0;
};

enum class ShapeKind {
    None,          // nothing to make: the arrow head of the stroke before
    Ink,           // the stroke's points first ... last, as drawn
    Lines,         // a chain of lines through `points`; closed when `closed`
    DecoratedLine, // points[0] -> points[1] with arrow heads
    Ellipse,       // a whole ellipse
    Arc,           // part of an ellipse
};

struct ShapeResult {
    ShapeKind kind = ShapeKind::Ink;
    std::string label;           // the model's label
    std::vector<Point> points;   // Lines: the vertices; DecoratedLine: the two ends
    bool closed = false;         // Lines: the last vertex joins the first
    int32_t startDecoration = 0; // DecoratedLine
    int32_t endDecoration = 0;
    // Ellipse and Arc: centre, half-axes (rx along the orientation), orientation and angles in
    // radians; direction 0 when the angle grows from start to end.
    float cx = 0, cy = 0, rx = 0, ry = 0, orientation = 0, startAngle = 0, endAngle = 0;
    uint8_t direction = 0;
    // Ink: the range of the stroke's own points.
    uint32_t first = 0, last = 0;
};

using Stroke = std::vector<Point>;

// One result per stroke, in order. `disabled` holds the labels that are switched off.
std::vector<ShapeResult> FitShapes(const std::vector<Stroke>& strokes, const std::set<std::string>& disabled = {});

// One stroke alone (no arrow head from a neighbour).
ShapeResult FitShape(const Stroke& stroke, const std::set<std::string>& disabled = {});

} // namespace kir
