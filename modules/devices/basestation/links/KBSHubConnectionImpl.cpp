#include "KBSHubConnectionImpl.h"

#include <new>

KBSHubConnectionImpl::KBSHubConnectionImpl(uint32_t type, int32_t productId, int32_t deviceId, const char16_t* name,
                                           KBSHubProtocol* protocol, uint32_t deviceHandle, KHDHub* hub,
                                           KBSHubOwner* owner)
    : m_type(type), m_productId(productId), m_deviceId(deviceId), m_handle(deviceHandle), m_name(name),
      m_protocol(protocol), m_hub(hub), m_owner(owner)
{
}

bool KBSHubConnectionImpl::Open()
{
    std::lock_guard lock(m_lock);
    if (m_io.IsValid()) {
        m_lastError = KOS_IO_ERROR_ALREADY_OPEN;
        return false;
    }
    if (!m_present) return false;
    KDKPtr<KBSHubIOImpl> io;
    io.Attach(new (std::nothrow) KBSHubIOImpl(m_protocol.Get(), m_handle));
    if (!io.IsValid()) return false;
    if (!io->Open(m_name.c_str(), KOS_IO_READ | KOS_IO_WRITE)) {
        m_lastError = static_cast<int32_t>(io->GetLastError());
        return false;
    }
    m_io = io;
    return true;
}

bool KBSHubConnectionImpl::GetIO(KOSIO** out)
{
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (!m_present || !m_io.IsValid()) return false;
    *out = m_io.Get();
    (*out)->AddRef();
    return true;
}

bool KBSHubConnectionImpl::Close()
{
    KDKPtr<KBSHubIOImpl> io;
    {
        std::lock_guard lock(m_lock);
        io = m_io;
        m_io.Release();
    }
    // Closed outside the link's lock: the close waits for a Read in progress to let go.
    if (!io.IsValid()) return false;
    if (!io->Close()) {
        m_lastError = static_cast<int32_t>(io->GetLastError());
        return false;
    }
    return true;
}

bool KBSHubConnectionImpl::GetHubDevice(KHDHub** out)
{
    *out = nullptr;
    std::lock_guard lock(m_lock);
    if (!m_hub.IsValid()) return false;
    *out = m_hub.Get();
    (*out)->AddRef();
    return true;
}

void KBSHubConnectionImpl::Deliver(const uint8_t* bytes, uint32_t count)
{
    KDKPtr<KBSHubIOImpl> io;
    {
        std::lock_guard lock(m_lock);
        io = m_io;
    }
    if (io.IsValid()) io->Deliver(bytes, count);
}

void KBSHubConnectionImpl::Detach()
{
    {
        std::lock_guard lock(m_lock);
        m_present = false;
    }
    Close(); // ends the device thread's reads
    while (m_inUse.load()) m_owner->HubSleep(50);
}
