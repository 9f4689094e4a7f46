// The fixed rules of driving the conferencing program's whiteboard: its command numbers by
// layout, the palette position of a pen colour, the menu command of a device command, and the
// mapping of pen points (device units x 100) onto its drawing area.
//
// Command numbers (WM_COMMAND ids sent to the tool target):
//   layout   pen     eraser A  eraser B  large eraser  tool-bar command
//   kind 2   0x3400  0x3401    0x3402    0x3403        0x3102
//   kind 1   0x3401  0x3402    0x3403    0x3404        0x3104
// Palette positions (x, y) clicked with WM_LBUTTONDOWN: black (34, 7), red (72, 24), orange
// (249, 24), yellow (88, 24), green (104, 7), blue (136, 24), purple (152, 7), dark red (249, 7);
// any other colour, any pen that is not a stylus and the eraser (34, 24).
#pragma once

#include <cstdint>
#include <optional>

inline constexpr uint32_t KSA_LAYOUT_KIND_1 = 1;
inline constexpr uint32_t KSA_LAYOUT_KIND_2 = 2;

struct KSA_WHITEBOARD_COMMANDS {
    uint16_t pen;
    uint16_t eraserA;
    uint16_t eraserB;
    uint16_t largeEraser;
    uint16_t toolBar;
};

KSA_WHITEBOARD_COMMANDS KSAWhiteboardCommandsOf(uint32_t layoutKind);

struct KSA_PALETTE_POSITION {
    int16_t x;
    int16_t y;
    bool operator==(const KSA_PALETTE_POSITION&) const = default;
};

inline constexpr KSA_PALETTE_POSITION KSA_PALETTE_DEFAULT{34, 24};
KSA_PALETTE_POSITION KSAPalettePositionOf(uint32_t argb);

// The whiteboard's menu command for a device command, with whether its second argument is the
// page-command window; none for commands other than 0, 3, 4, 5 and 6.
struct KSA_MENU_COMMAND {
    uint16_t id;
    bool pageWindow;
};
std::optional<KSA_MENU_COMMAND> KSAMenuCommandOf(uint32_t deviceCommand);

// The drawing area's limits (client size - 5) and the scale from pen units (device units x 100)
// to its pixels.
struct KSA_DRAWING_SCALE {
    int32_t widthLimit = 0;
    int32_t heightLimit = 0;
    float scale = 0;
    // False when the area is 5 pixels or less, or the device surface truncates to 0: nothing is
    // drawn then (the divisions have no meaning).
    bool usable = false;
};

// The device surface (device units) and the drawing area's client size.
KSA_DRAWING_SCALE KSAComputeDrawingScale(float deviceWidth, float deviceHeight, int32_t clientWidth,
                                         int32_t clientHeight);

// A point in pen units to the area's pixels: scaled, clamped above to limit - 5 (no lower bound),
// truncated toward zero.
struct KSA_AREA_POINT {
    float x;
    float y;
};
KSA_AREA_POINT KSAMapToArea(const KSA_DRAWING_SCALE& area, float x, float y);
KSA_AREA_POINT KSAClampToArea(const KSA_DRAWING_SCALE& area, KSA_AREA_POINT point);
// The message point argument: x in the low 16 bits, y in the high 16 bits.
uint32_t KSAPackPoint(KSA_AREA_POINT point);
