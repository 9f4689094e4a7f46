// KOSModuleInteractiveImpl: the module object of pointerbridge. It registers the interactive
// manager under IID_KISManager and runs it from the module's start to its stop: KISManagerHost
// in the system process (the one that hosts the message bus), KISManagerClient, which mirrors
// the host over the bus, in every other process.
#pragma once

#include "kdk/KDKModuleObject.h"
#include "kos/KOSThread.h"

class KISManager;
class KISManagerClient;
class KISManagerHost;
class KISSettingsDlg;
class KMSMultimediaSystem;

// Plays one of the system's sounds ("SND_SYSTEM_INFORMATION"...) on the multimedia module's audio
// player without waiting; false without the module, the sound or the player.
bool KISPlaySystemSound(KMSMultimediaSystem* system, const char16_t* name);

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
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

    // The registered manager, borrowed; null outside Initialize..Uninitialize and in the process
    // that does not hold it.
    KISManagerHost* Manager() const { return m_manager; }
    KISManagerClient* Client() const { return m_client; }
    // The interactive page of the settings window, borrowed; null outside Start..Stop.
    KISSettingsDlg* Page() const { return m_page; }

private:
    ~KOSModuleInteractiveImpl() override;

    bool BusClient() const;

    bool m_eventManagers = false;
    KDKPtr<KOSThreadSync> m_lock;
    KISManagerHost* m_manager = nullptr;
    KISManagerClient* m_client = nullptr;
    KISSettingsDlg* m_page = nullptr;
};
