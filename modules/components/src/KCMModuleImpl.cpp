#include "KCMModuleImpl.h"

#include "kos/KOSRoot.h"
#include "kos/KOSString.h"

// The system program's loader activates the module in any case; other programs load it by the
// interface they ask for.
KCMModuleImpl::KCMModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, 0);
    m_systemProcess = root != nullptr && (root->GetFlags() & 1) != 0;
}

bool KCMModuleImpl::Start() { return m_manager.IsValid() && m_manager->Start(); }

bool KCMModuleImpl::Stop() { return m_manager.IsValid() && m_manager->Stop(); }

bool KCMModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Component Manager", out);
}

bool KCMModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the component manager system.", out);
}

bool KCMModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    // The system process keeps the update task in the scheduler.
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           (!m_systemProcess || KDKAppendInterfaceId(*out, IID_KCETaskFactory));
}

bool KCMModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KCMModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KCMComponentManager);
}

bool KCMModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    m_manager.Attach(KCMComponentManagerImpl::Create(m_systemProcess));
    if (!m_manager.IsValid() ||
        !KDKRoot->RegisterService(&IID_KCMComponentManager, static_cast<KCMComponentManager*>(m_manager.Get()))) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KCMModuleImpl::Uninitialize()
{
    KDKPtr<KOSInterface> held;
    if (m_manager.IsValid() && KDKRoot.IsValid() && KDKRoot->GetService(&IID_KCMComponentManager, &held) &&
        held.Get() == static_cast<KCMComponentManager*>(m_manager.Get()))
        KDKRoot->UnregisterService(&IID_KCMComponentManager);
    held.Release();
    if (m_manager.IsValid()) m_manager->Stop();
    m_manager.Release();
    return UninitializeImpl();
}
