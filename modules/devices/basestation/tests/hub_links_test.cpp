// The hub links: a hub thread over a scripted hub protocol turns joins into named links in eight
// slots, delivers data into their streams, casts the hub's device events and gives everything
// back when the hub's link fails; the stream of a hub link reads from its ring and writes data
// blocks.
#include <algorithm>

#include "HubLinkTest.h"

namespace {

using Kinds = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kPen = 0x01020001;

class HubLinksTest : public HubModuleTest {
protected:
    void TearDown() override
    {
        if (running) Stop();
        hub.Release();
        protocol.Release();
        link.Release();
        {
            std::lock_guard lock(source.mutex);
            source.links.clear();
        }
        for (auto& thread : source.threads) thread->Stop();
        source.threads.clear();
        HubModuleTest::TearDown();
    }
    // Sets the scripted hub up and starts its thread; the hub object of its package.
    bool StartHub()
    {
        link.Attach(new PlainHubLink);
        protocol.Attach(new ScriptedHubProtocol);
        running = KBSStartHubDevice(&source, &source, link.Get(), protocol.Get(), factory.Get(),
                                    KHDModule().eventType);
        if (running) factory->CreateHub(protocol->hubProduct, protocol->hubDevice, nullptr, &hub);
        return running;
    }
    // Ends the hub thread through its link's failure and waits until it gave everything back.
    void Stop()
    {
        protocol->Queue(ScriptedHubProtocol::Block(KBS_HUB_LINK_FAILED, {0}));
        ASSERT_TRUE(WaitFor([&] { return source.givenBack.load(); }));
        running = false;
    }
    void Join(uint32_t handle, uint32_t deviceId)
    {
        protocol->Queue(ScriptedHubProtocol::Block(KBS_HUB_DEVICE_JOINED, {handle, KBS_CONNECTION_SECOND_PEN, kPen, deviceId}));
    }
    void Leave(uint32_t handle) { protocol->Queue(ScriptedHubProtocol::Block(KBS_HUB_DEVICE_GONE, {handle})); }
    bool Settled() { return WaitFor([&] { return protocol->Drained(); }); }
    static bool WaitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::vector<KOSInterface*> SharedHubDevices()
    {
        KDKPtr<KHDHub> shared = Hub(0xFFFFFFFF, 0xFFFFFFFF);
        KDKPtr<KOSList> devices;
        shared->GetDevices(&devices, 1);
        return Items(devices.Get());
    }

    RecordingHubSource source;
    KDKPtr<PlainHubLink> link;
    KDKPtr<ScriptedHubProtocol> protocol;
    KDKPtr<KHDHub> hub;
    bool running = false;
};

// The device events (group 2) of a log's entries; hub connection changes may come in between.
std::vector<HubEventLog::Entry> DeviceEvents(const std::vector<HubEventLog::Entry>& entries)
{
    std::vector<HubEventLog::Entry> out;
    for (const auto& e : entries)
        if (e.group == KHD_GROUP_DEVICE) out.push_back(e);
    return out;
}

std::u16string SlotName(int slot) { return u"Hub(0x01010002-0x00123456):" + std::u16string(1, char16_t(u'0' + slot)); }

TEST_F(HubLinksTest, NineJoinsFillEightSlotsAndAFreedSlotIsTakenAgain)
{
    ASSERT_TRUE(StartHub());
    EXPECT_TRUE(link->inUse.load());
    for (uint32_t i = 0; i < 9; ++i) Join(0x100 + i, i);
    ASSERT_TRUE(Settled());
    std::vector<std::u16string> expected;
    for (int slot = 0; slot < 8; ++slot) expected.push_back(SlotName(slot));
    EXPECT_EQ(source.Names(), expected) << "the ninth device gets no link";
    KDKPtr<KBSHubConnectionImpl> third = source.Link(3);
    EXPECT_EQ(third->GetNetID(), -1);
    EXPECT_EQ(third->GetType(), KBS_CONNECTION_SECOND_PEN);
    KDKPtr<KHDHub> behind;
    ASSERT_TRUE(third->GetHubDevice(&behind));
    EXPECT_EQ(behind.Get(), hub.Get());

    Leave(0x103);
    Join(0x200, 99);
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(third->Open()) << "a link whose device left can no longer be opened";
    const auto names = source.Names();
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names.back(), SlotName(3));
}

TEST_F(HubLinksTest, DataReachesTheOpenStreamOfItsDeviceOnly)
{
    ASSERT_TRUE(StartHub());
    Join(0x10, 1);
    Join(0x11, 2);
    ASSERT_TRUE(Settled());
    KDKPtr<KBSHubConnectionImpl> first = source.Link(0);
    // Data for a closed link is dropped.
    protocol->Queue(ScriptedHubProtocol::Block(KBS_HUB_DEVICE_DATA, {0x10, 3, 0x00AABBCC}, 22));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(first->Open());
    EXPECT_FALSE(first->Open());
    EXPECT_EQ(first->GetLastError(), static_cast<int32_t>(KOS_IO_ERROR_ALREADY_OPEN));
    protocol->Queue(ScriptedHubProtocol::Block(KBS_HUB_DEVICE_DATA, {0x11, 3, 0x00DDEEFF}, 22));
    protocol->Queue(ScriptedHubProtocol::Block(KBS_HUB_DEVICE_DATA, {0x10, 3, 0x00030201}, 22));
    ASSERT_TRUE(Settled());
    KDKPtr<KOSIO> io;
    ASSERT_TRUE(first->GetIO(&io));
    uint8_t bytes[8] = {};
    uint32_t got = 0;
    ASSERT_TRUE(io->Read(bytes, 1, sizeof bytes, &got));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + got), (std::vector<uint8_t>{1, 2, 3}));

    // A write is one data block to the device's address.
    const uint8_t out[2] = {0x02, 0x05};
    ASSERT_TRUE(io->Write(out, 1, 2, &got));
    EXPECT_EQ(got, 2u);
    const auto commands = protocol->Commands();
    ASSERT_EQ(commands.size(), 1u);
    uint32_t header[4];
    std::memcpy(header, commands[0].data(), sizeof header);
    EXPECT_EQ(header[0], KBS_HUB_DEVICE_DATA);
    EXPECT_EQ(header[1], 21u);
    EXPECT_EQ(header[2], 0x10u);
    EXPECT_EQ(header[3], 2u);
    EXPECT_EQ(commands[0][16], 0x02);
    EXPECT_EQ(commands[0][17], 0x05);
    protocol->acceptCommands = false;
    EXPECT_FALSE(io->Write(out, 1, 2, &got));
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_SYSTEM) << "a refused write is error 1";
}

TEST_F(HubLinksTest, UpgradeEventsAreCastOncePerAnnouncement)
{
    ASSERT_TRUE(StartHub());
    HubEventLog log(SourceOf(hub.Get()).Get());
    const auto block = [](uint32_t code, uint32_t handle, uint32_t percent = 0) {
        return ScriptedHubProtocol::Block(code, {handle, KBS_CONNECTION_SECOND_PEN, kPen, 5, percent});
    };
    protocol->Queue(block(KBS_HUB_UPGRADE_ENDED, 0x20)); // never announced: nothing
    protocol->Queue(block(KBS_HUB_UPGRADE_BEGUN, 0x20));
    protocol->Queue(block(KBS_HUB_UPGRADE_BEGUN, 0x20));
    protocol->Queue(block(KBS_HUB_UPGRADE_PROGRESS, 0x20, 40));
    protocol->Queue(block(KBS_HUB_UPGRADE_BEGUN, 0x21));
    protocol->Queue(ScriptedHubProtocol::Block(KBS_HUB_BIND_REQUEST, {0xFFFFFFFF, KBS_CONNECTION_SECOND_PEN, kPen, 6}));
    Leave(0x21); // announced, without a link: its upgrade ends all the same
    ASSERT_TRUE(Settled());
    const auto entries = DeviceEvents(log.Drain());
    EXPECT_EQ(HubEventLog::Kinds(entries), (Kinds{{2, 5}, {2, 7}, {2, 5}, {2, 0}, {2, 6}}));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].As<KHD_HUB_UPGRADE_EVENT_DATA>().percent, 40u);
    EXPECT_EQ(entries[3].As<KHD_HUB_REQUEST_EVENT_DATA>().deviceId, 6u);
    EXPECT_EQ(entries[4].As<KHD_HUB_UPGRADE_EVENT_DATA>().linkId, 0x21u);
    EXPECT_EQ(entries[4].As<KHD_HUB_UPGRADE_EVENT_DATA>().percent, 100u);

    Stop(); // 0x20 is still announced: its upgrade ends with the hub
    EXPECT_EQ(HubEventLog::Kinds(log.Drain()), (Kinds{{2, 6}, {1, 1}}));
}

TEST_F(HubLinksTest, ABindIsAcceptedThroughTheHubWhileItsThreadRuns)
{
    ASSERT_TRUE(StartHub());
    ASSERT_TRUE(WaitFor([&] { return hub->IsConnected(); }));
    EXPECT_TRUE(hub->ConnectDevice(kPen, 0x777));
    const auto commands = protocol->Commands();
    ASSERT_EQ(commands.size(), 1u);
    uint32_t block[6];
    std::memcpy(block, commands[0].data(), sizeof block);
    EXPECT_EQ(std::vector<uint32_t>(block, block + 6),
              (std::vector<uint32_t>{KBS_HUB_ACCEPT_BIND, 24, 0xFFFFFFFF, 0xFFFFFFFF, kPen, 0x777}));
    Stop();
    EXPECT_FALSE(hub->IsConnected());
    EXPECT_FALSE(hub->ConnectDevice(kPen, 0x777)) << "no callback once the hub's thread ended";
}

TEST_F(HubLinksTest, TheHubsLinkFailingRemovesLinksViewEntryAndGivesTheLinkBack)
{
    ASSERT_TRUE(StartHub());
    const auto inView = [&] {
        for (KOSInterface* item : SharedHubDevices())
            if (static_cast<KHDDevice*>(item)->GetProductID() == 0x01010002) return true;
        return false;
    };
    EXPECT_TRUE(inView()) << "the hub radio shows under the shared hub";
    Join(0x30, 1);
    Join(0x31, 2);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(source.Names().size(), 2u);
    Stop();
    EXPECT_TRUE(source.Names().empty());
    EXPECT_EQ(source.removed.load(), 2);
    EXPECT_FALSE(link->inUse.load());
    EXPECT_GE(protocol->closes.load(), 1);
    EXPECT_FALSE(inView());
}

TEST_F(HubLinksTest, AHubWithoutAPackageGivesItsLinkBackAtOnce)
{
    link.Attach(new PlainHubLink);
    protocol.Attach(new ScriptedHubProtocol);
    protocol->hubProduct = 0x0BADF00D;
    EXPECT_FALSE(KBSStartHubDevice(&source, &source, link.Get(), protocol.Get(), factory.Get(), KHDModule().eventType));
    EXPECT_FALSE(link->inUse.load()) << "not left claimed for ever";
    EXPECT_EQ(protocol->closes.load(), 1);
    protocol->hubProduct = 0x01010002;
    protocol->setupResult = false;
    EXPECT_FALSE(KBSStartHubDevice(&source, &source, link.Get(), protocol.Get(), factory.Get(), KHDModule().eventType));
    EXPECT_FALSE(link->inUse.load());
}

TEST_F(HubLinksTest, TheHubRadiosOwnUpgradeShowsUnderTheSharedHubDuringSetup)
{
    KDKPtr<KHDHub> shared = Hub(0xFFFFFFFF, 0xFFFFFFFF);
    HubEventLog log(SourceOf(shared.Get()).Get());
    link.Attach(new PlainHubLink);
    protocol.Attach(new ScriptedHubProtocol);
    const auto block = [](uint32_t code, uint32_t handle) {
        return ScriptedHubProtocol::Block(code, {handle, KBS_CONNECTION_HID, 0x01010002, 9, 0});
    };
    protocol->setupEvents = {block(KBS_HUB_UPGRADE_BEGUN, 1), block(KBS_HUB_UPGRADE_ENDED, 1),
                             block(KBS_HUB_UPGRADE_BEGUN, 2)};
    protocol->setupResult = false;
    EXPECT_FALSE(KBSStartHubDevice(&source, &source, link.Get(), protocol.Get(), factory.Get(), KHDModule().eventType));
    EXPECT_EQ(HubEventLog::Kinds(DeviceEvents(log.Drain())), (Kinds{{2, 5}, {2, 6}, {2, 5}, {2, 6}}))
        << "the upgrade still announced when set-up ends is ended";
    EXPECT_EQ(source.sleeps.load(), 2) << "the view is made again after the last announcement ended";
}

class HubStreamTest : public HubModuleTest {
protected:
    void SetUp() override
    {
        HubModuleTest::SetUp();
        protocol.Attach(new ScriptedHubProtocol);
        io.Attach(new KBSHubIOImpl(protocol.Get(), 7));
        ASSERT_TRUE(io->Open(u"Hub(0x1-0x2):0", KOS_IO_READ | KOS_IO_WRITE));
        io->SetTimeout(20);
    }
    std::vector<uint8_t> ReadAll(uint32_t capacity)
    {
        std::vector<uint8_t> bytes(capacity);
        uint32_t got = 0;
        if (!io->Read(bytes.data(), 1, capacity, &got)) return {};
        bytes.resize(got);
        return bytes;
    }
    KDKPtr<ScriptedHubProtocol> protocol;
    KDKPtr<KBSHubIOImpl> io;
};

TEST_F(HubStreamTest, TheRingWrapsHoldsExactlyItsSizeAndDropsWhatDoesNotFit)
{
    std::vector<uint8_t> data(8000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    io->Deliver(data.data(), 8000);
    EXPECT_EQ(ReadAll(8000), data);
    // 300 bytes across the end of the ring.
    std::vector<uint8_t> wrapped(data.begin(), data.begin() + 300);
    io->Deliver(wrapped.data(), 300);
    EXPECT_EQ(ReadAll(1000), wrapped);

    std::vector<uint8_t> full(KBSHubIOImpl::kRingSize, 0x5A);
    io->Deliver(full.data(), static_cast<uint32_t>(full.size()));
    const uint8_t extra = 1;
    io->Deliver(&extra, 1); // a full ring is not taken for an empty one
    EXPECT_EQ(ReadAll(KBSHubIOImpl::kRingSize + 1), full);
    uint32_t got = 7;
    uint8_t byte = 0;
    EXPECT_FALSE(io->Read(&byte, 1, 1, &got));
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_TIMEOUT);
    EXPECT_EQ(got, 0u);
}

TEST_F(HubStreamTest, ReadsOfWholeItemsTimeOutsAndClosing)
{
    const uint8_t three[3] = {1, 2, 3};
    io->Deliver(three, 3);
    uint32_t word = 0, got = 9;
    EXPECT_TRUE(io->Read(&word, 4, 1, &got));
    EXPECT_EQ(got, 0u) << "fewer bytes than an item: nothing read";
    uint8_t bytes[3] = {};
    EXPECT_TRUE(io->Read(bytes, 1, 3, &got));
    EXPECT_EQ(got, 3u);

    uint32_t timeout = 0;
    io->SetTimeout(0xFFFFFFFF);
    io->GetTimeout(&timeout);
    EXPECT_EQ(timeout, 0xFFFFFFFFu);
    // A read without limit ends when the stream closes.
    std::thread reader([&] { EXPECT_FALSE(io->Read(bytes, 1, 1, &got)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(io->Close());
    reader.join();
    EXPECT_FALSE(io->Close());
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_NOT_OPEN);
    EXPECT_FALSE(io->Read(bytes, 1, 1, &got));
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_NOT_OPEN);
    EXPECT_FALSE(io->Write(bytes, 1, 1, &got));
    EXPECT_FALSE(io->Flush());
    EXPECT_EQ(io->GetLastError(), KOS_IO_ERROR_NOT_ALLOWED);
}

} // namespace
