// Helpers shared by the graphics module's objects: reference counting through the SDK's thread
// exchange, query answers, strings and lists made through the core, and the module's
// process-wide values.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

// Implements AddRef and Release with an atomic count (the SDK's thread exchange, or the platform's
// interlocked operations before the SDK is connected). The last Release destroys the object.
template <class Interface>
class KGSRefCounted : public Interface {
public:
    uint32_t AddRef() override
    {
        assert(m_refCount > 0 && "AddRef on a destroyed object");
        return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                                 : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
    }
    uint32_t Release() override
    {
        assert(m_refCount > 0 && "Release on a destroyed object");
        const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                      : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
        if (n == 0) delete this;
        return static_cast<uint32_t>(n);
    }

protected:
    KGSRefCounted() = default;
    ~KGSRefCounted() override = default;
    int32_t m_refCount = 1;
};

// Stores `self` with a reference in `out` when `id` is one of `ids`; otherwise null and false.
template <class... Ids>
inline bool KGSAnswerQuery(KOSInterface* self, const GUID* id, void** out, const Ids&... ids)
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

// A new core string of `text` (null for none), one reference to the caller.
KOSString* KGSNewString(const char16_t* text);
// A new core list of new strings of `texts`; null when the list cannot be made.
KOSList* KGSNewStringList(const std::vector<std::u16string>& texts);
// The texts of the KOSString elements of a collection, in its order.
std::vector<std::u16string> KGSStringsOf(KOSCollection* collection);

// KGSSplitList: the pieces of `text` between ',' characters (empty pieces skipped) as a new list
// of strings made through the root's object factory; false (out null) when there is no piece.
class KOSRoot;
bool KGSSplitList(KOSRoot* root, const char16_t* text, KOSList** out);

struct KGSRECTF {
    float x1, y1, x2, y2;
};
// The normalised intersection of two rectangles; all zero when they do not overlap by more than
// 0.0001 on either axis.
void KGSIntersectRect(KGSRECTF* out, const KGSRECTF& a, const KGSRECTF& b);

// The three characters of `string` from `position` as a new string; null when the string has no
// such range.
KOSString* KGSSubString3(uint32_t position, KOSString* string);
