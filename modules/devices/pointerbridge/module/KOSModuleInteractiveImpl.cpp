#include "KOSModuleInteractiveImpl.h"

#include "KISManagerHost.h"
#include "ui/KISSettingsDlg.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKMultimediaDeclarations.h"

namespace {

// Graphics, window, multimedia, help and device systems; multimedia and help may be missing.
constexpr uint32_t kSystems = 0x000C001F;

} // namespace

KOSModuleInteractiveImpl::KOSModuleInteractiveImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystems);
}

KOSModuleInteractiveImpl::~KOSModuleInteractiveImpl() = default;

bool KOSModuleInteractiveImpl::BusClient() const
{
    return KDKRoot.IsValid() && (KDKRoot->GetFlags() & KOS_CORE_SYSTEM_PROCESS) == 0;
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
    if (BusClient() || !KDKThreadFactory->CreateThreadSync(&m_lock)) {
        UninitializeImpl();
        return false;
    }
    m_manager = KISManagerHost::Create();
    if (m_manager == nullptr || !KDKRoot->RegisterService(&IID_KISManager, static_cast<KISManager*>(m_manager))) {
        KDKRoot->UnregisterService(&IID_KISManager);
        if (m_manager != nullptr) m_manager->Release();
        m_manager = nullptr;
        m_lock.Release();
        UninitializeImpl();
        return false;
    }
    return true;
}

bool KOSModuleInteractiveImpl::Start()
{
    if (KDKWindowFactory.IsValid() && !m_eventManagers) {
        KDKEventManager::Startup();
        m_eventManagers = true;
    }
    if (m_manager == nullptr) return true;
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
    if (m_eventManagers) {
        KDKEventManager::Shutdown();
        m_eventManagers = false;
    }
    return true;
}

bool KOSModuleInteractiveImpl::Uninitialize()
{
    if (m_manager != nullptr) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KISManager, &held) &&
            held.Get() == static_cast<KISManager*>(m_manager))
            KDKRoot->UnregisterService(&IID_KISManager);
        held.Release();
        m_manager->Release();
        m_manager = nullptr;
    }
    m_lock.Release();
    UninitializeImpl();
    return true;
}
