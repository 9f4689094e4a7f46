// The page view on the headless display with a 1920 x 1080 window over a page of 10,000 ink
// strokes: a pen move to its pixels (the move, its redraw request and the paint it leads to),
// a stroke's release to its pixels (the stroke's area of the cached image rebuilt, then painted),
// and a full redraw of the page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <vector>

#include "../tests/views/ViewTest.h"

namespace {

using Peer = KSASinglePageTestPeer;
using Clock = std::chrono::steady_clock;

struct PageViewBench {
    PageViewBench()
    {
        environment.SetUp();
        KDKConnectCore(editorCore.root, u"canvasedit.krf");
        KDKConnectGraphics();
        KDKConnectWindowSystem();
        KOMResolveEditorEventTypes();
        KOMEditorState& state = KOMEditorModule();
        state.objectFactory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
        hives.emplace("page-view-bench");
        state.editorTools.Attach(KOMEditorToolsImpl::Create());
        state.cursorManager.Attach(KOMCursorManager::Create());
        state.editorObjectType = state.objectFactory->RegisterObjectType(&KOM_EDITOR_OBJECT_TYPE_ID);
        state.windowCommandIds[0] = KDKWindowSystem->AllocateCommandID();

        // One page of 1920 x 1080 units with 10,000 strokes of 12 points each.
        KOMObjectFactory* factory = state.objectFactory.Get();
        KDKPtr<KOMLayerObject> layer;
        factory->CreateLayer(nullptr, &layer);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(20, 1880), y(20, 1040), step(-6, 6);
        for (int i = 0; i < 10000; ++i) {
            std::vector<KOS_POINTF> points{{x(random), y(random)}};
            for (int p = 1; p < 12; ++p) points.push_back({points.back().x + step(random), points.back().y + step(random)});
            KDKPtr<KOMObject> stroke;
            factory->CreateStroke(points.data(), 12, 3, 0xFF000000, 0xFF, 0, nullptr, &stroke);
            layer->AddObject(stroke.Get());
        }
        KDKPtr<KOSList> layers;
        KDKObjectFactory->CreateList(&layers);
        layers->AddTail(layer.Get());
        KDKPtr<KOMPageObject> page;
        factory->CreatePage(1920, 1080, 0xFFFFFFFF, layers.Get(), &page);
        page->SetCurrentLayerAt(0);
        factory->CreateDocument(nullptr, &manager.document);
        manager.document->AddPage(page.Get());
        manager.document->SetCurrentPageAt(0);
        manager.imageWidth = 1920;
        manager.imageHeight = 1080;

        KSA_SINGLE_PAGE_ARGS args;
        args.flags = 0xE;
        view.Attach(KSASinglePageWindow::Create(&manager, nullptr, args));
        KDKPtr<KWSWindow> outer;
        if (view->GetWindow(&outer)) outer->SetSize(1920, 1080);
        view->LayoutTo(1920, 1080);
        state.editorTools->SetCurrentTool(KOM_TOOL_PEN);
        FullRedraw();
    }

    ~PageViewBench()
    {
        view.Release();
        ViewTestPump();
        manager.document.Release();
        manager.image.Release();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KOMClearEditorModule();
        hives.reset();
        environment.TearDown();
    }

    KWSWindow* Page() { return Peer::PageWindow(view.Get()); }
    void FullRedraw()
    {
        view->MarkCacheDirty(true, nullptr);
        Page()->Redraw(KWS_REDRAW_NOW, nullptr);
        ViewTestPump();
    }
    // The pending area painted now, as the posted redraw command does.
    void Flush() { view->OnCommand(Page(), KOMEditorModule().windowCommandIds[0]); }

    EditorEnvironment environment;
    std::optional<TemporaryHives> hives;
    RecordingDocumentManager manager;
    KDKPtr<KSASinglePageWindow> view;
    uint32_t time = 1;
};

// Made on first use and taken down by main while the window system's thread state still exists
// (at exit its windows could not close any more).
std::optional<PageViewBench> g_bench;

PageViewBench& Shared()
{
    if (!g_bench) g_bench.emplace();
    return *g_bench;
}

void Report(benchmark::State& state, std::vector<double>& ms, const char* prefix = "")
{
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(prefix) + "median_ms"] = ms[ms.size() / 2];
    state.counters[std::string(prefix) + "max_ms"] = ms.back();
}

void BM_PenMoveToPixels(benchmark::State& state)
{
    PageViewBench& b = Shared();
    std::vector<double> ms, moves;
    const uint32_t rebuilds = Peer::Rebuilds(b.view.Get());
    b.manager.dirty = false;
    b.view->OnMouseDown(b.Page(), KWS_KEY_LEFT_BUTTON, 400, 400, ++b.time);
    b.Flush();
    float x = 400;
    for (auto _ : state) {
        x = x < 1500 ? x + 2 : 400;
        const auto start = Clock::now();
        b.view->OnMouseMove(b.Page(), KWS_KEY_LEFT_BUTTON, x, 400 + (static_cast<int>(x) % 40), ++b.time);
        moves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        b.Flush();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["cache_rebuilds"] = Peer::Rebuilds(b.view.Get()) - rebuilds;
    b.view->OnMouseUp(b.Page(), KWS_KEY_LEFT_BUTTON, x, 400, ++b.time);
    Peer::Layer(b.view.Get())->RemoveObjectAt(Peer::Layer(b.view.Get())->GetChildCount() - 1);
    b.FullRedraw();
    Report(state, ms);
    Report(state, moves, "move_only_");
}
BENCHMARK(BM_PenMoveToPixels)->Iterations(500)->Unit(benchmark::kMicrosecond);

void BM_ReleaseToShown(benchmark::State& state)
{
    PageViewBench& b = Shared();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        b.manager.dirty = false;
        b.view->OnMouseDown(b.Page(), KWS_KEY_LEFT_BUTTON, 600, 500, ++b.time);
        for (int i = 1; i <= 20; ++i) b.view->OnMouseMove(b.Page(), KWS_KEY_LEFT_BUTTON, 600.0f + 5 * i, 500, ++b.time);
        b.Flush();
        state.ResumeTiming();
        const auto start = Clock::now();
        b.view->OnMouseUp(b.Page(), KWS_KEY_LEFT_BUTTON, 700, 500, ++b.time);
        // What the manager does when the document changes: the image is marked dirty and the
        // views hear of the added stroke.
        b.manager.dirty = true;
        KOMLayerObject* added = Peer::Layer(b.view.Get());
        KDKPtr<KOMObject> stroke;
        if (added->GetChild(added->GetChildCount() - 1, &stroke)) b.view->OnObjectAdded(added, stroke.Get());
        b.Flush();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.PauseTiming();
        KOMLayerObject* layer = Peer::Layer(b.view.Get());
        layer->RemoveObjectAt(layer->GetChildCount() - 1);
        b.FullRedraw();
        state.ResumeTiming();
    }
    Report(state, ms);
}
BENCHMARK(BM_ReleaseToShown)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_FullRedraw(benchmark::State& state)
{
    PageViewBench& b = Shared();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        b.FullRedraw();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    Report(state, ms);
}
BENCHMARK(BM_FullRedraw)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.reset();
    return 0;
}
