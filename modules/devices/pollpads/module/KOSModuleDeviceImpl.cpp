#include "KOSModuleDeviceImpl.h"

#include "KVDDeviceFactoryImpl.h"
#include "KVDDeviceManagerImpl.h"
#include "KVDEvents.h"
#include "kdk/KDKCore.h"

namespace {

constexpr uint32_t kSystems = KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_HELP;

bool Register(const GUID& id, KOSInterface* service)
{
    return KDKRoot.IsValid() && service != nullptr && KDKRoot->RegisterService(&id, service);
}

void Unregister(const GUID& id, KOSInterface* service)
{
    KDKPtr<KOSInterface> held;
    if (service != nullptr && KDKRoot.IsValid() && KDKRoot->GetService(&id, &held) && held.Get() == service)
        KDKRoot->UnregisterService(&id);
}

} // namespace

KOSModuleDeviceImpl::KOSModuleDeviceImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, kSystems | (kSystems << 16));
    m_systemProcess = root != nullptr && (root->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0;
}

KOSModuleDeviceImpl::~KOSModuleDeviceImpl() = default;

bool KOSModuleDeviceImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Vote Device System", out);
}

bool KOSModuleDeviceImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the vote device system.", out);
}

bool KOSModuleDeviceImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleDeviceImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleDeviceImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KVDDeviceManager) && KDKAppendInterfaceId(*out, IID_KVDDeviceFactory);
}

bool KOSModuleDeviceImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleDeviceImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    KVDModule().eventType = KDKEventFactory->GetEventType(&KVD_EVENT_TYPE_VOTE_DEVICE);
    m_manager = KVDDeviceManagerImpl::Create(m_systemProcess);
    if (m_manager == nullptr || !Register(IID_KVDDeviceManager, static_cast<KVDDeviceManager*>(m_manager))) {
        Uninitialize();
        return false;
    }
    m_factory = new KVDDeviceFactoryImpl(m_manager);
    if (!Register(IID_KVDDeviceFactory, static_cast<KVDDeviceFactory*>(m_factory))) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleDeviceImpl::Uninitialize()
{
    if (m_factory != nullptr) {
        Unregister(IID_KVDDeviceFactory, static_cast<KVDDeviceFactory*>(m_factory));
        m_factory->Release();
        m_factory = nullptr;
    }
    if (m_manager != nullptr) {
        Unregister(IID_KVDDeviceManager, static_cast<KVDDeviceManager*>(m_manager));
        m_manager->Shutdown();
        m_manager->Release();
        m_manager = nullptr;
    }
    UninitializeImpl();
    return true;
}

bool KOSModuleDeviceImpl::Start() { return m_manager != nullptr && m_manager->Start(); }

bool KOSModuleDeviceImpl::Stop() { return m_manager != nullptr && m_manager->Stop(); }
