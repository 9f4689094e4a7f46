// KOSThreadCoreImpl: a thread object that runs its callback on an OS thread and reports its state
// changes as events.
//
// Reference counts: the creator holds one, a running body one, and the thread manager three for a
// registered thread. A release that leaves only the manager's three unregisters the thread: the
// manager drops two and casts its "unregistered" event with a trigger that drops the last after
// delivery.
#pragma once

#include "KOSRegisteredCount.h"

#include "KOSRef.h"
#include "kos/KOSEvent.h"
#include "kos/KOSThread.h"
#include "kpl/critsec.h"
#include "kpl/handle.h"

class KOSThreadManagerImpl;

class KOSThreadCoreImpl final : public KOSThread {
public:
    // A stopped thread. False only when an allocation fails. `callback` must not be null.
    static bool Create(KOSThreadCallback* callback, const char16_t* name, int32_t priority, uint32_t flags,
                       KOSThread** out);

    // KOSInterface
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSThread
    uint32_t GetState() override;
    bool SetState(uint32_t clearMask, uint32_t setMask) override;
    bool Start() override;
    bool Stop() override;
    bool Suspend() override;
    bool Resume() override;
    bool SetPriority(int32_t priority) override;
    int32_t GetPriority() override;
    uint32_t GetId() override { return m_id; }
    bool GetName(KOSString** out) override;
    bool IsRunning() override;
    void Sleep(uint32_t milliseconds) override;
    void Yield(bool sleepOneMillisecond) override;
    bool IsCurrentThread() override;
    bool GetEventSource(KOSEventSource** out) override;

    // The thread manager's side of the registration: the thread keeps a reference to its manager
    // while it is registered.
    void SetRegistered(uint32_t id, KOSThreadManagerImpl* manager);
    // True for the one caller that ends the registration (the release that leaves only the
    // manager's references, or the manager's shut-down); that caller then owns the manager's
    // three references and takes the thread's reference to the manager.
    bool EndRegistration();
    KOSThreadManagerImpl* TakeManager();

private:
    KOSThreadCoreImpl(KOSThreadCallback* callback, int32_t priority, uint32_t flags);
    ~KOSThreadCoreImpl();

    static uint32_t ThreadProc(void* argument);
    void ApplyPriorityLocked();
    void Cast(uint8_t code);
    bool IsSystem() const { return (m_flags & KOS_THREAD_SYSTEM) != 0; }

    KOSRegisteredCount m_refCount;
    KOSRef<KOSThreadManagerImpl> m_manager;
    KOSThreadCallback* const m_callback; // not counted
    const uint32_t m_flags;
    KOSRef<KOSString> m_name;
    KOSRef<KOSEventSource> m_source; // null for system threads
    KOSRef<KOSThreadEvent> m_finished;
    kpl::CriticalSection m_lock; // guards the fields below
    uint32_t m_state;
    int32_t m_priority;
    uint32_t m_id = 0xFFFFFFFF; // system threads keep this value
    uint32_t m_osId = 0xFFFFFFFF;
    kpl::HANDLE m_handle = nullptr;
};
