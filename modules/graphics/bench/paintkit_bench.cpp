// Drawing and image-codec figures: antialiased pen strokes on a full-HD page image, a page of
// 10,000 strokes and a 100-page notebook rendered to PNG and to PDF (time, bytes and image objects
// per output), and the PNG encoding and decoding of such a page. Pages go to PNG as a page image
// export takes them: a context on a new bitmap image, the strokes drawn with the ink object's pen,
// and the image written by the PNG serializer into a stream while the context still holds it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/KGSGraphicsImpl.h"
#include "images/KGSBitmapImageImpl.h"
#include "images/KGSImageSerializers.h"
#include "kos/KOSIO.h"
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

// One page of ink as a page view draws it: a white page, then the strokes in a few colours and
// widths, some of them translucent (highlighter).
void DrawInkPage(KGSGraphicsImpl* g, const std::vector<std::vector<KOS_POINTF>>& strokes, size_t first, size_t count)
{
    g->FillRectangle(0, 0, kWidth, kHeight, 0xFFFFFFFF);
    g->SetSmoothing(true);
    static const uint32_t kColours[] = {0xFF000000, 0xFF2050C0, 0xFFC02020, 0x80F0E000};
    for (size_t i = 0; i < count; ++i) {
        const auto& stroke = strokes[(first + i) % strokes.size()];
        const uint32_t colour = kColours[i % 4];
        g->DrawLines(stroke.data(), static_cast<uint32_t>(stroke.size()), colour, colour == 0x80F0E000 ? 12.0f : 3.0f,
                     0, 2, 2, 2);
    }
}

// A stream that keeps what is written, as a page image file would.
class BytesStream final : public KGSRefCounted<KOSIO> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return KGSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface); }
    bool GetName(KOSString**) override { return false; }
    uint32_t GetMode() override { return KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return true; }
    bool Close() override { return true; }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return false; }
    bool GetTimeout(uint32_t*) override { return false; }
    bool Read(void*, uint32_t, uint32_t, uint32_t* done) override
    {
        if (done != nullptr) *done = 0;
        return false;
    }
    bool Write(const void* data, uint32_t size, uint32_t count, uint32_t* done) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        written.insert(written.end(), bytes, bytes + size_t{size} * count);
        if (done != nullptr) *done = count;
        return true;
    }
    bool SeekForward(uint32_t, uint32_t*) override { return false; }
    bool SeekBackward(uint32_t, uint32_t*) override { return false; }
    bool GetPosition(uint32_t* p) override
    {
        *p = static_cast<uint32_t>(written.size());
        return true;
    }
    bool SetPosition(uint32_t) override { return false; }
    bool Flush() override { return true; }
    bool GetSize(uint32_t* s) override
    {
        *s = static_cast<uint32_t>(written.size());
        return true;
    }
    uint32_t GetLastError() override { return 0; }

    std::vector<uint8_t> written;
};

// `pages` pages of `perPage` strokes each, every page drawn on a page image and written as PNG.
void RenderToPng(benchmark::State& state, size_t pages, size_t perPage)
{
    const auto strokes = MakeStrokes();
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (size_t page = 0; page < pages; ++page) {
            KDKPtr<KGSBitmapImage> image;
            if (!KGSCreateBitmapImage(kWidth, kHeight, nullptr, &image)) {
                state.SkipWithError("no page image");
                return;
            }
            KGSGraphicsImpl* g = KGSGraphicsImpl::CreateOnImage(image.Get());
            DrawInkPage(g, strokes, page * perPage, perPage);
            auto* stream = new BytesStream;
            if (!KGSPngSerializer().Write(image.Get(), stream)) state.SkipWithError("PNG not written");
            bytes += static_cast<double>(stream->written.size());
            stream->Release();
            static_cast<KGSPrinterGraphics*>(g)->Release();
        }
    }
    state.counters["bytes"] = bytes;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The same pages printed: a printer context writing a PDF file.
void RenderToPdf(benchmark::State& state, size_t pages, size_t perPage)
{
    const auto strokes = MakeStrokes();
    const std::string path = "/tmp/paintkit_bench_" + std::to_string(::getpid()) + ".pdf";
    const std::u16string device = u"file:" + std::u16string(path.begin(), path.end());
    std::string pdf;
    for (auto _ : state) {
        KGSGraphicsImpl* g = KGSGraphicsImpl::CreatePrinter(device.c_str());
        if (g == nullptr) {
            state.SkipWithError("no printer context");
            return;
        }
        g->StartDocument(u"Notebook");
        for (size_t page = 0; page < pages; ++page) {
            g->StartPage();
            DrawInkPage(g, strokes, page * perPage, perPage);
            g->EndPage();
        }
        g->EndDocument();
        static_cast<KGSPrinterGraphics*>(g)->Release();
        state.PauseTiming();
        std::ifstream in(path, std::ios::binary);
        pdf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.counters["bytes"] = static_cast<double>(pdf.size());
    state.counters["images"] = static_cast<double>(Occurrences(pdf, "/Subtype /Image"));
}

void BM_StrokePageToPng(benchmark::State& state) { RenderToPng(state, 1, 10000); }
void BM_StrokePageToPdf(benchmark::State& state) { RenderToPdf(state, 1, 10000); }
void BM_NotebookToPng(benchmark::State& state) { RenderToPng(state, 100, 1000); }
void BM_NotebookToPdf(benchmark::State& state) { RenderToPdf(state, 100, 1000); }
// Pages to PNG draw and deflate on several threads: their figures are wall-clock times.
BENCHMARK(BM_StrokePageToPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrokePageToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotebookToPng)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NotebookToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PngEncodePage(benchmark::State& state)
{
    const auto page = MakePage();
    std::vector<uint8_t> png;
    for (auto _ : state) kpl::codecs::EncodeImage(kpl::codecs::ImageFormat::Png, page.data(), kWidth, kHeight, png);
    state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_PngEncodePage)->Unit(benchmark::kMillisecond)->UseRealTime();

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
