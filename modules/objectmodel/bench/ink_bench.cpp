// Opening and saving a generated notebook of 100 pages holding 50,000 ink strokes of 20 points
// each (500 a page, with time stamps; BenchNotebook.h), and opening the hostile notebooks of the tests.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "../src/serializer/KOMInkSerializerImpl.h"
#include "../src/serializer/KOMInkText.h"
#include "../tests/HostileNotebooks.h"
#include "BenchNotebook.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMPointObjects.h"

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
        serializer.Attach(KOMInkSerializerImpl::Create());
        path = (std::filesystem::temp_directory_path() / ("kavra-ink-bench-" + std::to_string(::getpid()) + ".ink"))
                   .string();
        KDKObjectFactory->CreateList(&documents);
        documents->AddTail(MakeDocument().Get());
    }
    ~Setup() { std::filesystem::remove(path); }

    KDKPtr<KOMDocumentObject> MakeDocument() { return MakeBenchNotebook(factory.Get()); }

    KDKPtr<KOMObjectFactoryImpl> factory;
    KDKPtr<KOMSerializer> serializer;
    KDKPtr<KOSList> documents;
    std::string path;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

void BM_SaveNotebook(benchmark::State& state)
{
    Setup& s = Shared();
    const std::u16string name = kom_ink::ToUtf16(s.path);
    for (auto _ : state) {
        if (s.serializer->Save(s.documents.Get(), name.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
            state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(s.path));
}
BENCHMARK(BM_SaveNotebook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenNotebook(benchmark::State& state)
{
    Setup& s = Shared();
    const std::u16string name = kom_ink::ToUtf16(s.path);
    if (s.serializer->Save(s.documents.Get(), name.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
        state.SkipWithError("save failed");
    for (auto _ : state) {
        KDKPtr<KOSList> loaded;
        KDKObjectFactory->CreateList(&loaded);
        if (s.serializer->Load(loaded.Get(), name.c_str(), nullptr, nullptr, 1) != 0) state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_OpenNotebook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each hostile notebook of the tests opened (and refused); the counter is the slowest, in
// seconds. Without a system service attachments are not extracted here: the tests measure them.
void BM_OpenHostileNotebooks(benchmark::State& state)
{
    Setup& s = Shared();
    static const std::vector<std::string> paths = [&] {
        std::vector<std::string> out;
        for (const auto& notebook : hostile::Notebooks()) {
            out.push_back(s.path + "." + notebook.name + ".ink");
            std::ofstream(out.back(), std::ios::binary) << notebook.make();
        }
        return out;
    }();
    double slowest = 0;
    for (auto _ : state) {
        for (const auto& path : paths) {
            const auto start = std::chrono::steady_clock::now();
            KDKPtr<KOSList> loaded;
            KDKObjectFactory->CreateList(&loaded);
            // Pictures and attachments are not read without their services: those notebooks open.
            const uint32_t result = s.serializer->Load(loaded.Get(), kom_ink::ToUtf16(path).c_str(), nullptr, nullptr, 1);
            if (result != 4 && result != 0) state.SkipWithError(("failed: " + path).c_str());
            slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["slowest_s"] = slowest;
    for (const auto& path : paths) std::filesystem::remove(path);
}
BENCHMARK(BM_OpenHostileNotebooks)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
