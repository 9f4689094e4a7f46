#include "KWSModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "KWSFileIcons.h"
#include "KWSModuleState.h"
#include "KWSWindowCoreImpl.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kpl/codecs.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRoot.h"
#include "kpl/error.h"

void KDKDoubleToRational(double x, uint32_t* numerator, uint32_t* denominator)
{
    const double whole = std::floor(x);
    if (whole > 65536.0) {
        *numerator = 1;
        *denominator = 0;
        return;
    }
    uint64_t h = static_cast<uint64_t>(std::max(whole, 0.0)), k = 1, hPrev = 1, kPrev = 0;
    double fraction = x - whole;
    while (fraction * 65536.0 >= 1.0) {
        const double reciprocal = 1.0 / fraction;
        const uint64_t term = static_cast<uint64_t>(std::floor(reciprocal));
        const uint64_t hNext = term * h + hPrev, kNext = term * k + kPrev;
        if (hNext > 65536 || kNext > 65536) break;
        hPrev = h;
        kPrev = k;
        h = hNext;
        k = kNext;
        fraction = reciprocal - static_cast<double>(term);
    }
    *numerator = static_cast<uint32_t>(h);
    *denominator = static_cast<uint32_t>(k);
}

bool KDKIsWow64Process() { return false; }

uint32_t KWSQueryCaptureExclusion(kpl::HWND hwnd)
{
    for (;;) {
        uintptr_t answer = 0;
        if (kpl::SendMessageTimeout(hwnd, KWS_MSG_CAPTURE_QUERY, 0, 0, kpl::SMTO_BLOCK, 60000, &answer) != 0) {
            return static_cast<uint32_t>(answer);
        }
        if (kpl::GetLastError() != kpl::ERROR_TIMEOUT) return 0;
    }
}

namespace {

uint8_t Red(uint32_t c) { return c & 0xFF; }
uint8_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint8_t Blue(uint32_t c) { return (c >> 16) & 0xFF; }

double Ramp(double m1, double m2, double hue)
{
    if (hue < 0) hue += 360;
    if (hue > 360) hue -= 360;
    if (hue < 60) return m1 + (m2 - m1) * hue / 60;
    if (hue < 180) return m2;
    if (hue < 240) return m1 + (m2 - m1) * (240 - hue) / 60;
    return m1;
}

} // namespace

uint32_t KWSColorToArgb(uint32_t colour)
{
    return 0xFF000000u | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}

uint32_t KWSSystemColorArgb(int index) { return KWSColorToArgb(kpl::GetSysColor(index)); }

uint32_t KWSRgbToHsl(uint32_t colour)
{
    const double r = Red(colour), g = Green(colour), b = Blue(colour);
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double lightness = (max + min) / 510;
    double hue = 0, saturation = 0;
    if (max != min) {
        saturation = lightness <= 0.5 ? (max - min) / (max + min) : (max - min) / (510 - max - min);
        const double dr = (max - r) / (max - min), dg = (max - g) / (max - min), db = (max - b) / (max - min);
        if (r == max) hue = 60 * (db + 6 - dg);
        if (g == max) hue = 60 * (dr + 2 - db);
        if (b == max) hue = 60 * (dg + 4 - dr);
        if (hue > 360) hue -= 360;
    }
    const auto h = static_cast<uint32_t>(hue * 255 / 360);
    const auto l = static_cast<uint32_t>(lightness * 255);
    const auto s = static_cast<uint32_t>(saturation * 255);
    return (h & 0xFF) | (l & 0xFF) << 8 | (s & 0xFF) << 16;
}

uint32_t KWSHslToRgb(uint32_t hsl)
{
    const double hue = (hsl & 0xFF) * 360.0 / 255, l = ((hsl >> 8) & 0xFF) / 255.0, s = ((hsl >> 16) & 0xFF) / 255.0;
    if (s == 0) {
        const auto grey = static_cast<uint32_t>(l * 255);
        return grey | grey << 8 | grey << 16;
    }
    const double m2 = l <= 0.5 ? l + s * l : s + l - s * l;
    const double m1 = 2 * l - m2;
    const auto r = static_cast<uint32_t>(Ramp(m1, m2, hue + 120) * 255);
    const auto g = static_cast<uint32_t>(Ramp(m1, m2, hue) * 255);
    const auto b = static_cast<uint32_t>(Ramp(m1, m2, hue - 120) * 255);
    return r | g << 8 | b << 16;
}

uint32_t KWSAdjustColor(uint32_t colour, int32_t percent, int32_t saturationChange)
{
    const uint32_t hsl = KWSRgbToHsl(colour);
    int32_t lightness = (hsl >> 8) & 0xFF, saturation = (hsl >> 16) & 0xFF;
    lightness += (255 - lightness) * percent / 100;
    if (saturationChange < 0) saturation = saturation * (100 + saturationChange) / 100;
    lightness = std::clamp(lightness, 0, 255);
    saturation = std::clamp(saturation, 0, 255);
    return KWSHslToRgb((hsl & 0xFF) | static_cast<uint32_t>(lightness) << 8 | static_cast<uint32_t>(saturation) << 16);
}

KGSBitmapImage* KWSLoadThemeIcon(const std::string& iconName, int size)
{
    constexpr uintmax_t kLargestIcon = 4 << 20;
    if (KWSGraphicsFactory() == nullptr) return nullptr;
    const std::string icon = KWSFindIconFile(iconName, size);
    if (icon.empty()) return nullptr;
    std::error_code error;
    const uintmax_t bytesOnDisk = std::filesystem::file_size(icon, error);
    if (error) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(bytesOnDisk, kLargestIcon)));
    std::ifstream in(icon, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    kpl::codecs::DecodedImage decoded;
    if (bytes.empty() || !kpl::codecs::DecodeImage(kpl::codecs::ImageFormat::Png, bytes.data(), bytes.size(), decoded))
        return nullptr;
    KGSBitmapImage* bitmap = nullptr;
    if (!KWSGraphicsFactory()->CreateBitmapImage(decoded.width, decoded.height, decoded.pixels.data(), &bitmap))
        return nullptr;
    return bitmap;
}

bool KDKForceForegroundWindow(kpl::HWND hwnd)
{
    if (static_cast<kpl::DWORD>(kpl::GetWindowLong(hwnd, kpl::GWL_EXSTYLE)) & kpl::WS_EX_NOACTIVATE) return true;
    kpl::WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!kpl::GetWindowPlacement(hwnd, &placement)) return false;
    // A minimized window's placement reports SW_SHOWMINIMIZED; the other minimized states are
    // taken too, so a minimized window is never made the foreground window unrestored.
    switch (static_cast<int>(placement.showCmd)) {
    case kpl::SW_HIDE:
    case kpl::SW_SHOWMINIMIZED:
    case kpl::SW_MINIMIZE:
    case kpl::SW_SHOWMINNOACTIVE: return false;
    default: break;
    }
    kpl::SetForegroundWindow(hwnd);
    return true;
}
