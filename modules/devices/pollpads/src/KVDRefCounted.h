// The reference count every vote object carries: 1 when made, the object deleted at 0.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kos/KOSInterface.h"

// The held object with one more reference, for an out parameter; null stays null.
template <class T>
T* KVDHandOut(const KDKPtr<T>& held)
{
    if (held.IsValid()) held->AddRef();
    return held.Get();
}

// `Base` is the interface implemented; `id` its interface id.
template <class Base, const GUID& Id>
class KVDRefCounted : public Base {
public:
    uint32_t AddRef() override
    {
        const int32_t n = ++m_refCount;
        assert(n > 1);
        return static_cast<uint32_t>(n);
    }
    uint32_t Release() override
    {
        const int32_t n = --m_refCount;
        assert(n >= 0);
        if (n == 0) delete this;
        return static_cast<uint32_t>(n);
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        if (out == nullptr) return false;
        *out = nullptr;
        if (id == nullptr || (*id != IID_KOSInterface && *id != Id)) return false;
        *out = static_cast<Base*>(this);
        AddRef();
        return true;
    }

protected:
    ~KVDRefCounted() override { assert(m_refCount.load() == 0); }

private:
    std::atomic<int32_t> m_refCount{1};
};
