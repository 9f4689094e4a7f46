#include "KOSThreadFactoryImpl.h"

#include <new>

#include "KOSThreadCoreImpl.h"
#include "KOSThreadEventImpl.h"
#include "KOSThreadSyncImpl.h"

KOSThreadFactoryImpl* KOSThreadFactoryImpl::Create() { return new (std::nothrow) KOSThreadFactoryImpl(); }

bool KOSThreadFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSThreadFactory, IID_KOSInterface);
}

bool KOSThreadFactoryImpl::CreateThread(KOSThreadCallback* callback, const char16_t* name, int32_t priority,
                                        uint32_t flags, KOSThread** out)
{
    return KOSThreadCoreImpl::Create(callback, name, priority, flags, out);
}

bool KOSThreadFactoryImpl::CreateThreadSync(KOSThreadSync** out)
{
    *out = KOSThreadSyncImpl::Create();
    return *out != nullptr;
}

bool KOSThreadFactoryImpl::CreateThreadExchange(KOSThreadExchange** out)
{
    *out = KOSThreadExchangeImpl::Create();
    return *out != nullptr;
}

bool KOSThreadFactoryImpl::CreateThreadEvent(bool autoReset, bool initiallySet, KOSThreadEvent** out)
{
    *out = KOSThreadEventImpl::Create(autoReset, initiallySet);
    return *out != nullptr;
}
