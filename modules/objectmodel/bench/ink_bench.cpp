// Opening and saving a generated notebook of 100 pages holding 50,000 ink strokes of 20 points
// each (500 a page, with time stamps; BenchNotebook.h), and opening the hostile notebooks of the tests.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

// Opening notebooks of 10, 100 and 1,000 pages of 500 strokes (BenchNotebook.h) that the writer
// wrote, each open in a child process of its own: the time of the open and how far it raised the
// child's resident memory at the peak, in all and per page (the goal: both per page within 1.5
// times of each other from 10 to 1,000 pages).
void BM_OpenNotebookPages(benchmark::State& state)
{
    Setup& s = Shared();
    const int pages = static_cast<int>(state.range(0));
    const std::string path = s.path + "." + std::to_string(pages) + ".ink";
    const std::u16string name = kom_ink::ToUtf16(path);
    {
        KDKPtr<KOSList> documents;
        KDKObjectFactory->CreateList(&documents);
        documents->AddTail(MakeBenchNotebook(s.factory.Get(), pages).Get());
        if (s.serializer->Save(documents.Get(), name.c_str(), 0, 0, nullptr, nullptr, 1) != 0) {
            state.SkipWithError("save failed");
            return;
        }
    }
    struct Outcome {
        uint32_t result = 99;
        double seconds = 0;
        long grownKiB = 0;
    };
    double seconds = 0;
    long grownKiB = 0;
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            Outcome outcome;
            long residentPages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                long size = 0;
                if (std::fscanf(statm, "%ld %ld", &size, &residentPages) != 2) residentPages = 0;
                std::fclose(statm);
            }
            const auto start = std::chrono::steady_clock::now();
            KDKPtr<KOSList> loaded;
            KDKObjectFactory->CreateList(&loaded);
            outcome.result = s.serializer->Load(loaded.Get(), name.c_str(), nullptr, nullptr, 1);
            outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            struct rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            outcome.grownKiB = usage.ru_maxrss - residentPages * (::sysconf(_SC_PAGESIZE) / 1024);
            const bool sent = ::write(fds[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
            ::_exit(sent ? 0 : 1);
        }
        ::close(fds[1]);
        Outcome outcome;
        const bool got = ::read(fds[0], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!got || outcome.result != 0) {
            state.SkipWithError("open failed");
            break;
        }
        state.SetIterationTime(outcome.seconds);
        seconds += outcome.seconds;
        grownKiB = std::max(grownKiB, outcome.grownKiB);
    }
    std::filesystem::remove(path);
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["ms_per_page"] = seconds / runs * 1000 / pages;
    state.counters["peak_MiB"] = static_cast<double>(grownKiB) / 1024;
    state.counters["peak_KiB_per_page"] = static_cast<double>(grownKiB) / pages;
}
BENCHMARK(BM_OpenNotebookPages)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Each hostile notebook of the tests opened (and refused); the counters are the slowest, in
// seconds, and how many took longer than the goal of one second. Without a system service
// attachments are not extracted here: the tests measure them.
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
    std::vector<double> longest(paths.size(), 0.0);
    for (auto _ : state) {
        for (size_t i = 0; i < paths.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            KDKPtr<KOSList> loaded;
            KDKObjectFactory->CreateList(&loaded);
            // Pictures and attachments are not read without their services: those notebooks open.
            const uint32_t result = s.serializer->Load(loaded.Get(), kom_ink::ToUtf16(paths[i]).c_str(), nullptr, nullptr, 1);
            if (result != 4 && result != 0) state.SkipWithError(("failed: " + paths[i]).c_str());
            longest[i] = std::max(longest[i], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            slowest = std::max(slowest, longest[i]);
        }
    }
    state.counters["slowest_s"] = slowest;
    state.counters["over_1s"] = static_cast<double>(std::count_if(longest.begin(), longest.end(), [](double s) { return s > 1.0; }));
    for (const auto& path : paths) std::filesystem::remove(path);
}
BENCHMARK(BM_OpenHostileNotebooks)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
