// The launch pad over a stand-in application manager (StandInApplications.h), on the headless
// display with the window and graphics modules; the SDK is connected to the launch pad's package
// through a root in front of the core's.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "OverlayRoot.h"
#include "StandInApplications.h"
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
    StandInApplicationManager manager;
    KSALaunchpadWindow* pad = nullptr;
};
