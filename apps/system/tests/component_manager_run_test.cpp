// The component manager in the real system program (headless), with a local update site (the
// component manager's fixture): the update check the program queues at its start, a descriptor
// file handed to the program and opened through its file-type manager, and the settings window's
// about command.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "PortServer.h"
#include "SystemProgramRun.h"
#include "UpdateSitePackage.h"

namespace component_manager_run {

namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ComponentManagerRun : public SystemProgramRun {
protected:
    void SetUp() override
    {
        SystemProgramRun::SetUp();
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module : {"framekit.so", "paintkit.so", "taskclock.so", "lanpipe.so", "plugincatalog.so"})
            fs::copy_file(stage + "/system/" + module, Install() + "/system/" + module);
        fs::create_directories(Root() + "/site/files/linux");
        StartSite();
        // "suite" 1.0 is installed with a.txt.
        const fs::path installed = Install() + "/system/plugincatalog/installed";
        fs::create_directories(installed);
        std::ofstream(installed / "suite.kcd") << "<SOFTPKG NAME=\"suite\" VERSION=\"1,0,0,0\"><TITLE>Suite</TITLE>"
                                                  "</SOFTPKG>";
        std::ofstream(installed / "installed_components.xml")
            << "<INSTALLED_SOFTWARE VERSION=\"1.0\"><COMPONENT NAME=\"suite\"><FILE LOCATION=\"a.txt\"/></COMPONENT>"
               "</INSTALLED_SOFTWARE>";
        std::ofstream(Install() + "/a.txt") << "old a";
        Zip(Root() + "/site/files/suite.zip", {"install/a.txt=new a"});
        Zip(Root() + "/site/files/linux/components.zip", {"suite.kcd=" + Suite("1,1,0,0")});
    }
    void TearDown() override
    {
        StopPortServer(m_site);
        SystemProgramRun::TearDown();
    }

    std::string Suite(const std::string& version) const
    {
        return "<SOFTPKG NAME=\"suite\" VERSION=\"" + version +
               "\"><TITLE>Suite</TITLE><IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"1,0,0,0\"/></OS>"
               "<CODEBASE HREF=\"" +
               Url("/suite.zip") + "\" SHA256=\"" + Sha256Of(Root() + "/site/files/suite.zip") +
               "\"/><DISKSIZE VALUE=\"4\"/></IMPLEMENTATION></SOFTPKG>";
    }
    // The module's package with the fixture as its first update site (the shipped one names none).
    void NameTheSiteInThePackage()
    {
        PackageWithUpdateSite(Root(), Install(), Url("/"));
    }
    // Hands a commands file naming `command` to the running program.
    void Command(const std::string& command)
    {
        const std::string file = Root() + "/" + command + ".kos";
        std::ofstream(file) << "<COMMANDS><COMMAND NAME=\"" + command + "\"/></COMMANDS>";
        EXPECT_EQ(Wait(Start({file})), 0);
    }

    void StartSite()
    {
        StartPortServer(KCM_UPDATE_FIXTURE, {Root() + "/site/files", Root() + "/site/requests.log"}, m_site, m_port);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    void Zip(const std::string& path, const std::vector<std::string>& entries)
    {
        std::string command = "python3 '" + std::string(KCM_MAKE_ZIP) + "' '" + path + "'";
        for (const std::string& entry : entries) command += " '" + entry + "'";
        ASSERT_EQ(RunCommandStatus(command), 0) << command;
    }
    std::vector<std::string> Requests()
    {
        std::ifstream in(Root() + "/site/requests.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The requests for the update list; a check makes two, as the network stream tests its
    // connection with a request of its own.
    size_t ListRequests()
    {
        const std::vector<std::string> all = Requests();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [](const std::string& line) {
            return line.find("components.zip") != std::string::npos;
        }));
    }

    pid_t m_site = 0;
    int m_port = 0;
};

// With the update check set to daily, the program checks once at its start; without it, it
// does not.
TEST_F(ComponentManagerRun, TheProgramChecksOnceAtItsStartWhenTheCheckIsDaily)
{
    NameTheSiteInThePackage();
    const pid_t first = Start({});
    ASSERT_GT(WaitReady(), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ListRequests(), 0u) << "checked at the start while the check was off";
    Command("TEST_UPDATE_FREQUENCY");
    EXPECT_TRUE(Logged("frequency 5"));
    EXPECT_EQ(Wait(Start({"shortcuts/Shutdown.kos"})), 0);
    EXPECT_EQ(Wait(first), 0);
    fs::remove(Root() + "/site/requests.log");

    const pid_t second = Start({});
    ASSERT_GT(WaitReady(), 0);
    EXPECT_TRUE(Eventually([&] { return ListRequests() >= 2; })) << "no check at the start";
    // Whatever else the start queues has had its time.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ListRequests(), 2u) << "not one check: " << ::testing::PrintToString(Requests());
    EXPECT_TRUE(Eventually([&] { return fs::exists(Install() + "/system/plugincatalog/updates/suite.kcd"); }))
        << "the check's list was not read";
    EXPECT_EQ(Wait(Start({"shortcuts/Shutdown.kos"})), 0);
    EXPECT_EQ(Wait(second), 0);
}

// A descriptor handed to the program is opened through its file-type manager: the installed
// version changes nothing, and a newer one whose package lies beside it is staged from there,
// with no request to its code base.
TEST_F(ComponentManagerRun, ADescriptorHandedToTheProgramIsOpenedByTheComponentManager)
{
    const pid_t program = Start({});
    ASSERT_GT(WaitReady(), 0);

    const fs::path same = Root() + "/same";
    fs::create_directories(same);
    std::ofstream(same / "suite.kcd") << Suite("1,0,0,0");
    fs::copy_file(Root() + "/site/files/suite.zip", same / "suite.zip");
    EXPECT_EQ(Wait(Start({(same / "suite.kcd").string()})), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(fs::exists(Install() + "/update")) << "the installed version was installed again";
    EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the program ended";

    const fs::path newer = Root() + "/newer";
    fs::create_directories(newer);
    std::ofstream(newer / "suite.kcd") << Suite("1,1,0,0");
    fs::copy_file(Root() + "/site/files/suite.zip", newer / "suite.zip");
    EXPECT_EQ(Wait(Start({(newer / "suite.kcd").string()})), 0);
    EXPECT_TRUE(Eventually([&] { return Read(Install() + "/update/a.txt") == "new a"; })) << "not staged";
    EXPECT_EQ(Requests(), std::vector<std::string>{}) << "the package was fetched from its code base";
    // The staged update asks for a restart: the program ends.
    EXPECT_EQ(Wait(program), 0);
}

// The settings window's about command opens the about box in the system process.
TEST_F(ComponentManagerRun, TheSettingsWindowsAboutCommandOpensTheAboutBox)
{
    m_env.emplace_back("KAVRA_SYSTEM_TEST_WATCH_TEXT", "These components of");
    Start({});
    ASSERT_GT(WaitReady(), 0);
    EXPECT_TRUE(LogLines("text These components of").empty());
    Command("TEST_SETTINGS_COMMANDS");
    EXPECT_TRUE(Logged("posted"));
    EXPECT_TRUE(Eventually([&] { return !LogLines("text These components of").empty(); })) << "no about box";
}

} // namespace component_manager_run
