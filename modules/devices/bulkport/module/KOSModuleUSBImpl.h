// KOSModuleUSBImpl: the module object of bulkport, with four USB links.
#pragma once

#include "KBSConnectionImpl.h"
#include "kbs/KBSLinkModule.h"

class KOSModuleUSBImpl final : public KBSLinkModule<KBSConnectionImpl> {
public:
    explicit KOSModuleUSBImpl(KOSRoot* root)
        : KBSLinkModule(root, u"USB Connection", u"This module contains the USB connection handler.")
    {
    }
};
