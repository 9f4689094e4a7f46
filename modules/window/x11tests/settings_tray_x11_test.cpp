// The window system's service windows of a system process under an X server: a double click on
// the product icon docked in a real tray (trayer) shows the settings window, and a RandR screen
// change reaches the window system's caster as a display event.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "FramekitX11Test.h"
#include "KWSWindowEventRaise.h"
#include "ShellCommand.h"
#include "XWindowInfo.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSCore.h"
#include "kpl/shellapi.h"
#include "kpl/time.h"
#include "kws/KWSSystemTrayWindow.h"
#include "kws/KWSSystemWindow.h"

namespace {

// Counts the display events cast on the window system's caster.
class DisplayEvents final : public KOSEventListenerCallback {
public:
    DisplayEvents() { KDKEventFactory->CreateEventListener(this, false, &listener); }
    void OnEvent(KOSEvent* event) override
    {
        if (KWSEventFamilyOf(event->GetData()->code) == KWS_FAMILY_DISPLAY) ++count;
    }
    std::atomic<int> count{0};
    KDKPtr<KOSEventListener> listener;
};

// Serves the GUI thread until `done` or ten seconds have passed.
template <class F>
bool ServeUntil(F done)
{
    const uint64_t end = kpl::GetTickCount64() + 10000;
    while (!done() && kpl::GetTickCount64() < end) FramekitHost::Pump(20);
    return done();
}

class SettingsX11 : public FramekitX11Test<SettingsX11> {
public:
    static constexpr const char* kInstallName = "framekit-settings-x11";

protected:
    void SetUp() override
    {
        FramekitX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        system = host->Factory();
        system->StartService(nullptr, KOS_CORE_SYSTEM_PROCESS);
        ASSERT_TRUE(system->GetSystemWindow(&settings));
    }
    void TearDown() override
    {
        settings.Reset();
        if (system != nullptr) system->StopService();
        FramekitHost::Pump(0);
    }

    KWSWindowFactoryImpl* system = nullptr;
    KDKPtr<KWSSystemWindow> settings;
};

} // namespace

TEST_F(SettingsX11, ADoubleClickOnTheDockedProductIconShowsTheSettingsWindow)
{
    if (RunCommandStatus("command -v trayer") != 0) GTEST_SKIP() << "trayer is not installed";
    std::vector<uint32_t> red(16 * 16, 0xFFFF0000);
    KDKPtr<KGSBitmapImage> image;
    ASSERT_TRUE(KWSGraphicsFactory()->CreateBitmapImage(16, 16, red.data(), &image));
    ASSERT_TRUE(settings->ModifyTrayIcon(KWS_PRODUCT_ICON, nullptr, image.Get())); // shows the icons
    uint32_t xWindow = 0;
    for (const kpl::NotifyIconState& icon : kpl::GetNotifyIcons())
        if (icon.id == KWS_PRODUCT_ICON) xWindow = icon.xWindow;
    ASSERT_NE(xWindow, 0u);

    const TrayerProcess trayer; // after the icon: the icon docks when the tray appears
    ASSERT_TRUE(trayer.Started());

    std::string geometry;
    ASSERT_TRUE(ServeUntil([&] {
        geometry = RunCommand("xwininfo -children -id " + XWindowHex(xWindow));
        const std::string parent = XInfoText(geometry, "Parent window id: ");
        return !parent.empty() && parent != XInfoText(geometry, "Root window id: ") &&
               RunCommand("xwininfo -id " + XWindowHex(xWindow)).find("IsViewable") != std::string::npos;
    })) << geometry;
    geometry = RunCommand("xwininfo -id " + XWindowHex(xWindow));
    const int x = XInfoNumber(geometry, "Absolute upper-left X:") + XInfoNumber(geometry, "Width:") / 2;
    const int y = XInfoNumber(geometry, "Absolute upper-left Y:") + XInfoNumber(geometry, "Height:") / 2;

    EXPECT_FALSE(settings->IsVisible());
    RunCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
               " click --repeat 2 --delay 80 1");
    EXPECT_TRUE(ServeUntil([&] { return settings->IsVisible(); }));
    EXPECT_TRUE(ServeUntil([] {
        return RunCommand("xwininfo -name 'KavraSuite Settings'").find("IsViewable") != std::string::npos;
    }));
    settings->SetVisible(false);
    EXPECT_TRUE(settings->ModifyTrayIcon(KWS_PRODUCT_ICON, nullptr, nullptr));
}

TEST_F(SettingsX11, AScreenChangeReachesTheWindowSystemAsADisplayEvent)
{
    if (RunCommandStatus("command -v xrandr") != 0) GTEST_SKIP() << "xrandr is not installed";
    KDKPtr<KOSEventCasterControl> caster;
    ASSERT_TRUE(system->GetEventCaster(&caster));
    DisplayEvents events;
    caster->AddListener(events.listener.Get());
    // The virtual server offers one fixed mode; moving the primary mark off its output and back
    // is a screen change RandR reports.
    const std::string output = RunCommand("xrandr | awk '/ connected/ {print $1; exit}'");
    ASSERT_FALSE(output.empty());
    const std::string name = output.substr(0, output.find('\n'));
    RunCommand("xrandr --noprimary && xrandr --output " + name + " --primary");
    EXPECT_TRUE(ServeUntil([&] { return events.count.load() > 0; }));
    caster->RemoveListener(events.listener.Get());
}
