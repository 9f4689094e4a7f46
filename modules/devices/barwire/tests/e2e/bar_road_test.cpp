// A capture bar on the simulated USB bus through the real core and loader of a system process:
// the loader activates the device module, the device source, the USB links and the capture-bar
// protocol; the bar becomes a connected device whose strokes reach a listener, and whose stored
// ink comes down as strokes in board coordinates.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "CoreTestHelpers.h"
#include "SimCaptureBar.h"
#include "TemporaryInstall.h"
#include "kcs/KCSDevice.h"
#include "kcs/KCSDeviceClass.h"
#include "kcs/KCSLocalStorage.h"
#include "kcs/KCSPen.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCore.h"
#include "kos/KOSEvent.h"
#include "kpl/usb.h"

namespace {

bool NoMessages(void*, uint32_t, KOS_APPLICATION_MESSAGE*) { return true; }

// The events of one source: codes, points of pen events, pens and points of stored strokes.
class RoadLog final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t code;
        KCSPen* pen = nullptr;
        std::vector<KOS_POINTF> points;
    };
    RoadLog(KOSEventFactory* events, KOSEventSource* source) : m_source(source)
    {
        events->CreateEventListener(this, false, &m_listener);
        events->GetEventHost(&m_host);
        m_host->AddListener(m_source.Get(), m_listener.Get());
    }
    ~RoadLog() override { m_host->RemoveListener(m_source.Get(), m_listener.Get()); }
    void OnEvent(KOSEvent* event) override
    {
        Entry e;
        e.code = event->GetType() & 0xFFFF;
        const KOS_EVENT_DATA* data = event->GetData();
        if (KOSEventTypeOf(event->GetType()) == m_storageType && e.code == KCS_STORAGE_STROKE) {
            const auto* r = static_cast<const KCS_STORAGE_STROKE_DATA*>(data);
            e.pen = r->pen;
            e.points.resize(r->count);
            std::memcpy(e.points.data(), r->points, sizeof(KOS_POINTF) * r->count);
        } else if (KOSEventTypeOf(event->GetType()) != m_storageType && e.code >= KCS_INPUT_DOWN &&
                   e.code <= KCS_INPUT_MOVE) {
            const auto* r = static_cast<const KCS_INPUT_EVENT_DATA*>(data);
            e.pen = r->pen;
            e.points.push_back({r->x, r->y});
        }
        std::lock_guard lock(m_mutex);
        m_entries.push_back(e);
    }
    std::vector<Entry> Entries(uint32_t code)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Entry> out;
        for (const Entry& e : m_entries)
            if (e.code == code) out.push_back(e);
        return out;
    }
    uint32_t m_storageType = 0;

private:
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

class BarRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        kpl::UseSimulatedUsb(true);
        s_bar = std::make_shared<SimCaptureBar>();
        s_path = kpl::UsbSimPlug(s_bar);
        s_install = new TemporaryInstall("bar_e2e", KAVRA_STAGE_DIR);
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* module : {"stylusmgr.so", "streamfeed.so", "bulkport.so", "barwire.so"})
            fs::copy_file(stage + "/system/" + module, s_install->Install() + "/system/" + module);
        fs::copy(stage + "/devices", s_install->Install() + "/devices");
        s_library = dlopen((s_install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_library, nullptr) << dlerror();
        auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(s_library, "CreateCore"));
        s_core = create(KOS_CORE_SYSTEM_PROCESS);
        ASSERT_NE(s_core, nullptr);
        ASSERT_TRUE(s_core->Start(KOS_START_SERVICES, NoMessages, nullptr, nullptr, 0));
    }
    static void TearDownTestSuite()
    {
        if (s_core != nullptr) {
            s_core->Stop();
            s_core->Release();
        }
        if (s_library != nullptr) dlclose(s_library);
        delete s_install;
        kpl::UsbSimUnplug(s_path);
        s_bar.reset();
    }
    void SetUp() override
    {
        ASSERT_NE(s_core, nullptr);
        root.Attach(s_core->GetRoot());
        manager = RootService<KCSDeviceManager>(root.Get(), IID_KCSDeviceManager);
        events = RootService<KOSEventFactory>(root.Get(), IID_KOSEventFactory);
        ASSERT_TRUE(manager.IsValid() && events.IsValid());
    }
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

    static inline TemporaryInstall* s_install = nullptr;
    static inline void* s_library = nullptr;
    static inline KOSCore* s_core = nullptr;
    static inline std::shared_ptr<SimCaptureBar> s_bar;
    static inline std::string s_path;
    KDKPtr<KOSRoot> root;
    KDKPtr<KCSDeviceManager> manager;
    KDKPtr<KOSEventFactory> events;
};

TEST_F(BarRoadTest, AStrokeOnTheBarReachesTheDevicesListener)
{
    KDKPtr<KCSDevice> device = Connected();
    ASSERT_TRUE(device.IsValid()) << "the bar became a connected device";
    EXPECT_EQ(device->GetDeviceID(), 7u);
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(device->GetEventSource(&source));
    RoadLog log(events.Get(), source.Get());
    s_bar->Send({0x22, 0x01, 0x01});
    s_bar->Send({0x24, 0x0F, 0xA0, 0x07, 0xD0});
    s_bar->Send({0x24, 0x0F, 0xAA, 0x07, 0xDA});
    s_bar->Send({0x51, 0x00});
    ASSERT_TRUE(WaitUntil([&] { return !log.Entries(KCS_INPUT_UP).empty(); }));
    const auto downs = log.Entries(KCS_INPUT_DOWN);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_NE(downs[0].pen, nullptr);
    // The pen of the bar's pen 1, and the points in the device's coordinates.
    KDKPtr<KCSDeviceClass> deviceClass;
    KDKPtr<KOSArray> pens;
    KOSInterface* second = nullptr;
    ASSERT_TRUE(device->GetDeviceClass(&deviceClass) && deviceClass->GetPens(&pens, 0) && pens->GetAt(1, &second));
    EXPECT_EQ(static_cast<KOSInterface*>(downs[0].pen), second);
    // The device places the bar by its mounting style: centred over the surface, at its top.
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(device->GetShape(&shape) && shape.IsValid());
    KOSRECT bounds{};
    shape->GetBounds(&bounds);
    const float dx = (bounds.right - bounds.left) / 2 - 15.0f;
    EXPECT_FLOAT_EQ(downs[0].points[0].x, 40.0f + dx);
    EXPECT_FLOAT_EQ(downs[0].points[0].y, 20.0f);
    EXPECT_FLOAT_EQ(log.Entries(KCS_INPUT_UP)[0].points[0].x, 40.1f + dx);
}

TEST_F(BarRoadTest, StoredInkComesDownAsStrokesInBoardCoordinates)
{
    KDKPtr<KCSDevice> device = Connected();
    ASSERT_TRUE(device.IsValid());
    KDKPtr<KCSLocalStorage> storage;
    ASSERT_TRUE(device->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage)));
    EXPECT_EQ(storage->GetCapacity(), 0x68000);
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(storage->GetEventSource(&source));
    RoadLog log(events.Get(), source.Get());
    log.m_storageType = events->GetEventType(&KCS_EVENT_TYPE_LOCAL_STORAGE);
    s_bar->SetStoredInk(SimCaptureBar::OneStoredStroke());
    ASSERT_TRUE(storage->StartDownload());
    ASSERT_TRUE(WaitUntil([&] { return !log.Entries(KCS_STORAGE_DECODED).empty(); }));
    const auto strokes = log.Entries(KCS_STORAGE_STROKE);
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_EQ(strokes[0].points.size(), 2u);
    ASSERT_NE(strokes[0].pen, nullptr);
    // The default mounting style centres the bar over the surface and keeps it at the top: the
    // stroke moves by half the difference of the two widths.
    KDKPtr<KOSShape> shape;
    ASSERT_TRUE(device->GetShape(&shape) && shape.IsValid());
    KOSRECT bounds{};
    shape->GetBounds(&bounds);
    const float dx = (bounds.right - bounds.left) / 2 - 15.0f;
    EXPECT_NEAR(strokes[0].points[0].x, 10.00f + dx, 1e-3);
    EXPECT_NEAR(strokes[0].points[0].y, 20.00f, 1e-3);
    EXPECT_NEAR(strokes[0].points[1].x, 10.02f + dx, 1e-3);
    EXPECT_NEAR(strokes[0].points[1].y, 20.02f, 1e-3);
    // The clear request reaches the bar.
    ASSERT_TRUE(s_bar->WaitForPacket(0x31, 2));
    ASSERT_TRUE(storage->ClearStorage());
    EXPECT_TRUE(s_bar->WaitForPacket(0x72));
}

} // namespace
