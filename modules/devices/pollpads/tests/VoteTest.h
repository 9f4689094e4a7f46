// The vote device module over a core started like a program's (with the graphics module, for the
// images of questions), in front of a root that makes the process the system process unless a
// test says otherwise. Devices are made without message objects unless a test puts in a bus.
// Every test starts with an empty vote device store.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "CollectionItems.h"
#include "HeadlessTestCore.h"
#include "KOSModuleDeviceImpl.h"
#include "KVDDeviceManagerImpl.h"
#include "KVDEvents.h"
#include "OverlayRoot.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kvd/KVDDevice.h"

inline HeadlessTestCore voteModuleCore;

class VoteModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override { voteModuleCore.Start("pollpads", 53000, {"paintkit.so"}, 2, {IID_KGSGraphicsFactory}); }
    void TearDown() override { voteModuleCore.Stop(); }
};

inline const bool voteModuleEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new VoteModuleEnvironment);
    return true;
}();

// The vote events of one source as the process event host delivers them.
class VoteEventLog final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t group;
        uint32_t code;
        KVDDevice* device;
        uint32_t handset; // responses only
    };

    explicit VoteEventLog(KOSEventSource* source) : m_source(source)
    {
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~VoteEventLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }

    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        Entry entry{KOSEventGroupOf(data->code), KOSEventCodeOf(data->code), nullptr, 0};
        if (entry.group != 0xFF) {
            const auto* record = static_cast<const KVD_DEVICE_EVENT_DATA*>(data);
            entry.device = record->device;
            if (entry.group == KVD_GROUP_ASSESSMENT && entry.code == KVD_RESPONSE)
                entry.handset = static_cast<const KVD_RESPONSE_EVENT_DATA*>(data)->response->GetHandset();
        }
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
        m_changed.notify_all();
    }
    // Waits (up to 30 s) until `done` holds.
    std::vector<Entry> WaitFor(const std::function<bool(const std::vector<Entry>&)>& done)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(m_entries); });
        return m_entries;
    }
    // Every event cast on the source before the call; the log is emptied.
    std::vector<Entry> Drain()
    {
        KOS_EVENT_DATA marker{sizeof marker, KOSMakeEventCode(0xFFF, 0xFF, 0xFF), m_source.Get(), KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        KDKEventFactory->CreateEvent(&marker, &event);
        m_source->Cast(event.Get());
        // Relayed events may still come in behind the marker: any position will do.
        auto entries = WaitFor([](const auto& e) {
            return std::any_of(e.begin(), e.end(), [](const Entry& x) { return x.group == 0xFF; });
        });
        std::vector<Entry> out;
        for (const auto& e : entries)
            if (e.group != 0xFF) out.push_back(e);
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        return out;
    }
    static size_t Count(const std::vector<Entry>& entries, uint32_t group, uint32_t code)
    {
        size_t n = 0;
        for (const auto& e : entries) n += e.group == group && e.code == code ? 1 : 0;
        return n;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

class VoteTest : public ::testing::Test {
public:
    // The elements of a collection, borrowed from it.
    static std::vector<KOSInterface*> Items(KOSCollection* list) { return ::Items(list); }

protected:
    void SetUp() override
    {
        ASSERT_NE(voteModuleCore.root, nullptr);
        Load(KOS_CORE_SYSTEM_PROCESS);
        ClearStore();
    }
    void TearDown() override { Unload(); }

    void Load(uint32_t flags)
    {
        root.Attach(new OverlayRoot(voteModuleCore.root));
        root->flags = flags;
        module = new KOSModuleDeviceImpl(root.Get());
        ASSERT_TRUE(module->Initialize());
        module->Manager()->SetMessageFactory(nullptr);
        ASSERT_TRUE(Service(IID_KVDDeviceManager, manager));
        ASSERT_TRUE(Service(IID_KVDDeviceFactory, factory));
    }
    void Unload()
    {
        manager.Release();
        factory.Release();
        if (module != nullptr) {
            module->Stop();
            module->Uninitialize();
            module->Release();
            module = nullptr;
        }
        root.Release();
    }
    static void ClearStore()
    {
        KDKPtr<KOSRegistry> store;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &store));
        if (store->Open(KOS_REGISTRY_SECTION_SYSTEM, u"")) store->DeleteKey(u"KVD", true);
    }
    template <class T>
    bool Service(const GUID& id, KDKPtr<T>& out)
    {
        KDKPtr<KOSInterface> service;
        return root->GetService(&id, &service) && service.IsValid() &&
               service->QueryInterface(&id, reinterpret_cast<void**>(&out));
    }
    static std::u16string Text(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"(none)"; }
    KDKPtr<KOSEventSource> SourceOf(KVDDevice* device)
    {
        KDKPtr<KOSEventSource> source;
        device->GetEventSource(&source);
        return source;
    }
    KDKPtr<KOSEventSource> ManagerSource()
    {
        KDKPtr<KOSEventSource> source;
        manager->GetEventSource(&source);
        return source;
    }

    KDKPtr<OverlayRoot> root;
    KOSModuleDeviceImpl* module = nullptr;
    KDKPtr<KVDDeviceManager> manager;
    KDKPtr<KVDDeviceFactory> factory;
};
