// The software update page of the system program on the test display, against a local update
// site (the component manager's fixture): Check Now and Install clicked on the page, the download
// shown on it, and the restart through the install program into the updated install.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "PortServer.h"
#include "StagedProgram.h"
#include "SystemProgramRun.h"
#include "UpdateSitePackage.h"
#include "XWindowInfo.h"

// Named: the unity build joins this file with the other display tests, whose helpers share names.
namespace software_update_road {

namespace fs = std::filesystem;

std::string XWindowOfClass(const std::string& name)
{
    std::string id = RunCommand("xdotool search --classname '^" + name + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Click(int x, int y)
{
    RunCommand("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

class SoftwareUpdate : public SystemProgramRun {
protected:
    void SetUp() override
    {
        SystemProgramRun::SetUp();
        m_env.emplace_back("KPL_DISPLAY_BACKEND", "x11");
        // The system process's module logs the page's description texts it shows.
        m_env.emplace_back("KAVRA_SYSTEM_TEST_WATCH_TEXT", "Downloading:|Updates were found");
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module : {"framekit.so", "paintkit.so", "taskclock.so", "lanpipe.so", "plugincatalog.so"})
            fs::copy_file(stage + "/system/" + module, Install() + "/system/" + module);
        for (const char* program : {"restart", "install"})
            fs::copy_file(stage + "/" + program, Install() + "/" + program);

        fs::create_directories(Root() + "/site/files/linux");
        StartSite();
        // The site is the module's first update site (the shipped package names none), with the
        // shipped list name.
        ASSERT_NO_FATAL_FAILURE(PackageWithUpdateSite(Root(), Install(), Url("/")));

        // "suite" 1.0 is installed with a.txt; the site offers the group "Suite Update" 1.1, which
        // brings suite 1.1 (a new a.txt) and new.txt, the group's own file, sent slowly.
        const fs::path installed = Install() + "/system/plugincatalog/installed";
        fs::create_directories(installed);
        std::ofstream(installed / "suite.kcd") << "<SOFTPKG NAME=\"suite\" VERSION=\"1,0,0,0\"></SOFTPKG>";
        std::ofstream(installed / "installed_components.xml")
            << "<INSTALLED_SOFTWARE VERSION=\"1.0\"><COMPONENT NAME=\"suite\"><FILE LOCATION=\"a.txt\"/></COMPONENT>"
               "</INSTALLED_SOFTWARE>";
        std::ofstream(Install() + "/a.txt") << "old a";
        Zip("suite.zip", {"install/a.txt=new a"});
        Zip("group.zip", {"install/new.txt=" + std::string(60000, 'x')});
        const auto impl = [this](const std::string& href, const std::string& more) {
            const std::string file = Root() + "/site/files/" + href.substr(href.rfind('/') + 1);
            return "<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"1,0,0,0\"/></OS><CODEBASE HREF=\"" + Url(href) +
                   "\" SHA256=\"" + Sha256Of(file) + "\"/><DISKSIZE VALUE=\"60\"/>" + more + "</IMPLEMENTATION>";
        };
        Zip("linux/components.zip",
            {"suite.kcd=<SOFTPKG NAME=\"suite\" VERSION=\"1,1,0,0\">" + impl("/suite.zip", "") + "</SOFTPKG>",
             "update.kcd=<SOFTPKG NAME=\"Suite Update\" VERSION=\"1,1,0,0\">" +
                 impl("/slow/group.zip",
                      "<DEPENDENCY ACTION=\"GROUP\"><SOFTPKG NAME=\"suite\" VERSION=\"1,1,0,0\"/></DEPENDENCY>") +
                 "</SOFTPKG>"});
    }
    void TearDown() override
    {
        StopPortServer(m_site);
        SystemProgramRun::TearDown();
    }

    void StartSite()
    {
        StartPortServer(KCM_UPDATE_FIXTURE, {Root() + "/site/files", Root() + "/site/requests.log"}, m_site, m_port);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    void Zip(const std::string& name, const std::vector<std::string>& entries)
    {
        std::string command = "python3 '" + std::string(KCM_MAKE_ZIP) + "' '" + Root() + "/site/files/" + name + "'";
        for (const std::string& entry : entries) command += " '" + entry + "'";
        ASSERT_EQ(RunCommandStatus(command), 0) << command;
    }
    std::vector<std::string> Requests() { return LogLinesOf(Root() + "/site/requests.log"); }
    static std::vector<std::string> LogLinesOf(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    pid_t m_site = 0;
    int m_port = 0;
};

TEST_F(SoftwareUpdate, CheckAndInstallOnThePageRestartTheSuiteUpdated)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on the test display";
    if (RunCommandStatus("command -v trayer") != 0) GTEST_SKIP() << "trayer is not installed";
    const TrayerProcess trayer;
    ASSERT_TRUE(trayer.Started());
    const pid_t program = Start({});
    ASSERT_EQ(WaitReady(), program);

    // Settings, from the docked icon's menu; its second page is Software Update.
    std::string icon;
    ASSERT_TRUE(Eventually([&] { return XWindowViewable(icon = XWindowOfClass("kavra-tray")); }));
    const std::string geometry = RunCommand("xwininfo -id " + icon);
    RunCommand("xdotool mousemove --sync " +
               std::to_string(XInfoNumber(geometry, "Absolute upper-left X:") + XInfoNumber(geometry, "Width:") / 2) +
               " " +
               std::to_string(XInfoNumber(geometry, "Absolute upper-left Y:") + XInfoNumber(geometry, "Height:") / 2) +
               " click 3");
    std::string menu;
    ASSERT_TRUE(Eventually([&] { return XWindowViewable(menu = XWindowOfClass("#32768")); }));
    const std::string menuGeometry = RunCommand("xwininfo -id " + menu);
    Click(XInfoNumber(menuGeometry, "Absolute upper-left X:") + 40, XInfoNumber(menuGeometry, "Absolute upper-left Y:") + 12);
    std::string settings;
    ASSERT_TRUE(Eventually([&] { return XWindowViewable(settings = XWindowIdOf("KavraSuite Settings")); }));
    const std::string settingsGeometry = RunCommand("xwininfo -id " + settings);
    const int left = XInfoNumber(settingsGeometry, "Absolute upper-left X:");
    const int top = XInfoNumber(settingsGeometry, "Absolute upper-left Y:");
    Click(left + 60, top + 33);  // the page's row
    EXPECT_TRUE(Requests().empty()) << "nothing is checked before the click";
    Click(left + 351, top + 300);  // Check Now
    ASSERT_TRUE(Eventually([&] { return !LogLines("text Updates were found").empty(); }))
        << "the page offers the update";
    const std::vector<std::string> requests = Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/linux/components.zip"), requests.end());

    Click(left + 265, top + 300);  // Install
    ASSERT_TRUE(Eventually([&] { return !LogLines("text Downloading: ").empty(); })) << "the page shows the download";
    // The end: the message box that the suite restarts (titled as the page), answered OK.
    std::string message;
    ASSERT_TRUE(Eventually([&] {
        message = RunCommand("xdotool search --onlyvisible --name '^Software Update$' 2>/dev/null | head -1");
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return !message.empty();
    }));
    if (const char* keep = std::getenv("KAVRA_SOFTWARE_UPDATE_SHOT")) RunCommand(std::string("import -window root '") + keep + "'");
    const std::string messageGeometry = RunCommand("xwininfo -id " + message);
    Click(XInfoNumber(messageGeometry, "Absolute upper-left X:") + XInfoNumber(messageGeometry, "Width:") / 2,
          XInfoNumber(messageGeometry, "Absolute upper-left Y:") + XInfoNumber(messageGeometry, "Height:") - 27);
    const std::vector<std::string> shown = LogLines("text Downloading: ");
    ASSERT_FALSE(shown.empty());
    for (const std::string& line : shown) EXPECT_NE(line.find(" of "), std::string::npos) << line;

    // The program ends; restart waits for it, applies the update and starts the suite again.
    EXPECT_EQ(Wait(program, std::chrono::seconds(60)), 0);
    pid_t again = 0;
    ASSERT_TRUE(Eventually(
        [&] {
            std::istringstream in(Probe());
            std::string word;
            pid_t pid = 0;
            int flag = 0;
            if (in >> word >> pid >> flag && flag == 1 && pid != program) again = pid;
            return again != 0;
        },
        std::chrono::seconds(60)))
        << "the suite runs again";
    EXPECT_NE(again, program);
    EXPECT_EQ(Read(Install() + "/a.txt"), "new a");
    EXPECT_EQ(fs::file_size(Install() + "/new.txt"), 60000u);
    EXPECT_FALSE(fs::exists(Install() + "/update"));
    // The new installed list (UTF-16) names both components and their files.
    std::string list;
    for (char c : Read(Install() + "/system/plugincatalog/installed/installed_components.xml"))
        if (c != 0) list += c;
    for (const char* part : {"NAME=\"Suite Update\"", "LOCATION=\"new.txt\"", "NAME=\"suite\"", "LOCATION=\"a.txt\""})
        EXPECT_NE(list.find(part), std::string::npos) << part << " in " << list;

    EXPECT_EQ(Wait(Start({"shortcuts/Shutdown.kos"})), 0);
}

} // namespace software_update_road
