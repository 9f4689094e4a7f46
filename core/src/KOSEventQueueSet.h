// KOSEventQueueSet: the queues attached to an event source. Each attached queue holds one
// reference to the queue and one to the source's owner, so that the owner stays alive while
// anyone listens to its source.
#pragma once

#include <vector>

#include "kos/KOSEvent.h"
#include "kpl/critsec.h"

class KOSEventQueueSet {
public:
    // The owner is not counted by the set itself, only once per attached queue; it may be null.
    explicit KOSEventQueueSet(KOSInterface* owner) : m_owner(owner) {}
    // Releases every queue still attached, and the owner's reference that came with it.
    ~KOSEventQueueSet();
    KOSEventQueueSet(const KOSEventQueueSet&) = delete;
    KOSEventQueueSet& operator=(const KOSEventQueueSet&) = delete;

    // Refuses null; a queue already attached is left as it is.
    bool Add(KOSEventQueue* queue);
    // A queue that is not attached is no error. The references go outside the lock: the owner's
    // last reference may go here, and with it the owner's own reference to the source.
    bool Remove(KOSEventQueue* queue);
    bool Has(KOSEventQueue* queue);
    // Detaches every queue, releasing them as Remove does.
    void Clear();
    // Pushes the event into every queue, then asks the event for its source; all under the
    // set's lock, so that a queue removed meanwhile receives nothing once Remove has returned.
    // True only if every push succeeded.
    bool Cast(KOSEvent* event);

private:
    KOSInterface* const m_owner;
    kpl::CriticalSection m_lock;
    std::vector<KOSEventQueue*> m_queues; // one reference each, and one to the owner each
};
