#include "KSAWhiteboardRules.h"

#include <cmath>

KSA_WHITEBOARD_COMMANDS KSAWhiteboardCommandsOf(uint32_t layoutKind)
{
    if (layoutKind == KSA_LAYOUT_KIND_2) return {0x3400, 0x3401, 0x3402, 0x3403, 0x3102};
    return {0x3401, 0x3402, 0x3403, 0x3404, 0x3104};
}

KSA_PALETTE_POSITION KSAPalettePositionOf(uint32_t argb)
{
    switch (argb) {
    case 0xFF000000: return {34, 7};
    case 0xFFFF0000: return {72, 24};
    case 0xFFFF8000: return {249, 24};
    case 0xFFFFFF00: return {88, 24};
    case 0xFF00FF00: return {104, 7};
    case 0xFF0000FF: return {136, 24};
    case 0xFF800080: return {152, 7};
    case 0xFF800000: return {249, 7};
    default: return KSA_PALETTE_DEFAULT;
    }
}

std::optional<KSA_MENU_COMMAND> KSAMenuCommandOf(uint32_t deviceCommand)
{
    switch (deviceCommand) {
    case 0: return KSA_MENU_COMMAND{0x361C, false};
    case 3: return KSA_MENU_COMMAND{0x3501, true};
    case 4: return KSA_MENU_COMMAND{0x3503, true};
    case 5: return KSA_MENU_COMMAND{0x3500, true};
    case 6: return KSA_MENU_COMMAND{0x3504, true};
    default: return std::nullopt;
    }
}

KSA_DRAWING_SCALE KSAComputeDrawingScale(float deviceWidth, float deviceHeight, int32_t clientWidth,
                                         int32_t clientHeight)
{
    KSA_DRAWING_SCALE area;
    area.widthLimit = clientWidth - 5;
    area.heightLimit = clientHeight - 5;
    // Truncated to whole device units, then in pen units; a surface too large for 32 bits is
    // not one a device has.
    const double width = std::trunc(static_cast<double>(deviceWidth)) * 100;
    const double height = std::trunc(static_cast<double>(deviceHeight)) * 100;
    if (area.widthLimit <= 0 || area.heightLimit <= 0 || !(width >= 1) || !(height >= 1) || width > 0xFFFFFFFF ||
        height > 0xFFFFFFFF)
        return area;
    const auto deviceW = static_cast<uint32_t>(width);
    const auto deviceH = static_cast<uint32_t>(height);
    const uint32_t hW = deviceW / static_cast<uint32_t>(area.widthLimit);
    const uint32_t hH = deviceH / static_cast<uint32_t>(area.heightLimit);
    area.scale = hH > hW ? static_cast<float>(area.heightLimit) / static_cast<float>(deviceH)
                         : static_cast<float>(area.widthLimit) / static_cast<float>(deviceW);
    area.usable = true;
    return area;
}

KSA_AREA_POINT KSAClampToArea(const KSA_DRAWING_SCALE& area, KSA_AREA_POINT point)
{
    const auto maxX = static_cast<float>(area.widthLimit - 5);
    const auto maxY = static_cast<float>(area.heightLimit - 5);
    return {std::fmin(point.x, maxX), std::fmin(point.y, maxY)};
}

KSA_AREA_POINT KSAMapToArea(const KSA_DRAWING_SCALE& area, float x, float y)
{
    return KSAClampToArea(area, {x * area.scale, y * area.scale});
}

uint32_t KSAPackPoint(KSA_AREA_POINT point)
{
    // Far outside the area a point only needs its low 16 bits; keep the conversion defined.
    auto word = [](float v) {
        const double t = std::trunc(static_cast<double>(v));
        const auto n = static_cast<int64_t>(std::fmax(-2147483648.0, std::fmin(2147483647.0, t)));
        return static_cast<uint32_t>(n) & 0xFFFF;
    };
    return word(point.x) | word(point.y) << 16;
}
