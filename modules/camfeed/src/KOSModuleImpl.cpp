#include "KOSModuleImpl.h"

#include <new>

#include "KDCDocumentCameraManagerImpl.h"
#include "KDCModuleGlobals.h"
#include "khd/KHDHub.h"
#include "kos/KOSRoot.h"
#include "kos/KOSString.h"

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_GRAPHICS << 16);
}

KOSModuleImpl::~KOSModuleImpl() = default;

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"View Application Service", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module provides device watching for the view application.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KHDHubFactory);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KDCDocumentCameraManager);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    KDCLoadEventTypes();
    m_manager = new (std::nothrow) KDCDocumentCameraManagerImpl();
    m_registered = m_manager != nullptr && KDKRoot.IsValid() &&
                   KDKRoot->RegisterService(&IID_KDCDocumentCameraManager,
                                            static_cast<KDCDocumentCameraManager*>(m_manager));
    if (!m_registered) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_registered && KDKRoot.IsValid()) KDKRoot->UnregisterService(&IID_KDCDocumentCameraManager);
    m_registered = false;
    if (m_manager != nullptr) m_manager->Release();
    m_manager = nullptr;
    return UninitializeImpl();
}

bool KOSModuleImpl::Start()
{
    return m_manager == nullptr || m_manager->Start();
}

bool KOSModuleImpl::Stop()
{
    return m_manager == nullptr || m_manager->Stop();
}
