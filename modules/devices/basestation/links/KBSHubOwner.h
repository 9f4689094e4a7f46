// What the hub links need of the device source that runs them: the device source implements it.
#pragma once

#include <cstdint>

#include "kbs/KBSHubProtocol.h"
#include "kos/KOSThread.h"

class KBSHubOwner {
public:
    virtual ~KBSHubOwner() = default;
    // The hub's own link now belongs to its hub thread (the device source's in-use mark).
    virtual void HubLinkInUse(KBSConnection* link) = 0;
    // Gives the hub's link back: link and protocol closed, the in-use mark cleared.
    virtual void GiveBackHub(KBSConnection* link, KBSHubProtocol* protocol) = 0;
    // A hub thread whose body has ended; the owner stops (joins) it later.
    virtual void HubThreadEnded(KOSThread* thread) = 0;
    // Every wait of the hub links (tests replace the clock behind it).
    virtual void HubSleep(uint32_t milliseconds) = 0;
};
