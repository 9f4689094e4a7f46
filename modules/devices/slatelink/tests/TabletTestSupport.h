// What the tablet tests share: a core on the headless display for the SDK's factories, a
// simulated tablet on the HID bus, and a pointer that records the mouse input it is given.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KSATabletManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "khd/KHDHub.h"
#include "kpl/hid.h"

inline HeadlessTestCore tabletCore;

// With the hub module (and the graphics module and device packages it draws devices from), which
// a read tablet shows itself on.
class TabletCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        tabletCore.Start("slatelink", 53000, {"paintkit.so", "basestation.so"}, 2,
                         {IID_KGSGraphicsFactory, IID_KHDHubFactory}, [](TemporaryInstall& install) {
                             std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices",
                                                   install.Install() + "/devices");
                         });
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        tabletCore.Stop();
    }
};

inline const bool kTabletEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new TabletCoreEnvironment);
    return true;
}();

// Digitizer page; input reports 16 (pen) and 5 (keys) of 7 data bytes; feature report 2 of
// `featureBytes` data bytes.
inline std::vector<uint8_t> TabletDescriptor(uint8_t usagePage = 0x0D, uint8_t featureBytes = 2)
{
    return {0x05, usagePage, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x10, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0x85, 0x05,
            0x95, 0x07, 0x81, 0x02, 0x85, 0x02, 0x95, featureBytes, 0xB1, 0x02, 0xC0};
}

// A tablet on the simulated bus: reports queued by the test, feature reports recorded, and a
// failure switch that makes reads fail as an unplugged device's do.
class SimTablet final : public kpl::HidSimDevice {
public:
    uint16_t vendor = KSA_TABLET_VENDOR;
    uint16_t product = KSA_TABLET_PRODUCT;
    std::vector<uint8_t> descriptor = TabletDescriptor();
    std::u16string manufacturer = u"kavra";
    std::u16string productName = u"kavra Tablet";

    uint16_t Vendor() const override { return vendor; }
    uint16_t Product() const override { return product; }
    std::vector<uint8_t> ReportDescriptor() const override { return descriptor; }
    std::u16string ManufacturerString() const override { return manufacturer; }
    std::u16string ProductString() const override { return productName; }
    bool Out(const uint8_t*, uint32_t) override { return false; }
    int32_t In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return failing || !m_reports.empty(); });
        if (failing) {
            failing = false; // one failed read, as a device that came back
            return -1;
        }
        if (m_reports.empty()) return 0;
        const std::vector<uint8_t> report = std::move(m_reports.front());
        m_reports.pop_front();
        const auto n = static_cast<uint32_t>(std::min<size_t>(report.size(), capacity));
        std::copy(report.begin(), report.begin() + n, data);
        return static_cast<int32_t>(n);
    }
    bool SetFeature(const uint8_t* data, uint32_t length) override
    {
        std::lock_guard lock(m_mutex);
        features.emplace_back(data, data + length);
        m_feature.assign(data, data + length);
        return true;
    }
    bool GetFeature(uint8_t* data, uint32_t length) override
    {
        std::lock_guard lock(m_mutex);
        if (m_feature.size() != length) return false;
        std::copy(m_feature.begin(), m_feature.end(), data);
        return true;
    }
    void Send(std::vector<uint8_t> report)
    {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(std::move(report));
        m_changed.notify_all();
    }
    void FailNextRead()
    {
        std::lock_guard lock(m_mutex);
        failing = true;
        m_changed.notify_all();
    }
    size_t FeatureCount()
    {
        std::lock_guard lock(m_mutex);
        return features.size();
    }
    std::vector<std::vector<uint8_t>> Features()
    {
        std::lock_guard lock(m_mutex);
        return features;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_reports;
    std::vector<std::vector<uint8_t>> features;
    std::vector<uint8_t> m_feature;
    bool failing = false;
};

// One recorded mouse call: 'D'own, 'U'p or 'M'ove.
struct TabletMouseCall {
    char kind;
    uint8_t key;
    float x, y;
    bool operator==(const TabletMouseCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TabletMouseCall& c)
{
    return out << c.kind << int(c.key) << "@(" << c.x << "," << c.y << ")";
}

class RecordingTabletPointer final : public KSATabletPointer {
public:
    KOSRECT GetPrimaryMonitorRect() override
    {
        std::lock_guard lock(mutex);
        return monitor;
    }
    void SendMouseDown(uint8_t key, float x, float y) override { Record({'D', key, x, y}); }
    void SendMouseUp(uint8_t key, float x, float y) override { Record({'U', key, x, y}); }
    void SendMouseMove(uint8_t key, float x, float y) override { Record({'M', key, x, y}); }
    std::vector<TabletMouseCall> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    void SetMonitor(KOSRECT rect)
    {
        std::lock_guard lock(mutex);
        monitor = rect;
    }

private:
    void Record(TabletMouseCall call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    std::mutex mutex;
    KOSRECT monitor{0, 0, 1920, 1080};
    std::vector<TabletMouseCall> calls;
};

// A pen report at (x, y) with button state `buttons`.
inline std::vector<uint8_t> PenReport(uint8_t buttons, uint16_t x, uint16_t y)
{
    return {16,
            buttons,
            static_cast<uint8_t>(x & 0xFF),
            static_cast<uint8_t>(x >> 8),
            static_cast<uint8_t>(y & 0xFF),
            static_cast<uint8_t>(y >> 8),
            0,
            0};
}

// An express-key report: key `code` down or up.
inline std::vector<uint8_t> KeyReport(bool down, uint8_t code) { return {5, down ? uint8_t(4) : uint8_t(0), 0, code, 0, 0, 0, 0}; }

class TabletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(tabletCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(tabletCore.root, nullptr) || KDKEventFactory.IsValid());
        kpl::UseSimulatedHid(true);
        eventType = KDKEventFactory->GetEventType(&KSA_EVENT_TYPE_TABLET);
    }
    void TearDown() override
    {
        for (const std::string& path : plugged) kpl::HidSimUnplug(path);
        kpl::UseSimulatedHid(false);
    }
    std::shared_ptr<SimTablet> PlugTablet(const std::function<void(SimTablet&)>& configure = {})
    {
        auto tablet = std::make_shared<SimTablet>();
        if (configure) configure(*tablet);
        plugged.push_back(kpl::HidSimPlug(tablet));
        return tablet;
    }
    void Unplug(const std::string& path)
    {
        kpl::HidSimUnplug(path);
        std::erase(plugged, path);
    }
    std::vector<std::string> plugged;
    uint32_t eventType = 0;
};
