// The reference count of the content subsystems' objects: AddRef and Release go through the
// SDK's thread exchange (the platform's interlocked operations before the SDK is connected), and
// the Release that brings the count to 0 destroys the object.
#pragma once

#include <cstdint>

#include "kdk/KDKCore.h"
#include "kos/KOSInterface.h"

template <class Interface>
class KICRefCounted : public Interface {
public:
    uint32_t AddRef() override
    {
        return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                                 : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
    }
    uint32_t Release() override
    {
        const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                      : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
        if (n == 0) delete this;
        return static_cast<uint32_t>(n);
    }

protected:
    KICRefCounted() = default;
    ~KICRefCounted() override = default;
    int32_t m_refCount = 1;
};

// Stores `self` with a reference in `out` when `id` is one of `ids`; otherwise null and false.
template <class... Ids>
inline bool KICAnswerQuery(KOSInterface* self, const GUID* id, void** out, const Ids&... ids)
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

// A new core string of `text` (null: the empty text) in `out`; false when it cannot be made.
inline bool KICNewString(const char16_t* text, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text != nullptr ? text : u"", out);
}
