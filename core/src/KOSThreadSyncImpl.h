// KOSThreadSyncImpl: a critical section; KOSThreadExchangeImpl: the atomic operations every
// atomically counted object uses.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSThread.h"
#include "kpl/critsec.h"

class KOSThreadSyncImpl final : public KOSRefCounted<KOSThreadSync, KOSAtomicCount> {
public:
    static KOSThreadSyncImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSThreadSync, IID_KOSInterface);
    }
    void Lock() override { m_section.Enter(); }
    void Unlock() override { m_section.Leave(); }

private:
    KOSThreadSyncImpl() = default;
    kpl::CriticalSection m_section;
};

class KOSThreadExchangeImpl final : public KOSRefCounted<KOSThreadExchange, KOSAtomicCount> {
public:
    static KOSThreadExchangeImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSThreadExchange, IID_KOSInterface);
    }
    int32_t Increment(int32_t* target) override { return kpl::InterlockedIncrement(target); }
    int32_t Decrement(int32_t* target) override { return kpl::InterlockedDecrement(target); }
    int32_t Exchange(int32_t* target, int32_t value) override { return kpl::InterlockedExchange(target, value); }

private:
    KOSThreadExchangeImpl() = default;
};

// Holds a KOSThreadSync locked for the life of the scope.
class KOSScopedLock {
public:
    explicit KOSScopedLock(KOSThreadSync* sync) : m_sync(sync)
    {
        if (m_sync != nullptr) m_sync->Lock();
    }
    ~KOSScopedLock()
    {
        if (m_sync != nullptr) m_sync->Unlock();
    }
    KOSScopedLock(const KOSScopedLock&) = delete;
    KOSScopedLock& operator=(const KOSScopedLock&) = delete;

private:
    KOSThreadSync* m_sync;
};
