// KOSModuleInteractiveImpl: the module object of pointerbridge. In the system process (the one
// that hosts the message bus) it registers the interactive manager (KISManagerHost) under IID_KISManager and
// runs it from the module's start to its stop.
#pragma once

#include "kdk/KDKModuleObject.h"
#include "kos/KOSThread.h"

class KISManagerHost;
class KISSettingsDlg;

class KOSModuleInteractiveImpl final : public KDKModuleObject {
public:
    explicit KOSModuleInteractiveImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    // Fails outside the system process: the manager of the other processes mirrors the host over
    // the bus and is not part of this module yet.
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

    // The registered manager, borrowed; null outside Initialize..Uninitialize.
    KISManagerHost* Manager() const { return m_manager; }
    // The interactive page of the settings window, borrowed; null outside Start..Stop.
    KISSettingsDlg* Page() const { return m_page; }

private:
    ~KOSModuleInteractiveImpl() override;

    bool BusClient() const;

    bool m_eventManagers = false;
    KDKPtr<KOSThreadSync> m_lock;
    KISManagerHost* m_manager = nullptr;
    KISSettingsDlg* m_page = nullptr;
};
