// KOSModuleImpl: the module object of the IWB exchange format. Initialize registers the IWB
// serializer with the object model's serializer manager; the module provides no service, but a
// program that needs serializers (IID_KOMSerializer) activates it.
#pragma once

#include "kgs/KGSImageManager.h"
#include "kom/KOMSerializerModule.h"

class KOSModuleImpl final : public KOMSerializerModule {
public:
    explicit KOSModuleImpl(KOSRoot* root)
        : KOMSerializerModule(root, u"bectaserializer", u"This module opens BECTA common file format files.", nullptr)
    {
    }

private:
    ~KOSModuleImpl() override = default;
    // The serializer reads pictures through the image manager, which it does not hold.
    KOMSerializer* CreateSerializer(KOMObjectFactory* factory) override;
    void ReleaseServices() override { m_images.Release(); }

    KDKPtr<KGSImageManager> m_images;
};
