// Threads: state changes and their events, suspension, system threads, the thread manager and
// thread events.
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "CoreServicesTestEnv.h"
#include "KOSThreadEventImpl.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

class Body final : public KOSThreadCallback {
public:
    explicit Body(std::function<void()> run) : m_run(std::move(run)) {}
    uint32_t Run() override
    {
        m_run();
        return 0;
    }

private:
    std::function<void()> m_run;
};

template <class Predicate>
bool WaitUntil(Predicate done)
{
    const uint64_t end = kpl::GetTickCount64() + kLongWait.count();
    while (!done()) {
        if (kpl::GetTickCount64() > end) return false;
        kpl::Sleep(1);
    }
    return true;
}

bool Lists(KOSList* list, KOSInterface* object)
{
    KOSRef<KOSEnumeration> items;
    if (!list->GetEnumeration(items.out())) return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        if (item == object) return true;
    }
    return false;
}

class ThreadTest : public CoreServicesTest {
protected:
    void SetUp() override
    {
        CoreServicesTest::SetUp();
        StartServices(); // the event hosts run
        host = DefaultHost();
    }
    void TearDown() override
    {
        host.reset();
        CoreServicesTest::TearDown();
    }

    KOSRef<KOSThread> NewThread(KOSThreadCallback* body, uint32_t flags = 0, const char16_t* name = u"Worker")
    {
        KOSRef<KOSThread> thread;
        EXPECT_TRUE(threadFactory->CreateThread(body, name, KOS_THREAD_PRIORITY_NORMAL, flags, thread.out()));
        return thread;
    }
    KOSRef<KOSEventSource> SourceOf(KOSThread* thread)
    {
        KOSRef<KOSEventSource> source;
        EXPECT_TRUE(thread->GetEventSource(source.out()));
        return source;
    }
    KOSRef<KOSEventSource> ManagerSource()
    {
        KOSRef<KOSEventSource> source;
        EXPECT_TRUE(threadManager->GetEventSource(source.out()));
        return source;
    }
    KOSRef<KOSList> Threads(uint32_t include, uint32_t exclude)
    {
        KOSRef<KOSList> list;
        EXPECT_TRUE(threadManager->GetThreads(include, exclude, list.out(), 0));
        return list;
    }

    KOSRef<KOSEventHost> host;
};

TEST_F(ThreadTest, StartRunsTheBodyAndCastsEveryStateChangeInOrder)
{
    Gate gate;
    Recorder<int> ran;
    Body body([&] {
        ran.Add(1);
        gate.Wait();
    });
    KOSRef<KOSThread> thread = NewThread(&body);
    KOSRef<KOSEventSource> source = SourceOf(thread.get());
    CodeListener codes;
    Recorder<std::pair<void*, void*>> contextAndSubject;
    FunctionListener records([&](KOSEvent* event) {
        auto* record = static_cast<KOS_OBJECT_EVENT_DATA*>(event->GetData());
        EXPECT_EQ(record->size, sizeof(KOS_OBJECT_EVENT_DATA));
        contextAndSubject.Add({record->accessor(record->context, 1), record->subjectAccessor(record->subject, 1)});
    });
    host->AddListener(source.get(), codes.listener());
    host->AddListener(source.get(), records.listener());

    EXPECT_FALSE(thread->IsRunning());
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(ran.WaitFor(1));
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_TRUE(Lists(Threads(KOS_THREAD_RUNNING, 0).get(), thread.get()));
    EXPECT_FALSE(Lists(Threads(0, KOS_THREAD_RUNNING).get(), thread.get()));
    EXPECT_TRUE(thread->Start()); // running: changes nothing
    gate.Open();
    EXPECT_TRUE(thread->Stop());
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_FALSE(Lists(Threads(KOS_THREAD_RUNNING, 0).get(), thread.get()));
    EXPECT_TRUE(Lists(Threads(0, 0).get(), thread.get()));

    ASSERT_TRUE(codes.codes.WaitFor(6));
    EXPECT_EQ(codes.CodesOf(kcore::g_threadEventType, 1), (std::vector<uint32_t>{0, 1, 4, 0, 1, 3}));
    ASSERT_TRUE(contextAndSubject.WaitFor(6));
    for (auto [context, subject] : contextAndSubject.Values()) {
        EXPECT_EQ(context, static_cast<void*>(source.get()));
        EXPECT_EQ(subject, static_cast<void*>(thread.get()));
    }

    KOSRef<KOSString> name;
    ASSERT_TRUE(thread->GetName(name.out()));
    EXPECT_TRUE(name->IsEqual(u"Worker"));

    // A thread may run again after its body ended.
    gate.Open();
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(ran.WaitFor(2));
    thread->Stop();
    host->RemoveListener(source.get(), codes.listener());
    host->RemoveListener(source.get(), records.listener());
}

TEST_F(ThreadTest, SuspendParksTheBodyAndStopResumesASuspendedThreadBeforeJoiningIt)
{
    std::atomic<int> counter{0};
    std::atomic<bool> quit{false};
    Body body([&] {
        while (!quit) {
            ++counter;
            kpl::Sleep(1);
        }
    });
    KOSRef<KOSThread> thread = NewThread(&body);
    KOSRef<KOSEventSource> source = SourceOf(thread.get());
    CodeListener codes;
    host->AddListener(source.get(), codes.listener());
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return counter > 0; }));

    ASSERT_TRUE(thread->Suspend());
    EXPECT_EQ(thread->GetState() & KOS_THREAD_SUSPENDED, KOS_THREAD_SUSPENDED);
    int parked = counter;
    kpl::Sleep(30);
    EXPECT_EQ(counter, parked);
    ASSERT_TRUE(thread->Resume());
    ASSERT_TRUE(WaitUntil([&] { return counter > parked; }));

    thread->Suspend();
    quit = true;
    EXPECT_TRUE(thread->Stop()); // resumes the body, which can then end
    EXPECT_EQ(thread->GetState() & (KOS_THREAD_RUNNING | KOS_THREAD_SUSPENDED), 0u);

    ASSERT_TRUE(codes.codes.WaitFor(15));
    EXPECT_EQ(codes.CodesOf(kcore::g_threadEventType, 1),
              (std::vector<uint32_t>{0, 1, 4, 0, 1, 4, 0, 1, 5, 0, 1, 4, 0, 1, 3}));
    host->RemoveListener(source.get(), codes.listener());
}

TEST_F(ThreadTest, SetStateStartsAndJoinsWithoutHoldingTheLockTheEndingBodyNeeds)
{
    Gate gate;
    Recorder<int> ran;
    Body body([&] {
        ran.Add(1);
        gate.Wait();
    });
    KOSRef<KOSThread> thread = NewThread(&body);
    ASSERT_TRUE(thread->SetState(0, KOS_THREAD_RUNNING));
    ASSERT_TRUE(ran.WaitFor(1));
    std::thread opener([&] {
        kpl::Sleep(20);
        gate.Open();
    });
    auto stopped = std::async(std::launch::async, [&] { return thread->SetState(KOS_THREAD_RUNNING, 0); });
    ASSERT_EQ(stopped.wait_for(kLongWait), std::future_status::ready) << "SetState deadlocked with the body";
    EXPECT_TRUE(stopped.get());
    opener.join();
    EXPECT_FALSE(thread->IsRunning());
}

TEST_F(ThreadTest, PriorityChangesAreStoredAndCast)
{
    Body body([] {});
    KOSRef<KOSThread> thread = NewThread(&body);
    KOSRef<KOSEventSource> source = SourceOf(thread.get());
    CodeListener codes;
    host->AddListener(source.get(), codes.listener());
    EXPECT_TRUE(thread->SetPriority(3)); // unchanged: nothing cast
    EXPECT_TRUE(thread->SetPriority(2));
    EXPECT_EQ(thread->GetPriority(), 2);
    EXPECT_TRUE(thread->SetPriority(9)); // stored, never applied to the OS thread
    EXPECT_EQ(thread->GetPriority(), 9);
    ASSERT_TRUE(codes.codes.WaitFor(4));
    EXPECT_EQ(codes.CodesOf(kcore::g_threadEventType, 1), (std::vector<uint32_t>{0, 6, 0, 6}));
    host->RemoveListener(source.get(), codes.listener());
}

TEST_F(ThreadTest, SystemThreadsHaveNoNameNoSourceAndAreNeverRegistered)
{
    KOSRef<KOSEventSource> managerSource = ManagerSource();
    CodeListener registrations;
    host->AddListener(managerSource.get(), registrations.listener());

    Recorder<int> ran;
    Body body([&] { ran.Add(1); });
    KOSRef<KOSThread> system = NewThread(&body, KOS_THREAD_SYSTEM, u"Ignored");
    EXPECT_EQ(system->GetState(), KOS_THREAD_SYSTEM);
    KOSRef<KOSString> name;
    EXPECT_FALSE(system->GetName(name.out()));
    EXPECT_EQ(name.get(), nullptr);
    KOSRef<KOSEventSource> source;
    EXPECT_FALSE(system->GetEventSource(source.out()));
    EXPECT_EQ(source.get(), nullptr);
    system->Start();
    ASSERT_TRUE(ran.WaitFor(1));
    system->Stop();
    EXPECT_FALSE(Lists(Threads(0, 0).get(), system.get()));

    // A registered thread made afterwards: its registration is the first event the manager cast.
    Body other([] {});
    KOSRef<KOSThread> registered = NewThread(&other);
    ASSERT_TRUE(registrations.codes.WaitFor(1));
    EXPECT_EQ(registrations.CodesOf(kcore::g_threadEventType, 0), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(Lists(Threads(0, 0).get(), registered.get()));
    host->RemoveListener(managerSource.get(), registrations.listener());
}

TEST_F(ThreadTest, TheManagerNumbersThreadsAndItsEventsKeepTheirThreadAlive)
{
    KOSRef<KOSEventSource> managerSource = ManagerSource();
    Recorder<std::pair<uint32_t, uint32_t>> seen; // (code, id read from the subject)
    FunctionListener listener([&](KOSEvent* event) {
        auto* record = static_cast<KOS_OBJECT_EVENT_DATA*>(event->GetData());
        auto* thread = static_cast<KOSThread*>(record->subjectAccessor(record->subject, 1));
        seen.Add({KOSEventCodeOf(event->GetType()), thread->GetId()});
    });
    host->AddListener(managerSource.get(), listener.listener());
    const uint32_t before = Threads(0, 0)->GetCount(); // the hosts' and the timer's threads

    Body body([] {});
    KOSRef<KOSThread> first = NewThread(&body);
    KOSRef<KOSThread> second = NewThread(&body);
    const uint32_t firstId = first->GetId();
    EXPECT_EQ(second->GetId(), firstId + 1);
    // Released at once: the events still reach the listener with a live thread.
    first.reset();
    second.reset();
    ASSERT_TRUE(seen.WaitFor(4));
    auto values = seen.Values();
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::pair<uint32_t, uint32_t>>{
                          {0, firstId}, {0, firstId + 1}, {1, firstId}, {1, firstId + 1}}));
    EXPECT_EQ(Threads(0, 0)->GetCount(), before);
    host->RemoveListener(managerSource.get(), listener.listener());
}

TEST_F(ThreadTest, ACreatorMayReleaseItsThreadRightAfterStart)
{
    KOSRef<KOSEventSource> managerSource = ManagerSource();
    CodeListener registrations;
    host->AddListener(managerSource.get(), registrations.listener());
    const uint32_t before = Threads(0, 0)->GetCount();
    Recorder<int> done;
    std::atomic<bool> sawItself{false};
    Body body([&] {
        KOSRef<KOSThread> self;
        sawItself = threadManager->GetCurrentThread(self.out()) && self->IsCurrentThread();
        done.Add(1);
    });
    for (int i = 0; i < 20; ++i) {
        KOSRef<KOSThread> thread = NewThread(&body);
        thread->Start();
    } // every creator's reference goes while its body may not have begun
    ASSERT_TRUE(done.WaitFor(20));
    EXPECT_TRUE(sawItself);
    // Each thread is unregistered after its body has ended.
    ASSERT_TRUE(registrations.codes.WaitFor(40));
    EXPECT_EQ(Threads(0, 0)->GetCount(), before);
    KOSRef<KOSThread> current;
    EXPECT_FALSE(threadManager->GetCurrentThread(current.out())); // the test's own thread
    EXPECT_EQ(current.get(), nullptr);
    host->RemoveListener(managerSource.get(), registrations.listener());
}

TEST_F(ThreadTest, ABodyThatThrowsEndsLikeOneThatReturns)
{
    std::atomic<int> runs{0};
    Body body([&] {
        ++runs;
        throw std::runtime_error("body failed");
    });
    KOSRef<KOSThread> thread = NewThread(&body);
    for (int expected = 1; expected <= 2; ++expected) {
        thread->Start();
        thread->Stop();
        EXPECT_FALSE(thread->IsRunning());
        EXPECT_EQ(runs, expected);
    }
}

TEST(ThreadEventTest, WaitsSetsResetsAndPulsesLikeTheOsEvent)
{
    struct Case {
        bool autoReset;
        bool secondWaitSucceeds; // after one satisfied wait
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoReset ? "auto-reset" : "manual-reset");
        KOSRef<KOSThreadEvent> event(KOSThreadEventImpl::Create(c.autoReset, false));
        ASSERT_TRUE(event);
        EXPECT_FALSE(event->Wait(10));
        event->Set();
        EXPECT_TRUE(event->Wait(10));
        EXPECT_EQ(event->Wait(10), c.secondWaitSucceeds);
        event->Reset();
        EXPECT_FALSE(event->Wait(10));
        event->Pulse(); // nobody waits: stays unsignalled
        EXPECT_FALSE(event->Wait(10));
    }
    // 0 waits without a limit.
    KOSRef<KOSThreadEvent> later(KOSThreadEventImpl::Create(false, false));
    std::thread setter([&] {
        kpl::Sleep(30);
        later->Set();
    });
    EXPECT_TRUE(later->Wait(0));
    setter.join();
}

} // namespace
