// The service through which the end-to-end test drives the test protocol module: the scripted
// link it registered with the device source, and what that link's protocol reports.
#pragma once

#include "ScriptedLink.h"

KOS_DEFINE_ID(IID_KBSTestLinkControl, "{5B0C7E61-2F4A-4C8E-9D3B-7A1E6C2D9F40}");

class KBSTestLinkControl : public KOSInterface {
public:
    // The product id the next Setups report (-1: not identified).
    virtual void SetProduct(int32_t productId) = 0;
    virtual void Play(const Report* reports, uint32_t count) = 0;
    virtual int32_t Opens() = 0;
    virtual int32_t Setups() = 0;
    virtual bool InUse() = 0;
};
