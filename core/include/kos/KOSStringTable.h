// String tables: every user-visible text is looked up by name in the STRINGTABLE property of a
// resource package. The core's own two tables (from kos_oem.krf and kos_common.krf) are the ones
// %NAME% placeholder expansion consults.
#pragma once

#include "kos/KOSResource.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSStringTable, "{99EA3B8D-C01E-4FE6-BECC-26DA85F49A3C}");

// Filled once when the package is opened and read-only afterwards, so any thread may read it;
// its count is atomic.
class KOSStringTable : public KOSResourceProperty {
public:
    // The text stored under exactly `name` (ordinal, case-sensitive), or null. Owned by the
    // table; valid while it lives.
    virtual const char16_t* GetString(const char16_t* name) = 0;
};
