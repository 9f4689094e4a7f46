// A root in front of a core's root, for tests: answers the services the test sets (a null
// service is missing) and, when set, its own flags; passes everything else on to the core's
// root, which must outlive it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "KOSRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSRoot.h"

class OverlayRoot final : public KOSRefCounted<KOSRoot, KOSAtomicCount> {
public:
    explicit OverlayRoot(KOSRoot* inner) : m_inner(inner) {}

    // Answers `service` for `id` (null: the service is missing), whatever the core holds.
    void Set(const GUID& id, KOSInterface* service) { m_services[Key(id)] = service; }
    // The core's answer for `id` again.
    void Forget(const GUID& id) { m_services.erase(Key(id)); }
    // The flags GetFlags answers instead of the core's.
    std::optional<uint32_t> flags;
    // False: the root does not answer the KOSRoot id.
    bool answersRootId = true;

    bool QueryInterface(const GUID* id, void** out) override
    {
        if (!answersRootId) return KOSAnswerQuery(this, id, out, IID_KOSInterface);
        return KOSAnswerQuery(this, id, out, IID_KOSRoot, IID_KOSInterface);
    }
    bool GetService(const GUID* id, KOSInterface** out) override
    {
        auto set = m_services.find(Key(*id));
        if (set == m_services.end()) return m_inner->GetService(id, out);
        *out = set->second.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool RegisterService(const GUID* id, KOSInterface* service) override { return m_inner->RegisterService(id, service); }
    bool UnregisterService(const GUID* id) override { return m_inner->UnregisterService(id); }
    bool ActivateModule(KOSModule* module) override { return m_inner->ActivateModule(module); }
    bool DeactivateModule(KOSModule* module) override { return m_inner->DeactivateModule(module); }
    bool ActivateModules(KOSList* modules, uint32_t flag) override { return m_inner->ActivateModules(modules, flag); }
    bool DeactivateModules(KOSList* modules, uint32_t flag) override { return m_inner->DeactivateModules(modules, flag); }
    bool GetModules(KOSList** out, uint32_t flag) override { return m_inner->GetModules(out, flag); }
    uint32_t GetFlags() override { return flags ? *flags : m_inner->GetFlags(); }

private:
    static std::string Key(const GUID& id) { return std::string(reinterpret_cast<const char*>(&id), sizeof id); }
    KOSRoot* m_inner;
    std::map<std::string, KDKPtr<KOSInterface>> m_services;
};
