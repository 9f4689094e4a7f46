#include "KOSEventImpl.h"

#include <cstring>
#include <new>

#include "kpl/event.h"
#include "kpl/interlocked.h"

bool KOSEventRecord::Copy(const KOS_EVENT_DATA* record)
{
    // Every reader takes the header's fields, so a shorter record is refused.
    if (record == nullptr || record->size < sizeof(KOS_EVENT_DATA)) return false;
    m_bytes.reset(new (std::nothrow) unsigned char[record->size]);
    if (!m_bytes) return false;
    std::memcpy(m_bytes.get(), record, record->size);
    return true;
}

KOSEventImpl* KOSEventImpl::Create(const KOS_EVENT_DATA* record)
{
    auto* event = new (std::nothrow) KOSEventImpl();
    if (event != nullptr && !event->m_record.Copy(record)) {
        event->Release();
        return nullptr;
    }
    return event;
}

bool KOSEventImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSEvent, IID_KOSInterface);
}

KOSWaitEventImpl* KOSWaitEventImpl::Create(const KOS_EVENT_DATA* record)
{
    kpl::HANDLE done = kpl::CreateEvent(kpl::EventReset::Manual, false);
    if (done == nullptr) return nullptr;
    auto* event = new (std::nothrow) KOSWaitEventImpl(done);
    if (event == nullptr) {
        kpl::CloseHandle(done);
        return nullptr;
    }
    if (!event->m_record.Copy(record)) {
        delete event;
        return nullptr;
    }
    return event;
}

KOSWaitEventImpl::~KOSWaitEventImpl() { kpl::CloseHandle(m_done); }

uint32_t KOSWaitEventImpl::AddRef()
{
    int32_t n = kpl::InterlockedIncrement(&m_refCount);
    if (n == 2) kpl::InterlockedExchange(&m_shared, 1);
    return static_cast<uint32_t>(n);
}

uint32_t KOSWaitEventImpl::Release()
{
    int32_t n = kpl::InterlockedDecrement(&m_refCount);
    if (n == 0) {
        delete this;
    } else if (n == 1 && kpl::InterlockedCompareExchange(&m_shared, 0, 0) != 0) {
        // The flag is set by another thread's AddRef, so it is read as atomically as it is set.
        kpl::SetEvent(m_done);
    }
    return static_cast<uint32_t>(n);
}

bool KOSWaitEventImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOSWaitEvent || *id == IID_KOSEvent || *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSWaitEvent*>(this);
        return true;
    }
    return false;
}

void KOSWaitEventImpl::Wait()
{
    if (kpl::InterlockedCompareExchange(&m_shared, 0, 0) == 0) return;
    kpl::WaitForSingleObject(m_done, kpl::INFINITE);
}

KOSTriggerEventImpl* KOSTriggerEventImpl::Create(const KOS_EVENT_DATA* record, KOSEventTriggerCallback* callback)
{
    auto* event = new (std::nothrow) KOSTriggerEventImpl(callback);
    if (event != nullptr && !event->m_record.Copy(record)) {
        delete event; // the callback belongs to the caller, who keeps it when creation fails
        return nullptr;
    }
    return event;
}

uint32_t KOSTriggerEventImpl::AddRef() { return static_cast<uint32_t>(kpl::InterlockedIncrement(&m_refCount)); }

uint32_t KOSTriggerEventImpl::Release()
{
    int32_t n = kpl::InterlockedDecrement(&m_refCount);
    if (n == 0) {
        if (m_callback != nullptr) m_callback->OnTriggered();
        delete this;
    }
    return static_cast<uint32_t>(n);
}

bool KOSTriggerEventImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSEvent, IID_KOSInterface);
}
