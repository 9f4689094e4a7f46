// Interactive mode on the X display through the real core and modules of a system process: a
// capture bar on the simulated USB bus, a stored calibration (ten pixels per inch), and strokes
// that move the X pointer and click a window of another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "ShellCommand.h"
#include "SimCaptureBar.h"
#include "TemporaryInstall.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kos/KOSCore.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"
#include "kpl/format.h"
#include "kpl/usb.h"
#include "kws/KWSWindowSystem.h"

namespace {

struct PointerLocation {
    int x = -1;
    int y = -1;
};

PointerLocation Pointer()
{
    PointerLocation p;
    std::sscanf(RunCommand("xdotool getmouselocation 2>/dev/null").c_str(), "x:%d y:%d", &p.x, &p.y);
    return p;
}

class PointerRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        ASSERT_FALSE(RunCommand("command -v xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
        kpl::UseSimulatedUsb(true);
        s_bar = std::make_shared<SimCaptureBar>();
        s_path = kpl::UsbSimPlug(s_bar);
        s_core.backend = kpl::DisplayBackend::X11;
        s_core.Start("pointer_e2e", 58000,
                     {"stylusmgr.so", "streamfeed.so", "bulkport.so", "barwire.so", "paintkit.so", "framekit.so",
                      "pointerbridge.so"},
                     KOS_CORE_SYSTEM_PROCESS, {}, [](TemporaryInstall& install) {
                         fs::copy(std::string(KAVRA_STAGE_DIR) + "/devices", install.Install() + "/devices");
                     });
    }
    static void TearDownTestSuite()
    {
        s_core.Stop();
        kpl::UsbSimUnplug(s_path);
        s_bar.reset();
    }

    void SetUp() override
    {
        ASSERT_NE(s_core.root, nullptr);
        root = s_core.root;
        manager = RootService<KISManager>(root.Get(), IID_KISManager);
        ASSERT_TRUE(manager.IsValid()) << "the interactive module registered its manager";
        auto devices = RootService<KCSDeviceManager>(root.Get(), IID_KCSDeviceManager);
        ASSERT_TRUE(WaitUntil([&] {
            KDKPtr<KOSList> list;
            KOSInterface* head = nullptr;
            if (!devices->GetDevices(KCS_STYLE_CONNECTED, 0, &list, 1) || !list->GetHead(&head)) return false;
            board = static_cast<KCSDevice*>(head);
            return true;
        }));
        auto windows = RootService<KWSWindowSystem>(root.Get(), IID_KWSWindowSystem);
        ASSERT_TRUE(windows.IsValid());
        monitor = windows->GetMonitorRect(KWS_MONITOR_AREA_FULL, 0);
        KDKPtr<KOSShape> shape;
        ASSERT_TRUE(board->GetShape(&shape) && shape.IsValid());
        KOSRECT bounds{};
        shape->GetBounds(&bounds);
        // The default mounting style centres the 30-inch bar over the surface.
        dx = (bounds.right - bounds.left) / 2 - 15.0f;
        StoreCalibration();
        // The bar's second pen (red) clicks.
        ASSERT_TRUE(manager->SetStylusCommand(0x000000FF, u"KIS_CMD_0x93", 0));
        manager->ModifyFlags(0, KIS_FLAG_USE_PREVIOUS);
        ASSERT_TRUE(WaitUntil([&] { return manager->SetEnabled(true) && manager->IsEnabled(); }));
    }
    void TearDown() override
    {
        if (manager.IsValid()) manager->SetEnabled(false);
    }

    // Ten pixels per inch from the monitor's corner.
    void StoreCalibration()
    {
        auto system = RootService<KOSSystem>(root.Get(), IID_KOSSystem);
        auto objects = RootService<KOSObjectFactory>(root.Get(), IID_KOSObjectFactory);
        KDKPtr<KOSRegistry> key;
        ASSERT_TRUE(system->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key));
        KDKPtr<KCSDeviceClass> deviceClass;
        ASSERT_TRUE(board->GetDeviceClass(&deviceClass));
        const std::u16string name = kpl::Format(u"0x%08X-0x%08X-0x%08X", deviceClass->GetProductID(),
                                                board->GetDeviceID(), board->GetNetID());
        ASSERT_TRUE(key->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KIS") && key->CreateChild(u"Interactive Manager") &&
                    key->CreateChild(u"Calibrations") && key->CreateChild(name.c_str()));
        KOS_POINTF device[9];
        KOS_POINTF display[9];
        const float xs[3] = {0, 36, 72};
        const float ys[3] = {0, 24, 48};
        const int order[9][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {1, 1}};
        for (int i = 0; i < 9; ++i) {
            device[i] = {xs[order[i][0]], ys[order[i][1]]};
            display[i] = {device[i].x * 10, device[i].y * 10};
        }
        const int32_t index = 0;
        auto put = [&](const char16_t* value, const void* bytes, uint32_t size) {
            KDKPtr<KOSData> data;
            ASSERT_TRUE(objects->CreateData(bytes, size, false, &data));
            key->SetValue(value, data.Get());
        };
        put(u"Display Monitor", &index, sizeof index);
        put(u"Display Dimensions", &monitor, sizeof monitor);
        put(u"Calibration Points", device, sizeof device);
        put(u"Display Points", display, sizeof display);
    }
    // The bar's packets of a point in inches on the surface.
    void SendPoint(float x, float y)
    {
        const auto rx = static_cast<uint16_t>(std::lround((x - dx) * 100));
        const auto ry = static_cast<uint16_t>(std::lround(y * 100));
        s_bar->Send({0x24, static_cast<uint8_t>(rx >> 8), static_cast<uint8_t>(rx), static_cast<uint8_t>(ry >> 8),
                     static_cast<uint8_t>(ry)});
    }

    static inline HeadlessTestCore s_core;
    static inline std::shared_ptr<SimCaptureBar> s_bar;
    static inline std::string s_path;
    KDKPtr<KOSRoot> root;
    KDKPtr<KISManager> manager;
    KDKPtr<KCSDevice> board;
    KOSRECT monitor{};
    float dx = 0;
};

TEST_F(PointerRoadTest, AStrokeMovesTheXPointerToTheCalibratedPoints)
{
    // The bar reports points from its own left end, which lies dx inches into the surface.
    s_bar->Send({0x22, 0x01, 0x01});
    SendPoint(30, 10);
    ASSERT_TRUE(WaitUntil([] {
        const PointerLocation p = Pointer();
        return std::abs(p.x - 300) <= 1 && std::abs(p.y - 100) <= 1;
    })) << "pointer at " << Pointer().x << "," << Pointer().y;
    SendPoint(35, 15);
    SendPoint(40, 20);
    s_bar->Send({0x51, 0x00});
    ASSERT_TRUE(WaitUntil([] {
        const PointerLocation p = Pointer();
        return std::abs(p.x - 400) <= 1 && std::abs(p.y - 200) <= 1;
    })) << "pointer at " << Pointer().x << "," << Pointer().y;
}

TEST_F(PointerRoadTest, ATapClicksAWindowOfAnotherProgram)
{
    const std::string log = s_core.install->Install() + "/xev.log";
    const std::string pid = RunCommand("stdbuf -oL xev -geometry 200x100+400+300 -event button > '" + log +
                                       "' 2>/dev/null & echo $!");
    const pid_t xev = static_cast<pid_t>(std::stol(pid));
    ASSERT_GT(xev, 0);
    const bool shown = WaitUntil([] { return !RunCommand("xdotool search --name '^Event Tester$' 2>/dev/null").empty(); });
    auto read = [&] {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    bool clicked = false;
    if (shown) {
        // The window's centre: (500, 350) on the screen, (50, 35) on the board.
        clicked = WaitUntil([&] {
            s_bar->Send({0x22, 0x01, 0x01});
            SendPoint(50, 35);
            s_bar->Send({0x51, 0x00});
            return WaitUntil([&] { return read().find("ButtonRelease") != std::string::npos; }, 2);
        });
    }
    kill(xev, SIGTERM);
    ASSERT_TRUE(shown) << "xev showed its window";
    EXPECT_TRUE(clicked) << read() << " pointer at " << Pointer().x << "," << Pointer().y << " window "
                         << RunCommand("xdotool search --name '^Event Tester$' getwindowgeometry 2>&1");
    EXPECT_NE(read().find("ButtonPress"), std::string::npos);
}

} // namespace
