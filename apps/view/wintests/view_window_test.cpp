// The camera view window on the headless display, over a core started as a program's with the
// editor's modules, and camera objects of this process on simulated cameras (KAVRA_SIM_CAMERA;
// nobody answers their request for the camera, which they wait for only briefly here): the
// toolbar's items while the window waits for a camera and once it shows one, and which of two
// camera objects the window takes when this process has one open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "KDCDocumentCameraDeviceImpl.h"
#include "KDCModuleGlobals.h"
#include "KDCDocumentCameraManagerImpl.h"
#include "KSADocumentCameraWindow.h"
#include "KSAViewIds.h"
#include "PumpMessages.h"
#include "kdc/KDCDocumentCamera.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kpl/camera.h"
#include "kpl/display.h"
#include "kpl/window.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

namespace fs = std::filesystem;

HeadlessTestCore viewCore;
// The two cameras' folders, attached while their "present" file exists.
std::string cameraA;
std::string cameraB;

class ViewWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string root = ::testing::TempDir() + "view-window.XXXXXX";
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_root = root;
        cameraA = root + "/a";
        cameraB = root + "/b";
        for (const std::string& folder : {cameraA, cameraB}) {
            fs::create_directory(folder);
            std::ofstream(folder + "/camera.txt") << "format 320 240 1/30\nformat 640 480 1/30\n"
                                                     "control brightness -64 64 1 0\n";
        }
        m_cameras.emplace("KAVRA_SIM_CAMERA", cameraA + ":" + cameraB);
        viewCore.Start("viewwin", 57800,
                       {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so", "assetmodel.so",
                        "packstore.so", "lessonbuilder.so", "canvasedit.so"},
                       2,
                       {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                        IID_KGSGraphicsManager, IID_KOMObjectFactory, IID_KOMSerializerManager,
                        IID_KOMObjectViewFactory, IID_KOMClipboardManager});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        viewCore.Stop();
        m_cameras.reset();
        fs::remove_all(m_root);
    }

private:
    std::string m_root;
    std::optional<EnvGuard> m_cameras;
};

const bool kViewWindowEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new ViewWindowEnvironment);
    return true;
}();

using Item = KSADocumentCameraWindow::Item;

// The items the waiting screen turns off: every one but FULL_SCREEN.
constexpr Item kWaitingItems[] = {Item::kLights,  Item::kRotateClockwise, Item::kRotateCounterClockwise,
                                  Item::kAutoTune, Item::kAdvancedSettings, Item::kZoomIn,
                                  Item::kZoomOut,  Item::kZoomFull,        Item::kFreeze,
                                  Item::kClearAll, Item::kExport,          Item::kRecorder,
                                  Item::kTools};
// The items the first picture turns on (the zoom items follow the editor instead).
constexpr Item kPictureItems[] = {Item::kLights,   Item::kRotateClockwise, Item::kRotateCounterClockwise,
                                  Item::kAutoTune, Item::kAdvancedSettings, Item::kFreeze,
                                  Item::kClearAll, Item::kExport,          Item::kRecorder,
                                  Item::kTools};

class ViewWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(viewCore.root, nullptr);
        for (const std::string& folder : {cameraA, cameraB}) fs::remove(folder + "/present");
        ASSERT_TRUE(KDKConnectCore(viewCore.root, u"app_view.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        kpl::SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
        ASSERT_TRUE(KDCLoadEventTypes());
        KDCDocumentCameraDeviceImpl::SetHandOverWait(50);
        KDKEventManager::Startup();
        views = KSARootService<KOMObjectViewFactory>(IID_KOMObjectViewFactory);
        objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
        clipboard = KSARootService<KOMClipboardManager>(IID_KOMClipboardManager);
        ASSERT_TRUE(views.IsValid() && objects.IsValid() && clipboard.IsValid());
    }
    void TearDown() override
    {
        if (window != nullptr) {
            window->Shutdown();
            window->Release();
        }
        PumpWindowMessages(20);
        if (manager != nullptr) {
            manager->Stop();
            manager->Release();
        }
        views.Release();
        objects.Release();
        clipboard.Release();
        KDKEventManager::Shutdown();
        KDCDocumentCameraDeviceImpl::SetHandOverWait(0);
        for (const std::string& folder : {cameraA, cameraB}) fs::remove(folder + "/present");
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
    }

    // The window made and connected as the program makes it, over `cameras`.
    KSADocumentCameraWindow* Start(KDCDocumentCameraManager* cameras)
    {
        KSA_VIEW_SERVICES services;
        services.views = views.Get();
        services.objects = objects.Get();
        services.clipboard = clipboard.Get();
        services.cameras = cameras;
        services.cameraEventType = KDKEventFactory->GetEventType(&KDC_CAMERA_EVENTS);
        services.objectModelEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL);
        services.documentEventType = KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_DOCUMENT);
        window = new KSADocumentCameraWindow(services);
        if (!window->IsValid()) return nullptr;
        window->ConnectCamera();
        return window;
    }
    static void Attach(const std::string& folder) { std::ofstream(folder + "/present") << ""; }

    KDKPtr<KOMObjectViewFactory> views;
    KDKPtr<KOMObjectFactory> objects;
    KDKPtr<KOMClipboardManager> clipboard;
    KSADocumentCameraWindow* window = nullptr;
    KDCDocumentCameraManagerImpl* manager = nullptr; // one reference
};

std::string Name(Item item)
{
    const std::u16string name = KSADocumentCameraWindow::kItemNames[item];
    return std::string(name.begin(), name.end());
}

// Without a camera the thirteen items are off and LIGHTS is not shown on; the camera's first
// picture turns them on with LIGHTS shown on; its removal turns them off again.
TEST_F(ViewWindow, ItemsWaitForTheCameraAndFollowIt)
{
    manager = new KDCDocumentCameraManagerImpl();
    ASSERT_TRUE(manager->Start());
    ASSERT_NE(Start(manager), nullptr);
    ASSERT_NE(window->ToolBar(), nullptr);
    KWSToolBarWindow* bar = window->ToolBar();
    const auto enabled = [&](Item item) { return bar->IsItemEnabled(window->ItemId(item)); };
    PumpWindowMessages(50);
    EXPECT_EQ(window->Camera(), nullptr);
    EXPECT_FALSE(window->StatusText().empty());
    for (Item item : kWaitingItems) EXPECT_FALSE(enabled(item)) << Name(item);
    EXPECT_TRUE(enabled(Item::kFullScreen));
    EXPECT_FALSE(bar->IsItemChecked(window->ItemId(Item::kLights)));

    Attach(cameraA);
    ASSERT_TRUE(PumpWindowMessagesUntil([&] { return window->StatusText().empty(); }, 15000))
        << "no picture shown";
    ASSERT_NE(window->Camera(), nullptr);
    for (Item item : kPictureItems) EXPECT_TRUE(enabled(item)) << Name(item);
    EXPECT_TRUE(bar->IsItemChecked(window->ItemId(Item::kLights)));
    // The whole page shows: zooming out further is the editor's to refuse, zooming in is offered.
    EXPECT_TRUE(enabled(Item::kZoomIn));

    fs::remove(cameraA + "/present");
    ASSERT_TRUE(PumpWindowMessagesUntil([&] { return !window->StatusText().empty(); }, 15000));
    for (Item item : kWaitingItems) EXPECT_FALSE(enabled(item)) << Name(item);
    EXPECT_FALSE(bar->IsItemChecked(window->ItemId(Item::kLights)));
}

// The camera manager keeps one camera a scan; this one offers two camera objects, on the two
// simulated cameras, to show which of several the window takes.
class TwoCameraManager final : public KDCDocumentCameraManager {
public:
    explicit TwoCameraManager(std::vector<KDCDocumentCameraDeviceImpl*> cameras) : m_cameras(std::move(cameras))
    {
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source);
    }
    ~TwoCameraManager()
    {
        for (KDCDocumentCameraDeviceImpl* camera : m_cameras) {
            camera->Shutdown();
            camera->Release();
        }
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override { return --m_refs; } // lives on the test's stack
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (id == nullptr || (*id != IID_KDCDocumentCameraManager && *id != IID_KOSInterface)) return false;
        AddRef();
        *out = static_cast<KDCDocumentCameraManager*>(this);
        return true;
    }
    bool GetDevices(KOSList** out, uint32_t) override
    {
        KDKPtr<KOSList> list;
        if (!KDKObjectFactory->CreateList(&list)) return false;
        for (KDCDocumentCameraDeviceImpl* camera : m_cameras) list->AddTail(static_cast<KDCDocumentCameraDevice*>(camera));
        *out = list.Get();
        (*out)->AddRef();
        return true;
    }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = m_source.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool Start() override { return true; }
    bool Stop() override { return true; }

private:
    uint32_t m_refs = 1;
    std::vector<KDCDocumentCameraDeviceImpl*> m_cameras;
    KDKPtr<KOSEventSource> m_source;
};

// Of two cameras, the one this process has open already is passed over for the other.
TEST_F(ViewWindow, OfTwoCamerasTheOneNotOpenHereIsChosen)
{
    Attach(cameraA);
    Attach(cameraB);
    std::vector<KDCDocumentCameraDeviceImpl*> cameras;
    for (const kpl::CameraNode& node : kpl::ListDocumentCameras()) cameras.push_back(KDCDocumentCameraDeviceImpl::Create(node));
    TwoCameraManager two(cameras);
    ASSERT_EQ(cameras.size(), 2u);
    // The window takes the last camera it may: open that one here first.
    KDCDocumentCameraDeviceImpl* taken = cameras[1];
    KDCDocumentCameraDeviceImpl* other = cameras[0];
    ASSERT_TRUE(taken->Open());
    ASSERT_FALSE(other->IsOpen());

    ASSERT_NE(Start(&two), nullptr);
    EXPECT_EQ(window->Camera(), static_cast<KDCDocumentCameraDevice*>(other));
    EXPECT_TRUE(other->IsOpen());
    EXPECT_TRUE(taken->IsOpen());
    EXPECT_TRUE(PumpWindowMessagesUntil([&] { return window->StatusText().empty(); }, 15000)) << "no picture shown";
    window->Shutdown();
    window->Release();
    window = nullptr;
    EXPECT_FALSE(other->IsOpen());
    EXPECT_TRUE(taken->IsOpen());
    taken->Close();
}

} // namespace
