// Recognition speed through the engine's entry points: a written word read after the engine is
// set up (Tesseract once); a process's first word, each in a new process (the engine made, its
// language attached and the word read: `first_median_ms`, ...), with the same work phase by
// phase in other new processes (Tesseract's library loaded, set up for the language, the word
// read: `load_median_ms`, `setup_median_ms`, `read_median_ms`); the shape of one 200-point stroke.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <tesseract/version.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "EngineCalls.h"
#include "InkDrawing.h"
#include "KIRHandwriting.h"
#include "SelfChild.h"
#include "WaitTimes.h"

namespace {

using inktest::Call;
using inktest::Load;

// The word's strokes put to the engine's input and read; true when the engine ran.
bool ReadWord(voEngine e, voObject recognizer, const std::vector<inktest::Stroke>& strokes)
{
    voObject input = voCreateObject(e, VO_INPUT);
    for (const auto& s : strokes)
        Call<voAddStrokeFn>(e, VO_IINPUT, 9)(e, input, &s[0].x, sizeof(inktest::P), &s[0].y, sizeof(inktest::P),
                                             static_cast<int32_t>(s.size()));
    Call<voSetInputFn>(e, VO_IINPUT_CONSUMER, 1)(e, recognizer, input);
    const bool ok = Call<voRunFn>(e, VO_IRUNNABLE, 0)(e, recognizer, nullptr, nullptr);
    voReleaseObject(e, input);
    return ok;
}

void BM_RecognizeWrittenWord(benchmark::State& state)
{
    voEngine e = voCreateEngine(nullptr);
    voObject recognizer = voCreateObject(e, VO_TEXT_RECOGNIZER);
    voObject resource = Load(e, "kavra-ink language\neng\n");
    Call<voAttachFn>(e, VO_IATTACH, 0)(e, recognizer, resource);
    const auto strokes = inktest::Word("hello", 48);
    if (!ReadWord(e, recognizer, strokes)) state.SkipWithError("the engine did not run"); // sets Tesseract up
    for (auto _ : state) benchmark::DoNotOptimize(ReadWord(e, recognizer, strokes));
    voDestroyEngine(e);
}
BENCHMARK(BM_RecognizeWrittenWord)->Unit(benchmark::kMillisecond);

// What a child measured of its first word, in milliseconds.
struct FirstWord {
    bool ok = false;
    double whole = 0, load = 0, setup = 0, read = 0;
};

constexpr const char* kFirstWordInChild = "--first-word-in-child";

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The child's part. Whole: the engine's first word as a program's first recognition makes it.
// Phases: the same through the reader the engine runs, Tesseract's library loaded here first (its
// later load by the reader only counts a reference).
[[noreturn]] void FirstWordInChild(bool phases, int outcomeFd)
{
    FirstWord outcome;
    const auto strokes = inktest::Word("hello", 48);
    if (!phases) {
        const auto start = Clock::now();
        voEngine e = voCreateEngine(nullptr);
        voObject recognizer = voCreateObject(e, VO_TEXT_RECOGNIZER);
        voObject resource = Load(e, "kavra-ink language\neng\n");
        Call<voAttachFn>(e, VO_IATTACH, 0)(e, recognizer, resource);
        outcome.ok = ReadWord(e, recognizer, strokes);
        outcome.whole = MsSince(start);
    } else {
        std::vector<kir::Stroke> ink;
        for (const auto& s : strokes) {
            kir::Stroke stroke;
            for (const auto& p : s) stroke.push_back({p.x, p.y});
            ink.push_back(std::move(stroke));
        }
        auto start = Clock::now();
        const std::string library = "libtesseract.so." + std::to_string(TESSERACT_MAJOR_VERSION);
        outcome.ok = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL) != nullptr;
        outcome.load = MsSince(start);
        kir::TextReader reader;
        start = Clock::now();
        outcome.ok = outcome.ok && reader.Setup("eng");
        outcome.setup = MsSince(start);
        start = Clock::now();
        outcome.ok = outcome.ok && !reader.Read(ink).empty();
        outcome.read = MsSince(start);
    }
    SendOutcomeAndExit(outcome, outcomeFd);
}

// The first word in a new process started from this program's file; false when the child failed.
bool FirstWordInNewProcess(bool phases, FirstWord& outcome)
{
    return RunSelfForOutcome({"recognition_bench", kFirstWordInChild, phases ? "phases" : "whole"}, outcome) &&
           outcome.ok;
}

// The iteration's time is the whole first word; its phases come from a second child each round.
void BM_FirstWrittenWordOfProcess(benchmark::State& state)
{
    std::vector<double> whole, load, setup, read;
    for (auto _ : state) {
        FirstWord first, phases;
        if (!FirstWordInNewProcess(false, first) || !FirstWordInNewProcess(true, phases)) {
            state.SkipWithError("the child did not read the word");
            break;
        }
        state.SetIterationTime(first.whole / 1000);
        whole.push_back(first.whole);
        load.push_back(phases.load);
        setup.push_back(phases.setup);
        read.push_back(phases.read);
    }
    ReportWaits(state, "first", whole, "_ms");
    ReportWaits(state, "load", load, "_ms");
    ReportWaits(state, "setup", setup, "_ms");
    ReportWaits(state, "read", read, "_ms");
}
BENCHMARK(BM_FirstWrittenWordOfProcess)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ShapeOfOneStroke(benchmark::State& state)
{
    voEngine e = voCreateEngine(nullptr);
    voObject recognizer = voCreateObject(e, VO_SHAPE_RECOGNIZER);
    voObject document = voCreateObject(e, VO_SHAPE_DOCUMENT);
    voObject resource = Load(e, "kavra-ink shapes\nline\ncircle\nellipse\narc\n");
    Call<voAttachFn>(e, VO_IATTACH, 0)(e, recognizer, resource);
    inktest::Jitter jitter(1.5f);
    const inktest::Stroke circle = inktest::Arc({300, 200}, 100, 100, 0, 2 * std::numbers::pi_v<float>, 200, 0, &jitter);
    for (auto _ : state) {
        Call<voResetFn>(e, VO_ISHAPE_DOCUMENT, 0)(e, document);
        Call<voAddStrokeFn>(e, VO_ISHAPE_DOCUMENT, 1)(e, document, &circle[0].x, sizeof(inktest::P), &circle[0].y,
                                                      sizeof(inktest::P), 200);
        benchmark::DoNotOptimize(Call<voProcessFn>(e, VO_ISHAPE_PROCESSOR, 0)(e, recognizer, document, nullptr, nullptr));
    }
    voDestroyEngine(e);
}
BENCHMARK(BM_ShapeOfOneStroke)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kFirstWordInChild) == 0)
        FirstWordInChild(std::strcmp(argv[2], "phases") == 0, std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
