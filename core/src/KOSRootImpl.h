// KOSRootImpl: the registry of one process. Maps interface ids to services and activates
// modules in dependency order. Lock order: module lock before service lock.
#pragma once

#include <vector>

#include "KOSMapImpl.h"
#include "KOSRefCounted.h"
#include "KOSThreadSyncImpl.h"
#include "kos/KOSRoot.h"

class KOSListImpl;

class KOSRootImpl final : public KOSRefCounted<KOSRoot, KOSAtomicCount> {
public:
    static KOSRootImpl* Create(uint32_t flags);
    ~KOSRootImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetService(const GUID* id, KOSInterface** out) override;
    bool RegisterService(const GUID* id, KOSInterface* service) override;
    bool UnregisterService(const GUID* id) override;
    bool ActivateModule(KOSModule* module) override;
    bool DeactivateModule(KOSModule* module) override;
    bool ActivateModules(KOSList* modules, uint32_t flag) override;
    bool DeactivateModules(KOSList* modules, uint32_t flag) override;
    bool GetModules(KOSList** out, uint32_t flag) override;
    uint32_t GetFlags() override { return m_flags; }

    // Orders `modules` (each holding one reference) so that providers come before their users;
    // drops (and releases) the modules whose required ids nobody provides. Ends on a repeated
    // order, which only a dependency cycle produces.
    void OrderModules(std::vector<KOSModule*>& modules);

private:
    explicit KOSRootImpl(uint32_t flags) : m_flags(flags) {}
    bool IsRegistered(const GUID& id);
    std::vector<GUID> RegisteredIds();

    KOSMapImpl* m_services = nullptr;
    KOSListImpl* m_activeModules = nullptr;
    KOSThreadSyncImpl* m_serviceLock = nullptr;
    KOSThreadSyncImpl* m_moduleLock = nullptr;
    uint32_t m_flags;
};
