#include "KOSModuleImpl.h"

#include "KOMPrometheanSerializerImpl.h"

KOMSerializer* KOSModuleImpl::CreateSerializer(KOMObjectFactory* factory)
{
    return new (std::nothrow) KOMPrometheanSerializerImpl(factory);
}
