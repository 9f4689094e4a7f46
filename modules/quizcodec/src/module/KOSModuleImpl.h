// KOSModuleImpl: the module object of the quiz pool importer. Activated with the object model
// (it answers the serializer id), it files its serializer of "zip" pools with the object model's
// serializer manager while it is initialized.
#pragma once

#include "kom/KOMSerializerModule.h"

class KOSModuleImpl final : public KOMSerializerModule {
public:
    explicit KOSModuleImpl(KOSRoot* root)
        : KOMSerializerModule(root, u"examviewserializer",
                              u"This module converts exam view files into question objects.",
                              u"obj_examviewserializer.krf")
    {
    }

private:
    ~KOSModuleImpl() override = default;
    KOMSerializer* CreateSerializer(KOMObjectFactory* factory) override;
};
