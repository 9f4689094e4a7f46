// Reference counting and interface queries for the editor's own objects: an atomic count that
// starts at 1 and deletes the object at 0.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "kos/KOSInterface.h"

template <class Interface>
class KOMEditorCounted : public Interface {
public:
    uint32_t AddRef() override
    {
        const uint32_t n = m_count.fetch_add(1, std::memory_order_relaxed) + 1;
        assert(n > 1 && "AddRef on a destroyed object");
        return n;
    }
    uint32_t Release() override
    {
        const uint32_t n = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        assert(n != UINT32_MAX && "Release on a destroyed object");
        if (n == 0) delete this;
        return n;
    }

protected:
    KOMEditorCounted() = default;
    ~KOMEditorCounted() override = default;

    // Answers `self` for any of `ids`, with a reference.
    template <class... Ids>
    static bool Answer(KOSInterface* self, const GUID* id, void** out, const Ids&... ids)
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

    // A reference unless the object is already on its way out (its count has reached 0, as
    // while its destructor runs); whether one was taken.
    bool AddRefUnlessEnding()
    {
        uint32_t n = m_count.load(std::memory_order_relaxed);
        while (n != 0)
            if (m_count.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
        return false;
    }

private:
    std::atomic<uint32_t> m_count{1};
};
