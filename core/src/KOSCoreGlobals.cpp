#include "KOSCoreGlobals.h"

namespace kcore {

KOSDebug* g_debug = nullptr;
KOSObjectFactory* g_objectFactory = nullptr;
KOSThreadExchange* g_threadExchange = nullptr;
KOSStringTable* g_oemStringTable = nullptr;
KOSStringTable* g_commonStringTable = nullptr;

} // namespace kcore

namespace kcore {

bool AddServiceCallback(KOSServiceCallback* callback)
{
    // No service manager exists in this build: services are neither started nor stopped.
    (void)callback;
    return false;
}

} // namespace kcore
