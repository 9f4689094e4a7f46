// Opening and saving a generated notebook of 100 pages holding 50,000 ink strokes of 20 points
// each (500 a page, with time stamps; BenchNotebook.h), both by size from 1 to 1,000 pages, and
// opening the hostile notebooks of the tests. The saves and opens report the median, the 99th
// percentile, the worst and the mean of their single times (`save_median_ms`, `open_p99_ms`, ...).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "ProcessCpu.h"
#include "SelfChild.h"
#include "WaitTimes.h"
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
    }
    ~Setup() { std::filesystem::remove(path); }

    // The 100-page notebook, made at first need.
    KOSList* Documents()
    {
        if (!documents.IsValid()) {
            KDKObjectFactory->CreateList(&documents);
            documents->AddTail(MakeBenchNotebook(factory.Get()).Get());
        }
        return documents.Get();
    }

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

// One open in a process of its own: how long it took and how far it raised the process's
// resident memory at the peak.
struct ChildOpen {
    uint32_t result = 99;
    double seconds = 0;
    long grownKiB = 0;
};

constexpr const char* kOpenInChild = "--open-notebook-in-child";

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when missing. The peak is the
// process's own from its start: its resource usage's peak would carry on the parent's from
// before the program was started again.
long StatusKiB(const char* field)
{
    long value = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, field, length) == 0) {
                value = std::strtol(line + length, nullptr, 10);
                break;
            }
        std::fclose(status);
    }
    return value;
}

// The child's part (the program started again with kOpenInChild, the notebook and a descriptor
// for the outcome): the factories made as any program makes them at start, then the open.
int OpenInChild(const char* path, int outcomeFd)
{
    Setup& s = Shared();
    ChildOpen outcome;
    const long resident = StatusKiB("VmRSS:");
    const std::u16string name = kom_ink::ToUtf16(path);
    const auto start = std::chrono::steady_clock::now();
    KDKPtr<KOSList> loaded;
    KDKObjectFactory->CreateList(&loaded);
    outcome.result = s.serializer->Load(loaded.Get(), name.c_str(), nullptr, nullptr, 1);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = StatusKiB("VmHWM:");
    if (resident < 0 || peak < 0) outcome.result = 98;
    outcome.grownKiB = peak - resident;
    SendOutcomeAndExit(outcome, outcomeFd);
}

// Opens `path` in a new process started from this program's file, so that the open finds what a
// program finds at its first open (no heap, arenas or pages taken before it, none shared with a
// parent to be copied on writing) and its peak is its own. False when the child failed.
bool OpenInNewProcess(const std::string& path, ChildOpen& outcome)
{
    return RunSelfForOutcome({"ink_bench", kOpenInChild, path}, outcome) && outcome.result == 0;
}

// The CPU column is the saving thread's; `process_cpu_ms` counts the workers too (on two cores a
// save cannot take less than half of it). The open reports the same counter, its own work alone.
void BM_SaveNotebook(benchmark::State& state)
{
    Setup& s = Shared();
    const std::u16string name = kom_ink::ToUtf16(s.path);
    KOSList* documents = s.Documents();
    const double cpu = ProcessCpuSeconds();
    std::vector<double> saves;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (s.serializer->Save(documents, name.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
            state.SkipWithError("save failed");
        saves.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    ReportWaits(state, "save", saves, "_ms");
    state.counters["process_cpu_ms"] =
        (ProcessCpuSeconds() - cpu) * 1000 / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(s.path));
}
BENCHMARK(BM_SaveNotebook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenNotebook(benchmark::State& state)
{
    Setup& s = Shared();
    const std::u16string name = kom_ink::ToUtf16(s.path);
    if (s.serializer->Save(s.Documents(), name.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
        state.SkipWithError("save failed");
    std::vector<double> opens;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        KDKPtr<KOSList> loaded;
        KDKObjectFactory->CreateList(&loaded);
        if (s.serializer->Load(loaded.Get(), name.c_str(), nullptr, nullptr, 1) != 0) state.SkipWithError("open failed");
        // The notebook's release is part of the iteration, as before, but not of the open.
        opens.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu += ProcessCpuSeconds() - cpuBefore;
    }
    ReportWaits(state, "open", opens, "_ms");
    state.counters["process_cpu_ms"] = cpu * 1000 / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_OpenNotebook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The figures of runs by size: each run's N-page outcome and the one-page outcome beside it
// (`seconds`, `grownKiB`), reported in all, per page and net of the first page.
struct BySize {
    double seconds = 0, oneSeconds = 0;
    long grownKiB = 0, oneGrownKiB = 0;
    std::vector<double> each; // the N-page runs' single times, ms

    template <class Outcome>
    void Add(const Outcome& outcome, const Outcome& one)
    {
        each.push_back(outcome.seconds * 1000);
        seconds += outcome.seconds;
        grownKiB = std::max(grownKiB, outcome.grownKiB);
        oneSeconds += one.seconds;
        oneGrownKiB = std::max(oneGrownKiB, one.grownKiB);
    }
    void Report(benchmark::State& state, int pages) const
    {
        const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
        state.counters["ms_per_page"] = seconds / runs * 1000 / pages;
        state.counters["peak_MiB"] = static_cast<double>(grownKiB) / 1024;
        state.counters["peak_KiB_per_page"] = static_cast<double>(grownKiB) / pages;
        ReportWaits(state, "", each, "_ms");
        if (pages <= 1) return;
        state.counters["one_page_ms"] = oneSeconds / runs * 1000;
        state.counters["one_page_peak_MiB"] = static_cast<double>(oneGrownKiB) / 1024;
        state.counters["net_ms_per_page"] = (seconds - oneSeconds) / runs * 1000 / (pages - 1);
        state.counters["net_KiB_per_page"] = static_cast<double>(grownKiB - oneGrownKiB) / (pages - 1);
    }
};

// Opening notebooks of 1, 10, 100 and 1,000 pages of 500 strokes (BenchNotebook.h) that the
// writer wrote, each open in a new process of its own (OpenInNewProcess): the time of the open and
// how far it raised the process's resident memory at the peak, in all and per page (the goal: both
// per page within 1.5 times of each other from 10 to 1,000 pages). An open carries a part that
// does not grow with the pages (the process's first open, the first page's outlines made at
// once), so beside each open of N pages the one-page notebook is opened too, in turns, and the
// net counters give the cost of each page beyond the first: (N pages - 1 page) / (N - 1).
bool SaveBenchNotebook(Setup& s, int pages, const std::string& path)
{
    KDKPtr<KOSList> documents;
    KDKObjectFactory->CreateList(&documents);
    documents->AddTail(MakeBenchNotebook(s.factory.Get(), pages).Get());
    return s.serializer->Save(documents.Get(), kom_ink::ToUtf16(path).c_str(), 0, 0, nullptr, nullptr, 1) == 0;
}

void BM_OpenNotebookPages(benchmark::State& state)
{
    Setup& s = Shared();
    const int pages = static_cast<int>(state.range(0));
    const std::string path = s.path + "." + std::to_string(pages) + ".ink";
    const std::string onePage = s.path + ".1.ink";
    if (!SaveBenchNotebook(s, pages, path) || (pages > 1 && !SaveBenchNotebook(s, 1, onePage))) {
        state.SkipWithError("save failed");
        return;
    }
    BySize figures;
    for (auto _ : state) {
        ChildOpen outcome, one;
        if (!OpenInNewProcess(path, outcome) || (pages > 1 && !OpenInNewProcess(onePage, one))) {
            state.SkipWithError("open failed");
            break;
        }
        state.SetIterationTime(outcome.seconds);
        figures.Add(outcome, one);
    }
    std::filesystem::remove(path);
    if (pages > 1) std::filesystem::remove(onePage);
    figures.Report(state, pages);
}
BENCHMARK(BM_OpenNotebookPages)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Saving notebooks of 1, 10, 100 and 1,000 pages of 500 strokes (BenchNotebook.h), made in this
// process first: the time of each save and how far it raised the process's resident memory at
// its peak (the peak is reset before each save), in all and per page, with the net counters of
// the open above: the cost of each page beyond the first, against the one-page notebook saved in
// turns.
struct SaveOutcome {
    double seconds = 0;
    long grownKiB = 0;
};

bool TimedSave(Setup& s, KOSList* documents, const std::string& path, SaveOutcome& outcome)
{
    // Writing 5 to clear_refs sets the peak back to what is resident now.
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    const long resident = StatusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const bool saved = s.serializer->Save(documents, kom_ink::ToUtf16(path).c_str(), 0, 0, nullptr, nullptr, 1) == 0;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = StatusKiB("VmHWM:");
    outcome.grownKiB = peak - resident;
    return saved && resident >= 0 && peak >= 0;
}

void BM_SaveNotebookPages(benchmark::State& state)
{
    Setup& s = Shared();
    const int pages = static_cast<int>(state.range(0));
    // Each to a file of its own: writing over a large file first frees its blocks.
    const std::string path = s.path + ".save." + std::to_string(pages) + ".ink";
    const std::string onePath = s.path + ".save.1.ink";
    KDKPtr<KOSList> documents, onePage;
    KDKObjectFactory->CreateList(&documents);
    documents->AddTail(MakeBenchNotebook(s.factory.Get(), pages).Get());
    KDKObjectFactory->CreateList(&onePage);
    onePage->AddTail(MakeBenchNotebook(s.factory.Get(), 1).Get());
    BySize figures;
    for (auto _ : state) {
        SaveOutcome outcome, one;
        if (!TimedSave(s, documents.Get(), path, outcome) || (pages > 1 && !TimedSave(s, onePage.Get(), onePath, one))) {
            state.SkipWithError("save failed");
            break;
        }
        state.SetIterationTime(outcome.seconds);
        figures.Add(outcome, one);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(onePath);
    figures.Report(state, pages);
}
BENCHMARK(BM_SaveNotebookPages)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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

// The benchmarks, or (started by OpenInNewProcess) one open in a process of its own.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kOpenInChild) == 0) return OpenInChild(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
