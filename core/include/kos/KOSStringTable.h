// Resource properties and string tables: every user-visible text is looked up by name.
#pragma once

#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSResourceProperty, "{7ECFCF16-F966-434C-B742-92DE03691A66}");
KOS_DEFINE_ID(IID_KOSStringTable, "{99EA3B8D-C01E-4FE6-BECC-26DA85F49A3C}");

class KOSResourceProperty : public KOSInterface {
public:
    // A new string naming the property's kind, e.g. "STRINGTABLE".
    virtual bool GetKind(KOSString** out) = 0;
};

class KOSStringTable : public KOSResourceProperty {
public:
    // The text stored under exactly `name`, or null. Owned by the table; valid while it lives.
    virtual const char16_t* GetString(const char16_t* name) = 0;
};
