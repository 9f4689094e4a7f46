#include "KOSModuleImpl.h"

#include "KOMExamViewSerializerImpl.h"

KOMSerializer* KOSModuleImpl::CreateSerializer(KOMObjectFactory* factory)
{
    return new (std::nothrow) KOMExamViewSerializerImpl(factory);
}
