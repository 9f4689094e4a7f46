// The application run: the main loop of every program, driven through the hidden application
// window on the thread that calls KOSCore::RunApplication.
#pragma once

#include <cstdint>

#include "kos/KOSCore.h"

class KOSCoreImpl;

bool KOSRunApplication(KOSCoreImpl& core, const char16_t* applicationId, uint32_t flags, KOS_APPLICATION_PROC callback,
                       void* context, const GUID* wantedIds, uint32_t count, const char16_t* commandLine);
