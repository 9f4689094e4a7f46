// The record of the message object "KVMManager": each kind of vote event as its 40 bytes, and
// received records of the wrong size or kind.
#include <functional>

#include "VoteTest.h"

namespace {

// The notification data of every event of a source, made while the event is delivered.
class NotificationTap final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        if (KOSEventGroupOf(event->GetType()) == 200) return; // the log's marker
        KDKPtr<KOSData> data;
        if (!KVMManager_->CreateNotificationData(event, &data) || !data.IsValid()) return;
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        std::lock_guard lock(mutex);
        records.emplace_back(bytes, bytes + data->GetSize());
    }
    std::vector<uint8_t> Last()
    {
        std::lock_guard lock(mutex);
        return records.empty() ? std::vector<uint8_t>{} : records.back();
    }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> records;
};

// The expected record, written out byte by byte.
std::vector<uint8_t> Record(uint32_t group, uint32_t code, int32_t kind, int32_t a, int32_t b = -1, int32_t c = -1,
                            std::vector<uint16_t> date = {})
{
    std::vector<uint8_t> out;
    for (uint32_t word : {group, code, static_cast<uint32_t>(kind), static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                          static_cast<uint32_t>(c)})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    date.resize(8);
    for (uint16_t half : date) {
        out.push_back(static_cast<uint8_t>(half));
        out.push_back(static_cast<uint8_t>(half >> 8));
    }
    return out;
}

} // namespace

class NotificationTest : public VoteTest {
protected:
    void SetUp() override
    {
        VoteTest::SetUp();
        KDKPtr<KOSEventSource> source;
        ASSERT_TRUE(manager->GetEventSource(&source));
        tapEvents.Attach(source.Get());
    }
    void TearDown() override
    {
        tapEvents.Detach();
        VoteTest::TearDown();
    }
    // Runs `step`, waits for its events and answers the record of the last one.
    std::vector<uint8_t> After(const std::function<bool()>& step)
    {
        EXPECT_TRUE(step());
        tapEvents.Take();
        return tap.Last();
    }

    NotificationTap tap;
    class TapLog {
    public:
        explicit TapLog(NotificationTap& tap) : m_tap(tap) {}
        void Attach(KOSEventSource* source)
        {
            m_source = source;
            ASSERT_TRUE(KDKEventFactory->CreateEventListener(&m_tap, false, &m_listener));
            ASSERT_TRUE(KDKEventFactory->GetEventHost(&m_host));
            m_host->AddListener(source, m_listener.Get());
            m_log.Attach(source);
        }
        void Detach()
        {
            m_log.Detach();
            if (m_host.IsValid()) m_host->RemoveListener(m_source.Get(), m_listener.Get());
            m_host.Release();
            m_listener.Release();
            m_source.Release();
        }
        // The event host delivers in order to its listeners: once the log has the marker, the
        // tap has seen everything before it.
        void Take() { m_log.Take(); }

    private:
        NotificationTap& m_tap;
        EventLog m_log;
        KDKPtr<KOSEventSource> m_source;
        KDKPtr<KOSEventListener> m_listener;
        KDKPtr<KOSEventHost> m_host;
    } tapEvents{tap};
};

TEST_F(NotificationTest, EveryKindIsItsFortyBytes)
{
    KDKPtr<KVMClass> algebra;
    KDKPtr<KVMStudent> ada;
    KDKPtr<KVMSession> quiz;
    KDKPtr<KVMQuestion> question;
    const int32_t c = 1, s = 1, q = 1, session = 1;
    EXPECT_EQ(After([&] { return manager->CreateClass(u"Algebra", false, &algebra); }), Record(0, 0, 0, c));
    EXPECT_EQ(After([&] { return manager->CreateStudent(u"Ada", u"", u"L", false, &ada); }), Record(0, 2, 1, s));
    EXPECT_EQ(After([&] { return ada->SetAttendance(Day(2012, 3, 7, 9, 30), algebra.Get(), 1); }),
              Record(2, 11, 2, s, c, -1, {2012, 3, 0, 7, 9, 30}));
    EXPECT_EQ(After([&] { return algebra->AddStudent(ada.Get()); }), Record(1, 1, 3, c, s));
    EXPECT_EQ(After([&] { return algebra->CreateSession(u"Quiz", 0, Day(2012, 3, 7, 9), &quiz); }),
              Record(1, 4, 4, session));
    EXPECT_EQ(After([&] { return quiz->SetName(u"Test"); }), Record(3, 0, 4, session));
    EXPECT_EQ(After([&] { return quiz->SetScore(ada.Get(), 2.0f); }), Record(3, 3, 5, session, s));
    EXPECT_EQ(After([&] { return quiz->CreateQuestion(0, &question); }), Record(3, 4, 6, session, q));
    EXPECT_EQ(After([&] { return question->SetText(u"Why?"); }), Record(4, 1, 6, session, q));
    EXPECT_EQ(After([&] { return question->SetResponse(ada.Get(), 1, 2); }), Record(4, 7, 7, session, q, s));
    EXPECT_EQ(After([&] { return ada->SetCity(u"London"); }), Record(2, 7, 1, s));
    // Events of another type or outside the table: no kind, no ids.
    for (const uint32_t code : {KOSMakeEventCode(manager->EventType() + 1, 7, 3), KOSMakeEventCode(manager->EventType(), 0, 9),
                                KOSMakeEventCode(manager->EventType(), 5, 0)}) {
        KOS_OBJECT_EVENT_DATA other{{sizeof other, code, nullptr, KOSEventAccessor}, algebra.Get(), KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        ASSERT_TRUE(KDKEventFactory->CreateEvent(&other, &event));
        KDKPtr<KOSData> data;
        ASSERT_TRUE(manager->CreateNotificationData(event.Get(), &data));
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + data->GetSize()),
                  Record(KOSEventGroupOf(code), KOSEventCodeOf(code), -1, -1));
    }
}

TEST_F(NotificationTest, ReceivedRecordsOfAnotherSizeOrKindGiveNoEvent)
{
    KDKPtr<KVMClass> algebra = NewClass(u"Algebra");
    std::vector<uint8_t> record = Record(1, 0, 0, static_cast<int32_t>(algebra->GetId()));
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(manager->CreateNotificationEvent(record.data(), 40, &event));
    ASSERT_TRUE(event.IsValid());
    EXPECT_EQ(KOSEventGroupOf(event->GetType()), 1u);
    EXPECT_EQ(KOSEventCodeOf(event->GetType()), 0u);
    EXPECT_EQ(event->GetData()->context, nullptr) << "a rebuilt event has no sender";
    EXPECT_EQ(static_cast<KVM_OBJECT_EVENT_DATA*>(event->GetData())->object, static_cast<KVMClass*>(algebra.Get()));
    event.Release();

    std::vector<uint8_t> longer = record;
    longer.push_back(0);
    for (uint32_t size : {0u, 39u, 41u}) {
        EXPECT_FALSE(manager->CreateNotificationEvent(longer.data(), size, &event)) << size;
        EXPECT_FALSE(event.IsValid());
    }
    for (int32_t kind : {-1, 8, 1000}) {
        std::vector<uint8_t> other = Record(1, 0, kind, 1);
        EXPECT_FALSE(manager->CreateNotificationEvent(other.data(), 40, &event)) << kind;
    }
    // A row that is gone still gives an event, with a stand-alone object.
    std::vector<uint8_t> gone = Record(0, 1, 0, 999);
    ASSERT_TRUE(manager->CreateNotificationEvent(gone.data(), 40, &event));
    auto* object = static_cast<KVMClass*>(static_cast<KVM_OBJECT_EVENT_DATA*>(event->GetData())->object);
    EXPECT_EQ(object->GetId(), 999u);
    KDKPtr<KOSString> name;
    EXPECT_FALSE(object->GetName(&name));
    KDKPtr<KVMClass> cached;
    EXPECT_FALSE(manager->GetClass(999, &cached));
}
