// The device table and the send side: binding, polls, silence, rogue pollers, repeated frames,
// frame pending, and a device that never answers.
#include "HubTest.h"

namespace {

using Frame = SimHub::Frame;

class HubDeviceTest : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        Plug();
        ASSERT_TRUE(SetUpHub());
    }
};

TEST_F(HubDeviceTest, ABindIsAskedOfTheHostOncePerFiveSecondsThenAccepted)
{
    const size_t pen = hub->AddRadio({});
    // Within 5 s of the start the host is not asked.
    hub->SendBindRequest(pen);
    void* block = nullptr;
    EXPECT_EQ(protocol->ReadEvent(&block), 0u);
    clock.now += 5001;
    hub->SendBindRequest(pen);
    void* ask = ReadUntil(KBS_HUB_BIND_REQUEST);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(KBSBlockWord(ask, 8), 0xFFFFFFFFu);
    EXPECT_EQ(KBSBlockWord(ask, 12), KBS_CONNECTION_SECOND_PEN);
    EXPECT_EQ(KBSBlockWord(ask, 16), 0x01020001u);
    EXPECT_EQ(KBSBlockWord(ask, 20), 0x777u);
    protocol->FreeEvent(ask);
    hub->SendBindRequest(pen);
    EXPECT_EQ(protocol->ReadEvent(&block), 0u);
    EXPECT_EQ(protocol->FindDevice({0x01020001, 0x777})->State(), KBS_STATE_BIND_ASKED);

    const uint32_t accept[6] = {KBS_HUB_ACCEPT_BIND, 24, 0xFFFFFFFF, 0xFFFFFFFF, 0x01020001, 0x777};
    ASSERT_TRUE(protocol->SendCommand(accept));
    hub->SendBindRequest(pen);
    EXPECT_EQ(protocol->ReadEvent(&block), 0u);
    ASSERT_TRUE(hub->WaitForFrame([](const Frame& f) { return f.id == 0xC2; }));
    const Frame bind = hub->Received().back();
    EXPECT_EQ(bind.destination, 0xFFFE);
    EXPECT_EQ(bind.pan, 0xFFFF);
    EXPECT_EQ(bind.payload, (std::vector<uint8_t>{0x56, 0x34, 0x01, 0x12, 0x00, 0x12, 0x77, 0x07, 0, 0, 0x56, 0x34,
                                                  0x12, 0x00}));
    const auto device = protocol->FindDevice({0x01020001, 0x777});
    EXPECT_EQ(device->Address(), 0x1201);
    EXPECT_EQ(device->State(), KBS_STATE_ADDRESSED);
    // Polls keep it; 5 s after the address it settles to idle.
    clock.now += 3000;
    protocol->SetDevicePoll(0x1201);
    clock.now += 2500;
    EXPECT_EQ(protocol->RunDeviceActions(&block), 0u);
    EXPECT_EQ(device->State(), KBS_STATE_IDLE);
    // Silence beyond 4.5 s removes it.
    clock.now += 4501;
    ASSERT_EQ(protocol->RunDeviceActions(&block), KBS_HUB_DEVICE_GONE);
    EXPECT_EQ(KBSBlockWord(block, 8), 0x1201u);
    protocol->FreeEvent(block);
    EXPECT_EQ(protocol->FindDevice({0x01020001, 0x777}), nullptr);
}

TEST_F(HubDeviceTest, BindRequestsForAnotherHubAreIgnoredAndOursAcceptedAtOnce)
{
    SimHub::Radio other;
    other.bindingId = 0x999;
    const size_t foreign = hub->AddRadio(other);
    SimHub::Radio ours;
    ours.deviceId = 0x778;
    ours.bindingId = 0x00123456;
    const size_t mine = hub->AddRadio(ours);
    clock.now += 5001;
    hub->SendBindRequest(foreign);
    hub->SendBindRequest(mine);
    StartReader();
    ASSERT_TRUE(hub->WaitForFrame([](const Frame& f) { return f.id == 0xC2; }));
    StopReader();
    EXPECT_EQ(protocol->FindDevice({0x01020001, 0x777}), nullptr);
    EXPECT_NE(protocol->FindDevice({0x01020001, 0x778}), nullptr);
}

TEST_F(HubDeviceTest, ABoundDeviceThatPassesItsCheckJoinsAndItsDataComesOut)
{
    const size_t pen = hub->AddRadio({});
    const uint16_t address = BindRadio(pen);
    ASSERT_EQ(address, 0x1201);
    // It announces itself, is asked for its status (poll request first) and joins.
    void* joined = ReadUntil(KBS_HUB_DEVICE_JOINED);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(KBSBlockWord(joined, 8), 0x1201u);
    EXPECT_EQ(KBSBlockWord(joined, 12), KBS_CONNECTION_SECOND_PEN);
    protocol->FreeEvent(joined);
    EXPECT_GE(hub->CountFrames([](const Frame& f) { return f.id == 0x29 && f.destination == 0x1201; }), 1u);
    EXPECT_EQ(protocol->FindDevice({0x01020001, 0x777})->State(), KBS_STATE_CONNECTED);

    hub->RadioSend(pen, 2, 0x06, {1, 2, 3});
    void* data = ReadUntil(KBS_HUB_DEVICE_DATA);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(KBSBlockWord(data, 4), 6u + 19u);
    EXPECT_EQ(KBSBlockWord(data, 12), 6u);
    const auto* bytes = static_cast<const uint8_t*>(data) + 16;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{2, 0x06, 3, 1, 2, 3}));
    protocol->FreeEvent(data);

    // The longest payload a frame holds comes out whole, its last bytes included.
    std::vector<uint8_t> longest(115);
    for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<uint8_t>(i + 1);
    hub->RadioSend(pen, 2, 0x06, longest);
    void* full = ReadUntil(KBS_HUB_DEVICE_DATA);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(KBSBlockWord(full, 12), 118u);
    const auto* fullBytes = static_cast<const uint8_t*>(full) + 16;
    EXPECT_EQ(std::vector<uint8_t>(fullBytes + 3, fullBytes + 118), longest);
    protocol->FreeEvent(full);

    // The same sequence number again is dropped with its log line.
    const SimHub::Radio radio = hub->GetRadio(pen);
    hub->SendReport([&] {
        std::vector<uint8_t> report{0};
        const auto frame =
            SimHub::BuildFrame(0x61, radio.sequence, hub->Pan(), 0, address, 2, 0x06, {1, 2, 3});
        report.insert(report.end(), frame.begin(), frame.end());
        return report;
    }());
    void* none = nullptr;
    EXPECT_EQ(protocol->ReadEvent(&none), 0u);
    EXPECT_EQ(CountLog(u"Seq. Num"), 1u);
}

TEST_F(HubDeviceTest, ABoundDeviceInItsBootLoaderIsUnboundAndNeverJoins)
{
    SimHub::Radio loader;
    loader.bootLoader = true;
    const size_t index = hub->AddRadio(loader);
    const uint16_t address = BindRadio(index);
    ASSERT_NE(address, 0);
    StartReader();
    EXPECT_TRUE(hub->WaitForFrame([&](const Frame& f) { return f.group == 1 && f.id == 0x4E && f.destination == address; }));
    StopReader();
    EXPECT_EQ(hub->GetRadio(index).address, 0) << "the unbind reached it";
    EXPECT_EQ(CountLog(u"PASSED FIRMWARE UPGRADES"), 0u);
}

TEST_F(HubDeviceTest, FramesQueuedBackToBackToOneDeviceSayMoreIsPending)
{
    const size_t pen = hub->AddRadio({});
    const uint16_t address = BindRadio(pen);
    protocol->FreeEvent(ReadUntil(KBS_HUB_DEVICE_JOINED));
    // The send side holds the first until the reader passes the poll report on, so the others
    // are queued behind it by then.
    const uint8_t value = 7;
    protocol->Sender().QueueMessage(KBSComposeBody(address, 2, 0xC2, nullptr, 0), 0);
    protocol->Sender().QueueMessage(KBSComposeBody(address, 2, 0x85, &value, 1), 0);
    protocol->Sender().QueueMessage(KBSComposeBody(address, 2, 0x97, &value, 1), 0);
    StartReader();
    EXPECT_TRUE(hub->WaitForFrame([](const Frame& f) { return f.id == 0x97; }));
    StopReader();
    for (const Frame& f : hub->Received()) {
        if (f.group != 2) continue;
        if (f.id == 0xC2 || f.id == 0x85) {
            EXPECT_EQ(f.control, 0x71);
        }
        if (f.id == 0x97) {
            EXPECT_EQ(f.control, 0x61);
        }
    }
}

TEST_F(HubDeviceTest, AMuteDeviceGetsFiveAttemptsThenItsDisconnectMarkAndItsQueueIsPurged)
{
    SimHub::Radio radio;
    radio.address = 0x1240; // bound earlier; it stopped answering
    radio.mute = true;
    hub->AddRadio(radio);
    protocol->AddDevice(0x01020001, 0x777);
    const auto device = protocol->FindDevice({0x01020001, 0x777});
    device->SetAddress(0x1240);
    device->SetState(KBS_STATE_CONNECTED);
    ASSERT_TRUE(protocol->SetDeviceTimeouts(0x1240, 0, 20, 20));
    protocol->Sender().QueueMessage(KBSComposeBody(0x1240, 2, 0xC2, nullptr, 0), 0);
    protocol->Sender().QueueMessage(KBSComposeBody(0x1240, 2, 0xC9, nullptr, 0), 0);
    ASSERT_TRUE(WaitForLog(u"Unable to Send Message for DevAddr:1240, CmdGrp2, MsgID:C2. Set Disconnect"));
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.id == 0x29 && f.destination == 0x1240; }), 5u);
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.destination == 0x1240 && f.id != 0x29; }), 0u);
    EXPECT_EQ(protocol->Sender().QueuedCount(), 0u);
    EXPECT_EQ(CountLog(u"Unable to Send Message"), 1u);
    void* block = nullptr;
    ASSERT_EQ(protocol->RunDeviceActions(&block), KBS_HUB_DEVICE_GONE);
    protocol->FreeEvent(block);
}

TEST_F(HubDeviceTest, AnotherDevicesPollReportDoesNotMakeTheAwaitedOneReachable)
{
    // A mute device the message is for, and a device beside it whose poll reports keep coming.
    for (const auto& [address, deviceId, mute] : {std::tuple{uint16_t{0x1240}, 0x777u, true},
                                                  std::tuple{uint16_t{0x1250}, 0x778u, false}}) {
        SimHub::Radio radio;
        radio.address = address;
        radio.deviceId = deviceId;
        radio.mute = mute;
        hub->AddRadio(radio);
        protocol->AddDevice(0x01020001, deviceId);
        const auto device = protocol->FindDevice({0x01020001, deviceId});
        device->SetAddress(address);
        device->SetState(KBS_STATE_CONNECTED);
        ASSERT_TRUE(protocol->SetDeviceTimeouts(address, 0, 20, 20));
    }
    StartReader();
    std::atomic<bool> polling{true};
    std::thread poller([&] {
        while (polling) {
            hub->PollAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    protocol->Sender().QueueMessage(KBSComposeBody(0x1240, 2, 0xC2, nullptr, 0), 0);
    const bool failed = WaitForLog(u"Unable to Send Message for DevAddr:1240, CmdGrp2, MsgID:C2. Set Disconnect");
    polling = false;
    poller.join();
    StopReader();
    ASSERT_TRUE(failed);
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.id == 0x29 && f.destination == 0x1240; }), 5u);
    EXPECT_EQ(hub->CountFrames([](const Frame& f) { return f.destination == 0x1240 && f.id != 0x29; }), 0u)
        << "the frame waits for its own device's poll report";
}

TEST_F(HubDeviceTest, AFrameInTwoReportsOf64BytesIsReadWholeAndABadChecksumIsDropped)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        std::vector<uint8_t> frame =
            SimHub::BuildFrame(0x61, 9, hub->Pan(), hub->ShortAddress(), 0x1250, 2, 0x03, {1, 2, 3});
        if (damaged) frame[13] ^= 0x40;
        for (const size_t from : {size_t{0}, size_t{64}}) {
            std::vector<uint8_t> report{0x00}; // the report id
            report.insert(report.end(), frame.begin() + static_cast<long>(from),
                          frame.begin() + static_cast<long>(from + 64));
            hub->SendReport(report);
        }
        KBSFrameBody body{};
        const size_t failures = CountLog(u"Failed Checksum");
        ASSERT_EQ(protocol->Sender().ReadMessage(false, &body), damaged ? KBS_READ_NOTHING : KBS_READ_FRAME);
        if (!damaged) {
            EXPECT_TRUE(std::equal(body.begin(), body.end(), frame.begin()));
        }
        EXPECT_EQ(CountLog(u"Failed Checksum CmdGrp:2, MsgID:3"), failures + (damaged ? 1 : 0));
    }
}

TEST_F(HubDeviceTest, AnUnknownPollerIsNumberedAndUnbound)
{
    SimHub::Radio stray;
    stray.address = 0x1277;
    hub->AddRadio(stray);
    hub->PollAll();
    void* none = nullptr;
    EXPECT_EQ(protocol->ReadEvent(&none), 0u);
    const auto rogue = protocol->FindDevice({0xFFFFFFFF, 1});
    ASSERT_NE(rogue, nullptr);
    EXPECT_EQ(rogue->Address(), 0x1277);
    EXPECT_EQ(CountLog(u"Set Rogue Poll ProductID:FFFFFFFF, DeviceID:1, Addr:1277"), 1u);
    // The unbind request goes out once the poll request found it.
    StartReader();
    EXPECT_TRUE(hub->WaitForFrame([](const Frame& f) { return f.group == 1 && f.id == 0x4E && f.destination == 0x1277; }));
}

} // namespace
