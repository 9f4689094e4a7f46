// The interactive-mode service (device-to-mouse input): on or off, and the device that drives
// it. No module registers this service yet: every caller treats it as optional (nothing vetoes
// a close, no device drives the mouse).
#pragma once

#include "kcs/KCSDevice.h"
#include "kos/KOSEvent.h"

KOS_DEFINE_ID(IID_KISManager, "{AB0211EE-7300-4A43-A423-B0D3F280DCE2}");

class KISManager : public KOSInterface {
public:
    // Switches interactive mode on or off.
    virtual bool SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    // The device that drives interactive mode, with a reference; false (out null) when none.
    virtual bool GetDevice(KCSDevice** out) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
