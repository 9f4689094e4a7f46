// For X tests whose own process is the system program with the vote modules: the staged install
// copied as a second install that shares this process's machine folder, and a vote base unit on
// the simulated radio hub bound to this process's devices.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "CollectionItems.h"
#include "SimHub.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"
#include "kos/KOSRoot.h"
#include "kvd/KVDDevice.h"

// The staged install without its machine folder and system program, hard links where the file
// system allows; its "var" a link to `machine`, as a system-wide install's. The calling process
// is the system program: a program of the copy must not start another.
inline void CopyStageBesideThisSystemProgram(const std::string& to, const std::string& machine)
{
    namespace fs = std::filesystem;
    const fs::path stage = KAVRA_STAGE_DIR;
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(stage)) {
        if (entry.path().filename() == "var") continue;
        const fs::path target = fs::path(to) / entry.path().filename();
        std::error_code linked;
        fs::copy(entry.path(), target,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::create_hard_links,
                 linked);
        if (linked) {
            fs::remove_all(target);
            fs::copy(entry.path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
    }
    fs::create_directory_symlink(machine, to + "/var");
    fs::remove(to + "/apps/system.kmf");
}

// The hub radio comes up and the unit (radio `index` of `hub`, product `product`, radio id
// `radio`) is bound; then the master and the unit are connected. False when any step does not
// come within a minute.
inline bool BindVoteUnit(KOSRoot* root, SimHub& hub, size_t index, uint32_t product, uint32_t radio)
{
    auto service = [root]<class T>(const GUID& id, T*) {
        KDKPtr<KOSInterface> object;
        KDKPtr<T> typed;
        if (root->GetService(&id, &object) && object.IsValid()) object->QueryInterface(&id, reinterpret_cast<void**>(&typed));
        return typed;
    };
    auto until = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
    auto hubs = service(IID_KHDHubManager, static_cast<KHDHubManager*>(nullptr));
    auto votes = service(IID_KVDDeviceManager, static_cast<KVDDeviceManager*>(nullptr));
    if (!hubs.IsValid() || !votes.IsValid()) return false;
    KDKPtr<KHDHub> radioHub;
    const bool up = until([&] {
        KDKPtr<KOSList> list;
        if (!hubs->GetHubs(&list, 1)) return false;
        for (KOSInterface* item : Items(list.Get()))
            if (auto* each = static_cast<KHDHub*>(item); each->GetProductID() == 0x01010002) radioHub = each;
        return radioHub.IsValid() && radioHub->IsConnected();
    });
    bool accepted = false;
    const bool bound = up && until([&] {
        hub.SendBindRequest(index);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!accepted) accepted = radioHub->ConnectDevice(product, radio);
        return hub.GetRadio(index).address != 0;
    });
    return bound && until([&] {
        KDKPtr<KOSList> list;
        if (!votes->GetDevices(&list, 1) || list->GetCount() != 2) return false;
        bool connected = true;
        for (KOSInterface* item : Items(list.Get())) connected = connected && static_cast<KVDDevice*>(item)->IsConnected();
        return connected;
    });
}
