// KOSEventHostImpl: a queue and a dispatching thread ("Event Host") that hands each event to the
// listeners registered with the host for the event's source, one event at a time in cast order.
//
// Every host of the process is listed in a process-wide array that holds one reference to it;
// the hosts' service callback starts and stops all their threads with the core's services. A
// release that leaves only the array's reference takes the host out of the array, which destroys
// it.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "KOSRef.h"
#include "KOSThreadSyncImpl.h"
#include "kos/KOSEvent.h"
#include "kos/KOSThread.h"
#include "kpl/critsec.h"

class KOSEventHostImpl final : public KOSEventHost, public KOSThreadCallback {
public:
    // A new host, listed in the process's array; its thread starts at once when the hosts run.
    static bool Create(KOSEventHost** out);

    // The process-wide state: the array, the default host and the hosts' service callback, which
    // is added to the service manager. Called by the core's set-up and shut-down.
    static bool SetUpHosts();
    static void ShutDownHosts();
    // The default host with a reference for the caller; false when there is none.
    static bool GetDefaultHost(KOSEventHost** out);

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSEventHost
    bool AddListener(KOSEventSource* source, KOSEventListener* listener) override;
    bool RemoveListener(KOSEventSource* source, KOSEventListener* listener) override;
    bool HasListener(KOSEventSource* source, KOSEventListener* listener) override;

    // Decides on the casting thread whether an event of a source is queued at all; it must be
    // quick and take no lock that a caster may hold.
    using Admit = std::function<bool(KOSEvent* event)>;
    // Registers the first listener for `source` behind `admit`: only the events it admits reach
    // the host's queue (and wake its thread); listeners added later for the source share it.
    // False when the source has listeners already or memory runs out. Once the last listener is
    // removed, `admit` is not called again.
    bool AddAdmittedListener(KOSEventSource* source, KOSEventListener* listener, Admit admit);
    // KOSThreadCallback: the dispatch loop.
    uint32_t Run() override;

    void StartThread();
    // Pushes a null entry (the thread ends after the events queued before it) and joins the
    // thread; on the thread itself it returns without waiting.
    void StopThread();

private:
    KOSEventHostImpl() = default;
    ~KOSEventHostImpl() override;
    // Hands the event to the listeners registered for its source, under `lock` (the host's).
    void Deliver(KOSEvent* event, KOSThreadSync* lock);
    static void Unlist(KOSEventHostImpl* host);

    int32_t m_refCount = 1;
    int32_t m_listed = 0; // the process-wide array holds a reference
    KOSRef<KOSThreadSyncImpl> m_lock; // held while listeners run; outlives the host in Run
    KOSRef<KOSEventQueue> m_queue;
    // Listeners by the address of their source, each with one reference, in the order registered.
    std::map<void*, std::vector<KOSEventListener*>> m_listeners;
    // The queue attached in place of m_queue to a source registered with an admission test.
    std::map<void*, KOSRef<KOSEventQueue>> m_gates;
    kpl::CriticalSection m_threadLock; // guards m_thread and orders starts and stops
    KOSRef<KOSThread> m_thread;
    bool* m_runAlive = nullptr; // the dispatch loop's flag, cleared when the host goes under it
};
