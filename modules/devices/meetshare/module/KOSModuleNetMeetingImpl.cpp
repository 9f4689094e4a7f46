#include "KOSModuleNetMeetingImpl.h"

#include "kdk/KDKCore.h"

KOSModuleNetMeetingImpl::KOSModuleNetMeetingImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    // Graphics, window and device systems required; the help system may be missing.
    Setup(KDK_MODULE_SYSTEM_PROCESS, this,
          KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_HELP | KDK_SYSTEM_DEVICE | KDK_SYSTEM_HELP << 16);
}

KOSModuleNetMeetingImpl::~KOSModuleNetMeetingImpl() = default;

bool KOSModuleNetMeetingImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"NetMeeting Module", out);
}

bool KOSModuleNetMeetingImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the NetMeeting Module.", out);
}

bool KOSModuleNetMeetingImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleNetMeetingImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KISManager);
}

bool KOSModuleNetMeetingImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out);
}

bool KOSModuleNetMeetingImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleNetMeetingImpl::Initialize()
{
    if (!InitializeImpl(u"meetshare.krf")) return false;
    KDKPtr<KOSInterface> service;
    if (KDKRoot->GetService(&IID_KISManager, &service) && service.IsValid())
        service->QueryInterface(&IID_KISManager, reinterpret_cast<void**>(&m_interactive));
    return true;
}

bool KOSModuleNetMeetingImpl::Uninitialize()
{
    Stop();
    m_interactive.Release();
    UninitializeImpl();
    return true;
}

bool KOSModuleNetMeetingImpl::Start()
{
    std::lock_guard lock(m_lock);
    if (m_bridge.IsValid()) return true;
    if (!KDKDeviceManager.IsValid()) return false;
    KDKEventManager::Startup();
    m_eventManagers = true;
    KSA_NETMEETING_SETUP setup;
    setup.devices = KDKDeviceManager.Get();
    setup.interactive = m_interactive.Get();
    setup.hook = &m_hook;
    // The conferencing program's registry values do not exist on this desktop: layout kind 1.
    setup.layoutProbe = [] { return KSA_LAYOUT_KIND_1; };
    m_bridge.Attach(KSANetMeeting::Create(setup));
    if (!m_bridge.IsValid()) return false;
    if (KDKWindowFactory.IsValid() && KDKDeviceManager->IsInitialized()) {
        m_page.reset(new KSASettingsDlg(m_bridge.Get(), KDKDeviceManager.Get()));
        if (!m_page->IsCreated()) m_page.reset();
    }
    return true;
}

bool KOSModuleNetMeetingImpl::Stop()
{
    std::lock_guard lock(m_lock);
    m_page.reset();
    if (m_bridge.IsValid()) m_bridge->Shutdown();
    m_bridge.Release();
    if (m_eventManagers) KDKEventManager::Shutdown();
    m_eventManagers = false;
    return true;
}
