#include "KOSModuleHubDeviceImpl.h"

#include "KHDEvents.h"
#include "KHDHubFactoryImpl.h"
#include "KHDHubManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "ui/KHDHubSettingsWindow.h"

namespace {

constexpr uint32_t kSystems = KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_HELP;
// The settings window's service, used when present.
KOS_DEFINE_ID(kSettingsWindowId, "{EA10456A-6F92-4254-92B5-60D471AF66F1}");

// Registers `service` under `id` in the root; false when the root refuses it.
bool Register(const GUID& id, KOSInterface* service)
{
    return KDKRoot.IsValid() && service != nullptr && KDKRoot->RegisterService(&id, service);
}

// Takes `service` out of the root when the root holds it under `id`.
void Unregister(const GUID& id, KOSInterface* service)
{
    KDKPtr<KOSInterface> held;
    if (service != nullptr && KDKRoot.IsValid() && KDKRoot->GetService(&id, &held) && held.Get() == service)
        KDKRoot->UnregisterService(&id);
}

} // namespace

KOSModuleHubDeviceImpl::KOSModuleHubDeviceImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystems | (kSystems << 16));
}

KOSModuleHubDeviceImpl::~KOSModuleHubDeviceImpl() = default;

bool KOSModuleHubDeviceImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Hub Device System", out);
}

bool KOSModuleHubDeviceImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the hub device system.", out);
}

bool KOSModuleHubDeviceImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleHubDeviceImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out) &&
           KDKAppendInterfaceId(*out, kSettingsWindowId);
}

bool KOSModuleHubDeviceImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KHDHubManager) &&
           KDKAppendInterfaceId(*out, IID_KHDHubFactory);
}

bool KOSModuleHubDeviceImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleHubDeviceImpl::Initialize()
{
    if (!InitializeImpl(u"basestationdevice.krf")) return false;
    KHDModule().eventType = KDKEventFactory->GetEventType(&KHD_EVENT_TYPE_HUB_DEVICE);
    m_manager = KHDHubManagerImpl::Create();
    if (m_manager == nullptr || !Register(IID_KHDHubManager, static_cast<KHDHubManager*>(m_manager))) {
        Uninitialize();
        return false;
    }
    m_factory = new KHDHubFactoryImpl(m_manager);
    if (!Register(IID_KHDHubFactory, static_cast<KHDHubFactory*>(m_factory))) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleHubDeviceImpl::Start()
{
    if (m_page != nullptr || m_manager == nullptr || !KDKWindowSystem.IsValid() || !KDKWindowFactory.IsValid())
        return true;
    if (!m_eventManagers) {
        KDKEventManager::Startup();
        m_eventManagers = true;
    }
    m_page = new KHDHubSettingsWindow(static_cast<KHDHubManager*>(m_manager));
    if (!m_page->IsCreated()) {
        delete m_page;
        m_page = nullptr;
    }
    return true;
}

bool KOSModuleHubDeviceImpl::Stop()
{
    delete m_page;
    m_page = nullptr;
    if (m_eventManagers) {
        KDKEventManager::Shutdown();
        m_eventManagers = false;
    }
    return true;
}

bool KOSModuleHubDeviceImpl::Uninitialize()
{
    Stop();
    if (m_manager != nullptr) {
        Unregister(IID_KHDHubManager, static_cast<KHDHubManager*>(m_manager));
        m_manager->Release();
        m_manager = nullptr;
    }
    if (m_factory != nullptr) {
        Unregister(IID_KHDHubFactory, static_cast<KHDHubFactory*>(m_factory));
        m_factory->Release();
        m_factory = nullptr;
    }
    UninitializeImpl();
    return true;
}
