// KCETaskCoreImpl: one scheduled task. It is also its owner's callback's forwarder.
//
// Two counts keep it alive: the references handed out through KOSInterface (the owner's, those
// of GetTasks lists) and the holds of the scheduler itself (its task array, its extra
// reference until the "removed" event has been delivered, an evaluation pass, every task event
// still queued). When the last handed-out reference goes, the task's registration ends (it is
// saved and leaves the manager); the object is freed when nothing holds it either way.
#pragma once

#include <atomic>
#include <mutex>

#include "KCETaskStore.h"
#include "kce/KCETaskManager.h"
#include "kdk/KDKPtr.h"

class KCETaskManagerImpl;

class KCETaskCoreImpl final : public KCETask, public KCETaskCallback {
public:
    // A new task with the defaults of a task never stored; null without the core's services.
    static KCETaskCoreImpl* Create(KCETaskManagerImpl* manager, const GUID& id, const char16_t* name,
                                   const char16_t* description, KCETaskCallback* callback);

    // KOSInterface: the handed-out references.
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KCETask
    const GUID* GetId() override { return &m_id; }
    bool GetName(KOSString** out) override;
    bool SetName(const char16_t* name) override;
    bool GetDescription(KOSString** out) override;
    bool SetDescription(const char16_t* description) override;
    void GetRecurrence(int32_t* type, int32_t* unit) override;
    bool Schedule(const KOS_DATETIME* start, int32_t type, int32_t unit, bool onlyIfNew) override;
    bool Deactivate() override;
    bool IsActive() override;
    KOS_DATETIME* GetScheduleStart(KOS_DATETIME* out) override;
    KOS_DATETIME* GetLastRunTime(KOS_DATETIME* out) override;
    bool GetEventSource(KOSEventSource** out) override;
    // KCETaskCallback: the owner's callback, under the task's lock.
    bool OnTaskDue(const GUID* taskId) override;

    // The scheduler's holds.
    void Hold() { m_total.fetch_add(1, std::memory_order_relaxed); }
    void Drop();

    // Reads the stored values over the fields (a missing key leaves the defaults).
    void Load();
    // Writes the nine values in one transaction; nothing when the key cannot be made.
    void Save();
    // One step of an evaluation pass at `now` (its calendar seconds `nowSeconds`); `startupRan`
    // is the manager's flag for start-up tasks. True when the task ran.
    bool Evaluate(const KOS_DATETIME& now, int64_t nowSeconds, bool& startupRan);
    // Marks the task registered (its last handed-out release then ends the registration).
    void SetRegistered(bool registered) { m_registered.store(registered); }

    // Casts a task event of group 1 on the task's own source.
    void CastTaskEvent(uint8_t code);

private:
    KCETaskCoreImpl(KCETaskManagerImpl* manager, const GUID& id, KCETaskCallback* callback);
    ~KCETaskCoreImpl() override;

    std::atomic<uint32_t> m_external{1};
    std::atomic<uint32_t> m_total{1};
    std::atomic<bool> m_registered{false};
    KDKPtr<KCETaskManagerImpl> m_manager;
    KCETaskCallback* const m_callback; // the owner's; not counted
    const GUID m_id;
    std::recursive_mutex m_lock; // every field below; the owner's callback runs under it
    KCETaskRecord m_record;
    KOS_DATETIME m_scheduleStart{};
    KDKPtr<KOSEventSource> m_source;
};
