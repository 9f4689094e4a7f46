// KOSModuleImpl: the module object of the flipchart importer. Activated with the object model
// (it answers the serializer id), it files its serializer of flipcharts with the object model's
// serializer manager while it is initialized.
#pragma once

#include "kom/KOMSerializerModule.h"

class KOSModuleImpl final : public KOMSerializerModule {
public:
    explicit KOSModuleImpl(KOSRoot* root)
        : KOMSerializerModule(root, u"prometheanserializer", u"This module opens promethean files.", nullptr)
    {
    }

private:
    ~KOSModuleImpl() override = default;
    KOMSerializer* CreateSerializer(KOMObjectFactory* factory) override;
};
