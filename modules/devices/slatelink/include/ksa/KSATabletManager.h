// The tablet module's service: the express-key events of the HID pen tablets. Pen reports move
// and click the desktop's mouse; express keys are cast as events on the manager's source.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KSATabletManager, "{04BE9A4A-9070-4137-9ADB-AF39F32826B0}");
// The tablet event type; express keys are group 2, code 0.
KOS_DEFINE_ID(KSA_EVENT_TYPE_TABLET, "{D1E01DE3-A5D2-41CD-AB9F-A3438EA5DBD0}");

inline constexpr uint32_t KSA_TABLET_GROUP_KEYS = 2;
inline constexpr uint32_t KSA_TABLET_CODE_EXPRESS_KEY = 0;

// The express-key event: the command index (0 to 15) of the key that was released.
struct KSA_TABLET_KEY_EVENT : KOS_EVENT_DATA {
    // The key code that fired it.
    uint32_t value;
    uint16_t index;
};

class KSATabletManager : public KOSInterface {
public:
    // A new list of the tablet device objects, copied under their lock; none are made, so it is
    // empty.
    virtual bool GetDevices(KOSList** out) = 0;
    // The tablet event source with a reference for the caller; false (out null) when none.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
