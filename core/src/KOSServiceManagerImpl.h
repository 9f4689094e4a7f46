// KOSServiceManagerImpl: knows every service and every registered service callback. Its own
// service callback, run by its "System Services" service, starts the callbacks in registration
// order and stops them in reverse.
#pragma once

#include <vector>

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"
#include "kos/KOSService.h"
#include "kpl/critsec.h"

class KOSServiceCoreImpl;

class KOSServiceManagerImpl final : public KOSRefCounted<KOSServiceManager, KOSAtomicCount>,
                                    public KOSServiceCallback {
public:
    static KOSServiceManagerImpl* Create();

    // Creates the manager's event source and its "System Services" service (the core's set-up).
    bool SetUp();
    // Releases "System Services", the lists and the source (the core's shut-down).
    void ShutDown();

    // KOSInterface
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSServiceManager
    bool GetServices(uint32_t includeMask, uint32_t excludeMask, KOSList** out, uint32_t flag) override;
    bool GetEventSource(KOSEventSource** out) override;
    // KOSServiceCallback of "System Services"
    bool Start() override;
    bool Stop() override;

    // False when the callback is registered already (compared by address). While the manager is
    // started the callback is started at once.
    bool AddCallback(KOSServiceCallback* callback);
    // While the manager is started a registered callback is stopped as it is removed.
    void RemoveCallback(KOSServiceCallback* callback);

    void Register(KOSServiceCoreImpl* service);
    void Unregister(KOSServiceCoreImpl* service);

private:
    KOSServiceManagerImpl() = default;

    kpl::CriticalSection m_serviceLock; // guards the two fields below and the source
    KOSRef<KOSEventSource> m_source;
    std::vector<KOSServiceCoreImpl*> m_services; // each entry stands for the manager's three references
    uint32_t m_nextId = 0;
    kpl::CriticalSection m_callbackLock; // guards the fields below; held while callbacks run
    std::vector<KOSServiceCallback*> m_callbacks;
    bool m_started = false;
    KOSRef<KOSService> m_systemServices;
};
