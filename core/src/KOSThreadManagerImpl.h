// KOSThreadManagerImpl: knows every registered thread of the process, gives each its id and casts
// the registration events on its own source.
#pragma once

#include <vector>

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"
#include "kos/KOSThread.h"
#include "kpl/critsec.h"

class KOSThreadCoreImpl;

class KOSThreadManagerImpl final : public KOSRefCounted<KOSThreadManager, KOSAtomicCount> {
public:
    static KOSThreadManagerImpl* Create();

    // Creates the manager's event source (the core's set-up).
    bool SetUp();
    // Releases the source and every registration (the core's shut-down); a thread still held by
    // someone lives on unregistered.
    void ShutDown();

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetThreads(uint32_t includeMask, uint32_t excludeMask, KOSList** out, uint32_t flag) override;
    void Sleep(uint32_t milliseconds) override;
    void Yield(bool sleepOneMillisecond) override;
    bool GetCurrentThread(KOSThread** out) override;
    bool GetEventSource(KOSEventSource** out) override;

    // Gives the thread the next id and takes the manager's three references to it; casts 0.
    void Register(KOSThreadCoreImpl* thread);
    // Called by a thread whose registration ended while only the manager's three references
    // were left: drops them (the last after the "unregistered" event has been delivered).
    void Unregister(KOSThreadCoreImpl* thread);

private:
    KOSThreadManagerImpl() = default;
    std::vector<KOSRef<KOSThreadCoreImpl>> Snapshot();

    kpl::CriticalSection m_lock; // guards the fields below
    KOSRef<KOSEventSource> m_source;
    std::vector<KOSThreadCoreImpl*> m_threads; // each entry stands for the manager's three references
    uint32_t m_nextId = 0;
};
