// Saving the benchmark notebook of the notebook format (100 pages of 500 ink strokes of 20 points,
// BenchNotebook.h) as an IWB package and opening it again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
    for (auto _ : state)
        if (s.serializer->Save(s.documents.Get(), s.name.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
            state.SkipWithError("save failed");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(s.path));
}
BENCHMARK(BM_SaveNotebookAsIwb)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenIwbNotebook(benchmark::State& state)
{
    Setup& s = Shared();
    if (s.serializer->Save(s.documents.Get(), s.name.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
        state.SkipWithError("save failed");
    for (auto _ : state) {
        KDKPtr<KOSList> loaded;
        KDKObjectFactory->CreateList(&loaded);
        if (s.serializer->Load(loaded.Get(), s.name.c_str(), nullptr, nullptr, 1) != 0) state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_OpenIwbNotebook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
