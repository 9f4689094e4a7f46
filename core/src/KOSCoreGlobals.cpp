#include "KOSCoreGlobals.h"

#include "KOSServiceManagerImpl.h"

namespace kcore {

KOSDebug* g_debug = nullptr;
KOSObjectFactory* g_objectFactory = nullptr;
KOSThreadExchange* g_threadExchange = nullptr;
KOSStringTable* g_oemStringTable = nullptr;
KOSStringTable* g_commonStringTable = nullptr;

KOSEventFactory* g_eventFactory = nullptr;
KOSThreadFactory* g_threadFactory = nullptr;
KOSServiceFactory* g_serviceFactory = nullptr;
KOSThreadManagerImpl* g_threadManager = nullptr;
KOSServiceManagerImpl* g_serviceManager = nullptr;
KOSTimerManager* g_timerManager = nullptr;
KOSRoot* g_root = nullptr;
KOSSystemImpl* g_system = nullptr;

uint32_t g_messageBusEventType = 0;
uint32_t g_threadEventType = 0;
uint32_t g_serviceEventType = 0;
uint32_t g_systemEventType = 0;
uint32_t g_messageObjectEventType = 0;
uint32_t g_applicationEventType = 0;
uint32_t g_applicationManagerSetupEventType = 0;

bool AddServiceCallback(KOSServiceCallback* callback)
{
    return g_serviceManager != nullptr && g_serviceManager->AddCallback(callback);
}

void RemoveServiceCallback(KOSServiceCallback* callback)
{
    if (g_serviceManager != nullptr) g_serviceManager->RemoveCallback(callback);
}

} // namespace kcore
