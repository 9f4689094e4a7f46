#include "KOSMessageFactoryImpl.h"

#include <new>

#include "KOSMessageObjectClient.h"
#include "KOSMessageObjectHost.h"
#include "KOSRef.h"

KOSMessageFactoryImpl* KOSMessageFactoryImpl::Create() { return new (std::nothrow) KOSMessageFactoryImpl(); }

void KOSMessageFactoryImpl::SetMessageBus(KOSMessageBus* bus)
{
    std::lock_guard lock(m_lock);
    m_bus = bus;
}

bool KOSMessageFactoryImpl::CreateMessageObject(const char16_t* name, uint32_t kind,
                                                KOSMessageObjectCallback* callback, const uint32_t* ids,
                                                uint32_t count, KOSMessageObject** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (name == nullptr || (kind != KOS_MESSAGE_OBJECT_HOST && kind != KOS_MESSAGE_OBJECT_CLIENT)) return false;
    KOSRef<KOSMessageBus> bus;
    {
        std::lock_guard lock(m_lock);
        bus = KOSRef<KOSMessageBus>::Hold(m_bus);
    }
    if (!bus) return false;
    if (kind == KOS_MESSAGE_OBJECT_HOST)
        *out = KOSMessageObjectHost::Create(bus.get(), name, callback, ids, count);
    else
        *out = KOSMessageObjectClient::Create(bus.get(), name, callback);
    return *out != nullptr;
}
