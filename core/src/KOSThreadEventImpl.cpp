#include "KOSThreadEventImpl.h"

#include <new>

#include "kpl/event.h"

KOSThreadEventImpl* KOSThreadEventImpl::Create(bool autoReset, bool initiallySet)
{
    kpl::HANDLE handle = kpl::CreateEvent(autoReset ? kpl::EventReset::Auto : kpl::EventReset::Manual, initiallySet);
    if (handle == nullptr) return nullptr;
    auto* event = new (std::nothrow) KOSThreadEventImpl(handle);
    if (event == nullptr) kpl::CloseHandle(handle);
    return event;
}

KOSThreadEventImpl::~KOSThreadEventImpl() { kpl::CloseHandle(m_handle); }

void KOSThreadEventImpl::Pulse() { kpl::PulseEvent(m_handle); }

void KOSThreadEventImpl::Reset() { kpl::ResetEvent(m_handle); }

void KOSThreadEventImpl::Set() { kpl::SetEvent(m_handle); }

bool KOSThreadEventImpl::Wait(uint32_t milliseconds)
{
    uint32_t result = kpl::WaitForSingleObject(m_handle, milliseconds == 0 ? kpl::INFINITE : milliseconds);
    return result == kpl::WAIT_OBJECT_0 || result == kpl::WAIT_ABANDONED;
}

bool KOSThreadEventImpl::IsSet() { return kpl::WaitForSingleObject(m_handle, 0) == kpl::WAIT_OBJECT_0; }
