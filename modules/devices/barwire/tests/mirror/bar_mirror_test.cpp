// A capture bar in the system process and its mirror in another process of the desktop: a
// stroke on the bar reaches a listener of the device in both processes with the same points and
// pen, and a client's clear request reaches the bar.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "BusPeer.h"
#include "TestEnvironment.h"
#include "kpl/named.h"

namespace {

class BarMirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        std::string folder = ::testing::TempDir() + "bar-mirror.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root = folder;
        const std::string stage = KAVRA_STAGE_DIR;
        // The system program's install holds the hardware modules; the other program's only the
        // device module.
        for (const auto& [install, modules] :
             {std::pair<std::string, std::vector<const char*>>{root + "/host",
                                                               {"stylusmgr.so", "streamfeed.so", "bulkport.so", "barwire.so"}},
              {root + "/client", {"stylusmgr.so"}}}) {
            fs::create_directories(install + "/system");
            fs::copy_file(stage + "/libkavracore.so", install + "/libkavracore.so");
            fs::copy(stage + "/resources", install + "/resources");
            fs::copy(stage + "/devices", install + "/devices");
            for (const char* module : modules) fs::copy_file(stage + "/system/" + module, install + "/system/" + module);
        }
        for (const auto& [name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                        {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"}}) {
            fs::create_directory(root + "/" + sub);
            env.emplace_back(std::make_unique<EnvGuard>(name, root + "/" + sub));
        }
        rendezvous = "kavra-bar-mirror-" + std::to_string(getpid());
        env.emplace_back(std::make_unique<EnvGuard>("KAVRA_BUS_RENDEZVOUS", rendezvous));
        env.emplace_back(std::make_unique<EnvGuard>("KAVRA_BUS_PORT", std::to_string(51005 + (getpid() % 1000) * 10)));
    }
    void TearDown() override
    {
        client.reset();
        host.reset();
        env.clear();
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
        std::filesystem::remove_all(root);
    }

    std::string root;
    std::string rendezvous;
    std::vector<std::unique_ptr<EnvGuard>> env;
    std::unique_ptr<BusPeer> host;
    std::unique_ptr<BusPeer> client;
};

TEST_F(BarMirrorTest, AStrokeReachesBothProcessesAndAClearRequestReachesTheBar)
{
    host = std::make_unique<BusPeer>("host", root + "/host");
    ASSERT_EQ(host->Ask("start", "started"), "7") << "the bar became a connected device";
    client = std::make_unique<BusPeer>("client", root + "/client");
    ASSERT_EQ(client->Ask("start", "started"), "7") << "the client mirrors it, connected";

    host->Ask("stroke", "stroked");
    std::vector<std::string> seen[2];
    for (int p = 0; p < 2; ++p) {
        BusPeer& peer = p == 0 ? *host : *client;
        for (int i = 0; i < 3; ++i) {
            const auto line = peer.Expect("pen ");
            ASSERT_TRUE(line) << (p == 0 ? "host" : "client") << " event " << i;
            seen[p].push_back(*line);
        }
    }
    // Down, move, up with the same points and the same pen (a stylus of the bar) in both.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0][0].rfind("pen 512 ", 0), 0u) << seen[0][0];
    EXPECT_EQ(seen[0][2].rfind("pen 513 ", 0), 0u) << seen[0][2];
    EXPECT_NE(seen[0][0].find(" 1 "), std::string::npos) << "a stylus: " << seen[0][0];

    EXPECT_EQ(client->Ask("clear", "clear"), "1");
    EXPECT_EQ(host->Expect("bar "), "bar 72 55 00 27");
}

TEST_F(BarMirrorTest, AClientsDownloadRunsInTheSystemProcessAndItsStrokesComeBack)
{
    host = std::make_unique<BusPeer>("host", root + "/host");
    ASSERT_EQ(host->Ask("start", "started"), "7");
    client = std::make_unique<BusPeer>("client", root + "/client");
    ASSERT_EQ(client->Ask("start", "started"), "7");
    host->Ask("ink", "inked");
    ASSERT_EQ(client->Ask("download", "download"), "1");
    // The stroke of two points, then the end of the decoding, re-cast on the mirror's storage.
    EXPECT_EQ(client->Expect("stored "), "stored 257 2");
    EXPECT_EQ(client->Expect("stored "), "stored 770 0");
}

} // namespace
