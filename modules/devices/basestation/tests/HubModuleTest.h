// The hub module over a core started like a program's, with the graphics module (for icons) and
// the staged device packages; the module object is made and initialized as the loader does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "CollectionItems.h"
#include "HeadlessTestCore.h"
#include "KHDEvents.h"
#include "KOSModuleHubDeviceImpl.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "khd/KHDHub.h"

inline HeadlessTestCore hubModuleCore;

class HubModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        hubModuleCore.Start("basestation", 52000, {"paintkit.so"}, 2, {IID_KGSGraphicsFactory},
                            [](TemporaryInstall& install) {
                                std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices",
                                                      install.Install() + "/devices");
                            });
    }
    void TearDown() override { hubModuleCore.Stop(); }
};

// One environment for the whole test program, whichever of its files come in.
inline const bool hubModuleEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new HubModuleEnvironment);
    return true;
}();

// The hub device events of one source as the process event host delivers them: group, kind and
// a copy of the record.
class HubEventLog final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t group;
        uint32_t kind;
        std::vector<uint8_t> record;
        template <class T>
        const T& As() const
        {
            return *reinterpret_cast<const T*>(record.data());
        }
    };

    explicit HubEventLog(KOSEventSource* source, std::function<void(KOSEvent*)> inside = {})
        : m_source(source), m_inside(std::move(inside))
    {
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~HubEventLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }

    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        if (m_inside) m_inside(event);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        std::lock_guard lock(m_mutex);
        m_entries.push_back({KOSEventGroupOf(data->code), KOSEventCodeOf(data->code),
                             std::vector<uint8_t>(bytes, bytes + data->size)});
        m_changed.notify_all();
    }
    // Every event cast on the source before the call, once delivered: a marker cast behind them
    // comes back last. The marker is not kept. Events that listeners cast again while the first
    // marker was on its way (the manager's repetitions) are in by the second.
    std::vector<Entry> Drain(int rounds = 1)
    {
        std::vector<Entry> all;
        for (int round = 0; round < rounds; ++round) {
            auto entries = DrainOnce();
            all.insert(all.end(), entries.begin(), entries.end());
        }
        return all;
    }
    std::vector<Entry> DrainOnce()
    {
        KOS_EVENT_DATA marker{sizeof marker, KOSMakeEventCode(0xFFF, 0xFF, 0xFF), m_source.Get(), KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        KDKEventFactory->CreateEvent(&marker, &event);
        m_source->Cast(event.Get());
        std::unique_lock lock(m_mutex);
        // Events relayed from other sources may come in behind the marker: any position will do
        // (waiting for the marker to be last waited out the whole limit whenever one did).
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::any_of(m_entries.begin(), m_entries.end(),
                               [](const Entry& e) { return e.group == 0xFF && e.kind == 0xFF; });
        });
        std::vector<Entry> entries;
        for (const Entry& e : m_entries)
            if (e.group != 0xFF) entries.push_back(e);
        m_entries.clear();
        return entries;
    }
    static std::vector<std::pair<uint32_t, uint32_t>> Kinds(const std::vector<Entry>& entries)
    {
        std::vector<std::pair<uint32_t, uint32_t>> kinds;
        for (const Entry& e : entries) kinds.emplace_back(e.group, e.kind);
        return kinds;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    std::function<void(KOSEvent*)> m_inside;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

class HubModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(hubModuleCore.root, nullptr);
        module = new KOSModuleHubDeviceImpl(hubModuleCore.root);
        ASSERT_TRUE(module->Initialize());
        ASSERT_TRUE(Service(IID_KHDHubManager, manager));
        ASSERT_TRUE(Service(IID_KHDHubFactory, factory));
    }
    void TearDown() override
    {
        manager.Release();
        factory.Release();
        if (module != nullptr) {
            module->Uninitialize();
            module->Release();
        }
    }
    template <class T>
    bool Service(const GUID& id, KDKPtr<T>& out)
    {
        KDKPtr<KOSInterface> service;
        return hubModuleCore.root->GetService(&id, &service) && service.IsValid() &&
               service->QueryInterface(&id, reinterpret_cast<void**>(&out));
    }
    KDKPtr<KHDHub> Hub(uint32_t productId, uint32_t deviceId, const char16_t* name = nullptr)
    {
        KDKPtr<KHDHub> hub;
        EXPECT_TRUE(factory->CreateHub(productId, deviceId, name, &hub));
        return hub;
    }
    KDKPtr<KHDDevice> Device(KHDHub* hub, uint32_t productId, uint32_t deviceId, const char16_t* name = nullptr)
    {
        KDKPtr<KHDDevice> device;
        EXPECT_TRUE(factory->CreateDeviceWithInfo(hub, productId, deviceId, nullptr, name, nullptr, &device));
        return device;
    }
    static KDKPtr<KOSEventSource> SourceOf(KHDHub* hub)
    {
        KDKPtr<KOSEventSource> source;
        hub->GetEventSource(&source);
        return source;
    }
    KDKPtr<KOSEventSource> ManagerSource()
    {
        KDKPtr<KOSEventSource> source;
        manager->GetEventSource(&source);
        return source;
    }
    static std::vector<KOSInterface*> Items(KOSList* list) { return ::Items(list); }
    static std::u16string Text(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"(none)"; }

    KOSModuleHubDeviceImpl* module = nullptr;
    KDKPtr<KHDHubManager> manager;
    KDKPtr<KHDHubFactory> factory;
};
