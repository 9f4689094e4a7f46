// Device and pen settings across a restart of the core: one process writes them through the
// services the loader published, a second process reads them back. Each run is this test program
// started again as a child, over one temporary install.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "TemporaryInstall.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCore.h"

extern char** environ;

namespace {

bool Callback(void*, uint32_t, KOS_APPLICATION_MESSAGE*) { return true; }

// One run of the system process: "write" stores a device with its parent link and a stylus
// colour, "read" checks them. The exit status is the number of the first check that failed.
int Run(const std::string& install, const std::string& mode)
{
    void* library = dlopen((install + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 90;
    auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
    KOSCore* core = create != nullptr ? create(KOS_CORE_SYSTEM_PROCESS) : nullptr;
    const GUID wanted[] = {IID_KCSDeviceFactory, IID_KCSPenFactory};
    if (core == nullptr || !core->Start(KOS_START_SERVICES, Callback, nullptr, wanted, 2)) return 91;
    int failed = 0;
    {
        KDKPtr<KOSRoot> root;
        root.Attach(core->GetRoot());
        auto devices = RootService<KCSDeviceFactory>(root.Get(), IID_KCSDeviceFactory);
        auto pens = RootService<KCSPenFactory>(root.Get(), IID_KCSPenFactory);
        auto geometry = RootService<KOSGeometryFactory>(root.Get(), IID_KOSGeometryFactory);
        if (!devices.IsValid() || !pens.IsValid() || !geometry.IsValid()) return 92;
        KDKPtr<KOSShape> board, area, ellipse;
        KDKPtr<KOSTransform> placement;
        geometry->CreateRectShape(0, 0, 300, 100, nullptr, &board);
        geometry->CreateRectShape(0, 0, 10, 10, nullptr, &area);
        geometry->CreateEllipticShape(0, 0, 40, 20, nullptr, &ellipse);
        geometry->CreateTranslation(150, 0, &placement);
        const uint32_t style = KCS_STYLE_OFFERED | KCS_STYLE_DIRECT | KCS_STYLE_PERSISTENT;
        KDKPtr<KCSStylus> stylus;
        if (!pens->CreateStylus(1, 0, KCS_PEN_STYLE_PERSISTENT, nullptr, 0xFF, 0xFF, 0.05f, &stylus)) return 93;
        if (mode == "write") {
            KDKPtr<KCSDevice> parent, device;
            if (!devices->CreateVirtualDevice(u"", u"", board.Get(), 8, 0, style, &parent) ||
                !devices->CreateVirtualDevice(u"", u"", area.Get(), 7, 0, style, &device))
                return 94;
            device->SetShape(ellipse.Get());
            device->SetParent(parent.Get(), KCS_REL_INPUT, placement.Get());
            stylus->SetColor(0x00ABCDEF);
            // Releasing the last users saves the device, its parent and the pen.
        } else {
            KDKPtr<KCSDevice> device;
            KDKPtr<KCSDevice> parent;
            KDKPtr<KOSShape> shape;
            KDKPtr<KOSTransform> transform;
            if (!devices->CreateVirtualDevice(u"", u"", area.Get(), 7, 0, style, &device)) failed = 1;
            else if (!device->GetShape(&shape) || shape->Compare(ellipse.Get()) != 0) failed = 2;
            else if (!device->GetParent(&parent) || parent->GetDeviceID() != 8) failed = 3;
            else if (device->GetRelationship() != KCS_REL_INPUT) failed = 4;
            else if (!device->GetTransform(&transform) || transform->GetTranslateX() != 150.0) failed = 5;
            else if (stylus->GetColor() != 0x00ABCDEFu) failed = 6;
        }
    }
    if (!core->Stop()) failed = failed != 0 ? failed : 95;
    core->Release();
    return failed;
}

const bool kRunChecked = [] {
    const char* install = std::getenv("KAVRA_DEVICES_RUN_INSTALL");
    const char* mode = std::getenv("KAVRA_DEVICES_RUN_MODE");
    if (install != nullptr && mode != nullptr) std::_Exit(Run(install, mode));
    return true;
}();

int Child(const std::string& install, const std::string& mode)
{
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("KAVRA_DEVICES_RUN_INSTALL=" + install);
    env.push_back("KAVRA_DEVICES_RUN_MODE=" + mode);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
}

TEST(CoreRestartTest, DeviceShapeParentLinkAndStylusColourComeBackInTheNextRun)
{
    TemporaryInstall install("devices_restart", KAVRA_STAGE_DIR);
    namespace fs = std::filesystem;
    fs::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/stylusmgr.so", install.Install() + "/system/stylusmgr.so");
    ASSERT_EQ(Child(install.Install(), "write"), 0);
    EXPECT_EQ(Child(install.Install(), "read"), 0) << "the number of the check that failed";
}

} // namespace
