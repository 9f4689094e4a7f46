#include "KOSSocketIOImpl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "KOSStringImpl.h"
#include "kpl/text.h"

KOSSocketIOImpl* KOSSocketIOImpl::Create(KOSSocket* socket)
{
    auto* io = new (std::nothrow) KOSSocketIOImpl(socket);
    if (io != nullptr) socket->AddRef();
    return io;
}

KOSSocketIOImpl::~KOSSocketIOImpl() { KOSSafeRelease(m_socket); }

bool KOSSocketIOImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface);
}

bool KOSSocketIOImpl::GetName(KOSString** out)
{
    if (out == nullptr) return Fail(KOS_IO_ERROR_SYSTEM);
    std::u16string name;
    uint32_t address = 0, port = 0;
    if (m_socket != nullptr && m_socket->GetLocalAddress(&address, &port)) {
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", static_cast<int>(address >> 24),
                      static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                      static_cast<int>(address & 0xFF), static_cast<int>(port));
        name = kpl::FromUtf8(text);
    }
    *out = new (std::nothrow) KOSStringImpl(std::move(name));
    return *out != nullptr || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSSocketIOImpl::Close()
{
    if (m_socket == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    KOSSafeRelease(m_socket);
    m_pending.clear();
    return true;
}

uint32_t KOSSocketIOImpl::MapSocketError(uint32_t code)
{
    switch (code) {
    case KOS_SOCKET_ERROR_NONE:
        return KOS_IO_ERROR_NONE;
    case KOS_SOCKET_ERROR_IN_PROGRESS:
    case KOS_SOCKET_ERROR_TIMED_OUT:
        return KOS_IO_ERROR_TIMEOUT;
    case KOS_SOCKET_ERROR_NOT_SUPPORTED:
        return KOS_IO_ERROR_NOT_ALLOWED;
    case KOS_SOCKET_ERROR_NOT_INITIALISED:
    case KOS_SOCKET_ERROR_NOT_SOCKET:
    case KOS_SOCKET_ERROR_NETWORK_DOWN:
    case KOS_SOCKET_ERROR_NOT_CONNECTED:
        return KOS_IO_ERROR_NOT_OPEN;
    default:
        if ((code >= KOS_SOCKET_ERROR_ADDRESS_IN_USE && code <= KOS_SOCKET_ERROR_ADDRESS_NOT_AVAILABLE) ||
            (code >= KOS_SOCKET_ERROR_ALREADY_CONNECTED && code <= KOS_SOCKET_ERROR_RESET))
            return KOS_IO_ERROR_NOT_OPEN;
        return KOS_IO_ERROR_SYSTEM;
    }
}

bool KOSSocketIOImpl::Prepare(uint32_t modeBit, uint32_t elementSize, uint32_t count, uint32_t* bytes)
{
    if (m_socket == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((GetMode() & modeBit) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    uint64_t total = static_cast<uint64_t>(elementSize) * count;
    if (total > UINT32_MAX) return Fail(KOS_IO_ERROR_SYSTEM);
    *bytes = static_cast<uint32_t>(total);
    return true;
}

bool KOSSocketIOImpl::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    uint32_t bytes = 0;
    if (!Prepare(KOS_IO_READ, elementSize, count, &bytes)) return false;
    if (bytes == 0) return true;
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t have = static_cast<uint32_t>(std::min<size_t>(m_pending.size(), bytes));
    std::memcpy(out, m_pending.data(), have);
    m_pending.erase(0, have);
    while (have < elementSize) {
        uint32_t got = 0;
        if (!m_socket->Receive(out + have, bytes - have, &got)) {
            // Keep what came so far for the next Read.
            m_pending.insert(0, reinterpret_cast<const char*>(out), have);
            return Fail(MapSocketError(m_socket->GetLastError()));
        }
        have += got;
    }
    uint32_t whole = have / elementSize;
    m_pending.insert(0, reinterpret_cast<const char*>(out) + static_cast<size_t>(whole) * elementSize,
                     have - whole * elementSize);
    if (done != nullptr) *done = whole;
    return true;
}

bool KOSSocketIOImpl::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    uint32_t bytes = 0;
    if (!Prepare(KOS_IO_WRITE, elementSize, count, &bytes)) return false;
    const auto* in = static_cast<const unsigned char*>(buffer);
    uint32_t sent = 0;
    while (sent < bytes) {
        uint32_t n = 0;
        if (!m_socket->Send(in + sent, bytes - sent, &n)) {
            if (done != nullptr) *done = sent / elementSize;
            return Fail(MapSocketError(m_socket->GetLastError()));
        }
        sent += n;
    }
    if (done != nullptr) *done = count;
    return true;
}
