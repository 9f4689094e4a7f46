// KCETaskManagerImpl: the registered tasks, their events and the scheduler thread "Task" that
// forwards the tasks' events and runs an evaluation pass at every tick of a 20 s timer.
// KCETaskFactoryImpl hands CreateTask to it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "KCETaskCoreImpl.h"
#include "kce/KCETaskManager.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSThread.h"

class KCETaskManagerImpl final : public KCETaskManager, public KOSThreadCallback {
public:
    static constexpr uint32_t kTickMs = 20000;

    // Null without the core's event services.
    static KCETaskManagerImpl* Create();

    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetTasks(KOSList** out) override;
    bool GetEventSource(KOSEventSource** out) override;

    bool CreateTask(const GUID* id, const char16_t* name, const char16_t* description, KCETaskCallback* callback,
                    KCETask** out);

    // The module's Start and Stop: the thread and the timer. False when already in that state.
    bool Start();
    bool Stop();
    // Once the module goes (after Stop): releases the events still queued for the stopped
    // thread. Each holds a task, and a task holds the manager, so left queued they would keep
    // both alive for ever.
    void Shutdown();

    // One evaluation pass with `now` as the current local time.
    void RunPass(const KOS_DATETIME& now);
    // Where a tick's pass reads the time; the system's local time when unset.
    void SetClock(std::function<void(KOS_DATETIME*)> clock);

    uint32_t TaskEventType() const { return m_taskType; }
    KOSEventQueue* Queue() const { return m_queue.Get(); }
    // Casts a task event (group, code) about `task` on `source` as an event that holds the task
    // until its last copy is released.
    static void CastAbout(KCETaskCoreImpl* task, KOSEventSource* source, uint32_t typeNumber, uint8_t group,
                          uint8_t code);
    // Ends the registration of `task` (its last handed-out reference went).
    void EndRegistration(KCETaskCoreImpl* task);

    // KOSThreadCallback: the scheduler thread.
    uint32_t Run() override;

private:
    KCETaskManagerImpl() = default;
    ~KCETaskManagerImpl() override;

    std::atomic<uint32_t> m_count{1};
    uint32_t m_taskType = 0;
    uint32_t m_schedulerType = 0;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventQueue> m_queue;
    KDKPtr<KOSTimerEventSource> m_timer;
    std::mutex m_threadLock; // Start, Stop
    KDKPtr<KOSThread> m_thread;
    std::atomic<bool> m_stopping{false};
    std::recursive_mutex m_lock; // the array, the start-up flag and the clock
    std::vector<KCETaskCoreImpl*> m_tasks; // one hold each
    bool m_startupRan = false;
    std::function<void(KOS_DATETIME*)> m_clock;
};

class KCETaskFactoryImpl final : public KCETaskFactory {
public:
    explicit KCETaskFactoryImpl(KCETaskManagerImpl* manager) : m_manager(manager) {}
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateTask(const GUID* id, const char16_t* name, const char16_t* description, KCETaskCallback* callback,
                    KCETask** out) override
    {
        return m_manager->CreateTask(id, name, description, callback, out);
    }

private:
    ~KCETaskFactoryImpl() override = default;
    std::atomic<uint32_t> m_count{1};
    KDKPtr<KCETaskManagerImpl> m_manager;
};
