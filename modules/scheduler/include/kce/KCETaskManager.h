// The scheduler's services: named, recurring tasks that modules create by id, kept in the
// machine hive and run on the scheduler's thread when due.
//
// A task is stored under HKEY_LOCAL_MACHINE Software\kavra\Tarnel\System\KCE\Scheduler\<key>,
// where <key> is the id written as 0x%08X-0x%04X-0x%04X-0x%02X-...-0x%02X (its first 32-bit
// part, its two 16-bit parts and its eight last bytes). Every value is binary, numbers
// little-endian:
//   "Guid"         16 bytes   the id in its memory layout (u32, u16, u16, 8 bytes)
//   "Name"         2n + 2     UTF-16 with its terminating zero
//   "Description"  2n + 2     UTF-16 with its terminating zero
//   "Recur Type"   4          i32 (KCE_RECUR_...)
//   "Recur Unit"   4          i32, periods between runs
//   "Start Time"   16         KOS_DATETIME: the next moment from which the task may run
//   "Run Time"     16         KOS_DATETIME: the last run
//   "Activity"     1          0 or 1
//   "First Time"   1          1 until the task is first scheduled
// The nine values are written together in one transaction. On load a value shorter than its
// width is ignored (the default stays); a longer one gives its first bytes.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"

KOS_DEFINE_ID(IID_KCETaskManager, "{80B7FE23-E171-41B3-91E7-4DCD513EC382}");
KOS_DEFINE_ID(IID_KCETaskFactory, "{6C38FF79-351E-4759-93F5-2E0B91611ADA}");
KOS_DEFINE_ID(IID_KCETask, "{7FABE5B0-D4ED-414B-B6A1-543C29FF24AD}");
// Task events: a KCE_TASK_EVENT_DATA record, the code KOSMakeEventCode(type, group, code).
KOS_DEFINE_ID(KCE_EVENT_TYPE_TASK, "{C72859CE-0FB0-4B56-8B8B-250ADA5CEE75}");
// The scheduler's own events (its timer tick and removal barrier); they never leave the module.
KOS_DEFINE_ID(KCE_EVENT_TYPE_SCHEDULER, "{AF0FF735-73D9-4A98-826D-736EB5F6484F}");

// Recurrence types, with the range of their unit; a unit outside it is stored as 1. Any other
// type is stored with unit 1 and never runs.
inline constexpr int32_t KCE_RECUR_STARTUP = 1; // once per process, at the first pass; unit 1
inline constexpr int32_t KCE_RECUR_HOURLY = 2;  // 1..11
inline constexpr int32_t KCE_RECUR_DAILY = 3;   // 1..6
inline constexpr int32_t KCE_RECUR_WEEKLY = 4;  // 1..20
inline constexpr int32_t KCE_RECUR_MONTHLY = 5; // 1..11
inline constexpr int32_t KCE_RECUR_YEARLY = 6;  // 1..5

// Groups and codes of task events. Group 0 is cast on the manager's source; group 1 on the
// task's source, then again on the manager's by the scheduler thread. "Changed" (1, 0) comes
// before each of the other group 1 codes.
inline constexpr uint8_t KCE_TASK_GROUP_REGISTRY = 0;
inline constexpr uint8_t KCE_TASK_ADDED = 0;
inline constexpr uint8_t KCE_TASK_REMOVED = 1;
inline constexpr uint8_t KCE_TASK_GROUP_TASK = 1;
inline constexpr uint8_t KCE_TASK_CHANGED = 0;
inline constexpr uint8_t KCE_TASK_NAME_CHANGED = 1;
inline constexpr uint8_t KCE_TASK_DESCRIPTION_CHANGED = 2;
inline constexpr uint8_t KCE_TASK_SCHEDULED = 3;
inline constexpr uint8_t KCE_TASK_DEACTIVATED = 4;

class KCETask;

// The record of a task event: the task is the subject (a KCETask*, read through the accessor).
using KCE_TASK_EVENT_DATA = KOS_OBJECT_EVENT_DATA;

// Implemented by a task's owner. Not reference counted: the owner outlives its task.
class KCETaskCallback {
public:
    virtual ~KCETaskCallback() = default;
    // On the scheduler thread, with the task's lock held; the result is not used.
    virtual bool OnTaskDue(const GUID* taskId) = 0;
};

class KCETask : public KOSInterface {
public:
    // Valid while the task lives.
    virtual const GUID* GetId() = 0;
    // New strings holding copies; one reference to the caller.
    virtual bool GetName(KOSString** out) = 0;
    virtual bool SetName(const char16_t* name) = 0;
    virtual bool GetDescription(KOSString** out) = 0;
    virtual bool SetDescription(const char16_t* description) = 0;
    virtual void GetRecurrence(int32_t* type, int32_t* unit) = 0;
    // Sets start, type and unit (the unit clamped) unless `onlyIfNew` and the task was scheduled
    // before; in every case makes the task active, casts "scheduled" and saves it.
    virtual bool Schedule(const KOS_DATETIME* start, int32_t type, int32_t unit, bool onlyIfNew) = 0;
    virtual bool Deactivate() = 0;
    virtual bool IsActive() = 0;
    // The start given to the last Schedule that took effect in this process (zeros before).
    virtual KOS_DATETIME* GetScheduleStart(KOS_DATETIME* out) = 0;
    virtual KOS_DATETIME* GetLastRunTime(KOS_DATETIME* out) = 0;
    // The task's source with a reference for the caller.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KCETaskManager : public KOSInterface {
public:
    // A new list of the registered tasks in registration order, each with a reference.
    virtual bool GetTasks(KOSList** out) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KCETaskFactory : public KOSInterface {
public:
    // The registered task with `id` (name, description and callback then ignored), or a new one
    // loaded from its stored key when there is one, and registered. One reference to the caller.
    // False when `id` or `callback` is null or no task could be made.
    virtual bool CreateTask(const GUID* id, const char16_t* name, const char16_t* description,
                            KCETaskCallback* callback, KCETask** out) = 0;
};
