// The reference count of this module's objects: count `initial` at creation, the object
// deletes itself on the Release that reaches 0 (after OnLastRelease).
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "kos/KOSInterface.h"

template <class Interface>
class KCSPanelRefCounted : public Interface {
public:
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override
    {
        const int32_t n = --m_refCount;
        assert(n >= 0 && "Release on a destroyed object");
        if (n == 0) {
            OnLastRelease();
            delete this;
        }
        return static_cast<uint32_t>(n);
    }

protected:
    explicit KCSPanelRefCounted(int32_t initial) : m_refCount(initial) {}
    virtual ~KCSPanelRefCounted() = default;
    virtual void OnLastRelease() {}

private:
    std::atomic<int32_t> m_refCount;
};
