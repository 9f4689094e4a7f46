// KOSModuleHIDImpl: the module object of usagelink, with four HID links.
#pragma once

#include "KBSConnectionImpl.h"
#include "kbs/KBSLinkModule.h"

class KOSModuleHIDImpl final : public KBSLinkModule<KBSConnectionImpl> {
public:
    explicit KOSModuleHIDImpl(KOSRoot* root)
        : KBSLinkModule(root, u"HID Connection", u"This module contains the HID connection handler.")
    {
    }
};
