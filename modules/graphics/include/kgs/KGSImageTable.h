// The IMAGETABLE property of a resource package. The interface is the core's (it is asked for by
// the SDK); this header adds its id.
#pragma once

#include "kos/KOSResourceTables.h"

KOS_DEFINE_ID(IID_KGSImageTable, "{7E9A8793-B188-4905-8380-3068EC02E4D3}");
