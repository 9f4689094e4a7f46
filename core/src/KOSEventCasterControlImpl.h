// KOSEventCasterControlImpl: a listener list whose Cast calls every listener on the casting
// thread, with the caster's (re-entrant) lock held. Listeners removed during a cast are only
// marked and leave the list when the outermost cast ends; a caster whose last reference goes
// during a cast is destroyed when that cast ends.
#pragma once

#include <vector>

#include "kos/KOSEvent.h"
#include "kpl/critsec.h"

class KOSEventCasterControlImpl final : public KOSEventCasterControl {
public:
    static KOSEventCasterControlImpl* Create();

    uint32_t AddRef() override;
    uint32_t Release() override;
    // Answers only the KOSInterface id: the caster is not a KOSEventSource.
    bool QueryInterface(const GUID* id, void** out) override;
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;
    bool Cast(KOSEvent* event) override;

private:
    KOSEventCasterControlImpl() = default;
    ~KOSEventCasterControlImpl() override;
    bool IsPending(KOSEventListener* listener) const;
    bool IsListed(KOSEventListener* listener) const;

    int32_t m_refCount = 1;
    kpl::CriticalSection m_lock; // guards the fields below
    std::vector<KOSEventListener*> m_listeners; // one reference each, in the order added
    std::vector<KOSEventListener*> m_pendingRemovals; // listed listeners removed during a cast
    uint32_t m_castDepth = 0;
    bool m_destroyPending = false;
};
