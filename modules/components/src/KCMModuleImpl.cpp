#include "KCMModuleImpl.h"

#include "kos/KOSRoot.h"
#include "kos/KOSString.h"

KCMModuleImpl::KCMModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, 0); }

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
           KDKObjectFactory->CreateString(u"This module keeps the installed components of the suite.", out);
}

bool KCMModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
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
    m_manager.Attach(KCMComponentManagerImpl::Create((KDKRoot->GetFlags() & 1) != 0));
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
