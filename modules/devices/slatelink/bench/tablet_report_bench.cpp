// A tablet's pen report to the injected mouse move: the manager's handling alone (monitor
// check, mapping, button state), and the whole road from the simulated tablet on the HID bus
// through its reader thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KSATabletManagerImpl.h"
#include "kdk/KDKCore.h"

namespace {

// Counts the moves it is given and wakes a waiter.
class CountingPointer final : public KSATabletPointer {
public:
    KOSRECT GetPrimaryMonitorRect() override { return {0, 0, 1920, 1080}; }
    void SendMouseDown(uint8_t, float, float) override {}
    void SendMouseUp(uint8_t, float, float) override {}
    void SendMouseMove(uint8_t, float x, float) override
    {
        std::lock_guard lock(mutex);
        ++moves;
        lastX = x;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t moves = 0;
    float lastX = 0;
};

// A tablet on the simulated bus that hands out the reports the benchmark queues.
class BenchTablet final : public kpl::HidSimDevice {
public:
    uint16_t Vendor() const override { return KSA_TABLET_VENDOR; }
    uint16_t Product() const override { return KSA_TABLET_PRODUCT; }
    std::vector<uint8_t> ReportDescriptor() const override
    {
        return {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x10, 0x75, 0x08, 0x95, 0x07, 0x81,
                0x02, 0x85, 0x02, 0x95, 0x02, 0xB1, 0x02, 0xC0};
    }
    std::u16string ManufacturerString() const override { return u"kavra"; }
    std::u16string ProductString() const override { return u"kavra Tablet"; }
    bool Out(const uint8_t*, uint32_t) override { return false; }
    bool SetFeature(const uint8_t*, uint32_t) override { return true; }
    bool GetFeature(uint8_t*, uint32_t) override { return false; }
    int32_t In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs) override
    {
        std::unique_lock lock(mutex);
        queued.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !reports.empty(); });
        if (reports.empty()) return 0;
        const std::vector<uint8_t> report = reports.front();
        reports.pop_front();
        const auto n = std::min<uint32_t>(capacity, static_cast<uint32_t>(report.size()));
        std::copy_n(report.begin(), n, data);
        return static_cast<int32_t>(n);
    }
    void Send(std::vector<uint8_t> report)
    {
        std::lock_guard lock(mutex);
        reports.push_back(std::move(report));
        queued.notify_all();
    }
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<std::vector<uint8_t>> reports;
};

std::vector<uint8_t> Pen(uint16_t x) { return {16, 0, uint8_t(x), uint8_t(x >> 8), 0x70, 0x17, 0, 0}; }

void ConnectFactories()
{
    if (KDKGeometryFactory.IsValid()) return;
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
    KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
    KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
}

void BM_PenReportToMove(benchmark::State& state)
{
    ConnectFactories();
    CountingPointer pointer;
    KDKPtr<KSATabletManagerImpl> manager;
    manager.Attach(KSATabletManagerImpl::Create(&pointer, 0, [] { return false; }, false));
    uint16_t x = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> report = Pen(x++);
        manager->OnReport(report.data(), 8);
    }
    benchmark::DoNotOptimize(pointer.lastX);
    state.SetItemsProcessed(static_cast<int64_t>(pointer.moves));
}
BENCHMARK(BM_PenReportToMove);

void BM_TabletOnTheBusToMove(benchmark::State& state)
{
    ConnectFactories();
    kpl::UseSimulatedHid(true);
    auto tablet = std::make_shared<BenchTablet>();
    const std::string path = kpl::HidSimPlug(tablet);
    CountingPointer pointer;
    KDKPtr<KSATabletManagerImpl> manager;
    manager.Attach(KSATabletManagerImpl::Create(&pointer, 0, [] { return false; }));
    uint16_t x = 0;
    for (auto _ : state) {
        std::unique_lock lock(pointer.mutex);
        const uint64_t before = pointer.moves;
        lock.unlock();
        tablet->Send(Pen(x++));
        lock.lock();
        pointer.changed.wait(lock, [&] { return pointer.moves > before; });
    }
    manager.Release();
    kpl::HidSimUnplug(path);
    kpl::UseSimulatedHid(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TabletOnTheBusToMove)->UseRealTime();

} // namespace
