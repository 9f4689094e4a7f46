// Recognition speed through the engine's entry points: a written word read after the engine is
// set up (Tesseract once), and the shape of one 200-point stroke.
#include <benchmark/benchmark.h>

#include <numbers>
#include <string>

#include "InkDrawing.h"
#include "EngineCalls.h"

namespace {

using inktest::Call;
using inktest::Load;

void BM_RecognizeWrittenWord(benchmark::State& state)
{
    voEngine e = voCreateEngine(nullptr);
    voObject recognizer = voCreateObject(e, VO_TEXT_RECOGNIZER);
    voObject resource = Load(e, "kavra-ink language\neng\n");
    Call<voAttachFn>(e, VO_IATTACH, 0)(e, recognizer, resource);
    const auto strokes = inktest::Word("hello", 48);
    auto run = [&] {
        voObject input = voCreateObject(e, VO_INPUT);
        for (const auto& s : strokes)
            Call<voAddStrokeFn>(e, VO_IINPUT, 9)(e, input, &s[0].x, sizeof(inktest::P), &s[0].y, sizeof(inktest::P),
                                                 static_cast<int32_t>(s.size()));
        Call<voSetInputFn>(e, VO_IINPUT_CONSUMER, 1)(e, recognizer, input);
        const bool ok = Call<voRunFn>(e, VO_IRUNNABLE, 0)(e, recognizer, nullptr, nullptr);
        voReleaseObject(e, input);
        return ok;
    };
    if (!run()) state.SkipWithError("the engine did not run"); // sets Tesseract up
    for (auto _ : state) benchmark::DoNotOptimize(run());
    voDestroyEngine(e);
}
BENCHMARK(BM_RecognizeWrittenWord)->Unit(benchmark::kMillisecond);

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
