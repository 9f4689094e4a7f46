// The vote model's speed on its main road: storing one answer of every student of a class, as a
// vote round does (each answer a replacement of the student's response, committed on its own).
#include <benchmark/benchmark.h>

#include "KVMSmallGradebook.h"

static void SetResponseForAClass(benchmark::State& state)
{
    KVMSmallGradebook gradebook("kavra-vote-bench", static_cast<int>(state.range(0)));
    int32_t answer = 1;
    for (auto _ : state) {
        for (KVMStudent* student : gradebook.roster)
            if (!gradebook.question->SetResponse(student, answer, 1000)) state.SkipWithError("SetResponse failed");
        answer = answer == 1 ? 2 : 1;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SetResponseForAClass)->Arg(300)->Unit(benchmark::kMillisecond);
