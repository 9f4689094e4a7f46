#include "KOSModuleInteractiveImpl.h"

#include "KISManagerClient.h"
#include "KISManagerHost.h"
#include "ui/KISSettingsDlg.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKMultimediaDeclarations.h"

namespace {

// Graphics, window, multimedia, help and device systems; multimedia and help may be missing.
constexpr uint32_t kSystems = 0x000C001F;
// Root flag of a process that is a client of the message bus.
constexpr uint32_t kBusClientProcess = 0x2;

} // namespace

KOSModuleInteractiveImpl::KOSModuleInteractiveImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystems);
}

KOSModuleInteractiveImpl::~KOSModuleInteractiveImpl() = default;

bool KOSModuleInteractiveImpl::BusClient() const
{
    return KDKRoot.IsValid() && (KDKRoot->GetFlags() & kBusClientProcess) != 0;
}

bool KOSModuleInteractiveImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Interactive System", out);
}

bool KOSModuleInteractiveImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the Interactive System.", out);
}

bool KOSModuleInteractiveImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KCSDeviceManager);
}

bool KOSModuleInteractiveImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KCECommandManager);
}

bool KOSModuleInteractiveImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KISManager);
}

bool KOSModuleInteractiveImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    if (KDKRoot.IsValid() && (KDKRoot->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0)
        KDKAppendInterfaceId(wanted, IID_KMSMultimediaSystem);
    return KDKModule::AddRequiredInterfaces(wanted);
}

bool KOSModuleInteractiveImpl::Initialize()
{
    if (!InitializeImpl(u"pointerbridge.krf")) return false;
    if (!KDKThreadFactory->CreateThreadSync(&m_lock)) {
        UninitializeImpl();
        return false;
    }
    KISManager* manager = nullptr;
    if (BusClient()) {
        m_client = KISManagerClient::Create();
        manager = m_client;
    } else {
        m_manager = KISManagerHost::Create();
        manager = m_manager;
    }
    if (manager == nullptr || !KDKRoot->RegisterService(&IID_KISManager, manager)) {
        KDKRoot->UnregisterService(&IID_KISManager);
        if (manager != nullptr) manager->Release();
        m_manager = nullptr;
        m_client = nullptr;
        m_lock.Release();
        UninitializeImpl();
        return false;
    }
    return true;
}

bool KISPlaySystemSound(KMSMultimediaSystem* system, const char16_t* name)
{
    KDKPtr<KMSAudioClip> clip;
    KDKPtr<KMSAudioPlayer> player;
    if (system == nullptr || !system->CreateSystemAudioClip(name, &clip) || !clip.IsValid()) return false;
    if (!system->GetAudioPlayer(&player) || !player.IsValid()) return false;
    return player->PlayClip(clip.Get(), 0);
}

bool KOSModuleInteractiveImpl::Start()
{
    if (KDKWindowFactory.IsValid() && !m_eventManagers) {
        KDKEventManager::Startup();
        m_eventManagers = true;
    }
    if (m_client != nullptr) return m_client->Start();
    if (m_manager == nullptr) return true;
    m_manager->SetSoundPlayer([](const char16_t* name) { KISPlaySystemSound(KDKMultimediaSystem.Get(), name); });
    if (!m_manager->Start()) return false;
    if (m_page == nullptr && KDKWindowSystem.IsValid()) {
        m_page = new KISSettingsDlg(m_manager, KDKDeviceManager.Get());
        if (!m_page->IsCreated()) {
            delete m_page;
            m_page = nullptr;
        }
    }
    return true;
}

bool KOSModuleInteractiveImpl::Stop()
{
    delete m_page;
    m_page = nullptr;
    if (m_manager != nullptr) m_manager->Stop();
    if (m_client != nullptr) m_client->Stop();
    if (m_eventManagers) {
        KDKEventManager::Shutdown();
        m_eventManagers = false;
    }
    return true;
}

bool KOSModuleInteractiveImpl::Uninitialize()
{
    KISManager* manager = m_manager != nullptr ? static_cast<KISManager*>(m_manager) : m_client;
    if (manager != nullptr) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KISManager, &held) && held.Get() == manager)
            KDKRoot->UnregisterService(&IID_KISManager);
        held.Release();
        manager->Release();
        m_manager = nullptr;
        m_client = nullptr;
    }
    m_lock.Release();
    UninitializeImpl();
    return true;
}
