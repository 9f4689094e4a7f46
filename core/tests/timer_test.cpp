// Timers: ticks at the interval, one-shot timers, changes while running, and the timer thread.
#include <atomic>

#include "CoreServicesTestEnv.h"
#include "TestObjects.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

// A queue that records the context of every tick pushed into it, on the timer thread.
class TickQueue final : public KOSRefCounted<KOSEventQueue, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSEventQueue, IID_KOSInterface);
    }
    bool Push(KOSEvent* event) override
    {
        ticks.Add(event != nullptr ? event->GetData()->context : nullptr);
        return true;
    }
    bool WaitPop(KOSEvent** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Peek(KOSEvent** out) override
    {
        *out = nullptr;
        return false;
    }
    Recorder<void*> ticks;
};

constexpr uint32_t kTickCode = 0x00050001;

class TimerTest : public CoreServicesTest {
protected:
    void SetUp() override
    {
        CoreServicesTest::SetUp();
        KOS_EVENT_DATA record{sizeof record, kTickCode, nullptr, nullptr}; // the timer fills in both
        ASSERT_TRUE(eventFactory->CreateEvent(&record, tick.out()));
    }
    void TearDown() override
    {
        tick.reset();
        CoreServicesTest::TearDown();
    }
    KOSRef<KOSTimerEventSource> Timer(uint32_t interval, bool repeating, KOSEvent* tickEvent, KOSInterface* owner = nullptr)
    {
        KOSRef<KOSTimerEventSource> timer;
        EXPECT_TRUE(eventFactory->CreateTimerEventSource(owner, interval, repeating, tickEvent, timer.out()));
        return timer;
    }
    // The timer's ticks pushed straight into a recording queue.
    KOSRef<TickQueue> Attach(KOSTimerEventSource* timer)
    {
        KOSRef<TickQueue> queue(new TickQueue());
        timer->AddQueue(queue.get());
        return queue;
    }

    KOSRef<KOSEvent> tick;
};

TEST_F(TimerTest, ARepeatingTimerDeliversTicksCarryingTheTimerAtItsInterval)
{
    StartServices();
    KOSRef<KOSEventHost> host = DefaultHost();
    KOSRef<KOSTimerEventSource> timer = Timer(50, true, tick.get());
    Recorder<std::pair<uint32_t, void*>> ticks;
    FunctionListener listener([&](KOSEvent* event) {
        KOS_EVENT_DATA* record = event->GetData();
        ticks.Add({event->GetType(), record->accessor(record->context, 1)});
    });
    host->AddListener(timer.get(), listener.listener());

    const uint64_t started = kpl::GetTickCount64();
    ASSERT_TRUE(timer->Start());
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_TRUE(timer->Start()); // already running
    ASSERT_TRUE(ticks.WaitFor(5));
    // Ticks never come early: the fifth is due 250 ms after the start.
    EXPECT_GE(kpl::GetTickCount64() - started, 240u);
    EXPECT_TRUE(timer->Stop());
    EXPECT_FALSE(timer->Stop()); // not running
    for (auto [code, context] : ticks.Values()) {
        EXPECT_EQ(code, kTickCode);
        EXPECT_EQ(context, static_cast<void*>(static_cast<KOSEventSource*>(timer.get())));
    }
    host->RemoveListener(timer.get(), listener.listener());
}

TEST_F(TimerTest, AOneShotTimerTicksOnceAndCanBeArmedAgain)
{
    StartServices();
    KOSRef<KOSTimerEventSource> timer = Timer(20, false, tick.get());
    KOSRef<TickQueue> queue = Attach(timer.get());
    ASSERT_TRUE(timer->Start());
    ASSERT_TRUE(queue->ticks.WaitFor(1));
    EXPECT_FALSE(timer->IsRunning()); // stopped before its tick was cast
    EXPECT_FALSE(queue->ticks.WaitFor(2, std::chrono::milliseconds(150)));
    ASSERT_TRUE(timer->Start());
    ASSERT_TRUE(queue->ticks.WaitFor(2));
    timer->RemoveQueue(queue.get());
}

TEST_F(TimerTest, AOneShotTimerRestartedByItsListenerTicksAgain)
{
    StartServices();
    KOSRef<KOSEventHost> host = DefaultHost();
    KOSRef<KOSTimerEventSource> timer = Timer(10, false, tick.get());
    Recorder<int> ticks;
    FunctionListener listener([&](KOSEvent*) {
        ticks.Add(1);
        if (ticks.Count() < 5) {
            EXPECT_TRUE(timer->Start());
        }
    });
    host->AddListener(timer.get(), listener.listener());
    timer->Start();
    ASSERT_TRUE(ticks.WaitFor(5)); // no restart is lost to the timer thread's own stop
    host->RemoveListener(timer.get(), listener.listener());
}

TEST_F(TimerTest, ChangingIntervalOrRepetitionRestartsARunningTimerAndOnlyStoresOnAStoppedOne)
{
    StartServices();
    KOSRef<KOSTimerEventSource> timer = Timer(60000, true, tick.get());
    KOSRef<TickQueue> queue = Attach(timer.get());

    EXPECT_TRUE(timer->SetInterval(30));
    EXPECT_EQ(timer->GetInterval(), 30u);
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_TRUE(timer->SetRepeating(false));
    EXPECT_FALSE(timer->IsRepeating());
    EXPECT_FALSE(timer->IsRunning());

    timer->SetRepeating(true);
    timer->SetInterval(60000);
    ASSERT_TRUE(timer->Start());
    EXPECT_TRUE(timer->SetInterval(20)); // counts from now with the new period
    EXPECT_TRUE(timer->IsRunning());
    ASSERT_TRUE(queue->ticks.WaitFor(3));
    EXPECT_TRUE(timer->SetRepeating(false)); // restarted as a one-shot timer
    const size_t before = queue->ticks.Count();
    ASSERT_TRUE(queue->ticks.WaitFor(before + 1));
    EXPECT_FALSE(queue->ticks.WaitFor(before + 2, std::chrono::milliseconds(150)));
    EXPECT_FALSE(timer->IsRunning());
    timer->RemoveQueue(queue.get());
}

TEST_F(TimerTest, TheTickEventIsHeldByTheTimerAndATimerWithoutOneTicksNothing)
{
    StartServices();
    bool ownerGone = false;
    auto* owner = new TrackedObject(&ownerGone);
    KOSRef<KOSTimerEventSource> timer = Timer(10, false, nullptr, owner);
    KOSRef<KOSEvent> none;
    EXPECT_FALSE(timer->GetTickEvent(none.out()));
    EXPECT_EQ(none.get(), nullptr);

    KOSRef<TickQueue> queue = Attach(timer.get());
    EXPECT_EQ(owner->Count(), 2); // one owner reference per attached queue
    timer->Start();
    for (int i = 0; i < 1000 && timer->IsRunning(); ++i) kpl::Sleep(10);
    EXPECT_FALSE(timer->IsRunning()); // its one tick has passed
    EXPECT_EQ(queue->ticks.Count(), 0u);

    EXPECT_TRUE(timer->SetTickEvent(tick.get()));
    KOSRef<KOSEvent> got;
    ASSERT_TRUE(timer->GetTickEvent(got.out()));
    EXPECT_EQ(got.get(), tick.get());
    timer->RemoveQueue(queue.get());
    EXPECT_EQ(owner->Count(), 1);
    owner->Release();
    EXPECT_TRUE(ownerGone);
}

TEST_F(TimerTest, ReleasingARunningTimerStopsItBeforeItIsFreed)
{
    StartServices();
    KOSRef<TickQueue> queue;
    {
        KOSRef<KOSTimerEventSource> timer = Timer(10, true, tick.get());
        queue = Attach(timer.get());
        timer->Start();
        ASSERT_TRUE(queue->ticks.WaitFor(2));
    } // the last reference of a running timer
    const size_t ticks = queue->ticks.Count();
    EXPECT_FALSE(queue->ticks.WaitFor(ticks + 1, std::chrono::milliseconds(100)));
}

TEST_F(TimerTest, TimersTickOnlyWhileTheTimerServiceRuns)
{
    KOSRef<KOSTimerEventSource> early = Timer(10, true, tick.get());
    EXPECT_FALSE(early->Start()); // no timer thread will come: refused, not waited for
    EXPECT_FALSE(early->IsRunning());

    auto TimerThreads = [&] {
        KOSRef<KOSList> threads;
        EXPECT_TRUE(threadManager->GetThreads(KOS_THREAD_RUNNING, 0, threads.out(), 0));
        int count = 0;
        KOSInterface* item = nullptr;
        while (threads->TakeHead(&item)) {
            KOSRef<KOSThread> thread(static_cast<KOSThread*>(item));
            KOSRef<KOSString> name;
            if (thread->GetName(name.out()) && name->IsEqual(u"Timer Manager")) ++count;
        }
        return count;
    };
    StartServices();
    EXPECT_EQ(TimerThreads(), 1);
    KOSRef<TickQueue> queue = Attach(early.get());
    ASSERT_TRUE(early->Start());
    ASSERT_TRUE(queue->ticks.WaitFor(1));
    StopServices(); // the timer thread ends; its timers stop ticking
    EXPECT_EQ(TimerThreads(), 0);
    const size_t ticks = queue->ticks.Count();
    EXPECT_FALSE(queue->ticks.WaitFor(ticks + 1, std::chrono::milliseconds(100)));

    // After the service stopped a timer is marked running but never ticks.
    KOSRef<KOSTimerEventSource> late = Timer(10, true, tick.get());
    KOSRef<TickQueue> lateQueue = Attach(late.get());
    EXPECT_TRUE(late->Start());
    EXPECT_TRUE(late->IsRunning());
    EXPECT_FALSE(lateQueue->ticks.WaitFor(1, std::chrono::milliseconds(100)));
    EXPECT_TRUE(late->Stop());
    early->RemoveQueue(queue.get());
    late->RemoveQueue(lateQueue.get());
}

} // namespace
