// Moving settings from the key the former maker's install used into the suite's product key.
#pragma once

#include <cstdint>

// Copies every binary value and every sub-key below Software\Orvane\Tarnel of the hive `kind`
// (KOS_REGISTRY_ROOT_USER or KOS_REGISTRY_ROOT_MACHINE) into Software\kavra\Tarnel, then
// removes the old keys: each old sub-key once everything below it was copied, the old product
// key and, when nothing else is left below it, Software\Orvane. Whatever could not be copied
// stays under the old key. True when no old product key is left afterwards (also when there
// was none).
bool KOSMigrateRegistry(uint32_t kind);
