// KBSConnectionImpl: one HID link of the device source. Each Open claims the first free hub
// radio and each Close gives it up (stream error 5: no free device).
#pragma once

#include "KBSHIDIOImpl.h"
#include "kbs/KBSClaimingLink.h"

class KBSConnectionImpl final : public KBSClaimingLink<KBSHIDIOImpl> {
public:
    uint32_t GetType() override { return KBS_CONNECTION_HID; }
};
