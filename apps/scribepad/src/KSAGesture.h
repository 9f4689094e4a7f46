// The four editing gestures of the text tools: a first stroke of a word that, simplified, is a
// right-to-left line (Backspace) or an L (down then left: Enter, down then right: Space, up then
// right: Tab) stands for that key instead of being read as handwriting.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kos/KOSGeometry.h"

// The points kept by Ramer-Douglas-Peucker simplification with `tolerance`: the first and the
// last, and each point farther than `tolerance` from the segment between its span's ends.
std::vector<KOS_POINTF> KSASimplifyStroke(const std::vector<KOS_POINTF>& points, float tolerance);

// The character of the gesture the points form (8 Backspace, 10 Enter, 32 Space, 9 Tab), or
// none. Coordinates grow rightwards and downwards.
std::optional<char16_t> KSARecognizeGesture(const std::vector<KOS_POINTF>& points);
