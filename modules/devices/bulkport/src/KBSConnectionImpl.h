// KBSConnectionImpl: one USB link of the device source. Each Open claims the first free
// capture-bar device on the bus and each Close gives it up.
#pragma once

#include "KBSUSBIO.h"
#include "kbs/KBSClaimingLink.h"

class KBSConnectionImpl final : public KBSClaimingLink<KBSUSBIO> {
public:
    // 0x20000 for 8-byte packets, 0x20001 for 64-byte packets, otherwise (or closed) 0xFFFFFFFF.
    uint32_t GetType() override;
};
