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
#include "ScriptedLink.h"
#include "KCSModuleState.h"
#include "KOSModuleDeviceImpl.h"
#include "KOSModuleImpl.h"
#include "KOSRefCounted.h"
#include "OverlayRoot.h"
#include "TemporaryInstall.h"
#include "kdk/KDKCore.h"
#include "kos/KOSCore.h"

// Waits up to 30 s for `done`.
inline bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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
        devices->Stop();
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
