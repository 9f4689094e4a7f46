#include "KSAToolsTables.h"

#include <algorithm>
#include <cmath>

const float* KSAWidthTable(uint32_t tool) { return tool == KSA_TOOL_ERASER ? KSA_ERASER_WIDTHS : KSA_LINE_WIDTHS; }

uint32_t KSAWidthIndex(const float* table, float width)
{
    for (uint32_t n = 0; n < 7; ++n)
        if (std::fabs(table[n] - width) <= 0.0001f || table[n] > width) return n;
    return 7;
}

uint32_t KSATransparencyIndex(uint8_t opacity)
{
    if (opacity > 242) return 0;
    const auto* t = KSA_TRANSPARENCY_LEVELS;
    for (uint32_t i = 1; i <= 4; ++i) {
        const int low = t[i] - (t[i] - t[i + 1]) / 2;
        const int high = t[i] + (t[i - 1] - t[i]) / 2;
        if (opacity >= low && opacity <= high) return i;
    }
    return 5;
}

namespace {

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

} // namespace

std::optional<KSA_TOOL_MENU_ENTRY> KSAParseToolMenu(const std::u16string& value)
{
    if (value.size() < 3 || value[0] != u'0' || value[1] != u'x' || HexDigit(value[2]) < 0) return std::nullopt;
    KSA_TOOL_MENU_ENTRY entry;
    entry.position = static_cast<uint32_t>(HexDigit(value[2]));
    if (value.size() > 3 && HexDigit(value[3]) >= 0) entry.position = entry.position * 16 + HexDigit(value[3]);
    if (entry.position == 0xFF) return std::nullopt;
    if (const size_t comma = value.find(u','); comma != std::u16string::npos)
        entry.arguments = u"\"<" + value.substr(comma + 1) + u">\"";
    return entry;
}

KOS_POINTF KSAKeepInside(KOS_POINTF position, float width, float height, KOSRECT work)
{
    if (position.x + width > work.right) position.x = work.right - width;
    if (position.y + height > work.bottom) position.y = work.bottom - height;
    if (position.x < work.left) position.x = work.left;
    if (position.y < work.top) position.y = work.top;
    return position;
}

KOS_POINTF KSAMonitorPlace(KOSRECT work, float height)
{
    const float workHeight = work.bottom - work.top;
    return {work.left, std::max(work.top + workHeight / 2 - height / 2, 220.0f)};
}
