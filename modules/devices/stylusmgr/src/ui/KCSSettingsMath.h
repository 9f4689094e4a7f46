// The arithmetic of the device and pen settings dialogs, apart from any window: units and their
// texts, the surface size rules, the one-tap size measurement, the tilings of a combined surface
// and the pen widths and palette.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kcs/KCSDeviceClass.h"
#include "kos/KOSGeometry.h"

// Sizes are held in inches; this locale shows and takes them in inches, every other in
// centimetres.
inline constexpr const char16_t* KCS_INCH_LOCALE = u"en_us";
inline constexpr float KCS_CM_PER_INCH = 2.54f;

// True when the process's locale is the inch locale.
bool KCSLocaleUsesInches();

// A surface size for display: "%.2f" of the size in the display unit, without trailing zeros and
// without a trailing point (12.50 -> "12.5", 12.00 -> "12").
std::u16string KCSFormatSurfaceSize(float inches, bool inches_shown);
// A typed size in the display unit, in inches; text that is not a number counts as 0.
float KCSParseSurfaceSize(const char16_t* text, bool inches_shown);

// The surface rectangle after typing width and height (inches): each side changes only when it
// differs by 0.01 or more, then both are held within the style's limits. `changed` tells whether
// the result differs from `rect`.
KOSRECT KCSSurfaceSized(const KOSRECT& rect, float width, float height, KCS_SIZEF minimum, KCS_SIZEF maximum,
                        bool* changed);

// The size measured by one pen tap at (x, y) on a surface whose bounds are `bounds`: from the
// tap to the far edge when the device sits at that edge (right: 0x40, bottom: 0x4), else from the
// origin; rounded up.
KCS_SIZEF KCSMeasuredSize(float x, float y, const KOSRECT& bounds, uint32_t alignment);

// The translation that moves the form area `form` onto the surface bounds `surface` by the
// alignment bits.
KOS_POINTF KCSAlignmentOffset(const KOSRECT& form, const KOSRECT& surface, uint32_t alignment);

// The tilings (rows, columns) a combined surface of `devices` devices may take, in table order.
std::vector<std::pair<uint8_t, uint8_t>> KCSTilings(uint32_t devices);

// A combined surface: the sizes of the chosen devices in the order chosen, placed row by row,
// `columns` per row. `offsets` receives each device's place; the result is the whole size.
KCS_SIZEF KCSCombinedLayout(const std::vector<KCS_SIZEF>& sizes, uint32_t columns, std::vector<KOS_POINTF>* offsets);

// Pen widths: a step is the width in hundredths of an inch, 1 to 50.
inline constexpr int32_t KCS_PEN_STEP_MIN = 1;
inline constexpr int32_t KCS_PEN_STEP_MAX = 50;
// The step of a width: ceil of width x 100 taken as a 32-bit float (0.07 gives 7).
int32_t KCSPenStep(float inches);
int32_t KCSClampPenStep(int32_t step);
// The step of a width typed in the display unit.
int32_t KCSTypedPenStep(const char16_t* text, bool inches_shown);
// "%.2f" of the width in the display unit.
std::u16string KCSFormatPenWidth(float inches, bool inches_shown);

// The palette: 4 rows of 10 colours, 12-pixel cells every 18 pixels in a 174 x 66 area.
inline constexpr int KCS_PALETTE_ROWS = 4;
inline constexpr int KCS_PALETTE_COLUMNS = 10;
inline constexpr float KCS_PALETTE_PITCH = 18;
inline constexpr float KCS_PALETTE_CELL = 12;
extern const uint32_t KCSPaletteColours[KCS_PALETTE_ROWS][KCS_PALETTE_COLUMNS];
// The index (row x 10 + column) of the cell at (x, y); -1 between and outside the cells.
int KCSPaletteHit(float x, float y);
