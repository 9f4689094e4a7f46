// Devices as a tree: input clipped to the shape, routed to regions and up to combined devices
// through the placement transforms, parent links refused by class, and the connection count.
#include "DeviceTest.h"

#include <atomic>
#include <thread>

namespace {

class DeviceTreeTest : public DeviceTest {
protected:
    // A class of a test product: one mounting style with one surface of w x h and no form, so
    // its devices map input one to one.
    KDKPtr<KCSDeviceClass> TestClass(uint32_t productId, float w, float h)
    {
        KDKPtr<KOSArray> shapes, styles;
        KDKObjectFactory->CreateArray(&shapes);
        KDKObjectFactory->CreateArray(&styles);
        shapes->Add(Rect(0, 0, w, h).Get());
        KDKPtr<KCSMountingStyle> style;
        EXPECT_TRUE(factory->CreateMountingStyle(u"Flat", 0, nullptr, shapes.Get(), 0, 0, 0, 0, 0, &style, 1));
        styles->Add(style.Get());
        KDKPtr<KCSDeviceClass> cls;
        EXPECT_TRUE(factory->CreateDeviceClass(productId, u"Board", u"", nullptr, nullptr, 0, nullptr, nullptr,
                                               styles.Get(), nullptr, 0, &cls, 1));
        return cls;
    }
    KDKPtr<KCSDevice> Real(KCSDeviceClass* cls, uint32_t id)
    {
        KDKPtr<KCSDevice> device;
        EXPECT_TRUE(factory->CreateSimpleDevice(u"", u"", cls, id, 0, KCS_STYLE_OFFERED | KCS_STYLE_DIRECT, &device));
        return device;
    }
};

struct Point {
    uint32_t code;
    float x, y;
    bool operator==(const Point&) const = default;
};

std::vector<Point> Points(const std::vector<EventLog::Entry>& entries, KCSDevice* device)
{
    std::vector<Point> points;
    for (const auto& e : entries)
        if (e.groupAndCode >= KCS_INPUT_DOWN && e.groupAndCode <= KCS_INPUT_MOVE) {
            const auto& r = e.As<KCS_INPUT_EVENT_DATA>();
            EXPECT_EQ(r.device, device) << "each device's listeners see it as the device";
            points.push_back({e.groupAndCode, r.x, r.y});
        }
    return points;
}

void PrintTo(const Point& p, std::ostream* os) { *os << std::hex << p.code << std::dec << "@" << p.x << "," << p.y; }

TEST_F(DeviceTreeTest, APenLeavingTheShapeEndsAtTheLastInsidePointAndReEntersWithADown)
{
    KDKPtr<KCSDevice> board = Virtual(1, 100, 100);
    EventLog log(SourceOf(board.Get()).Get());
    EXPECT_TRUE(CastInput(board.Get(), KCS_INPUT_DOWN, 10, 10));
    EXPECT_TRUE(CastInput(board.Get(), KCS_INPUT_MOVE, 50, 50));
    EXPECT_TRUE(CastInput(board.Get(), KCS_INPUT_MOVE, 150, 50)) << "leaving: delivered as an up";
    EXPECT_FALSE(CastInput(board.Get(), KCS_INPUT_MOVE, 160, 60)) << "outside with no stroke: dropped";
    EXPECT_TRUE(CastInput(board.Get(), KCS_INPUT_MOVE, 60, 60));
    EXPECT_TRUE(CastInput(board.Get(), KCS_INPUT_UP, 60, 60));
    EXPECT_FALSE(CastInput(board.Get(), KCS_INPUT_MOVE, 170, 70));
    EXPECT_EQ(Points(log.Drain(), board.Get()),
              (std::vector<Point>{{KCS_INPUT_DOWN, 10, 10},
                                  {KCS_INPUT_MOVE, 50, 50},
                                  {KCS_INPUT_UP, 50, 50},
                                  {KCS_INPUT_DOWN, 60, 60},
                                  {KCS_INPUT_UP, 60, 60}}));
}

// A virtual child of a device at (30, 40): what its relationship makes of the parent's input.
TEST_F(DeviceTreeTest, ARegionTakesItsParentsInputThroughTheInversePlacement)
{
    struct Case {
        const char* what;
        bool realParent;
        uint32_t relationship;
        bool childGets;
        bool parentGets;
    } const cases[] = {
        {"region with input under a real device", true, 0x5, true, true},
        {"region without input", true, 0x1, false, true},
        {"exclusive region under a combined device", false, 0xD, true, false},
        {"shared region under a combined device", false, 0x5, true, true},
    };
    KDKPtr<KCSDeviceClass> cls = TestClass(0x7001, 100, 100);
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KDKPtr<KCSDevice> parent = c.realParent ? Real(cls.Get(), id++) : Virtual(id++, 100, 100);
        KDKPtr<KCSDevice> child = Virtual(id++, 20, 20);
        ASSERT_TRUE(child->SetParent(parent.Get(), static_cast<int32_t>(c.relationship), Translation(30, 40).Get()));
        EventLog parentLog(SourceOf(parent.Get()).Get());
        EventLog childLog(SourceOf(child.Get()).Get());
        CastInput(parent.Get(), KCS_INPUT_DOWN, 35, 45);
        CastInput(parent.Get(), KCS_INPUT_UP, 35, 45);
        const auto childPoints = Points(childLog.Drain(), child.Get());
        const auto parentPoints = Points(parentLog.Drain(), parent.Get());
        EXPECT_EQ(childPoints, c.childGets ? (std::vector<Point>{{KCS_INPUT_DOWN, 5, 5}, {KCS_INPUT_UP, 5, 5}})
                                           : std::vector<Point>{});
        EXPECT_EQ(parentPoints.size(), c.parentGets ? 2u : 0u);
        child->SetParent(nullptr, 0, nullptr);
    }
}

TEST_F(DeviceTreeTest, InputOfAChildReachesItsCombinedDeviceInTheCombinedCoordinates)
{
    KDKPtr<KCSDeviceClass> cls = TestClass(0x7002, 100, 100);
    KDKPtr<KCSDevice> combined = Virtual(20, 300, 100);
    KDKPtr<KCSDevice> right = Real(cls.Get(), 21);
    ASSERT_TRUE(right->SetParent(combined.Get(), KCS_REL_INPUT | KCS_REL_COMMANDS, Translation(100, 0).Get()));
    EventLog log(SourceOf(combined.Get()).Get());
    CastInput(right.Get(), KCS_INPUT_DOWN, 10, 20);
    EXPECT_EQ(Points(log.Drain(), combined.Get()), (std::vector<Point>{{KCS_INPUT_DOWN, 110, 20}}));

    // Connected follows the child that is not a region.
    EXPECT_FALSE(combined->IsConnected());
    ASSERT_TRUE(right->Connect(nullptr));
    EXPECT_TRUE(combined->IsConnected());
    EXPECT_TRUE(right->Disconnect());
    EXPECT_FALSE(combined->IsConnected());
}

TEST_F(DeviceTreeTest, ARealDeviceUnderARealDeviceIsRefusedAndLeftWithoutParent)
{
    KDKPtr<KCSDeviceClass> cls = TestClass(0x7003, 100, 100);
    KDKPtr<KCSDevice> a = Real(cls.Get(), 30);
    KDKPtr<KCSDevice> b = Real(cls.Get(), 31);
    KDKPtr<KCSDevice> combined = Virtual(32, 200, 100);
    ASSERT_TRUE(b->SetParent(combined.Get(), KCS_REL_INPUT, nullptr));
    EXPECT_FALSE(b->SetParent(a.Get(), 0x5, nullptr));
    EXPECT_FALSE(b->HasParent()) << "the old link is gone too";
    EXPECT_EQ(combined->GetChildCount(), 0u);
    EXPECT_EQ(a->GetChildCount(), 0u);
    // A virtual device goes under a real one only as a region.
    KDKPtr<KCSDevice> area = Virtual(33, 10, 10);
    EXPECT_FALSE(area->SetParent(a.Get(), KCS_REL_INPUT, nullptr));
    EXPECT_TRUE(area->SetParent(a.Get(), KCS_REL_REGION, nullptr));
    EXPECT_FALSE(area->SetRelationship(KCS_REL_INPUT));
    EXPECT_EQ(area->GetRelationship(), KCS_REL_REGION);
}

TEST_F(DeviceTreeTest, OnlyTheLastDisconnectOfNestedConnectsEndsTheConnection)
{
    KDKPtr<KCSDeviceClass> cls = TestClass(0x7004, 100, 100);
    KDKPtr<KCSDevice> device = Real(cls.Get(), 40);
    EventLog log(SourceOf(device.Get()).Get());
    EXPECT_TRUE(device->Connect(nullptr));
    EXPECT_EQ(log.Codes(log.Drain()), (std::vector<uint32_t>{KCS_NOTICE_STYLE, KCS_NOTICE_CONNECTION}));
    EXPECT_TRUE(device->Connect(nullptr));
    EXPECT_TRUE(log.Drain().empty()) << "a second Connect casts nothing";
    EXPECT_FALSE(device->Disconnect());
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(device->Disconnect());
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(log.Codes(log.Drain()), (std::vector<uint32_t>{KCS_NOTICE_STYLE, KCS_NOTICE_CONNECTION}));

    // A combined device with children is connected only through them.
    KDKPtr<KCSDevice> combined = Virtual(41, 100, 100);
    ASSERT_TRUE(device->SetParent(combined.Get(), KCS_REL_INPUT, nullptr));
    EXPECT_FALSE(combined->Connect(nullptr));
}

TEST_F(DeviceTreeTest, StyleChangesRefuseTheDirectBitAndAnnounceEachBit)
{
    KDKPtr<KCSDevice> device = Virtual(50, 10, 10);
    EventLog log(SourceOf(device.Get()).Get());
    EXPECT_FALSE(device->ModifyStyle(0, KCS_STYLE_DIRECT));
    EXPECT_FALSE(device->ModifyStyle(0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_TRUE(device->ModifyStyle(KCS_STYLE_OFFERED, KCS_STYLE_ANYWHERE | KCS_STYLE_CHANGEABLE | KCS_STYLE_CONNECTED));
    EXPECT_EQ(device->GetStyle(), KCS_STYLE_ANYWHERE | KCS_STYLE_CHANGEABLE) << "0x4 is never changed here";
    EXPECT_EQ(log.Codes(log.Drain()), std::vector<uint32_t>(3, KCS_NOTICE_STYLE));
    // Anywhere: input outside the shape is taken.
    EXPECT_TRUE(CastInput(device.Get(), KCS_INPUT_DOWN, 500, 500));
}

TEST_F(DeviceTreeTest, TheManagerAnnouncesDevicesAndReCastsTheirNotices)
{
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(manager->GetEventSource(&source));
    EventLog log(source.Get());
    KDKPtr<KCSDevice> device = Virtual(60, 10, 10);
    device->SetName(u"Left board");
    auto entries = log.WaitForCount(2);
    ASSERT_EQ(log.Codes(entries), (std::vector<uint32_t>{KCS_DEVICE_ADDED, KCS_NOTICE_NAME}));
    EXPECT_EQ(entries[1].As<KCS_DEVICE_NOTICE_DATA>().device, device.Get());
    EXPECT_EQ(entries[1].As<KCS_DEVICE_NOTICE_DATA>().context, source.Get());

    KDKPtr<KOSList> listed;
    ASSERT_TRUE(manager->GetDevices(KCS_STYLE_OFFERED, 0, &listed, 1));
    EXPECT_EQ(listed->GetCount(), 1u);
    listed.Release();
    KCSDevice* raw = device.Get();
    device.Release(); // the last user: the device leaves the manager
    entries = log.WaitForCount(3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].groupAndCode, KCS_DEVICE_REMOVED);
    EXPECT_EQ(entries[2].As<KCS_DEVICE_NOTICE_DATA>().device, raw);
    ASSERT_TRUE(manager->GetDevices(0, 0, &listed, 1));
    EXPECT_EQ(listed->GetCount(), 0u);
}

// Another thread listing the devices holds each of them for a moment: a device made meanwhile
// must still leave the manager only when its own users let it go.
TEST_F(DeviceTreeTest, DevicesMadeWhileAnotherThreadListsThemStayListedWhileHeld)
{
    std::atomic<bool> stop{false};
    std::thread lister([&] {
        while (!stop.load()) {
            KDKPtr<KOSList> listed;
            manager->GetDevices(0, 0, &listed, 1);
        }
    });
    std::vector<KDKPtr<KCSDevice>> held;
    for (uint32_t id = 100; id < 400; ++id) held.push_back(Virtual(id, 10, 10));
    stop = true;
    lister.join();
    KDKPtr<KOSList> listed;
    ASSERT_TRUE(manager->GetDevices(0, 0, &listed, 1));
    EXPECT_EQ(listed->GetCount(), held.size()) << "a device left the manager while it was held";
    listed.Release();
    held.clear();
    ASSERT_TRUE(manager->GetDevices(0, 0, &listed, 1));
    EXPECT_EQ(listed->GetCount(), 0u) << "every device left once let go";
}

} // namespace
