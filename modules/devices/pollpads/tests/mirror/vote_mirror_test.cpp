// A vote base unit behind a radio hub in the system process and the vote devices' mirrors in
// another process of the desktop: the client starts an assessment on its master device, the unit
// receives the question packet, a handset's answer comes back to the client as a response in the
// master's numbering, and unplugging the hub empties both lists.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "BusPeer.h"
#include "TestEnvironment.h"
#include "kpl/named.h"

namespace {

class VoteMirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        std::string folder = ::testing::TempDir() + "vote-mirror.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root = folder;
        const std::string stage = KAVRA_STAGE_DIR;
        // The system program's install holds the hardware modules; the other program's only the
        // vote device module.
        for (const auto& [install, modules] :
             {std::pair<std::string, std::vector<const char*>>{root + "/host",
                                                               {"stylusmgr.so", "pollpads.so", "streamfeed.so",
                                                                "usagelink.so", "basewire.so", "pollwire.so",
                                                                "basestation.so"}},
              {root + "/client", {"pollpads.so"}}}) {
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
        rendezvous = "kavra-vote-mirror-" + std::to_string(getpid());
        env.emplace_back(std::make_unique<EnvGuard>("KAVRA_BUS_RENDEZVOUS", rendezvous));
        env.emplace_back(std::make_unique<EnvGuard>("KAVRA_BUS_PORT", std::to_string(51006 + (getpid() % 1000) * 10)));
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
    // Asks a peer for its listed devices until it has `n` (up to 30 s).
    static bool Lists(BusPeer& peer, const std::string& n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (peer.Ask("listed", "listed") == n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string root;
    std::string rendezvous;
    std::vector<std::unique_ptr<EnvGuard>> env;
    std::unique_ptr<BusPeer> host;
    std::unique_ptr<BusPeer> client;
};

TEST_F(VoteMirrorTest, AClientsAssessmentOnTheMasterReachesTheUnitAndItsAnswersComeBack)
{
    constexpr std::chrono::milliseconds kStart{60000};
    host = std::make_unique<BusPeer>("host", root + "/host");
    host->Send("start");
    ASSERT_EQ(host->Expect("started", kStart), "started 2") << "the master and the connected unit";
    client = std::make_unique<BusPeer>("client", root + "/client");
    client->Send("start");
    ASSERT_EQ(client->Expect("started", kStart), "started 2") << "the client mirrors both, connected";

    ASSERT_EQ(client->Ask("assess", "assess"), "1");
    EXPECT_EQ(host->Ask("questions", "questions"), "03 83 06 04 04 01 01 00 0F");
    EXPECT_EQ(client->Expect("vote "), "vote started");

    // Handset 5 answers C to question 0: the question's id and the answer's bit come back.
    host->Ask("answer 5 0 3", "answered");
    EXPECT_EQ(client->Expect("response "), "response 5 501 4");

    ASSERT_EQ(client->Ask("end", "end"), "1");
    EXPECT_EQ(client->Expect("vote "), "vote stopped");

    host->Ask("unplug", "unplugged");
    EXPECT_TRUE(Lists(*host, "0")) << "the unit, and with it the master, left the host's list";
    EXPECT_TRUE(Lists(*client, "0")) << "and the client's";
}

} // namespace
