// The component manager's module object over a core started like the system program's, with the
// scheduler's module made in-process beside it; both are made and initialized as the loader does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KCMModuleImpl.h"
#include "KOSModuleImpl.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKCore.h"
#include "kos/KOSRegistry.h"

// The manager's events as the process event host delivers them: codes (group << 8 | code), error kinds and the
// result byte of each check or installation.
class ManagerEvents final : public KOSEventListenerCallback {
public:
    explicit ManagerEvents(KCMComponentManager* manager)
    {
        manager->GetEventSource(&m_source);
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        KDKEventFactory->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~ManagerEvents() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType() & 0xFFFF;
        const auto* record = event->GetData();
        std::lock_guard lock(m_mutex);
        m_codes.push_back(code);
        if (code == 0x0001 || code == 0x0104) m_results.push_back(static_cast<const KCM_RESULT_EVENT_DATA*>(record)->result);
        if (code == 0x0200) m_errors.push_back(static_cast<const KCM_ERROR_EVENT_DATA*>(record)->error);
        if (code == 0x0101) m_total = static_cast<const KCM_INSTALL_LIST_EVENT_DATA*>(record)->totalSize;
    }
    std::vector<uint32_t> Codes()
    {
        std::lock_guard lock(m_mutex);
        return m_codes;
    }
    std::vector<uint32_t> Errors()
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    std::vector<uint8_t> Results()
    {
        std::lock_guard lock(m_mutex);
        return m_results;
    }
    uint32_t Total()
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }
    // Codes without the progress events, whose number depends on timing.
    std::vector<uint32_t> Steps()
    {
        std::vector<uint32_t> out;
        for (uint32_t code : Codes())
            if (code != 0x0102) out.push_back(code);
        return out;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::vector<uint32_t> m_codes;
    std::vector<uint32_t> m_errors;
    std::vector<uint8_t> m_results;
    uint32_t m_total = 0;
};

inline HeadlessTestCore managerCore;

class ManagerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { managerCore.Start("plugincatalog", 55400, {}, 1, {}); }
    void TearDown() override { managerCore.Stop(); }
};

inline const bool managerEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);
    return true;
}();

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(managerCore.root, nullptr);
        ASSERT_EQ(managerCore.root->GetFlags() & 1, 1u);
        // The scheduler's module connects the SDK. Each test starts from an empty scheduler and
        // manager key and an empty module folder.
        scheduler = new KOSModuleImpl(managerCore.root);
        ASSERT_TRUE(scheduler->Initialize());
        KDKPtr<KOSRegistry> registry;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry));
        if (registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KCE")) registry->DeleteKey(u"Scheduler", true);
        KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry);
        if (registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KCM")) registry->DeleteKey(u"Component Manager", true);
        std::filesystem::remove_all(System() / "plugincatalog");
        std::filesystem::remove_all(System() / "kcm_plugincatalog");
        ASSERT_TRUE(scheduler->Start());
    }
    void TearDown() override
    {
        Unload();
        if (scheduler != nullptr) {
            scheduler->Stop();
            scheduler->Uninitialize();
            scheduler->Release();
            scheduler = nullptr;
        }
    }

    void Load()
    {
        module = new KCMModuleImpl(managerCore.root);
        ASSERT_TRUE(module->Initialize());
        ASSERT_TRUE(module->Start());
        manager = RootService<KCMComponentManager>(managerCore.root, IID_KCMComponentManager);
        ASSERT_TRUE(manager.IsValid());
        ASSERT_EQ(manager.Get(), static_cast<KCMComponentManager*>(module->Manager()));
    }
    void Unload()
    {
        manager.Release();
        if (module != nullptr) {
            module->Stop();
            module->Uninitialize();
            module->Release();
            module = nullptr;
            // The SDK's pointers are one set for the process: the manager's module let them go,
            // and the scheduler's module still needs them.
            KDKConnectCore(managerCore.root, nullptr);
        }
    }

    static std::filesystem::path System() { return std::filesystem::path(managerCore.install->Install()) / "system"; }
    static void Write(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string Kcd(const char* name, const char* version, const char* body = "")
    {
        return std::string("<SOFTPKG NAME=\"") + name + "\" VERSION=\"" + version + "\">" + body + "</SOFTPKG>";
    }
    // The stored "Restarted" bytes; nullopt when the value is absent.
    static std::optional<std::string> Restarted()
    {
        KDKPtr<KOSRegistry> registry;
        KDKPtr<KOSObject> object;
        KDKPtr<KOSData> data;
        if (!KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry) ||
            !registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KCM\\Component Manager") ||
            !registry->GetValue(u"Restarted", &object) || !object.IsValid() ||
            !object->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
            return std::nullopt;
        return std::string(static_cast<const char*>(data->GetBuffer()), data->GetSize());
    }
    static void SetRestarted(const std::string& bytes)
    {
        KDKPtr<KOSRegistry> registry;
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry));
        ASSERT_TRUE(registry->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KCM\\Component Manager"));
        ASSERT_TRUE(KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, &data));
        registry->SetValue(u"Restarted", data.Get());
        registry->Close();
    }

    KOSModuleImpl* scheduler = nullptr;
    KCMModuleImpl* module = nullptr;
    KDKPtr<KCMComponentManager> manager;
};
