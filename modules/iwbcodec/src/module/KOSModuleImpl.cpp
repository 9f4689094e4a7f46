#include "KOSModuleImpl.h"

#include "KOMBECTASerializerImpl.h"

KOMSerializer* KOSModuleImpl::CreateSerializer(KOMObjectFactory* factory)
{
    m_images = Service<KGSImageManager>(IID_KGSImageManager);
    const uint32_t eventType =
        KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL) : 0;
    return new (std::nothrow) KOMBECTASerializerImpl(factory, m_images.Get(), eventType);
}
