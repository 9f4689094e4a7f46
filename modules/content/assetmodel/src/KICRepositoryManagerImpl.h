// The repository manager: two lists, repository factories and repositories, in the order added.
#pragma once

#include "KICRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kic/KICContentModel.h"

class KICRepositoryManagerImpl final : public KICRefCounted<KICRepositoryManager> {
public:
    // Both lists are made here through the object factory, the factory list first.
    KICRepositoryManagerImpl();
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KICRepositoryManager, IID_KOSInterface);
    }
    bool AddRepositoryFactory(KOSInterface* factory) override { return Add(m_factories, factory); }
    bool RemoveRepositoryFactory(KOSInterface* factory) override { return Remove(m_factories, factory); }
    bool GetRepositoryFactories(KOSList** out, uint32_t) override { return Copy(m_factories, out); }
    bool AddRepository(KOSInterface* repository) override { return Add(m_repositories, repository); }
    bool RemoveRepository(KOSInterface* repository) override { return Remove(m_repositories, repository); }
    bool GetRepositories(KOSList** out, uint32_t) override { return Copy(m_repositories, out); }

private:
    ~KICRepositoryManagerImpl() override = default;
    static bool Add(const KDKPtr<KOSList>& list, KOSInterface* item);
    static bool Remove(const KDKPtr<KOSList>& list, KOSInterface* item);
    static bool Copy(const KDKPtr<KOSList>& list, KOSList** out);

    KDKPtr<KOSList> m_repositories;
    KDKPtr<KOSList> m_factories;
};
