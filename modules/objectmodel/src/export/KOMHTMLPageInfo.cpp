#include "KOMHTMLPageInfo.h"

#include <new>

KOMHTMLPageInfo* KOMHTMLPageInfo::Create(KOMObject* page)
{
    return new (std::nothrow) KOMHTMLPageInfo(page);
}

uint32_t KOMHTMLPageInfo::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KOMHTMLPageInfo::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    *out = static_cast<KOSInterface*>(this);
    AddRef();
    return true;
}
