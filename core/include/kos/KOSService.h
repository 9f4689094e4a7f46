// Service callbacks: the plain (not reference-counted) base through which the service manager
// starts and stops a unit of work. The owner keeps it alive while it is registered.
#pragma once

#include "kos/KOSInterface.h"

class KOSServiceCallback {
public:
    virtual ~KOSServiceCallback() = default;
    // False refuses the start.
    virtual bool Start() = 0;
    // False refuses the stop.
    virtual bool Stop() = 0;
};
