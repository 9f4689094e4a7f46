#include "KOSServiceFactoryImpl.h"

#include <new>

#include "KOSServiceCoreImpl.h"

KOSServiceFactoryImpl* KOSServiceFactoryImpl::Create() { return new (std::nothrow) KOSServiceFactoryImpl(); }

bool KOSServiceFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSServiceFactory, IID_KOSInterface);
}

bool KOSServiceFactoryImpl::CreateService(const char16_t* name, const char16_t* description,
                                          KOSServiceCallback* callback, uint32_t state, KOSService** out)
{
    return KOSServiceCoreImpl::Create(name, description, callback, state, out);
}
