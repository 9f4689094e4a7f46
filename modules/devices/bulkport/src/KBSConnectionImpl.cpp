#include "KBSConnectionImpl.h"

#include <new>

namespace {
std::atomic<bool> g_opening{true};
} // namespace

void KBSConnectionImpl::RefuseOpening() { g_opening = false; }
void KBSConnectionImpl::AllowOpening() { g_opening = true; }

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
    if (!g_opening) {
        m_error = KOS_IO_ERROR_SYSTEM;
        return false;
    }
    KDKPtr<KBSUSBIO> io;
    io.Attach(new (std::nothrow) KBSUSBIO);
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

uint32_t KBSConnectionImpl::GetType()
{
    std::lock_guard lock(m_mutex);
    if (!m_io.IsValid() || !m_io->IsOpen()) return KBS_CONNECTION_UNKNOWN;
    switch (m_io->PacketSize()) {
    case 8: return KBS_CONNECTION_USB8;
    case 64: return KBS_CONNECTION_USB64;
    default: return KBS_CONNECTION_UNKNOWN;
    }
}
