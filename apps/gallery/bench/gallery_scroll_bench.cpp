// The item grid scrolled top to bottom in 50-pixel steps through a folder of 5,000 pictures, on the
// headless display (or on the X server of DISPLAY with KAVRA_BENCH_X11=1). Each frame is timed from
// setting the scroll position to the end of painting; the worst frame is reported as the counter
// max_frame_ms, with the median, the 99th percentile and the frames over 16 ms. The warm pass reads
// previews from the cache; the cold pass empties it first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "KDKApplicationCallbackImpl.h"
#include "KSAContentWindow.h"
#include "KSAGalleryIds.h"
#include "KSAGalleryManager.h"
#include "KSAGallerySupport.h"
#include "PumpMessages.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMObjectFactory.h"
#include "kpl/text.h"
#include "kws/KWSRangeWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr int kItems = 5000;
constexpr int32_t kStep = 50;

// A 50 x 50 preview: a gradient, so that every cell draws a real picture.
bool WritePreview(const std::u16string& path)
{
    const KDKPtr<KGSGraphicsFactory> graphics = KSARootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    std::vector<uint32_t> pixels(50 * 50);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    KDKPtr<KGSBitmapImage> image;
    KDKPtr<KOMObject> object;
    if (!graphics.IsValid() || !graphics->CreateBitmapImage(50, 50, pixels.data(), &image)) return false;
    object.Attach(CreateImageObject(0, image.Get()));
    return object.IsValid() && SaveContentFile(path, object.Get());
}

struct BenchGrid {
    BenchGrid()
    {
        if (const char* x11 = std::getenv("KAVRA_BENCH_X11"); x11 != nullptr && *x11 == '1')
            core.backend = kpl::DisplayBackend::X11;
        core.Start("galleryscroll", 57600, {"framekit.so", "paintkit.so", "docmodel.so"}, 2,
                   {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                    IID_KGSGraphicsManager, IID_KOMObjectFactory});
        if (core.root == nullptr || !KDKConnectCore(core.root, u"app_gallery.krf") || !KDKConnectGraphics() ||
            !KDKConnectWindowSystem())
            return;
        // 5,000 descriptions of pictures in one folder, each with a preview file of its own.
        const std::string data = core.install->Install() + "/gallery-data/";
        std::filesystem::create_directories(data);
        if (!WritePreview(kpl::FromUtf8(data + "item 0.png"))) return;
        for (int i = 0; i < kItems; ++i) {
            const std::string n = std::to_string(i);
            if (i > 0) std::filesystem::copy_file(data + "item 0.png", data + "item " + n + ".png");
            char signature[33];
            std::snprintf(signature, sizeof signature, "%032x", i + 1);
            std::ofstream(data + "item " + n + ".xml")
                << "<?xml version=\"1.0\" ?><GALLERY VERSION=\"3,00,0,0\"><IMAGE SIGNATURE=\"" << signature
                << "\" NAME=\"Item " << n << "\" FILE_NAME=\"item " << n << ".ink\" PREVIEW_FILE_NAME=\"item " << n
                << ".png\" ATTRIBUTES=\"0x00000000\"><FOLDERS><FOLDER><![CDATA[[GALLERY]\\Big]]></FOLDER></FOLDERS>"
                   "</IMAGE></GALLERY>";
        }
        manager = std::make_unique<KSAGalleryManager>(KSAGalleryString, nullptr, KSA_GALLERY_MODES{});
        if (!manager->CreateRootFolders() || !manager->LoadGalleryJob()) return;
        KDKWindowFactory->CreateWindow(u"GALLERY_SCROLL_BENCH", 0, 0, 280, 700, KWS_STYLE_VISIBLE, 0, nullptr,
                                       &parent);
        grid = new KSAContentWindow(parent.Get(), manager.get(), nullptr, nullptr);
        if (grid->Window() == nullptr) return;
        grid->Window()->SetSize(280, 700);
        grid->Group(KSA_ITEM_IMAGE).SetExpanded(true);
        grid->SetGroupFolder(u"\\Gallery\\Big");
        grid->ShowItems(manager->QueryItems(u"\\Gallery\\Big", false, false, false));
        grid->Window()->GetScrollBar(KWS_SCROLL_BAR_VERTICAL, &bar);
    }

    // One pass top to bottom; each frame's time in milliseconds is added to `frames`, and the
    // main thread's CPU time in it to `cpu`.
    void Pass(std::vector<double>& frames, std::vector<double>& cpu)
    {
        int32_t low = 0, high = 0;
        bar->GetRange(&low, &high);
        for (int32_t position = low; position <= high; position += kStep) {
            const double cpuStart = ThreadCpuMs();
            const auto start = std::chrono::steady_clock::now();
            bar->SetRangePosition(position);
            grid->Window()->Redraw(KWS_REDRAW_NOW, nullptr);
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back(ThreadCpuMs() - cpuStart);
        }
    }
    static double ThreadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }
    bool Ready() const { return grid != nullptr && bar.IsValid() && grid->LaidOutItems().size() == kItems; }

    // The windows, the manager and this program's services go before the core stops, and the
    // core stops its modules, each giving back the services it holds: a module that was never
    // stopped would give them back from its static destructors at exit, after the module that
    // made them had destroyed its own.
    ~BenchGrid()
    {
        bar.Release();
        if (grid != nullptr) grid->Release();
        if (parent.IsValid()) parent->Close();
        parent.Release();
        manager.reset();
        // The closed windows go on this thread, which the window module waits for as it stops.
        PumpWindowMessages(100);
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        core.Stop();
    }

    HeadlessTestCore core;
    std::unique_ptr<KSAGalleryManager> manager;
    KDKPtr<KWSWindow> parent;
    KSAContentWindow* grid = nullptr;
    KDKPtr<KWSRangeWindow> bar;
};

// Made by the first benchmark, ended by main after the last.
std::unique_ptr<BenchGrid> g_grid;

BenchGrid& Grid()
{
    if (g_grid == nullptr) g_grid = std::make_unique<BenchGrid>();
    return *g_grid;
}

void Scroll(benchmark::State& state, bool cold)
{
    BenchGrid& grid = Grid();
    if (!grid.Ready()) {
        state.SkipWithError("no grid of 5,000 items");
        return;
    }
    std::vector<double> frames, cpu;
    if (!cold) grid.Pass(frames, cpu); // the previews decoded once
    frames.clear();
    cpu.clear();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            grid.manager->Previews().Clear();
            state.ResumeTiming();
        }
        grid.Pass(frames, cpu);
    }
    if (frames.empty()) return;
    // On a loaded machine the worst frame is mostly the scheduler's: the 99th percentile, the
    // number of frames over 16 ms and the most CPU time of the main thread in one frame are given
    // beside it.
    std::sort(frames.begin(), frames.end());
    state.counters["max_frame_cpu_ms"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["max_frame_ms"] = frames.back();
    state.counters["p99_frame_ms"] = frames[frames.size() * 99 / 100];
    state.counters["median_frame_ms"] = frames[frames.size() / 2];
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["frames_over_16ms"] =
        static_cast<double>(frames.end() - std::upper_bound(frames.begin(), frames.end(), 16.0));
    state.counters["items"] = kItems;
}

void BM_ScrollWarm(benchmark::State& state) { Scroll(state, false); }
void BM_ScrollCold(benchmark::State& state) { Scroll(state, true); }

} // namespace

BENCHMARK(BM_ScrollWarm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollCold)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_grid.reset();
    return 0;
}
