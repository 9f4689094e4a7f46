// Kernel objects behind HANDLEs, for the platform's own use: the handle table, reference
// counting and the in-process dispatcher that threads, events and (later) processes share.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "kpl/error.h"
#include "kpl/handle.h"

// An unsupported flag or mode: asserts in debug builds, then the caller returns
// ERROR_NOT_SUPPORTED.
#define KPL_UNSUPPORTED(what) assert(!"unsupported: " what)

namespace kpl::detail {

enum class ObjectType { Thread, Event, NamedEvent, NamedMutex, Process };

class KernelObject {
public:
    explicit KernelObject(ObjectType type) : m_type(type) {}
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() { assert(m_refs.load() == 0); }

    ObjectType Type() const { return m_type; }
    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        int left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        assert(left >= 0);
        if (left == 0) delete this;
    }

    // Waits for this object alone; the WaitForSingleObject result.
    virtual uint32_t Wait(uint32_t milliseconds) = 0;
    // True for objects the in-process dispatcher can wait on together.
    virtual bool IsDispatcherObject() const { return false; }

private:
    std::atomic<int> m_refs{1};
    const ObjectType m_type;
};

// Counted pointer to a kernel object; adopts or adds a reference as asked.
template <class T>
class Ref {
public:
    Ref() = default;
    static Ref Adopt(T* p) { Ref r; r.m_p = p; return r; }
    static Ref Share(T* p) { if (p) p->AddRef(); return Adopt(p); }
    Ref(const Ref& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    Ref(Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    Ref& operator=(Ref o) noexcept { std::swap(m_p, o.m_p); return *this; }
    ~Ref() { if (m_p) m_p->Release(); }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* Leak() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

struct Waiter;

// An object whose signalled state the process-wide dispatcher lock guards, so that a wait on
// several of them sees and consumes their states atomically.
class DispatcherObject : public KernelObject {
public:
    using KernelObject::KernelObject;
    uint32_t Wait(uint32_t milliseconds) override;
    bool IsDispatcherObject() const override { return true; }

    static std::mutex& Lock();

    // The following run with Lock() held.
    virtual bool IsSignalledLocked() const = 0;
    // A wait was satisfied by this object: consume the signal (auto-reset events).
    virtual void AcquireLocked() {}
    // Call after the object became signalled: satisfies the waits that can now complete.
    void WakeWaitersLocked();

private:
    friend uint32_t WaitForDispatcherObjects(DispatcherObject* const*, size_t, bool, uint32_t);
    std::vector<Waiter*> m_waiters; // registration order
};

uint32_t WaitForDispatcherObjects(DispatcherObject* const* objects, size_t count, bool waitAll,
                                  uint32_t milliseconds);

// Handle table. InsertHandle takes over the caller's reference.
HANDLE InsertHandle(KernelObject* object);
// The object behind a handle with one added reference, or null (last error
// ERROR_INVALID_HANDLE). The current-thread pseudo handle resolves to the calling thread's
// object when the platform created that thread.
Ref<KernelObject> LookupHandle(HANDLE handle);

inline const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Provided by thread.cpp: the calling thread's object, or null for threads the platform
// did not create (the main thread, threads of other libraries). Borrowed.
KernelObject* CurrentThreadObject();

} // namespace kpl::detail
