// The system program as a process: the bus host that clients start, its ready flag, command
// files handed over by later starts, the set-up pass of install runs and the restart hand-off.
#include <gtest/gtest.h>

#include "BusPeer.h"
#include "SystemProgramRun.h"

namespace {

using namespace std::chrono_literals;

TEST_F(SystemProgramRun, ClientsStartedAtOnceLeaveOneReadyBusHostWithItsServices)
{
    std::vector<std::unique_ptr<BusPeer>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<BusPeer>("client", Install()));
    for (auto& client : clients) client->Ask("start", "started");

    // Extra starts hand their command line over and end.
    std::vector<pid_t> programs;
    EXPECT_TRUE(Eventually([&] { return (programs = SystemPrograms()).size() == 1 && Rendezvous().second > 0; }))
        << programs.size() << " system programs";
    ASSERT_EQ(programs.size(), 1u);
    const auto [port, host] = Rendezvous();
    EXPECT_EQ(host, programs[0]);
    EXPECT_GE(port, 46146);
    EXPECT_LE(port, 49150);
    for (auto& client : clients) EXPECT_TRUE(Eventually([&] { return std::stoi(client->Ask("id", "id")) >= 0; }));

    EXPECT_EQ(WaitReady(), programs[0]) << "another process reads the ready flag";
    EXPECT_EQ(LogLines("services"), std::vector<std::string>{"services 1 1 1"})
        << "a module finds the three services during its initialisation";
    EXPECT_TRUE(std::filesystem::exists(Root() + "/data/mime/packages/kavra-kavracore.kos.xml"));
    clients.clear();
    kill(programs[0], SIGTERM);
}

TEST_F(SystemProgramRun, LaterStartsHandOverCommandFilesAndTheShutdownShortcutEndsEverything)
{
    TestApplication("pinger");
    {
        std::ofstream(Root() + "/ping.kos") << "<COMMANDS><COMMAND NAME=\"KOS_APPLICATION\" SYSNAME=\"pinger\" "
                                               "COMMAND_LINE=\"&lt;PING&gt;\"/></COMMANDS>";
    }
    const pid_t first = Start({});
    ASSERT_EQ(WaitReady(), first);

    // A relative path is taken from the later start's folder.
    EXPECT_EQ(Wait(Start({"ping.kos"}, Root())), 0);
    EXPECT_TRUE(Logged("start pinger PING"));
    // (A bus client's first connection attempt starts the system program, which hands over.)
    EXPECT_TRUE(Eventually([&] { return SystemPrograms() == std::vector<pid_t>{first}; }));

    EXPECT_EQ(Wait(Start({"shortcuts/Shutdown.kos"})), 0);
    EXPECT_EQ(Wait(first), 0);
    EXPECT_EQ(LogLines("end pinger").size(), 1u) << "the application the system program knew was closed";
}

TEST_F(SystemProgramRun, SilentRunsHostTheBusWithoutSetUpProgress)
{
    const pid_t silent = Start({"-silent"});
    EXPECT_EQ(WaitReady(), silent);
    EXPECT_TRUE(Eventually([&] { return Rendezvous().second == silent; })) << "the bus is hosted";
    EXPECT_EQ(LogLines("services"), std::vector<std::string>{"services 1 1 0"});
    auto client = std::make_unique<BusPeer>("client", Install());
    client->Ask("start", "started");
    EXPECT_TRUE(Eventually([&] { return std::stoi(client->Ask("id", "id")) >= 0; }));
    client.reset();
    EXPECT_TRUE(Eventually([&] { return SystemPrograms() == std::vector<pid_t>{silent}; }))
        << "a start by the client handed over";
    EXPECT_EQ(Wait(Start({Install() + "/shortcuts/Shutdown.kos"})), 0);
    EXPECT_EQ(Wait(silent), 0);
}

class InstallRun : public SystemProgramRun, public ::testing::WithParamInterface<bool> {};

TEST_P(InstallRun, EverySetUpApplicationRunsAloneThenTheProgramEnds)
{
    const bool silent = GetParam();
    const std::string setup = "<PARAM NAME=\"SUPPORTS_SETUP\">yes</PARAM>";
    TestApplication("alpha", " SYSINSTANCE=\"yes\"", setup);
    TestApplication("beta", " SYSINSTANCE=\"yes\"", setup);
    TestApplication("capital", " SYSINSTANCE=\"yes\"", "<PARAM NAME=\"SUPPORTS_SETUP\">Yes</PARAM>");
    TestApplication("plain", "", setup);
    TestApplication("KavraSettings", " SYSINSTANCE=\"yes\"", setup);

    const pid_t program = Start(silent ? std::vector<std::string>{"-install", "-silent"} : std::vector<std::string>{"-install"});
    EXPECT_EQ(Wait(program), 0);
    EXPECT_EQ(Probe(), "") << "no ready flag, no window left";

    const std::string switches = silent ? " -install -silent" : " -install";
    std::vector<std::string> begins = LogLines("begin");
    ASSERT_EQ(begins.size(), 2u) << "only applications that are system instances and say \"yes\"";
    long long lastEnd = -1;
    for (const char* name : {"alpha", "beta"}) {
        const std::string begin = LogLines("begin " + std::string(name)).at(0);
        const std::string end = LogLines("end " + std::string(name)).at(0);
        std::istringstream b(begin), e(end);
        std::string word;
        long long from = 0, to = 0;
        b >> word >> word >> from;
        e >> word >> word >> to;
        EXPECT_EQ(begin.substr(begin.find(' ', begin.find(' ') + 1)), " " + std::to_string(from) + switches);
        EXPECT_GT(from, lastEnd) << name << " ran while another did";
        lastEnd = to;
        // The progress window is up meanwhile, unless the run is silent.
        EXPECT_EQ(LogLines("install " + std::string(name)), std::vector<std::string>{"install " + std::string(name) +
                                                                                      (silent ? " 0" : " 1")});
    }
    // The modules of the install run find the services; the set-up manager only when shown.
    EXPECT_EQ(LogLines("services"), std::vector<std::string>{silent ? "services 1 1 0" : "services 1 1 1"});
}

INSTANTIATE_TEST_SUITE_P(SystemProgram, InstallRun, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Silent" : "Shown"; });

TEST_F(SystemProgramRun, AShutDownWithRestartStartsTheRestartProgramWithoutWaitingForIt)
{
    for (const bool silent : {false, true}) {
        std::filesystem::remove(Root() + "/restarted");
        const std::string gate = Root() + (silent ? "/gate-silent" : "/gate");
        {
            std::ofstream script(Install() + "/restart");
            script << "#!/bin/sh\necho \"restart $*\" > '" << Root() << "/restarted'\n"
                   << "while [ ! -e '" << gate << "' ] && [ -d '" << Root() << "' ]; do sleep 0.05; done\n";
        }
        chmod((Install() + "/restart").c_str(), 0755);
        std::ofstream(Root() + "/restart.kos") << "<COMMANDS><COMMAND NAME=\"TEST_RESTART\"/></COMMANDS>";

        const pid_t program = Start(silent ? std::vector<std::string>{"-silent"} : std::vector<std::string>{});
        ASSERT_EQ(WaitReady(), program);
        EXPECT_EQ(Wait(Start({Root() + "/restart.kos"})), 0);
        EXPECT_EQ(Wait(program), 0) << "the program ends while the restart program still waits";
        std::string started;
        EXPECT_TRUE(Eventually([&] { return std::getline(std::ifstream(Root() + "/restarted"), started).good(); }));
        EXPECT_EQ(started, silent ? "restart -silent" : "restart ");
        std::ofstream(gate) << "";
    }
}

} // namespace
