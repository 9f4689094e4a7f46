// Hit tests of shapes, as a pen or eraser asks them on every pointer move.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "KOSArrayImpl.h"
#include "KOSGeometryFactoryImpl.h"

namespace {

// A wavy closed outline of `n` vertices around (100, 100), like a stroke's hit polygon.
std::vector<KOS_POINTF> Outline(int n)
{
    std::vector<KOS_POINTF> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n;
        const double r = 80 + 10 * std::sin(7 * a);
        pts.push_back({static_cast<float>(100 + r * std::cos(a)), static_cast<float>(100 + r * std::sin(a))});
    }
    return pts;
}

// Queries walk a grid over the shape's bounds and beyond, so that both answers occur.
void RunContains(benchmark::State& state, KOSShape* shape)
{
    float x = 0, y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(shape->Contains(x, y));
        x += 7.3f;
        if (x > 210) {
            x = 0;
            y = y > 210 ? 0 : y + 5.1f;
        }
    }
}

void BM_PolygonContains(benchmark::State& state)
{
    KOSGeometryFactoryImpl* factory = KOSGeometryFactoryImpl::Create();
    std::vector<KOS_POINTF> pts = Outline(static_cast<int>(state.range(0)));
    KOSShape* shape = nullptr;
    factory->CreatePolygonShape(pts.data(), static_cast<uint32_t>(pts.size()), nullptr, &shape);
    RunContains(state, shape);
    state.SetComplexityN(state.range(0));
    shape->Release();
    factory->Release();
}
BENCHMARK(BM_PolygonContains)->RangeMultiplier(8)->Range(8, 4096)->Complexity(benchmark::oN);

void BM_RotatedEllipseContains(benchmark::State& state)
{
    KOSGeometryFactoryImpl* factory = KOSGeometryFactoryImpl::Create();
    KOSTransform* turn = nullptr;
    factory->CreateRotationAt(30, 100, 100, &turn);
    KOSShape* shape = nullptr;
    factory->CreateEllipticShape(20, 50, 180, 150, turn, &shape);
    RunContains(state, shape);
    shape->Release();
    turn->Release();
    factory->Release();
}
BENCHMARK(BM_RotatedEllipseContains);

void BM_CompoundContains(benchmark::State& state)
{
    KOSGeometryFactoryImpl* factory = KOSGeometryFactoryImpl::Create();
    KOSArrayImpl* members = KOSArrayImpl::Create();
    for (int i = 0; i < 8; ++i) {
        KOSShape* rect = nullptr;
        factory->CreateRectShape(i * 25.0f, i * 25.0f, i * 25.0f + 20, i * 25.0f + 20, nullptr, &rect);
        members->Add(rect);
        rect->Release();
    }
    KOSShape* shape = nullptr;
    factory->CreateComplexShape(members, nullptr, &shape, 1);
    RunContains(state, shape);
    shape->Release();
    members->Release();
    factory->Release();
}
BENCHMARK(BM_CompoundContains);

} // namespace
