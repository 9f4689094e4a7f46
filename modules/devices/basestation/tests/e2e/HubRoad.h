// A radio hub on the simulated HID bus through the real core and loader of a system process: the
// loader activates the device module, the device source, the HID links, the hub protocol, the
// second pen protocol and the hub module. Shared by the road's test and its benchmark.
#pragma once

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestHelpers.h"
#include "SimHub.h"
#include "TemporaryInstall.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"
#include "kos/KOSCore.h"
#include "kos/KOSEvent.h"
#include "kpl/hid.h"

inline bool HubRoadMessages(void*, uint32_t, KOS_APPLICATION_MESSAGE*) { return true; }

// Pen input of one device source: codes and points, counted as they arrive.
class HubRoadLog final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t code;
        float x = 0, y = 0;
        uint32_t productId = 0, deviceId = 0;
    };
    HubRoadLog(KOSEventFactory* events, KOSEventSource* source) : m_source(source)
    {
        events->CreateEventListener(this, false, &m_listener);
        events->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~HubRoadLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        Entry e{event->GetType() & 0xFFFF};
        const KOS_EVENT_DATA* data = event->GetData();
        if (e.code >= KCS_INPUT_DOWN && e.code <= KCS_INPUT_MOVE && data->size >= sizeof(KCS_INPUT_EVENT_DATA)) {
            e.x = static_cast<const KCS_INPUT_EVENT_DATA*>(data)->x;
            e.y = static_cast<const KCS_INPUT_EVENT_DATA*>(data)->y;
        } else if (data->size >= sizeof(KHD_HUB_REQUEST_EVENT_DATA)) {
            e.productId = static_cast<const KHD_HUB_REQUEST_EVENT_DATA*>(data)->productId;
            e.deviceId = static_cast<const KHD_HUB_REQUEST_EVENT_DATA*>(data)->deviceId;
        }
        std::lock_guard lock(m_mutex);
        m_entries.push_back(e);
    }
    std::vector<Entry> Entries(uint32_t code)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Entry> out;
        for (const Entry& e : m_entries)
            if (e.code == code) out.push_back(e);
        return out;
    }
    size_t Count(uint32_t code) { return Entries(code).size(); }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

struct HubRoad {
    static constexpr uint32_t kHubProduct = 0x01010002;
    static constexpr uint32_t kHubDevice = 0x00123456;
    static constexpr uint32_t kPenProduct = 0x01020001;
    static constexpr uint32_t kPenDevice = 0x00000777;

    // Plugs the hub with one pen and starts the core; false when a step failed.
    bool Start()
    {
        namespace fs = std::filesystem;
        kpl::UseSimulatedHid(true);
        hub = std::make_shared<SimHub>();
        pen = hub->AddRadio({});
        path = kpl::HidSimPlug(hub);
        install = std::make_unique<TemporaryInstall>("hub_road", KAVRA_STAGE_DIR);
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module :
             {"stylusmgr.so", "streamfeed.so", "usagelink.so", "basewire.so", "penwire.so", "basestation.so"})
            fs::copy_file(stage + "/system/" + module, install->Install() + "/system/" + module);
        fs::copy(stage + "/devices", install->Install() + "/devices");
        library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
        core = create != nullptr ? create(KOS_CORE_SYSTEM_PROCESS) : nullptr;
        if (core == nullptr || !core->Start(KOS_START_SERVICES, HubRoadMessages, nullptr, nullptr, 0)) return false;
        root.Attach(core->GetRoot());
        devices = RootService<KCSDeviceManager>(root.Get(), IID_KCSDeviceManager);
        hubs = RootService<KHDHubManager>(root.Get(), IID_KHDHubManager);
        events = RootService<KOSEventFactory>(root.Get(), IID_KOSEventFactory);
        return devices.IsValid() && hubs.IsValid() && events.IsValid();
    }
    void Stop()
    {
        devices.Release();
        hubs.Release();
        events.Release();
        root.Release();
        if (core != nullptr) {
            core->Stop();
            core->Release();
        }
        if (library != nullptr) dlclose(library);
        install.reset();
        if (!path.empty()) kpl::HidSimUnplug(path);
        hub.reset();
        kpl::UseSimulatedHid(false);
    }

    // The hub object of the radio hub once it is set up and its thread runs; null after 60 s.
    KDKPtr<KHDHub> RadioHub()
    {
        KDKPtr<KHDHub> found;
        WaitUntil([&] {
            found = Find(kHubProduct);
            return found.IsValid() && found->IsConnected();
        });
        return found;
    }
    KDKPtr<KHDHub> Find(uint32_t productId)
    {
        KDKPtr<KOSList> list;
        KDKPtr<KOSEnumeration> items;
        if (!hubs->GetHubs(&list, 1) || !list->GetEnumeration(&items)) return {};
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            if (items->GetNextElement(&item) && item != nullptr && static_cast<KHDHub*>(item)->GetProductID() == productId)
                return KDKPtr<KHDHub>(static_cast<KHDHub*>(item));
        }
        return {};
    }
    static bool HasDevice(KHDHub* hub, uint32_t productId)
    {
        KDKPtr<KOSList> list;
        KDKPtr<KOSEnumeration> items;
        if (hub == nullptr || !hub->GetDevices(&list, 1) || !list->GetEnumeration(&items)) return false;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            if (items->GetNextElement(&item) && item != nullptr && static_cast<KHDDevice*>(item)->GetProductID() == productId)
                return true;
        }
        return false;
    }
    // Binds the pen the way a user does: the pen asks, the hub view shows the request, the user
    // accepts it through the hub. True once the pen has its address.
    bool BindPen(KHDHub* radioHub)
    {
        KDKPtr<KOSEventSource> source;
        radioHub->GetEventSource(&source);
        HubRoadLog requests(events.Get(), source.Get());
        const auto asked = [&] {
            for (const auto& e : requests.Entries(KOSMakeEventCode(0, KHD_GROUP_DEVICE, KHD_DEVICE_BIND_REQUEST) & 0xFFFF))
                if (e.deviceId == kPenDevice) return true;
            return false;
        };
        // The hub asks the host at most once per 5 s: the pen keeps asking until it is shown.
        if (!WaitUntil([&] {
                hub->SendBindRequest(pen);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return asked();
            }))
            return false;
        if (!radioHub->ConnectDevice(kPenProduct, kPenDevice)) return false;
        return WaitUntil([&] {
            hub->SendBindRequest(pen);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return hub->GetRadio(pen).address != 0;
        });
    }
    // The connected capture device of the pen, once there is one.
    KDKPtr<KCSDevice> PenDevice()
    {
        KDKPtr<KCSDevice> device;
        WaitUntil([&] {
            KDKPtr<KOSList> list;
            KOSInterface* head = nullptr;
            if (!devices->GetDevices(KCS_STYLE_CONNECTED, 0, &list, 1) || !list->GetHead(&head)) return false;
            device = static_cast<KCSDevice*>(head);
            return true;
        });
        return device;
    }
    // A pen state report of pen 0 (tip state, x and y in hundredths of an inch).
    void PenState(uint8_t state, int16_t x, int16_t y)
    {
        hub->RadioSend(pen, 2, 0x04,
                       {0, state, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                        static_cast<uint8_t>(y >> 8)});
    }

    std::shared_ptr<SimHub> hub;
    size_t pen = 0;
    std::string path;
    std::unique_ptr<TemporaryInstall> install;
    void* library = nullptr;
    KOSCore* core = nullptr;
    KDKPtr<KOSRoot> root;
    KDKPtr<KCSDeviceManager> devices;
    KDKPtr<KHDHubManager> hubs;
    KDKPtr<KOSEventFactory> events;
};
