// The message object "KISManager" from both ends, each against a stand-in object without a bus:
// the host's values, the requests it takes and the notices it sends; the client's mirrored
// state, its events, the requests it sends and its reset when the host goes away. Values and
// notifications of the wrong size are never read.
#include <cstring>
#include <vector>

#include "FakeMessageObject.h"
#include "InteractiveTest.h"
#include "KISManagerClient.h"

namespace {

std::vector<uint8_t> U32Bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

std::vector<uint8_t> DeviceBytes(int32_t product, int32_t id, int32_t net)
{
    std::vector<uint8_t> out;
    for (int32_t v : {product, id, net}) {
        const auto b = U32Bytes(static_cast<uint32_t>(v));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// The payload an event cast on the stand-in object would travel as; empty when none.
std::vector<uint8_t> NotificationOf(KOSMessageObjectCallback* side, KOSEvent* event)
{
    KDKPtr<KOSData> data;
    if (event == nullptr || !side->CreateNotificationData(event, &data) || !data.IsValid()) return {};
    const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
    return {bytes, bytes + data->GetSize()};
}

// The next payload cast on the stand-in object, waiting for it; empty when none comes.
std::vector<uint8_t> NextNotification(FakeMessageObject* object, KOSMessageObjectCallback* side)
{
    std::vector<uint8_t> payload;
    WaitUntil([&] {
        KDKPtr<KOSEvent> event = object->NextCast();
        if (event.IsValid()) payload = NotificationOf(side, event.Get());
        return !payload.empty();
    }, 10);
    return payload;
}

class BusTest : public InteractiveTest {
protected:
    void TearDown() override
    {
        if (client.IsValid()) client->Stop();
        client.Release();
        InteractiveTest::TearDown();
    }
    void MakeClient()
    {
        client.Attach(KISManagerClient::Create());
        ASSERT_TRUE(client.IsValid());
        ASSERT_TRUE(client->Start(&bus));
        ASSERT_NE(bus.object, nullptr);
        EXPECT_TRUE(bus.object->IsClient());
    }
    // A board (class product id 0x00010002) whose triple the host would send.
    std::vector<uint8_t> TripleOf(KCSDevice* device)
    {
        KDKPtr<KCSDeviceClass> deviceClass;
        EXPECT_TRUE(device->GetDeviceClass(&deviceClass) && deviceClass.IsValid());
        return DeviceBytes(static_cast<int32_t>(deviceClass->GetProductID()), static_cast<int32_t>(device->GetDeviceID()),
                           static_cast<int32_t>(device->GetNetID()));
    }

    FakeMessageFactory bus;
    KDKPtr<KISManagerClient> client;
};

TEST_F(BusTest, TheHostPublishesItsValuesAtTheirSizesAndSendsCalibrationNotices)
{
    MakeManager(false);
    ASSERT_TRUE(manager->Start(&bus));
    ASSERT_NE(bus.object, nullptr);
    EXPECT_EQ(bus.valueIds, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    KOSMessageObjectCallback* side = manager->BusCallback();
    const uint32_t sizes[] = {4, 1, 4, 12, 4};
    for (uint32_t id = 0; id < 5; ++id) {
        KDKPtr<KOSData> data;
        ASSERT_TRUE(side->GetValue(id, &data)) << id;
        EXPECT_EQ(data->GetSize(), sizes[id]) << id;
    }
    KDKPtr<KOSData> none;
    EXPECT_FALSE(side->GetValue(5, &none));

    // A changed click command travels as value 1 when the state lock is left.
    bus.object->sent.clear();
    ASSERT_TRUE(manager->SetClickCommand(KIS_CLICK_RIGHT));
    ASSERT_EQ(bus.object->sent.size(), 1u);
    EXPECT_EQ(bus.object->sent[0].first, KIS_VALUE_CLICK_COMMAND);
    EXPECT_EQ(bus.object->sent[0].second, std::vector<uint8_t>{KIS_CLICK_RIGHT});

    // A calibration asked for by a client: the started notice goes out as selector 0, group 1, code 0.
    KDKPtr<KCSDevice> board = Board(7);
    ASSERT_TRUE(WaitUntil([&] { return manager->GetDeviceCount() == 1; }));
    const auto calibrate = KISEncodeNotification(KIS_SELECTOR_REQUEST, 1, KIS_CLIENT_REQUEST_CALIBRATE);
    KDKPtr<KOSEvent> made;
    EXPECT_FALSE(side->CreateNotificationEvent(calibrate.data(), 4, &made));
    EXPECT_FALSE(made.IsValid());
    EXPECT_EQ(NextNotification(bus.object, side), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(manager->GetCalibrationState(), KIS_STATE_CALIBRATING);
}

TEST_F(BusTest, TheHostTakesRequestsAndAClickCommandOnlyInTheirOwnSizes)
{
    MakeManager(false);
    ASSERT_TRUE(manager->Start(&bus));
    KOSMessageObjectCallback* side = manager->BusCallback();
    ManagerEventLog log(manager.Get());

    // Requests of the wrong size or kind, and click commands of the wrong size or value, change nothing.
    const auto enable = KISEncodeNotification(KIS_SELECTOR_REQUEST, 1, KIS_CLIENT_REQUEST_ENABLE);
    const std::vector<uint8_t> padded = {enable[0], enable[1], enable[2], enable[3], 0};
    const auto managerKind = KISEncodeNotification(KIS_SELECTOR_MANAGER, 1, KIS_CLIENT_REQUEST_CALIBRATE);
    KDKPtr<KOSEvent> made;
    KDKPtr<KCSDevice> board = Board(3);
    ASSERT_TRUE(WaitUntil([&] { return manager->GetDeviceCount() == 1; }));
    EXPECT_FALSE(side->CreateNotificationEvent(padded.data(), 5, &made));
    EXPECT_FALSE(side->CreateNotificationEvent(enable.data(), 3, &made));
    EXPECT_FALSE(side->CreateNotificationEvent(managerKind.data(), 4, &made));
    const uint8_t two[2] = {KIS_CLICK_RIGHT, 0};
    EXPECT_FALSE(side->SetValue(KIS_VALUE_CLICK_COMMAND, two, 2));
    EXPECT_FALSE(side->SetValue(KIS_VALUE_FLAGS, U32Bytes(1).data(), 4));
    const uint8_t bogus = 0x95;
    EXPECT_TRUE(side->SetValue(KIS_VALUE_CLICK_COMMAND, &bogus, 1));
    const uint8_t right = KIS_CLICK_RIGHT;
    EXPECT_TRUE(side->SetValue(KIS_VALUE_CLICK_COMMAND, &right, 1));
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CLICK_COMMAND_CHANGED));
    EXPECT_EQ(manager->GetClickCommand(), KIS_CLICK_RIGHT);
    EXPECT_EQ(manager->GetCalibrationState(), KIS_STATE_IDLE) << "no request was taken";
    EXPECT_FALSE(manager->IsEnabled());

    // A client's "on" without a stored calibration starts one.
    EXPECT_FALSE(side->CreateNotificationEvent(enable.data(), 4, &made));
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CALIBRATION_STARTED));
}

TEST_F(BusTest, TheClientMirrorsTheHostsValuesOfTheirOwnSize)
{
    KDKPtr<KCSDevice> board = Board(5);
    MakeClient();
    ManagerEventLog log(client.Get());
    EXPECT_EQ(client->GetFlags(), 0u);
    EXPECT_EQ(client->GetClickCommand(), KIS_CLICK_LEFT);
    EXPECT_EQ(client->GetMonitor(), -1);
    KDKPtr<KCSDevice> device;
    EXPECT_FALSE(client->GetDevice(&device));

    // Each value one byte short and one byte long: not read.
    const std::vector<std::vector<uint8_t>> full = {U32Bytes(1), {KIS_CLICK_RIGHT}, U32Bytes(0x40000000),
                                                    TripleOf(board.Get()), U32Bytes(1)};
    for (uint32_t id = 0; id < 5; ++id) {
        std::vector<uint8_t> longer = full[id];
        longer.push_back(0);
        EXPECT_FALSE(client->SetValue(id, longer.data(), static_cast<uint32_t>(longer.size()))) << id;
        EXPECT_FALSE(client->SetValue(id, full[id].data(), static_cast<uint32_t>(full[id].size() - 1))) << id;
    }
    EXPECT_FALSE(client->SetValue(9, full[0].data(), 4));
    EXPECT_EQ(client->GetFlags(), 0u);
    EXPECT_EQ(client->GetClickCommand(), KIS_CLICK_LEFT);
    EXPECT_EQ(client->GetScale(), 0.0f);
    EXPECT_EQ(client->GetMonitor(), -1);

    // The monitor, then the flags and the device: each value casts its events.
    client->SetValue(KIS_VALUE_MONITOR, full[4].data(), 4);
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_MONITOR_CHANGED));
    EXPECT_FALSE(log.Has(KIS_EVENT_FLAGS_CHANGED)) << "the wrong-sized values cast nothing";
    EXPECT_EQ(client->GetMonitor(), 1);
    EXPECT_TRUE(client->SetValue(KIS_VALUE_FLAGS, full[0].data(), 4));
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_FLAGS_CHANGED));
    EXPECT_TRUE(client->SetValue(KIS_VALUE_DEVICE, full[3].data(), 12));
    for (uint32_t code : {0u, 2u}) EXPECT_TRUE(log.WaitFor(code)) << code;
    ASSERT_TRUE(client->GetDevice(&device));
    EXPECT_EQ(device.Get(), board.Get());
    EXPECT_TRUE(client->IsEnabled());

    // The scale follows changes of 0.1 or more only.
    const float scales[][2] = {{2.0f, 2.0f}, {2.05f, 2.0f}, {1.9f, 1.9f}, {1.85f, 1.9f}};
    for (const auto& s : scales) {
        uint32_t bits = 0;
        std::memcpy(&bits, &s[0], 4);
        client->SetValue(KIS_VALUE_SCALE, U32Bytes(bits).data(), 4);
        EXPECT_FLOAT_EQ(client->GetScale(), s[1]) << s[0];
    }

    // A device no local device matches leaves the client without one, the mode still on.
    const auto unknown = DeviceBytes(0x00010002, 99, 0);
    log.Clear();
    client->SetValue(KIS_VALUE_DEVICE, unknown.data(), 12);
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_DEVICE_CHANGED));
    EXPECT_FALSE(client->GetDevice(&device));
    EXPECT_TRUE(client->IsEnabled());

    // A click command from the host casts code 4 once.
    log.Clear();
    client->SetValue(KIS_VALUE_CLICK_COMMAND, full[1].data(), 1);
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CLICK_COMMAND_CHANGED));
    EXPECT_EQ(client->GetClickCommand(), KIS_CLICK_RIGHT);
}

TEST_F(BusTest, TheClientSendsItsRequestsAndClickCommandAndResetsWhenTheHostGoesAway)
{
    MakeClient();
    ManagerEventLog log(client.Get());
    KOSMessageObjectCallback* side = client.Get();

    // No local device: "on" answers false but the request still goes.
    EXPECT_FALSE(client->SetEnabled(true));
    EXPECT_EQ(NextNotification(bus.object, side), (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x00}));
    KDKPtr<KCSDevice> board = Board(6);
    EXPECT_TRUE(client->SetEnabled(true));
    EXPECT_EQ(NextNotification(bus.object, side), (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x00}));
    EXPECT_TRUE(client->Calibrate());
    EXPECT_EQ(NextNotification(bus.object, side), (std::vector<uint8_t>{0x02, 0x01, 0x01, 0x00}));

    // "Off" goes to the host and clears the mode here at once.
    const auto triple = TripleOf(board.Get());
    client->SetValue(KIS_VALUE_FLAGS, U32Bytes(KIS_FLAG_ENABLED | KIS_FLAG_USE_PREVIOUS).data(), 4);
    client->SetValue(KIS_VALUE_DEVICE, triple.data(), 12);
    EXPECT_TRUE(client->SetEnabled(false));
    EXPECT_EQ(NextNotification(bus.object, side), (std::vector<uint8_t>{0x01, 0x01, 0x01, 0x00}));
    EXPECT_EQ(client->GetFlags(), KIS_FLAG_USE_PREVIOUS);
    KDKPtr<KCSDevice> device;
    EXPECT_FALSE(client->GetDevice(&device));

    // The click command: checked, cast here and sent as value 1 once it changes.
    bus.object->sent.clear();
    EXPECT_FALSE(client->SetClickCommand(0x95));
    EXPECT_TRUE(client->SetClickCommand(KIS_CLICK_RIGHT));
    EXPECT_TRUE(client->SetClickCommand(KIS_CLICK_RIGHT));
    ASSERT_EQ(bus.object->sent.size(), 1u);
    EXPECT_EQ(bus.object->sent[0], (std::pair<uint32_t, std::vector<uint8_t>>{1, {KIS_CLICK_RIGHT}}));
    EXPECT_TRUE(log.WaitFor(KIS_EVENT_CLICK_COMMAND_CHANGED));

    // Commands and bindings stay in the system process.
    KDKPtr<KOSString> text;
    KDKPtr<KOSList> list;
    EXPECT_FALSE(client->ModifyFlags(0, KIS_FLAG_ENABLE_ON_CONNECT));
    EXPECT_FALSE(client->AddCommand(u"x", u"KIS_CMD_0x41", nullptr));
    EXPECT_FALSE(client->GetCommands(&list));
    EXPECT_FALSE(client->GetPenCommand(1, &text));
    EXPECT_FALSE(client->SetPenCommand(2, u"", 0));
    EXPECT_FALSE(client->SetFunctionCommand(0x40000, u"KIS_CMD_0x41", 0));
    EXPECT_EQ(client->GetFlags(), KIS_FLAG_USE_PREVIOUS);

    // The host's calibration notices; notices of the wrong size are not read.
    KDKPtr<KOSEvent> made;
    const auto started = KISEncodeNotification(KIS_SELECTOR_MANAGER, 1, 0);
    EXPECT_FALSE(side->CreateNotificationEvent(started.data(), 3, &made));
    EXPECT_FALSE(client->IsCalibrating());
    EXPECT_FALSE(side->CreateNotificationEvent(started.data(), 4, &made));
    EXPECT_FALSE(made.IsValid());
    ASSERT_TRUE(log.WaitFor(KIS_EVENT_CALIBRATION_STARTED));
    EXPECT_TRUE(client->IsCalibrating());

    // The host goes away during the calibration: defaults, their events and the calibration's end.
    uint32_t bits = 0x40000000;
    client->SetValue(KIS_VALUE_SCALE, U32Bytes(bits).data(), 4);
    client->SetValue(KIS_VALUE_MONITOR, U32Bytes(1).data(), 4);
    log.Clear();
    client->OnDisconnected();
    for (uint32_t code : {0u, 1u, 2u, 3u, KIS_EVENT_CALIBRATION_ENDED}) EXPECT_TRUE(log.WaitFor(code)) << code;
    EXPECT_FALSE(client->IsCalibrating());
    EXPECT_EQ(client->GetFlags(), 0u);
    EXPECT_EQ(client->GetClickCommand(), KIS_CLICK_LEFT);
    EXPECT_EQ(client->GetScale(), 0.0f);
    EXPECT_EQ(client->GetMonitor(), -1);
}

} // namespace
