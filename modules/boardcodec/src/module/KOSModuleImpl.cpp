#include "KOSModuleImpl.h"

#include "KOMSMARTSerializerImpl.h"

KOMSerializer* KOSModuleImpl::CreateSerializer(KOMObjectFactory* factory)
{
    m_images = Service<KGSImageManager>(IID_KGSImageManager);
    return new (std::nothrow) KOMSMARTSerializerImpl(factory, m_images.Get());
}
