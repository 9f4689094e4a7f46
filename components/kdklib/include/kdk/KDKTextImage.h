// Button faces: a picture of one or more lines of text with an optional icon beside, above or
// below it, drawn through the graphics system. Each works through the SDK's graphics factory and
// answers false (out null) without it.
#pragma once

#include <cstdint>

#include "kgs/KGSGraphics.h"

class KGSImage;

// Layout bits of KDKCreateTextImage: where the icon goes (none of the three: left of the text)
// and whether several lines are spread over the room instead of centred as a block.
inline constexpr uint32_t KDK_TEXT_IMAGE_ICON_RIGHT = 0x1;
inline constexpr uint32_t KDK_TEXT_IMAGE_ICON_ABOVE = 0x2;
inline constexpr uint32_t KDK_TEXT_IMAGE_ICON_BELOW = 0x4;
inline constexpr uint32_t KDK_TEXT_IMAGE_SPREAD_LINES = 0x10;

// The size of one line of text (no wrapping); {0, 0} without the graphics system.
KOSSIZE KDKMeasureTextLine(const char16_t* text, const char16_t* fontName, float fontSize);

// A new image (one reference) of the text, cut into lines at each line feed, and the icon (may
// be null), with a margin of 5 pixels at each edge and 5 between an icon beside the text and the
// text. With `width` and `height` both -1 the image is as large as its content; with a given
// size an icon that does not fit within the margins is scaled down to fit. Where the system
// draws on an opaque ground (GetOSFamily 0, as on this platform) the text becomes an alpha mask:
// every pixel black with alpha 255 - (red + green + blue) / 3, so the text keeps its smoothing on
// a transparent ground. False (out null) when no surface of the size can be made.
bool KDKCreateTextImage(const char16_t* text, KGSImage* icon, const char16_t* fontName, float fontSize,
                        uint32_t colour, uint32_t layout, int32_t width, int32_t height, KGSImage** out);
