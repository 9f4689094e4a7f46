#include "kdk/KDKTextImage.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kos/KOSSystem.h"

namespace {

constexpr float kMargin = 5;
// Text style, alignment and flags of the lines: plain, vertically centred, no wrapping at
// screen size.
constexpr uint32_t kStyle = 0;
constexpr uint32_t kDrawAlignment = 6;
constexpr uint32_t kMeasureAlignment = 2;
constexpr uint32_t kFlags = 0x12;

struct Line {
    std::u16string text;
    KOSSIZE size;
};

std::vector<Line> Lines(const char16_t* text, const char16_t* fontName, float fontSize)
{
    std::vector<Line> lines;
    const std::u16string all = text != nullptr ? text : u"";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(u'\n', start);
        if (end == std::u16string::npos) end = all.size();
        Line line{all.substr(start, end - start), {}};
        line.size = KDKMeasureTextLine(line.text.c_str(), fontName, fontSize);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace

KOSSIZE KDKMeasureTextLine(const char16_t* text, const char16_t* fontName, float fontSize)
{
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory.IsValid() || !KDKGraphicsFactory->CreateBitmapGraphics(1000, 50, &graphics) ||
        !graphics.IsValid())
        return {0, 0};
    return graphics->MeasureText(text != nullptr ? text : u"", fontName, fontSize, kStyle, kFlags, kMeasureAlignment);
}

bool KDKCreateTextImage(const char16_t* text, KGSImage* icon, const char16_t* fontName, float fontSize,
                        uint32_t colour, uint32_t layout, int32_t width, int32_t height, KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!KDKGraphicsFactory.IsValid()) return false;
    const std::vector<Line> lines = Lines(text, fontName, fontSize);
    float textWidth = 0, textHeight = 0, wholeHeights = 0;
    for (const Line& line : lines) {
        textWidth = std::max(textWidth, line.size.width);
        textHeight += line.size.height;
        wholeHeights += std::ceil(line.size.height);
    }

    const bool right = (layout & KDK_TEXT_IMAGE_ICON_RIGHT) != 0;
    const bool above = !right && (layout & KDK_TEXT_IMAGE_ICON_ABOVE) != 0;
    const bool below = !right && !above && (layout & KDK_TEXT_IMAGE_ICON_BELOW) != 0;
    const bool beside = !above && !below;
    const bool spread = lines.size() > 1 && (layout & KDK_TEXT_IMAGE_SPREAD_LINES) != 0;

    KDKPtr<KGSImage> picture(icon);
    float iconWidth = picture.IsValid() ? static_cast<float>(picture->GetWidth()) : 0;
    float iconHeight = picture.IsValid() ? static_cast<float>(picture->GetHeight()) : 0;
    if (width == -1 && height == -1) {
        if (beside) {
            width = static_cast<int32_t>(std::ceil(textWidth) + iconWidth + (picture.IsValid() ? kMargin : 0));
            height = static_cast<int32_t>(std::max(iconHeight, std::ceil(textHeight)));
        } else {
            width = static_cast<int32_t>(std::max(iconWidth, std::ceil(textWidth)));
            height = static_cast<int32_t>(iconHeight + wholeHeights);
        }
        width += 10;
        height += 10;
    } else if (picture.IsValid() && (iconWidth > width - 10.0f || iconHeight > height - 10.0f)) {
        KDKPtr<KGSImage> fitted;
        if (!KDKFitImage(picture.Get(), static_cast<float>(width - 10), static_cast<float>(height - 10), &fitted))
            fitted.Release();
        picture = fitted;
        iconWidth = picture.IsValid() ? static_cast<float>(picture->GetWidth()) : 0;
        iconHeight = picture.IsValid() ? static_cast<float>(picture->GetHeight()) : 0;
    }
    if (width <= 0 || height <= 0) return false;
    const float w = static_cast<float>(width), h = static_cast<float>(height);

    // The icon's corner and the room of the text.
    float iconX, iconY, left, top, roomRight, roomBottom;
    const float gap = picture.IsValid() ? kMargin : 0;
    if (beside) {
        iconY = (h - iconHeight) * 0.5f;
        iconX = right ? w - kMargin - iconWidth : kMargin;
        left = right ? kMargin : kMargin + iconWidth + gap;
        roomRight = right ? w - kMargin - iconWidth - gap : w - kMargin;
        top = kMargin;
        roomBottom = h - kMargin;
    } else {
        iconX = (w - iconWidth) * 0.5f;
        iconY = above ? kMargin : h - kMargin - iconHeight;
        left = kMargin;
        roomRight = w - kMargin;
        top = above ? kMargin + iconHeight : kMargin;
        roomBottom = below ? h - kMargin - iconHeight : h - kMargin;
    }

    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory->CreateBitmapGraphics(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                  &graphics) ||
        !graphics.IsValid())
        return false;
    const bool opaqueGround = !KDKSystem.IsValid() || KDKSystem->GetOSFamily() == 0;
    if (opaqueGround) graphics->FillRectangle(0, 0, w, h, 0xFFFFFFFFu);

    const float leftover = (roomBottom - top) - textHeight;
    float y = spread ? top : top + leftover * 0.5f;
    const float between = spread ? leftover / static_cast<float>(lines.size() - 1) : 0;
    for (const Line& line : lines) {
        if (!line.text.empty())
            graphics->DrawText(line.text.c_str(), left, y, roomRight, y + line.size.height, fontName, fontSize, kStyle,
                               kFlags, kDrawAlignment, colour);
        y += line.size.height + between;
    }

    KGSImage* surface = nullptr;
    if (!graphics->GetImage(&surface) || surface == nullptr) return false;
    if (opaqueGround) {
        // The ground turns transparent and the text black, its darkness kept as alpha.
        KDKPtr<KGSBitmapImage> bitmap;
        if (surface->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) && bitmap.IsValid()) {
            std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
            if (bitmap->GetPixels(pixels.data())) {
                for (uint32_t& p : pixels) {
                    const uint32_t sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                    p = (255 - sum / 3) << 24;
                }
                bitmap->SetPixels(pixels.data());
            }
        }
    }
    if (picture.IsValid())
        graphics->DrawImageStretched(picture.Get(), std::round(iconX), std::round(iconY),
                                     std::round(iconX + iconWidth), std::round(iconY + iconHeight));
    surface->AddRef();
    *out = surface;
    return true;
}
