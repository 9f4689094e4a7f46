// KOSModuleDeviceImpl: the module object of stylusmgr. Initialize publishes the device manager
// and the pen manager in every process, and the device factory and pen factory in the system
// process only (elsewhere the factories exist inside the module but are neither registered nor
// listed as provided).
#pragma once

#include "kdk/KDKModuleObject.h"
#include "kos/KOSThread.h"

class KCSDeviceManagerImpl;
class KCSDeviceFactoryImpl;
class KCSPenManagerImpl;
class KCSPenFactoryImpl;
class KCSDeviceSettingsWindow;

class KOSModuleDeviceImpl final : public KDKModuleObject {
public:
    explicit KOSModuleDeviceImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    // The two managers, and in the system process the two factories.
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

    bool IsSystemProcess() const { return m_systemProcess; }

private:
    ~KOSModuleDeviceImpl() override;

    bool m_systemProcess = false;
    bool m_eventManagers = false;
    KDKPtr<KOSThreadSync> m_lock;
    KCSDeviceManagerImpl* m_deviceManager = nullptr;
    KCSDeviceFactoryImpl* m_deviceFactory = nullptr;
    KCSPenManagerImpl* m_penManager = nullptr;
    KCSPenFactoryImpl* m_penFactory = nullptr;
    // The devices' page of the system settings window, from Start to Stop where there is one.
    KCSDeviceSettingsWindow* m_page = nullptr;
};
