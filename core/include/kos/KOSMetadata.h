// KOSMetadata: a flat store of named values that copies each value in and out.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KOSMetadata, "{6CF18425-DD99-4D14-9CA7-8B332A890712}");

class KOSMetadata : public KOSCollection {
public:
    // Stores a clone of `value` (null allowed) under `name`, replacing an earlier value.
    virtual void SetValue(const char16_t* name, KOSObject* value) = 0;
    virtual void RemoveValue(const char16_t* name) = 0;
    // True when the name is present; `out` then receives a new copy (or null when null was stored).
    virtual bool GetValue(const char16_t* name, KOSObject** out) = 0;
};
