// Reference-count and QueryInterface helpers for the core's implementation classes.
#pragma once

#include <cassert>
#include <cstdint>

#include "kos/KOSInterface.h"
#include "kpl/interlocked.h"

// Plain count: no lock; the object belongs to one thread at a time.
struct KOSPlainCount {
    int32_t value = 1;
    uint32_t Increment() { return static_cast<uint32_t>(++value); }
    uint32_t Decrement() { return static_cast<uint32_t>(--value); }
};

// Atomic count: the interlocked operations the thread exchange offers.
struct KOSAtomicCount {
    int32_t value = 1;
    uint32_t Increment() { return static_cast<uint32_t>(kpl::InterlockedIncrement(&value)); }
    uint32_t Decrement() { return static_cast<uint32_t>(kpl::InterlockedDecrement(&value)); }
};

// Implements AddRef and Release for an implementation class with one interface chain.
// The object destroys itself on the Release that brings the count to 0.
template <class Interface, class Count = KOSPlainCount>
class KOSRefCounted : public Interface {
public:
    // The checks read the count the operation returns, so they race with no other thread.
    uint32_t AddRef() override
    {
        const uint32_t n = m_refCount.Increment();
        assert(n > 1 && "AddRef on a destroyed object");
        return n;
    }

    uint32_t Release() override
    {
        const uint32_t n = m_refCount.Decrement();
        assert(n != UINT32_MAX && "Release on a destroyed object");
        if (n == 0) delete this;
        return n;
    }

protected:
    KOSRefCounted() = default;
    ~KOSRefCounted() override { assert(m_refCount.value == 0 || m_refCount.value == 1); }

    Count m_refCount;
};

// Answers QueryInterface from a list of ids, all mapping to the same interface pointer `self`.
template <class... Ids>
inline bool KOSAnswerQuery(KOSInterface* self, const GUID* id, void** out, const Ids&... ids)
{
    if (out == nullptr) return false;
    if (id != nullptr && ((*id == ids) || ...)) {
        self->AddRef();
        *out = self;
        return true;
    }
    *out = nullptr;
    return false;
}

// Releases an interface pointer and clears it.
template <class T>
inline void KOSSafeRelease(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Compares two type ids in the id order (16 bytes, unsigned, first difference decides): -1, 0, +1.
inline int32_t KOSCompareTypeIds(const GUID* mine, const GUID* other)
{
    int c = kpl::CompareGuid(*mine, *other);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Orders two interface pointers by identity: 0 only for the same object.
inline int32_t KOSCompareIdentity(const void* a, const void* b)
{
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
