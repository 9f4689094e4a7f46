// A core started the way a program starts it, for a test program's global environment: a
// temporary install on the headless display, with a message bus of its own (rendezvous and port
// named after the process), named objects in a namespace of its own (so that test programs
// running at once do not find each other's windows and locks) and the staged modules the tests
// need. The calls the window module
// carries to its GUI thread run on the thread that started the core.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"

inline bool HeadlessTestCoreCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

struct HeadlessTestCore {
    // `stem` names the install and the bus; `portBase` keeps test programs' ports apart;
    // `modules` are copied from the stage's system folder; `flags` go to CreateCore; `prepare`
    // runs on the install before the core is made. Check `root` after it: a failed step stops
    // with a test failure.
    void Start(const std::string& stem, int portBase, std::initializer_list<const char*> modules, uint32_t flags,
               std::vector<GUID> wanted, const std::function<void(TemporaryInstall&)>& prepare = {})
    {
        ASSERT_TRUE(kpl::SelectDisplayBackend(backend));
        rendezvous = "kavra-" + stem + "-test-" + std::to_string(getpid());
        objects = std::make_unique<EnvGuard>("KPL_OBJECT_NAMESPACE", stem + "-" + std::to_string(getpid()));
        name = std::make_unique<EnvGuard>("KAVRA_BUS_RENDEZVOUS", rendezvous);
        port = std::make_unique<EnvGuard>("KAVRA_BUS_PORT", std::to_string(portBase + (getpid() % 1000) * 10));
        install = std::make_unique<TemporaryInstall>(stem, KAVRA_STAGE_DIR);
        if (prepare) prepare(*install);
        for (const char* module : modules)
            std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                       install->Install() + "/system/" + module);
        library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
        ASSERT_NE(create, nullptr);
        core = create(flags);
        ASSERT_NE(core, nullptr);
        ASSERT_TRUE(core->Start(KOS_START_SERVICES, callback, nullptr, wanted.data(),
                                static_cast<uint32_t>(wanted.size())));
        root = core->GetRoot();
        ASSERT_NE(root, nullptr);
    }

    void Stop()
    {
        if (root != nullptr) root->Release();
        if (core != nullptr) {
            core->Stop();
            core->Release();
        }
        if (library != nullptr) dlclose(library);
        install.reset();
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
        port.reset();
        name.reset();
        objects.reset();
        root = nullptr;
        core = nullptr;
        library = nullptr;
    }

    // Set before Start to run the core on the X display instead.
    kpl::DisplayBackend backend = kpl::DisplayBackend::Headless;
    // Set before Start to carry the application's calls another way.
    KOS_APPLICATION_PROC callback = HeadlessTestCoreCallback;
    std::string rendezvous;
    std::unique_ptr<EnvGuard> objects;
    std::unique_ptr<EnvGuard> name;
    std::unique_ptr<EnvGuard> port;
    std::unique_ptr<TemporaryInstall> install;
    void* library = nullptr;
    KOSCore* core = nullptr;
    KOSRoot* root = nullptr;
};
