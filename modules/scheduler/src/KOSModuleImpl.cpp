#include "KOSModuleImpl.h"

#include <new>

#include "kos/KOSString.h"

namespace {

// Unregisters `id` when the root holds `service` under it.
void UnregisterIfOurs(const GUID& id, KOSInterface* service)
{
    KDKPtr<KOSInterface> held;
    if (service != nullptr && KDKRoot.IsValid() && KDKRoot->GetService(&id, &held) && held.Get() == service)
        KDKRoot->UnregisterService(&id);
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(KDK_MODULE_SYSTEM_PROCESS, this, 0); }

bool KOSModuleImpl::Start() { return m_manager.IsValid() && m_manager->Start(); }

bool KOSModuleImpl::Stop() { return m_manager.IsValid() && m_manager->Stop(); }

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Scheduler", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the scheduling system.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KCETaskManager) &&
           KDKAppendInterfaceId(*out, IID_KCETaskFactory);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    m_manager.Attach(KCETaskManagerImpl::Create());
    if (m_manager.IsValid()) m_factory.Attach(new (std::nothrow) KCETaskFactoryImpl(m_manager.Get()));
    if (!m_factory.IsValid() ||
        !KDKRoot->RegisterService(&IID_KCETaskManager, static_cast<KCETaskManager*>(m_manager.Get())) ||
        !KDKRoot->RegisterService(&IID_KCETaskFactory, static_cast<KCETaskFactory*>(m_factory.Get()))) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    UnregisterIfOurs(IID_KCETaskManager, static_cast<KCETaskManager*>(m_manager.Get()));
    UnregisterIfOurs(IID_KCETaskFactory, static_cast<KCETaskFactory*>(m_factory.Get()));
    if (m_manager.IsValid()) m_manager->Shutdown();
    m_factory.Release();
    m_manager.Release();
    return UninitializeImpl();
}
