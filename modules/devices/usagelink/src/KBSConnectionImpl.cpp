#include "KBSConnectionImpl.h"

#include <new>

namespace {
std::atomic<bool> g_hidOpening{true};
} // namespace

void KBSConnectionImpl::RefuseOpening() { g_hidOpening = false; }
void KBSConnectionImpl::AllowOpening() { g_hidOpening = true; }

bool KBSConnectionImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KBSConnection, IID_KOSInterface);
}

bool KBSConnectionImpl::Open()
{
    std::lock_guard lock(m_mutex);
    if (m_io.IsValid()) {
        m_error = KOS_IO_ERROR_ALREADY_OPEN;
        return false;
    }
    if (!g_hidOpening) {
        m_error = KOS_IO_ERROR_SYSTEM;
        return false;
    }
    KDKPtr<KBSHIDIOImpl> io;
    io.Attach(new (std::nothrow) KBSHIDIOImpl);
    if (!io.IsValid()) {
        m_error = KOS_IO_ERROR_SYSTEM;
        return false;
    }
    if (!io->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE)) {
        m_error = static_cast<int32_t>(io->GetLastError());
        return false;
    }
    m_io = io;
    return true;
}

bool KBSConnectionImpl::GetIO(KOSIO** out)
{
    std::lock_guard lock(m_mutex);
    *out = m_io.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KBSConnectionImpl::Close()
{
    std::lock_guard lock(m_mutex);
    if (!m_io.IsValid()) return false;
    const bool closed = m_io->Close();
    if (!closed) m_error = static_cast<int32_t>(m_io->GetLastError());
    m_io.Release();
    return closed;
}
