// The bus mirror of the capture devices: its wire formats, the client's reconciling of device
// tables, and records applied to mirrored devices and pens; a fake message object stands for the
// bus, and the test carries the records between host and client.
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "DeviceTest.h"
#include "KCSMessageDevice.h"
#include "KCSMirrorRecords.h"
#include "kcs/KCSLocalStorage.h"

namespace {

// A message object without a bus: values marked changed and casts on its source are kept for
// the test to read. As the core's message object does, it sends the values marked changed when
// its lock is left by the outermost Unlock; what it would send is kept too.
class BusStandIn final : public KOSMessageObject {
public:
    BusStandIn(bool client, KOSMessageObjectCallback* callback) : m_client(client), m_callback(callback)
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
    void Lock() override
    {
        m_lock.lock();
        ++m_depth;
    }
    void Unlock() override
    {
        if (m_depth > 0 && --m_depth == 0 && m_pending) {
            m_pending = false;
            KDKPtr<KOSData> value;
            if (m_callback->GetValue(0, &value) && value.IsValid()) {
                const auto* p = static_cast<const uint8_t*>(value->GetBuffer());
                sent.emplace_back(p, p + value->GetSize());
            }
        }
        m_lock.unlock();
    }
    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    int32_t GetId() override { return 1; }
    bool IsClient() override { return m_client; }
    void SetValueChanged(uint32_t) override
    {
        std::lock_guard lock(m_lock);
        ++changes;
        m_pending = true;
    }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        (*out)->AddRef();
        return true;
    }
    KDKPtr<KOSEventSource> source;
    KDKPtr<KOSEventQueue> queue;
    std::atomic<int> changes{0};
    std::vector<std::vector<uint8_t>> sent; // the device tables sent, in order (under the lock)

private:
    std::atomic<uint32_t> m_refs{1};
    std::recursive_mutex m_lock;
    int m_depth = 0;
    bool m_pending = false;
    bool m_client;
    KOSMessageObjectCallback* m_callback;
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
    bool CreateMessageObject(const char16_t*, uint32_t kind, KOSMessageObjectCallback* callback, const uint32_t*,
                             uint32_t, KOSMessageObject** out) override
    {
        last = new BusStandIn(kind == KOS_MESSAGE_OBJECT_CLIENT, callback);
        *out = last; // the creation's reference goes to the caller
        return true;
    }
    BusStandIn* last = nullptr; // borrowed: the mirror holds it
};

// The ink memory of a device in the system process: it counts the downloads asked of it and
// casts only what the test casts on its source.
class SilentStorage final : public KCSLocalStorage {
public:
    SilentStorage() { KDKEventFactory->CreateEventSource(nullptr, nullptr, &source); }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (*id != IID_KCSLocalStorage && *id != IID_KOSInterface) return false;
        *out = static_cast<KCSLocalStorage*>(this);
        AddRef();
        return true;
    }
    int32_t GetCapacity() override { return 0x68000; }
    uint32_t GetStoredSize() override { return 100; }
    bool StartDownload() override { return ++downloads, true; }
    bool CancelDownload() override { return ++cancels, true; }
    bool ShowDownloadWindow(KWSWindow*) override { return false; }
    uint32_t GetDownloadedSize() override { return 0; }
    int32_t GetDownloadRate() override { return 1; }
    bool ClearStorage() override { return true; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = source.Get();
        (*out)->AddRef();
        return true;
    }
    // Casts a bare storage event of `code` (group and code).
    void Cast(uint32_t code)
    {
        KOS_EVENT_DATA record{sizeof record, KCSEventCode(KCSModule().storageEventType, code), source.Get(), KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        if (KDKEventFactory->CreateEvent(&record, &event)) source->Cast(event.Get());
    }

    KDKPtr<KOSEventSource> source;
    std::atomic<int> downloads{0}, cancels{0};

private:
    ~SilentStorage() = default;
    std::atomic<uint32_t> m_refs{1};
};

bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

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
    // The download runs in the system process: the client's storage asks for it with the
    // download window's operation and refuses to drive it itself; a clear is asked for too and
    // leaves no stored ink.
    EXPECT_FALSE(storage->StartDownload());
    EXPECT_FALSE(storage->CancelDownload());
    EXPECT_EQ(storage->GetDownloadRate(), 0);
    EXPECT_EQ(storage->GetDownloadedSize(), 0u);
    EXPECT_TRUE(storage->ShowDownloadWindow(nullptr));
    EXPECT_TRUE(storage->ClearStorage());
    EXPECT_EQ(storage->GetStoredSize(), 0u);
    EXPECT_EQ(storage->GetCapacity(), 0x68000);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u) << "the download and the clear request, nothing for the refused start";
    for (size_t i = 0; i < 2; ++i) {
        const auto request = KCSDecodeRecord(sent[i].data(), sent[i].size());
        ASSERT_TRUE(request);
        EXPECT_EQ(request->kind, KCS_RECORD_STORAGE);
        EXPECT_EQ(request->group, 255u);
        EXPECT_EQ(request->code, i);
        EXPECT_EQ(request->key[1], 1u);
    }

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

// A device the system process registers or drops after the clients joined goes to them at once:
// the table is marked changed under the message object's lock, whose release sends it.
TEST_F(MirrorTest, TheHostSendsItsTableWhenADeviceComesOrGoes)
{
    Mirror(true);
    auto listed = [&](const std::vector<uint8_t>& bytes) {
        std::vector<uint32_t> ids;
        const auto table = KCSDecodeDeviceTable(bytes.data(), bytes.size());
        if (table)
            for (const KCSDeviceTableEntry& e : *table) ids.push_back(e.key.deviceId);
        return ids;
    };
    KDKPtr<KCSDevice> first, second;
    ASSERT_TRUE(factory->CreateDevice(kProduct, 9, 0, &first));
    ASSERT_FALSE(bus.last->sent.empty()) << "the table waits for some later release of the lock";
    EXPECT_EQ(listed(bus.last->sent.back()), std::vector<uint32_t>{9});
    ASSERT_TRUE(factory->CreateDevice(kProduct, 10, 0, &second));
    EXPECT_EQ(listed(bus.last->sent.back()), (std::vector<uint32_t>{9, 10}));
    const size_t before = bus.last->sent.size();
    mirror->DeviceDropped(first.Get());
    ASSERT_EQ(bus.last->sent.size(), before + 1);
    EXPECT_EQ(listed(bus.last->sent.back()), std::vector<uint32_t>{10});
}

// The download relay in the system process: a download whose device goes, or that stays silent
// past the idle limit, ends and tells the clients it failed; the next request starts another.
TEST_F(MirrorTest, ARelayedDownloadEndsOnLinkLossOrSilenceAndReportsTheFailure)
{
    Mirror(true);
    KDKPtr<KCSDevice> device;
    ASSERT_TRUE(factory->CreateDevice(kProduct, 9, 0, &device));
    KDKPtr<SilentStorage> storage;
    storage.Attach(new SilentStorage);
    ASSERT_TRUE(device->Connect(static_cast<KCSLocalStorage*>(storage.Get())));
    Sent();

    KCSMirrorRecord request;
    request.kind = KCS_RECORD_STORAGE;
    request.group = 255;
    request.code = 0;
    request.key = {kProduct, 9, 0};
    const auto bytes = KCSEncodeRecord(request);
    auto ask = [&] {
        KOSEvent* none = nullptr;
        EXPECT_FALSE(mirror->CreateNotificationEvent(bytes.data(), static_cast<uint32_t>(bytes.size()), &none));
    };
    // The storage outcome sent to the clients (10 s at most). A lost link also sends the device's
    // own notice, before or after the outcome.
    auto failure = [&]() -> std::optional<KCSMirrorRecord> {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& r : Sent()) {
                const auto decoded = KCSDecodeRecord(r.data(), r.size());
                if (decoded && decoded->kind == KCS_RECORD_STORAGE && decoded->group == 3) return decoded;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    };
    for (const bool unplugged : {true, false}) {
        SCOPED_TRACE(unplugged ? "link lost" : "silent");
        const int downloads = storage->downloads;
        mirror->SetRelayIdleLimit(unplugged ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(200));
        ask();
        ASSERT_TRUE(WaitUntil([&] { return storage->downloads == downloads + 1; }));
        if (unplugged) device->Disconnect();
        const auto outcome = failure();
        // Unblocks a relay that would otherwise wait for ever (the end of a failed transfer).
        storage->Cast(KCS_STORAGE_FAILED);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->code, 1u) << "a failed decoding";
        EXPECT_EQ(outcome->key, (std::array<uint32_t, 3>{kProduct, 9, 0}));
        EXPECT_GE(storage->cancels, 1) << "the download is called off";
        if (unplugged) {
            ASSERT_TRUE(device->Connect(static_cast<KCSLocalStorage*>(storage.Get())));
        }
    }
    // The relay has ended: a further request is taken up.
    const int downloads = storage->downloads;
    ask();
    EXPECT_TRUE(WaitUntil([&] { return storage->downloads == downloads + 1; }));
    storage->Cast(KCS_STORAGE_FAILED);
}

} // namespace
