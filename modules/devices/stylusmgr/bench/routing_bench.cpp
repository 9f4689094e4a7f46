// Routing cost of one input event cast on a device: alone, and with a region child that takes
// part of the surface through its placement transform (the child's filter runs for every event).
#include <benchmark/benchmark.h>

#include "KCSDeviceCoreImpl.h"
#include "KCSDeviceFactoryImpl.h"
#include "KCSDeviceManagerImpl.h"
#include "KCSModuleState.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "kdk/KDKCore.h"

namespace {

struct Model {
    Model()
    {
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KCSModuleState& state = KCSModule();
        state.systemProcess = true;
        state.deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
        manager.Attach(KCSDeviceManagerImpl::Create());
        state.deviceManager = manager.Get();
        factory.Attach(new KCSDeviceFactoryImpl);
        state.deviceFactory = factory.Get();
    }
    KDKPtr<KCSDevice> Device(uint32_t id, float size)
    {
        KDKPtr<KOSShape> shape;
        KDKGeometryFactory->CreateRectShape(0, 0, size, size, nullptr, &shape);
        KDKPtr<KCSDevice> device;
        factory->CreateVirtualDevice(u"", u"", shape.Get(), id, 0, KCS_STYLE_OFFERED, &device);
        return device;
    }
    KDKPtr<KCSDeviceManagerImpl> manager;
    KDKPtr<KCSDeviceFactoryImpl> factory;
};

Model& TheModel()
{
    static Model model;
    return model;
}

// Casts moves along a line through the device (and through the child's region when there is one).
void Route(benchmark::State& state, KCSDevice* device)
{
    KDKPtr<KOSEventSource> source;
    device->GetEventSource(&source);
    KCS_INPUT_EVENT_DATA record{};
    record.size = sizeof record;
    record.context = source.Get();
    record.accessor = KOSEventAccessor;
    record.deviceAccessor = KOSEventAccessor;
    record.penAccessor = KOSEventAccessor;
    uint32_t step = 0;
    for (auto _ : state) {
        record.code = KCSEventCode(KCSModule().deviceEventType, step == 0 ? KCS_INPUT_DOWN : KCS_INPUT_MOVE);
        record.device = device;
        record.x = static_cast<float>(step % 1000);
        record.y = 250;
        KDKPtr<KOSEvent> event;
        KDKEventFactory->CreateEvent(&record, &event);
        benchmark::DoNotOptimize(source->Cast(event.Get()));
        ++step;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RouteAlone(benchmark::State& state)
{
    KDKPtr<KCSDevice> board = TheModel().Device(1, 1000);
    Route(state, board.Get());
}
BENCHMARK(BM_RouteAlone);

void BM_RouteWithRegionChild(benchmark::State& state)
{
    KDKPtr<KCSDevice> board = TheModel().Device(2, 1000);
    KDKPtr<KCSDevice> region = TheModel().Device(3, 100);
    KDKPtr<KOSTransform> placement;
    KDKGeometryFactory->CreateTranslation(200, 200, &placement);
    region->SetParent(board.Get(), KCS_REL_REGION | KCS_REL_INPUT, placement.Get());
    Route(state, board.Get());
    region->SetParent(nullptr, 0, nullptr);
}
BENCHMARK(BM_RouteWithRegionChild);

} // namespace
