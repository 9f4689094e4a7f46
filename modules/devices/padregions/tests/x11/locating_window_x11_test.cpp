// The locating window on an X display of its own (1024 x 768), in a system-process core with the
// real device, link, bar protocol, window, graphics and control panel modules, and a capture bar
// on the simulated USB bus: the bar's hold button opens the window, its taps place the panel the
// window shows and close it; opened again on the placed panel, its countdown removes the panel.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "OwnXServer.h"
#include "ShellCommand.h"
#include "SimCaptureBar.h"
#include "StagedProgram.h"
#include "kcs/KCSControlPanel.h"
#include "kdk/KDKPtr.h"
#include "kcs/KCSDevice.h"
#include "kpl/usb.h"

namespace {

// The root's service `id` as a `T`; null when the root has none.
template <class T>
KDKPtr<T> RootService(KOSRoot* root, const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (root->GetService(&id, &service) && service.IsValid()) service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

const std::string kTitle = "KavraSuite Control Panel Locating";
constexpr int kScreenWait = 60;

// The window module's calls from other threads run on this thread, which serves its queue while
// it waits: the locating window is then this thread's, and painted while the test pumps.
bool MainThreadCallback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind == KOS_APP_KIND_APPLICATION_MESSAGE && gettid() != getpid()) return false;
    return HeadlessTestCoreCallback(context, kind, message);
}

OwnXServer xServer;
std::unique_ptr<EnvGuard> displayGuard;
HeadlessTestCore locatingCore;
std::shared_ptr<SimCaptureBar> bar;
std::string barPath;

class LocatingEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        ASSERT_FALSE(RunCommand("command -v xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
        ASSERT_TRUE(xServer.Start(::testing::TempDir()));
        displayGuard = std::make_unique<EnvGuard>("DISPLAY", xServer.Name());
        kpl::UseSimulatedUsb(true);
        bar = std::make_shared<SimCaptureBar>();
        barPath = kpl::UsbSimPlug(bar);
        locatingCore.backend = kpl::DisplayBackend::X11;
        locatingCore.callback = MainThreadCallback;
        locatingCore.Start("locating_x11", 59600,
                           {"stylusmgr.so", "streamfeed.so", "bulkport.so", "barwire.so", "paintkit.so", "framekit.so",
                            "padregions.so"},
                           KOS_CORE_SYSTEM_PROCESS, {}, [](TemporaryInstall& install) {
                               fs::copy(std::string(KAVRA_STAGE_DIR) + "/devices", install.Install() + "/devices");
                               const std::string folder = install.Install() + "/system/padregions";
                               fs::create_directories(folder);
                               RunCommand("cd '" + std::string(KAVRA_PANEL_FIXTURE) + "' && python3 -m zipfile -c '" + folder +
                                          "/testpanel.zip' manifest.xml display.png icon.png");
                               ASSERT_TRUE(fs::exists(folder + "/testpanel.zip"));
                           });
    }
    void TearDown() override
    {
        locatingCore.Stop();
        kpl::UsbSimUnplug(barPath);
        bar.reset();
        displayGuard.reset();
        xServer.Stop();
    }
};

const bool kLocatingEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new LocatingEnvironment);
    return true;
}();

bool IsBlue(uint32_t p) { return (p >> 16) < 60 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) > 200; }
bool IsRed(uint32_t p) { return (p >> 16) > 170 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110; }

// Where the shot shows red: the mean x of its red pixels, −1 without any.
double RedCentreX(const XWindowShot& shot)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < shot.Height(); y += 2)
        for (int x = 0; x < shot.Width(); x += 2)
            if (IsRed(shot.Pixel(x, y))) {
                sum += x;
                ++count;
            }
    return count == 0 ? -1 : sum / count;
}

int BlueCount(const XWindowShot& shot)
{
    int count = 0;
    for (int y = 0; y < shot.Height(); y += 4)
        for (int x = 0; x < shot.Width(); x += 4) count += IsBlue(shot.Pixel(x, y));
    return count;
}

class LocatingWindowX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(locatingCore.root, nullptr);
        panels = RootService<KCSControlPanelManager>(locatingCore.root, IID_KCSControlPanelManager);
        ASSERT_TRUE(panels.IsValid()) << "the control panel module registered its manager";
        ASSERT_TRUE(panels->GetControlPanel(u"testpanel", &panel)) << "the package was loaded";
        auto devices = RootService<KCSDeviceManager>(locatingCore.root, IID_KCSDeviceManager);
        ASSERT_TRUE(PumpUntil([&] {
            KDKPtr<KOSList> list;
            KOSInterface* head = nullptr;
            if (!devices->GetDevices(KCS_STYLE_CONNECTED, 0, &list, 1) || !list->GetHead(&head)) return false;
            board = static_cast<KCSDevice*>(head);
            return true;
        }, kScreenWait));
        KDKPtr<KOSShape> shape;
        ASSERT_TRUE(board->GetShape(&shape) && shape.IsValid());
        KOSRECT bounds{};
        shape->GetBounds(&bounds);
        // The default mounting style centres the 30-inch bar over the surface.
        dx = (bounds.right - bounds.left) / 2 - 15.0f;
    }

    // The bar's hold button (the fourth), held past 1.5 s: the device command 0x30001.
    void HoldButton()
    {
        bar->Send({0xB2, 0x00, 0x08});
        PumpUntil([] { return false; }, 2);
        bar->Send({0xB2, 0x00, 0x00});
    }
    // A tap of the pen at (x, y) inches on the surface.
    void Tap(float x, float y)
    {
        const auto rx = static_cast<uint16_t>(std::lround((x - dx) * 100));
        const auto ry = static_cast<uint16_t>(std::lround(y * 100));
        bar->Send({0x22, 0x01, 0x01});
        bar->Send({0x24, static_cast<uint8_t>(rx >> 8), static_cast<uint8_t>(rx), static_cast<uint8_t>(ry >> 8),
                   static_cast<uint8_t>(ry)});
        bar->Send({0x51, 0x00});
    }
    std::string OpenWindow()
    {
        std::string id;
        HoldButton();
        PumpUntil([&] { return !(id = XWindowIdOf(kTitle)).empty(); }, kScreenWait);
        return id;
    }
    // Waits until the window shows the panel's picture with the tap point red at its left (or
    // right) half.
    bool ShowsPoint(const std::string& id, bool right)
    {
        XWindowShot shot;
        return PumpUntil([&] {
            shot = TakeXWindowShot(id, ::testing::TempDir());
            if (!shot.Valid() || BlueCount(shot) < 1000) return false;
            const double red = RedCentreX(shot);
            return red >= 0 && (right ? red > shot.Width() / 2.0 : red < shot.Width() / 2.0);
        }, kScreenWait);
    }

    KDKPtr<KCSControlPanelManager> panels;
    KDKPtr<KCSControlPanel> panel;
    KDKPtr<KCSDevice> board;
    float dx = 0;
};

} // namespace

TEST_F(LocatingWindowX11, TapsFromTheBarPlaceThePanelAndTheCountdownRemovesIt)
{
    ASSERT_EQ(panel->GetTotalInstanceCount(), 0u);
    const std::string id = OpenWindow();
    ASSERT_FALSE(id.empty()) << "the hold button opens the locating window";
    EXPECT_TRUE(ShowsPoint(id, false)) << "the panel's picture with the top-left point";
    // Corners inside the printed panel, one check region in from its edges: the panel lies at
    // (20, 10)-(44, 17), where form points (u, v) are (20 + 0.24·(u − 10), 10 + 0.14·(v − 20)).
    Tap(22, 11);
    EXPECT_TRUE(ShowsPoint(id, true)) << "the top-right point";
    Tap(42, 11);
    Tap(42, 16);
    // The check box's centre (15, 65).
    Tap(21.2f, 16.3f);
    ASSERT_TRUE(PumpUntil([&] { return XWindowIdOf(kTitle).empty(); }, kScreenWait)) << "the fourth tap closes it";
    ASSERT_EQ(panel->GetInstanceCount(board.Get()), 1u);

    // Opened again on the placed panel: its countdown removes the panel and closes the window.
    const std::string again = OpenWindow();
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(PumpUntil([&] { return panel->GetTotalInstanceCount() == 0; }, kScreenWait));
    EXPECT_TRUE(PumpUntil([&] { return XWindowIdOf(kTitle).empty(); }, kScreenWait));
}
