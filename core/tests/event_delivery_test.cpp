// Queues, sources with filters and hooks, casters, listeners and event hosts.
#include <atomic>
#include <thread>

#include "CoreServicesTestEnv.h"
#include "KOSEventHostImpl.h"
#include "TestObjects.h"
#include "kpl/thread.h"

namespace {

// Counts the calls of the accessor of the records built by Record().
std::atomic<int> g_accessorCalls{0};
void* CountingAccessor(void* context, uint32_t what)
{
    ++g_accessorCalls;
    return what == 1 ? context : nullptr;
}

class DeliveryTest : public CoreServicesTest {
protected:
    KOSRef<KOSEvent> Event(KOSEventSource* source, uint32_t code, KOSEventAccessorProc accessor = &KOSEventAccessor)
    {
        KOS_EVENT_DATA record{sizeof record, code, source, accessor};
        KOSRef<KOSEvent> event;
        EXPECT_TRUE(eventFactory->CreateEvent(&record, event.out()));
        return event;
    }
    KOSRef<KOSEventSource> Source(KOSInterface* owner = nullptr, KOSEventSourceCallback* filter = nullptr)
    {
        KOSRef<KOSEventSource> source;
        EXPECT_TRUE(eventFactory->CreateEventSource(owner, filter, source.out()));
        return source;
    }
    KOSRef<KOSEventQueue> Queue()
    {
        KOSRef<KOSEventQueue> queue;
        EXPECT_TRUE(eventFactory->CreateEventQueue(queue.out()));
        return queue;
    }
    KOSRef<KOSEventHost> NewHost()
    {
        KOSRef<KOSEventHost> host;
        EXPECT_TRUE(eventFactory->CreateEventHost(host.out()));
        return host;
    }
    // The codes left in a queue, emptying it.
    std::vector<uint32_t> Drain(KOSEventQueue* queue)
    {
        std::vector<uint32_t> codes;
        KOSRef<KOSEvent> head;
        while (queue->Peek(head.out())) {
            KOSRef<KOSEvent> taken;
            queue->WaitPop(taken.out());
            codes.push_back(taken->GetType());
        }
        return codes;
    }
};

TEST_F(DeliveryTest, AQueueIsAFifoThatPeekLeavesAndANullEntryEnds)
{
    KOSRef<KOSEventQueue> queue = Queue();
    KOSRef<KOSEvent> none;
    EXPECT_FALSE(queue->Peek(none.out()));
    queue->Push(Event(nullptr, 1).get());
    queue->Push(Event(nullptr, 2).get());
    queue->Push(nullptr);
    KOSRef<KOSEvent> first, again, taken;
    ASSERT_TRUE(queue->Peek(first.out()));
    ASSERT_TRUE(queue->Peek(again.out()));
    EXPECT_EQ(first.get(), again.get());
    ASSERT_TRUE(queue->WaitPop(taken.out()));
    EXPECT_EQ(taken.get(), first.get());
    ASSERT_TRUE(queue->WaitPop(taken.out()));
    EXPECT_EQ(taken->GetType(), 2u);
    EXPECT_FALSE(queue->WaitPop(taken.out())); // the null entry
    EXPECT_EQ(taken.get(), nullptr);

    // WaitPop waits for a push from another thread.
    std::thread pusher([&] {
        kpl::Sleep(20);
        queue->Push(Event(nullptr, 3).get());
    });
    ASSERT_TRUE(queue->WaitPop(taken.out()));
    EXPECT_EQ(taken->GetType(), 3u);
    pusher.join();
}

TEST_F(DeliveryTest, ASourceCountsItsOwnerOncePerAttachedQueue)
{
    bool destroyed = false;
    auto* owner = new TrackedObject(&destroyed);
    KOSRef<KOSEventSource> source = Source(owner);
    KOSRef<KOSEventQueue> a = Queue(), b = Queue();
    EXPECT_TRUE(source->AddQueue(a.get()));
    EXPECT_TRUE(source->AddQueue(a.get())); // already attached: no second reference
    EXPECT_TRUE(source->AddQueue(b.get()));
    EXPECT_EQ(owner->Count(), 3);
    EXPECT_TRUE(source->HasQueue(a.get()));
    EXPECT_TRUE(source->RemoveQueue(a.get()));
    EXPECT_TRUE(source->RemoveQueue(a.get())); // not attached: true, nothing released
    EXPECT_FALSE(source->HasQueue(a.get()));
    EXPECT_EQ(owner->Count(), 2);
    source->RemoveQueue(b.get());
    EXPECT_EQ(owner->Count(), 1);
    owner->Release();
    EXPECT_TRUE(destroyed);
}

class Filter final : public KOSEventSourceCallback {
public:
    bool pass = true;
    bool FilterEvent(KOSEvent*) override { return pass; }
};

class Hook final : public KOSRefCounted<KOSEventHook, KOSAtomicCount> {
public:
    bool pass = true;
    int calls = 0;
    bool QueryInterface(const GUID* id, void** out) override { return KOSAnswerQuery(this, id, out, IID_KOSInterface); }
    bool OnEvent(KOSEvent*) override
    {
        ++calls;
        return pass;
    }
};

TEST_F(DeliveryTest, AFilterOrAHookThatSaysNoStopsTheCastBeforeAnyQueue)
{
    struct Case {
        const char* name;
        bool filterPasses;
        bool hookPasses;
        bool delivered;
    } cases[] = {
        {"both pass", true, true, true},
        {"filter refuses", false, true, false},
        {"hook refuses", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filter filter;
        filter.pass = c.filterPasses;
        KOSRef<Hook> hook(new Hook());
        hook->pass = c.hookPasses;
        KOSRef<KOSEventSource> source = Source(nullptr, &filter);
        KOSRef<KOSEventProcessor> processor;
        ASSERT_TRUE(source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(processor.out())));
        processor->AddHook(hook.get());
        KOSRef<KOSEventQueue> a = Queue(), b = Queue();
        source->AddQueue(a.get());
        source->AddQueue(b.get());

        g_accessorCalls = 0;
        EXPECT_EQ(source->Cast(Event(source.get(), 7, &CountingAccessor).get()), c.delivered);
        EXPECT_EQ(Drain(a.get()), c.delivered ? std::vector<uint32_t>{7} : std::vector<uint32_t>{});
        EXPECT_EQ(Drain(b.get()), c.delivered ? std::vector<uint32_t>{7} : std::vector<uint32_t>{});
        EXPECT_EQ(g_accessorCalls, c.delivered ? 1 : 0);
        EXPECT_EQ(hook->calls, c.filterPasses ? 1 : 0);
        processor->RemoveHook(hook.get());
        source->RemoveQueue(a.get());
        source->RemoveQueue(b.get());
    }
    // No queue, no hook: the cast succeeds and nobody receives it.
    EXPECT_TRUE(Source()->Cast(Event(nullptr, 1).get()));
}

// A listener of a caster that runs `action` when called.
struct CasterListener {
    explicit CasterListener(std::vector<int>* calls, int index, std::function<void()> action = {})
        : callback([=](KOSEvent*) {
              calls->push_back(index);
              if (action) action();
          })
    {
    }
    FunctionListener callback;
    KOSEventListener* get() const { return callback.listener(); }
};

TEST_F(DeliveryTest, AListenerThatRemovesItselfDuringACastDoesNotStopTheRest)
{
    KOSRef<KOSEventCasterControl> caster;
    ASSERT_TRUE(eventFactory->CreateEventCaster(caster.out()));
    std::vector<int> calls;
    std::unique_ptr<CasterListener> second, late;
    bool hadItselfDuringCast = true;
    late = std::make_unique<CasterListener>(&calls, 9);
    CasterListener first(&calls, 1);
    second = std::make_unique<CasterListener>(&calls, 2, [&] {
        caster->RemoveListener(second->get());
        hadItselfDuringCast = caster->HasListener(second->get());
        caster->AddListener(late->get()); // added during the cast: called from the next cast on
    });
    CasterListener third(&calls, 3);
    for (CasterListener* l : {&first, second.get(), &third}) caster->AddListener(l->get());
    caster->AddListener(first.get()); // twice: called once

    EXPECT_TRUE(caster->Cast(Event(nullptr, 1).get()));
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(hadItselfDuringCast);
    EXPECT_FALSE(caster->HasListener(second->get()));
    calls.clear();
    caster->Cast(Event(nullptr, 2).get());
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 9}));

    // A caster is not an event source.
    void* asSource = nullptr;
    EXPECT_FALSE(caster->QueryInterface(&IID_KOSEventSource, &asSource));
    EXPECT_EQ(asSource, nullptr);
    for (CasterListener* l : {&first, &third, late.get()}) caster->RemoveListener(l->get());
}

TEST_F(DeliveryTest, ACasterReleasedByItsListenerGoesOnlyAfterTheCast)
{
    KOSEventCasterControl* caster = nullptr;
    ASSERT_TRUE(eventFactory->CreateEventCaster(&caster));
    std::vector<int> calls;
    CasterListener releaser(&calls, 1, [&] { caster->Release(); });
    CasterListener after(&calls, 2);
    caster->AddListener(releaser.get());
    caster->AddListener(after.get());
    caster->Cast(Event(nullptr, 1).get()); // the caster is destroyed as the cast ends
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST_F(DeliveryTest, AHostAttachesToASourceWhileAnyListenerIsRegisteredForIt)
{
    bool destroyed = false;
    auto* owner = new TrackedObject(&destroyed);
    KOSRef<KOSEventSource> source = Source(owner);
    KOSRef<KOSEventHost> host = NewHost();
    CodeListener a, b;
    EXPECT_TRUE(host->AddListener(source.get(), a.listener()));
    EXPECT_EQ(owner->Count(), 2);
    EXPECT_TRUE(host->AddListener(source.get(), a.listener())); // twice: delivered once
    EXPECT_TRUE(host->AddListener(source.get(), b.listener()));
    EXPECT_EQ(owner->Count(), 2);
    EXPECT_TRUE(host->HasListener(source.get(), b.listener()));

    StartServices(); // the host's thread starts with the services
    for (uint32_t code = 1; code <= 5; ++code) source->Cast(Event(source.get(), code).get());
    ASSERT_TRUE(a.codes.WaitFor(5));
    ASSERT_TRUE(b.codes.WaitFor(5));
    EXPECT_EQ(a.codes.Values(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(b.codes.Values(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    host->RemoveListener(source.get(), a.listener());
    EXPECT_EQ(owner->Count(), 2);
    EXPECT_FALSE(host->HasListener(source.get(), a.listener()));
    host->RemoveListener(source.get(), b.listener());
    EXPECT_EQ(owner->Count(), 1);
    owner->Release();
    EXPECT_TRUE(destroyed);
}

TEST_F(DeliveryTest, AnAdmittedListenerGetsOnlyWhatItsTestLetsThroughUntilItIsRemoved)
{
    bool destroyed = false;
    auto* owner = new TrackedObject(&destroyed);
    KOSRef<KOSEventSource> source = Source(owner);
    KOSRef<KOSEventHost> created = NewHost();
    auto* host = static_cast<KOSEventHostImpl*>(created.get());
    std::atomic<int> tests{0};
    auto evenOnly = [&](KOSEvent* event) {
        ++tests;
        return event->GetType() % 2 == 0;
    };
    CodeListener a, b, c;
    ASSERT_TRUE(host->AddAdmittedListener(source.get(), a.listener(), evenOnly));
    EXPECT_EQ(owner->Count(), 2); // one queue attached for the source, as with AddListener
    // The test belongs to the source's first listener; later ones share it.
    EXPECT_FALSE(host->AddAdmittedListener(source.get(), c.listener(), [](KOSEvent*) { return true; }));
    EXPECT_TRUE(host->AddListener(source.get(), b.listener()));
    EXPECT_EQ(owner->Count(), 2);

    StartServices();
    for (uint32_t code = 1; code <= 6; ++code) source->Cast(Event(source.get(), code).get());
    ASSERT_TRUE(a.codes.WaitFor(3));
    ASSERT_TRUE(b.codes.WaitFor(3));
    EXPECT_EQ(a.codes.Values(), (std::vector<uint32_t>{2, 4, 6}));
    EXPECT_EQ(b.codes.Values(), (std::vector<uint32_t>{2, 4, 6}));
    EXPECT_TRUE(c.codes.Values().empty());
    EXPECT_EQ(tests.load(), 6); // once per cast, on the casting thread

    host->RemoveListener(source.get(), a.listener());
    host->RemoveListener(source.get(), b.listener());
    EXPECT_EQ(owner->Count(), 1);
    source->Cast(Event(source.get(), 8).get());
    EXPECT_EQ(tests.load(), 6);
    // Without listeners the source may get a plain one again.
    EXPECT_TRUE(host->AddListener(source.get(), c.listener()));
    source->Cast(Event(source.get(), 9).get());
    ASSERT_TRUE(c.codes.WaitFor(1));
    EXPECT_EQ(c.codes.Values(), (std::vector<uint32_t>{9}));
    host->RemoveListener(source.get(), c.listener());
    owner->Release();
    EXPECT_TRUE(destroyed);
}

TEST_F(DeliveryTest, RemovingAListenerDuringDeliveryTakesEffectFromTheNextEvent)
{
    StartServices();
    KOSRef<KOSEventHost> host = DefaultHost();
    KOSRef<KOSEventSource> source = Source();
    CodeListener second;
    FunctionListener first([&](KOSEvent*) { host->RemoveListener(source.get(), second.listener()); });
    host->AddListener(source.get(), first.listener());
    host->AddListener(source.get(), second.listener());
    CodeListener marker; // registered last: its second event shows both events were delivered
    host->AddListener(source.get(), marker.listener());
    source->Cast(Event(source.get(), 1).get());
    source->Cast(Event(source.get(), 2).get());
    ASSERT_TRUE(marker.codes.WaitFor(2));
    EXPECT_EQ(second.codes.Values(), std::vector<uint32_t>{1});
    host->RemoveListener(source.get(), first.listener());
    host->RemoveListener(source.get(), marker.listener());
}

// A source that hands the test the queue a host attaches to it.
class CapturingSource final : public KOSRefCounted<KOSEventSource, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSEventSource, IID_KOSInterface);
    }
    bool AddQueue(KOSEventQueue* q) override
    {
        queue = KOSRef<KOSEventQueue>::Hold(q);
        return true;
    }
    bool RemoveQueue(KOSEventQueue*) override
    {
        queue.reset();
        return true;
    }
    bool HasQueue(KOSEventQueue* q) override { return queue.get() == q; }
    bool Cast(KOSEvent* event) override { return queue->Push(event); }

    KOSRef<KOSEventQueue> queue;
};

TEST_F(DeliveryTest, AStoppedHostDeliversWhatCameBeforeTheStopAndKeepsTheRestUntilItGoes)
{
    StartServices();
    KOSRef<KOSEventHost> host = NewHost();
    KOSRef<CapturingSource> source(new CapturingSource());
    Gate proceed;
    Recorder<uint32_t> seen;
    FunctionListener listener([&](KOSEvent* event) {
        seen.Add(event->GetType());
        if (event->GetType() == 1) proceed.Wait();
    });
    host->AddListener(source.get(), listener.listener());
    ASSERT_TRUE(source->queue);

    struct Trigger final : KOSEventTriggerCallback {
        void OnTriggered() override { fired = true; }
        std::atomic<bool> fired{false};
    } trigger;
    source->Cast(Event(source.get(), 1).get());
    ASSERT_TRUE(seen.WaitFor(1)); // the host is inside event 1
    source->Cast(Event(source.get(), 2).get());
    source->queue->Push(nullptr); // how a stop tells the thread to end
    {
        KOS_EVENT_DATA record{sizeof record, 3, source.get(), &KOSEventAccessor};
        KOSRef<KOSEvent> behindTheStop;
        ASSERT_TRUE(eventFactory->CreateTriggerEvent(&record, &trigger, behindTheStop.out()));
        source->Cast(behindTheStop.get());
    }
    proceed.Open();
    ASSERT_TRUE(seen.WaitFor(2));
    static_cast<KOSEventHostImpl*>(host.get())->StopThread(); // joins the thread that has ended
    EXPECT_EQ(seen.Values(), (std::vector<uint32_t>{1, 2}));
    EXPECT_FALSE(trigger.fired);
    host->RemoveListener(source.get(), listener.listener());
    host.reset(); // the queue goes with the host, and event 3 with it
    EXPECT_TRUE(trigger.fired);
}

TEST_F(DeliveryTest, AListenerMayReleaseTheLastReferenceToItsOwnHost)
{
    StartServices();
    KOSEventHost* host = nullptr;
    ASSERT_TRUE(eventFactory->CreateEventHost(&host));
    KOSRef<KOSEventSource> source = Source();
    Recorder<int> calls;
    FunctionListener releaser([&](KOSEvent*) {
        calls.Add(1);
        host->Release(); // the host goes on its own thread, in the middle of a delivery
    });
    FunctionListener after([&](KOSEvent*) { calls.Add(2); });
    host->AddListener(source.get(), releaser.listener());
    host->AddListener(source.get(), after.listener());
    source->Cast(Event(source.get(), 1).get());
    ASSERT_TRUE(calls.WaitFor(2));
    EXPECT_EQ(calls.Values(), (std::vector<int>{1, 2}));
}

TEST_F(DeliveryTest, AHostCreatedWhileTheHostsRunStartsAtOnceAndOnlyTheDefaultHostIsShared)
{
    KOSRef<KOSEventHost> defaultHost = DefaultHost(), again = DefaultHost();
    EXPECT_EQ(defaultHost.get(), again.get());
    StartServices();
    KOSRef<KOSEventHost> host = NewHost();
    EXPECT_NE(host.get(), defaultHost.get());
    KOSRef<KOSEventSource> source = Source();
    CodeListener listener;
    host->AddListener(source.get(), listener.listener());
    source->Cast(Event(source.get(), 4).get());
    ASSERT_TRUE(listener.codes.WaitFor(1));
    host->RemoveListener(source.get(), listener.listener());
}

TEST_F(DeliveryTest, ALockedListenerSerialisesItsCallback)
{
    std::atomic<int> inside{0}, overlaps{0};
    FunctionListener locked(
        [&](KOSEvent*) {
            if (++inside > 1) ++overlaps;
            kpl::Sleep(1);
            --inside;
        },
        true);
    EXPECT_TRUE(locked.listener()->IsLocked());
    FunctionListener unlocked([](KOSEvent*) {});
    EXPECT_FALSE(unlocked.listener()->IsLocked());
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            for (int n = 0; n < 20; ++n) locked.listener()->OnEvent(nullptr);
        });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(overlaps, 0);
}

} // namespace
