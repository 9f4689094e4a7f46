// The bus mirror of the capture devices: its wire formats, the client's reconciling of device
// tables, and records applied to mirrored devices and pens; a fake message object stands for the
// bus, and the test carries the records between host and client.
#include <cstring>

#include "DeviceTest.h"
#include "KCSMessageDevice.h"
#include "KCSMirrorRecords.h"
#include "kcs/KCSLocalStorage.h"

namespace {

// A message object without a bus: values marked changed and casts on its source are kept for
// the test to read.
class BusStandIn final : public KOSMessageObject {
public:
    explicit BusStandIn(bool client) : m_client(client)
    {
        KDKEventFactory->CreateEventSource(nullptr, nullptr, &source);
        KDKEventFactory->CreateEventQueue(&queue);
        source->AddQueue(queue.Get());
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t n = --m_refs;
        if (n == 0) {
            source->RemoveQueue(queue.Get());
            delete this;
        }
        return n;
    }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }
    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t GetId() override { return 1; }
    bool IsClient() override { return m_client; }
    void SetValueChanged(uint32_t) override { ++changes; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        (*out)->AddRef();
        return true;
    }
    KDKPtr<KOSEventSource> source;
    KDKPtr<KOSEventQueue> queue;
    std::atomic<int> changes{0};

private:
    std::atomic<uint32_t> m_refs{1};
    std::recursive_mutex m_lock;
    bool m_client;
};

class BusStandInFactory final : public KOSMessageFactory {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool CreateMessageObject(const char16_t*, uint32_t kind, KOSMessageObjectCallback*, const uint32_t*, uint32_t,
                             KOSMessageObject** out) override
    {
        last = new BusStandIn(kind == KOS_MESSAGE_OBJECT_CLIENT);
        *out = last; // the creation's reference goes to the caller
        return true;
    }
    BusStandIn* last = nullptr; // borrowed: the mirror holds it
};

std::vector<uint8_t> Bytes(KOSData* data)
{
    const auto* p = static_cast<const uint8_t*>(data->GetBuffer());
    return {p, p + data->GetSize()};
}

TEST(MirrorRecords, SizesAndRefusals)
{
    EXPECT_EQ(KCSEncodeDeviceTable({}).size(), 32u);
    EXPECT_EQ(KCSEncodeDeviceTable({{}, {}}).size(), 60u);
    KCSMirrorRecord stroke;
    stroke.kind = KCS_RECORD_STORAGE;
    stroke.group = 1;
    stroke.code = 1;
    const std::pair<size_t, size_t> strokes[] = {{1, 48}, {2, 56}, {3, 64}};
    for (const auto& [points, size] : strokes) {
        stroke.points.assign(points, KOS_POINTF{1, 2});
        const auto bytes = KCSEncodeRecord(stroke);
        EXPECT_EQ(bytes.size(), size);
        const auto back = KCSDecodeRecord(bytes.data(), bytes.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->points.size(), points);
    }
    KCSMirrorRecord name;
    name.group = 1;
    name.code = 1;
    EXPECT_EQ(KCSEncodeRecord(name).size(), 28u);

    // Counts and lengths that run past the record refuse it.
    auto withCount = [](std::vector<uint8_t> bytes, size_t at, uint32_t count) {
        std::memcpy(bytes.data() + at, &count, 4);
        return bytes;
    };
    const std::vector<uint8_t> table = withCount(KCSEncodeDeviceTable({}), 0, 2);
    EXPECT_FALSE(KCSDecodeDeviceTable(table.data(), table.size()));
    const std::vector<uint8_t> longName = withCount(KCSEncodeRecord(name), 20, 100);
    EXPECT_FALSE(KCSDecodeRecord(longName.data(), longName.size()));
    stroke.points.assign(2, KOS_POINTF{1, 2});
    const std::vector<uint8_t> manyPoints = withCount(KCSEncodeRecord(stroke), 36, 5);
    EXPECT_FALSE(KCSDecodeRecord(manyPoints.data(), manyPoints.size()));
    KCSMirrorRecord style;
    style.group = 1;
    style.code = 16;
    const std::vector<uint8_t> styleBytes = KCSEncodeRecord(style);
    EXPECT_EQ(styleBytes.size(), 240u);
    const std::vector<uint8_t> manyShapes = withCount(styleBytes, 20, 3);
    EXPECT_FALSE(KCSDecodeRecord(manyShapes.data(), manyShapes.size()));
    const std::vector<uint8_t> unknown = withCount(KCSEncodeRecord(name), 4, 0x0107);
    EXPECT_FALSE(KCSDecodeRecord(unknown.data(), unknown.size()));
    EXPECT_FALSE(KCSDecodeRecord(styleBytes.data(), 19));
}

TEST(MirrorRecords, PenKeysMatchByKindOwnerAndIdOrWidth)
{
    auto eraser = [](float width) {
        KCS_PEN_KEY key{KCS_PEN_ERASER, 3, 0};
        std::memcpy(&key.third, &width, 4);
        return key;
    };
    EXPECT_TRUE(KCSPenKeyMatches(eraser(0.5f), eraser(0.50005f)));
    EXPECT_FALSE(KCSPenKeyMatches(eraser(0.5f), eraser(0.5002f)));
    EXPECT_TRUE(KCSPenKeyMatches({KCS_PEN_STYLUS, 3, 1}, {KCS_PEN_STYLUS, 3, 1}));
    EXPECT_FALSE(KCSPenKeyMatches({KCS_PEN_STYLUS, 3, 1}, {KCS_PEN_STYLUS, 3, 2}));
    EXPECT_FALSE(KCSPenKeyMatches({KCS_PEN_GENERIC, 3, 0}, {KCS_PEN_GENERIC, 4, 0}));
    EXPECT_FALSE(KCSPenKeyMatches({7, 3, 0}, {7, 3, 0}));
}

class MirrorTest : public DeviceTest {
protected:
    void TearDown() override
    {
        KCSModule().messageDevice = nullptr;
        if (mirror != nullptr) mirror->Release();
        mirror = nullptr;
        DeviceTest::TearDown();
    }
    void Mirror(bool host)
    {
        mirror = KCSMessageDevice::Create(host, &bus);
        ASSERT_NE(mirror, nullptr);
        KCSModule().messageDevice = mirror;
    }
    static std::vector<uint8_t> Table(const std::vector<KCSDeviceTableEntry>& entries)
    {
        return KCSEncodeDeviceTable(entries);
    }
    void Apply(const std::vector<uint8_t>& table) { mirror->SetValue(0, table.data(), static_cast<uint32_t>(table.size())); }
    KDKPtr<KCSDevice> Listed(uint32_t deviceId)
    {
        KDKPtr<KCSDevice> device;
        KDKPtr<KOSList> devices;
        manager->GetDevices(0, 0, &devices, 0);
        KDKPtr<KOSEnumeration> walk;
        KOSInterface* item = nullptr;
        devices->GetEnumeration(&walk);
        while (walk->HasMoreElements() && walk->GetNextElement(&item))
            if (static_cast<KCSDevice*>(item)->GetDeviceID() == deviceId) device = static_cast<KCSDevice*>(item);
        return device;
    }
    // The records the mirror would send for the casts made so far.
    std::vector<std::vector<uint8_t>> Sent()
    {
        std::vector<std::vector<uint8_t>> records;
        KDKPtr<KOSEvent> event;
        while (bus.last->queue->Peek(&event) && event.IsValid()) {
            event.Release();
            bus.last->queue->WaitPop(&event);
            KDKPtr<KOSData> data;
            if (mirror->CreateNotificationData(event.Get(), &data)) records.push_back(Bytes(data.Get()));
            event.Release();
        }
        return records;
    }

    BusStandInFactory bus;
    KCSMessageDevice* mirror = nullptr;
    static constexpr uint32_t kProduct = 0x00010002;
};

TEST_F(MirrorTest, AClientFollowsTheDeviceTable)
{
    Restart(2);
    Mirror(false);
    const KCSDeviceTableEntry one{{kProduct, 1, 0}, KCS_STYLE_CONNECTED, {1, 0x68000, 100}};
    const KCSDeviceTableEntry two{{kProduct, 2, 0}, 0, {}};
    const KCSDeviceTableEntry three{{kProduct, 3, 0}, 0, {}};
    Apply(Table({one, two}));
    EXPECT_EQ(mirror->Count(), 2u);
    KDKPtr<KCSDevice> first = Listed(1), second = Listed(2);
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    EXPECT_TRUE(first->IsConnected());
    KDKPtr<KCSLocalStorage> storage;
    ASSERT_TRUE(first->QueryDeviceInterface(&IID_KCSLocalStorage, reinterpret_cast<void**>(&storage)));
    EXPECT_EQ(storage->GetCapacity(), 0x68000);
    EXPECT_EQ(storage->GetStoredSize(), 100u);
    // A client's storage request goes to the host as a record.
    EXPECT_TRUE(storage->ClearStorage());
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto request = KCSDecodeRecord(sent[0].data(), sent[0].size());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, KCS_RECORD_STORAGE);
    EXPECT_EQ(request->group, 255u);
    EXPECT_EQ(request->code, 1u);
    EXPECT_EQ(request->key[1], 1u);

    // One added, one removed: the one both list keeps its object.
    Apply(Table({two, three}));
    EXPECT_EQ(mirror->Count(), 2u);
    EXPECT_FALSE(first->IsConnected()) << "a device leaving the table is disconnected";
    EXPECT_EQ(Listed(2).Get(), second.Get());
    EXPECT_TRUE(Listed(3).IsValid());
    Apply(Table({two, three}));
    EXPECT_EQ(mirror->Count(), 2u) << "a repeated table changes nothing";

    const std::vector<uint8_t> empty = Table({});
    EXPECT_EQ(empty.size(), 32u);
    Apply(empty);
    EXPECT_EQ(mirror->Count(), 0u);
}

TEST_F(MirrorTest, RecordsApplyToMirroredDevicesAndPens)
{
    Restart(2);
    Mirror(false);
    Apply(Table({{{kProduct, 5, 0}, KCS_STYLE_CONNECTED, {}}}));
    KDKPtr<KCSDevice> device = Listed(5);
    ASSERT_TRUE(device.IsValid());
    KDKPtr<KCSEraser> eraser;
    ASSERT_TRUE(pens->CreateEraser(4, 77, 0, nullptr, 0.5f, &eraser));
    EventLog log(SourceOf(device.Get()).Get());

    auto send = [&](const KCSMirrorRecord& rec) {
        const auto bytes = KCSEncodeRecord(rec);
        KOSEvent* event = nullptr;
        EXPECT_FALSE(mirror->CreateNotificationEvent(bytes.data(), static_cast<uint32_t>(bytes.size()), &event));
    };
    KCSMirrorRecord name;
    name.group = 1;
    name.code = 1;
    name.key = {kProduct, 5, 0};
    device->SetName(u"Board");
    send(name);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(device->GetName(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"") << "an empty name clears the name";

    KCSMirrorRecord move;
    move.group = 2;
    move.code = 2;
    move.key = {kProduct, 5, 0};
    move.x = 3.5f;
    move.y = 4.5f;
    const std::pair<float, size_t> widths[] = {{0.5002f, 0}, {0.50005f, 1}};
    for (const auto& [width, moves] : widths) {
        move.pen = {KCS_PEN_ERASER, 77, 0};
        std::memcpy(&move.pen.third, &width, 4);
        send(move);
        const auto entries = log.Drain();
        size_t seen = 0;
        for (const auto& e : entries)
            if (e.groupAndCode == KCS_INPUT_MOVE) {
                ++seen;
                EXPECT_EQ(e.As<KCS_INPUT_EVENT_DATA>().x, 3.5f);
                EXPECT_EQ(e.As<KCS_INPUT_EVENT_DATA>().pen, static_cast<KCSPen*>(eraser.Get()));
            }
        EXPECT_EQ(seen, moves) << width;
    }
    // A record for a device the process does not know is dropped.
    move.key = {kProduct, 6, 0};
    send(move);
    EXPECT_TRUE(log.Drain().empty());
}

TEST_F(MirrorTest, TheHostPublishesItsDevicesAndForwardsTheirEvents)
{
    Mirror(true);
    KDKPtr<KCSDevice> device;
    ASSERT_TRUE(factory->CreateDevice(kProduct, 9, 0, &device));
    EXPECT_EQ(mirror->Count(), 1u);
    EXPECT_GE(bus.last->changes.load(), 1);
    KDKPtr<KOSData> value;
    ASSERT_TRUE(mirror->GetValue(0, &value));
    const auto table = KCSDecodeDeviceTable(static_cast<const uint8_t*>(value->GetBuffer()), value->GetSize());
    ASSERT_TRUE(table && table->size() == 1);
    EXPECT_EQ((*table)[0].key, (KCS_DEVICE{kProduct, 9, 0}));

    // A pen move with its pen goes out as 44 bytes; a notice of group 0 does not go out.
    KDKPtr<KCSStylus> stylus;
    ASSERT_TRUE(pens->CreateStylus(1, 0, 0, nullptr, 2, 0xFF, 0.05f, &stylus));
    KDKPtr<KOSEventSource> source = SourceOf(device.Get());
    KCS_INPUT_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KCSEventCode(KCSModule().deviceEventType, KCS_INPUT_MOVE);
    record.context = source.Get();
    record.accessor = KOSEventAccessor;
    record.device = device.Get();
    record.deviceAccessor = KOSEventAccessor;
    record.pen = stylus.Get();
    record.penAccessor = KOSEventAccessor;
    record.x = 7;
    record.y = 8;
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(KDKEventFactory->CreateEvent(&record, &event));
    ASSERT_TRUE(mirror->ForwardDeviceEvent(event.Get()));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 44u);
    const auto move = KCSDecodeRecord(sent[0].data(), sent[0].size());
    ASSERT_TRUE(move);
    EXPECT_EQ(move->pen.kind, KCS_PEN_STYLUS);
    EXPECT_EQ(move->pen.third, 2u);
    EXPECT_EQ(move->x, 7.0f);
}

} // namespace
