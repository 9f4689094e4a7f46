#include "KCETaskCoreImpl.h"

#include <new>

#include "KCETaskManagerImpl.h"
#include "kdk/KDKCore.h"

namespace {

constexpr const char16_t* kSection = u"Scheduler";

// The machine hive's registry object with the task's key open (created with `create`); null
// when a level cannot be opened.
KDKPtr<KOSRegistry> OpenTaskKey(const std::u16string& keyName, bool create)
{
    KDKPtr<KOSRegistry> registry;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry) || !registry.IsValid())
        return {};
    const bool opened = create ? registry->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KCE") &&
                                     registry->CreateChild(kSection) && registry->CreateChild(keyName.c_str())
                               : registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KCE") &&
                                     registry->OpenChild(kSection) && registry->OpenChild(keyName.c_str());
    if (!opened) return {};
    return registry;
}

bool NewString(const std::u16string& text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out);
}

// The field of the current time and of the last run that a type compares, and the advance of
// the start time after a run. Null for types that never run on a field.
uint16_t* ComparedField(KOS_DATETIME& d, int32_t type)
{
    switch (type) {
    case KCE_RECUR_HOURLY: return &d.hour;
    case KCE_RECUR_DAILY:
    case KCE_RECUR_WEEKLY: return &d.day;
    case KCE_RECUR_MONTHLY: return &d.month;
    case KCE_RECUR_YEARLY: return &d.year;
    default: return nullptr;
    }
}

} // namespace

KCETaskCoreImpl::KCETaskCoreImpl(KCETaskManagerImpl* manager, const GUID& id, KCETaskCallback* callback)
    : m_manager(manager), m_callback(callback), m_id(id)
{
    m_record.id = id;
}

KCETaskCoreImpl::~KCETaskCoreImpl() = default;

KCETaskCoreImpl* KCETaskCoreImpl::Create(KCETaskManagerImpl* manager, const GUID& id, const char16_t* name,
                                         const char16_t* description, KCETaskCallback* callback)
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* task = new (std::nothrow) KCETaskCoreImpl(manager, id, callback);
    if (task == nullptr) return nullptr;
    try {
        task->m_record.name = name != nullptr ? name : u"";
        task->m_record.description = description != nullptr ? description : u"";
    } catch (const std::bad_alloc&) {
        task->Release();
        return nullptr;
    }
    // No owner: a queue attached to the source must not count as a holder of the task.
    if (!KDKEventFactory->CreateEventSource(nullptr, nullptr, &task->m_source) || !task->m_source.IsValid()) {
        task->Release();
        return nullptr;
    }
    return task;
}

uint32_t KCETaskCoreImpl::AddRef()
{
    m_total.fetch_add(1, std::memory_order_relaxed);
    return m_external.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t KCETaskCoreImpl::Release()
{
    const uint32_t left = m_external.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0 && m_registered.exchange(false)) m_manager->EndRegistration(this);
    Drop();
    return left;
}

void KCETaskCoreImpl::Drop()
{
    if (m_total.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool KCETaskCoreImpl::QueryInterface(const GUID* id, void** out)
{
    if (id != nullptr && (*id == IID_KCETask || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KCETask*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KCETaskCoreImpl::GetName(KOSString** out)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return NewString(m_record.name, out);
}

bool KCETaskCoreImpl::SetName(const char16_t* name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_record.name = name != nullptr ? name : u"";
    CastTaskEvent(KCE_TASK_CHANGED);
    CastTaskEvent(KCE_TASK_NAME_CHANGED);
    return true;
}

bool KCETaskCoreImpl::GetDescription(KOSString** out)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return NewString(m_record.description, out);
}

bool KCETaskCoreImpl::SetDescription(const char16_t* description)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_record.description = description != nullptr ? description : u"";
    CastTaskEvent(KCE_TASK_CHANGED);
    CastTaskEvent(KCE_TASK_DESCRIPTION_CHANGED);
    return true;
}

void KCETaskCoreImpl::GetRecurrence(int32_t* type, int32_t* unit)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (type != nullptr) *type = m_record.type;
    if (unit != nullptr) *unit = m_record.unit;
}

bool KCETaskCoreImpl::Schedule(const KOS_DATETIME* start, int32_t type, int32_t unit, bool onlyIfNew)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!onlyIfNew || m_record.firstTime) {
        m_record.start = start != nullptr ? *start : KOS_DATETIME{};
        m_record.type = type;
        m_record.unit = KCEClampUnit(type, unit);
        m_scheduleStart = m_record.start;
    }
    m_record.firstTime = false;
    m_record.active = true;
    CastTaskEvent(KCE_TASK_CHANGED);
    CastTaskEvent(KCE_TASK_SCHEDULED);
    Save();
    return true;
}

bool KCETaskCoreImpl::Deactivate()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_record.active = false;
    CastTaskEvent(KCE_TASK_CHANGED);
    CastTaskEvent(KCE_TASK_DEACTIVATED);
    return true;
}

bool KCETaskCoreImpl::IsActive()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_record.active;
}

KOS_DATETIME* KCETaskCoreImpl::GetScheduleStart(KOS_DATETIME* out)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (out != nullptr) *out = m_scheduleStart;
    return out;
}

KOS_DATETIME* KCETaskCoreImpl::GetLastRunTime(KOS_DATETIME* out)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (out != nullptr) *out = m_record.lastRun;
    return out;
}

bool KCETaskCoreImpl::GetEventSource(KOSEventSource** out)
{
    m_source.Get()->AddRef();
    *out = m_source.Get();
    return true;
}

bool KCETaskCoreImpl::OnTaskDue(const GUID* taskId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_callback != nullptr && m_callback->OnTaskDue(taskId);
}

void KCETaskCoreImpl::CastTaskEvent(uint8_t code)
{
    KCETaskManagerImpl::CastAbout(this, m_source.Get(), m_manager->TaskEventType(), KCE_TASK_GROUP_TASK, code);
}

void KCETaskCoreImpl::Load()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    KDKPtr<KOSRegistry> registry = OpenTaskKey(KCETaskKeyName(m_id), false);
    if (registry.IsValid()) KCELoadTaskValues(registry.Get(), m_record);
}

void KCETaskCoreImpl::Save()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    KDKPtr<KOSRegistry> registry = OpenTaskKey(KCETaskKeyName(m_id), true);
    if (registry.IsValid()) KCESaveTaskValues(registry.Get(), m_record);
}

bool KCETaskCoreImpl::Evaluate(const KOS_DATETIME& now, int64_t nowSeconds, bool& startupRan)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const int32_t type = m_record.type;
    if (type == KCE_RECUR_STARTUP) {
        if (startupRan) return false;
        startupRan = true;
    } else {
        KOS_DATETIME current = now, last = m_record.lastRun, start = m_record.start;
        const uint16_t* currentField = ComparedField(current, type);
        if (currentField == nullptr) return false;
        // Calendar seconds compared in 64 bits: a 32-bit comparison goes wrong from 2038 on.
        // A start advanced past the end of its month or day is carried into the next one.
        start = KCECarryDateTime(start);
        const int64_t startSeconds = KDKSystem.IsValid() ? KDKSystem->DateTimeToTime(&start) : -1;
        const bool reached = startSeconds == -1 || startSeconds <= nowSeconds;
        if (!reached || *currentField == *ComparedField(last, type)) return false;
    }
    OnTaskDue(&m_id);
    m_record.lastRun = now;
    if (uint16_t* field = ComparedField(m_record.start, type)) {
        const int32_t advance = type == KCE_RECUR_WEEKLY ? 7 * m_record.unit : m_record.unit;
        *field = static_cast<uint16_t>(*field + advance);
    }
    return true;
}
