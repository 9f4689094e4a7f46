// The page list on the headless display: one paint of 20 visible thumbnails (4 columns by 5 rows)
// of pages with 500 ink strokes each, drawn from the pages every time (nothing is cached).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <vector>

#include "../tests/lists/ListTest.h"
#include "lists/KSAMultiPageWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PageListBench {
    PageListBench()
    {
        environment.SetUp();
        KDKConnectCore(editorCore.root, u"canvasedit.krf");
        KDKConnectGraphics();
        KDKConnectWindowSystem();
        KOMResolveEditorEventTypes();
        KOMEditorState& state = KOMEditorModule();
        state.objectFactory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
        state.viewFactory.Attach(new KOMObjectViewFactoryImpl());
        KOMObjectFactory* factory = state.objectFactory.Get();
        factory->CreateDocument(nullptr, &manager.document);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> x(20, 1000), y(20, 740), step(-6, 6);
        for (int p = 0; p < 20; ++p) {
            KDKPtr<KOMLayerObject> layer;
            factory->CreateLayer(nullptr, &layer);
            for (int i = 0; i < 500; ++i) {
                std::vector<KOS_POINTF> points{{x(random), y(random)}};
                for (int k = 1; k < 12; ++k)
                    points.push_back({points.back().x + step(random), points.back().y + step(random)});
                KDKPtr<KOMObject> stroke;
                factory->CreateStroke(points.data(), 12, 3, 0xFF000000, 0xFF, 0, nullptr, &stroke);
                layer->AddObject(stroke.Get());
            }
            KDKPtr<KOSList> layers;
            KDKObjectFactory->CreateList(&layers);
            layers->AddTail(layer.Get());
            KDKPtr<KOMPageObject> page;
            factory->CreatePage(1024, 768, 0xFFFFFFFF, layers.Get(), &page);
            page->SetCurrentLayerAt(0);
            manager.document->AddPage(page.Get());
        }
        manager.document->SetCurrentPageAt(0);
        list.Attach(KSAMultiPageWindow::Create(&manager, nullptr, 0, {}));
        list->GetWindow(&window);
        window->SetSize(500, 720);
        list->Layout();
        KDKGraphicsFactory->CreateBitmapGraphics(500, 720, &graphics);
    }

    ~PageListBench()
    {
        graphics.Release();
        window.Release();
        list.Release();
        PumpWindowMessages(0);
        manager.document.Release();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KOMClearEditorModule();
        environment.TearDown();
    }

    EditorEnvironment environment;
    ListTestDocumentManager manager;
    KDKPtr<KSAMultiPageWindow> list;
    KDKPtr<KWSWindow> window;
    KDKPtr<KGSGraphics> graphics;
};

std::optional<PageListBench> g_listBench;

void BM_PaintTwentyThumbnails(benchmark::State& state)
{
    if (!g_listBench) g_listBench.emplace();
    PageListBench& b = *g_listBench;
    state.counters["items"] = b.list->GetItemCount();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        b.list->OnPaint(b.window.Get(), b.graphics.Get(), KOSRECT{0, 0, 500, 720});
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_PaintTwentyThumbnails)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_listBench.reset();
    return 0;
}
