#include "KOSApplicationRun.h"

#include "KOSCoreImpl.h"

bool KOSRunApplication(KOSCoreImpl&, const char16_t*, uint32_t, KOS_APPLICATION_PROC, void*, const GUID*, uint32_t,
                       const char16_t*)
{
    // The application run needs the application window and its message loop, which this build
    // does not have yet.
    return false;
}
