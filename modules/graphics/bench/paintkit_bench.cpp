// Drawing and image-codec figures: antialiased pen strokes on a full-HD page image, and the PNG
// encoding and decoding of such a page.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "context/KGSGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "kpl/codecs.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// 10,000 strokes of 50 points each: wavy pen strokes spread over the page.
std::vector<std::vector<KOS_POINTF>> MakeStrokes()
{
    std::vector<std::vector<KOS_POINTF>> strokes(10000);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (auto& stroke : strokes) {
        float x = static_cast<float>(next() % kWidth), y = static_cast<float>(next() % kHeight);
        const float angle = static_cast<float>(next() % 628) / 100.0f;
        for (int i = 0; i < 50; ++i) {
            stroke.push_back({x, y});
            x += 3.0f * std::cos(angle + 0.3f * std::sin(i * 0.4f));
            y += 3.0f * std::sin(angle + 0.3f * std::sin(i * 0.4f));
        }
    }
    return strokes;
}

void BM_AntialiasedStrokes(benchmark::State& state)
{
    const auto strokes = MakeStrokes();
    for (auto _ : state) {
        auto* image = new KGSBitmapImageImpl(kWidth, kHeight);
        KGSGraphicsImpl* g = KGSGraphicsImpl::CreateOnImage(image);
        g->SetSmoothing(true);
        for (const auto& stroke : strokes)
            g->DrawLines(stroke.data(), static_cast<uint32_t>(stroke.size()), 0xFF2050C0, 3.0f, 0, 2, 2, 2);
        static_cast<KGSPrinterGraphics*>(g)->Release();
        image->Release();
    }
    state.counters["strokes/s"] = benchmark::Counter(static_cast<double>(strokes.size()) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AntialiasedStrokes)->Unit(benchmark::kMillisecond);

// A page image: a light background with a few hundred strokes, as a drawn page looks.
std::vector<uint32_t> MakePage()
{
    auto* image = new KGSBitmapImageImpl(kWidth, kHeight);
    KGSGraphicsImpl* g = KGSGraphicsImpl::CreateOnImage(image);
    g->FillRectangle(0, 0, kWidth, kHeight, 0xFFFAFAF5);
    g->SetSmoothing(true);
    const auto strokes = MakeStrokes();
    for (size_t i = 0; i < 500; ++i)
        g->DrawLines(strokes[i].data(), 50, 0xFF000000 | static_cast<uint32_t>(i * 2654435761u >> 8), 4.0f, 0, 2, 2, 2);
    static_cast<KGSPrinterGraphics*>(g)->Release();
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    image->GetPixels(pixels.data());
    image->Release();
    return pixels;
}

void BM_PngEncodePage(benchmark::State& state)
{
    const auto page = MakePage();
    std::vector<uint8_t> png;
    for (auto _ : state) kpl::codecs::EncodeImage(kpl::codecs::ImageFormat::Png, page.data(), kWidth, kHeight, png);
    state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_PngEncodePage)->Unit(benchmark::kMillisecond);

void BM_PngDecodePage(benchmark::State& state)
{
    const auto page = MakePage();
    std::vector<uint8_t> png;
    kpl::codecs::EncodeImage(kpl::codecs::ImageFormat::Png, page.data(), kWidth, kHeight, png);
    kpl::codecs::DecodedImage decoded;
    for (auto _ : state) kpl::codecs::DecodeImage(kpl::codecs::ImageFormat::Png, png.data(), png.size(), decoded);
    if (decoded.pixels != page) state.SkipWithError("decoded page differs");
}
BENCHMARK(BM_PngDecodePage)->Unit(benchmark::kMillisecond);

} // namespace
