// Process-wide state of the core library: the pointers through which the core's own
// components reach each other (never through the root).
#pragma once

#include "kos/KOSDebug.h"
#include "kos/KOSStringTable.h"

class KOSObjectFactory;
class KOSThreadExchange;
class KOSEventFactory;
class KOSThreadFactory;
class KOSServiceFactory;
class KOSThreadManagerImpl;
class KOSServiceManagerImpl;
class KOSTimerManager;
class KOSRoot;
class KOSSystemImpl;

namespace kcore {

// The debug log: the first core object and the last to go. Null outside a core's life.
extern KOSDebug* g_debug;
// The object factory the core keeps for its own use.
extern KOSObjectFactory* g_objectFactory;
extern KOSThreadExchange* g_threadExchange;
// The core string tables that placeholder expansion consults, OEM first; null until loaded.
extern KOSStringTable* g_oemStringTable;
extern KOSStringTable* g_commonStringTable;

// The services of threads, events and services. Each is null outside a core's life; the code
// that needs one does without it when it is null.
extern KOSEventFactory* g_eventFactory;
extern KOSThreadFactory* g_threadFactory;
extern KOSServiceFactory* g_serviceFactory;
extern KOSThreadManagerImpl* g_threadManager;
extern KOSServiceManagerImpl* g_serviceManager;
extern KOSTimerManager* g_timerManager;
// The root registry and the system object; null outside a core's life.
extern KOSRoot* g_root;
extern KOSSystemImpl* g_system;

// The numbers of the core event types, asked for in this order while the core is built.
extern uint32_t g_messageBusEventType;
extern uint32_t g_threadEventType;
extern uint32_t g_serviceEventType;
extern uint32_t g_systemEventType;
extern uint32_t g_messageObjectEventType;
extern uint32_t g_applicationEventType;
extern uint32_t g_applicationManagerSetupEventType;

} // namespace kcore

// Logs through the process's debug log when it exists. `source` is the name of the calling
// class's source file, `function` "Class::Method".
#define KOS_LOG(source, line, function, level, object, ...)                                              \
    do {                                                                                                  \
        if (::kcore::g_debug != nullptr)                                                                  \
            ::kcore::g_debug->Log(source, line, function, level, KOS_LOG_RING, 0, object, __VA_ARGS__);   \
    } while (0)

class KOSServiceCallback;

namespace kcore {
// Registers a module's service callback with the process's service manager, which starts it at
// once when the services run. False when there is no service manager or it has the callback.
bool AddServiceCallback(KOSServiceCallback* callback);
// Takes a callback off the service manager's list; nothing calls it afterwards.
void RemoveServiceCallback(KOSServiceCallback* callback);
} // namespace kcore
