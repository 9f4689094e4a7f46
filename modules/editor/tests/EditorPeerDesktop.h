// A desktop of editorpeer processes for the multi-process tests: a temporary install with the
// staged core and the modules the editor needs, an application manifest for "editorpeer", the
// user's folders (config, data, state, runtime, temporary) inside the test's folder and a bus of
// its own, all set in the environment that the peers inherit.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#define KAVRA_BUSPEER KAVRA_EDITORPEER
#include "BusPeer.h"
#include "KOSRef.h"
#include "KOSZipFileIOImpl.h"
#include "TestEnvironment.h"
#include "kpl/named.h"
#include "kpl/text.h"

class EditorPeerDesktop {
public:
    // Fills `root` (an existing folder); `name` and `port` make the bus private to the program.
    void Prepare(const std::string& root, const std::string& name, int port)
    {
        namespace fs = std::filesystem;
        install = root + "/install";
        const std::string stage = KAVRA_STAGE_DIR;
        fs::create_directories(install + "/system");
        fs::create_directories(install + "/apps");
        fs::copy_file(stage + "/libkavracore.so", install + "/libkavracore.so");
        fs::copy(stage + "/resources", install + "/resources");
        for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so",
                                   "assetmodel.so", "packstore.so", "lessonbuilder.so", "canvasedit.so"})
            fs::copy_file(stage + "/system/" + module, install + "/system/" + module);
        const std::string manifest = R"(<APPLICATION SYSNAME="editorpeer" NAME="Editor Peer" TARGET="/bin/true"/>)";
        KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
        ASSERT_TRUE(zip->Open(kpl::FromUtf8(install + "/apps/editorpeer.kmf").c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->OpenEntry(u"manifest.xml"));
        ASSERT_TRUE(zip->Write(manifest.data(), 1, static_cast<uint32_t>(manifest.size()), nullptr));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->Close());
        for (const auto& [variable, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                            {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
                                            {"TMPDIR", "tmp"}}) {
            fs::create_directories(root + "/" + sub);
            env.emplace_back(std::make_unique<EnvGuard>(variable, root + "/" + sub));
        }
        rendezvous = name + "-" + std::to_string(getpid());
        env.emplace_back(std::make_unique<EnvGuard>("KAVRA_BUS_RENDEZVOUS", rendezvous));
        env.emplace_back(std::make_unique<EnvGuard>("KAVRA_BUS_PORT", std::to_string(port + (getpid() % 1000) * 10)));
    }
    // Gives the environment back and removes the bus's named objects.
    void Release()
    {
        env.clear();
        if (rendezvous.empty()) return;
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
    }
    // A started client peer registered as an instance of "editorpeer"; on the X display when
    // `onX` is set.
    std::unique_ptr<BusPeer> Client(bool onX = false)
    {
        std::unique_ptr<EnvGuard> display;
        if (onX) display = std::make_unique<EnvGuard>("KAVRA_PEER_DISPLAY", "x11");
        auto peer = std::make_unique<BusPeer>("client", install);
        EXPECT_EQ(peer->Ask("start", "started"), "6");
        EXPECT_EQ(peer->Ask("register editorpeer", "registered"), "1");
        return peer;
    }
    // A started host peer, the system process of the desktop.
    std::unique_ptr<BusPeer> Host()
    {
        auto peer = std::make_unique<BusPeer>("host", install);
        const std::string services = peer->Ask("start", "started");
        EXPECT_TRUE(services == "4" || services == "6") << services;
        return peer;
    }

    std::string install;
    std::string rendezvous;
    std::vector<std::unique_ptr<EnvGuard>> env;
};
