#include "KOSCollectionUtil.h"

int32_t KOSCompareElements(KOSInterface* a, KOSInterface* b)
{
    if (a == b) return 0;
    KOSObject* oa = nullptr;
    KOSObject* ob = nullptr;
    if (a != nullptr) a->QueryInterface(&IID_KOSObject, reinterpret_cast<void**>(&oa));
    if (b != nullptr) b->QueryInterface(&IID_KOSObject, reinterpret_cast<void**>(&ob));
    int32_t result = (oa != nullptr && ob != nullptr) ? oa->Compare(ob) : KOSCompareIdentity(a, b);
    KOSSafeRelease(oa);
    KOSSafeRelease(ob);
    return result;
}
