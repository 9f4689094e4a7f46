// Helpers shared by the container implementations.
#pragma once

#include "KOSRefCounted.h"

// Element comparison of arrays, lists, sets and map values: when both answer KOSObject their
// Compare decides, otherwise identity (0 only for the same object).
int32_t KOSCompareElements(KOSInterface* a, KOSInterface* b);

// Strict weak order of KOSObjects for ordered containers.
struct KOSObjectLess {
    bool operator()(KOSObject* a, KOSObject* b) const { return a->Compare(b) < 0; }
};

// Adds a reference when not null.
inline KOSInterface* KOSHold(KOSInterface* p)
{
    if (p != nullptr) p->AddRef();
    return p;
}
inline void KOSDrop(KOSInterface* p)
{
    if (p != nullptr) p->Release();
}

// The result of comparing two counts: their difference.
inline int32_t KOSCountDifference(uint32_t mine, uint32_t other)
{
    return static_cast<int32_t>(mine) - static_cast<int32_t>(other);
}
