// The road of the second pen behind a radio hub on the simulated HID bus, through the real core
// and modules of a system process: the hub is set up and shown, a pen's bind request is accepted
// through the hub object, the pen becomes a connected device that draws to a listener, and
// unplugging the hub takes away the pen's link and device and the hub's entries.
#include <gtest/gtest.h>

#include "HubRoad.h"

namespace {

class HubRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_road = new HubRoad;
        ASSERT_TRUE(s_road->Start());
    }
    static void TearDownTestSuite()
    {
        s_road->Stop();
        delete s_road;
    }
    static inline HubRoad* s_road = nullptr;
};

TEST_F(HubRoadTest, ABoundPenDrawsAndUnpluggingTheHubTakesEverythingAway)
{
    HubRoad& road = *s_road;
    KDKPtr<KHDHub> radioHub = road.RadioHub();
    ASSERT_TRUE(radioHub.IsValid()) << "the hub radio was set up and its hub connected";
    KDKPtr<KOSString> name;
    ASSERT_TRUE(radioHub->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Radio Hub") << "named from its package";
    KDKPtr<KHDHub> shared = road.Find(0xFFFFFFFF);
    ASSERT_TRUE(shared.IsValid());
    EXPECT_TRUE(HubRoad::HasDevice(shared.Get(), HubRoad::kHubProduct)) << "the hub radio shows in the hub view";

    ASSERT_TRUE(road.BindPen(radioHub.Get())) << "the bind accepted through the hub";
    KDKPtr<KCSDevice> device = road.PenDevice();
    ASSERT_TRUE(device.IsValid()) << "the pen joined through its hub link and became a device";
    EXPECT_EQ(device->GetDeviceID(), HubRoad::kPenDevice);
    ASSERT_TRUE(WaitUntil([&] { return HubRoad::HasDevice(radioHub.Get(), HubRoad::kPenProduct); }))
        << "the pen shows under its hub";

    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(device->GetEventSource(&source));
    HubRoadLog log(road.events.Get(), source.Get());
    road.PenState(1, 100, 200);
    road.PenState(1, 150, 250);
    road.PenState(0, 160, 260);
    ASSERT_TRUE(WaitUntil([&] { return log.Count(KCS_INPUT_UP) >= 1; }));
    const auto downs = log.Entries(KCS_INPUT_DOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_FLOAT_EQ(downs[0].x, 1.0f);
    EXPECT_FLOAT_EQ(downs[0].y, 2.0f);
    const auto moves = log.Entries(KCS_INPUT_MOVE);
    ASSERT_GE(moves.size(), 1u);
    EXPECT_FLOAT_EQ(moves.back().x, 1.6f);
    EXPECT_FLOAT_EQ(log.Entries(KCS_INPUT_UP)[0].x, 1.6f);

    KDKPtr<KOSEventSource> hubsSource;
    ASSERT_TRUE(road.hubs->GetEventSource(&hubsSource));
    HubRoadLog hubsLog(road.events.Get(), hubsSource.Get());
    const uint32_t removed = KOSMakeEventCode(0, KHD_GROUP_MANAGER, KHD_HUB_REMOVED) & 0xFFFF;
    radioHub.Release(); // only the hub's own holders keep it now
    road.hub->Unplug();
    EXPECT_TRUE(WaitUntil([&] { return log.Count(KCS_NOTICE_CONNECTION) >= 1; })) << "the pen's device disconnected";
    EXPECT_TRUE(WaitUntil([&] { return hubsLog.Count(removed) >= 1; })) << "the radio hub left the hub view";
    EXPECT_FALSE(road.Find(HubRoad::kHubProduct).IsValid());
    EXPECT_TRUE(WaitUntil([&] { return !HubRoad::HasDevice(shared.Get(), HubRoad::kHubProduct); }))
        << "the hub radio's entry left the shared hub";
    KDKPtr<KOSList> connected;
    KOSInterface* head = nullptr;
    ASSERT_TRUE(road.devices->GetDevices(KCS_STYLE_CONNECTED, 0, &connected, 1));
    EXPECT_FALSE(connected->GetHead(&head)) << "no device is connected any more";
}

} // namespace
