// Owner drawing of menu items: a flat look with a light background and a darker picture column
// on popup menus. Text and pictures are drawn through the graphics module on the item's DC.
#include <algorithm>
#include <cmath>
#include <vector>

#include "KWSMenuWindowImpl.h"
#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"

using namespace kpl;

namespace {

constexpr const char16_t* kMenuFont = u"sans-serif";
constexpr float kMenuFontSize = 9; // points: 12 pixels

uint32_t ToArgb(COLORREF c)
{
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

uint32_t Sys(int index) { return ToArgb(GetSysColor(index)); }

// The colour with its lightness L replaced by L + (a - b * L) / 100.
uint32_t Lightened(int index, int a, int b)
{
    const uint32_t hsl = KWSRgbToHsl(GetSysColor(index));
    const int l = static_cast<int>((hsl >> 8) & 0xFF);
    const int lighter = std::clamp(l + (a - b * l) / 100, 0, 255);
    return ToArgb(KWSHslToRgb((hsl & 0xFF00FFu) | (static_cast<uint32_t>(lighter) << 8)));
}

uint32_t PopupBackground() { return Lightened(COLOR_BTNFACE, 19125, 75); }
uint32_t ColumnColour() { return Lightened(COLOR_BTNFACE, 5100, 20); }

std::u16string WithoutAmpersands(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text) {
        if (c != u'&') out += c;
    }
    return out;
}

KDKPtr<KGSGraphics> MeasuringContext()
{
    KDKPtr<KGSGraphics> g;
    if (KGSGraphicsFactory* factory = KWSGraphicsFactory(); factory != nullptr) factory->CreateBitmapGraphics(1, 1, &g);
    return g;
}

KOSSIZE Measure(KGSGraphics* g, const std::u16string& text)
{
    return g->MeasureText(text.c_str(), kMenuFont, kMenuFontSize, 0, KGS_TEXT_NO_WRAP, 0);
}

// A highlighted area: a light fill of the highlight colour inside a frame of it.
void HighlightFrame(KGSGraphics* g, float l, float t, float r, float b)
{
    const uint32_t highlight = Sys(COLOR_HIGHLIGHT);
    g->FillRectangle(l, t, r, b, (highlight & 0x00FFFFFFu) | 0x40000000u);
    g->FillRectangle(l, t, r, t + 1, highlight);
    g->FillRectangle(l, b - 1, r, b, highlight);
    g->FillRectangle(l, t, l + 1, b, highlight);
    g->FillRectangle(r - 1, t, r, b, highlight);
}

// The 14 x 14 check mark shown by checked items without a picture of their own; made for each
// drawing, so no image outlives the graphics module.
KDKPtr<KGSImage> CheckImage()
{
    KDKPtr<KGSImage> image;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (factory == nullptr) return image;
    std::vector<uint32_t> pixels(14 * 14, 0);
    const uint32_t ink = 0xFF000000u;
    // A tick: down from (3, 6) to (5, 9), then up to (10, 3), two pixels thick.
    const int points[][2] = {{3, 6}, {4, 7}, {5, 8}, {6, 7}, {7, 6}, {8, 5}, {9, 4}, {10, 3}};
    for (const auto& p : points) {
        pixels[static_cast<size_t>(p[1] * 14 + p[0])] = ink;
        pixels[static_cast<size_t>((p[1] + 1) * 14 + p[0])] = ink;
    }
    KDKPtr<KGSBitmapImage> bitmap;
    if (factory->CreateBitmapImage(14, 14, pixels.data(), &bitmap)) image = bitmap.Get();
    return image;
}

} // namespace

void KWSMenuWindowImpl::MeasureItem(MEASUREITEMSTRUCT* item, HWND)
{
    const auto* record = reinterpret_cast<const KWS_MENU_ITEM_DATA*>(item->itemData);
    if (item->CtlType != ODT_MENU || record == nullptr) return;
    float width = 0, height = 4; // a separator keeps these; the menu widens it
    KDKPtr<KGSGraphics> g = MeasuringContext();
    if (g.IsValid() && (record->hasLabel || record->hasShortcut)) {
        const float space = Measure(g.Get(), u" ").width;
        if (record->hasLabel) {
            const KOSSIZE label = Measure(g.Get(), WithoutAmpersands(record->label));
            width = label.width + 2 * space;
            height = label.height;
        }
        if (record->hasShortcut) {
            const KOSSIZE keys = Measure(g.Get(), record->shortcut);
            height = std::max(height, keys.height);
            width += keys.width + 8 * space;
        }
    }
    if (record->popupItem && width != 0) {
        width += 40;
        height = std::max(height, 22.0f);
    }
    item->itemWidth = static_cast<UINT>(width + 0.5f);
    item->itemHeight = static_cast<UINT>(height + 0.5f);
}

bool KWSMenuWindowImpl::DrawItem(const DRAWITEMSTRUCT* item)
{
    const auto* record = reinterpret_cast<const KWS_MENU_ITEM_DATA*>(item->itemData);
    if (item->CtlType != ODT_MENU || record == nullptr) return true;
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    if (factory == nullptr) return true;
    KGS_GRAPHICS_TARGET target{sizeof(KGS_GRAPHICS_TARGET), 0, nullptr, item->hDC};
    KDKPtr<KGSGraphics> g;
    if (!factory->CreateGraphics(&target, &g) || !g.IsValid()) return true;

    const auto L = static_cast<float>(item->rcItem.left), T = static_cast<float>(item->rcItem.top);
    const auto R = static_cast<float>(item->rcItem.right), B = static_cast<float>(item->rcItem.bottom);
    const bool popup = record->popupItem;
    const bool disabled = (item->itemState & ODS_GRAYED) != 0;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const bool checked = (item->itemState & ODS_CHECKED) != 0;
    const bool hot = (item->itemState & ODS_HOTLIGHT) != 0;
    const float highlightRight = popup ? R - 1 : R - 5;
    const float textLeft = popup ? L + 26 : L + 8, textRight = popup ? R - 14 : R;

    if (popup) {
        g->FillRectangle(L, T, R, B, PopupBackground());
        g->FillRectangle(L, T, L + 22, B, ColumnColour());
        KGSImage* picture = record->image.Get();
        KDKPtr<KGSImage> check;
        if (!disabled && record->hasLabel) {
            if (selected) HighlightFrame(g.Get(), L, T, highlightRight, B - 1);
            if (checked) {
                HighlightFrame(g.Get(), L + 1, T + 1, L + 21, B - 2);
                if (picture == nullptr) {
                    check = CheckImage();
                    picture = check.Get();
                }
            }
        }
        KDKPtr<KGSImage> grey;
        if (picture != nullptr && (disabled || !record->hasLabel)) {
            grey = KWSCreateGreyImage(picture);
            if (grey.IsValid()) picture = grey.Get();
        }
        if (picture != nullptr) {
            const float x = L + (22 - static_cast<float>(picture->GetWidth())) / 2;
            const float y = T + (B - T - static_cast<float>(picture->GetHeight())) / 2;
            g->DrawImageAt(picture, std::floor(x), std::floor(y));
        }
    } else if (!disabled && record->hasLabel) {
        if (hot) {
            HighlightFrame(g.Get(), L, T, highlightRight, B - 1);
        } else if (!selected) {
            g->FillRectangle(L, T, R, B, Sys(COLOR_BTNFACE));
        } else {
            // The item whose drop-down is open: an outline open at the bottom and a shadow on
            // its right.
            const uint32_t outline = Sys(COLOR_BTNSHADOW);
            g->FillRectangle(L, T, highlightRight, B - 1, ColumnColour());
            g->FillRectangle(L, T, L + 1, B - 1, outline);
            g->FillRectangle(L, T, highlightRight, T + 1, outline);
            g->FillRectangle(highlightRight - 1, T, highlightRight, B - 1, outline);
            const COLORREF face = GetSysColor(COLOR_BTNFACE);
            for (int k = 1; k <= 4; ++k) {
                for (int row = 0; T + static_cast<float>(row) < B; ++row) {
                    const int factor = row < 4 ? 255 : row < 8 ? 255 - 6 * k * (row - 3) : 255 - 30 * k;
                    const COLORREF c = RGB(static_cast<BYTE>(GetRValue(face) * factor / 255),
                                           static_cast<BYTE>(GetGValue(face) * factor / 255),
                                           static_cast<BYTE>(GetBValue(face) * factor / 255));
                    const float x = R - static_cast<float>(k);
                    g->FillRectangle(x, T + static_cast<float>(row), x + 1, T + static_cast<float>(row) + 1,
                                     ToArgb(c));
                }
            }
        }
    }

    if (!record->hasLabel && !record->hasShortcut) {
        const float middle = std::floor(T + (B - T) / 2);
        g->FillRectangle(textLeft, middle, textRight, middle + 1, Sys(COLOR_GRAYTEXT));
        return true;
    }
    const uint32_t colour = Sys(disabled ? COLOR_GRAYTEXT : 7 /* COLOR_MENUTEXT */);
    if (record->hasLabel) {
        g->DrawText(WithoutAmpersands(record->label).c_str(), textLeft, T, textRight, B, kMenuFont, kMenuFontSize, 0,
                    KGS_TEXT_NO_WRAP, KGS_ALIGN_LEFT | KGS_ALIGN_VCENTER, colour);
    }
    if (record->hasShortcut) {
        g->DrawText(record->shortcut.c_str(), textLeft, T, textRight, B, kMenuFont, kMenuFontSize, 0,
                    KGS_TEXT_NO_WRAP, KGS_ALIGN_RIGHT | KGS_ALIGN_VCENTER, colour);
    }
    return true;
}
