// The scheduler thread: the tasks' events reach the manager's source in order, the removal comes
// after every event of the task, and the module's Start and Stop refuse a second call.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "TaskClockTest.h"

namespace {

constexpr GUID kId = kpl::MakeGuid("{0B8E2A51-3C44-4D0E-9E11-2A7F5D6C8B90}");

// The next event of `queue` within the deadline as (group, code) and its subject; (-1, -1) when
// none came.
std::pair<int, int> Next(KOSEventQueue* queue, void** subject = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    KDKPtr<KOSEvent> event;
    while (!queue->Peek(&event)) {
        if (std::chrono::steady_clock::now() > end) return {-1, -1};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    KDKPtr<KOSEvent> taken;
    queue->WaitPop(&taken);
    const uint32_t code = taken->GetType();
    if (subject != nullptr) *subject = static_cast<KOS_OBJECT_EVENT_DATA*>(taken->GetData())->subject;
    return {static_cast<int>(KOSEventGroupOf(code)), static_cast<int>(KOSEventCodeOf(code))};
}

} // namespace

TEST_F(TaskClockTest, TaskEventsReachTheManagersSourceInOrderAndRemovalComesLast)
{
    EXPECT_TRUE(module->Start());
    EXPECT_FALSE(module->Start());
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(manager->GetEventSource(&source));
    KDKPtr<KOSEventQueue> queue;
    ASSERT_TRUE(KDKEventFactory->CreateEventQueue(&queue));
    ASSERT_TRUE(source->AddQueue(queue.Get()));

    CountingOwner owner;
    KCETask* raw = nullptr;
    {
        KDKPtr<KCETask> task = Create(kId, u"a", &owner);
        raw = task.Get();
        task->SetName(u"b");
        task->SetDescription(u"c");
        task->Schedule(nullptr, KCE_RECUR_DAILY, 1, false);
        task->Deactivate();
    }
    const std::pair<int, int> expected[] = {{0, KCE_TASK_ADDED},
                                            {1, KCE_TASK_CHANGED},
                                            {1, KCE_TASK_NAME_CHANGED},
                                            {1, KCE_TASK_CHANGED},
                                            {1, KCE_TASK_DESCRIPTION_CHANGED},
                                            {1, KCE_TASK_CHANGED},
                                            {1, KCE_TASK_SCHEDULED},
                                            {1, KCE_TASK_CHANGED},
                                            {1, KCE_TASK_DEACTIVATED},
                                            {0, KCE_TASK_REMOVED}};
    for (const auto& e : expected) {
        void* subject = nullptr;
        EXPECT_EQ(Next(queue.Get(), &subject), e);
        EXPECT_EQ(subject, static_cast<void*>(raw));
    }
    KDKPtr<KOSList> tasks;
    ASSERT_TRUE(manager->GetTasks(&tasks));
    EXPECT_EQ(tasks->GetCount(), 0u);

    source->RemoveQueue(queue.Get());
    EXPECT_TRUE(module->Stop());
    EXPECT_FALSE(module->Stop());
}

TEST_F(TaskClockTest, ATickOfTheRunningSchedulerReadsTheClockAndRunsDueTasks)
{
    // The timer's tick is 20 s; the pass it starts is driven here through the same queue.
    CountingOwner owner;
    KDKPtr<KCETask> task = Create(kId, u"a", &owner);
    task->Schedule(nullptr, KCE_RECUR_HOURLY, 1, false);
    module->Manager()->SetClock([](KOS_DATETIME* now) { *now = At(2030, 5, 10, 8, 0); });
    ASSERT_TRUE(module->Start());
    const KOS_EVENT_DATA tick{sizeof(KOS_EVENT_DATA),
                              KOSMakeEventCode(KDKEventFactory->GetEventType(&KCE_EVENT_TYPE_SCHEDULER), 1, 0), nullptr,
                              nullptr};
    KDKPtr<KOSEvent> event;
    ASSERT_TRUE(KDKEventFactory->CreateEvent(&tick, &event));
    module->Manager()->Queue()->Push(event.Get());
    EXPECT_TRUE(WaitUntil([&] { return owner.runs == 1; }, 20));
    KOS_DATETIME last{};
    task->GetLastRunTime(&last);
    EXPECT_EQ(last.hour, 8);
    EXPECT_TRUE(module->Stop());
}
