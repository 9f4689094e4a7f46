// KOSServiceCoreImpl: a service whose start and stop run its callback under the service's own
// lock and are announced on its event source.
//
// Reference counts as for threads: the service manager holds three for a registered service; a
// release that leaves only those unregisters it (the last dropped after the "unregistered" event
// has been delivered).
#pragma once

#include "KOSRegisteredCount.h"

#include "KOSRef.h"
#include "kos/KOSEvent.h"
#include "kos/KOSService.h"
#include "kpl/critsec.h"

class KOSServiceManagerImpl;

class KOSServiceCoreImpl final : public KOSService {
public:
    // A service registered with the process's service manager (when there is one). The callback
    // is not counted; a service without one starts and stops without asking anybody.
    static bool Create(const char16_t* name, const char16_t* description, KOSServiceCallback* callback,
                       uint32_t state, KOSService** out);

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSService
    uint32_t GetState() override;
    bool SetState(uint32_t clearMask, uint32_t setMask) override;
    bool Start() override;
    bool Stop() override;
    uint32_t GetId() override { return m_id; }
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool IsRunning() override;
    bool GetEventSource(KOSEventSource** out) override;

    // The service manager's side of the registration (see KOSThreadCoreImpl).
    void SetRegistered(uint32_t id, KOSServiceManagerImpl* manager);
    bool EndRegistration();
    KOSServiceManagerImpl* TakeManager();

private:
    KOSServiceCoreImpl(KOSServiceCallback* callback, uint32_t state);
    ~KOSServiceCoreImpl();
    void Cast(uint8_t code);

    KOSRegisteredCount m_refCount;
    KOSRef<KOSServiceManagerImpl> m_manager;
    KOSServiceCallback* const m_callback;
    kpl::CriticalSection m_lock; // guards the state and the calls of the callback
    KOSRef<KOSEventSource> m_source;
    KOSRef<KOSString> m_name;
    KOSRef<KOSString> m_description;
    uint32_t m_state;
    uint32_t m_id = 0xFFFFFFFF;
};
