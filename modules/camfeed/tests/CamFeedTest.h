// The camera module over a core started like a program's (not the system program) with the
// graphics module, on the simulated camera in a folder of the test's own (KAVRA_SIM_CAMERA).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessTestCore.h"
#include "KDCDocumentCameraDeviceImpl.h"
#include "KDCDocumentCameraManagerImpl.h"
#include "KDCModuleGlobals.h"
#include "KOSModuleImpl.h"
#include "OverlayRoot.h"
#include "kgs/KGSGraphicsFactory.h"
#include "khd/KHDHub.h"

inline HeadlessTestCore camFeedCore;

class CamFeedEnvironment : public ::testing::Environment {
public:
    // With the hub module and the device packages, on which the camera shows as a hub device.
    void SetUp() override
    {
        camFeedCore.Start("camfeed", 56500, {"paintkit.so", "basestation.so"}, 2,
                          {IID_KGSGraphicsFactory, IID_KHDHubFactory}, [](TemporaryInstall& install) {
                              std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices",
                                                    install.Install() + "/devices");
                          });
    }
    void TearDown() override { camFeedCore.Stop(); }
};

inline const bool camFeedEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new CamFeedEnvironment);
    return true;
}();

namespace camfeed_test {

using namespace std::chrono_literals;

struct Seen {
    uint32_t type;
    uint32_t group;
    uint32_t code;
    uint32_t value;
    KDCDocumentCameraDevice* camera;
};

// Records the events of the sources it listens to, on a host of its own.
class Recorder final : public KOSEventListenerCallback {
public:
    Recorder()
    {
        KDKEventFactory->CreateEventListener(this, true, &m_listener);
        KDKEventFactory->CreateEventHost(&m_host);
    }
    ~Recorder() override
    {
        for (KOSEventSource* source : m_sources) m_host->RemoveListener(source, m_listener.Get());
    }
    void Listen(KOSEventSource* source)
    {
        m_sources.push_back(source);
        m_host->AddListener(source, m_listener.Get());
    }
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* record = event->GetData();
        Seen seen{KOSEventTypeOf(record->code), KOSEventGroupOf(record->code), KOSEventCodeOf(record->code), 0, nullptr};
        if (seen.group == 1 && record->size >= sizeof(KDC_VALUE_EVENT)) {
            seen.value = static_cast<const KDC_VALUE_EVENT*>(record)->value;
            seen.camera = static_cast<const KDC_VALUE_EVENT*>(record)->camera;
        } else if (seen.group == 0 && record->size >= sizeof(KDC_OBJECT_EVENT)) {
            seen.camera = static_cast<const KDC_OBJECT_EVENT*>(record)->camera;
        }
        if (onEvent) onEvent(seen);
        std::lock_guard lock(m_mutex);
        m_seen.push_back(seen);
        m_changed.notify_all();
    }
    // How many events of that group, code (and value, when given) arrived.
    size_t Count(uint32_t group, uint32_t code, std::optional<uint32_t> value = std::nullopt)
    {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const Seen& s : m_seen)
            if (s.group == group && s.code == code && (!value || s.value == *value)) ++n;
        return n;
    }
    bool WaitFor(uint32_t group, uint32_t code, size_t count, std::optional<uint32_t> value = std::nullopt,
                 std::chrono::milliseconds limit = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Count(group, code, value) < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, 10ms);
        }
        return true;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    std::function<void(const Seen&)> onEvent;

private:
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::vector<KOSEventSource*> m_sources;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

class CamFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(camFeedCore.root, nullptr);
        std::string folder = ::testing::TempDir() + "camfeed-sim.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_folder = folder;
        m_env.emplace("KAVRA_SIM_CAMERA", m_folder);
        WriteCamera("format 320 240 1/30\nformat 640 480 1/30\nformat 160 120 1/30\n");
        Write("present", "");
        KDCDocumentCameraDeviceImpl::SetHandOverWait(50);
        // The module sees the core through a root in front of it, where tests put stand-ins.
        overlay = new OverlayRoot(camFeedCore.root);
        module = new KOSModuleImpl(overlay);
        ASSERT_TRUE(module->Initialize());
        KDKPtr<KOSInterface> service;
        ASSERT_TRUE(camFeedCore.root->GetService(&IID_KDCDocumentCameraManager, &service));
        ASSERT_TRUE(service->QueryInterface(&IID_KDCDocumentCameraManager, reinterpret_cast<void**>(&manager)));
    }
    void TearDown() override
    {
        manager.Release();
        if (module != nullptr) {
            module->Stop();
            module->Uninitialize();
            module->Release();
        }
        if (overlay != nullptr) overlay->Release();
        KDCDocumentCameraDeviceImpl::SetHandOverWait(0);
        m_env.reset();
        std::filesystem::remove_all(m_folder);
    }
    // camera.txt with the formats given and the test's controls.
    void WriteCamera(const std::string& formats)
    {
        Write("camera.txt", formats +
                                "control brightness -64 64 1 0\n"
                                "control contrast 0 100 1 30\n"
                                "control hue -40 40 1 0\n"
                                "control focus 0 250 5 125\n");
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(m_folder + "/" + name) << text; }
    std::string Read(const std::string& name)
    {
        std::ifstream in(m_folder + "/" + name);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The commands.log lines of this process, without the process id.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> lines;
        std::istringstream in(Read("commands.log"));
        std::string pid, command;
        while (in >> pid >> command)
            if (pid == std::to_string(getpid())) lines.push_back(command);
        return lines;
    }
    size_t CountCommand(const std::string& command)
    {
        size_t n = 0;
        for (const std::string& c : Commands()) n += c == command;
        return n;
    }
    bool WaitForCommand(const std::string& command, size_t count = 1)
    {
        for (int i = 0; i < 500; ++i) {
            if (CountCommand(command) >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The first camera of the manager (one reference in out).
    bool FirstCamera(KDKPtr<KDCDocumentCameraDevice>& out)
    {
        KDKPtr<KOSList> list;
        KOSInterface* head = nullptr;
        if (!manager->GetDevices(&list, 1) || !list.IsValid() || !list->GetHead(&head) || head == nullptr) return false;
        return head->QueryInterface(&IID_KDCDocumentCameraDevice, reinterpret_cast<void**>(&out)) && out.IsValid();
    }
    size_t CameraCount()
    {
        KDKPtr<KOSList> list;
        return manager->GetDevices(&list, 1) && list.IsValid() ? list->GetCount() : 0;
    }
    bool StreamFree()
    {
        int error = 0;
        auto stream = kpl::StartCameraStream(kpl::ListDocumentCameras().at(0), {160, 120, 1, 30},
                                             [](const uint8_t*, size_t, int, int) {}, &error);
        return stream != nullptr;
    }

    OverlayRoot* overlay = nullptr;
    KOSModuleImpl* module = nullptr;
    KDKPtr<KDCDocumentCameraManager> manager;
    std::string m_folder;
    std::optional<EnvGuard> m_env;
};

} // namespace camfeed_test
