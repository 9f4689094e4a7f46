#include "KICRepositoryManagerImpl.h"

KICRepositoryManagerImpl::KICRepositoryManagerImpl()
{
    if (!KDKObjectFactory.IsValid()) return;
    KDKObjectFactory->CreateList(&m_factories);
    KDKObjectFactory->CreateList(&m_repositories);
}

bool KICRepositoryManagerImpl::Add(const KDKPtr<KOSList>& list, KOSInterface* item)
{
    if (!list.IsValid()) return false;
    list->AddTail(item);
    return true;
}

bool KICRepositoryManagerImpl::Remove(const KDKPtr<KOSList>& list, KOSInterface* item)
{
    if (!list.IsValid()) return false;
    list->Remove(item);
    return true;
}

bool KICRepositoryManagerImpl::Copy(const KDKPtr<KOSList>& list, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!list.IsValid()) return false;
    KOSObject* copy = nullptr;
    if (!list->Clone(&copy) || copy == nullptr) return false;
    *out = static_cast<KOSList*>(copy);
    return true;
}
