// Application identifiers of the system program and of the settings application, which the
// system program also serves (both manifests name the same program).
#pragma once

#include "kos/KOSMessageBus.h"

// SYSTEM_APP_ID is the core's (kos/KOSMessageBus.h): its bus clients start the system program.
inline constexpr char16_t SETTINGS_APP_ID[] = u"KavraSettings";
