// One second of camera preview at 1920 x 1080 YUYV, 30 pictures a second: the simulated camera
// reads raw pictures from a file made once by the ffmpeg program (so the generator's cost is left
// out), the frame sink converts each, and for each new picture the preview makes a bitmap of it
// (as the camera's GetFrame does) and paints it onto a 1920 x 1080 bitmap (as the view's page does).
// Counters: the process's CPU seconds per second of preview (goal: under 1), the pictures the
// camera delivered and the preview painted each second, and those it skipped (goal: 0).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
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
#include "KGSGraphicsFactoryImpl.h"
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
        std::string made = (std::filesystem::temp_directory_path() / ("kavra-camera-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(made);
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=2 "
                                    "-pix_fmt yuyv422 -f rawvideo '" + made + "/pictures.yuv'";
        if (std::system(command.c_str()) != 0) return std::string();
        std::ofstream(made + "/camera.txt") << "format 1920 1080 1/30\nsource " << made << "/pictures.yuv\n";
        std::ofstream(made + "/present") << "";
        return made;
    }();
    return folder;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

void BM_CameraPreview(benchmark::State& state)
{
    if (CameraFolder().empty()) {
        state.SkipWithError("ffmpeg could not make the pictures");
        return;
    }
    setenv("KAVRA_SIM_CAMERA", CameraFolder().c_str(), 1);
    if (!KDKGraphicsFactory.IsValid()) KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl());
    KDKPtr<KGSBitmapImage> screen;
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory->CreateBitmapImage(kWidth, kHeight, nullptr, &screen) ||
        !KDKGraphicsFactory->CreateImageGraphics(screen.Get(), &graphics)) {
        state.SkipWithError("no bitmap");
        return;
    }
    const auto cameras = kpl::ListDocumentCameras();
    if (cameras.empty()) {
        state.SkipWithError("no simulated camera");
        return;
    }
    double cpu = 0, seconds = 0;
    int sent = 0, painted = 0;
    for (auto _ : state) {
        Preview preview;
        KDCFrameSink sink(&preview);
        sink.Connect({KDC_FOURCC_YUY2, kWidth, kHeight}, -1);
        sink.Run();
        int error = 0;
        const double cpuStart = CpuSeconds();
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
                preview.pending = 0;
            }
            // As the camera's GetFrame: a bitmap straight from the sink's picture.
            KDKPtr<KGSBitmapImage> picture;
            if (!sink.UsePicture([&](const uint32_t* pixels, int, int, int) {
                    KDKGraphicsFactory->CreateBitmapImage(kWidth, kHeight, pixels, &picture);
                }))
                continue;
            if (picture.IsValid()) graphics->DrawImageStretched(picture.Get(), 0, 0, kWidth, kHeight);
            ++painted;
        }
        stream.reset();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuSeconds() - cpuStart;
        sent += preview.received;
    }
    state.counters["cpu_per_second"] = cpu / seconds;
    state.counters["pictures_per_second"] = sent / seconds;
    state.counters["painted_per_second"] = painted / seconds;
    // Pictures converted that the preview never painted (a newer one came first).
    state.counters["skipped_per_second"] = std::max(0, sent - painted) / seconds;
}
BENCHMARK(BM_CameraPreview)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
