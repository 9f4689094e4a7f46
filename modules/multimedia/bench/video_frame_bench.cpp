// The video player's work per frame of a 1280 x 720 clip: decoding and scaling a frame to 32-bit
// pixels, copying a new frame into the player's image, and the player's Draw of the frame with its
// controls onto a 1280 x 720 bitmap.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KGSGraphicsFactoryImpl.h"
#include "KMSDirectShowPlayerImpl.h"
#include "KMSIOMediaSource.h"
#include "KOSIOFactoryImpl.h"
#include "UnusedMultimediaOperations.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kpl/text.h"
#include "kpl/video.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// A 5 s 1280 x 720 clip at 25 fps made once by the ffmpeg program; empty when it cannot be made.
const std::string& Clip()
{
    static const std::string path = [] {
        std::string made = (std::filesystem::temp_directory_path() / ("kavra-video-bench-" + std::to_string(getpid()) + ".mp4")).string();
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=5 "
                                    "-c:v libx264 -pix_fmt yuv420p -g 25 '" + made + "'";
        if (std::system(command.c_str()) != 0) made.clear();
        return made;
    }();
    return path;
}

void SetUpFactories()
{
    if (!KDKIOFactory.IsValid()) KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
    if (!KDKGraphicsFactory.IsValid()) KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl());
}

KDKPtr<KOSIO> OpenClip()
{
    KDKPtr<KOSIO> file;
    if (!KDKIOFactory->CreateFileIO(&file) || !file->Open(kpl::FromUtf8(Clip()).c_str(), KOS_IO_READ)) file.Release();
    return file;
}

class BenchClip final : public UnusedClipOperations {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    bool Clone(KOSObject** out) override { return *out = this, true; }
    int32_t Compare(KOSObject* other) override { return other == this ? 0 : 1; }
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    int32_t GetKind() override { return 2; }
    KOSIO* OpenStream() override
    {
        KDKPtr<KOSIO> file = OpenClip();
        KOSIO* out = file.Get();
        if (out != nullptr) out->AddRef();
        return out;
    }
};

void BM_DecodeAndScaleFrame(benchmark::State& state)
{
    SetUpFactories();
    if (Clip().empty()) {
        state.SkipWithError("no clip");
        return;
    }
    KDKPtr<KOSIO> file = OpenClip();
    auto source = std::make_unique<KMSIOMediaSource>(file.Get());
    auto decoder = kpl::VideoDecoder::Open(*source);
    std::vector<uint32_t> pixels;
    int64_t at = 0;
    for (auto _ : state) {
        if (!decoder || !decoder->Next(pixels, &at)) {
            state.PauseTiming();
            file = OpenClip();
            source = std::make_unique<KMSIOMediaSource>(file.Get());
            decoder = kpl::VideoDecoder::Open(*source);
            if (!decoder || !decoder->Next(pixels, &at)) {
                state.SkipWithError("no frame");
                return;
            }
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodeAndScaleFrame)->Unit(benchmark::kMillisecond);

void BM_NewFrameIntoImage(benchmark::State& state)
{
    SetUpFactories();
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0xFF336699u);
    KDKPtr<KGSBitmapImage> image;
    KDKGraphicsFactory->CreateBitmapImage(kWidth, kHeight, pixels.data(), &image);
    for (auto _ : state) {
        pixels[0] ^= 1;
        image->SetPixels(pixels.data());
    }
}
BENCHMARK(BM_NewFrameIntoImage)->Unit(benchmark::kMillisecond);

void BM_DrawFrameWithControls(benchmark::State& state)
{
    SetUpFactories();
    if (Clip().empty()) {
        state.SkipWithError("no clip");
        return;
    }
    BenchClip clip;
    auto* player = new KMSDirectShowPlayerImpl(nullptr);
    if (player->Open(&clip, nullptr) != KMS_OPEN_OK) {
        player->Release();
        state.SkipWithError("no player");
        return;
    }
    player->OnMouseDown(147, 10, 10); // past the poster
    player->OnMouseUp(147, 10, 10);
    player->OnMouseDown(147, 10, 10); // the controls show
    player->OnMouseUp(147, 10, 10);
    player->Pause();
    KDKPtr<KGSGraphics> graphics;
    KDKGraphicsFactory->CreateBitmapGraphics(kWidth, kHeight, &graphics);
    for (auto _ : state) player->Draw(graphics.Get());
    player->Close();
    player->Release();
}
BENCHMARK(BM_DrawFrameWithControls)->Unit(benchmark::kMillisecond);

} // namespace
