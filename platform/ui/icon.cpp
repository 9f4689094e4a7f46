// Icons and cursors made from bitmaps, and the icons of windows.
#include "kpl/icon.h"

#include <cassert>
#include <cstring>

#include "kpl/error.h"
#include "kpl/input.h"
#include "ui_internal.h"

#define KPL_UI_UNSUPPORTED(what) assert(!"unsupported: " what)

namespace kpl::ui {

std::unordered_map<HICON, std::shared_ptr<const IconData>>& IconsLocked()
{
    static auto* icons = new std::unordered_map<HICON, std::shared_ptr<const IconData>>;
    return *icons;
}

std::shared_ptr<const IconData> IconPixelsLocked(HICON icon)
{
    auto it = IconsLocked().find(icon);
    return it == IconsLocked().end() ? nullptr : it->second;
}

} // namespace kpl::ui

namespace kpl {

using namespace ui;

namespace {

bool ReadDib(HBITMAP bitmap, BITMAP& out)
{
    return bitmap && GetObjectW(bitmap, sizeof(BITMAP), &out) == static_cast<int>(sizeof(BITMAP)) &&
           out.bmBitsPixel == 32 && out.bmBits && out.bmWidth > 0 && out.bmHeight > 0;
}

uint32_t PixelAt(const BITMAP& b, int x, int y)
{
    const auto* row = static_cast<const unsigned char*>(b.bmBits) + static_cast<size_t>(y) * b.bmWidthBytes;
    uint32_t v;
    std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
    return v;
}

} // namespace

HBITMAP ui::MakeDib(int width, int height, const std::vector<uint32_t>& pixels)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    BITMAP b;
    if (!bitmap || !ReadDib(bitmap, b)) return bitmap;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<unsigned char*>(b.bmBits) + static_cast<size_t>(y) * b.bmWidthBytes,
                    pixels.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    return bitmap;
}

HICON CreateIconIndirect(const ICONINFO* info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!info->hbmColor) {
        KPL_UI_UNSUPPORTED("monochrome icons");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    BITMAP color, mask;
    if (!ReadDib(info->hbmColor, color) || !ReadDib(info->hbmMask, mask) || mask.bmWidth != color.bmWidth ||
        mask.bmHeight != color.bmHeight) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto data = std::make_shared<IconData>();
    data->icon = info->fIcon != FALSE;
    data->hot = data->icon ? POINT{color.bmWidth / 2, color.bmHeight / 2}
                           : POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
    data->width = color.bmWidth;
    data->height = color.bmHeight;
    data->argb.resize(static_cast<size_t>(color.bmWidth) * color.bmHeight);
    bool anyAlpha = false;
    for (int y = 0; y < color.bmHeight; ++y)
        for (int x = 0; x < color.bmWidth; ++x) {
            const uint32_t v = PixelAt(color, x, y);
            anyAlpha = anyAlpha || (v >> 24) != 0;
            data->argb[static_cast<size_t>(y) * color.bmWidth + x] = v;
        }
    if (!anyAlpha) {
        for (int y = 0; y < color.bmHeight; ++y)
            for (int x = 0; x < color.bmWidth; ++x) {
                uint32_t& v = data->argb[static_cast<size_t>(y) * color.bmWidth + x];
                v = (PixelAt(mask, x, y) & 0xFFFFFF) ? 0 : (v | 0xFF000000u);
            }
    }
    auto* handle = reinterpret_cast<HICON>(new char); // a unique address names the icon
    std::lock_guard lk(S().lock);
    IconsLocked()[handle] = std::move(data);
    return handle;
}

bool GetIconInfo(HICON icon, ICONINFO* info)
{
    std::shared_ptr<const IconData> data;
    {
        std::lock_guard lk(S().lock);
        data = IconPixelsLocked(icon);
    }
    if (!info || !data) {
        const auto id = reinterpret_cast<uintptr_t>(icon);
        SetLastError(id >= IDC_ARROW && id <= IDC_HELP ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
        return false;
    }
    std::vector<uint32_t> mask(data->argb.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = (data->argb[i] >> 24) ? 0 : 0x00FFFFFFu;
    info->fIcon = data->icon ? TRUE : FALSE;
    info->xHotspot = static_cast<DWORD>(data->hot.x);
    info->yHotspot = static_cast<DWORD>(data->hot.y);
    info->hbmColor = MakeDib(data->width, data->height, data->argb);
    info->hbmMask = MakeDib(data->width, data->height, mask);
    return info->hbmColor && info->hbmMask;
}

bool DestroyIcon(HICON icon)
{
    {
        std::lock_guard lk(S().lock);
        if (!IconsLocked().erase(icon)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        if (S().cursor == icon) S().cursor = nullptr;
    }
    delete reinterpret_cast<char*>(icon);
    return true;
}

bool DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

} // namespace kpl
