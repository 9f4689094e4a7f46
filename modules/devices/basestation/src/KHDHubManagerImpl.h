// KHDHubManagerImpl: the list of hubs. It listens to every registered hub and repeats its name
// and connection changes on its own source, so that its listeners learn of every hub's changes
// (group 1) besides hubs added and removed (group 0). Group 0 events are cast under its lock; it
// never takes a hub's lock while holding its own.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"

class KHDHubImpl;

class KHDHubManagerImpl final : public KOSRefCounted<KHDHubManager, KOSAtomicCount>,
                                public KOSEventListenerCallback {
public:
    static KHDHubManagerImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KHDHubManager, IID_KOSInterface);
    }

    bool GetHubs(KOSList** out, uint32_t reserved) override;
    bool GetEventSource(KOSEventSource** out) override;
    void OnEvent(KOSEvent* event) override;

    // The hub of that product and device id, with a reference; made and registered when there is
    // none (the shared hub then connects itself).
    bool FindOrCreateHub(uint32_t productId, uint32_t deviceId, const char16_t* name, KHDHub** out);
    // KHDHubImpl::Release: the hub's count fell; decides under the lock whether it leaves.
    uint32_t ReleaseHub(KHDHubImpl* hub);

private:
    KHDHubManagerImpl() = default;
    ~KHDHubManagerImpl() override = default;

    std::recursive_mutex m_lock;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    // Each entry is one of the hub's references (the manager's own is another).
    std::vector<KHDHubImpl*> m_hubs;
};
