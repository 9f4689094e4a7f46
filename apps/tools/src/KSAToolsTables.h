// The palette's fixed tables and the small calculations over them that need no window: the
// "TOOL_MENU" value of a manifest, the slider index of a line width, the level of an opacity,
// and where the palette goes inside a work area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kos/KOSGeometry.h"

// Tool codes of the editor tools that the palette names itself.
inline constexpr uint32_t KSA_TOOL_SELECT = 0x200001;
inline constexpr uint32_t KSA_TOOL_FILL = 0x400001;
inline constexpr uint32_t KSA_TOOL_ERASER = 0x100001;
// Codes from here to 0x4000FFFF are group buttons.
inline constexpr uint32_t KSA_TOOL_GROUP_FIRST = 0x40000000;
inline constexpr uint32_t KSA_TOOL_GROUP_LAST = 0x4000FFFF;

// Property bits the palette shows (the editor's bits without line ends).
inline constexpr uint32_t KSA_PALETTE_PROPERTIES = 0x37;

// Opacity bytes of the six transparency items (0 %, 10 %, 25 %, 50 %, 75 %, 90 %).
inline constexpr uint8_t KSA_TRANSPARENCY_LEVELS[6] = {255, 230, 192, 128, 64, 26};
// Line widths of the slider's eight positions.
inline constexpr float KSA_ERASER_WIDTHS[8] = {2, 4, 8, 16, 32, 64, 128, 256};
inline constexpr float KSA_LINE_WIDTHS[8] = {1, 2, 4, 6, 12, 14, 28, 40};
// The preset colour cells; alpha 0 is "no colour", alpha 1 opens the colour dialog.
inline constexpr uint32_t KSA_PRESET_COLORS[8] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                                  0xFFFFFFFF, 0xFFFFFF00, 0x00000000, 0x01000000};
inline constexpr uint32_t KSA_MORE_COLORS = 0x01000000;

// The width table that applies to a tool.
const float* KSAWidthTable(uint32_t tool);
// The slider position standing for `width`: the first entry within 0.0001 of it or above it,
// else 7.
uint32_t KSAWidthIndex(const float* table, float width);
// The transparency item standing for `opacity` (0 for 243 to 255 ... 5 for 0 to 44).
uint32_t KSATransparencyIndex(uint8_t opacity);

// A parsed "TOOL_MENU" value: "0x" and one or two hex digits (the menu position, 0xFF not
// listed), optionally a comma and a command handed to the program in angle brackets.
struct KSA_TOOL_MENU_ENTRY {
    uint32_t position = 0;
    std::u16string arguments; // "\"<command>\"" or empty
};
// Nothing when the value does not give a listed position.
std::optional<KSA_TOOL_MENU_ENTRY> KSAParseToolMenu(const std::u16string& value);

// Where a window of the given size goes so that it lies inside `work`: moved left and up to
// touch the right and bottom edges, then right and down to the left and top edges, which win.
KOS_POINTF KSAKeepInside(KOS_POINTF position, float width, float height, KOSRECT work);
// The palette's place on a monitor it is sent to: the work area's left edge, vertically
// centred, but never above y = 220.
KOS_POINTF KSAMonitorPlace(KOSRECT work, float height);
