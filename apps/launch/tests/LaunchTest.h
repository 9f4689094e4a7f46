// The launch pad over a stand-in application manager, on the headless display with the window
// and graphics modules; the SDK is connected to the launch pad's package through a root in front
// of the core's.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "OverlayRoot.h"
#include "PumpMessages.h"
#include "KSALaunchpadWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSApplication.h"
#include "kpl/display.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

inline HeadlessTestCore launchCore;

class LaunchEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        launchCore.Start("launch", 51400, {"framekit.so", "paintkit.so"}, 2,
                         {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                          IID_KGSGraphicsManager});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        launchCore.Stop();
    }
};

inline const bool kLaunchEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new LaunchEnvironment);
    return true;
}();

inline KDKPtr<KOSString> LaunchString(const std::u16string& text)
{
    KDKPtr<KOSString> s;
    KDKObjectFactory->CreateString(text.c_str(), &s);
    return s;
}

inline bool GiveString(const std::u16string& text, KOSString** out)
{
    KDKPtr<KOSString> s = LaunchString(text);
    *out = s.Get();
    if (*out != nullptr) (*out)->AddRef();
    return *out != nullptr;
}

class LaunchApplication;

// A running instance that records the command lines it is activated with.
class LaunchInstance final : public KOSApplicationInstance {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* iid, void** out) override
    {
        *out = (*iid == IID_KOSApplicationInstance || *iid == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool GetApplication(KOSApplication**) override { return false; }
    uint32_t GetProcessId() override { return 1; }
    bool Activate(const char16_t* commandLine) override
    {
        activations.push_back(commandLine != nullptr ? commandLine : u"(none)");
        return true;
    }
    bool Close(bool) override { return true; }
    bool WaitForExit(uint32_t) override { return true; }
    std::vector<std::u16string> activations;
};

// One manifest: a system name, a display name, a target and its PARAM values; records launches.
class LaunchApplication final : public KOSApplication {
public:
    LaunchApplication(std::u16string id, std::u16string name, std::map<std::u16string, std::u16string> params)
        : id(std::move(id)), name(std::move(name)), params(std::move(params))
    {
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* iid, void** out) override
    {
        *out = (*iid == IID_KOSApplication || *iid == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddListener(KOSEventListener*) override { return true; }
    bool RemoveListener(KOSEventListener*) override { return true; }
    bool HasListener(KOSEventListener*) override { return false; }
    uint32_t GetFlags() override { return KOS_APPLICATION_SYSINSTANCE; }
    bool GetSystemName(KOSString** out) override { return GiveString(id, out); }
    bool GetName(KOSString** out) override { return GiveString(name, out); }
    bool GetManifestPath(KOSString** out) override { return GiveString(u"", out); }
    bool GetTarget(KOSString** out) override { return GiveString(target, out); }
    bool GetAttribute(const char16_t* key, KOSString** out) override
    {
        auto it = params.find(key);
        *out = nullptr;
        return it != params.end() && GiveString(it->second, out);
    }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool GetInstances(KOSList** out) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (LaunchInstance* i : running) (*out)->AddTail(i);
        return true;
    }
    bool RemoveInstances(bool) override { return true; }
    bool Launch(const char16_t* commandLine, KOSApplicationInstance** out) override
    {
        launches.push_back(commandLine != nullptr ? commandLine : u"(none)");
        *out = nullptr;
        return false;
    }

    std::u16string id, name, target = u"/nonexistent/program";
    std::map<std::u16string, std::u16string> params;
    std::vector<LaunchInstance*> running;
    std::vector<std::u16string> launches;
};

class LaunchManager final : public KOSApplicationManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* iid, void** out) override
    {
        *out = (*iid == IID_KOSApplicationManager || *iid == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddListener(KOSEventListener*) override { return true; }
    bool RemoveListener(KOSEventListener*) override { return true; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetApplications(KOSList** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (LaunchApplication* a : applications) (*out)->AddTail(a);
        return true;
    }
    bool GetApplication(const char16_t* systemName, KOSApplication** out) override
    {
        *out = nullptr;
        for (LaunchApplication* a : applications)
            if (a->id == systemName) *out = a;
        return *out != nullptr;
    }
    bool GetCurrentApplication(KOSApplicationInstance**) override { return false; }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool RemoveInstances(bool) override { return true; }

    std::vector<LaunchApplication*> applications;
};

// One headless monitor of 1280 x 1024; the SDK connected through a root that answers the
// stand-in application manager.
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(launchCore.root, nullptr);
        kpl::SetHeadlessMonitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 984}}});
        root = new OverlayRoot(launchCore.root);
        root->Set(IID_KOSApplicationManager, &manager);
        ASSERT_TRUE(KDKConnectCore(root, u"app_launch.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
    }
    void TearDown() override
    {
        if (pad != nullptr) pad->Release();
        PumpWindowMessages(10);
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        root->Release();
    }
    // A launch pad over the manager's applications, left open.
    void Open()
    {
        pad = new KSALaunchpadWindow();
        ASSERT_NE(pad->Window(), nullptr);
        ASSERT_TRUE(PumpWindowMessagesUntil([&] { return pad->Mode() == KSALaunchpadWindow::kOpen; }));
        PumpWindowMessages(20);
    }
    float LogoHeight()
    {
        KDKPtr<KGSImage> logo;
        return KDKGetImage(u"IMAGE_SYSTEM_LOGO", &logo) ? static_cast<float>(logo->GetHeight()) : 0;
    }

    OverlayRoot* root = nullptr;
    LaunchManager manager;
    KSALaunchpadWindow* pad = nullptr;
};
