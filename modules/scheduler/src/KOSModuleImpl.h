// KOSModuleImpl: the module object of the scheduler. It registers the task manager and the task
// factory; its service Start and Stop run and end the scheduler thread and its timer. It belongs
// to the system process.
#pragma once

#include "KCETaskManagerImpl.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    // False when started (or stopped) already.
    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

    // Borrowed; null outside Initialize..Uninitialize.
    KCETaskManagerImpl* Manager() const { return m_manager.Get(); }

private:
    ~KOSModuleImpl() override = default;
    KDKPtr<KCETaskManagerImpl> m_manager;
    KDKPtr<KCETaskFactoryImpl> m_factory;
};
