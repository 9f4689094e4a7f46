// The window manager: the registry of every live window of the window module in one process.
// It numbers windows (never reusing a number), announces them on its caster (family 0x00) and
// repeats every registered window's state events (family 0xA0) there.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"

KOS_DEFINE_ID(IID_KWSWindowManager, "{70D7D023-E48E-4282-A570-8389CA61F6C1}");

// GetWindows kinds.
inline constexpr uint32_t KWS_WINDOWS_ALL = 1;

class KWSWindowManager : public KOSInterface {
public:
    // A new list (one reference for the caller) of the registered windows, in registration order,
    // whose style has every `required` bit and no `excluded` bit. Only kind 1 lists windows; any
    // other kind answers an empty list.
    virtual bool GetWindows(uint32_t required, uint32_t excluded, KOSList** out, uint32_t kind) = 0;
    // The manager's caster with a reference for the caller; always true.
    virtual bool GetEventCaster(KOSEventCasterControl** out) = 0;
};
