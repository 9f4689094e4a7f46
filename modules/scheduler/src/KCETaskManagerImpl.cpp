#include "KCETaskManagerImpl.h"

#include <algorithm>
#include <new>

#include "kdk/KDKCore.h"

namespace {

// Gives back the scheduler's hold on a task once an event about it is gone everywhere.
class TaskHoldTrigger final : public KOSEventTriggerCallback {
public:
    explicit TaskHoldTrigger(KCETaskCoreImpl* task) : m_task(task) { m_task->Hold(); }
    void OnTriggered() override
    {
        m_task->Drop();
        delete this;
    }

private:
    KCETaskCoreImpl* m_task;
};

} // namespace

KCETaskManagerImpl* KCETaskManagerImpl::Create()
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* manager = new (std::nothrow) KCETaskManagerImpl();
    if (manager == nullptr) return nullptr;
    manager->m_taskType = KDKEventFactory->GetEventType(&KCE_EVENT_TYPE_TASK);
    manager->m_schedulerType = KDKEventFactory->GetEventType(&KCE_EVENT_TYPE_SCHEDULER);
    const KOS_EVENT_DATA tick{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(manager->m_schedulerType, 1, 0), nullptr, nullptr};
    KDKPtr<KOSEvent> tickEvent;
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &manager->m_source) ||
        !KDKEventFactory->CreateEventQueue(&manager->m_queue) || !KDKEventFactory->CreateEvent(&tick, &tickEvent) ||
        !KDKEventFactory->CreateTimerEventSource(nullptr, kTickMs, true, tickEvent.Get(), &manager->m_timer)) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

KCETaskManagerImpl::~KCETaskManagerImpl()
{
    Stop();
    for (KCETaskCoreImpl* task : m_tasks) task->Drop();
}

uint32_t KCETaskManagerImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KCETaskManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KCETaskManager || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KCETaskManager*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KCETaskManagerImpl::GetTasks(KOSList** out)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out) || *out == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (KCETaskCoreImpl* task : m_tasks) (*out)->AddTail(static_cast<KCETask*>(task));
    return true;
}

bool KCETaskManagerImpl::GetEventSource(KOSEventSource** out)
{
    m_source.Get()->AddRef();
    *out = m_source.Get();
    return true;
}

void KCETaskManagerImpl::CastAbout(KCETaskCoreImpl* task, KOSEventSource* source, uint32_t typeNumber, uint8_t group,
                                   uint8_t code)
{
    KCE_TASK_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(typeNumber, group, code);
    record.context = source;
    record.accessor = KOSEventAccessor;
    record.subject = static_cast<KCETask*>(task);
    record.subjectAccessor = KOSEventAccessor;
    auto* trigger = new (std::nothrow) TaskHoldTrigger(task);
    if (trigger == nullptr) return;
    KDKPtr<KOSEvent> event;
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateTriggerEvent(&record, trigger, &event) ||
        !event.IsValid()) {
        trigger->OnTriggered();
        return;
    }
    source->Cast(event.Get());
}

bool KCETaskManagerImpl::CreateTask(const GUID* id, const char16_t* name, const char16_t* description,
                                    KCETaskCallback* callback, KCETask** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || callback == nullptr) return false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (KCETaskCoreImpl* task : m_tasks) {
            if (*task->GetId() == *id) {
                task->AddRef();
                *out = task;
                return true;
            }
        }
    }
    KCETaskCoreImpl* task = KCETaskCoreImpl::Create(this, *id, name, description, callback);
    if (task == nullptr) return false;
    task->Load();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Another thread may have registered the same id meanwhile.
    for (KCETaskCoreImpl* known : m_tasks) {
        if (*known->GetId() == *id) {
            task->Release();
            known->AddRef();
            *out = known;
            return true;
        }
    }
    try {
        m_tasks.push_back(task);
    } catch (const std::bad_alloc&) {
        task->Release();
        return false;
    }
    task->Hold(); // the array's
    task->Hold(); // the manager's extra hold, given back once "removed" has been delivered
    task->SetRegistered(true);
    KDKPtr<KOSEventSource> taskSource;
    task->GetEventSource(&taskSource);
    taskSource->AddQueue(m_queue.Get());
    CastAbout(task, m_source.Get(), m_taskType, KCE_TASK_GROUP_REGISTRY, KCE_TASK_ADDED);
    *out = task;
    return true;
}

void KCETaskManagerImpl::EndRegistration(KCETaskCoreImpl* task)
{
    task->Save();
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const auto it = std::find(m_tasks.begin(), m_tasks.end(), task);
        if (it == m_tasks.end()) return;
        m_tasks.erase(it);
        KDKPtr<KOSEventSource> taskSource;
        task->GetEventSource(&taskSource);
        taskSource->RemoveQueue(m_queue.Get());
        task->Drop(); // the array's
    }
    // Every task event queued before this point reaches the manager's listeners before "removed".
    KDKPtr<KOSThread> thread;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        thread = m_thread;
    }
    if (thread.IsValid() && thread->IsRunning() && !thread->IsCurrentThread()) {
        const KOS_EVENT_DATA barrier{sizeof(KOS_EVENT_DATA), KOSMakeEventCode(m_schedulerType, 0, 0), nullptr, nullptr};
        KDKPtr<KOSWaitEvent> wait;
        if (KDKEventFactory->CreateWaitEvent(&barrier, &wait) && wait.IsValid() && m_queue->Push(wait.Get()))
            wait->Wait();
    }
    CastAbout(task, m_source.Get(), m_taskType, KCE_TASK_GROUP_REGISTRY, KCE_TASK_REMOVED);
    task->Drop(); // the manager's extra hold; the event's own hold keeps it until delivered
}

bool KCETaskManagerImpl::Start()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_thread.IsValid() || !KDKThreadFactory.IsValid()) return false;
    m_stopping = false;
    if (!KDKThreadFactory->CreateThread(this, u"Task", KOS_THREAD_PRIORITY_NORMAL, 0, &m_thread) ||
        !m_thread.IsValid()) {
        m_thread.Release();
        return false;
    }
    m_timer->AddQueue(m_queue.Get());
    m_thread->Start();
    m_timer->Start();
    return true;
}

bool KCETaskManagerImpl::Stop()
{
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (!m_thread.IsValid()) return false;
    m_stopping = true;
    m_queue->Push(nullptr);
    m_thread->Stop();
    m_thread.Release();
    if (m_timer->IsRunning()) m_timer->Stop();
    m_timer->RemoveQueue(m_queue.Get());
    return true;
}

void KCETaskManagerImpl::Shutdown()
{
    Stop();
    KDKPtr<KOSEvent> next;
    while (m_queue->Peek(&next)) {
        next.Release();
        KDKPtr<KOSEvent> entry;
        m_queue->WaitPop(&entry); // a null entry (a stop request) pops as false
    }
}

uint32_t KCETaskManagerImpl::Run()
{
    while (!m_stopping) {
        KDKPtr<KOSEvent> event;
        if (!m_queue->WaitPop(&event) || !event.IsValid()) continue;
        const uint32_t code = event->GetType();
        const uint32_t type = KOSEventTypeOf(code);
        if (type == (m_taskType & 0xFFF)) {
            const auto* record = reinterpret_cast<const KCE_TASK_EVENT_DATA*>(event->GetData());
            if (record->size >= sizeof(KCE_TASK_EVENT_DATA) && record->subject != nullptr) {
                auto* task = static_cast<KCETaskCoreImpl*>(static_cast<KCETask*>(record->subject));
                CastAbout(task, m_source.Get(), m_taskType, static_cast<uint8_t>(KOSEventGroupOf(code)),
                          static_cast<uint8_t>(KOSEventCodeOf(code)));
            }
        } else if (type == (m_schedulerType & 0xFFF) && KOSEventGroupOf(code) == 1) {
            KOS_DATETIME now{};
            {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                if (m_clock) m_clock(&now);
                else if (KDKSystem.IsValid()) KDKSystem->GetLocalTime(&now);
            }
            RunPass(now);
        }
        // Anything else (a removal barrier) is only released, which wakes its waiter.
    }
    return 0;
}

void KCETaskManagerImpl::SetClock(std::function<void(KOS_DATETIME*)> clock)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_clock = std::move(clock);
}

void KCETaskManagerImpl::RunPass(const KOS_DATETIME& now)
{
    KOS_DATETIME current = now;
    const int64_t nowSeconds = KDKSystem.IsValid() ? KDKSystem->DateTimeToTime(&current) : -1;
    std::vector<KCETaskCoreImpl*> due;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (KCETaskCoreImpl* task : m_tasks) {
            if (!task->IsActive()) continue;
            task->Hold();
            due.push_back(task);
        }
    }
    for (KCETaskCoreImpl* task : due) {
        bool startupRan;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            startupRan = m_startupRan;
        }
        const bool ran = task->Evaluate(now, nowSeconds, startupRan);
        if (ran) {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            m_startupRan = startupRan;
        }
        task->Drop();
    }
}

uint32_t KCETaskFactoryImpl::Release()
{
    const uint32_t left = --m_count;
    if (left == 0) delete this;
    return left;
}

bool KCETaskFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KCETaskFactory || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KCETaskFactory*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}
