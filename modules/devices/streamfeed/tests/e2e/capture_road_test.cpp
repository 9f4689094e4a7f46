// The road of a pen stroke through the real core and loader in a system process: the loader
// activates the device module and the device source, which asks for the link and protocol
// modules; the test protocol module's scripted link becomes a connected capture device whose
// protocol results reach a listener of the device as device events.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "CoreTestHelpers.h"
#include "../KBSTestLinkControl.h"
#include "TemporaryInstall.h"
#include "kcs/KCSDevice.h"
#include "kos/KOSCore.h"
#include "kos/KOSEvent.h"

namespace {

bool Callback(void*, uint32_t, KOS_APPLICATION_MESSAGE*) { return true; }

// Device events of one source with their codes, points and reasons.
class Recorder final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t code;
        float x = 0, y = 0;
        uint32_t reason = 0;
    };
    Recorder(KOSEventFactory* events, KOSEventSource* source) : m_source(source)
    {
        events->CreateEventListener(this, false, &m_listener);
        events->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~Recorder() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        Entry e{event->GetType() & 0xFFFF};
        if (e.code >= KCS_INPUT_DOWN && e.code <= KCS_INPUT_MOVE) {
            e.x = static_cast<const KCS_INPUT_EVENT_DATA*>(event->GetData())->x;
            e.y = static_cast<const KCS_INPUT_EVENT_DATA*>(event->GetData())->y;
        } else if (e.code == KCS_DEVICE_UNKNOWN) {
            e.reason = static_cast<const KCS_UNKNOWN_DEVICE_EVENT_DATA*>(event->GetData())->reason;
        }
        std::lock_guard lock(m_mutex);
        if (m_started || e.code >= KCS_INPUT_DOWN || e.code == KCS_DEVICE_UNKNOWN) {
            m_started = true;
            m_entries.push_back(e);
        }
    }
    std::vector<Entry> Entries()
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    size_t Count(uint32_t code)
    {
        size_t n = 0;
        for (const Entry& e : Entries()) n += e.code == code;
        return n;
    }

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    bool m_started = false; // the connection's own notices before the first event are left out
    std::vector<Entry> m_entries;
};

class CaptureRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        s_install = new TemporaryInstall("devices_e2e", KAVRA_STAGE_DIR);
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module : {"stylusmgr.so", "streamfeed.so"})
            fs::copy_file(stage + "/system/" + module, s_install->Install() + "/system/" + module);
        fs::copy_file(KAVRA_TEST_PROTOCOL_MODULE, s_install->Install() + "/system/kbs_test_protocol.so");
        fs::copy(stage + "/devices", s_install->Install() + "/devices");
        s_library = dlopen((s_install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(s_library, "CreateCore"));
        s_core = create(KOS_CORE_SYSTEM_PROCESS);
        ASSERT_NE(s_core, nullptr);
        const GUID wanted[] = {IID_KBSTestLinkControl};
        ASSERT_TRUE(s_core->Start(KOS_START_SERVICES, Callback, nullptr, wanted, 1));
    }
    static void TearDownTestSuite()
    {
        if (s_core != nullptr) {
            s_core->Stop();
            s_core->Release();
        }
        if (s_library != nullptr) dlclose(s_library);
        delete s_install;
    }
    void SetUp() override
    {
        ASSERT_NE(s_core, nullptr);
        root.Attach(s_core->GetRoot());
        control = RootService<KBSTestLinkControl>(root.Get(), IID_KBSTestLinkControl);
        manager = RootService<KCSDeviceManager>(root.Get(), IID_KCSDeviceManager);
        events = RootService<KOSEventFactory>(root.Get(), IID_KOSEventFactory);
        ASSERT_TRUE(control.IsValid() && manager.IsValid() && events.IsValid());
    }
    // The connected device, once there is one.
    KDKPtr<KCSDevice> Connected()
    {
        KDKPtr<KCSDevice> device;
        WaitUntil([&] {
            KDKPtr<KOSList> devices;
            KOSInterface* head = nullptr;
            if (!manager->GetDevices(KCS_STYLE_CONNECTED, 0, &devices, 1) || !devices->GetHead(&head)) return false;
            device = static_cast<KCSDevice*>(head);
            return true;
        });
        return device;
    }
    void Play(std::vector<Report> reports) { control->Play(reports.data(), static_cast<uint32_t>(reports.size())); }

    static inline TemporaryInstall* s_install = nullptr;
    static inline void* s_library = nullptr;
    static inline KOSCore* s_core = nullptr;
    KDKPtr<KOSRoot> root;
    KDKPtr<KBSTestLinkControl> control;
    KDKPtr<KCSDeviceManager> manager;
    KDKPtr<KOSEventFactory> events;
};

TEST_F(CaptureRoadTest, AStrokeReachesTheDeviceAndTheLinkIsOfferedAgain)
{
    KDKPtr<KCSDevice> device = Connected();
    ASSERT_TRUE(device.IsValid()) << "the scripted link became a device";
    EXPECT_EQ(device->GetDeviceID(), 7u);
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(device->GetEventSource(&source));
    Recorder log(events.Get(), source.Get());
    const int opens = control->Opens();
    Play({{KBS_EVENT_PEN_MOVE, 0, 0, 10, 10},
          {KBS_EVENT_PEN_MOVE, 0, 0, 11, 12},
          {KBS_EVENT_PEN_UP, 0},
          {KBS_EVENT_LINK_LOST, 0}});
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KCS_NOTICE_CONNECTION) >= 1; }));
    const auto entries = log.Entries();
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[0].code, KCS_INPUT_DOWN);
    EXPECT_EQ(entries[1].code, KCS_INPUT_MOVE);
    EXPECT_EQ(entries[2].code, KCS_INPUT_UP);
    EXPECT_EQ(entries[2].x, entries[1].x) << "the up comes at the last point";
    EXPECT_EQ(entries[2].y, 12.0f);
    EXPECT_EQ(entries[3].code, KCS_NOTICE_STYLE);
    EXPECT_EQ(entries[4].code, KCS_NOTICE_CONNECTION);
    ASSERT_TRUE(WaitUntil([&] { return control->Opens() > opens && control->InUse(); }))
        << "given back, offered again and set up anew";
    EXPECT_EQ(Connected().Get(), device.Get()) << "the same device object for the same product and ids";
}

TEST_F(CaptureRoadTest, AStrokeCutByALostLinkEndsWithAnUp)
{
    KDKPtr<KCSDevice> device = Connected();
    ASSERT_TRUE(device.IsValid());
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(device->GetEventSource(&source));
    Recorder log(events.Get(), source.Get());
    Play({{KBS_EVENT_PEN_DOWN, 2, 0, 30, 30}, {KBS_EVENT_PEN_MOVE, 2, 0, 31, 33}, {KBS_EVENT_LINK_LOST, 0}});
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KCS_NOTICE_CONNECTION) >= 1; }));
    const auto entries = log.Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[2].code, KCS_INPUT_UP);
    EXPECT_EQ(entries[2].y, 33.0f);
}

TEST_F(CaptureRoadTest, AnUnidentifiedDeviceIsAnnouncedWithReasonZeroOnEveryScan)
{
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(manager->GetEventSource(&source));
    Recorder log(events.Get(), source.Get());
    control->SetProduct(-1);
    Play({{KBS_EVENT_LINK_LOST, 0}}); // lets the current device go
    const int setups = control->Setups();
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KCS_DEVICE_UNKNOWN) >= 2; }));
    control->SetProduct(0x00010002);
    for (const auto& e : log.Entries()) EXPECT_EQ(e.reason, KCS_UNKNOWN_NOT_IDENTIFIED);
    EXPECT_LE(static_cast<int>(log.Count(KCS_DEVICE_UNKNOWN)), control->Setups() - setups) << "at most one per scan";
    EXPECT_TRUE(Connected().IsValid()) << "identified again, the device comes back";
}

} // namespace
