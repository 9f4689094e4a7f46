// Interactive mode on the X display through the real core and modules of a system process: a
// capture bar on the simulated USB bus, a stored calibration (ten pixels per inch), and strokes
// that move the X pointer and click a window of another program; another program of the desktop
// (pointerpeer) switches the mode off and on. Without the X display: the system process and a
// program both as pointerpeer, the system process killed while a calibration runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BusPeer.h"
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
#include "kpl/named.h"

namespace {

// A program's install for pointerpeer under a new folder in `parent`: the core, its resources
// and device packages and the modules given.
std::string MakePeerInstall(const std::string& parent, std::initializer_list<const char*> modules)
{
    namespace fs = std::filesystem;
    std::string folder = parent + "/peer.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return {};
    const std::string stage = KAVRA_STAGE_DIR;
    fs::create_directories(folder + "/system");
    fs::copy_file(stage + "/libkavracore.so", folder + "/libkavracore.so");
    fs::copy(stage + "/resources", folder + "/resources");
    fs::copy(stage + "/devices", folder + "/devices");
    for (const char* module : modules) fs::copy_file(stage + "/system/" + module, folder + "/system/" + module);
    return folder;
}

// A program's modules: devices mirrored, the window system and the interactive manager.
constexpr std::initializer_list<const char*> kProgramModules = {"stylusmgr.so", "paintkit.so", "framekit.so",
                                                                "pointerbridge.so"};

// Asks `peer` for the state line until it reads `expected`.
bool PeerStateBecomes(BusPeer& peer, const std::string& expected, std::string* last)
{
    return WaitUntil([&] { return (*last = peer.Ask("state", "state")) == expected; }, 30);
}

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

TEST_F(PointerRoadTest, AnotherProgramTurnsTheModeOffAndOn)
{
    const std::string install = MakePeerInstall(s_core.install->Install(), kProgramModules);
    ASSERT_FALSE(install.empty());
    BusPeer program("client", install);
    ASSERT_EQ(program.Ask("start", "started"), "1") << "the program has the interactive manager";
    // Mirrored: on with "use previous settings", left click, monitor 0, the program's own copy of the bar.
    std::string state;
    ASSERT_TRUE(PeerStateBecomes(program, "3 147 0 1", &state)) << state;

    program.Collect("event ", std::chrono::milliseconds(200));
    EXPECT_EQ(program.Ask("enable 0", "enabled"), "1");
    EXPECT_TRUE(WaitUntil([&] { return !manager->IsEnabled(); })) << "the system process turned the mode off";
    EXPECT_TRUE(program.Expect("event 0 3")) << "the program heard that the flags changed";
    EXPECT_TRUE(PeerStateBecomes(program, "2 147 -1 0", &state)) << state;

    EXPECT_EQ(program.Ask("enable 1", "enabled"), "1") << "the program sees a usable board";
    EXPECT_TRUE(WaitUntil([&] { return manager->IsEnabled(); })) << "the system process turned the mode on";
    EXPECT_TRUE(PeerStateBecomes(program, "3 147 0 1", &state)) << state;

    // The pen drives the pointer again.
    s_bar->Send({0x22, 0x01, 0x01});
    SendPoint(30, 10);
    s_bar->Send({0x51, 0x00});
    EXPECT_TRUE(WaitUntil([] {
        const PointerLocation p = Pointer();
        return std::abs(p.x - 300) <= 1 && std::abs(p.y - 100) <= 1;
    })) << "pointer at " << Pointer().x << "," << Pointer().y;
    program.Stop();
    std::filesystem::remove_all(install);
}

// The system process and a program, both pointerpeer, on a desktop of their own.
class PointerBusKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        std::string folder = ::testing::TempDir() + "pointer-bus.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root = folder;
        for (const auto& [name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                        {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"}}) {
            fs::create_directory(root + "/" + sub);
            env.emplace_back(std::make_unique<EnvGuard>(name, root + "/" + sub));
        }
        rendezvous = "kavra-pointer-bus-" + std::to_string(getpid());
        env.emplace_back(std::make_unique<EnvGuard>("KAVRA_BUS_RENDEZVOUS", rendezvous));
        env.emplace_back(std::make_unique<EnvGuard>("KPL_OBJECT_NAMESPACE", rendezvous));
        env.emplace_back(std::make_unique<EnvGuard>("KAVRA_BUS_PORT", std::to_string(58005 + (getpid() % 1000) * 10)));
    }
    void TearDown() override
    {
        program.reset();
        system.reset();
        env.clear();
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
        std::filesystem::remove_all(root);
    }

    std::string root;
    std::string rendezvous;
    std::vector<std::unique_ptr<EnvGuard>> env;
    std::unique_ptr<BusPeer> system;
    std::unique_ptr<BusPeer> program;
};

TEST_F(PointerBusKillTest, KillingTheSystemProcessResetsTheProgramsManager)
{
    const std::string systemInstall = MakePeerInstall(
        root, {"stylusmgr.so", "streamfeed.so", "bulkport.so", "barwire.so", "paintkit.so", "framekit.so", "pointerbridge.so"});
    const std::string programInstall = MakePeerInstall(root, kProgramModules);
    ASSERT_FALSE(systemInstall.empty() || programInstall.empty());
    system = std::make_unique<BusPeer>("host", systemInstall);
    ASSERT_EQ(system->Ask("start", "started"), "1");
    program = std::make_unique<BusPeer>("client", programInstall);
    ASSERT_EQ(program->Ask("start", "started"), "1");

    // The program's click command reaches the system process; the system's flags reach the program.
    EXPECT_EQ(program->Ask("click 148", "click"), "1");
    EXPECT_EQ(system->Ask("flags 2", "flags"), "1");
    std::string state;
    EXPECT_TRUE(PeerStateBecomes(*system, "2 148 -1 0", &state)) << state;
    EXPECT_TRUE(PeerStateBecomes(*program, "2 148 -1 0", &state)) << state;

    // The program asks for a calibration (again while the system process has not seen the bar yet).
    const bool started = WaitUntil([&] {
        return program->Ask("calibrate", "calibrate") == "1" && program->Expect("event 1 0", std::chrono::seconds(1));
    }, 30);
    ASSERT_TRUE(started) << "the program heard that the calibration started";

    program->Collect("event ", std::chrono::milliseconds(200));
    system->Kill();
    // Back to the defaults, with their events and the end of the calibration.
    for (const char* event : {"event 0 0", "event 0 1", "event 0 2", "event 0 3", "event 1 2"})
        EXPECT_TRUE(program->Expect(event)) << event;
    EXPECT_EQ(program->Ask("state", "state"), "0 147 -1 0");
}
