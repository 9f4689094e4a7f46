// The tablet reader: which HID devices match, the mode feature report and the stylus ID-2
// notice, a reader that fails and is found again, arrivals and removals from the bus, and the
// capture device a read tablet is on the shared hub.
#include <atomic>

#include "TabletTestSupport.h"

namespace {

// Keeps every report handed on.
class ReaderReports final : public KSATabletDeviceManagerCallback {
public:
    void OnReport(const uint8_t* report, uint32_t length) override
    {
        std::lock_guard lock(mutex);
        reports.emplace_back(report, report + length);
    }
    std::vector<std::vector<uint8_t>> Reports()
    {
        std::lock_guard lock(mutex);
        return reports;
    }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> reports;
};

using TabletReader = TabletTest;

const std::vector<uint8_t> kModeReport = {2, 0x10, 0x02};

TEST_F(TabletReader, OnlyTabletsThatPassEveryRuleAreListed)
{
    struct Case {
        const char* what;
        std::function<void(SimTablet&)> configure;
        bool listed;
    };
    const Case cases[] = {
        {"the tablet", {}, true},
        {"manufacturer in capitals", [](SimTablet& t) { t.manufacturer = u"KAVRA"; }, true},
        {"product in another case", [](SimTablet& t) { t.productName = u"KAVRA TABLET"; }, true},
        {"feature report of 4 bytes", [](SimTablet& t) { t.descriptor = TabletDescriptor(0x0D, 3); }, false},
        {"other vendor", [](SimTablet& t) { t.vendor = 0x1234; }, false},
        {"other product", [](SimTablet& t) { t.product = 0x0031; }, false},
        {"generic desktop page", [](SimTablet& t) { t.descriptor = TabletDescriptor(0x01); }, false},
        {"other manufacturer", [](SimTablet& t) { t.manufacturer = u"kavra2"; }, false},
        {"no product string", [](SimTablet& t) { t.productName.clear(); }, false},
    };
    std::vector<std::string> wanted;
    for (const Case& c : cases) {
        PlugTablet(c.configure);
        if (c.listed) wanted.push_back(plugged.back());
    }
    ReaderReports reports;
    KSATabletDeviceManager manager(&reports);
    ASSERT_TRUE(manager.Start());
    EXPECT_EQ(manager.Paths(), wanted);
    manager.Stop();
}

TEST_F(TabletReader, ModeNoticesResendTheModeAndOtherReportsPassUnchanged)
{
    auto tablet = PlugTablet();
    ReaderReports reports;
    KSATabletDeviceManager manager(&reports);
    ASSERT_TRUE(manager.Start());
    ASSERT_TRUE(WaitUntil([&] { return tablet->FeatureCount() == 1; }));
    EXPECT_EQ(tablet->Features()[0], kModeReport);

    tablet->Send({2, 9, 9, 9, 9, 9, 9, 9});
    const std::vector<uint8_t> pen = PenReport(1, 100, 200);
    tablet->Send(pen);
    ASSERT_TRUE(WaitUntil([&] { return !reports.Reports().empty(); }));
    // Reports are read in order, so the notice was handled before the pen report came through.
    EXPECT_EQ(reports.Reports(), std::vector<std::vector<uint8_t>>{pen});
    EXPECT_EQ(tablet->Features(), (std::vector<std::vector<uint8_t>>{kModeReport, kModeReport}));
    manager.Stop();
}

TEST_F(TabletReader, AFailedReadEndsTheReaderAndTheTabletIsFoundAgain)
{
    auto tablet = PlugTablet();
    ReaderReports reports;
    KSATabletDeviceManager manager(&reports);
    ASSERT_TRUE(manager.Start());
    ASSERT_TRUE(WaitUntil([&] { return tablet->FeatureCount() == 1; }));
    tablet->FailNextRead();
    // The new reader sends the mode report again; the tablet is listed once.
    ASSERT_TRUE(WaitUntil([&] { return tablet->FeatureCount() == 2; }));
    EXPECT_EQ(manager.Paths(), std::vector<std::string>{plugged.back()});
    tablet->Send(PenReport(0, 1, 2));
    ASSERT_TRUE(WaitUntil([&] { return reports.Reports().size() == 1; }));
    manager.Stop();
}

TEST_F(TabletReader, ArrivalsAddOnceAndRemovalsRelease)
{
    ReaderReports reports;
    KSATabletDeviceManager manager(&reports);
    ASSERT_TRUE(manager.Start());
    EXPECT_TRUE(manager.Paths().empty());

    auto tablet = PlugTablet();
    const std::string path = plugged.back();
    EXPECT_EQ(manager.Paths(), std::vector<std::string>{path});
    // A second notice for a listed path adds nothing.
    manager.AddTablet(path, true);
    EXPECT_EQ(manager.Paths(), std::vector<std::string>{path});
    ASSERT_TRUE(WaitUntil([&] { return tablet->FeatureCount() == 1; }));

    Unplug(path);
    EXPECT_TRUE(manager.Paths().empty());

    // Plugged in again (a new path on this bus), it is added and read once.
    auto again = PlugTablet();
    EXPECT_EQ(manager.Paths().size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return again->FeatureCount() == 1; }));
    again->Send(PenReport(0, 5, 5));
    ASSERT_TRUE(WaitUntil([&] { return reports.Reports().size() == 1; }));
    manager.Stop();
    EXPECT_EQ(again->FeatureCount(), 1u);
}

// The (product id, device id) pairs of the devices on the shared hub of locally attached devices.
std::vector<std::pair<uint32_t, uint32_t>> SharedHubDevices(KHDHubManager* hubs)
{
    std::vector<std::pair<uint32_t, uint32_t>> found;
    KDKPtr<KOSList> list;
    KDKPtr<KOSEnumeration> walk;
    KOSInterface* item = nullptr;
    if (!hubs->GetHubs(&list, 0) || !list->GetEnumeration(&walk)) return found;
    while (walk->HasMoreElements() && walk->GetNextElement(&item)) {
        auto* hub = static_cast<KHDHub*>(item);
        if (hub->GetProductID() != KSA_TABLET_HUB_ID || hub->GetDeviceID() != KSA_TABLET_HUB_ID) continue;
        KDKPtr<KOSList> devices;
        KDKPtr<KOSEnumeration> each;
        KOSInterface* device = nullptr;
        if (!hub->GetDevices(&devices, 0) || !devices->GetEnumeration(&each)) continue;
        while (each->HasMoreElements() && each->GetNextElement(&device)) {
            auto* d = static_cast<KHDDevice*>(device);
            found.emplace_back(d->GetProductID(), d->GetDeviceID());
        }
    }
    return found;
}

TEST_F(TabletReader, AReadTabletIsACaptureDeviceOnTheSharedHubUntilItGoes)
{
    KDKPtr<KHDHubManager> hubs = RootService<KHDHubManager>(tabletCore.root, IID_KHDHubManager);
    ASSERT_TRUE(hubs.IsValid()) << "the hub module runs in the test core";
    ASSERT_TRUE(SharedHubDevices(hubs.Get()).empty());
    ReaderReports reports;
    KSATabletDeviceManager manager(&reports);
    ASSERT_TRUE(manager.Start());
    auto tablet = PlugTablet();
    const std::string path = plugged.back();
    const std::vector<std::pair<uint32_t, uint32_t>> one = {{0x30001, 0xFFFFFFFF}};
    ASSERT_TRUE(WaitUntil([&] { return SharedHubDevices(hubs.Get()) == one; }));

    // Unplugged: the reader ends and the device leaves the hub.
    Unplug(path);
    EXPECT_TRUE(WaitUntil([&] { return SharedHubDevices(hubs.Get()).empty(); }));
    manager.Stop();
}

} // namespace
