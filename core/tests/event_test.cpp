// Event type numbers, event records and the three kinds of event, the core's casting functions.
#include <atomic>
#include <cstring>
#include <thread>

#include "CoreServicesTestEnv.h"
#include "KOSEventCasting.h"
#include "KOSEventCasterControlImpl.h"
#include "KOSEventQueueImpl.h"
#include "KOSEventSourceCoreImpl.h"
#include "kpl/thread.h"

namespace {

KOS_DEFINE_ID(kTypeA, "{11111111-2222-3333-4444-555555555555}");
KOS_DEFINE_ID(kTypeB, "{11111111-2222-3333-4444-555555555556}");

KOS_EVENT_DATA Header(uint32_t code)
{
    return KOS_EVENT_DATA{sizeof(KOS_EVENT_DATA), code, nullptr, &KOSEventAccessor};
}

// Counts its triggers and what the listeners had done when it fired.
class CountingTrigger final : public KOSEventTriggerCallback {
public:
    explicit CountingTrigger(std::atomic<int>* delivered) : m_delivered(delivered) {}
    void OnTriggered() override { fired.Add(m_delivered != nullptr ? m_delivered->load() : 0); }
    Recorder<int> fired;

private:
    std::atomic<int>* m_delivered;
};

TEST(EventTypeTest, NumbersAreHandedOutInOrderOfFirstRequestAndStayTheSameAcrossThreads)
{
    KOSRef<KOSEventFactoryImpl> factory(KOSEventFactoryImpl::Create());
    uint32_t numbers[8] = {};
    std::vector<std::thread> threads;
    for (uint32_t& number : numbers) threads.emplace_back([&] { number = factory->GetEventType(&kTypeA); });
    for (auto& t : threads) t.join();
    for (uint32_t number : numbers) EXPECT_EQ(number, 0u);
    EXPECT_EQ(factory->GetEventType(&kTypeB), 1u);
    EXPECT_EQ(factory->GetEventType(&kTypeA), 0u);
}

TEST(EventCodeTest, CodesCarryTypeGroupAndCode)
{
    uint32_t code = KOSMakeEventCode(0x1ABC, 0x12, 0x34);
    EXPECT_EQ(code, 0x0ABC1234u); // only the low 12 bits of the type
    EXPECT_EQ(KOSEventTypeOf(code), 0xABCu);
    EXPECT_EQ(KOSEventGroupOf(code), 0x12u);
    EXPECT_EQ(KOSEventCodeOf(code), 0x34u);
}

class EventTest : public CoreServicesTest {};

TEST_F(EventTest, EveryKindOfEventOwnsACopyOfExactlyTheRecordsSize)
{
    struct Record : KOS_EVENT_DATA {
        uint8_t payload[16];
    } record{};
    static_assert(sizeof(Record) == sizeof(KOS_EVENT_DATA) + 16);
    record.size = sizeof record;
    record.code = KOSMakeEventCode(3, 1, 7);
    record.accessor = &KOSEventAccessor;
    std::memset(record.payload, 0xA5, sizeof record.payload);
    const Record original = record;

    KOSRef<KOSEvent> plain, trigger;
    KOSRef<KOSWaitEvent> wait;
    ASSERT_TRUE(eventFactory->CreateEvent(&record, plain.out()));
    ASSERT_TRUE(eventFactory->CreateWaitEvent(&record, wait.out()));
    ASSERT_TRUE(eventFactory->CreateTriggerEvent(&record, nullptr, trigger.out()));
    record.code = 0;
    std::memset(record.payload, 0, sizeof record.payload);
    for (KOSEvent* event : {plain.get(), static_cast<KOSEvent*>(wait.get()), trigger.get()}) {
        EXPECT_EQ(event->GetType(), original.code);
        EXPECT_NE(static_cast<void*>(event->GetData()), static_cast<void*>(&record));
        EXPECT_EQ(std::memcmp(event->GetData(), &original, sizeof original), 0);
    }
    void* query = nullptr;
    ASSERT_TRUE(wait->QueryInterface(&IID_KOSEvent, &query));
    static_cast<KOSEvent*>(query)->Release();

    // A record shorter than its header is refused.
    KOS_EVENT_DATA tooShort = Header(1);
    tooShort.size = 8;
    KOSRef<KOSEvent> none;
    EXPECT_FALSE(eventFactory->CreateEvent(&tooShort, none.out()));
    EXPECT_EQ(none.get(), nullptr);
}

TEST_F(EventTest, AWaitEventNobodyElseHeldReturnsAtOnce)
{
    KOS_EVENT_DATA record = Header(1);
    KOSRef<KOSWaitEvent> event;
    ASSERT_TRUE(eventFactory->CreateWaitEvent(&record, event.out()));
    auto waited = std::async(std::launch::async, [&] { event->Wait(); });
    EXPECT_EQ(waited.wait_for(kLongWait), std::future_status::ready);
}

TEST_F(EventTest, AWaitEventInTwoQueuesReturnsOnlyAfterBothConsumersReleasedIt)
{
    KOSRef<KOSEventQueue> queues[2];
    for (auto& queue : queues) ASSERT_TRUE(eventFactory->CreateEventQueue(queue.out()));
    KOS_EVENT_DATA record = Header(1);
    KOSRef<KOSWaitEvent> event;
    ASSERT_TRUE(eventFactory->CreateWaitEvent(&record, event.out()));
    for (auto& queue : queues) queue->Push(event.get());

    Gate release[2];
    std::vector<std::thread> consumers;
    for (int i = 0; i < 2; ++i)
        consumers.emplace_back([&, i] {
            KOSRef<KOSEvent> taken;
            EXPECT_TRUE(queues[i]->WaitPop(taken.out()));
            release[i].Wait();
        });
    auto waited = std::async(std::launch::async, [&] { event->Wait(); });

    release[0].Open();
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release[1].Open();
    EXPECT_EQ(waited.wait_for(kLongWait), std::future_status::ready);
    for (auto& consumer : consumers) consumer.join();
}

TEST_F(EventTest, ATriggerEventFiresOnceAfterTheLastHolderLetGo)
{
    StartServices();
    KOSRef<KOSEventHost> host = DefaultHost();
    KOSRef<KOSEventSource> source;
    ASSERT_TRUE(eventFactory->CreateEventSource(nullptr, nullptr, source.out()));

    struct Case {
        const char* name;
        int listeners;
    } cases[] = {{"three listeners", 3}, {"no listener", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> delivered{0};
        Gate secondMayFinish;
        std::vector<std::unique_ptr<FunctionListener>> listeners;
        for (int i = 0; i < c.listeners; ++i) {
            listeners.push_back(std::make_unique<FunctionListener>([&, i](KOSEvent*) {
                if (i == 1) secondMayFinish.Wait();
                ++delivered;
            }));
            host->AddListener(source.get(), listeners.back()->listener());
        }
        CountingTrigger trigger(&delivered);
        KOS_EVENT_DATA record = Header(1);
        record.context = source.get();
        {
            KOSRef<KOSEvent> event;
            ASSERT_TRUE(eventFactory->CreateTriggerEvent(&record, &trigger, event.out()));
            source->Cast(event.get());
        } // the creator's reference goes while the host still delivers
        if (c.listeners > 0) {
            EXPECT_FALSE(trigger.fired.WaitFor(1, std::chrono::milliseconds(50)));
            secondMayFinish.Open();
        }
        ASSERT_TRUE(trigger.fired.WaitFor(1));
        EXPECT_EQ(trigger.fired.Values(), std::vector<int>{c.listeners});
        for (auto& listener : listeners) host->RemoveListener(source.get(), listener->listener());
        EXPECT_EQ(trigger.fired.Count(), 1u);
    }
}

// One case per casting function: what it casts on and what its record must say.
struct CastCase {
    const char* name;
    uint32_t size;
    uint32_t group;
    bool contextIsSource;
    bool hasSubject;
};

TEST_F(EventTest, TheCoreCastingFunctionsBuildTheirRecords)
{
    KOSRef<KOSEventSource> source;
    ASSERT_TRUE(eventFactory->CreateEventSource(nullptr, nullptr, source.out()));
    KOSRef<KOSEventQueue> queue;
    ASSERT_TRUE(eventFactory->CreateEventQueue(queue.out()));
    source->AddQueue(queue.get());
    KOSRef<KOSEventCasterControl> caster;
    ASSERT_TRUE(eventFactory->CreateEventCaster(caster.out()));
    KOSRef<KOSEvent> castOnCaster; // the caster calls its listener before Cast returns
    FunctionListener onCaster([&](KOSEvent* event) { castOnCaster = KOSRef<KOSEvent>::Hold(event); });
    caster->AddListener(onCaster.listener());

    class Body : public KOSThreadCallback {
        uint32_t Run() override { return 0; }
    } body;
    KOSRef<KOSThread> thread;
    ASSERT_TRUE(threadFactory->CreateThread(&body, u"", 3, KOS_THREAD_SYSTEM, thread.out()));
    KOSRef<KOSService> service;
    ASSERT_TRUE(serviceFactory->CreateService(u"s", u"d", nullptr, 0, service.out()));

    const uint32_t object = sizeof(KOS_OBJECT_EVENT_DATA), header = sizeof(KOS_EVENT_DATA);
    struct Row {
        CastCase expected;
        uint32_t type;
        void* subject;
        std::function<bool()> cast;
    } rows[] = {
        {{"thread", object, 1, true, true}, kcore::g_threadEventType, thread.get(),
         [&] { return KOSCastThreadEvent(source.get(), thread.get(), 9); }},
        {{"thread manager", object, 0, true, true}, kcore::g_threadEventType, thread.get(),
         [&] { return KOSCastThreadManagerEvent(source.get(), thread.get(), 9, false); }},
        {{"service", object, 1, true, true}, kcore::g_serviceEventType, service.get(),
         [&] { return KOSCastServiceEvent(source.get(), service.get(), 9); }},
        {{"service manager", object, 0, true, true}, kcore::g_serviceEventType, service.get(),
         [&] { return KOSCastServiceManagerEvent(source.get(), service.get(), 9, false); }},
        {{"system", header, 0, false, false}, kcore::g_systemEventType, nullptr,
         [&] { return KOSCastSystemEvent(caster.get(), 9); }},
        {{"application", object, 0, false, true}, kcore::g_applicationEventType, service.get(),
         [&] { return KOSCastApplicationEvent(caster.get(), service.get(), 9); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected.name);
        ASSERT_TRUE(row.cast());
        KOSRef<KOSEvent> event;
        if (row.expected.contextIsSource) {
            ASSERT_TRUE(queue->Peek(event.out()));
            KOSRef<KOSEvent> popped;
            queue->WaitPop(popped.out());
        } else {
            ASSERT_TRUE(castOnCaster);
            event = std::move(castOnCaster);
        }
        KOS_EVENT_DATA* record = event->GetData();
        EXPECT_EQ(record->size, row.expected.size);
        EXPECT_EQ(record->code, KOSMakeEventCode(row.type, row.expected.group, 9));
        EXPECT_EQ(record->accessor(record->context, 1), row.expected.contextIsSource ? source.get() : nullptr);
        EXPECT_EQ(record->accessor(record->context, 2), nullptr);
        if (row.expected.hasSubject) {
            auto* withSubject = static_cast<KOS_OBJECT_EVENT_DATA*>(record);
            EXPECT_EQ(withSubject->subjectAccessor(withSubject->subject, 1), row.subject);
        }
    }
    caster->RemoveListener(onCaster.listener());
    source->RemoveQueue(queue.get());
}

TEST_F(EventTest, TheReleaseOptionKeepsTheSubjectAliveUntilTheEventIsGone)
{
    KOSRef<KOSEventSource> source;
    ASSERT_TRUE(eventFactory->CreateEventSource(nullptr, nullptr, source.out()));
    KOSRef<KOSEventQueue> queue;
    ASSERT_TRUE(eventFactory->CreateEventQueue(queue.out()));
    source->AddQueue(queue.get());
    class Body : public KOSThreadCallback {
        uint32_t Run() override { return 0; }
    } body;
    KOSRef<KOSThread> thread; // a system thread: its count is the test's alone
    ASSERT_TRUE(threadFactory->CreateThread(&body, u"", 3, KOS_THREAD_SYSTEM, thread.out()));
    auto Count = [&] {
        thread->AddRef();
        return thread->Release();
    };

    thread->AddRef(); // the reference handed over
    EXPECT_TRUE(KOSCastThreadManagerEvent(source.get(), thread.get(), 1, true));
    EXPECT_EQ(Count(), 2u); // still held for the queued event
    {
        KOSRef<KOSEvent> event;
        ASSERT_TRUE(queue->WaitPop(event.out()));
        EXPECT_EQ(Count(), 2u);
    }
    EXPECT_EQ(Count(), 1u);

    // Without a source nothing is cast and the reference goes at once.
    thread->AddRef();
    EXPECT_FALSE(KOSCastThreadManagerEvent(nullptr, thread.get(), 1, true));
    EXPECT_EQ(Count(), 1u);
    source->RemoveQueue(queue.get());
}

} // namespace
