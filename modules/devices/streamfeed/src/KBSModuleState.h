// The module-wide state of the device source's module.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kos/KOSInterface.h"

class KBSDeviceSourceImpl;

struct KBSModuleState {
    uint32_t deviceEventType = 0;
    uint32_t voteEventType = 0;
    uint32_t hubEventType = 0;
    // Optional services (null while their modules are missing).
    KDKPtr<KOSInterface> hubFactory;
    KDKPtr<KOSInterface> hubManager;
    KDKPtr<KOSInterface> voteFactory;
    KDKPtr<KOSInterface> voteManager;
};

KBSModuleState& KBSModule();
