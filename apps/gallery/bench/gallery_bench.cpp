// The gallery over 5,000 generated items in 500 nested folders: loading from a warm index to the
// end of the job on the main thread, loading by scanning the descriptions (no index), and a
// search of all of them from Search to its results on the main thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "KOSCoreImpl.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

constexpr int kItems = 5000;
constexpr int kTop = 50, kSub = 10; // 50 folders of 10 sub-folders

std::string g_folder, g_install;


// Windows that only count what reaches them.
class Views final : public KSAGalleryViews {
public:
    uint32_t Panes() override { return SEARCH | NAVIGATION | CONTENT; }
    void SetPanesEnabled(uint32_t, bool) override {}
    void ClearSearchText() override {}
    void ShowFolder(std::u16string_view, const std::vector<KDKPtr<KSAGalleryItem>>&) override {}
    void ShowSearchResults(const std::vector<KDKPtr<KSAGalleryItem>>& items) override { results = items.size(); }
    void AddTreeFolder(std::u16string_view, bool) override {}
    void RemoveTreeFolder(std::u16string_view) override {}
    void SelectTreeFolder(std::u16string_view) override {}
    void UpdateCommandStates() override {}
    void ShowMessage(std::u16string_view, std::u16string_view, bool) override {}
    std::vector<KDKPtr<KSAGalleryItem>> Selection(int32_t* focus) override
    {
        *focus = -1;
        return {};
    }
    void EnterBusy(std::u16string_view) override {}
    void LeaveBusy() override {}
    void SetCloseEnabled(bool enabled) override { closeEnabled = enabled; }
    void SetStatusText(std::u16string_view) override {}
    void WakeMainThread() override {}
    uint32_t ShowState() override { return 0; }
    void SetShowState(uint32_t) override {}

    size_t results = 0;
    bool closeEnabled = true;
};

void Setup()
{
    if (!g_folder.empty()) return;
    g_folder = "/tmp/kavra-gallery-bench.XXXXXX";
    if (mkdtemp(g_folder.data()) == nullptr) abort();
    g_install = g_folder + "/install";
    std::filesystem::create_directories(g_install + "/system");
    std::filesystem::create_directories(g_install + "/gallery-data");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        setenv(name, g_folder.c_str(), 1);
    auto* core = new KOSCoreImpl(2, kpl::FromUtf8(g_install)); // kept for the run
    KOSRoot* root = core->GetRoot();
    if (!KDKConnectCore(root, nullptr)) abort();
    root->Release();
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    for (int i = 0; i < kItems; ++i) {
        const int top = i % kTop, sub = (i / kTop) % kSub;
        char signature[33];
        std::snprintf(signature, sizeof signature, "%032x", i + 1);
        std::ofstream(g_install + "/gallery-data/item " + std::to_string(i) + ".xml")
            << "<?xml version=\"1.0\" ?><GALLERY VERSION=\"3,00,0,0\"><IMAGE SIGNATURE=\"" << signature
            << "\" NAME=\"Item " << i << "\" FILE_NAME=\"item " << i << ".ink\" PREVIEW_FILE_NAME=\"item " << i
            << ".png\" ATTRIBUTES=\"0x00000000\"><FOLDERS><FOLDER><![CDATA[[GALLERY]\\Topic " << top << "\\Part "
            << sub << "]]></FOLDER></FOLDERS><KEYWORDS><KEYWORD><![CDATA[word" << i % 97
            << "]]></KEYWORD></KEYWORDS></IMAGE></GALLERY>";
    }
}

// Loads on the worker and serves the main thread until the job's end has run there.
void LoadToJobDone(KSAGalleryManager& manager, Views& views)
{
    manager.LoadGallery();
    while (manager.IsWorking() || !views.closeEnabled) {
        manager.RunPostedCalls();
        if (!views.closeEnabled && !manager.IsWorking()) manager.RunPostedCalls();
        std::this_thread::yield();
    }
}

void BM_LoadFromWarmIndex(benchmark::State& state)
{
    Setup();
    {
        Views views;
        KSAGalleryManager warm(KSABuiltInGalleryString, &views, {});
        warm.CreateRootFolders();
        LoadToJobDone(warm, views);
    } // writes the index
    for (auto _ : state) {
        Views views;
        auto manager = std::make_unique<KSAGalleryManager>(KSABuiltInGalleryString, &views, KSA_GALLERY_MODES{});
        manager->CreateRootFolders();
        LoadToJobDone(*manager, views);
        if (manager->Items().size() < kItems) state.SkipWithError("the items did not load");
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadFromWarmIndex)->Unit(benchmark::kMillisecond);

void BM_ScanWithoutIndex(benchmark::State& state)
{
    Setup();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(g_install + "/system/app_gallery/gallery.dat");
        Views views;
        auto manager = std::make_unique<KSAGalleryManager>(KSABuiltInGalleryString, &views, KSA_GALLERY_MODES{});
        manager->CreateRootFolders();
        state.ResumeTiming();
        LoadToJobDone(*manager, views);
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScanWithoutIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchAll(benchmark::State& state)
{
    Setup();
    Views views;
    KSAGalleryManager manager(KSABuiltInGalleryString, &views, {});
    manager.CreateRootFolders();
    LoadToJobDone(manager, views);
    manager.SelectFolder(u"\\Gallery");
    for (auto _ : state) {
        views.results = 0;
        views.closeEnabled = false;
        manager.Search(u"item 4");
        while (!views.closeEnabled) {
            manager.RunPostedCalls();
            std::this_thread::yield();
        }
        if (views.results == 0) state.SkipWithError("nothing found");
    }
}
BENCHMARK(BM_SearchAll)->Unit(benchmark::kMillisecond);

} // namespace
