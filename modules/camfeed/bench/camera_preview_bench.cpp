// One second of camera preview at 1920 x 1080 YUYV, 30 pictures a second: the simulated camera
// reads raw pictures from a file made once by the ffmpeg program (so the generator's cost is left
// out), the frame sink converts each, and for each new picture the preview refreshes its bitmap
// from the sink (as the camera's Draw does) and paints it at its own size into a 1920 x 1080
// off-screen surface (as the view paints its page). Counters: the process's CPU seconds per second
// of preview (goal: under 1), the pictures the camera delivered and the preview painted each
// second, and those it skipped (goal: 0), beside the machine's load average over the last minute
// (skips on a busy machine are threads waiting for a core). BM_PictureConversion and
// BM_PicturePaint give the two halves' cost for one picture.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KDCFrameSink.h"
#include "KDCPreviewPicture.h"
#include "KGSGraphicsFactoryImpl.h"
#include "ProcessCpu.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kpl/camera.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The simulated camera's folder with two seconds of raw pictures; empty when ffmpeg fails.
const std::string& CameraFolder()
{
    static const std::string folder = [] {
        static const std::string made =
            (std::filesystem::temp_directory_path() / ("kavra-camera-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(made);
        // Two seconds of pictures are 250 MB: they go when the benchmark ends.
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(made, error);
        });
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=2 "
                                    "-pix_fmt yuyv422 -f rawvideo '" + made + "/pictures.yuv'";
        if (std::system(command.c_str()) != 0) return std::string();
        std::ofstream(made + "/camera.txt") << "format 1920 1080 1/30\nsource " << made << "/pictures.yuv\n";
        std::ofstream(made + "/present") << "";
        return made;
    }();
    return folder;
}

struct Preview final : KDCFrameSinkCallback {
    std::mutex mutex;
    std::condition_variable arrived;
    int pending = 0;
    std::atomic<int> received{0};
    void OnFrame() override
    {
        ++received;
        std::lock_guard lock(mutex);
        ++pending;
        arrived.notify_one();
    }
};

// The allocator settings every program's core makes at its start (blocks up to 32 MiB from the
// heaps, freed memory kept): without them each picture's packet is new memory the kernel's read
// first has to map, which costs as much as the conversion.
void TuneAllocatorAsPrograms()
{
    static const bool tuned = [] {
        constexpr int kMiB = 1 << 20;
        return mallopt(M_MMAP_THRESHOLD, 32 * kMiB) == 1 && mallopt(M_TRIM_THRESHOLD, 64 * kMiB) == 1 &&
               mallopt(M_TOP_PAD, 64 * kMiB) == 1;
    }();
    (void)tuned;
}

void BM_CameraPreview(benchmark::State& state)
{
    TuneAllocatorAsPrograms();
    if (CameraFolder().empty()) {
        state.SkipWithError("ffmpeg could not make the pictures");
        return;
    }
    setenv("KAVRA_SIM_CAMERA", CameraFolder().c_str(), 1);
    if (!KDKGraphicsFactory.IsValid()) KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSOffScreenGraphics> graphics;
    if (!KDKGraphicsFactory->CreateOffScreenGraphics(kWidth, kHeight, &graphics)) {
        state.SkipWithError("no off-screen surface");
        return;
    }
    const auto cameras = kpl::ListDocumentCameras();
    if (cameras.empty()) {
        state.SkipWithError("no simulated camera");
        return;
    }
    {
        // The first stream loads the FFmpeg libraries: a program's start, not its preview.
        int error = 0;
        kpl::StartCameraStream(cameras[0], {kWidth, kHeight, 1, 30}, [](const uint8_t*, size_t, int, int) {}, &error);
    }
    double cpu = 0, seconds = 0;
    int sent = 0, painted = 0, skipped = 0;
    for (auto _ : state) {
        Preview preview;
        KDCFrameSink sink(&preview);
        KDCPreviewPicture shown;
        sink.Connect({KDC_FOURCC_YUY2, kWidth, kHeight}, -1);
        sink.Run();
        int error = 0;
        const double cpuStart = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto stream = kpl::StartCameraStream(
            cameras[0], {kWidth, kHeight, 1, 30}, [&](const uint8_t* data, size_t size, int, int) { sink.Receive(data, size); },
            &error);
        if (!stream) {
            state.SkipWithError("the stream did not start");
            return;
        }
        const auto end = start + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::unique_lock lock(preview.mutex);
                if (!preview.arrived.wait_until(lock, end, [&] { return preview.pending > 0; })) break;
                // The sink keeps the newest picture only: those before it were never painted.
                skipped += preview.pending - 1;
                preview.pending = 0;
            }
            // As the camera's Draw: the kept bitmap refreshed from the sink, painted at its size.
            KDKPtr<KGSBitmapImage> picture;
            if (!shown.Update(sink, KDKGraphicsFactory.Get(), &picture)) continue;
            graphics->BeginPaint();
            graphics->DrawImageStretched(picture.Get(), 0, 0, kWidth, kHeight);
            graphics->EndPaint();
            ++painted;
        }
        stream.reset();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ProcessCpuSeconds() - cpuStart;
        sent += preview.received;
    }
    state.counters["cpu_per_second"] = cpu / seconds;
    state.counters["pictures_per_second"] = sent / seconds;
    state.counters["painted_per_second"] = painted / seconds;
    // Pictures converted that the preview never painted because a newer one came first (a picture
    // that comes as the second ends is the next paint's, not a skipped one).
    state.counters["skipped_per_second"] = skipped / seconds;
    double load = 0;
    if (getloadavg(&load, 1) == 1) state.counters["load_average"] = load;
}
BENCHMARK(BM_CameraPreview)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One picture's conversion.
void BM_PictureConversion(benchmark::State& state)
{
    std::vector<uint8_t> bytes(KDCFrameSink::PictureBytes(kWidth, kHeight));
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        KDCFrameSink::Convert(bytes.data(), pixels.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PictureConversion)->Unit(benchmark::kMillisecond);

// One picture's way from the sink to the surface: the kept bitmap refreshed and painted.
void BM_PicturePaint(benchmark::State& state)
{
    if (!KDKGraphicsFactory.IsValid()) KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSOffScreenGraphics> graphics;
    if (!KDKGraphicsFactory->CreateOffScreenGraphics(kWidth, kHeight, &graphics)) {
        state.SkipWithError("no off-screen surface");
        return;
    }
    KDCFrameSink sink(nullptr);
    sink.Connect({KDC_FOURCC_YUY2, kWidth, kHeight}, -1);
    sink.Run();
    const std::vector<uint8_t> bytes(KDCFrameSink::PictureBytes(kWidth, kHeight), 0x80);
    KDCPreviewPicture shown;
    for (auto _ : state) {
        state.PauseTiming();
        sink.Receive(bytes.data(), bytes.size()); // a newer picture each time
        state.ResumeTiming();
        KDKPtr<KGSBitmapImage> picture;
        if (!shown.Update(sink, KDKGraphicsFactory.Get(), &picture)) {
            state.SkipWithError("no picture");
            return;
        }
        graphics->BeginPaint();
        graphics->DrawImageStretched(picture.Get(), 0, 0, kWidth, kHeight);
        graphics->EndPaint();
    }
}
BENCHMARK(BM_PicturePaint)->Unit(benchmark::kMillisecond);

} // namespace
