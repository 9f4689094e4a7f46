// Hubs and hub devices: find-or-create, the meaning of their counts, the events they cast and the
// manager's repetition of hub changes.
#include <algorithm>
#include <atomic>
#include <thread>

#include "HubModuleTest.h"

namespace {

using HubObjectsTest = HubModuleTest;
using Kinds = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(HubObjectsTest, TheSharedHubIsOneObjectThatLeavesOnceWhenItsLastHolderGoes)
{
    HubEventLog managerLog(ManagerSource().Get());
    KDKPtr<KHDHub> first = Hub(0xFFFFFFFF, 0xFFFFFFFF);
    KDKPtr<KHDHub> second = Hub(0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(first->IsConnected()) << "the shared hub is connected from its creation";
    KDKPtr<KOSList> hubs;
    ASSERT_TRUE(manager->GetHubs(&hubs, 1));
    EXPECT_EQ(Items(hubs.Get()), std::vector<KOSInterface*>{first.Get()});
    hubs.Release();
    EXPECT_EQ(HubEventLog::Kinds(managerLog.Drain(2)), (Kinds{{0, 0}, {1, 1}}));

    first.Release();
    EXPECT_EQ(HubEventLog::Kinds(managerLog.Drain(2)), Kinds{}) << "one holder is left";
    second.Release();
    const auto removal = HubEventLog::Kinds(managerLog.Drain(2));
    EXPECT_EQ(std::count(removal.begin(), removal.end(), std::pair<uint32_t, uint32_t>{0, 1}), 1) << "removed once";
    ASSERT_TRUE(manager->GetHubs(&hubs, 1));
    EXPECT_TRUE(Items(hubs.Get()).empty());
}

TEST_F(HubObjectsTest, AnExistingDeviceOrHubIsHandedOutUnchanged)
{
    KDKPtr<KHDHub> hub = Hub(0x01010002, 7, u"Hub A");
    KDKPtr<KHDHub> again = Hub(0x01010002, 7, u"Hub B");
    EXPECT_EQ(hub.Get(), again.Get());
    KDKPtr<KOSString> name;
    ASSERT_TRUE(hub->GetName(&name));
    EXPECT_EQ(Text(name.Get()), u"Hub A");

    KDKPtr<KHDDevice> device = Device(hub.Get(), 0x01020001, 5, u"Pen");
    KDKPtr<KHDDevice> same = Device(hub.Get(), 0x01020001, 5, u"Other");
    EXPECT_EQ(device.Get(), same.Get());
    ASSERT_TRUE(same->GetName(&name));
    EXPECT_EQ(Text(name.Get()), u"Pen");
    KDKPtr<KHDDevice> other = Device(hub.Get(), 0x01020001, 6);
    EXPECT_NE(other.Get(), device.Get());
    EXPECT_FALSE(other->GetName(&name)) << "no name given";
    KDKPtr<KHDHub> owner;
    ASSERT_TRUE(device->GetHub(&owner));
    EXPECT_EQ(owner.Get(), hub.Get());
}

TEST_F(HubObjectsTest, ADeviceLeavesOnceAndIsStillValidInsideTheRemovalListeners)
{
    KDKPtr<KHDHub> hub = Hub(0x01010002, 8);
    std::atomic<uint32_t> seenProduct{0};
    HubEventLog log(SourceOf(hub.Get()).Get(), [&](KOSEvent* event) {
        const auto* r = static_cast<const KHD_HUB_DEVICE_EVENT_DATA*>(event->GetData());
        if (KOSEventGroupOf(r->code) == KHD_GROUP_DEVICE && KOSEventCodeOf(r->code) == KHD_DEVICE_REMOVED)
            seenProduct = static_cast<KHDDevice*>(r->deviceAccessor(r->device, 1))->GetProductID();
    });
    KDKPtr<KHDDevice> device = Device(hub.Get(), 0x01020001, 9);
    KHDDevice* raw = device.Get();
    device.Release();
    const auto entries = log.Drain();
    EXPECT_EQ(HubEventLog::Kinds(entries), (Kinds{{2, 1}, {2, 2}}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].As<KHD_HUB_DEVICE_EVENT_DATA>().device, raw);
    EXPECT_EQ(seenProduct.load(), 0x01020001u);
    KDKPtr<KOSList> devices;
    ASSERT_TRUE(hub->GetDevices(&devices, 1));
    EXPECT_TRUE(Items(devices.Get()).empty());
}

TEST_F(HubObjectsTest, TheSharedHubConnectsBeforeItsFirstDeviceAndDisconnectsAfterItsLast)
{
    KDKPtr<KHDHub> shared = Hub(0xFFFFFFFF, 0xFFFFFFFF);
    HubEventLog log(SourceOf(shared.Get()).Get());
    log.Drain(); // the hub's own connection at its creation may still be on its way
    KDKPtr<KHDDevice> device = Device(shared.Get(), 0x30001, 0xFFFFFFFF);
    device.Release();
    EXPECT_EQ(HubEventLog::Kinds(log.Drain()), (Kinds{{2, 1}, {2, 2}, {1, 1}})) << "removed, then not connected";
    EXPECT_FALSE(shared->IsConnected());

    device = Device(shared.Get(), 0x01040001, 0xFFFFFFFF);
    EXPECT_TRUE(shared->IsConnected());
    EXPECT_EQ(HubEventLog::Kinds(log.Drain()), (Kinds{{1, 1}, {2, 1}})) << "connected, then added";
}

TEST_F(HubObjectsTest, TheManagerRepeatsNameAndConnectionChangesButNotDeviceEvents)
{
    KDKPtr<KHDHub> hub = Hub(0x01010002, 9);
    HubEventLog managerLog(ManagerSource().Get());
    managerLog.Drain(2);
    hub->SetName(u"Renamed");
    hub->Connect(nullptr, nullptr);
    KDKPtr<KHDDevice> device = Device(hub.Get(), 0x01020001, 1);
    const auto entries = managerLog.Drain(2);
    EXPECT_EQ(HubEventLog::Kinds(entries), (Kinds{{1, 0}, {1, 1}}));
    for (const auto& e : entries) EXPECT_EQ(e.As<KHD_HUB_EVENT_DATA>().hub, hub.Get());
}

class RecordingCallback final : public KHDHubCallback {
public:
    bool ConnectDevice(uint32_t productId, uint32_t deviceId) override
    {
        asked.emplace_back(productId, deviceId);
        return answer;
    }
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    bool answer = true;
};

TEST_F(HubObjectsTest, ConnectDeviceGoesToTheCallbackWhileConnected)
{
    KDKPtr<KHDHub> hub = Hub(0x01010002, 10);
    EXPECT_FALSE(hub->ConnectDevice(1, 2)) << "no callback";
    RecordingCallback callback;
    KDKPtr<KOSInterface> provider(KDKPtr<KHDHubManager>(manager).Get());
    hub->Connect(&callback, provider.Get());
    EXPECT_TRUE(hub->ConnectDevice(0x01020001, 0x777));
    callback.answer = false;
    EXPECT_FALSE(hub->ConnectDevice(0x01020001, 0x778));
    EXPECT_EQ(callback.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{0x01020001, 0x777}, {0x01020001, 0x778}}));
    KDKPtr<KHDHubManager> queried;
    EXPECT_TRUE(hub->QueryHubInterface(&IID_KHDHubManager, reinterpret_cast<void**>(&queried)));
    EXPECT_EQ(queried.Get(), manager.Get());
    hub->Disconnect();
    EXPECT_FALSE(hub->ConnectDevice(0x01020001, 0x777));
    EXPECT_FALSE(hub->QueryHubInterface(&IID_KHDHubManager, reinterpret_cast<void**>(&queried)));
    EXPECT_EQ(callback.asked.size(), 2u);
}

TEST_F(HubObjectsTest, PackagesNameHubsAndDevicesAndAMissingPackageMakesNothing)
{
    KDKPtr<KHDHub> hub;
    ASSERT_TRUE(factory->CreateHubFromPackage(0x01010002, 11, &hub));
    KDKPtr<KOSString> name;
    ASSERT_TRUE(hub->GetName(&name));
    EXPECT_EQ(Text(name.Get()), u"Radio Hub");
    KDKPtr<KHDDevice> device;
    ASSERT_TRUE(factory->CreateDevice(hub.Get(), 0x01020001, 3, nullptr, &device));
    ASSERT_TRUE(device->GetName(&name));
    EXPECT_EQ(Text(name.Get()), u"Second Pen");
    KGSImage* icon = nullptr;
    device->GetIcon(&icon);
    EXPECT_NE(icon, nullptr) << "the package's icon, cloned";

    KHDDevice* untouched = reinterpret_cast<KHDDevice*>(0x1);
    EXPECT_FALSE(factory->CreateDevice(hub.Get(), 0x0BADF00D, 3, nullptr, &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<KHDDevice*>(0x1));
    KHDHub* none = nullptr;
    EXPECT_FALSE(factory->CreateHubFromPackage(0x0BADF00D, 1, &none));
    EXPECT_EQ(none, nullptr);
    KDKPtr<KOSList> devices;
    ASSERT_TRUE(hub->GetDevices(&devices, 1));
    EXPECT_EQ(Items(devices.Get()).size(), 1u);
}

// A device that falls to its last outside holder while another thread asks for it: whoever gets
// it must get one that is still on the hub, and nothing is left behind.
TEST_F(HubObjectsTest, ADeviceOnItsWayOutIsNeverHandedOut)
{
    KDKPtr<KHDHub> hub = Hub(0x01010002, 12);
    HubEventLog log(SourceOf(hub.Get()).Get());
    std::atomic<int> detachedHandedOut{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                KDKPtr<KHDDevice> device = Device(hub.Get(), 0x01020001, 42);
                KDKPtr<KOSList> devices;
                hub->GetDevices(&devices, 1);
                const auto items = Items(devices.Get());
                if (std::find(items.begin(), items.end(), device.Get()) == items.end()) ++detachedHandedOut;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(detachedHandedOut.load(), 0);
    const auto entries = log.Drain();
    const auto added = std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.kind == 1; });
    const auto removed = std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.kind == 2; });
    EXPECT_EQ(added, removed);
    EXPECT_GE(added, 1);
    KDKPtr<KOSList> devices;
    ASSERT_TRUE(hub->GetDevices(&devices, 1));
    EXPECT_TRUE(Items(devices.Get()).empty());
}

} // namespace
