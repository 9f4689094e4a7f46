// The pen road of a capture bar in the system process: a point report handed to the simulated
// bus, read by the link's "USB Read" thread, framed and decoded by the protocol on the device
// thread, filtered by the device and delivered by the event host to a device listener. Reports
// the time from the report to the listener, with its median and 99th percentile.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "PenRoadTiming.h"
#include "SimCaptureBar.h"
#include "TemporaryInstall.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCore.h"
#include "kpl/usb.h"

namespace {

using Clock = std::chrono::steady_clock;

bool NoMessages(void*, uint32_t, KOS_APPLICATION_MESSAGE*) { return true; }

struct Road {
    Road()
    {
        namespace fs = std::filesystem;
        kpl::UseSimulatedUsb(true);
        bar = std::make_shared<SimCaptureBar>();
        path = kpl::UsbSimPlug(bar);
        install = std::make_unique<TemporaryInstall>("pen_road", KAVRA_STAGE_DIR);
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module : {"stylusmgr.so", "streamfeed.so", "bulkport.so", "barwire.so"})
            fs::copy_file(stage + "/system/" + module, install->Install() + "/system/" + module);
        fs::copy(stage + "/devices", install->Install() + "/devices");
        library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
        core = create(KOS_CORE_SYSTEM_PROCESS);
        core->Start(KOS_START_SERVICES, NoMessages, nullptr, nullptr, 0);
        root.Attach(core->GetRoot());
        KDKPtr<KOSInterface> service;
        root->GetService(&IID_KCSDeviceManager, &service);
        service->QueryInterface(&IID_KCSDeviceManager, reinterpret_cast<void**>(&manager));
        service.Release();
        root->GetService(&IID_KOSEventFactory, &service);
        service->QueryInterface(&IID_KOSEventFactory, reinterpret_cast<void**>(&events));
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (!device.IsValid() && Clock::now() < end) {
            KDKPtr<KOSList> devices;
            KOSInterface* head = nullptr;
            if (manager->GetDevices(KCS_STYLE_CONNECTED, 0, &devices, 1) && devices->GetHead(&head))
                device = static_cast<KCSDevice*>(head);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        device->GetEventSource(&source);
        events->CreateEventListener(&arrivals, false, &listener);
        events->GetEventHost(&host);
        host->AddListener(source.Get(), listener.Get());
        bar->Send({0x22, 0x01, 0x01});
        bar->Send({0x24, 0x0F, 0xA0, 0x07, 0xD0});
    }
    ~Road()
    {
        host->RemoveListener(source.Get(), listener.Get());
        listener.Release();
        host.Release();
        source.Release();
        device.Release();
        manager.Release();
        events.Release();
        root.Release();
        core->Stop();
        core->Release();
        dlclose(library);
        kpl::UsbSimUnplug(path);
    }
    std::shared_ptr<SimCaptureBar> bar;
    std::string path;
    std::unique_ptr<TemporaryInstall> install;
    void* library = nullptr;
    KOSCore* core = nullptr;
    KDKPtr<KOSRoot> root;
    KDKPtr<KCSDeviceManager> manager;
    KDKPtr<KOSEventFactory> events;
    KDKPtr<KCSDevice> device;
    KDKPtr<KOSEventSource> source;
    PenMoveArrivals arrivals;
    KDKPtr<KOSEventListener> listener;
    KDKPtr<KOSEventHost> host;
};

void BM_PenRoad(benchmark::State& state)
{
    static Road road;
    std::vector<double> micros;
    uint16_t x = 4000;
    for (auto _ : state) {
        uint64_t before;
        {
            std::lock_guard lock(road.arrivals.mutex);
            before = road.arrivals.moves;
        }
        x = static_cast<uint16_t>(x == 5000 ? 4000 : x + 1);
        const auto sent = Clock::now();
        road.bar->Send({0x24, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), 0x07, 0xD0});
        std::unique_lock lock(road.arrivals.mutex);
        road.arrivals.changed.wait(lock, [&] { return road.arrivals.moves > before; });
        const double us = std::chrono::duration<double, std::micro>(road.arrivals.at - sent).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        lock.unlock();
        // A pen reports every 5 ms; the next report comes after the road is quiet again.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ReportMedianAndP99(state, std::move(micros));
}
BENCHMARK(BM_PenRoad)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
