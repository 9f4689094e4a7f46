// The system program's icon docked in a real notification area (trayer): it shows the program's
// picture, a right click opens its menu, choosing an application's entry starts it, and Exit ends
// the suite.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "StagedProgram.h"
#include "SystemProgramRun.h"
#include "XWindowInfo.h"

namespace {

// The first X window of the class `name` (the window id xdotool prints), empty when none.
std::string XWindowOfClass(const std::string& name)
{
    std::string id = RunCommand("xdotool search --classname '^" + name + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

class SystemTray : public SystemProgramRun {
protected:
    void SetUp() override
    {
        SystemProgramRun::SetUp();
        // The program runs on the test display, with the window and graphics modules.
        m_env.emplace_back("KPL_DISPLAY_BACKEND", "x11");
        for (const char* module : {"framekit.so", "paintkit.so"})
            std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                       Install() + "/system/" + module);
    }
    // Opens the docked icon's menu with a right click; its window id, empty when none opened.
    std::string OpenMenu()
    {
        std::string icon;
        if (!Eventually([&] { return XWindowViewable(icon = XWindowOfClass("kavra-tray")); })) return {};
        const std::string geometry = RunCommand("xwininfo -id " + icon);
        const int x = XInfoNumber(geometry, "Absolute upper-left X:") + XInfoNumber(geometry, "Width:") / 2;
        const int y = XInfoNumber(geometry, "Absolute upper-left Y:") + XInfoNumber(geometry, "Height:") / 2;
        RunCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 3");
        std::string menu;
        if (!Eventually([&] { return XWindowViewable(menu = XWindowOfClass("#32768")); })) return {};
        return menu;
    }
    // Clicks the menu's row `dy` pixels below its top (from its bottom when negative).
    static void ClickRow(const std::string& menu, int dy)
    {
        const std::string geometry = RunCommand("xwininfo -id " + menu);
        const int top = XInfoNumber(geometry, "Absolute upper-left Y:");
        const int y = dy >= 0 ? top + dy : top + XInfoNumber(geometry, "Height:") + dy;
        RunCommand("xdotool mousemove --sync " + std::to_string(XInfoNumber(geometry, "Absolute upper-left X:") + 40) +
                   " " + std::to_string(y) + " click 1");
    }
};

TEST_F(SystemTray, TheDockedIconShowsItsPictureAndItsMenuStartsAnApplication)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on the test display";
    if (RunCommandStatus("command -v trayer") != 0) GTEST_SKIP() << "trayer is not installed";
    TestApplication("menuapp");
    {
        // Its manifest asks for an entry with a picture of its package.
        std::ifstream in(std::string(KAVRA_APP_APPLET_SOURCE) + "/help.png", std::ios::binary);
        const std::string picture{std::istreambuf_iterator<char>(in), {}};
        const std::string xml = "<APPLICATION SYSNAME=\"menuapp\" NAME=\"menuapp\" TARGET=\"" + Install() +
                                "/menuapp\" SYSINSTANCE=\"yes\"><PARAM NAME=\"SYSTEM_MENU\">0x01</PARAM>"
                                "<PARAM NAME=\"ICON\">menuapp.png</PARAM></APPLICATION>";
        KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
        ASSERT_TRUE(zip->Open(kpl::FromUtf8(Install() + "/apps/menuapp.kmf").c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        for (const auto& [name, content] : {std::pair{u"manifest.xml", xml}, std::pair{u"menuapp.png", picture}}) {
            ASSERT_TRUE(zip->OpenEntry(name));
            ASSERT_TRUE(zip->Write(content.data(), 1, static_cast<uint32_t>(content.size()), nullptr));
            ASSERT_TRUE(zip->CloseEntry());
        }
        ASSERT_TRUE(zip->Close());
    }
    const TrayerProcess trayer;
    ASSERT_TRUE(trayer.Started());
    const pid_t program = Start({});
    ASSERT_EQ(WaitReady(), program);

    std::string icon;
    ASSERT_TRUE(Eventually([&] { return XWindowViewable(icon = XWindowOfClass("kavra-tray")); })) << "the icon docks";
    // The picture's blue (system.png) is in the docked icon.
    const XWindowShot shot = TakeXWindowShot(icon, Root());
    ASSERT_TRUE(shot.Valid());
    EXPECT_GT(shot.Count(0x1C71D8), 20);

    const std::string geometry = RunCommand("xwininfo -id " + icon);
    const int x = XInfoNumber(geometry, "Absolute upper-left X:") + XInfoNumber(geometry, "Width:") / 2;
    const int y = XInfoNumber(geometry, "Absolute upper-left Y:") + XInfoNumber(geometry, "Height:") / 2;
    RunCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    std::string menu;
    ASSERT_TRUE(Eventually([&] { return XWindowViewable(menu = XWindowOfClass("#32768")); })) << "a right click opens the menu";
    if (const char* keep = std::getenv("KAVRA_SYSTEM_TRAY_SHOT")) RunCommand(std::string("import -window root '") + keep + "'");
    // Exit, the last row, is drawn enabled: its picture's red arrow is there (opening the menu is
    // an activity of its own, which does not count against Exit).
    const XWindowShot open = TakeXWindowShot(menu, Root());
    ASSERT_TRUE(open.Valid());
    int red = 0;
    for (int row = open.Height() - 22; row < open.Height(); ++row)
        for (int column = 0; column < open.Width(); ++column) {
            const uint32_t pixel = open.Pixel(column, row);
            red += (pixel >> 16) > 0xA0 && ((pixel >> 8) & 0xFF) < 0x40 && (pixel & 0xFF) < 0x40;
        }
    EXPECT_GT(red, 3) << "Exit is drawn disabled";

    // The application's entry is the first row.
    const std::string menuGeometry = RunCommand("xwininfo -id " + menu);
    const int itemX = XInfoNumber(menuGeometry, "Absolute upper-left X:") + 40;
    const int itemY = XInfoNumber(menuGeometry, "Absolute upper-left Y:") + 12;
    RunCommand("xdotool mousemove --sync " + std::to_string(itemX) + " " + std::to_string(itemY) + " click 1");
    EXPECT_TRUE(Logged("start menuapp")) << "choosing the entry starts the application";

    EXPECT_EQ(Wait(Start({"shortcuts/Shutdown.kos"})), 0);
    EXPECT_EQ(Wait(program), 0);
}

// Exit ends the suite: the system program and the programs it runs, none of which starts a new
// system program (the icon would come back).
TEST_F(SystemTray, ExitEndsTheSystemProgramAndTheSuitesPrograms)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on the test display";
    if (RunCommandStatus("command -v trayer") != 0) GTEST_SKIP() << "trayer is not installed";
    TestApplication("menuapp");
    {
        const std::string xml = "<APPLICATION SYSNAME=\"menuapp\" NAME=\"menuapp\" TARGET=\"" + Install() +
                                "/menuapp\" SYSINSTANCE=\"yes\"><PARAM NAME=\"SYSTEM_MENU\">0x01</PARAM></APPLICATION>";
        KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
        ASSERT_TRUE(zip->Open(kpl::FromUtf8(Install() + "/apps/menuapp.kmf").c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->OpenEntry(u"manifest.xml"));
        ASSERT_TRUE(zip->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), nullptr));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->Close());
    }
    const TrayerProcess trayer;
    ASSERT_TRUE(trayer.Started());
    const pid_t program = Start({});
    ASSERT_EQ(WaitReady(), program);
    std::string menu = OpenMenu();
    ASSERT_FALSE(menu.empty()) << "no menu";
    ClickRow(menu, 12);
    ASSERT_TRUE(Logged("start menuapp"));

    menu = OpenMenu();
    ASSERT_FALSE(menu.empty()) << "no menu";
    ClickRow(menu, -10); // Exit, the last row
    EXPECT_EQ(Wait(program), 0);
    EXPECT_TRUE(Eventually([&] {
        for (const std::string& line : Log())
            if (line.rfind("end menuapp", 0) == 0) return true;
        return false;
    })) << "the application was left running";
    // Nothing starts the system program again: none runs for a while after the end.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(SystemPrograms(), std::vector<pid_t>{}) << "a new system program started";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST_F(SystemTray, AnotherLanguageConfirmedOnTheLanguagesPageRestartsTheSuite)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on the test display";
    if (RunCommandStatus("command -v trayer") != 0) GTEST_SKIP() << "trayer is not installed";
    {
        std::ofstream script(Install() + "/restart");
        script << "#!/bin/sh\necho \"restart $*\" > '" << Root() << "/restarted'\n";
    }
    chmod((Install() + "/restart").c_str(), 0755);
    const TrayerProcess trayer;
    ASSERT_TRUE(trayer.Started());
    const pid_t program = Start({});
    ASSERT_EQ(WaitReady(), program);
    std::string icon;
    ASSERT_TRUE(Eventually([&] { return XWindowViewable(icon = XWindowOfClass("kavra-tray")); }));

    // Settings, the first row of a menu without applications, shows the settings window; its
    // only page is Languages.
    const std::string geometry = RunCommand("xwininfo -id " + icon);
    const int x = XInfoNumber(geometry, "Absolute upper-left X:") + XInfoNumber(geometry, "Width:") / 2;
    const int y = XInfoNumber(geometry, "Absolute upper-left Y:") + XInfoNumber(geometry, "Height:") / 2;
    RunCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    std::string menu;
    ASSERT_TRUE(Eventually([&] { return XWindowViewable(menu = XWindowOfClass("#32768")); }));
    const std::string menuGeometry = RunCommand("xwininfo -id " + menu);
    RunCommand("xdotool mousemove --sync " + std::to_string(XInfoNumber(menuGeometry, "Absolute upper-left X:") + 40) +
               " " + std::to_string(XInfoNumber(menuGeometry, "Absolute upper-left Y:") + 12) + " click 1");
    std::string settings;
    ASSERT_TRUE(Eventually([&] { return XWindowViewable(settings = XWindowIdOf("KavraSuite Settings")); }));
    const std::string settingsGeometry = RunCommand("xwininfo -id " + settings);
    const int left = XInfoNumber(settingsGeometry, "Absolute upper-left X:");
    const int top = XInfoNumber(settingsGeometry, "Absolute upper-left Y:");
    auto click = [&](int dx, int dy) {
        RunCommand("xdotool mousemove --sync " + std::to_string(left + dx) + " " + std::to_string(top + dy) +
                   " click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    auto visible = [](const std::string& name) {
        return RunCommand("xdotool search --onlyvisible --classname '^" + name + "$' 2>/dev/null | wc -l");
    };
    click(60, 15);  // the page's row
    click(280, 44); // the language list
    ASSERT_TRUE(Eventually([&] { return visible("ComboLBox") == "1\n"; })) << "the list drops down";
    RunCommand("xdotool key Down Return");
    ASSERT_TRUE(Eventually([&] { return visible("ComboLBox") == "0\n"; }));
    if (const char* keep = std::getenv("KAVRA_SYSTEM_TRAY_SHOT")) RunCommand(std::string("import -window root '") + keep + "'");
    const int height = XInfoNumber(settingsGeometry, "Height:");
    const int width = XInfoNumber(settingsGeometry, "Width:");
    click(width - 362, height - 17); // OK
    // The question (a second dialog box), answered Yes (its default button).
    ASSERT_TRUE(Eventually([&] { return visible("#32770") == "2\n"; })) << "OK asks whether to restart";
    RunCommand("xdotool key Return");
    EXPECT_EQ(Wait(program), 0) << "the program ends for the restart";
    std::string started;
    EXPECT_TRUE(Eventually([&] { return std::getline(std::ifstream(Root() + "/restarted"), started).good(); }));
    EXPECT_EQ(started, "restart ");
}

} // namespace
