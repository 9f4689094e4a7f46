// KOSApplicationManagerImpl: the core service that reads every manifest package of the install's
// apps folder at set-up and answers for the applications and their known instances.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "KOSApplicationImpl.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"

class KOSApplicationManagerImpl final : public KOSRefCounted<KOSApplicationManager, KOSAtomicCount> {
public:
    // Null when it cannot be made. The context's services are not counted and must outlive the
    // manager's Shutdown.
    static KOSApplicationManagerImpl* Create(const KOSApplicationContext& context);

    // Reads the manifests (<install>/apps/*.kmf); a package that cannot be read is logged and
    // left out. A later package with the same system name replaces an earlier one.
    void Setup();
    // Drops the applications.
    void Shutdown();

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSApplicationManager, IID_KOSEventCaster, IID_KOSInterface);
    }
    bool AddListener(KOSEventListener* listener) override { return m_caster->AddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return m_caster->RemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return m_caster->HasListener(listener); }

    bool GetApplications(KOSList** out, uint32_t flags) override;
    bool GetApplication(const char16_t* systemName, KOSApplication** out) override;
    bool GetCurrentApplication(KOSApplicationInstance** out) override;
    bool FindInstance(uint32_t processId, KOSApplicationInstance** out) override;
    bool RemoveInstances(bool wait) override;

private:
    explicit KOSApplicationManagerImpl(const KOSApplicationContext& context);
    ~KOSApplicationManagerImpl() override = default;

    KOSApplicationContext m_context;
    std::recursive_mutex m_lock;
    std::map<std::u16string, KOSRef<KOSApplicationImpl>> m_applications;
    KOSRef<KOSEventCasterControl> m_caster;
};
