// Saving the benchmark notebook of the notebook format (100 pages of 500 ink strokes of 20 points,
// BenchNotebook.h) as an IWB package and opening it again; each save and open is timed on its own
// (`save_median_ms`, `save_p99_ms`, `save_max_ms`, ...; `open_...`).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../../objectmodel/bench/BenchNotebook.h"
#include "KOMBECTASerializerImpl.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "WaitTimes.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

struct Setup {
    Setup()
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KOMResolveEventTypes();
        factory.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = factory.Get();
        serializer.Attach(new KOMBECTASerializerImpl(factory.Get(), nullptr, KOMObjectModelEventType));
        path = (std::filesystem::temp_directory_path() / ("kavra-iwb-bench-" + std::to_string(::getpid()) + ".iwb"))
                   .string();
        name = kpl::Utf8ToUtf16Lossy(path);
        KDKObjectFactory->CreateList(&documents);
        documents->AddTail(MakeBenchNotebook(factory.Get()).Get());
    }
    ~Setup() { std::filesystem::remove(path); }

    KDKPtr<KOMObjectFactoryImpl> factory;
    KDKPtr<KOMBECTASerializerImpl> serializer;
    KDKPtr<KOSList> documents;
    std::string path;
    std::u16string name;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

void BM_SaveNotebookAsIwb(benchmark::State& state)
{
    Setup& s = Shared();
    std::vector<double> saves;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (s.serializer->Save(s.documents.Get(), s.name.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
            state.SkipWithError("save failed");
        saves.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    ReportWaits(state, "save", saves, "_ms");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(s.path));
}
BENCHMARK(BM_SaveNotebookAsIwb)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenIwbNotebook(benchmark::State& state)
{
    Setup& s = Shared();
    if (s.serializer->Save(s.documents.Get(), s.name.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
        state.SkipWithError("save failed");
    std::vector<double> opens;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        KDKPtr<KOSList> loaded;
        KDKObjectFactory->CreateList(&loaded);
        if (s.serializer->Load(loaded.Get(), s.name.c_str(), nullptr, nullptr, 1) != 0) state.SkipWithError("open failed");
        // The package's release is part of the iteration, as before, but not of the open.
        opens.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    ReportWaits(state, "open", opens, "_ms");
}
BENCHMARK(BM_OpenIwbNotebook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
