// Importing a content pack: a generated 100 MB pack (5,000 assets of 20 KB with PNG thumbnails,
// 500 groups, 20,000 facts and two strings files of 2,000 texts) into an empty repository,
// flush included; the upgrade of that pack to its version 2; and, as the figure to compare
// with, `unzip -o` of the same pack into an empty folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KICDatabase.h"
#include "KICPackImportExport.h"
#include "KOSCoreImpl.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

struct Fixture {
    Fixture()
    {
        folder = "/tmp/kavra-import-bench.XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) abort();
        // The fixture lives to the end of the process: its folder goes at exit.
        static const std::string made = folder;
        std::atexit([] { std::filesystem::remove_all(made); });
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            setenv(name, folder.c_str(), 1);
        core = new KOSCoreImpl(2, kpl::FromUtf8(folder));
        KOSRoot* root = core->GetRoot();
        if (!KDKConnectCore(root, nullptr)) abort();
        root->Release();
        for (const char* version : {"1", "2"}) {
            const std::string pack = folder + "/bench" + version + ".zip";
            const std::string command = std::string("python3 " + std::string(KAVRA_MAKE_PACK) + " --generate 5000 20000 20000 --version ") +
                                        version + " '" + pack + "'";
            if (std::system(command.c_str()) != 0) abort();
        }
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
    std::string Fresh()
    {
        const std::string content = folder + "/content";
        std::filesystem::remove_all(content);
        std::filesystem::create_directories(content + "/assets");
        return content;
    }
    bool Import(const std::string& content, const char* version)
    {
        KICDatabase db(kpl::FromUtf8(content + "/contentrepository.db").c_str());
        KICPackImportExport importer(kpl::FromUtf8(content + "/assets").c_str());
        return importer.Import(kpl::FromUtf8(folder + "/bench" + version + ".zip").c_str(), &db, nullptr);
    }
    std::string folder;
    KOSCoreImpl* core = nullptr;
};

Fixture& Get()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

void BM_ImportNewPack(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string content = f.Fresh();
        state.ResumeTiming();
        if (!f.Import(content, "1")) state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(f.folder + "/bench1.zip")));
}
BENCHMARK(BM_ImportNewPack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UpgradePack(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string content = f.Fresh();
        if (!f.Import(content, "1")) state.SkipWithError("import failed");
        state.ResumeTiming();
        if (!f.Import(content, "2")) state.SkipWithError("upgrade failed");
    }
}
BENCHMARK(BM_UpgradePack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UnzipPack(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string content = f.Fresh();
        state.ResumeTiming();
        const std::string command = "unzip -o -q '" + f.folder + "/bench1.zip' -d '" + content + "/unzipped' && sync";
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
    }
}
BENCHMARK(BM_UnzipPack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
