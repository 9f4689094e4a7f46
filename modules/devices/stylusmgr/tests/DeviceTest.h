// The device module against a core loaded from a temporary install (with the staged device
// packages), its services running, behind a root that makes the process the system process
// unless a test says otherwise. Every test starts with an empty device store.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "KCSDeviceFactoryImpl.h"
#include "KCSModuleState.h"
#include "KCSPenImpl.h"
#include "KOSModuleDeviceImpl.h"
#include "OverlayRoot.h"
#include "TemporaryInstall.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKCore.h"
#include "kos/KOSCore.h"

// Events of one source as the process event host delivers them, kept as copies of their records.
class EventLog final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t groupAndCode;
        std::vector<uint8_t> record;
        template <class T>
        const T& As() const
        {
            return *reinterpret_cast<const T*>(record.data());
        }
    };

    explicit EventLog(KOSEventSource* source) : m_source(source)
    {
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~EventLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }

    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        std::lock_guard lock(m_mutex);
        m_entries.push_back({event->GetType() & 0xFFFF, std::vector<uint8_t>(bytes, bytes + data->size)});
        m_changed.notify_all();
    }
    // Waits (up to 10 s) until `done` holds for the entries; returns the entries then.
    std::vector<Entry> WaitFor(const std::function<bool(const std::vector<Entry>&)>& done)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return done(m_entries); });
        return m_entries;
    }
    // Waits until at least `count` entries arrived.
    std::vector<Entry> WaitForCount(size_t count)
    {
        return WaitFor([count](const std::vector<Entry>& e) { return e.size() >= count; });
    }
    // Every event cast before this call has been delivered once it returns: a marker cast on the
    // same source comes back behind them.
    std::vector<Entry> Drain();
    std::vector<uint32_t> Codes(const std::vector<Entry>& entries) const
    {
        std::vector<uint32_t> codes;
        for (const auto& e : entries) codes.push_back(e.groupAndCode);
        return codes;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

// A group and code that no device event uses: the marker of EventLog::Drain.
inline constexpr uint32_t kMarker = 0x3FF;

inline std::vector<EventLog::Entry> EventLog::Drain()
{
    KOS_EVENT_DATA marker{sizeof marker, KOSMakeEventCode(0xFFF, 3, 0xFF), m_source.Get(), KOSEventAccessor};
    KDKPtr<KOSEvent> event;
    KDKEventFactory->CreateEvent(&marker, &event);
    m_source->Cast(event.Get());
    auto entries = WaitFor([](const std::vector<Entry>& e) { return !e.empty() && e.back().groupAndCode == kMarker; });
    if (!entries.empty() && entries.back().groupAndCode == kMarker) entries.pop_back();
    Clear();
    return entries;
}

class DeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_install = new TemporaryInstall("stylusmgr", KAVRA_STAGE_DIR);
        std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices", s_install->Install() + "/devices");
        s_library = dlopen((s_install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(s_library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        s_core = create(2);
        ASSERT_NE(s_core, nullptr);
        s_core->StartServices();
    }
    static void TearDownTestSuite()
    {
        if (s_core != nullptr) {
            s_core->StopServices();
            s_core->Release();
        }
        if (s_library != nullptr) dlclose(s_library);
        delete s_install;
    }

    void SetUp() override
    {
        ASSERT_NE(s_core, nullptr);
        coreRoot.Attach(s_core->GetRoot());
        Load(KOS_CORE_SYSTEM_PROCESS);
        KDKPtr<KOSRegistry> store;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &store));
        if (store->Open(KOS_REGISTRY_SECTION_SYSTEM, u"")) store->DeleteKey(u"KCS", true);
    }
    void TearDown() override { Unload(); }

    // A device module as the loader makes it, initialized over a root with these flags.
    void Load(uint32_t flags)
    {
        root.Attach(new OverlayRoot(coreRoot.Get()));
        root->flags = flags;
        module = new KOSModuleDeviceImpl(root.Get());
        initialized = module->Initialize();
        ASSERT_TRUE(initialized);
        ASSERT_TRUE(Service(IID_KCSDeviceManager, manager));
        KCSModule().deviceFactory->QueryInterface(&IID_KCSDeviceFactory, reinterpret_cast<void**>(&factory));
        KCSModule().penFactory->QueryInterface(&IID_KCSPenFactory, reinterpret_cast<void**>(&pens));
    }
    void Unload()
    {
        manager.Release();
        factory.Release();
        pens.Release();
        if (module != nullptr) {
            module->Stop(); // as the core does before it uninitializes a module
            if (initialized) module->Uninitialize();
            module->Release();
            module = nullptr;
        }
        initialized = false;
        root.Release();
    }
    // The device module of the next run of the program: everything is let go and made again.
    void Restart(uint32_t flags = KOS_CORE_SYSTEM_PROCESS)
    {
        Unload();
        Load(flags);
    }

    template <class T>
    bool Service(const GUID& id, KDKPtr<T>& out)
    {
        KDKPtr<KOSInterface> service;
        return coreRoot->GetService(&id, &service) && service.IsValid() &&
               service->QueryInterface(&id, reinterpret_cast<void**>(&out));
    }

    static KDKPtr<KOSShape> Rect(float x1, float y1, float x2, float y2)
    {
        KDKPtr<KOSShape> shape;
        KDKGeometryFactory->CreateRectShape(x1, y1, x2, y2, nullptr, &shape);
        return shape;
    }
    static KDKPtr<KOSTransform> Translation(double dx, double dy)
    {
        KDKPtr<KOSTransform> t;
        KDKGeometryFactory->CreateTranslation(dx, dy, &t);
        return t;
    }
    KDKPtr<KCSDevice> Virtual(uint32_t id, float w, float h, uint32_t style = KCS_STYLE_OFFERED)
    {
        KDKPtr<KCSDevice> device;
        EXPECT_TRUE(factory->CreateVirtualDevice(u"", u"", Rect(0, 0, w, h).Get(), id, 0, style, &device));
        return device;
    }
    // Casts an input record from `device` on its own source, as a device thread does.
    static bool CastInput(KCSDevice* device, uint32_t groupAndCode, float x, float y)
    {
        KDKPtr<KOSEventSource> source;
        device->GetEventSource(&source);
        KCS_INPUT_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KCSEventCode(KCSModule().deviceEventType, groupAndCode);
        record.context = source.Get();
        record.accessor = KOSEventAccessor;
        record.device = device;
        record.deviceAccessor = KOSEventAccessor;
        record.x = x;
        record.y = y;
        KDKPtr<KOSEvent> event;
        KDKEventFactory->CreateEvent(&record, &event);
        return source->Cast(event.Get());
    }
    static KDKPtr<KOSEventSource> SourceOf(KCSDevice* device)
    {
        KDKPtr<KOSEventSource> source;
        device->GetEventSource(&source);
        return source;
    }

    static inline TemporaryInstall* s_install = nullptr;
    static inline void* s_library = nullptr;
    static inline KOSCore* s_core = nullptr;
    KDKPtr<KOSRoot> coreRoot;
    KDKPtr<OverlayRoot> root;
    KOSModuleDeviceImpl* module = nullptr;
    bool initialized = false;
    KDKPtr<KCSDeviceManager> manager;
    KDKPtr<KCSDeviceFactory> factory;
    KDKPtr<KCSPenFactory> pens;
};
