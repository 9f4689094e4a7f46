// Image lists: pictures of one size, kept as straight-alpha bitmaps.
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "../ui_internal.h"
#include "controls_internal.h"
#include "kpl/error.h"

namespace kpl {

struct ImageList__ {
    int cx = 0;
    int cy = 0;
    COLORREF background = CLR_NONE;
    std::vector<std::unique_ptr<gdiplus::Bitmap>> images;
};

namespace controls {
namespace {

struct ListTable {
    std::mutex lock;
    std::unordered_set<HIMAGELIST> lists;
};

ListTable& Lists()
{
    static auto* table = new ListTable;
    return *table;
}

// Lists are used on the thread that draws them; the table only tells live handles from stale ones.
bool Live(HIMAGELIST list)
{
    std::lock_guard lk(Lists().lock);
    return list && Lists().lists.count(list) != 0;
}

std::unique_ptr<gdiplus::Bitmap> PictureOf(HICON icon, int cx, int cy)
{
    std::shared_ptr<const ui::IconData> data;
    {
        std::lock_guard lk(ui::S().lock);
        data = ui::IconPixelsLocked(icon);
    }
    if (!data || data->width <= 0 || data->height <= 0) return nullptr;
    gdiplus::Bitmap source(data->width, data->height);
    if (!source.IsValid()) return nullptr;
    std::copy(data->argb.begin(), data->argb.end(), source.Pixels());
    auto picture = std::make_unique<gdiplus::Bitmap>(cx, cy);
    if (!picture->IsValid()) return nullptr;
    if (data->width == cx && data->height == cy) {
        std::copy(data->argb.begin(), data->argb.end(), picture->Pixels());
    } else if (auto g = gdiplus::Graphics::FromImage(picture.get())) {
        g->DrawImage(source, {0, 0, static_cast<float>(cx), static_cast<float>(cy)},
                     {0, 0, static_cast<float>(data->width), static_cast<float>(data->height)});
    }
    return picture;
}

} // namespace

bool DrawImageListEntry(HIMAGELIST list, int index, HDC dc, int x, int y, bool greyed)
{
    if (!Live(list) || index < 0 || static_cast<size_t>(index) >= list->images.size()) return false;
    Painter p(dc);
    if (!p.Ok()) return false;
    const gdiplus::Bitmap& image = *list->images[static_cast<size_t>(index)];
    if (!greyed) {
        p.Image(image, x, y);
        return true;
    }
    gdiplus::Bitmap grey(image.GetWidth(), image.GetHeight());
    const uint32_t* src = image.Pixels();
    uint32_t* dst = grey.Pixels();
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i) {
        const uint32_t c = src[i];
        const uint32_t l = (((c >> 16) & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + (c & 0xFF) * 11) / 100;
        const uint32_t light = 128 + l / 2;
        dst[i] = (c & 0xFF000000u) | (light << 16) | (light << 8) | light;
    }
    p.Image(grey, x, y, 0.6f);
    return true;
}

} // namespace controls

using namespace controls;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int)
{
    if (cx <= 0 || cy <= 0 || static_cast<int64_t>(cx) * cy > static_cast<int64_t>(gdiplus::Bitmap::kMaxBitmapPixels)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((flags & ~ILC_MASK) != ILC_COLOR32) {
        KPL_CONTROLS_UNSUPPORTED("image list colour depth");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* list = new ImageList__;
    list->cx = cx;
    list->cy = cy;
    std::lock_guard lk(Lists().lock);
    Lists().lists.insert(list);
    return list;
}

bool ImageList_Destroy(HIMAGELIST list)
{
    {
        std::lock_guard lk(Lists().lock);
        if (!list || !Lists().lists.erase(list)) return false;
    }
    delete list;
    return true;
}

int ImageList_GetImageCount(HIMAGELIST list) { return Live(list) ? static_cast<int>(list->images.size()) : 0; }

bool ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy)
{
    if (!Live(list) || !cx || !cy) return false;
    *cx = list->cx;
    *cy = list->cy;
    return true;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon)
{
    if (!Live(list) || index < -1 || index >= static_cast<int>(list->images.size())) return -1;
    auto picture = PictureOf(icon, list->cx, list->cy);
    if (!picture) return -1;
    if (index == -1) {
        list->images.push_back(std::move(picture));
        return static_cast<int>(list->images.size()) - 1;
    }
    list->images[static_cast<size_t>(index)] = std::move(picture);
    return index;
}

bool ImageList_Remove(HIMAGELIST list, int index)
{
    if (!Live(list)) return false;
    if (index == -1) {
        list->images.clear();
        return true;
    }
    if (index < 0 || static_cast<size_t>(index) >= list->images.size()) return false;
    list->images.erase(list->images.begin() + index);
    return true;
}

bool ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style)
{
    if (style & ~ILD_TRANSPARENT) {
        KPL_CONTROLS_UNSUPPORTED("image list drawing style");
        return false;
    }
    return DrawImageListEntry(list, index, dc, x, y, false);
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags)
{
    if (flags & ~ILD_TRANSPARENT) {
        KPL_CONTROLS_UNSUPPORTED("image list icon style");
        return nullptr;
    }
    if (!Live(list) || index < 0 || static_cast<size_t>(index) >= list->images.size()) return nullptr;
    const gdiplus::Bitmap& picture = *list->images[static_cast<size_t>(index)];
    const size_t n = static_cast<size_t>(list->cx) * static_cast<size_t>(list->cy);
    const std::vector<uint32_t> pixels(picture.Pixels(), picture.Pixels() + n);
    std::vector<uint32_t> clear(n); // the mask: white where a pixel is clear
    for (size_t i = 0; i < n; ++i) clear[i] = (pixels[i] >> 24) == 0 ? 0x00FFFFFFu : 0;
    HBITMAP colour = ui::MakeDib(list->cx, list->cy, pixels);
    HBITMAP mask = ui::MakeDib(list->cx, list->cy, clear);
    HICON icon = nullptr;
    if (colour && mask) {
        ICONINFO ii{TRUE, 0, 0, mask, colour};
        icon = CreateIconIndirect(&ii);
    }
    if (colour) DeleteObject(colour);
    if (mask) DeleteObject(mask);
    return icon;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour)
{
    if (!Live(list)) return CLR_NONE;
    const COLORREF old = list->background;
    list->background = colour;
    return old;
}

} // namespace kpl
