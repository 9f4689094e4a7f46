#include "KOSSocketFactoryImpl.h"

#include <sys/socket.h>

#include <new>

#include "KOSSocketIOImpl.h"
#include "KOSSocketImpl.h"

KOSSocketFactoryImpl* KOSSocketFactoryImpl::Create() { return new (std::nothrow) KOSSocketFactoryImpl(); }

bool KOSSocketFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSSocketFactory, IID_KOSInterface);
}

bool KOSSocketFactoryImpl::CreateTcpSocket(KOSSocket** out)
{
    if (out == nullptr) return false;
    uint32_t error = 0;
    *out = KOSSocketImpl::Create(SOCK_STREAM, &error);
    return *out != nullptr;
}

bool KOSSocketFactoryImpl::CreateUdpSocket(KOSSocket** out)
{
    if (out == nullptr) return false;
    uint32_t error = 0;
    *out = KOSSocketImpl::Create(SOCK_DGRAM, &error);
    return *out != nullptr;
}

bool KOSSocketFactoryImpl::CreateSocketIO(KOSSocket* socket, KOSIO** out)
{
    if (out == nullptr) return false;
    *out = socket != nullptr ? KOSSocketIOImpl::Create(socket) : nullptr;
    return *out != nullptr;
}
