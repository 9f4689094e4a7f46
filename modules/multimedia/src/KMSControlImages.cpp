#include "KMSControlImages.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kClear = 0x00000000u;

struct Canvas {
    KMSControlPixels image;
    Canvas(uint32_t width, uint32_t height, uint32_t fill)
    {
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<size_t>(width) * height, fill);
    }
    void Set(int x, int y, uint32_t colour)
    {
        if (x >= 0 && y >= 0 && x < static_cast<int>(image.width) && y < static_cast<int>(image.height))
            image.pixels[static_cast<size_t>(y) * image.width + x] = colour;
    }
    // A filled disc centred in the canvas.
    void Disc(double radius, uint32_t colour)
    {
        const double cx = image.width / 2.0, cy = image.height / 2.0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) Set(static_cast<int>(x), static_cast<int>(y), colour);
    }
    // A triangle pointing right, inside the box (left, top, size).
    void Triangle(int left, int top, int size, uint32_t colour)
    {
        for (int y = 0; y < size; ++y) {
            const int reach = std::min(y, size - 1 - y) * 2 + 1;
            for (int x = 0; x < reach && x < size; ++x) Set(left + x, top + y, colour);
        }
    }
    void Box(int left, int top, int right, int bottom, uint32_t colour)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) Set(x, y, colour);
    }
};

// A vertical ramp from `top` to `bottom` colour over `height` rows, one column wide or more.
Canvas Column(uint32_t width, uint32_t height, uint32_t top, uint32_t bottom)
{
    Canvas canvas(width, height, kClear);
    for (uint32_t y = 0; y < height; ++y) {
        const double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
        uint32_t colour = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const double a = (top >> shift) & 0xFF, b = (bottom >> shift) & 0xFF;
            colour |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
        }
        for (uint32_t x = 0; x < width; ++x) canvas.Set(static_cast<int>(x), static_cast<int>(y), colour);
    }
    return canvas;
}

Canvas Button(bool pause, bool pressed)
{
    Canvas canvas(32, 32, kClear);
    canvas.Disc(15.5, pressed ? 0xFF1E3C64u : 0xFF2E5C96u);
    canvas.Disc(13.5, pressed ? 0xFF2A4E80u : 0xFF3C78C0u);
    if (pause) {
        canvas.Box(10, 9, 14, 23, kWhite);
        canvas.Box(18, 9, 22, 23, kWhite);
    } else {
        canvas.Triangle(12, 8, 16, kWhite);
    }
    return canvas;
}

} // namespace

std::vector<uint32_t> KMSSoundPicture()
{
    constexpr int kSize = 100;
    std::vector<uint32_t> pixels(kSize * kSize, 0xFFFFFFFFu);
    auto set = [&](int x, int y) {
        if (x >= 0 && x < kSize && y >= 0 && y < kSize) pixels[y * kSize + x] = 0xFF404040u;
    };
    for (int y = 40; y < 60; ++y)
        for (int x = 20; x < 35; ++x) set(x, y); // the magnet
    for (int x = 35; x < 55; ++x) {
        const int half = 10 + (x - 35); // the cone widens
        for (int y = 50 - half; y < 50 + half; ++y) set(x, y);
    }
    for (int radius : {12, 22}) // the waves
        for (int angle = -45; angle <= 45; ++angle) {
            const double a = angle * 3.14159265358979 / 180.0;
            for (int t = 0; t < 3; ++t) {
                const double r = radius + t;
                set(60 + static_cast<int>(r * std::cos(a)), 50 + static_cast<int>(r * std::sin(a)));
            }
        }
    return pixels;
}

KMSControlPixels KMSGetControlImage(KMSControlImage which)
{
    switch (which) {
    case KMSControlImage::Poster: {
        Canvas canvas(64, 64, kClear);
        canvas.Disc(31.5, 0xFF202020u);
        canvas.Disc(29.0, 0xFF505050u);
        canvas.Triangle(24, 16, 32, kWhite);
        return canvas.image;
    }
    case KMSControlImage::Play: return Button(false, false).image;
    case KMSControlImage::PlayPressed: return Button(false, true).image;
    case KMSControlImage::Pause: return Button(true, false).image;
    case KMSControlImage::PausePressed: return Button(true, true).image;
    case KMSControlImage::BarLeft:
    case KMSControlImage::BarRight: {
        Canvas canvas = Column(4, 29, 0xFF606060u, 0xFF202020u);
        // Rounded outer corners.
        const int outer = which == KMSControlImage::BarLeft ? 0 : 3;
        for (int y : {0, 28}) canvas.Set(outer, y, kClear);
        return canvas.image;
    }
    case KMSControlImage::BarMiddle: return Column(1, 29, 0xFF606060u, 0xFF202020u).image;
    case KMSControlImage::TrackLeft:
    case KMSControlImage::TrackRight: {
        Canvas canvas = Column(2, 5, 0xFF9FC8F0u, 0xFF3C78C0u);
        const int outer = which == KMSControlImage::TrackLeft ? 0 : 1;
        for (int y : {0, 4}) canvas.Set(outer, y, kClear);
        return canvas.image;
    }
    case KMSControlImage::TrackPlayed: return Column(1, 5, 0xFF9FC8F0u, 0xFF3C78C0u).image;
    case KMSControlImage::TrackRemaining: return Column(1, 5, 0xFFB0B0B0u, 0xFF707070u).image;
    case KMSControlImage::Thumb: {
        Canvas canvas(12, 12, kClear);
        canvas.Disc(5.8, 0xFF404040u);
        canvas.Disc(4.6, kWhite);
        return canvas.image;
    }
    case KMSControlImage::SoundPicture: {
        KMSControlPixels image;
        image.width = image.height = 100;
        image.pixels = KMSSoundPicture();
        return image;
    }
    case KMSControlImage::Count: break;
    }
    return {};
}
