// KOSModuleUSBImpl: the module object of bulkport, with four USB links.
#pragma once

#include "KBSConnectionImpl.h"
#include "KBSUSBDriverSetup.h"
#include "kbs/KBSLinkModule.h"

class KOSModuleUSBImpl final : public KBSLinkModule<KBSConnectionImpl> {
public:
    explicit KOSModuleUSBImpl(KOSRoot* root)
        : KBSLinkModule(root, u"USB Connection", u"This module contains the USB connection handler.")
    {
    }
    // The capture bar's access rule is checked before the links are registered; its result does
    // not stop the module.
    bool Initialize() override
    {
        KBSUSBDriverSetup(KBSUSBDriverSetup::DriversFolder()).InstallDriver(false);
        return KBSLinkModule::Initialize();
    }
};
