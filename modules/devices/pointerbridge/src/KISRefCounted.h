// The reference count of this module's objects that threads share: count 1 at creation, the
// object deletes itself on the Release that reaches 0. QueryInterface answers IID_KOSInterface;
// a class with an interface id of its own answers it as well.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "kos/KOSInterface.h"

template <class Interface>
class KISRefCounted : public Interface {
public:
    uint32_t AddRef() override
    {
        const int32_t n = ++m_refCount;
        assert(n > 1 && "AddRef on a destroyed object");
        return static_cast<uint32_t>(n);
    }
    uint32_t Release() override
    {
        const int32_t n = --m_refCount;
        assert(n >= 0 && "Release on a destroyed object");
        if (n == 0) delete this;
        return static_cast<uint32_t>(n);
    }
    bool QueryInterface(const GUID* id, void** out) override { return Answer(id, out, IID_KOSInterface); }

protected:
    KISRefCounted() = default;
    virtual ~KISRefCounted() = default;

    // This object, with a reference, for `own` and IID_KOSInterface; null and false otherwise.
    bool Answer(const GUID* id, void** out, const GUID& own)
    {
        if (out == nullptr) return false;
        if (id != nullptr && (*id == own || *id == IID_KOSInterface)) {
            AddRef();
            *out = static_cast<Interface*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }

private:
    std::atomic<int32_t> m_refCount{1};
};
