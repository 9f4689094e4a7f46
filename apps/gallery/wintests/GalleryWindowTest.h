// The gallery windows' tests: a core on the headless display with the window and graphics modules,
// the SDK connected to the gallery's package, a manager over the core's install with its root
// folders, and the painted pixels of a window.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "HeadlessTestCore.h"
#include "PumpMessages.h"
#include "KDKApplicationCallbackImpl.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObjectFactory.h"
#include "kpl/display.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

inline HeadlessTestCore galleryWindowCore;

class GalleryWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        galleryWindowCore.Start("gallerywin", 57400, {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so", "assetmodel.so",
                                                      "packstore.so", "lessonbuilder.so", "canvasedit.so"},
                                2,
                                {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem,
                                 IID_KGSGraphicsFactory, IID_KGSGraphicsManager, IID_KOMObjectFactory, IID_KOMSerializerManager, IID_KOMObjectViewFactory});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        galleryWindowCore.Stop();
    }
};

inline const bool kGalleryWindowEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new GalleryWindowEnvironment);
    return true;
}();

inline void GalleryPump(uint32_t ms = 20) { PumpWindowMessages(ms); }

// One headless monitor of 1280 x 1024 with a 40-pixel bar at the bottom.
class GalleryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(galleryWindowCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(galleryWindowCore.root, u"app_gallery.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKEventManager::Startup();
        kpl::SetHeadlessMonitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 984}}});
        KDKWindowSystem->SetDefaultMonitor(KWS_MONITOR_PRIMARY);
        const std::string install = galleryWindowCore.install->Install();
        for (const char* sub : {"/gallery-data", "/markups", "/system/app_gallery"}) std::filesystem::remove_all(install + sub);
        manager = std::make_unique<KSAGalleryManager>(KSAGalleryString, nullptr, KSA_GALLERY_MODES{});
        ASSERT_TRUE(manager->CreateRootFolders());
    }
    void TearDown() override
    {
        manager.reset();
        GalleryPump(10);
        KDKEventManager::Shutdown();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
    }

    // The pixel (0xAARRGGBB) at (x, y) of `window`'s client area after a paint now.
    static uint32_t Pixel(KWSWindow* window, int x, int y)
    {
        window->Redraw(KWS_REDRAW_NOW, nullptr);
        const KOSPOINT origin = KDKWindowSystem->ClientToScreen(window, 0, 0);
        const KOSPOINT probe = KDKWindowSystem->ClientToScreen(window, 1, 1);
        const kpl::HWND hwnd =
            kpl::WindowFromPoint(kpl::POINT{static_cast<int>(probe.x), static_cast<int>(probe.y)});
        const kpl::HWND root = hwnd != nullptr ? kpl::GetAncestor(hwnd, kpl::GA_ROOT) : nullptr;
        kpl::WindowImage image{};
        kpl::RECT frame{};
        if (root == nullptr || !kpl::GetWindowImage(root, &image) || !kpl::GetWindowRect(root, &frame)) return 0;
        const int px = x + static_cast<int>(origin.x) - frame.left, py = y + static_cast<int>(origin.y) - frame.top;
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) return 0;
        return image.pixels[static_cast<size_t>(py) * static_cast<size_t>(image.stride / 4) + static_cast<size_t>(px)];
    }

    std::unique_ptr<KSAGalleryManager> manager;
};

#include "KSAGalleryWindow.h"
#include "KSAGalleryWindows.h"

// The program's four windows as the manager's views for one test; the manager lets go of them
// before they go.
struct GalleryWindowsForTest {
    explicit GalleryWindowsForTest(KSAGalleryManager* m) : manager(m), windows(m, nullptr)
    {
        if (windows.GalleryWindow() != nullptr) windows.GalleryWindow()->SetShutdown(nullptr);
        manager->SetViews(&windows);
        GalleryPump(10);
    }
    ~GalleryWindowsForTest() { manager->SetViews(nullptr); }
    KSAGalleryManager* manager;
    KSAGalleryWindows windows;
};
