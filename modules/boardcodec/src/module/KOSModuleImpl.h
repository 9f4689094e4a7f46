// KOSModuleImpl: the module object of the notebook lesson reader ("smartserializer"). Activated
// with the object model (it answers the serializer id), it files its serializer of "notebook"
// files with the object model's serializer manager while it is initialized.
#pragma once

#include "kgs/KGSImageManager.h"
#include "kom/KOMSerializerModule.h"

class KOSModuleImpl final : public KOMSerializerModule {
public:
    explicit KOSModuleImpl(KOSRoot* root)
        : KOMSerializerModule(root, u"smartserializer", u"This module opens smart notebook files.", nullptr)
    {
    }

private:
    ~KOSModuleImpl() override = default;
    // Pictures are read through the graphics system's image types when it has them.
    KOMSerializer* CreateSerializer(KOMObjectFactory* factory) override;
    void ReleaseServices() override { m_images.Release(); }

    KDKPtr<KGSImageManager> m_images;
};
