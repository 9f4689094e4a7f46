// Interface ids of the loader's test modules, shared by the modules and the tests.
#pragma once

#include "kos/KOSTypes.h"

// A provides X and requires Y; B provides Y; C provides Z; E provides W and fails to initialize;
// S provides the system-process id; N hands out no module; D has no KOSLoadModule.
KOS_DEFINE_ID(kTestIdX, "{7E570000-0000-4000-8000-0000000000A1}");
KOS_DEFINE_ID(kTestIdY, "{7E570000-0000-4000-8000-0000000000B1}");
KOS_DEFINE_ID(kTestIdZ, "{7E570000-0000-4000-8000-0000000000C1}");
KOS_DEFINE_ID(kTestIdW, "{7E570000-0000-4000-8000-0000000000E1}");

// A KOSList the test registers in the root under this id; each module appends a KOSString for
// every call it receives ("load A", "info A", "provides A", "adds A", "init A", "uninit A",
// "getinfo A"). Modules of a root without it record nothing.
KOS_DEFINE_ID(kTestCallLogId, "{7E570000-0000-4000-8000-00000000CA11}");
