// The HID layer: report lengths from report descriptors, and the simulated bus's links (claims,
// time-outs, whole reports).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kpl/hid.h"

namespace {

// Vendor page, 128 data bytes each way, no report ids: the hub radio's layout.
const std::vector<uint8_t> kHubDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                             0x26, 0xFF, 0x00, 0x75, 0x08, 0x96, 0x80, 0x00, 0x09,
                                             0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};

TEST(HidDescriptor, LengthsCountTheReportIdByte)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t input, output, feature;
        bool numbered;
    };
    const Case cases[] = {
        {"hub layout", kHubDescriptor, true, 129, 129, 0, false},
        // id 1: 4 input bytes; id 2 (inside Push/Pop): 16 output bytes; after Pop id 1 again and
        // 2 feature bytes; a long item is skipped.
        {"numbered, push and pop",
         {0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0xA4, 0x85, 0x02, 0x95, 0x10, 0x91, 0x02, 0xB4, 0x95, 0x02,
          0xB1, 0x02, 0xFE, 0x02, 0x00, 0xAA, 0xBB},
         true, 5, 17, 3, true},
        // Two input reports: the larger one counts; bits round up.
        {"largest report, bits rounded",
         {0x85, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x85, 0x02, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02}, true, 3, 0,
         0, true},
        {"item cut short", {0x75, 0x08, 0x96, 0x80}, false, 0, 0, 0, false},
        {"long item cut short", {0xFE, 0x05, 0x00, 0x01}, false, 0, 0, 0, false},
        {"pop without push", {0xB4}, false, 0, 0, 0, false},
        // 0xFFFF x 0xFFFF bits is far beyond 64 KiB.
        {"report too long", {0x76, 0xFF, 0xFF, 0x96, 0xFF, 0xFF, 0x81, 0x02}, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        kpl::HidReportLengths lengths;
        EXPECT_EQ(kpl::ParseHidReportDescriptor(c.bytes.data(), c.bytes.size(), &lengths), c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(lengths.input, c.input) << c.what;
        EXPECT_EQ(lengths.output, c.output) << c.what;
        EXPECT_EQ(lengths.feature, c.feature) << c.what;
        EXPECT_EQ(lengths.numbered, c.numbered) << c.what;
    }
}

TEST(HidDescriptor, TooManyPushesFail)
{
    std::vector<uint8_t> bytes(17, 0xA4);
    kpl::HidReportLengths lengths;
    EXPECT_FALSE(kpl::ParseHidReportDescriptor(bytes.data(), bytes.size(), &lengths));
    bytes.resize(16);
    EXPECT_TRUE(kpl::ParseHidReportDescriptor(bytes.data(), bytes.size(), &lengths));
}

class QueueHid final : public kpl::HidSimDevice {
public:
    explicit QueueHid(uint16_t product) : m_product(product) {}
    uint16_t Vendor() const override { return 0x08d3; }
    uint16_t Product() const override { return m_product; }
    std::vector<uint8_t> ReportDescriptor() const override { return kHubDescriptor; }
    bool Out(const uint8_t* data, uint32_t length) override
    {
        std::lock_guard lock(m_mutex);
        m_out.emplace_back(data, data + length);
        return true;
    }
    int32_t In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_in.empty(); });
        if (m_in.empty()) return 0;
        const auto n = static_cast<uint32_t>(std::min<size_t>(capacity, m_in.front().size()));
        std::copy_n(m_in.front().begin(), n, data);
        m_in.pop_front();
        return static_cast<int32_t>(n);
    }
    void Push(std::vector<uint8_t> report)
    {
        std::lock_guard lock(m_mutex);
        m_in.push_back(std::move(report));
        m_changed.notify_all();
    }
    std::deque<std::vector<uint8_t>> m_out;

private:
    uint16_t m_product;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_in;
};

class HidSimBusTest : public testing::Test {
protected:
    void SetUp() override { kpl::UseSimulatedHid(true); }
    void TearDown() override
    {
        for (const auto& path : m_paths) kpl::HidSimUnplug(path);
        kpl::UseSimulatedHid(false);
    }
    std::shared_ptr<QueueHid> Plug(uint16_t product)
    {
        auto device = std::make_shared<QueueHid>(product);
        m_paths.push_back(kpl::HidSimPlug(device));
        return device;
    }
    std::vector<std::string> m_paths;
};

TEST_F(HidSimBusTest, EachDeviceIsClaimedByOneLinkAndOtherProductsNever)
{
    Plug(0x0004);
    Plug(0x0003);
    Plug(0x0003);
    auto first = kpl::OpenFreeHidDevice(0x08d3, 0x0003);
    auto second = kpl::OpenFreeHidDevice(0x08d3, 0x0003);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Path(), m_paths[1]);
    EXPECT_EQ(second->Path(), m_paths[2]);
    EXPECT_EQ(kpl::OpenFreeHidDevice(0x08d3, 0x0003), nullptr);
    EXPECT_EQ(first->InputReportLength(), 129u);
    EXPECT_EQ(first->OutputReportLength(), 129u);
    second.reset(); // the claim goes with the link
    auto third = kpl::OpenFreeHidDevice(0x08d3, 0x0003);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Path(), m_paths[2]);
}

TEST_F(HidSimBusTest, ATimedOutReadLosesNoReportAndAbortEndsAnEndlessOne)
{
    auto device = Plug(0x0003);
    auto link = kpl::OpenFreeHidDevice(0x08d3, 0x0003);
    ASSERT_TRUE(link);
    uint8_t buffer[129];
    uint32_t got = 7;
    EXPECT_EQ(link->ReadReport(buffer, sizeof buffer, &got, 0), kpl::HidResult::Timeout);
    EXPECT_EQ(got, 0u);
    device->Push({0, 1, 2, 3});
    EXPECT_EQ(link->ReadReport(buffer, sizeof buffer, &got, 0), kpl::HidResult::Ok);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[3], 3);
    std::thread aborter([&] {
        link->AbortHidRead();
    });
    EXPECT_EQ(link->ReadReport(buffer, sizeof buffer, &got, kpl::kHidInfinite), kpl::HidResult::Aborted);
    aborter.join();
}


TEST(HidDescriptor, TheUsagePageIsTheFirstTopLevelCollections)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t page;
    };
    const Case cases[] = {
        {"vendor page", kHubDescriptor, 0xFF00},
        // Digitizer, then a nested collection on another page: the top level counts.
        {"digitizer", {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x05, 0x01, 0xA1, 0x00, 0xC0, 0xC0}, 0x0D},
        // An extended usage names its own page.
        {"extended usage", {0x05, 0x01, 0x0B, 0x02, 0x00, 0x0D, 0x00, 0xA1, 0x01, 0xC0}, 0x0D},
        {"no collection", {0x05, 0x0D, 0x75, 0x08}, 0},
    };
    for (const Case& c : cases) {
        kpl::HidReportLengths lengths;
        ASSERT_TRUE(kpl::ParseHidReportDescriptor(c.bytes.data(), c.bytes.size(), &lengths)) << c.what;
        EXPECT_EQ(lengths.usagePage, c.page) << c.what;
    }
}

// A device with strings and a feature report it keeps.
class FeatureHid final : public kpl::HidSimDevice {
public:
    uint16_t Vendor() const override { return 0x172F; }
    uint16_t Product() const override { return 0x0030; }
    std::vector<uint8_t> ReportDescriptor() const override
    {
        return {0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x10, 0x75, 0x08, 0x95, 0x07,
                0x81, 0x02, 0x85, 0x02, 0x95, 0x02, 0xB1, 0x02, 0xC0};
    }
    bool Out(const uint8_t*, uint32_t) override { return false; }
    int32_t In(uint8_t*, uint32_t, uint32_t) override { return 0; }
    std::u16string ManufacturerString() const override { return u"Maker"; }
    bool SetFeature(const uint8_t* data, uint32_t length) override
    {
        feature.assign(data, data + length);
        return true;
    }
    bool GetFeature(uint8_t* data, uint32_t length) override
    {
        if (feature.size() != length || data[0] != feature[0]) return false;
        std::copy(feature.begin(), feature.end(), data);
        return true;
    }
    std::vector<uint8_t> feature;
};

TEST_F(HidSimBusTest, DevicesOpenByPathShareAndArrivalsAreWatched)
{
    std::vector<std::pair<std::string, bool>> notices;
    std::mutex mutex;
    auto watch = kpl::WatchHidDevices([&](const std::string& path, bool arrived) {
        std::lock_guard lock(mutex);
        notices.emplace_back(path, arrived);
    });
    ASSERT_TRUE(watch);
    Plug(0x0003);
    auto tablet = std::make_shared<FeatureHid>();
    const std::string path = kpl::HidSimPlug(tablet);
    EXPECT_EQ(kpl::ListHidDevices(), (std::vector<std::string>{m_paths[0], path}));

    auto first = kpl::OpenHidDevice(path);
    auto second = kpl::OpenHidDevice(path); // no claim: both open
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Vendor(), 0x172F);
    EXPECT_EQ(first->Product(), 0x0030);
    EXPECT_EQ(first->Lengths().input, 8u);
    EXPECT_EQ(first->Lengths().feature, 3u);
    EXPECT_EQ(first->Lengths().usagePage, 0x0D);
    std::u16string text;
    EXPECT_TRUE(first->GetManufacturerString(&text));
    EXPECT_EQ(text, u"Maker");
    EXPECT_FALSE(first->GetProductString(&text));
    const uint8_t mode[] = {2, 0x10, 0x02};
    ASSERT_TRUE(first->SetFeature(mode, 3));
    uint8_t back[3] = {2, 0, 0};
    ASSERT_TRUE(second->GetFeature(back, 3));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(mode, mode + 3));
    uint32_t got = 0;
    uint8_t buffer[8];
    EXPECT_EQ(first->ReadReport(buffer, 8, &got, 0), kpl::HidResult::Timeout);

    kpl::HidSimUnplug(path);
    EXPECT_EQ(kpl::OpenHidDevice(path), nullptr);
    watch.reset();
    const std::string hub = m_paths[0];
    kpl::HidSimUnplug(hub); // after the watch: not reported
    m_paths.clear();
    std::lock_guard lock(mutex);
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, bool>>{{hub, true}, {path, true}, {path, false}}));
}

} // namespace
