// The device source with the real device module over a core loaded from a temporary install,
// fed by scripted links and protocols; its sleeps are shortened by a test clock.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "KBSDeviceSourceImpl.h"
#include "KCSModuleState.h"
#include "KOSModuleDeviceImpl.h"
#include "KOSModuleImpl.h"
#include "KOSRefCounted.h"
#include "OverlayRoot.h"
#include "TemporaryInstall.h"
#include "kdk/KDKCore.h"
#include "kos/KOSCore.h"

// Waits up to 10 s for `done`.
inline bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Sleeps a millisecond for every requested sleep, and counts the requests.
class TestClock final : public KBSClock {
public:
    void Sleep(uint32_t milliseconds) override
    {
        if (milliseconds != 0) ++sleeps;
        std::this_thread::sleep_for(std::chrono::microseconds(milliseconds != 0 ? 500 : 0));
    }
    std::atomic<int> sleeps{0};
};

// One ReadEvent result.
struct Report {
    int32_t result;
    int32_t index = 0;
    int32_t flags = 0;
    float x = 0;
    float y = 0;
};

// A link whose protocol reads a script instead of bytes.
class ScriptedLink final : public KOSRefCounted<KBSConnection, KOSAtomicCount> {
public:
    explicit ScriptedLink(uint32_t type = KBS_CONNECTION_USB8) : m_type(type) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSConnection, IID_KOSInterface);
    }
    bool Open() override
    {
        std::lock_guard lock(mutex);
        if (open) return false;
        open = true;
        ++opens;
        changed.notify_all();
        return true;
    }
    bool GetIO(KOSIO** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Close() override
    {
        std::lock_guard lock(mutex);
        const bool was = open;
        open = false;
        ++closes;
        changed.notify_all();
        return was;
    }
    void SetInUse(bool value) override { inUse = value; }
    int32_t GetNetID() override { return 0; }
    uint32_t GetType() override { return m_type; }
    int32_t GetLastError() override { return 0; }

    // Hands the reports to the protocol that reads this link.
    void Play(std::vector<Report> reports)
    {
        std::lock_guard lock(mutex);
        for (const Report& r : reports) script.push_back(r);
    }
    bool IsOpen()
    {
        std::lock_guard lock(mutex);
        return open;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int opens = 0;
    int closes = 0;
    std::atomic<bool> inUse{false};
    std::deque<Report> script;

private:
    uint32_t m_type;
};

// What a protocol's Setup does.
struct SetupPlan {
    bool accept = true;
    int32_t productId = 0x00010002;
    int32_t deviceId = 7;
    // Waits until the link is closed, then fails.
    bool waitForClose = false;
};

class ScriptedProtocol final : public KOSRefCounted<KBSProtocol, KOSAtomicCount> {
public:
    ScriptedProtocol(SetupPlan plan, std::atomic<int>& setups) : m_plan(plan), m_setups(setups) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSProtocol, IID_KOSInterface);
    }
    bool Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info) override
    {
        ++m_setups;
        *info = nullptr;
        m_link = static_cast<ScriptedLink*>(link);
        if (m_plan.waitForClose) {
            std::unique_lock lock(m_link->mutex);
            m_link->changed.wait(lock, [&] { return !m_link->open; });
            return false;
        }
        if (!m_link->IsOpen() || !m_plan.accept) return false;
        *productId = m_plan.productId;
        *deviceId = m_plan.deviceId;
        return true;
    }
    bool Close() override
    {
        m_link.Release();
        return true;
    }
    int32_t ReadEvent(int32_t* index, int32_t* flags, float point[2]) override
    {
        std::lock_guard lock(m_link->mutex);
        if (!m_link->open) {
            *index = 0;
            return KBS_EVENT_LINK_LOST;
        }
        if (m_link->script.empty()) return KBS_EVENT_NONE;
        const Report r = m_link->script.front();
        m_link->script.pop_front();
        *index = r.index;
        *flags = r.flags;
        point[0] = r.x;
        point[1] = r.y;
        if (r.result == KBS_EVENT_LINK_LOST && r.index == 0) m_link->open = false;
        return r.result;
    }
    bool Command(uint32_t) override { return false; }

private:
    SetupPlan m_plan;
    std::atomic<int>& m_setups;
    KDKPtr<ScriptedLink> m_link;
};

class ScriptedFactory final : public KOSRefCounted<KBSProtocolFactory, KOSAtomicCount> {
public:
    ScriptedFactory(uint32_t type, SetupPlan plan) : m_type(type), m_plan(plan) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSProtocolFactory, IID_KOSInterface);
    }
    uint32_t GetConnectionType() override { return m_type; }
    bool CreateProtocol(KBSProtocol** out) override
    {
        *out = new ScriptedProtocol(m_plan, setups);
        return true;
    }
    std::atomic<int> setups{0};

private:
    uint32_t m_type;
    SetupPlan m_plan;
};

class SourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_install = new TemporaryInstall("streamfeed", KAVRA_STAGE_DIR);
        std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices", s_install->Install() + "/devices");
        s_library = dlopen((s_install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(s_library, "CreateCore"));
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
        coreRoot.Attach(s_core->GetRoot());
        root.Attach(new OverlayRoot(coreRoot.Get()));
        root->flags = KOS_CORE_SYSTEM_PROCESS;
        devices = new KOSModuleDeviceImpl(root.Get());
        ASSERT_TRUE(devices->Initialize());
        streams = new KOSModuleImpl(root.Get());
        ASSERT_TRUE(streams->Initialize());
        source = streams->Source();
        source->SetClock(&clock);
        KDKPtr<KOSInterface> service;
        ASSERT_TRUE(coreRoot->GetService(&IID_KCSDeviceManager, &service));
        service->QueryInterface(&IID_KCSDeviceManager, reinterpret_cast<void**>(&manager));
    }
    void TearDown() override
    {
        source->Stop();
        manager.Release();
        streams->Uninitialize();
        devices->Uninitialize();
        streams->Release();
        devices->Release();
        root.Release();
        coreRoot.Release();
    }

    static inline TemporaryInstall* s_install = nullptr;
    static inline void* s_library = nullptr;
    static inline KOSCore* s_core = nullptr;
    KDKPtr<KOSRoot> coreRoot;
    KDKPtr<OverlayRoot> root;
    KOSModuleDeviceImpl* devices = nullptr;
    KOSModuleImpl* streams = nullptr;
    KBSDeviceSourceImpl* source = nullptr;
    KDKPtr<KCSDeviceManager> manager;
    TestClock clock;
};
