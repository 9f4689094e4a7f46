// The calibration window on an X display of its own (1024 x 768, so that no other test's window
// covers it or takes its focus), opened by the interactive manager of a system-process core with
// the real window and graphics modules: the targets it shows one after the other, read back from
// the screen; the presses that move it on and those that do not; completion and cancellation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "InteractiveEvents.h"
#include "KISManagerHost.h"
#include "OwnXServer.h"
#include "StagedProgram.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSSystem.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

const std::string kTitle = "KavraSuite Calibration";
// Reading the window back through xwd is slow on a loaded machine: waits for the screen get long.
constexpr int kScreenWait = 60;

// The window module's calls from other threads (the manager's, which opens the window) go to
// the process's main window and run on this thread, which serves its queue while it waits: the
// calibration window is then this thread's, and painted while the test pumps.
bool MainThreadCallback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind == KOS_APP_KIND_APPLICATION_MESSAGE && gettid() != getpid()) return false;
    return HeadlessTestCoreCallback(context, kind, message);
}

OwnXServer xServer;
std::unique_ptr<EnvGuard> displayGuard;
HeadlessTestCore calibrationCore;

class CalibrationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_FALSE(RunCommand("command -v xdotool").empty()) << "xdotool is missing (scripts/deps installs it)";
        ASSERT_TRUE(xServer.Start(::testing::TempDir()));
        displayGuard = std::make_unique<EnvGuard>("DISPLAY", xServer.Name());
        calibrationCore.backend = kpl::DisplayBackend::X11;
        calibrationCore.callback = MainThreadCallback;
        calibrationCore.Start("calibration_x11", 59400, {"stylusmgr.so", "paintkit.so", "framekit.so"},
                              KOS_CORE_SYSTEM_PROCESS,
                              {IID_KCSDeviceManager, IID_KCSDeviceFactory, IID_KCSPenFactory, IID_KWSWindowManager,
                               IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                               IID_KGSGraphicsManager},
                              [](TemporaryInstall& install) {
                                  std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices",
                                                        install.Install() + "/devices");
                                  EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install.Root() + "/machine.db"),
                                            kpl::ERROR_SUCCESS);
                              });
        ASSERT_NE(calibrationCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(calibrationCore.root, u"pointerbridge.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        ASSERT_TRUE(KDKConnectDevice());
    }
    void TearDown() override
    {
        KDKDisconnectDevice();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        calibrationCore.Stop();
        displayGuard.reset();
        xServer.Stop();
    }
};

const bool kCalibrationEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new CalibrationEnvironment);
    return true;
}();

// The targets of a 1024 x 768 window.
const KISPointSet kScreenTargets = {
    {{32, 32}, {512, 32}, {992, 32}, {992, 384}, {992, 736}, {512, 736}, {32, 736}, {32, 384}, {512, 384}}};
// Nine device points, one per target, far enough apart to be accepted and to solve.
const KISPointSet kPressedPoints = {
    {{10, 10}, {60, 12}, {110, 10}, {112, 50}, {110, 90}, {60, 88}, {10, 90}, {8, 50}, {60, 50}}};

bool IsRed(uint32_t p) { return (p >> 16) > 170 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110; }
bool IsDark(uint32_t p) { return (p >> 16) < 110 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110; }

// Whether a pixel within `reach` of (x, y) passes `test`.
template <class Test>
bool Near(const XWindowShot& shot, int x, int y, int reach, Test test)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (test(shot.Pixel(x + dx, y + dy))) return true;
    return false;
}

// A target centred on (x, y): its diagonals cross there and its red circle passes 32 pixels
// away on each side.
bool ShowsTarget(const XWindowShot& shot, KOS_POINTF at)
{
    const int x = static_cast<int>(at.x);
    const int y = static_cast<int>(at.y);
    return Near(shot, x, y, 1, IsDark) && Near(shot, x + 32, y, 2, IsRed) && Near(shot, x - 32, y, 2, IsRed) &&
           Near(shot, x, y + 32, 2, IsRed) && Near(shot, x, y - 32, 2, IsRed);
}

class CalibrationWindowX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(calibrationCore.root, nullptr);
        ASSERT_TRUE(KDKDeviceFactory.IsValid() && KDKPenFactory.IsValid());
        KDKPtr<KOSRegistry> store;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &store));
        if (store->Open(KOS_REGISTRY_SECTION_SYSTEM, u"")) store->DeleteKey(u"KIS", true);
        ASSERT_TRUE(KDKDeviceFactory->CreateDevice(0x00010002, 300 + ++s_boards, 0, &board));
        board->ModifyStyle(0, KCS_STYLE_OFFERED);
        board->Connect(nullptr);
        ASSERT_TRUE(KDKPenFactory->CreatePen(1, 0, 0, nullptr, &pen));
        manager.Attach(KISManagerHost::Create());
        ASSERT_TRUE(manager.IsValid());
        manager->SetSoundPlayer([this](const char16_t* name) {
            std::lock_guard lock(m_soundLock);
            m_sounds.emplace_back(name);
        });
        events = std::make_unique<ManagerEventLog>(manager.Get());
        ASSERT_TRUE(manager->Start());
    }
    void TearDown() override
    {
        if (manager.IsValid()) manager->Stop();
        // The window ends on the GUI thread, which is this one.
        EXPECT_TRUE(PumpUntil([] { return XWindowIdOf(kTitle).empty(); }, kScreenWait));
        events.reset();
        manager.Release();
        if (board.IsValid())
            while (board->IsConnected() && board->Disconnect()) {
            }
        board.Release();
        pen.Release();
    }

    // Starts a calibration and waits until its window shows the first target.
    void BeginCalibration()
    {
        ASSERT_TRUE(PumpUntil([&] { return manager->Calibrate() && manager->GetCalibrationState() == 2; }));
        ASSERT_TRUE(PumpUntil([&] { return !(window = XWindowIdOf(kTitle)).empty(); }, kScreenWait));
        ExpectTarget(0);
    }
    XWindowShot Shot() { return TakeXWindowShot(window, ::testing::TempDir()); }
    // Waits until the window shows target `index` and no other target.
    void ExpectTarget(size_t index)
    {
        XWindowShot shot;
        const bool shown = PumpUntil([&] {
            shot = Shot();
            if (!shot.Valid() || !ShowsTarget(shot, kScreenTargets[index])) return false;
            for (size_t other = 0; other < 9; ++other)
                if (other != index && ShowsTarget(shot, kScreenTargets[other])) return false;
            return true;
        }, kScreenWait);
        EXPECT_TRUE(shown) << "target " << index << " at (" << kScreenTargets[index].x << ", "
                           << kScreenTargets[index].y << "); window " << shot.Width() << " x " << shot.Height();
    }

    void CastPen(uint32_t groupAndCode, float x, float y) { CastPenRecord(board.Get(), groupAndCode, pen.Get(), x, y, 0x2); }
    // Down, the move samples, up at the last sample.
    void Press(const std::vector<KOS_POINTF>& moves)
    {
        CastPen(KCS_INPUT_DOWN, moves.front().x, moves.front().y);
        for (const KOS_POINTF& m : moves) CastPen(KCS_INPUT_MOVE, m.x, m.y);
        CastPen(KCS_INPUT_UP, moves.back().x, moves.back().y);
    }
    void StablePress(KOS_POINTF at) { Press(std::vector<KOS_POINTF>(5, at)); }
    size_t SoundCount()
    {
        std::lock_guard lock(m_soundLock);
        for (const std::u16string& name : m_sounds) EXPECT_EQ(name, u"SND_SYSTEM_INFORMATION");
        return m_sounds.size();
    }
    int ValueSize(KOSRegistry* key, const char16_t* name)
    {
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        if (!key->GetValue(name, &value) || !value.IsValid() ||
            !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
            return -1;
        return static_cast<int>(data->GetSize());
    }

    static inline uint32_t s_boards = 0;
    KDKPtr<KCSDevice> board;
    KDKPtr<KCSPen> pen;
    KDKPtr<KISManagerHost> manager;
    std::unique_ptr<ManagerEventLog> events;
    std::string window;
    std::mutex m_soundLock;
    std::vector<std::u16string> m_sounds;
};

TEST_F(CalibrationWindowX11, ShowsTheNineTargetsInTurnAndNineStablePressesComplete)
{
    BeginCalibration();
    EXPECT_TRUE(events->Has(KIS_EVENT_CALIBRATION_STARTED));
    StablePress(kPressedPoints[0]);
    ExpectTarget(1);

    // Rejected at target 1: four samples; one sample a quarter unit from the others; a stable
    // press within 3.0 units of the first point. Then one accepted press moves on by one target.
    const KOS_POINTF p = kPressedPoints[1];
    Press({p, p, p, p});
    Press({p, p, p, {p.x + 0.25f, p.y}, p});
    StablePress({kPressedPoints[0].x + 2, kPressedPoints[0].y + 2});
    StablePress(p);
    ExpectTarget(2);
    EXPECT_EQ(SoundCount(), 2u) << "one sound per accepted target, none for the rejected presses";

    for (size_t i = 2; i < 8; ++i) {
        StablePress(kPressedPoints[i]);
        ExpectTarget(i + 1);
    }
    StablePress(kPressedPoints[8]);
    ASSERT_TRUE(PumpUntil([&] { return events->Has(KIS_EVENT_CALIBRATION_COMPLETED); }, kScreenWait));
    EXPECT_TRUE(PumpUntil([] { return XWindowIdOf(kTitle).empty(); }, kScreenWait)) << "the ninth press closes the window";
    EXPECT_FALSE(events->Has(KIS_EVENT_CALIBRATION_ENDED));
    EXPECT_EQ(SoundCount(), 8u) << "the ninth press plays nothing";
    EXPECT_TRUE(manager->IsEnabled());
    EXPECT_EQ(manager->GetMonitor(), 0);

    // The stored calibration: the window's targets are the display points.
    KDKPtr<KOSRegistry> key;
    ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key));
    ASSERT_TRUE(key->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KIS") && key->OpenChild(u"Interactive Manager") &&
                key->OpenChild(u"Calibrations") && key->OpenChild(KISManagerHost::DeviceKey(board.Get()).c_str()));
    EXPECT_EQ(ValueSize(key.Get(), u"Display Monitor"), 4);
    EXPECT_EQ(ValueSize(key.Get(), u"Display Dimensions"), 16);
    EXPECT_EQ(ValueSize(key.Get(), u"Calibration Points"), 72);
    EXPECT_EQ(ValueSize(key.Get(), u"Display Points"), 72);
    KISPointSet display{};
    ASSERT_TRUE(KDKReadSettingBytes(key.Get(), u"Display Points", display.data(), sizeof display));
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(display[i].x, kScreenTargets[i].x) << i;
        EXPECT_EQ(display[i].y, kScreenTargets[i].y) << i;
    }
    EXPECT_TRUE(manager->SetEnabled(false));
}

// Escape, and a click anywhere on the window, end the calibration without result.
TEST_F(CalibrationWindowX11, EscapeOrAClickCancelsWithoutResult)
{
    const char* ways[] = {"xdotool key Escape", "xdotool mousemove 700 600 click 1"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        BeginCalibration();
        StablePress(kPressedPoints[0]);
        ExpectTarget(1);
        RunCommand("timeout 20 xdotool windowactivate --sync " + window + " 2>/dev/null; timeout 20 xdotool windowfocus --sync " + window +
                   " 2>/dev/null");
        RunCommand(way);
        ASSERT_TRUE(PumpUntil([&] { return events->Has(KIS_EVENT_CALIBRATION_ENDED); }, kScreenWait));
        EXPECT_FALSE(events->Has(KIS_EVENT_CALIBRATION_COMPLETED));
        EXPECT_TRUE(PumpUntil([] { return XWindowIdOf(kTitle).empty(); }, kScreenWait)) << "the window closed";
        EXPECT_EQ(manager->GetCalibrationState(), KIS_STATE_IDLE);
        EXPECT_FALSE(manager->IsEnabled());
        events = std::make_unique<ManagerEventLog>(manager.Get());
    }
}

} // namespace
