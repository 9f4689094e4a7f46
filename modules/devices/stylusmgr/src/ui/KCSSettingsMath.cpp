#include "KCSSettingsMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kdk/KDKCore.h"
#include "kos/KOSSystem.h"
#include "kpl/format.h"
#include "kpl/text.h"

const uint32_t KCSPaletteColours[KCS_PALETTE_ROWS][KCS_PALETTE_COLUMNS] = {
    {0xFF800000, 0xFF008000, 0xFF000080, 0xFF404000, 0xFF400040, 0xFF004040, 0xFF808000, 0xFF800080, 0xFF008080,
     0xFF000000},
    {0xFFBE0000, 0xFF00BE00, 0xFF0000BE, 0xFF606000, 0xFF600060, 0xFF006060, 0xFFBEBE00, 0xFFBE00BE, 0xFF00BEBE,
     0xFF555555},
    {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808000, 0xFF800080, 0xFF008080, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
     0xFFAAAAAA},
    {0xFFFF8080, 0xFF80FF80, 0xFF8080FF, 0xFF808040, 0xFF804080, 0xFF408080, 0xFFFFFF80, 0xFFFF80FF, 0xFF80FFFF,
     0xFFFFFFFF},
};

namespace {

// A decimal number at the start of `text`; 0 when there is none.
double ParseNumber(const char16_t* text)
{
    if (text == nullptr) return 0;
    const std::string utf8 = kpl::ToUtf8(text);
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    return end == utf8.c_str() || !std::isfinite(value) ? 0 : value;
}

} // namespace

bool KCSLocaleUsesInches()
{
    KDKPtr<KOSString> locale;
    return KDKSystem.IsValid() && KDKSystem->GetLocale(&locale) && locale.IsValid() &&
           std::u16string_view(locale->GetBuffer()) == KCS_INCH_LOCALE;
}

std::u16string KCSFormatSurfaceSize(float inches, bool inches_shown)
{
    const double shown = inches_shown ? inches : inches * static_cast<double>(KCS_CM_PER_INCH);
    std::u16string text = kpl::Format(u"%.2f", shown);
    if (text.find(u'.') != std::u16string::npos) {
        while (!text.empty() && text.back() == u'0') text.pop_back();
        if (!text.empty() && text.back() == u'.') text.pop_back();
    }
    return text;
}

float KCSParseSurfaceSize(const char16_t* text, bool inches_shown)
{
    const double value = ParseNumber(text);
    return static_cast<float>(inches_shown ? value : value / KCS_CM_PER_INCH);
}

KOSRECT KCSSurfaceSized(const KOSRECT& rect, float width, float height, KCS_SIZEF minimum, KCS_SIZEF maximum,
                        bool* changed)
{
    KOSRECT sized = rect;
    if (std::fabs(width - sized.right) >= 0.01f) sized.right = width;
    if (std::fabs(height - sized.bottom) >= 0.01f) sized.bottom = height;
    sized.right = std::min(std::max(sized.right, minimum.width), maximum.width);
    sized.bottom = std::min(std::max(sized.bottom, minimum.height), maximum.height);
    if (changed != nullptr) *changed = sized.right != rect.right || sized.bottom != rect.bottom;
    return sized;
}

KCS_SIZEF KCSMeasuredSize(float x, float y, const KOSRECT& bounds, uint32_t alignment)
{
    const float width = (alignment & KCS_ALIGN_RIGHT) != 0 ? bounds.right - x : x;
    const float height = (alignment & KCS_ALIGN_BOTTOM) != 0 ? bounds.bottom - y : y;
    return {std::ceil(width), std::ceil(height)};
}

KOS_POINTF KCSAlignmentOffset(const KOSRECT& a, const KOSRECT& s, uint32_t alignment)
{
    KOS_POINTF d{0, 0};
    if ((alignment & KCS_ALIGN_LEFT) != 0)
        d.x = s.left - a.left;
    else if ((alignment & KCS_ALIGN_HCENTER) != 0)
        d.x = ((s.right - s.left) - (a.right - a.left)) / 2;
    else if ((alignment & KCS_ALIGN_RIGHT) != 0)
        d.x = s.right - a.right;
    if ((alignment & KCS_ALIGN_TOP) != 0)
        d.y = s.top - a.top;
    else if ((alignment & KCS_ALIGN_VCENTER) != 0)
        d.y = ((s.bottom - s.top) - (a.bottom - a.top)) / 2;
    else if ((alignment & KCS_ALIGN_BOTTOM) != 0)
        d.y = s.bottom - a.bottom;
    return d;
}

std::vector<std::pair<uint8_t, uint8_t>> KCSTilings(uint32_t devices)
{
    static constexpr std::pair<uint8_t, uint8_t> kTable[] = {{1, 2}, {2, 1}, {1, 3}, {1, 4}, {2, 2}};
    std::vector<std::pair<uint8_t, uint8_t>> offered;
    for (const auto& tiling : kTable)
        if (static_cast<uint32_t>(tiling.first) * tiling.second <= devices) offered.push_back(tiling);
    return offered;
}

KCS_SIZEF KCSCombinedLayout(const std::vector<KCS_SIZEF>& sizes, uint32_t columns, std::vector<KOS_POINTF>* offsets)
{
    KCS_SIZEF whole{0, 0};
    if (offsets != nullptr) offsets->clear();
    if (columns == 0) return whole;
    for (size_t row = 0; row * columns < sizes.size(); ++row) {
        float x = 0, rowHeight = 0;
        for (size_t i = row * columns; i < std::min(sizes.size(), (row + 1) * columns); ++i) {
            if (offsets != nullptr) offsets->push_back({x, whole.height});
            x += sizes[i].width;
            rowHeight = std::max(rowHeight, sizes[i].height);
        }
        whole.width = std::max(whole.width, x);
        whole.height += rowHeight;
    }
    return whole;
}

int32_t KCSPenStep(float inches)
{
    const auto product = static_cast<float>(inches * 100.0f);
    const double step = std::ceil(static_cast<double>(product));
    return step > 1e6 ? 1000000 : step < -1e6 ? -1000000 : static_cast<int32_t>(step);
}

int32_t KCSClampPenStep(int32_t step) { return std::clamp(step, KCS_PEN_STEP_MIN, KCS_PEN_STEP_MAX); }

int32_t KCSTypedPenStep(const char16_t* text, bool inches_shown)
{
    const auto value = static_cast<float>(ParseNumber(text));
    return KCSPenStep(inches_shown ? value : value / KCS_CM_PER_INCH);
}

std::u16string KCSFormatPenWidth(float inches, bool inches_shown)
{
    return kpl::Format(u"%.2f", inches_shown ? static_cast<double>(inches) : inches * static_cast<double>(KCS_CM_PER_INCH));
}

int KCSPaletteHit(float x, float y)
{
    for (int i = 0; i < KCS_PALETTE_ROWS; ++i)
        for (int j = 0; j < KCS_PALETTE_COLUMNS; ++j)
            if (x >= KCS_PALETTE_PITCH * j && x <= KCS_PALETTE_PITCH * j + KCS_PALETTE_CELL &&
                y >= KCS_PALETTE_PITCH * i && y <= KCS_PALETTE_PITCH * i + KCS_PALETTE_CELL)
                return i * KCS_PALETTE_COLUMNS + j;
    return -1;
}
